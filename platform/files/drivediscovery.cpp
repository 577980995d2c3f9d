/*
 * Turns the kernel's text about mounts and CD-ROM drives into a sorted list of lettered drives.
 * Letters are given out in a fixed order: C for the root, optical drives from E, volumes that keep
 * an earlier letter, then the remaining volumes. Each step adds its letters to one string, `used`,
 * which starts with the reserved and mapped letters and which the two volume steps consult. Mapped
 * drives are left out of the list returned: DriveTable::take() puts them back.
 */
#include "platform/files/drivediscovery.h"

#include "platform/files/names.h"
#include "platform/floor/imagekinds.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace conwav::files {

namespace {

// mountinfo writes a space, a tab, a newline and a backslash in a path as \040, \011, \012, \134.
QByteArray unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // A first digit above 3 would not fit in a byte (\377 is 255), so such a sequence is
        // copied as it stands, like a backslash with fewer than three characters after it.
        if (c == '\\' && i + 3 < field.size() && field.at(i + 1) >= '0' && field.at(i + 1) <= '3'
            && field.at(i + 2) >= '0' && field.at(i + 2) <= '7' && field.at(i + 3) >= '0'
            && field.at(i + 3) <= '7') {
            // "\040" gives 0, 4 << 3 and 0, so 32, a space; the loop's own step then passes the
            // fourth character.
            out += char(((field.at(i + 1) - '0') << 6) | ((field.at(i + 2) - '0') << 3)
                | (field.at(i + 3) - '0'));
            i += 3;
        } else {
            out += c;
        }
    }
    return out;
}

// "sr2" before "sr10": the name's digits compare as a number.
bool deviceOrder(const QByteArray& a, const QByteArray& b)
{
    auto splitDigits = [](const QByteArray& s) {
        qsizetype i = s.size();
        while (i > 0 && s.at(i - 1) >= '0' && s.at(i - 1) <= '9')
            --i;
        return std::pair(s.left(i), s.mid(i));
    };
    const auto [headA, numA] = splitDigits(a);
    const auto [headB, numB] = splitDigits(b);
    if (headA != headB)
        return headA < headB;
    // With equal heads the shorter run of digits comes first, and runs of one length compare as
    // text, so no number is converted and none can overflow.
    if (numA.size() != numB.size())
        return numA.size() < numB.size();
    return numA < numB;
}

// File systems that hold no user's files, or only the system's view of itself.
bool isPseudo(const QByteArray& type)
{
    static const QSet<QByteArray> pseudo = { "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2",
        "configfs", "debugfs", "devpts", "devtmpfs", "efivarfs", "fusectl", "hugetlbfs", "mqueue",
        "nsfs", "overlay", "proc", "pstore", "ramfs", "rpc_pipefs", "securityfs", "selinuxfs",
        "squashfs", "sysfs", "tmpfs", "tracefs", "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs" };
    return pseudo.contains(type);
}

// Strictly below the folder: "/mnt/usb" is under "/mnt", but "/mnt", "/mnt/" and "/mntx" are not.
bool isUnder(const QByteArray& path, const QByteArray& folder)
{
    return path.startsWith(folder + '/') && path.size() > folder.size() + 1;
}

bool isUserFolder(const QByteArray& mountPoint, const QByteArray& user)
{
    if (mountPoint == "/mnt" || isUnder(mountPoint, "/mnt") || isUnder(mountPoint, "/media"))
        return true;
    return !user.isEmpty() && isUnder(mountPoint, "/run/media/" + user);
}

// Empty for "/", which callers must allow for.
QString folderName(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return decodeName(slash < 0 ? path : path.mid(slash + 1));
}

// A disc image is shown by its name without the extension ("album" for album.cue), which is
// what fits in the drive list; a folder by its name.
QString mappedLabel(const QByteArray& path)
{
    const QString name = folderName(path);
    if (imageKindOfName(name) != ImageKind::None)
        return name.left(name.lastIndexOf(u'.'));
    return name;
}

} // namespace

std::vector<MountEntry> parseMountInfo(const QByteArray& text)
{
    std::vector<MountEntry> mounts;
    for (const QByteArray& line : text.split('\n')) {
        // Split before the escapes are undone, so a space inside a path cannot cut a field in two.
        // The search for "-" starts at field 6, its place when there are no optional fields.
        const QList<QByteArray> fields = line.split(' ');
        // id, parent, major:minor, root, mount point, options, optional fields…, "-", type,
        // source, super options.
        const qsizetype dash = fields.indexOf("-", 6);
        // Drops the empty piece after the last newline, and any line too short to have a source.
        if (fields.size() < 7 || dash < 0 || dash + 2 >= fields.size())
            continue;
        MountEntry m;
        m.majorMinor = fields.at(2);
        m.root = unescape(fields.at(3));
        m.mountPoint = unescape(fields.at(4));
        m.fsType = unescape(fields.at(dash + 1));
        m.source = unescape(fields.at(dash + 2));
        mounts.push_back(std::move(m));
    }
    return mounts;
}

QList<QByteArray> parseCdromInfo(const QByteArray& text)
{
    QList<QByteArray> names;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith("drive name:"))
            continue;
        // 11 is the length of "drive name:". simplified() turns the tabs between names into single
        // spaces; a list without names still splits into one empty piece, which is skipped.
        for (const QByteArray& name : line.mid(11).simplified().split(' ')) {
            if (!name.isEmpty() && !name.contains('/'))
                names.append(name);
        }
    }
    // The kernel names the drive registered last first.
    std::sort(names.begin(), names.end(), deviceOrder);
    QList<QByteArray> devices;
    for (const QByteArray& name : std::as_const(names))
        devices.append("/dev/" + name);
    return devices;
}

std::vector<Drive> discoverDrives(
    const MachineMounts& machine, const std::vector<Drive>& previous, const QString& reserved)
{
    const std::vector<MountEntry> mounts = parseMountInfo(machine.mountInfo);
    std::vector<Drive> drives;
    // Upper case, because the letters looked up in it are upper case.
    QString used = reserved.toUpper();
    // A letter mapped since the start (a disc image dropped on the window) stays its mapping's.
    for (const Drive& d : previous) {
        if (d.kind == Drive::Kind::Mapped)
            used += d.letter;
    }

    Drive c;
    c.letter = u'C';
    c.kind = Drive::Kind::Root;
    c.root = "/";
    drives.push_back(c);
    used += u'C';

    // Optical letters follow device order alone and do not consult `used`: with E mapped, the
    // first device still gets E here, and the mapped drive replaces it in DriveTable::take().
    char16_t letter = u'E';
    for (const QByteArray& device : machine.opticalDevices) {
        if (letter > u'Z')
            break;
        Drive d;
        d.letter = QChar(letter++);
        d.kind = Drive::Kind::Optical;
        d.device = device;
        d.media = machine.media.value(device, -1);
        d.label = QStringLiteral("CD audio");
        // A mount of the whole disc gives the drive its root and its label; mounted on "/", it
        // keeps the default label, as the folder name is empty.
        const auto mounted = std::find_if(mounts.begin(), mounts.end(),
            [&](const MountEntry& m) { return m.source == device && m.root == "/"; });
        if (mounted != mounts.end()) {
            d.root = mounted->mountPoint;
            if (const QString name = folderName(d.root); !name.isEmpty())
                d.label = name;
        }
        used += d.letter;
        drives.push_back(d);
    }

    // The first mount of a file system is the one that counts: a later one is a bind mount.
    std::vector<const MountEntry*> volumes;
    QSet<QByteArray> seen;
    for (const MountEntry& m : mounts) {
        // Noted before the filters below, so a file system whose first mount is refused gives no
        // drive by a later one: the root's, mounted again under /mnt, stays out.
        const bool first = !seen.contains(m.majorMinor);
        seen.insert(m.majorMinor);
        if (!first || m.mountPoint == "/" || m.root != "/" || isPseudo(m.fsType)
            || machine.opticalDevices.contains(m.source))
            continue;
        if (!isUserFolder(m.mountPoint, machine.user)
            && !machine.removableDevices.contains(m.source))
            continue;
        // A file system mounted over another one hides it.
        std::erase_if(volumes, [&](const MountEntry* v) { return v->mountPoint == m.mountPoint; });
        // These pointers stay good because `mounts` is not changed after it is parsed.
        volumes.push_back(&m);
    }

    // Volumes are recognised by mount point, not by device. Those that keep their letter go first,
    // so a new one cannot take it: with /media/b on F before, a new /media/c gets D if that is
    // free, and F stays with /media/b.
    std::vector<const MountEntry*> unplaced;
    for (const MountEntry* v : volumes) {
        const auto before = std::find_if(previous.begin(), previous.end(), [&](const Drive& d) {
            return d.kind == Drive::Kind::Volume && d.root == v->mountPoint;
        });
        if (before == previous.end() || used.contains(before->letter)) {
            unplaced.push_back(v);
            continue;
        }
        Drive d = *before;
        d.label = folderName(v->mountPoint);
        used += d.letter;
        drives.push_back(d);
    }
    char16_t next = u'D';
    for (const MountEntry* v : unplaced) {
        // `next` is not advanced after a letter is given: the letter is then in `used`, so this
        // loop passes it for the next volume. Past Z, the volumes left over get no drive.
        while (next <= u'Z' && used.contains(QChar(next)))
            ++next;
        if (next > u'Z')
            break;
        Drive d;
        d.letter = QChar(next);
        d.kind = Drive::Kind::Volume;
        d.root = v->mountPoint;
        d.label = folderName(v->mountPoint);
        used += d.letter;
        drives.push_back(d);
    }

    std::sort(drives.begin(), drives.end(),
        [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
    return drives;
}

void applyMappings(DriveTable& table, const std::vector<DriveMapping>& mappings)
{
    for (const DriveMapping& m : mappings) {
        // Trailing slashes are cut for the label alone, so "/music/" is shown as "music" while the
        // root is passed on as given. When two mappings name one letter, the later one wins.
        QByteArray path = m.root;
        while (path.size() > 1 && path.endsWith('/'))
            path.chop(1);
        table.map(m.letter, m.root, mappedLabel(path), m.readOffset);
    }
}

} // namespace conwav::files
