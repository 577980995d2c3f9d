#include "platform/files/drivediscovery.h"
#include "platform/files/drivetable.h"

#include <QtTest>

using conwav::files::Drive;
using conwav::files::DriveMapping;
using conwav::files::DriveTable;
using conwav::files::MachineMounts;

using namespace Qt::StringLiterals;

namespace {

// A desktop machine: the system on sda, a USB stick, a data disc in the second optical drive, a
// bind mount and a pseudo file system under /mnt, a network share, a disk of another user.
const QByteArray kMountInfo = R"(21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw
22 21 0:5 / /proc rw,nosuid - proc proc rw
23 21 0:20 / /run rw,nosuid shared:5 - tmpfs tmpfs rw,mode=755
24 21 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw
25 24 0:47 / /media/ann rw shared:9 - tmpfs tmpfs rw
30 21 8:17 / /media/ann/USBKEY rw,nosuid,nodev shared:10 - vfat /dev/sdb1 rw
31 21 11:1 / /media/ann/DATA_CD ro,nosuid shared:11 - iso9660 /dev/sr1 ro
32 21 8:2 /ann/music /mnt/music rw shared:2 - ext4 /dev/sda2 rw
33 21 8:1 / /mnt/rootbind rw shared:1 - ext4 /dev/sda1 rw
34 21 0:40 / /mnt/nas rw,relatime shared:12 - nfs4 server:/export rw
35 21 8:33 / /run/media/ann/My\040Disk rw shared:13 - ext4 /dev/sdc1 rw
36 21 8:49 / /run/media/bob/Other rw shared:14 - ext4 /dev/sdd1 rw
37 21 0:50 / /mnt/scratch rw - tmpfs tmpfs rw
38 21 8:65 / /srv/stick rw shared:15 - vfat /dev/sde1 rw
39 21 8:81 / /srv/data rw shared:16 - ext4 /dev/sdf1 rw
)";

MachineMounts desktop()
{
    MachineMounts m;
    m.mountInfo = kMountInfo;
    m.opticalDevices = { "/dev/sr0", "/dev/sr1" };
    m.removableDevices
        = { "/dev/sdb", "/dev/sdb1", "/dev/sde", "/dev/sde1", "/dev/sr0", "/dev/sr1" };
    m.user = "ann";
    return m;
}

// "C:/ c:|D:/media/ann/USBKEY d: [USBKEY]|…": letter, folder and drive list entry of each drive.
QString describe(const std::vector<Drive>& drives)
{
    QStringList parts;
    for (const Drive& d : drives) {
        parts.append(
            QString(d.letter) + u':' + QString::fromUtf8(d.root) + u' ' + DriveTable::entryText(d));
    }
    return parts.join(u'|');
}

} // namespace

class TestDrives : public QObject {
    Q_OBJECT
private slots:
    void parsesMountInfo();
    void cdromListInDeviceOrder_data();
    void cdromListInDeviceOrder();
    void lettersOverAMountTable();
    void lettersReservedForMappings();
    void firstTableFromTheMountsJustRead();
    void watchStartsFromTheReading();
    void volumesKeepTheirLetters();
    void noOpticalDrive();
    void mappingsReplaceTheirLetter();
    void mappedLabels_data();
    void mappedLabels();
    void rereadTakesTheSource();
    void laterMappingsStay();
};

void TestDrives::parsesMountInfo()
{
    const auto mounts = conwav::files::parseMountInfo(
        "35 21 8:33 / /run/media/ann/My\\040Disk\\134x rw shared:13 master:2 - ext4 /dev/sdc1 rw\n"
        "garbage line\n");
    QCOMPARE(mounts.size(), 1u);
    QCOMPARE(mounts[0].majorMinor, QByteArray("8:33"));
    QCOMPARE(mounts[0].root, QByteArray("/"));
    QCOMPARE(mounts[0].mountPoint, QByteArray("/run/media/ann/My Disk\\x"));
    QCOMPARE(mounts[0].fsType, QByteArray("ext4"));
    QCOMPARE(mounts[0].source, QByteArray("/dev/sdc1"));
}

void TestDrives::cdromListInDeviceOrder_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QList<QByteArray>>("devices");
    const QByteArray head = "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n";
    QTest::newRow("two drives, newest first")
        << head + "drive name:\t\tsr1\tsr0\ndrive speed:\t\t24\t24\n"
        << QList<QByteArray>({ "/dev/sr0", "/dev/sr1" });
    QTest::newRow("numbers, not text") << head + "drive name:\tsr10\tsr2\n"
                                       << QList<QByteArray>({ "/dev/sr2", "/dev/sr10" });
    QTest::newRow("no drive") << head + "drive name:\n" << QList<QByteArray>();
    QTest::newRow("empty") << QByteArray() << QList<QByteArray>();
}

void TestDrives::cdromListInDeviceOrder()
{
    QFETCH(QByteArray, info);
    QFETCH(QList<QByteArray>, devices);
    QCOMPARE(conwav::files::parseCdromInfo(info), devices);
}

void TestDrives::lettersOverAMountTable()
{
    // Optical drives on E: and F: whether or not they hold a disc; the user's volumes in mount
    // order on D:, G:, H:, I:; the bind mounts, the tmpfs under /mnt, another user's disk and a
    // fixed disk outside the user's folders get no letter.
    QCOMPARE(describe(conwav::files::discoverDrives(desktop())),
        QStringLiteral("C:/ c:"
                       "|D:/media/ann/USBKEY d: [USBKEY]"
                       "|E: e: [CD audio]"
                       "|F:/media/ann/DATA_CD f: [DATA_CD]"
                       "|G:/mnt/nas g: [nas]"
                       "|H:/run/media/ann/My Disk h: [My Disk]"
                       "|I:/srv/stick i: [stick]"));
    const auto drives = conwav::files::discoverDrives(desktop());
    QCOMPARE(drives[2].kind, Drive::Kind::Optical);
    QCOMPARE(drives[2].device, QByteArray("/dev/sr0"));
    QVERIFY(drives[2].root.isEmpty());
}

void TestDrives::lettersReservedForMappings()
{
    const auto drives = conwav::files::discoverDrives(desktop(), {}, QStringLiteral("dg"));
    QCOMPARE(describe(drives),
        QStringLiteral("C:/ c:"
                       "|E: e: [CD audio]"
                       "|F:/media/ann/DATA_CD f: [DATA_CD]"
                       "|H:/media/ann/USBKEY h: [USBKEY]"
                       "|I:/mnt/nas i: [nas]"
                       "|J:/run/media/ann/My Disk j: [My Disk]"
                       "|K:/srv/stick k: [stick]"));
}

// The start reads the machine once: the table it makes from that reading is the one a reading
// of its own would give, with the mappings on their letters, and asks the machine nothing more.
void TestDrives::firstTableFromTheMountsJustRead()
{
    int fallbackCalls = 0;
    const DriveTable table = conwav::files::machineDrives(
        { { u'D', "/home/ann/album.cue" }, { u'G', "/srv/music" } },
        [&] {
            ++fallbackCalls;
            return QList<QByteArray>();
        },
        desktop());
    QCOMPARE(fallbackCalls, 0);
    QCOMPARE(describe(table.drives()),
        QStringLiteral("C:/ c:"
                       "|D:/home/ann/album.cue d: [album]"
                       "|E: e: [CD audio]"
                       "|F:/media/ann/DATA_CD f: [DATA_CD]"
                       "|G:/srv/music g: [music]"
                       "|H:/media/ann/USBKEY h: [USBKEY]"
                       "|I:/mnt/nas i: [nas]"
                       "|J:/run/media/ann/My Disk j: [My Disk]"
                       "|K:/srv/stick k: [stick]"));
}

// The watch compares its looks at the machine with the reading the first table was made from:
// the look that reading amounts to is the probe's own look, and a table made from a reading
// older than the machine sees the difference at the watch's first look.
void TestDrives::watchStartsFromTheReading()
{
    const auto none = [] {
        return QList<QByteArray>();
    };
    QCOMPARE(conwav::files::probeOf(conwav::files::readMachineMounts(none)),
        conwav::files::probeMachine());

    DriveTable fresh = conwav::files::machineDrives({}, none);
    QVERIFY(!fresh.rereadIfChanged());
    DriveTable old = conwav::files::machineDrives({}, none, desktop());
    QVERIFY(describe(old.drives()).contains(u"/media/ann/USBKEY"));
    QVERIFY(old.rereadIfChanged());
    QVERIFY(!describe(old.drives()).contains(u"/media/ann/"));
}

void TestDrives::volumesKeepTheirLetters()
{
    const auto before = conwav::files::discoverDrives(desktop());
    // The stick is pulled out and another one plugged in: the other volumes stay where they
    // were, the new stick takes the free D:.
    MachineMounts now = desktop();
    now.mountInfo.replace(
        "30 21 8:17 / /media/ann/USBKEY rw,nosuid,nodev shared:10 - vfat /dev/sdb1 rw\n", "");
    now.mountInfo += "40 21 8:97 / /media/ann/NEWKEY rw shared:17 - vfat /dev/sdg1 rw\n";
    QCOMPARE(describe(conwav::files::discoverDrives(now, before)),
        QStringLiteral("C:/ c:"
                       "|D:/media/ann/NEWKEY d: [NEWKEY]"
                       "|E: e: [CD audio]"
                       "|F:/media/ann/DATA_CD f: [DATA_CD]"
                       "|G:/mnt/nas g: [nas]"
                       "|H:/run/media/ann/My Disk h: [My Disk]"
                       "|I:/srv/stick i: [stick]"));
}

void TestDrives::noOpticalDrive()
{
    MachineMounts m = desktop();
    m.opticalDevices.clear();
    m.mountInfo = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                  "30 21 8:17 / /media/ann/USBKEY rw - vfat /dev/sdb1 rw\n"
                  "31 21 8:18 / /mnt rw - ext4 /dev/sdb2 rw\n";
    QCOMPARE(describe(conwav::files::discoverDrives(m)),
        QStringLiteral("C:/ c:|D:/media/ann/USBKEY d: [USBKEY]|E:/mnt e: [mnt]"));
}

void TestDrives::mappingsReplaceTheirLetter()
{
    DriveTable table(conwav::files::discoverDrives(desktop()));
    conwav::files::applyMappings(
        table, { { u'E', "/home/ann/cd tree/" }, { u'Z', "/" }, { u'E', "/home/ann/later" } });
    const Drive* e = table.find(u'e');
    QVERIFY(e);
    QCOMPARE(e->kind, Drive::Kind::Mapped);
    QCOMPARE(e->root, QByteArray("/home/ann/later"));
    QCOMPARE(DriveTable::entryText(*e), QStringLiteral("e: [later]"));
    QCOMPARE(DriveTable::entryText(*table.find(u'Z')), QStringLiteral("z:"));
    QCOMPARE(table.drives().size(), 8u);
    QCOMPARE(table.drives().back().letter, QChar(u'Z'));
}

void TestDrives::mappedLabels_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("entry");
    // clang-format off
    QTest::newRow("a cue sheet: its name without extension") << QByteArray("/home/ann/Mon album.cue") << "e: [Mon album]";
    QTest::newRow("any case of the extension") << QByteArray("/home/ann/live.2019.TOC") << "e: [live.2019]";
    QTest::newRow("a Nero image") << QByteArray("/srv/disc.nrg") << "e: [disc]";
    QTest::newRow("another file keeps its extension") << QByteArray("/srv/disc.bin") << "e: [disc.bin]";
    QTest::newRow("a folder with a dot") << QByteArray("/srv/v1.0/") << "e: [v1.0]";
    QTest::newRow("a hidden name is no extension") << QByteArray("/srv/.cue") << "e: [.cue]";
    // clang-format on
}

void TestDrives::mappedLabels()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, entry);
    DriveTable table;
    conwav::files::applyMappings(table, { { u'E', path } });
    QCOMPARE(DriveTable::entryText(*table.find(u'E')), entry);
}

void TestDrives::rereadTakesTheSource()
{
    int reads = 0;
    DriveTable table;
    table.map(u'C', "/");
    table.setSource([&](const std::vector<Drive>& previous) {
        ++reads;
        std::vector<Drive> drives = previous;
        drives.push_back({ QChar(u'D' + reads), Drive::Kind::Volume, QStringLiteral("KEY"),
            "/media/ann/KEY", {} });
        return drives;
    });
    table.reread();
    table.reread();
    QCOMPARE(reads, 2);
    QCOMPARE(table.drives().size(), 3u);
    QVERIFY(table.find(u'E') && table.find(u'f'));
}

// A disc image mapped while the window is open (dropped on it) keeps its letter through the live
// watch's reads: a stick plugged in afterwards takes another letter, a stick pulled out takes
// nothing of it, and the free letter for the next one skips it.
void TestDrives::laterMappingsStay()
{
    MachineMounts machine = desktop();
    machine.mountInfo.replace(
        "30 21 8:17 / /media/ann/USBKEY rw,nosuid,nodev shared:10 - vfat /dev/sdb1 rw\n", "");
    QByteArray probed = "before";
    DriveTable table(conwav::files::discoverDrives(machine));
    table.setSource([&](const std::vector<Drive>& previous) {
        return conwav::files::discoverDrives(machine, previous);
    });
    table.setProbe([&] { return probed; });
    QCOMPARE(table.freeLetter(u'E'), QChar(u'I'));
    conwav::files::applyMappings(table, { { u'I', "/home/ann/album.cue" } });
    QCOMPARE(table.freeLetter(u'e'), QChar(u'J'));

    machine.mountInfo
        += "30 21 8:17 / /media/ann/USBKEY rw,nosuid,nodev shared:10 - vfat /dev/sdb1 rw\n";
    probed = "stick in";
    QVERIFY(table.rereadIfChanged());
    QCOMPARE(describe(table.drives()),
        QStringLiteral("C:/ c:"
                       "|D:/mnt/nas d: [nas]"
                       "|E: e: [CD audio]"
                       "|F:/media/ann/DATA_CD f: [DATA_CD]"
                       "|G:/run/media/ann/My Disk g: [My Disk]"
                       "|H:/srv/stick h: [stick]"
                       "|I:/home/ann/album.cue i: [album]"
                       "|J:/media/ann/USBKEY j: [USBKEY]"));
    table.reread();
    QCOMPARE(table.find(u'I')->kind, Drive::Kind::Mapped);
    QCOMPARE(table.find(u'J')->root, QByteArray("/media/ann/USBKEY"));

    // Mapped over an optical drive's letter, the mapping wins there too, as at the start.
    conwav::files::applyMappings(table, { { u'E', "/home/ann/other" } });
    table.reread();
    QCOMPARE(table.find(u'E')->root, QByteArray("/home/ann/other"));
    QCOMPARE(table.find(u'I')->root, QByteArray("/home/ann/album.cue"));
}

QTEST_GUILESS_MAIN(TestDrives)
#include "test_drives.moc"
