// Where the AccurateRip answer comes from: a file beside the image, the cache, the network.
//
// The network is a server this test runs on the loopback, in its own event loop, while the
// fetch runs on another thread: it answers with a response, answers nothing at all, or is not
// there. No address but 127.0.0.1 is ever asked. The test's event loop stays free while a fetch
// waits: that is the window's thread, never blocked.

#include "platform/disc/accuraterip.h"
#include "platform/verify/response.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace conwav;
using namespace conwav::verify;

namespace {

disc::DiscIds discIds()
{
    disc::DiscIds ids;
    ids.audioTracks = 10;
    ids.accurateRip1 = 0x00164419;
    ids.accurateRip2 = 0x00b9f6e2;
    ids.freedb = 0x9e11600b;
    return ids;
}

// A one-route HTTP server on the loopback: every request's path is kept; it answers with
// `status` and `body`, or, when `silent`, reads the request and never answers.
class Server : public QObject {
public:
    Server()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    m_request += s->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    paths.append(m_request.split(' ').value(1));
                    m_request.clear();
                    if (silent)
                        return;
                    s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QUrl address() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/base/").arg(m_server.serverPort()));
    }

    int status = 200;
    QByteArray body;
    bool silent = false;
    QByteArrayList paths;

private:
    QTcpServer m_server;
    QByteArray m_request;
};

// Runs findResponse on another thread while this thread's event loop runs, as the window's
// would; counts the turns of that loop meanwhile.
Response findWhileServing(const ResponseLookup& lookup, int* turns = nullptr)
{
    auto pending
        = std::async(std::launch::async, [lookup] { return findResponse(discIds(), lookup); });
    int n = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&n] { ++n; });
    tick.start(1);
    // Waits on the fetch's end, within twice the fetch's own limit.
    const bool done = QTest::qWaitFor(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        int(2 * lookup.limit.count() + 5000));
    if (turns)
        *turns = n;
    if (!done)
        qFatal("the fetch outlived its limit");
    return pending.get();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestResponse : public QObject {
    Q_OBJECT

private slots:
    void settings_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("address");
        const QString base = QStringLiteral("http://www.accuraterip.com/accuraterip/");
        // clang-format off
        QTest::newRow("no file: off")         << QByteArray() << false << base;
        QTest::newRow("network = yes")        << QByteArray("network = yes\n") << true << base;
        QTest::newRow("commented out")        << QByteArray("# network = yes\n") << false << base;
        QTest::newRow("another address")      << QByteArray("network=oui\naddress = http://127.0.0.1:8/a/\n")
                                              << true << QStringLiteral("http://127.0.0.1:8/a/");
        QTest::newRow("not an http address")  << QByteArray("address = file:///etc/passwd\n") << false << base;
        QTest::newRow("anything else: off")   << QByteArray("network = maybe\n") << false << base;
        // clang-format on
    }

    void settings()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, network);
        QFETCH(QString, address);
        const AccurateRipSettings s = AccurateRipSettings::parse(text);
        QCOMPARE(s.network, network);
        QCOMPARE(s.address.toString(), address);
    }

    void defaultLimitIsFiveSeconds() { QCOMPARE(kFetchLimit, std::chrono::milliseconds(5000)); }

    // A file beside the image comes first, then the cache; the network is not asked.
    void files()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("image"));
        QDir(dir.path()).mkpath(QStringLiteral("cache"));
        const QString name = discIds().accurateRipFile();
        Server server;
        ResponseLookup lookup;
        lookup.besideFolder = QFile::encodeName(dir.filePath(QStringLiteral("image")));
        lookup.cacheFolder = QFile::encodeName(dir.filePath(QStringLiteral("cache")));
        lookup.settings.network = true;
        lookup.settings.address = server.address();

        write(dir.filePath(QStringLiteral("cache/") + name), "from the cache");
        QCOMPARE(findWhileServing(lookup).bytes, QByteArray("from the cache"));
        write(dir.filePath(QStringLiteral("image/") + name), "beside");
        const Response r = findWhileServing(lookup);
        QCOMPARE(r.bytes, QByteArray("beside"));
        QCOMPARE(r.from, dir.filePath(QStringLiteral("image/") + name));
        QVERIFY(server.paths.isEmpty());
    }

    // A FIFO, a link or a file too large beside the image is refused, never read.
    void hostileFiles()
    {
        QTemporaryDir dir;
        const QByteArray name = discIds().accurateRipFile().toLatin1();
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        ResponseLookup lookup;
        lookup.besideFolder = QFile::encodeName(dir.path());

        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        Response r = findResponse(discIds(), lookup); // a FIFO would block a plain read
        QVERIFY(r.bytes.isEmpty());
        QVERIFY2(r.failure.contains(QStringLiteral("ordinaire")), qPrintable(r.failure));
        ::unlink(path.constData());

        write(dir.filePath(QStringLiteral("target")), "target");
        QCOMPARE(::symlink("target", path.constData()), 0);
        r = findResponse(discIds(), lookup);
        QVERIFY(r.bytes.isEmpty());
        QVERIFY(!r.failure.isEmpty());
        ::unlink(path.constData());

        write(QFile::decodeName(path), QByteArray(disc::kMaxAccurateRipBytes + 1, 'x'));
        r = findResponse(discIds(), lookup);
        QVERIFY(r.bytes.isEmpty());
        QVERIFY2(r.failure.contains(QStringLiteral("octets")), qPrintable(r.failure));
    }

    // Off unless allowed: with the default settings nothing is asked of anyone.
    void networkOffByDefault()
    {
        Server server;
        ResponseLookup lookup;
        lookup.settings.address = server.address();
        const Response r = findWhileServing(lookup);
        QVERIFY(r.bytes.isEmpty());
        QVERIFY2(r.failure.contains(QStringLiteral("--accuraterip")), qPrintable(r.failure));
        QVERIFY(server.paths.isEmpty());
        QVERIFY(!ResponseLookup().settings.network);
    }

    void fromTheServer()
    {
        Server server;
        server.body = QByteArray("\x0a", 1) + QByteArray(12 + 90, 'r');
        ResponseLookup lookup;
        lookup.settings.network = true;
        lookup.settings.address = server.address();
        int turns = 0;
        const Response r = findWhileServing(lookup, &turns);
        QVERIFY2(r.failure.isEmpty(), qPrintable(r.failure));
        QCOMPARE(r.bytes, server.body);
        QCOMPARE(
            server.paths, QByteArrayList { "/base/9/1/4/dBAR-010-00164419-00b9f6e2-9e11600b.bin" });
        QVERIFY(turns > 0);
    }

    void serverFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not in the database") << 404 << 0 << "pas dans la base";
        QTest::newRow("a server error") << 500 << 10 << "";
        QTest::newRow("more than 1 MiB") << 200 << int(disc::kMaxAccurateRipBytes) + 1 << "octets";
    }

    void serverFailures()
    {
        QFETCH(int, status);
        QFETCH(int, bodyBytes);
        QFETCH(QString, reason);
        Server server;
        server.status = status;
        server.body = QByteArray(bodyBytes, 'x');
        ResponseLookup lookup;
        lookup.settings.network = true;
        lookup.settings.address = server.address();
        const Response r = findWhileServing(lookup);
        QVERIFY(r.bytes.isEmpty());
        QVERIFY(!r.failure.isEmpty());
        QVERIFY2(r.failure.contains(reason), qPrintable(r.failure));
    }

    // A server that takes the request and never answers: the fetch gives up at its limit (a
    // short one here), and the event loop of this thread turned all along.
    void serverNeverAnswers()
    {
        Server server;
        server.silent = true;
        ResponseLookup lookup;
        lookup.settings.network = true;
        lookup.settings.address = server.address();
        lookup.limit = std::chrono::milliseconds(300);
        int turns = 0;
        const Response r = findWhileServing(lookup, &turns);
        QVERIFY(r.bytes.isEmpty());
        QVERIFY2(
            r.failure.contains(QStringLiteral("pas de réponse en 0.3 s")), qPrintable(r.failure));
        QCOMPARE(server.paths.size(), 1);
        QVERIFY(turns > 0);
    }

    // No server at all on the port: refused at once, not verified.
    void noNetwork()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        ResponseLookup lookup;
        lookup.settings.network = true;
        lookup.settings.address = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        const Response r = findWhileServing(lookup);
        QVERIFY(r.bytes.isEmpty());
        QVERIFY(!r.failure.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestResponse)
#include "test_response.moc"
