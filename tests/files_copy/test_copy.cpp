#include "platform/error.h"
#include "platform/files/filesystem.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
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

QTEST_GUILESS_MAIN(TestCopy)
#include "test_copy.moc"
