#include "platform/error.h"
#include "platform/files/filesystem.h"
#include "tests/notregularfiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace conwav;

namespace {

// A CD drive E: with one quality folder, and the temporary folder holding the output folder.
struct Volumes {
    QTemporaryDir dir;
    QString cd = dir.filePath(QStringLiteral("cd"));
    QString tmp = dir.filePath(QStringLiteral("tmp"));
    QString out = tmp + QStringLiteral("/ConWav");
    files::FileSystem fs { drives(), QFile::encodeName(tmp) };

    Volumes()
    {
        QDir(dir.path()).mkpath(QStringLiteral("cd/Mono/8Bit/11025Hz"));
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        ::mkdir(QFile::encodeName(out).constData(), 0700);
    }

    files::DriveTable drives() const
    {
        files::DriveTable t;
        t.map(u'C', QFile::encodeName(dir.path()));
        t.map(u'E', QFile::encodeName(cd));
        return t;
    }

    QString source(const QString& name) const
    {
        return cd + QStringLiteral("/Mono/8Bit/11025Hz/") + name;
    }
};

const QString kSource = QStringLiteral("E:\\Mono\\8Bit\\11025Hz\\Piste01.wav");
const QString kTarget = QStringLiteral("C:\\Windows\\Temp\\ConWav\\Piste01.wav");

QByteArray randomBytes(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(QRandomGenerator::global()->bounded(256));
    return b;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return f.readAll();
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size());
}

// Raises a file-size limit for as long as it lives; writes past it fail with EFBIG.
struct FileSizeLimit {
    rlimit saved;
    void (*savedHandler)(int);
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }
};

// The hidden names that copies in progress have in `folder`.
QStringList pendingCopies(const QString& folder)
{
    return QDir(folder).entryList({ QStringLiteral(".conwav-*") }, QDir::Files | QDir::Hidden);
}

} // namespace

class TestCopy : public QObject {
    Q_OBJECT
private slots:
    void copiesBytesExactly_data();
    void copiesBytesExactly();
    void replacesEarlierFile();
    void fileWithoutLengthIsRead();
    void failureKeepsEarlierFile_data();
    void failureKeepsEarlierFile();
    void writeFailurePartWay();
    void folderOfSomeoneElse();
    void fileLength();
    void fileLengthFailures_data();
    void fileLengthFailures();
    void signalDuringCopyLeavesNothing_data();
    void signalDuringCopyLeavesNothing();
    void leftoverCopiesRemoved();
    void leftoversNotLookedForThroughALink();
    void cleanUpBesideCopiesTakesNone();
};

void TestCopy::copiesBytesExactly_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("empty") << qsizetype(0);
    QTest::newRow("one byte") << qsizetype(1);
    QTest::newRow("3 MB and odd") << qsizetype(3 * 1024 * 1024 + 7);
}

void TestCopy::copiesBytesExactly()
{
    QFETCH(qsizetype, size);
    Volumes v;
    const QByteArray bytes = randomBytes(size);
    writeFile(v.source(QStringLiteral("Piste01.wav")), bytes);
    const int fds = openDescriptors();
    v.fs.copyFile(kSource, kTarget);
    QCOMPARE(readFile(v.out + QStringLiteral("/Piste01.wav")), bytes);
    QCOMPARE(entries(v.out), QStringList { QStringLiteral("Piste01.wav") });
    QCOMPARE(openDescriptors(), fds);
}

void TestCopy::replacesEarlierFile()
{
    Volumes v;
    writeFile(v.out + QStringLiteral("/Piste01.wav"), randomBytes(5000));
    const QByteArray bytes = randomBytes(1000);
    writeFile(v.source(QStringLiteral("Piste01.wav")), bytes);
    v.fs.copyFile(kSource, kTarget);
    QCOMPARE(readFile(v.out + QStringLiteral("/Piste01.wav")), bytes);
    QCOMPARE(entries(v.out), QStringList { QStringLiteral("Piste01.wav") });
}

// Kernel files show a length of 0 and yet hold bytes: they are read to their end.
void TestCopy::fileWithoutLengthIsRead()
{
    Volumes v;
    files::DriveTable t = v.drives();
    t.map(u'P', QByteArrayLiteral("/proc/self"));
    files::FileSystem fs(t, QFile::encodeName(v.tmp));
    const QByteArray expected = readFile(QStringLiteral("/proc/self/cmdline"));
    QVERIFY(!expected.isEmpty());
    fs.copyFile(QStringLiteral("P:\\cmdline"), kTarget);
    QCOMPARE(readFile(v.out + QStringLiteral("/Piste01.wav")), expected);
}

void TestCopy::failureKeepsEarlierFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("source missing") << "source missing";
    QTest::newRow("source is a folder") << "source is a folder";
    QTest::newRow("output folder missing") << "output folder missing";
    QTest::newRow("output folder is a link") << "output folder is a link";
    QTest::newRow("output folder is a file") << "output folder is a file";
    QTest::newRow("destination is a folder") << "destination is a folder";
}

void TestCopy::failureKeepsEarlierFile()
{
    QFETCH(QString, fault);
    Volumes v;
    const QByteArray earlier = randomBytes(4000);
    const QString target = v.out + QStringLiteral("/Piste01.wav");
    writeFile(target, earlier);
    writeFile(v.source(QStringLiteral("Piste01.wav")), randomBytes(2000));
    // Where a link points: nothing may be written there.
    const QString elsewhere = v.dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);

    QString expectedFolder = v.out;
    QStringList expected { QStringLiteral("Piste01.wav") };
    if (fault == u"source missing") {
        QVERIFY(QFile::remove(v.source(QStringLiteral("Piste01.wav"))));
    } else if (fault == u"source is a folder") {
        QVERIFY(QFile::remove(v.source(QStringLiteral("Piste01.wav"))));
        QVERIFY(QDir().mkpath(v.source(QStringLiteral("Piste01.wav"))));
    } else if (fault == u"output folder missing") {
        QVERIFY(QDir(v.out).removeRecursively());
        expectedFolder = v.tmp;
        expected.clear();
    } else if (fault == u"output folder is a link") {
        QVERIFY(QDir(v.out).removeRecursively());
        QVERIFY(QFile::link(elsewhere, v.out));
        expectedFolder = elsewhere;
        expected.clear();
    } else if (fault == u"output folder is a file") {
        QVERIFY(QDir(v.out).removeRecursively());
        writeFile(v.out, "not a folder");
        expectedFolder = v.tmp;
        expected = QStringList { QStringLiteral("ConWav") };
    } else if (fault == u"destination is a folder") {
        QVERIFY(QFile::remove(target));
        QVERIFY(QDir().mkpath(target));
    }

    const int fds = openDescriptors();
    QVERIFY_THROWS_EXCEPTION(PlatformError, v.fs.copyFile(kSource, kTarget));
    QCOMPARE(openDescriptors(), fds);
    QCOMPARE(entries(expectedFolder), expected);
    QVERIFY(entries(elsewhere).isEmpty());
    if (fault != u"destination is a folder" && expected.contains(QStringLiteral("Piste01.wav")))
        QCOMPARE(readFile(target), earlier);
}

// The copy stops part-way when a write is refused (here past a file-size limit, as on a full
// disk): the earlier file stays whole and nothing of the new one remains.
void TestCopy::writeFailurePartWay()
{
    Volumes v;
    const QByteArray earlier = randomBytes(1000);
    const QString target = v.out + QStringLiteral("/Piste01.wav");
    writeFile(target, earlier);
    writeFile(v.source(QStringLiteral("Piste01.wav")), randomBytes(3 * 1024 * 1024));
    const int fds = openDescriptors();
    {
        FileSizeLimit limit(1024 * 1024);
        QVERIFY_THROWS_EXCEPTION(PlatformError, v.fs.copyFile(kSource, kTarget));
    }
    QCOMPARE(openDescriptors(), fds);
    QCOMPARE(readFile(target), earlier);
    QCOMPARE(entries(v.out), QStringList { QStringLiteral("Piste01.wav") });
}

void TestCopy::folderOfSomeoneElse()
{
    if (::geteuid() != 0)
        QSKIP("needs to give a folder to another user");
    Volumes v;
    writeFile(v.source(QStringLiteral("Piste01.wav")), randomBytes(100));
    QCOMPARE(::chown(QFile::encodeName(v.out).constData(), 65534, 65534), 0);
    QVERIFY_THROWS_EXCEPTION(PlatformError, v.fs.copyFile(kSource, kTarget));
    QVERIFY(entries(v.out).isEmpty());
}

// Lengths are 64-bit: a sparse file over 4 GiB gives its exact length.
void TestCopy::fileLength()
{
    Volumes v;
    const qint64 length = (qint64(1) << 32) + 12345;
    const QString path = v.source(QStringLiteral("Piste01.wav"));
    writeFile(path, QByteArray());
    QCOMPARE(::truncate(QFile::encodeName(path).constData(), length), 0);
    QCOMPARE(v.fs.fileLength(QStringLiteral("e:\\mono\\8bit\\11025hz\\piste01.WAV")), length);
}

void TestCopy::fileLengthFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << "E:\\Mono\\8Bit\\11025Hz\\Piste02.wav";
    QTest::newRow("a folder") << "E:\\Mono\\8Bit\\11025Hz";
    QTest::newRow("missing quality folder") << "E:\\Stereo\\8Bit\\11025Hz\\Piste01.wav";
    QTest::newRow("unknown drive") << "Q:\\Mono\\8Bit\\11025Hz\\Piste01.wav";
}

void TestCopy::fileLengthFailures()
{
    QFETCH(QString, path);
    Volumes v;
    writeFile(v.source(QStringLiteral("Piste01.wav")), "x");
    QVERIFY_THROWS_EXCEPTION(PlatformError, v.fs.fileLength(path));
}

// Another program's start-up clean-up, run over and over while copies are made: it never takes
// a copy that is still being written or renamed.
void TestCopy::cleanUpBesideCopiesTakesNone()
{
    Volumes v;
    writeFile(v.source(QStringLiteral("Piste01.wav")), randomBytes(4096));
    const files::FileSystem other(v.drives(), QFile::encodeName(v.tmp));
    std::atomic<bool> done { false };
    std::thread cleaner([&] {
        while (!done.load())
            other.removeLeftoverCopies(QStringLiteral("C:\\Windows\\Temp\\ConWav"));
    });
    int failed = 0;
    for (int i = 0; i < 2000; ++i) {
        try {
            v.fs.copyFile(kSource, kTarget);
        } catch (const PlatformError& e) {
            qInfo("%s", e.what());
            ++failed;
        }
    }
    done.store(true);
    cleaner.join();
    QCOMPARE(failed, 0);
    QCOMPARE(entries(v.out), QStringList { QStringLiteral("Piste01.wav") });
}

QTEST_GUILESS_MAIN(TestCopy)
#include "test_copy.moc"

void TestCopy::signalDuringCopyLeavesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// A child copies a file far larger than it can finish (a sparse 64 GiB, its files limited to
// 1 GiB); the signal comes once the pending copy holds bytes. The child ends as the signal ends a
// program, and leaves nothing in the output folder.
void TestCopy::signalDuringCopyLeavesNothing()
{
    QFETCH(int, signal);
    Volumes v;
    const QByteArray big = QFile::encodeName(v.cd + QStringLiteral("/big.wav"));
    writeFile(v.cd + QStringLiteral("/big.wav"), QByteArray());
    QCOMPARE(::truncate(big.constData(), qint64(64) << 30), 0);
    writeFile(v.out + QStringLiteral("/Piste01.wav"), "earlier");

    // The child starts with the three signals at their default action, whatever this test got.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : { SIGTERM, SIGINT, SIGHUP })
        sigaddset(&defaults, s);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const QByteArray cd = QFile::encodeName(v.cd);
    const QByteArray tmp = QFile::encodeName(v.tmp);
    char* const args[] = { const_cast<char*>(CONWAV_COPY_UNTIL_SIGNAL),
        const_cast<char*>(cd.data()), const_cast<char*>(tmp.data()), nullptr };
    pid_t child = 0;
    QCOMPARE(::posix_spawn(&child, CONWAV_COPY_UNTIL_SIGNAL, nullptr, &attr, args, environ), 0);
    posix_spawnattr_destroy(&attr);

    const auto copying = [&] {
        const QStringList pending = pendingCopies(v.out);
        return pending.size() == 1 && QFileInfo(v.out + u'/' + pending.first()).size() > 0;
    };
    int status = 0;
    const auto ended = [&] {
        return ::waitpid(child, &status, WNOHANG) == child;
    };
    QTRY_VERIFY_WITH_TIMEOUT(copying() || ended(), 20000);
    if (!copying())
        QFAIL("the copy ended before it could be interrupted");
    QCOMPARE(::kill(child, signal), 0);
    QCOMPARE(::waitpid(child, &status, 0), child);

    QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("status %1").arg(status)));
    QCOMPARE(WTERMSIG(status), signal);
    QCOMPARE(entries(v.out), QStringList { QStringLiteral("Piste01.wav") });
    QCOMPARE(readFile(v.out + QStringLiteral("/Piste01.wav")), QByteArray("earlier"));
}

// What a copy killed outright leaves: its hidden pending name, and only that, is removed.
void TestCopy::leftoverCopiesRemoved()
{
    Volumes v;
    const QString out = v.out + u'/';
    const QStringList removed { QStringLiteral(".conwav-k2x9q0.tmp"),
        QStringLiteral(".conwav-3w5e11264sgsf.tmp") }; // the largest 64-bit number
    const QStringList kept { QStringLiteral("Piste01.wav"), QStringLiteral(".conwav-K2X9Q0.tmp"),
        QStringLiteral(".conwav-.tmp"), QStringLiteral(".conwav-k2x9q0.tmp.old"),
        QStringLiteral("conwav-k2x9q0.tmp"), QStringLiteral(".conwav-3w5e11264sgsf0.tmp"),
        QStringLiteral(".conwav-k2-x9.tmp") };
    for (const QString& name : removed + kept)
        writeFile(out + name, "bytes");
    // Named like a leftover, but a link (to a file outside), a folder, a FIFO, a copy that a
    // running program still writes, and (where the test may give files away) someone else's.
    const QString outside = v.tmp + QStringLiteral("/.conwav-a1.tmp");
    writeFile(outside, "outside");
    QVERIFY(QFile::link(outside, out + QStringLiteral(".conwav-link.tmp")));
    QVERIFY(QDir().mkpath(out + QStringLiteral(".conwav-dir.tmp")));
    testing::makeSpecial(
        QFile::encodeName(out + QStringLiteral(".conwav-fifo.tmp")), testing::Special::Fifo);
    writeFile(out + QStringLiteral(".conwav-held.tmp"), "running");
    const int held = ::open(QFile::encodeName(out + QStringLiteral(".conwav-held.tmp")).constData(),
        O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    QStringList expected = kept
        + QStringList { QStringLiteral(".conwav-link.tmp"), QStringLiteral(".conwav-dir.tmp"),
              QStringLiteral(".conwav-fifo.tmp"), QStringLiteral(".conwav-held.tmp") };
    if (::geteuid() == 0) {
        writeFile(out + QStringLiteral(".conwav-nobody.tmp"), "theirs");
        QCOMPARE(::chown(QFile::encodeName(out + QStringLiteral(".conwav-nobody.tmp")).constData(),
                     65534, 65534),
            0);
        expected.append(QStringLiteral(".conwav-nobody.tmp"));
    }

    v.fs.removeLeftoverCopies(QStringLiteral("C:\\Windows\\Temp\\ConWav"));
    ::close(held);

    expected.sort();
    QStringList left = entries(v.out);
    left.sort();
    QCOMPARE(left, expected);
    QCOMPARE(readFile(outside), QByteArray("outside"));
}

// An output folder that is a link is nobody's output folder: nothing in it is removed.
void TestCopy::leftoversNotLookedForThroughALink()
{
    Volumes v;
    const QString elsewhere = v.dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    writeFile(elsewhere + QStringLiteral("/.conwav-k2x9q0.tmp"), "bytes");
    QVERIFY(QDir(v.out).removeRecursively());
    QVERIFY(QFile::link(elsewhere, v.out));
    QVERIFY_THROWS_EXCEPTION(
        PlatformError, v.fs.removeLeftoverCopies(QStringLiteral("C:\\Windows\\Temp\\ConWav")));
    QCOMPARE(entries(elsewhere), QStringList { QStringLiteral(".conwav-k2x9q0.tmp") });
}
