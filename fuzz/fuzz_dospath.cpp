// DOS-form paths from arbitrary strings, resolved over a scratch tree of drive folders and a
// small disc image mapped on a letter.
//
// The input's first byte picks the call (resolve, resolveNew, list, fileLength) and how the rest
// becomes a string: UTF-8 (with invalid bytes replaced), or raw UTF-16 so that lone surrogates
// and NULs reach the name encoding too. For list, a 0xFF byte separates the folder from the
// pattern.
//
// Beyond "no crash": every failure is a PlatformError, and a path that is given back lies in the
// drive's folder or the temporary folder, has no "." or ".." component and no NUL, and (for
// resolve) names an existing entry; a length is never negative.

#include "platform/error.h"
#include "platform/files/drivetable.h"
#include "platform/files/filesystem.h"
#include "platform/volumes/machinevolume.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using conwav::PlatformError;
using conwav::files::Drive;
using conwav::files::DriveTable;
using conwav::files::FileSystem;

namespace {

QByteArray g_base; // the scratch folder of this run, in $TMPDIR (scripts/fuzz points it at its
                   // build folder)

void makeFolders(const QByteArray& path)
{
    QByteArray folder;
    for (const QByteArray& part : path.split('/')) {
        folder += part + '/';
        ::mkdir(folder.constData(), 0755);
    }
}

void touch(const QByteArray& relative)
{
    const QByteArray path = g_base + '/' + relative;
    makeFolders(path.left(path.lastIndexOf('/')));
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.constData());
        std::abort();
    }
    ::close(fd);
}

FileSystem* makeFileSystem()
{
    const char* tmp = std::getenv("TMPDIR");
    QByteArray templ = QByteArray(tmp && *tmp ? tmp : "/tmp") + "/conwav-fuzz-dospath-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        std::perror(templ.constData());
        std::abort();
    }
    g_base = templ;
    touch("cd/Mono/8Bit/11025Hz/Piste01.wav");
    touch("cd/stereo/16bit/44100hz/piste01.wav");
    touch("cd/Piste01.cda");
    touch("cd/piste02.CDA");
    touch("cd/Dup/a.wav");
    touch("cd/Dup/A.wav");
    touch("cd/.hidden.cda");
    touch("cd/folder.cda/inside.cda");
    touch("cd/caf\xc3\xa9/\xe9t\xe9.wav"); // a UTF-8 folder holding a Latin-1 name
    touch("root/Windows/notes.txt");
    touch("tmp/ConWav/Piste01.wav");
    touch("tmp/ConWav/.Piste01.wav.conwav-XXXXXX");
    touch("outside.wav");
    makeFolders(g_base + "/usb");
    // Links: inside the drive, out of it, nowhere, and a loop.
    ::symlink("Mono", (g_base + "/cd/Lien").constData());
    ::symlink("..", (g_base + "/cd/Haut").constData());
    ::symlink("/nonexistent/target", (g_base + "/cd/Casse").constData());
    ::symlink("Boucle", (g_base + "/cd/Boucle").constData());
    ::mkfifo((g_base + "/cd/Mono/fifo.wav").constData(), 0644);
    // A socket: a name that stat() reports as neither file nor folder.
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray socketPath = g_base + "/cd/socket.wav";
    if (s >= 0 && socketPath.size() < qsizetype(sizeof addr.sun_path)) {
        std::memcpy(addr.sun_path, socketPath.constData(), socketPath.size());
        ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    }
    if (s >= 0)
        ::close(s);

    // A disc image: a cue sheet over two audio tracks of 10 and 5 sectors.
    {
        const QByteArray bin = g_base + "/disc/album.bin";
        makeFolders(g_base + "/disc");
        const int fd = ::open(bin.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, 15 * 2352) != 0)
            std::abort();
        ::close(fd);
        const QByteArray cue = "FILE \"album.bin\" BINARY\r\n"
                               "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                               "  TRACK 02 AUDIO\r\n    INDEX 01 00:00:10\r\n";
        const int c = ::open((g_base + "/disc/album.cue").constData(),
            O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (c < 0 || ::write(c, cue.constData(), size_t(cue.size())) != cue.size())
            std::abort();
        ::close(c);
    }

    std::vector<Drive> drives;
    drives.push_back({ QChar(u'C'), Drive::Kind::Root, {}, g_base + "/root", {} });
    drives.push_back(
        { QChar(u'D'), Drive::Kind::Volume, QStringLiteral("USB"), g_base + "/usb", {} });
    drives.push_back({ QChar(u'E'), Drive::Kind::Mapped, {}, g_base + "/cd", {} });
    // An optical drive with nothing in it: no folder, no device that opens.
    drives.push_back({ QChar(u'F'), Drive::Kind::Optical, {}, {}, g_base + "/no-device" });
    drives.push_back({ QChar(u'G'), Drive::Kind::Mapped, {}, g_base + "/missing", {} });
    drives.push_back({ QChar(u'H'), Drive::Kind::Mapped, {}, g_base + "/disc/album.cue", {} });
    return new FileSystem(
        DriveTable(std::move(drives)), g_base + "/tmp", conwav::volumes::machineVolume);
}

bool hasBadComponent(const QByteArray& relative)
{
    for (const QByteArray& c : relative.split('/')) {
        if (c == "." || c == "..")
            return true;
    }
    return false;
}

// A path given back must lie below one of the folders it may start from.
void checkPath(const FileSystem& fs, const QByteArray& path, bool mustExist)
{
    if (path.contains('\0')) {
        std::fprintf(stderr, "NUL in a resolved path\n");
        std::abort();
    }
    QByteArrayList bases { fs.tempDir() };
    for (const Drive& d : fs.drives().drives()) {
        if (!d.root.isEmpty())
            bases.append(d.root);
    }
    bool inside = false;
    for (const QByteArray& b : std::as_const(bases)) {
        if (path == b || (path.startsWith(b + '/') && !hasBadComponent(path.mid(b.size() + 1)))) {
            inside = true;
            break;
        }
    }
    if (!inside) {
        std::fprintf(stderr, "resolved outside the drives: %s\n", path.constData());
        std::abort();
    }
    struct stat st;
    if (mustExist && ::lstat(path.constData(), &st) != 0) {
        std::fprintf(stderr, "resolved to a missing entry: %s\n", path.constData());
        std::abort();
    }
}

QString text(const uint8_t* data, size_t size, bool utf16)
{
    if (utf16)
        return QString(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FileSystem* fs = makeFileSystem();
    if (size < 1 || size > 4096)
        return 0;
    const uint8_t mode = data[0];
    const bool utf16 = mode & 0x10;
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    try {
        switch (mode % 4) {
        case 0:
            checkPath(*fs, fs->resolve(text(rest, restSize, utf16)), true);
            break;
        case 1:
            checkPath(*fs, fs->resolveNew(text(rest, restSize, utf16)), false);
            break;
        case 3:
            if (fs->fileLength(text(rest, restSize, utf16)) < 0) {
                std::fprintf(stderr, "a negative length\n");
                std::abort();
            }
            break;
        default: {
            size_t cut = 0;
            while (cut < restSize && rest[cut] != 0xff)
                ++cut;
            const QString folder = text(rest, cut, utf16);
            const QString pattern = cut < restSize ? text(rest + cut + 1, restSize - cut - 1, utf16)
                                                   : QStringLiteral("*.*");
            const QStringList names = fs->list(folder, pattern);
            for (const QString& n : names) {
                if (n.isEmpty() || n.startsWith(u'.')) {
                    std::fprintf(stderr, "listed an empty or hidden name\n");
                    std::abort();
                }
            }
            break;
        }
        }
    } catch (const PlatformError&) {
        // The expected way to refuse a path.
    }
    return 0;
}
