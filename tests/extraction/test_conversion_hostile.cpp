// "&Convertir" of a disc image where the machine is not on the program's side: a second program
// converting into the same folder and a third one starting beside them, a folder with room for
// only some tracks, a low limit of open files. Every file that a run says it copied is whole,
// and nothing pending stays behind. The test writes its own image: TRACKS tracks of a few
// sectors, each a sine of its own pitch, in one bin (or one bin per track) with its cue sheet.

#include "app/messages.h"
#include "machine.h"
#include "platform/disc/keptaudio.h"

#include <QProcess>
#include <QtEndian>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace conwav;

namespace {

constexpr int kSectors = 75;

QByteArray trackAudio(int t)
{
    QByteArray bin;
    for (int f = 0; f < kSectors * 588; ++f) {
        const double a = 9000 * std::sin(f * 0.003 * t);
        char s[4];
        qToLittleEndian(qint16(std::lround(a)), s);
        qToLittleEndian(qint16(std::lround(-a / 2)), s + 2);
        bin.append(s, 4);
    }
    return bin;
}

QString trackName(int t, const char* extension)
{
    return QStringLiteral("Piste%1.%2")
        .arg(t, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(extension));
}

enum class Layout {
    OneBin, // one bin for the whole disc
    BinPerTrack, // one bin per track
    GapBins, // one bin per track and another for each track's pregap: two files a track
};

// The image's cue sheet and its data files in `folder`; returns the sheet's path.
QString writeImage(const QString& folder, int tracks, Layout layout)
{
    constexpr int kGapSectors = 10;
    QByteArray cue;
    QByteArray whole;
    for (int t = 1; t <= tracks; ++t) {
        if (layout == Layout::OneBin) {
            whole += trackAudio(t);
            const int start = (t - 1) * kSectors;
            cue += QString::asprintf("  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", t,
                start / 75 / 60, start / 75 % 60, start % 75)
                       .toLatin1();
            continue;
        }
        const QByteArray bin = "track" + QByteArray::number(t) + ".bin";
        testing::Machine::write(folder + u'/' + QString::fromLatin1(bin), trackAudio(t));
        if (layout == Layout::GapBins) {
            const QByteArray gap = "gap" + QByteArray::number(t) + ".bin";
            testing::Machine::write(folder + u'/' + QString::fromLatin1(gap),
                trackAudio(t + tracks).left(kGapSectors * 2352));
            cue += "FILE \"" + gap + "\" BINARY\n";
            cue += QString::asprintf("  TRACK %02d AUDIO\n    INDEX 00 00:00:00\n", t).toLatin1();
            cue += "FILE \"" + bin + "\" BINARY\n    INDEX 01 00:00:00\n";
        } else {
            cue += "FILE \"" + bin + "\" BINARY\n";
            cue += QString::asprintf("  TRACK %02d AUDIO\n    INDEX 01 00:00:00\n", t).toLatin1();
        }
    }
    if (layout == Layout::OneBin) {
        testing::Machine::write(folder + QStringLiteral("/album.bin"), whole);
        cue.prepend("FILE \"album.bin\" BINARY\n");
    }
    const QString path = folder + QStringLiteral("/album.cue");
    testing::Machine::write(path, cue);
    return path;
}

// The WAV files of the image, each made in its turn by the program's own copy.
QMap<QString, QByteArray> expectedFiles(const QString& cue, int tracks, const QString& scratch)
{
    files::DriveTable drives;
    drives.map(u'E', QFile::encodeName(cue));
    drives.map(u'F', QFile::encodeName(scratch));
    const files::FileSystem fs(drives, QFile::encodeName(scratch), volumes::machineVolume);
    QMap<QString, QByteArray> expected;
    for (int t = 1; t <= tracks; ++t) {
        const QString name = trackName(t, "wav");
        fs.copyFile(
            QStringLiteral("E:\\Mono\\8Bit\\11025Hz\\") + name, QStringLiteral("F:\\") + name);
        expected[name] = testing::Machine::read(scratch + u'/' + name);
    }
    return expected;
}

// Mounts are made in a namespace of this process's own, so that none outlives the test: as root,
// or as a user that may make a user namespace. Called while the process has one thread.
bool g_ownMounts = false;

bool writeProcFile(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

bool ownMountNamespace()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        // The same user inside as outside, so that every file stays the user's own.
        writeProcFile("/proc/self/setgroups", "deny");
        if (!writeProcFile("/proc/self/uid_map",
                QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1")
            || !writeProcFile("/proc/self/gid_map",
                QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// "&Convertir" of `entries` from `drive`, quality mono 8 bits 11025 Hz, over the temporary
// folder `tmp`: the status line's last text.
QString convert(const QString& tmp, const QString& image, const QString& folder,
    const QString& drive, const QStringList& entries)
{
    files::DriveTable drives;
    drives.map(u'C', QByteArrayLiteral("/"));
    drives.map(u'E', QFile::encodeName(image));
    drives.map(u'F', QFile::encodeName(folder));
    Platform platform;
    platform.files = std::make_shared<files::FileSystem>(
        drives, QFile::encodeName(tmp), volumes::machineVolume);
    platform.screenPixels = QSize(1920, 1080);
    platform.endProgram = [] {
    };
    Form1 form(std::move(platform));
    form.lecteur = drive;
    testing::setQuality(
        form, QStringLiteral("Mono"), QStringLiteral("8 bits"), QStringLiteral("11025 Hz"));
    for (const QString& e : entries)
        form.List1->AddItem(e);
    form.Command6_Click();
    return form.Text1->toPlainText();
}

QStringList hidden(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({ pattern }, QDir::Files | QDir::Hidden | QDir::System);
}

// The child with 40 copies pending ahead (more than the workers of any machine, so that more
// names are pending at once than a program of 32 workers has) and a track being kept.
struct PendingChild {
    QTemporaryDir dir;
    QString tmp = dir.filePath(QStringLiteral("tmp"));
    QString out = tmp + QStringLiteral("/ConWav");
    QString cache = dir.filePath(QStringLiteral("cache/conwav"));
    QProcess process;

    bool start()
    {
        const QString cue = writeImage(dir.path(), 40, Layout::OneBin);
        QDir().mkpath(tmp);
        QDir().mkpath(out);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(
            QStringLiteral(CONWAV_AHEAD_UNTIL_SIGNAL), { tmp, cue, QStringLiteral("40"), cache });
        return process.waitForReadyRead(60000) && process.readAll() == "ready\n";
    }
    QStringList pendingCopies() const { return hidden(out, QStringLiteral(".conwav-*")); }
    QStringList pendingKept() const
    {
        QStringList all;
        for (const QString& disc : QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            all += hidden(cache + u'/' + disc, QStringLiteral(".kept-*"));
        return all;
    }
};

QStringList trackEntries(int tracks)
{
    QStringList entries;
    for (int t = 1; t <= tracks; ++t)
        entries.append(trackName(t, "cda"));
    return entries;
}

} // namespace

class TestConversionHostile : public QObject {
    Q_OBJECT
private slots:
    void twoProgramsAndAStartBeside();
    void folderWithRoomForSome_data();
    void folderWithRoomForSome();
    void lowLimitOfOpenFiles();
    void programRaisesItsLimitOfOpenFiles();
    void signalLeavesNothingPending_data();
    void signalLeavesNothingPending();
    void killedLeftoversGoAtNextStart();
};

void TestConversionHostile::twoProgramsAndAStartBeside()
{
    constexpr int kTracks = 40;
    QTemporaryDir dir;
    const QString cue = writeImage(dir.path(), kTracks, Layout::OneBin);
    QDir(dir.path()).mkpath(QStringLiteral("scratch"));
    const QMap<QString, QByteArray> expected
        = expectedFiles(cue, kTracks, dir.filePath(QStringLiteral("scratch")));
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);

    QProcess first;
    QProcess second;
    for (QProcess* p : { &first, &second }) {
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(CONWAV_CONVERT_CHILD),
            { tmp, cue, QString::number(kTracks), QStringLiteral("10") });
        QVERIFY(p->waitForStarted());
    }
    // Whole starts of a third program, each cleaning the output folder up, while both convert.
    int starts = 0;
    while (first.state() != QProcess::NotRunning || second.state() != QProcess::NotRunning) {
        QProcess third;
        third.start(QStringLiteral(CONWAV_CONVERT_CHILD), { tmp, cue });
        QVERIFY(third.waitForFinished(60000));
        ++starts;
        first.waitForFinished(0);
        second.waitForFinished(0);
    }
    qInfo("%d starts beside the conversions", starts);
    for (QProcess* p : { &first, &second }) {
        QVERIFY(p->state() == QProcess::NotRunning || p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        p->setProperty("said", QString::fromUtf8(p->readAllStandardOutput()).trimmed());
        qInfo("%s", qPrintable(p->property("said").toString()));
    }
    for (QProcess* p : { &first, &second })
        QCOMPARE(p->property("said").toString(), msg::conversionTerminee(0) + names::OutputFolder);
    const QString out = tmp + QStringLiteral("/ConWav");
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList(expected.keys()));
    for (auto i = expected.cbegin(); i != expected.cend(); ++i)
        QVERIFY2(testing::Machine::read(out + u'/' + i.key()) == i.value(), qPrintable(i.key()));
}

void TestConversionHostile::folderWithRoomForSome_data()
{
    QTest::addColumn<QString>("drive");
    QTest::addColumn<int>("room");
    QTest::newRow("in turn, from a folder, room for 5") << QStringLiteral("F:") << 5;
    QTest::newRow("made ahead, from an image, room for 5") << QStringLiteral("E:") << 5;
    QTest::newRow("made ahead, room for 1") << QStringLiteral("E:") << 1;
    QTest::newRow("made ahead, room for none") << QStringLiteral("E:") << 0;
}

void TestConversionHostile::folderWithRoomForSome()
{
    QFETCH(QString, drive);
    QFETCH(int, room);
    if (!g_ownMounts)
        QSKIP("a small folder is a tmpfs mounted in a namespace of the test's own: this machine "
              "lets the test make none (neither root nor user namespaces)");
    constexpr int kTracks = 20;
    QTemporaryDir dir;
    const QString cue = writeImage(dir.path(), kTracks, Layout::OneBin);
    const QString folder = dir.filePath(QStringLiteral("folder"));
    QDir().mkpath(folder + QStringLiteral("/Mono/8Bit/11025Hz"));
    const QMap<QString, QByteArray> expected
        = expectedFiles(cue, kTracks, folder + QStringLiteral("/Mono/8Bit/11025Hz"));
    // Each WAV file takes three pages of the tmpfs; one page is to spare.
    const qint64 pages = (expected.first().size() + 4095) / 4096;
    QCOMPARE(pages, 3);
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    const QByteArray options
        = "size=" + QByteArray::number((room * pages + 1) * 4096) + ",mode=700";
    QCOMPARE(
        ::mount("tmpfs", QFile::encodeName(tmp).constData(), "tmpfs", 0, options.constData()), 0);
    const auto unmount
        = qScopeGuard([&] { ::umount2(QFile::encodeName(tmp).constData(), MNT_DETACH); });

    const QString said = convert(tmp, cue, folder, drive, trackEntries(kTracks));
    QCOMPARE(said, msg::conversionTerminee(kTracks - room) + names::OutputFolder);
    const QString out = tmp + QStringLiteral("/ConWav");
    QStringList first;
    for (int t = 1; t <= room; ++t)
        first.append(trackName(t, "wav"));
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), first);
    for (const QString& name : std::as_const(first))
        QVERIFY2(
            testing::Machine::read(out + u'/' + name) == expected.value(name), qPrintable(name));
}

// A sheet of 99 tracks, each in a file of its own, under a limit of 256 open files.
// A sheet of 198 data files (each track and each pregap in a file of its own) under a soft limit
// of 64 open files, eight workers converting ahead: the descriptors go with the workers, not
// with the sheet, and every track is copied.
void TestConversionHostile::lowLimitOfOpenFiles()
{
    constexpr int kTracks = 99;
    constexpr int kWorkers = 8;
    QTemporaryDir dir;
    const QString cue = writeImage(dir.path(), kTracks, Layout::GapBins);
    const QString folder = dir.filePath(QStringLiteral("folder"));
    QDir().mkpath(folder);
    const QMap<QString, QByteArray> expected = expectedFiles(cue, kTracks, folder);
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);

    QString said;
    {
        cpu_set_t before;
        CPU_ZERO(&before);
        QCOMPARE(::sched_getaffinity(0, sizeof before, &before), 0);
        cpu_set_t few;
        CPU_ZERO(&few);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&few) < kWorkers; ++cpu) {
            if (CPU_ISSET(cpu, &before))
                CPU_SET(cpu, &few);
        }
        QCOMPARE(::sched_setaffinity(0, sizeof few, &few), 0);
        const auto cores = qScopeGuard([&] { ::sched_setaffinity(0, sizeof before, &before); });
        rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = 64;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
        said = convert(tmp, cue, folder, QStringLiteral("E:"), trackEntries(kTracks));
    }
    QCOMPARE(said, msg::conversionTerminee(0) + names::OutputFolder);
    const QString out = tmp + QStringLiteral("/ConWav");
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList(expected.keys()));
    for (auto i = expected.cbegin(); i != expected.cend(); ++i)
        QVERIFY2(testing::Machine::read(out + u'/' + i.key()) == i.value(), qPrintable(i.key()));
}

// Started under a soft limit below the hard one, the program takes the hard one.
void TestConversionHostile::programRaisesItsLimitOfOpenFiles()
{
    rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max <= 256)
        QSKIP("the hard limit of open files is 256 or less: there is nothing to raise");
    const QByteArray hard = saved.rlim_max == RLIM_INFINITY
        ? QByteArrayLiteral("unlimited")
        : QByteArray::number(qulonglong(saved.rlim_max));
    QTemporaryDir dir;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    program.setProcessEnvironment(env);
    {
        rlimit low = saved;
        low.rlim_cur = 256;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
        program.start(QStringLiteral(CONWAV_PROGRAM), { QStringLiteral("--demo") });
        QVERIFY(program.waitForStarted());
    }
    const auto end = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    const QString limits = QStringLiteral("/proc/%1/limits").arg(program.processId());
    const auto openFiles = [&] {
        QFile f(limits);
        if (!f.open(QIODevice::ReadOnly))
            return QList<QByteArray>();
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("Max open files"))
                return line.simplified().split(' ').mid(3, 2);
        }
        return QList<QByteArray>();
    };
    QTRY_COMPARE_WITH_TIMEOUT(openFiles(), (QList<QByteArray> { hard, hard }), 30000);
}

void TestConversionHostile::signalLeavesNothingPending_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestConversionHostile::signalLeavesNothingPending()
{
    QFETCH(int, signal);
    PendingChild child;
    QVERIFY(child.start());
    QCOMPARE(child.pendingCopies().size(), 40);
    QCOMPARE(child.pendingKept().size(), 1);
    ::kill(pid_t(child.process.processId()), signal);
    QVERIFY(child.process.waitForFinished(60000));
    QCOMPARE(child.process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.pendingCopies(), QStringList());
    QCOMPARE(child.pendingKept(), QStringList());
}

// SIGKILL leaves the pending files; the next start removes them, and only them: a live
// program's pending audio stays.
void TestConversionHostile::killedLeftoversGoAtNextStart()
{
    PendingChild child;
    QVERIFY(child.start());
    ::kill(pid_t(child.process.processId()), SIGKILL);
    QVERIFY(child.process.waitForFinished(60000));
    QCOMPARE(child.pendingCopies().size(), 40);
    const QStringList dead = child.pendingKept();
    QCOMPARE(dead.size(), 1);
    // Another program, still running, keeping a track of another disc.
    const QString live = child.cache + QStringLiteral("/0123456789abcdef0123456789abcdef");
    QVERIFY(QDir().mkpath(live));
    const QByteArray livePending = QFile::encodeName(live + QStringLiteral("/.kept-x1.tmp"));
    const int held = ::open(livePending.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);

    QProcess start;
    start.start(QStringLiteral(CONWAV_CONVERT_CHILD),
        { child.tmp, child.dir.filePath(QStringLiteral("album.cue")) });
    QVERIFY(start.waitForFinished(60000));
    QCOMPARE(child.pendingCopies(), QStringList());
    {
        const disc::KeptAudio kept(QFile::encodeName(child.cache), QByteArrayLiteral("a disc"));
        QVERIFY(kept.usable());
    }
    ::close(held);
    QCOMPARE(child.pendingKept(), QStringList { QStringLiteral(".kept-x1.tmp") });
}

int main(int argc, char** argv)
{
    g_ownMounts = ownMountNamespace();
    QApplication app(argc, argv);
    TestConversionHostile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_conversion_hostile.moc"
