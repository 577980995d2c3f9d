#include "platform/error.h"
#include "platform/files/filesystem.h"
#include "platform/files/names.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using conwav::PlatformError;
using conwav::files::Drive;
using conwav::files::DriveTable;
using conwav::files::FileSystem;

using namespace Qt::StringLiterals;

namespace {

// Creates a file with exactly these bytes as its name; the folders on the way are made too.
void touch(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    QByteArray folder;
    for (const QByteArray& part : path.left(slash).split('/')) {
        folder += part + '/';
        ::mkdir(folder.constData(), 0755);
    }
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    ::close(fd);
}

} // namespace

class TestPaths : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void resolve_data();
    void resolve();
    void resolveNew_data();
    void resolveNew();
    void listsMatchingFilesSorted();
    void listFailures_data();
    void listFailures();
    void nonUtf8NameRoundTrip();
    void changesAreSeen_data();
    void changesAreSeen();
    void pattern_data();
    void pattern();

private:
    QTemporaryDir m_dir;
    QByteArray m_cd; // drive E:
    QByteArray m_temp; // C:\Windows\Temp
    std::unique_ptr<FileSystem> m_fs;
};

void TestPaths::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QByteArray base = QFile::encodeName(m_dir.path());
    m_cd = base + "/cd";
    m_temp = base + "/tmp";
    touch(m_cd + "/Mono/8Bit/11025Hz/Piste01.wav");
    touch(m_cd + "/stereo/16bit/44100hz/piste01.wav");
    touch(m_cd + "/Dup/a.wav");
    touch(m_cd + "/Dup/A.wav");
    touch(m_cd + "/Dup/b.WAV");
    touch(m_cd + "/Dup/B.wav");
    touch(m_cd + "/Piste01.cda");
    touch(m_cd + "/piste02.CDA");
    touch(m_cd + "/Piste03.Cda");
    touch(m_cd + "/notes.txt");
    touch(m_cd + "/.cache.cda");
    touch(m_cd + "/folder.cda/inside.cda");
    touch(m_temp + "/ConWav/Piste01.wav");
    touch(base + "/outside.wav");
    touch(base + "/plainfile");

    std::vector<Drive> drives;
    drives.push_back({ u'C', Drive::Kind::Root, {}, base + "/c", {} });
    drives.push_back({ u'E', Drive::Kind::Optical, QStringLiteral("CD audio"), m_cd, "/dev/sr0" });
    // An optical drive without a disc has no folder.
    drives.push_back({ u'F', Drive::Kind::Optical, QStringLiteral("CD audio"), {}, "/dev/sr1" });
    drives.push_back({ u'G', Drive::Kind::Mapped, {}, base + "/gone", {} });
    drives.push_back({ u'H', Drive::Kind::Mapped, {}, base + "/plainfile", {} });
    ::mkdir((base + "/c").constData(), 0755);
    m_fs = std::make_unique<FileSystem>(DriveTable(drives), m_temp);
}

void TestPaths::cleanupTestCase()
{
    // QTemporaryDir cannot remove a name that is not UTF-8.
    ::unlink((m_cd + "/Latin/Pist\xe9 04.cda").constData());
}

// The expected native path: "E/…" below drive E:, "T/…" below the temporary folder; empty when
// the path must be refused as "no such file".
void TestPaths::resolve_data()
{
    QTest::addColumn<QString>("dosPath");
    QTest::addColumn<QByteArray>("expected");
    // clang-format off
    QTest::newRow("exact") << u"E:\\Mono\\8Bit\\11025Hz\\Piste01.wav"_s << QByteArray("E/Mono/8Bit/11025Hz/Piste01.wav");
    QTest::newRow("lower-case drive letter") << u"e:\\Mono\\8Bit\\11025Hz\\Piste01.wav"_s << QByteArray("E/Mono/8Bit/11025Hz/Piste01.wav");
    QTest::newRow("case-folded components") << u"E:\\Stereo\\16Bit\\44100Hz\\Piste01.wav"_s << QByteArray("E/stereo/16bit/44100hz/piste01.wav");
    QTest::newRow("two candidates, exact wins (lower)") << u"E:\\Dup\\a.wav"_s << QByteArray("E/Dup/a.wav");
    QTest::newRow("two candidates, exact wins (upper)") << u"E:\\Dup\\A.wav"_s << QByteArray("E/Dup/A.wav");
    QTest::newRow("two candidates, none exact: first in byte order") << u"E:\\DUP\\b.wav"_s << QByteArray("E/Dup/B.wav");
    QTest::newRow("drive root") << u"E:\\"_s << QByteArray("E");
    QTest::newRow("drive text alone") << u"E:"_s << QByteArray("E");
    QTest::newRow("folder with trailing backslash") << u"E:\\Mono\\"_s << QByteArray("E/Mono");
    QTest::newRow("output folder") << u"C:\\Windows\\Temp\\ConWav\\Piste01.wav"_s << QByteArray("T/ConWav/Piste01.wav");
    QTest::newRow("output folder, start-up spelling") << u"c:\\windows\\temp\\conwav"_s << QByteArray("T/ConWav");
    QTest::newRow("missing file") << u"E:\\Mono\\8Bit\\11025Hz\\Piste02.wav"_s << QByteArray();
    QTest::newRow("missing drive") << u"Q:\\Mono"_s << QByteArray();
    QTest::newRow("no drive at all") << u"\\Mono"_s << QByteArray();
    QTest::newRow("dot-dot climbs back") << u"E:\\Mono\\..\\Mono"_s << QByteArray();
    QTest::newRow("dot-dot out of the drive") << u"E:\\..\\outside.wav"_s << QByteArray();
    QTest::newRow("dot") << u"E:\\.\\Mono"_s << QByteArray();
    QTest::newRow("empty component") << u"E:\\Mono\\\\8Bit"_s << QByteArray();
    QTest::newRow("leading double backslash") << u"E:\\\\Mono"_s << QByteArray();
    QTest::newRow("slash inside a name") << u"E:\\Mono/8Bit"_s << QByteArray();
    QTest::newRow("NUL inside a name") << QStringLiteral("E:\\Mono") + QChar(0) + QStringLiteral("x") << QByteArray();
    QTest::newRow("through a file") << u"E:\\Piste01.cda\\x"_s << QByteArray();
    QTest::newRow("drive without a disc") << u"F:\\"_s << QByteArray();
    QTest::newRow("drive without a disc never means /") << u"F:\\etc"_s << QByteArray();
    QTest::newRow("drive whose folder is gone") << u"G:\\"_s << QByteArray();
    // clang-format on
}

void TestPaths::resolve()
{
    QFETCH(QString, dosPath);
    QFETCH(QByteArray, expected);
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(PlatformError, m_fs->resolve(dosPath));
        return;
    }
    const QByteArray base = expected.startsWith('E') ? m_cd : m_temp;
    QCOMPARE(m_fs->resolve(dosPath), base + expected.mid(1));
}

void TestPaths::resolveNew_data()
{
    QTest::addColumn<QString>("dosPath");
    QTest::addColumn<QByteArray>("expected");
    // clang-format off
    QTest::newRow("new name as given") << u"C:\\Windows\\Temp\\ConWav\\Piste02.wav"_s << QByteArray("T/ConWav/Piste02.wav");
    QTest::newRow("existing name in another case") << u"C:\\Windows\\Temp\\ConWav\\PISTE01.WAV"_s << QByteArray("T/ConWav/Piste01.wav");
    QTest::newRow("folder to create") << u"c:\\windows\\temp\\ConWav2"_s << QByteArray("T/ConWav2");
    QTest::newRow("parent missing") << u"C:\\Windows\\Temp\\Nope\\x.wav"_s << QByteArray();
    QTest::newRow("parent is a file") << u"E:\\Piste01.cda\\x.wav"_s << QByteArray();
    QTest::newRow("drive root itself") << u"E:\\"_s << QByteArray();
    QTest::newRow("dot-dot as the new name") << u"E:\\Mono\\.."_s << QByteArray();
    // clang-format on
}

void TestPaths::resolveNew()
{
    QFETCH(QString, dosPath);
    QFETCH(QByteArray, expected);
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(PlatformError, m_fs->resolveNew(dosPath));
        return;
    }
    const QByteArray base = expected.startsWith('E') ? m_cd : m_temp;
    QCOMPARE(m_fs->resolveNew(dosPath), base + expected.mid(1));
}

void TestPaths::listsMatchingFilesSorted()
{
    const QStringList expected = { QStringLiteral("Piste01.cda"), QStringLiteral("piste02.CDA"),
        QStringLiteral("Piste03.Cda") };
    // Hidden files, folders and other extensions are left out, whichever way the drive is named.
    QCOMPARE(m_fs->list(QStringLiteral("e: [CD audio]"), QStringLiteral("*.cda;*.CDA")), expected);
    QCOMPARE(m_fs->list(QStringLiteral("E:"), QStringLiteral("*.cda;*.CDA")), expected);
    QCOMPARE(m_fs->list(QStringLiteral("E:\\"), QStringLiteral("*.CDA")), expected);
    QCOMPARE(m_fs->list(QStringLiteral("E:\\dup"), QStringLiteral("*.wav")),
        QStringList({ QStringLiteral("A.wav"), QStringLiteral("a.wav"), QStringLiteral("B.wav"),
            QStringLiteral("b.WAV") }));
    QCOMPARE(m_fs->list(QStringLiteral("E:"), QStringLiteral("*.mp3")), QStringList());
}

void TestPaths::listFailures_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("drive without a disc") << QStringLiteral("f: [CD audio]");
    QTest::newRow("folder gone") << QStringLiteral("g:");
    QTest::newRow("drive folder is a file") << QStringLiteral("h:");
    QTest::newRow("not a drive") << QStringLiteral("q:");
    QTest::newRow("missing folder") << QStringLiteral("E:\\Nope");
    QTest::newRow("a file") << QStringLiteral("E:\\notes.txt");
}

void TestPaths::listFailures()
{
    QFETCH(QString, folder);
    QVERIFY_THROWS_EXCEPTION(PlatformError, m_fs->list(folder, QStringLiteral("*.cda;*.CDA")));
}

void TestPaths::nonUtf8NameRoundTrip()
{
    // "Pisté 04.cda" written in Latin-1: the é is the lone byte 0xE9.
    const QByteArray raw = "Pist\xe9 04.cda";
    touch(m_cd + "/Latin/" + raw);
    const QStringList names = m_fs->list(QStringLiteral("E:\\Latin"), QStringLiteral("*.cda"));
    QCOMPARE(names.size(), 1);
    QCOMPARE(conwav::files::encodeName(names.first()), raw);
    QCOMPARE(m_fs->resolve(QStringLiteral("E:\\Latin\\") + names.first()), m_cd + "/Latin/" + raw);
    // Without regard to case as well: only the letters change, the lone byte stays.
    QString upper = names.first();
    for (QChar& c : upper)
        c = c.toUpper();
    QCOMPARE(m_fs->resolve(QStringLiteral("E:\\LATIN\\") + upper), m_cd + "/Latin/" + raw);
}

// Folder indexes are kept between look-ups: a change in the tree since is seen at once.
void TestPaths::changesAreSeen_data()
{
    QTest::addColumn<QByteArrayList>("commands"); // "+name" creates, "-name" removes, "a>b" renames
    QTest::addColumn<QByteArray>("expected"); // below the drive; empty: no such file
    const QByteArray leaf = "stereo/16bit/44100hz/";
    // clang-format off
    QTest::newRow("the exact spelling appears") << QByteArrayList { "+" + leaf + "Piste01.wav" } << leaf + "Piste01.wav";
    QTest::newRow("an earlier candidate appears") << QByteArrayList { "+" + leaf + "PISTE01.wav" } << leaf + "PISTE01.wav";
    QTest::newRow("the file goes") << QByteArrayList { "-" + leaf + "piste01.wav" } << QByteArray();
    QTest::newRow("a folder renamed away, another made")
        << QByteArrayList { "stereo>old", "+Stereo/16Bit/44100hz/PISTE01.WAV" } << QByteArray("Stereo/16Bit/44100hz/PISTE01.WAV");
    QTest::newRow("a folder on the way renamed") << QByteArrayList { "stereo/16bit>stereo/x" } << QByteArray();
    // clang-format on
}

void TestPaths::changesAreSeen()
{
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path()) + "/cd/";
    touch(root + "stereo/16bit/44100hz/piste01.wav");
    FileSystem fs(DriveTable({ { u'E', Drive::Kind::Mapped, {}, root.chopped(1), {} } }),
        QFile::encodeName(dir.path()));
    const QString path = QStringLiteral("E:\\Stereo\\16Bit\\44100Hz\\Piste01.wav");
    QCOMPARE(fs.resolve(path), root + "stereo/16bit/44100hz/piste01.wav");
    QCOMPARE(fs.fileLength(path), 0);
    for (const QByteArray& c : std::as_const(commands)) {
        if (c.startsWith('+'))
            touch(root + c.mid(1));
        else if (c.startsWith('-'))
            QCOMPARE(::unlink((root + c.mid(1)).constData()), 0);
        else
            QCOMPARE(::rename((root + c.left(c.indexOf('>'))).constData(),
                         (root + c.mid(c.indexOf('>') + 1)).constData()),
                0);
    }
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(PlatformError, fs.resolve(path));
        QVERIFY_THROWS_EXCEPTION(PlatformError, fs.fileLength(path));
    } else {
        QCOMPARE(fs.resolve(path), root + expected);
    }
}

void TestPaths::pattern_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("patterns");
    QTest::addColumn<bool>("matches");
    // clang-format off
    QTest::newRow("lower") << u"Piste01.cda"_s << u"*.cda;*.CDA"_s << true;
    QTest::newRow("mixed case") << u"Piste03.Cda"_s << u"*.cda"_s << true;
    QTest::newRow("second wildcard") << u"x.wav"_s << u"*.cda;*.wav"_s << true;
    QTest::newRow("other extension") << u"notes.txt"_s << u"*.cda;*.CDA"_s << false;
    QTest::newRow("extension not at the end") << u"a.cda.txt"_s << u"*.cda"_s << false;
    QTest::newRow("no dot") << u"cda"_s << u"*.cda"_s << false;
    QTest::newRow("empty stem") << u".cda"_s << u"*.cda"_s << true;
    QTest::newRow("question mark") << u"Piste1.cda"_s << u"Piste?.cda"_s << true;
    QTest::newRow("question mark needs one") << u"Piste.cda"_s << u"Piste?.cda"_s << false;
    QTest::newRow("star backtracks") << u"a.cda.cda"_s << u"*.cda"_s << true;
    QTest::newRow("accents fold") << u"ÉTÉ.cda"_s << u"été.*"_s << true;
    QTest::newRow("lone surrogate") << QStringLiteral("Pist") + QChar(0xDCE9) + QStringLiteral(".CDA") << u"*.cda"_s << true;
    QTest::newRow("empty pattern") << u"x.cda"_s << u""_s << false;
    // clang-format on
}

void TestPaths::pattern()
{
    QFETCH(QString, name);
    QFETCH(QString, patterns);
    QFETCH(bool, matches);
    QCOMPARE(conwav::files::matchesPattern(name, patterns), matches);
}

QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
