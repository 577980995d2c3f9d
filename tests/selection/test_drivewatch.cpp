// The drive list follows the machine while the window is open: volumes mounted and unmounted,
// sticks plugged and pulled, discs inserted and ejected show without the list being opened, the
// chosen drive stays chosen, and no Change runs.
//
// The fake machine is a mount table and a media state that the test edits, read through the
// program's own discovery (discoverDrives); the watch's tick is called directly. Where the test
// may mount a file system (root, in a mount namespace of its own that nobody else sees), a real
// ext2 loop mount under /mnt must show within 2 seconds through the real watch.

#include "app/form1.h"
#include "platform/disc/discvolume.h"
#include "platform/error.h"
#include "platform/files/drivediscovery.h"
#include "platform/files/filesystem.h"
#include "platform/ui/drivelistbox.h"
#include "platform/ui/filelistbox.h"
#include "platform/volumes/audiodisc.h"
#include "platform/volumes/machinevolume.h"
#include "tests/support/simulateddrive.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace conwav;

namespace {

// What a drive says of its disc (the kernel's CDS_ codes).
constexpr int kNoDisc = 1;
constexpr int kDiscIn = 4;

struct FakeMachine {
    files::MachineMounts mounts;
    int reads = 0; // times the drives were read

    FakeMachine()
    {
        mounts.mountInfo = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
        mounts.opticalDevices = { "/dev/sr0" };
        mounts.removableDevices = { "/dev/sdb1", "/dev/sdc1", "/dev/sr0" };
        mounts.user = "ann";
        mounts.media["/dev/sr0"] = kNoDisc;
    }
    void mount(const QByteArray& id, const QByteArray& source, const QByteArray& folder)
    {
        mounts.mountInfo += id + " 21 8:" + id + " / " + folder + " rw - vfat " + source + " rw\n";
    }
    void unmount(const QByteArray& folder)
    {
        QList<QByteArray> lines = mounts.mountInfo.split('\n');
        lines.removeIf([&](const QByteArray& l) { return l.contains(' ' + folder + ' '); });
        mounts.mountInfo = lines.join('\n');
    }

    files::DriveTable table()
    {
        files::DriveTable t(files::discoverDrives(mounts));
        t.setSource([this](const std::vector<files::Drive>& previous) {
            ++reads;
            return files::discoverDrives(mounts, previous);
        });
        t.setProbe([this] {
            return mounts.mountInfo + '\0' + QByteArray::number(mounts.media.value("/dev/sr0"));
        });
        return t;
    }
};

QStringList entries(const ui::DriveListBox& box)
{
    QStringList out;
    for (int i = 0; i < box.ListCount(); ++i)
        out.append(box.List(i));
    return out;
}

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestDriveWatch : public QObject {
    Q_OBJECT
private slots:
    void drivesComeAndGoWithoutOpeningTheList();
    void nothingChangedReadsNoDrives();
    void ejectedDiscLosesItsTitle();
    void realLoopMountShowsWithinTwoSeconds();
};

void TestDriveWatch::drivesComeAndGoWithoutOpeningTheList()
{
    QTemporaryDir dir;
    const QString stick = dir.filePath(QStringLiteral("KEY"));
    touch(stick + QStringLiteral("/Piste01.cda"));
    FakeMachine machine;
    machine.mount("17", "/dev/sdb1", QFile::encodeName(stick));

    Platform platform;
    platform.files = std::make_shared<files::FileSystem>(
        machine.table(), QFile::encodeName(dir.filePath(QStringLiteral("tmp"))));
    platform.programDir = dir.path();
    platform.screenPixels = QSize(1920, 1080);
    Form1 form(std::move(platform));
    ui::DriveListBox& drives = *form.Drive1;
    const int index = drives.findText(QStringLiteral("d: [KEY]"));
    QVERIFY(index >= 0);
    drives.setCurrentIndex(index);
    emit drives.activated(index);
    QCOMPARE(form.File1->ListCount(), 1);
    QSignalSpy changes(&drives, &ui::DriveListBox::Change);

    // A second stick is plugged in and a data disc mounted from the optical drive.
    machine.mount("33", "/dev/sdc1", "/media/ann/PHOTOS");
    machine.mount("40", "/dev/sr0", "/media/ann/DATA_CD");
    drives.watchDrives();
    QCOMPARE(entries(drives),
        QStringList({ QStringLiteral("c:"), QStringLiteral("d: [KEY]"),
            QStringLiteral("e: [DATA_CD]"), QStringLiteral("f: [PHOTOS]") }));
    QCOMPARE(drives.currentText(), QStringLiteral("d: [KEY]"));

    // The chosen stick is pulled and the disc ejected: the stick stays chosen, and listed, until
    // the user chooses another drive.
    machine.unmount(QFile::encodeName(stick));
    machine.unmount("/media/ann/DATA_CD");
    drives.watchDrives();
    QCOMPARE(entries(drives),
        QStringList({ QStringLiteral("c:"), QStringLiteral("d: [KEY]"),
            QStringLiteral("e: [CD audio]"), QStringLiteral("f: [PHOTOS]") }));
    QCOMPARE(drives.Drive(), QStringLiteral("D:"));

    QCOMPARE(changes.count(), 0);
    QCOMPARE(form.lecteur, QStringLiteral("D:"));
    // The track list is the chosen drive's until the drive is chosen again.
    QCOMPARE(form.File1->ListCount(), 1);
}

void TestDriveWatch::nothingChangedReadsNoDrives()
{
    FakeMachine machine;
    files::FileSystem fs(machine.table(), "/tmp");
    ui::DriveListBox box(&fs);
    const QStringList before = entries(box);
    machine.reads = 0;
    box.watchDrives();
    box.watchDrives();
    QCOMPARE(machine.reads, 0);

    // An audio CD inserted: the drive says so, the drives are read again, and the drive keeps
    // its entry (an audio CD is read when its drive is chosen).
    machine.mounts.media["/dev/sr0"] = kDiscIn;
    box.watchDrives();
    QCOMPARE(machine.reads, 1);
    QCOMPARE(entries(box), before);
    box.watchDrives();
    QCOMPARE(machine.reads, 1);
}

// A disc's title shows once the disc is read (its drive chosen); ejected, the drive shows its
// plain label again at the next look, still chosen, with no Change.
void TestDriveWatch::ejectedDiscLosesItsTitle()
{
    QTemporaryDir dir;
    {
        QFile bin(dir.filePath(QStringLiteral("disque.bin")));
        QVERIFY(bin.open(QIODevice::WriteOnly));
        QVERIFY(bin.resize(75 * 2352));
    }
    {
        QFile cue(dir.filePath(QStringLiteral("disque.cue")));
        QVERIFY(cue.open(QIODevice::WriteOnly));
        cue.write("TITLE \"Mon disque\"\nFILE \"disque.bin\" BINARY\n"
                  "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    }
    FakeMachine machine;
    machine.mounts.media["/dev/sr0"] = kDiscIn;
    const QByteArray image = QFile::encodeName(dir.filePath(QStringLiteral("disque.cue")));
    // The optical drive E: holds the image, as a simulated drive; it reads only with a disc in.
    files::VolumeFactory volumes = [&](const files::Drive& d) -> std::shared_ptr<files::Volume> {
        if (d.kind != files::Drive::Kind::Optical)
            return volumes::machineVolume(d);
        return std::make_shared<volumes::AudioDiscVolume>(
            [&machine, image]() -> std::unique_ptr<disc::DiscVolume> {
                if (machine.mounts.media.value("/dev/sr0") != kDiscIn)
                    throw PlatformError(Reason::NoDisc);
                return disc::DiscVolume::openDrive(
                    std::make_unique<disc::SimulatedDrive>(image, disc::DriveIdentity()), {});
            },
            "/dev/sr0");
    };
    files::FileSystem fs(machine.table(), QFile::encodeName(dir.path()), volumes);
    ui::DriveListBox box(&fs);
    QSignalSpy changes(&box, &ui::DriveListBox::Change);
    box.setCurrentIndex(box.findText(QStringLiteral("e:"), Qt::MatchStartsWith));
    QCOMPARE(fs.list(box.currentText(), QStringLiteral("*.cda")).size(), 1);
    box.refresh();
    QCOMPARE(box.currentText(), QStringLiteral("e: [Mon disque]"));

    machine.mounts.media["/dev/sr0"] = kNoDisc;
    box.watchDrives();
    QCOMPARE(box.currentText(), QStringLiteral("e: [CD audio]"));
    QCOMPARE(box.Drive(), QStringLiteral("E:"));
    QCOMPARE(changes.count(), 0);
}

void TestDriveWatch::realLoopMountShowsWithinTwoSeconds()
{
    if (::geteuid() != 0)
        QSKIP("mounting a loop file system needs root");
    const QString mkfs = QStandardPaths::findExecutable(
        QStringLiteral("mkfs.ext2"), { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") });
    if (mkfs.isEmpty())
        QSKIP("mkfs.ext2 is not installed");
    // A mount namespace of this process alone: nothing mounted here is seen by anyone else.
    if (::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP("no mount namespace of its own (unshare or mount refused)");
    if (::mount("conwav", "/mnt", "tmpfs", 0, "size=1m") != 0)
        QSKIP("cannot mount a tmpfs over /mnt");
    const auto unmountMnt = qScopeGuard([] { ::umount2("/mnt", MNT_DETACH); });

    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("stick.img"));
    QVERIFY(QFile(image).open(QIODevice::WriteOnly));
    QVERIFY(QFile(image).resize(4 * 1024 * 1024));
    QVERIFY(run(mkfs, { QStringLiteral("-q"), QStringLiteral("-F"), image }));
    QVERIFY(::mkdir("/mnt/CLEUSB", 0755) == 0);

    files::FileSystem fs(files::machineDrives({}), "/tmp");
    ui::DriveListBox box(&fs);
    QSignalSpy changes(&box, &ui::DriveListBox::Change);
    QVERIFY(!entries(box).join(u' ').contains(QStringLiteral("[CLEUSB]")));
    const QString chosen = box.currentText();

    if (!run(QStringLiteral("mount"),
            { QStringLiteral("-o"), QStringLiteral("loop"), image, QStringLiteral("/mnt/CLEUSB") }))
        QSKIP("mount -o loop is refused here");
    const auto unmount = qScopeGuard([] { ::umount2("/mnt/CLEUSB", MNT_DETACH); });
    QElapsedTimer shown;
    shown.start();
    QTRY_VERIFY_WITH_TIMEOUT(entries(box).join(u' ').contains(QStringLiteral("[CLEUSB]")), 2000);
    qInfo("shown after %lld ms", shown.elapsed());

    QCOMPARE(::umount2("/mnt/CLEUSB", 0), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!entries(box).join(u' ').contains(QStringLiteral("[CLEUSB]")), 2000);
    QCOMPARE(box.currentText(), chosen);
    QCOMPARE(changes.count(), 0);
}

QTEST_MAIN(TestDriveWatch)
#include "test_drivewatch.moc"
