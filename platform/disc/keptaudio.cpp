#include "platform/disc/keptaudio.h"

#include "platform/disc/cd.h"
#include "platform/disc/log.h"
#include "platform/files/termination.h"
#include "platform/floor/io.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace conwav::disc {

namespace {

constexpr qint64 kChunkBytes = qint64(kKeptChunkSectors) * kBytesPerSector;

// Against a damaged or cut file, not against someone with the user's rights (the folder is the
// user's own): fast enough that checking costs nothing beside the conversion.
quint64 check(const void* data, qint64 bytes)
{
    const auto* p = static_cast<const unsigned char*>(data);
    quint64 h = 0x9E3779B97F4A7C15ULL ^ quint64(bytes);
    qint64 i = 0;
    for (; i + 8 <= bytes; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 31;
    }
    for (; i < bytes; ++i)
        h = (h ^ p[i]) * 0x94D049BB133111EBULL;
    return h ^ (h >> 29);
}

QByteArray trackName(int number, const char* extension)
{
    return QByteArray::number(number).rightJustified(2, '0') + '.' + extension;
}

// Kept audio is trusted only where nobody but this user could have put it: a folder or file of
// this user's own that no one else may write.
bool ownAndUnshared(const struct stat& st)
{
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool ownAndUnshared(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && ownAndUnshared(st);
}

// A folder of this user's own, opened without following a link. One that others could read is
// made owner-only; one that others could write is not used: what lies in it may be theirs.
int openOwnFolder(int parent, const char* name)
{
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
        return -1;
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    const bool stated = ::fstat(fd, &st) == 0;
    if (stated && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && !ownAndUnshared(st))
        qCWarning(lcDisc, "kept audio: %s may be written by other users: not used", name);
    if (!stated || !S_ISDIR(st.st_mode) || !ownAndUnshared(st)
        || ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Makes the folders on the way to `path` (owner-only, as the XDG rules ask) and opens its last
// level as openOwnFolder() does.
int openKeptFolder(const QByteArray& path)
{
    if (!path.startsWith('/'))
        return -1;
    const qsizetype slash = path.lastIndexOf('/');
    QByteArray parent = path.left(std::max<qsizetype>(slash, 1));
    for (qsizetype at = 1; at > 0 && at <= parent.size();) {
        const qsizetype next = parent.indexOf('/', at);
        const QByteArray level = parent.left(next < 0 ? parent.size() : next);
        ::mkdir(level.constData(), 0700);
        at = next < 0 ? -1 : next + 1;
    }
    const int up = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (up < 0)
        return -1;
    const int fd = openOwnFolder(up, path.mid(slash + 1).constData());
    ::close(up);
    return fd;
}

QByteArray pendingName()
{
    return ".kept-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
}

bool isPendingName(const char* name)
{
    const size_t n = std::strlen(name);
    return n > 10 && std::strncmp(name, ".kept-", 6) == 0 && std::strcmp(name + n - 4, ".tmp") == 0;
}

// A file being written is created locked: a program that finds it unlocked knows that its writer
// is gone. The lock comes after the creation, so the name is checked to be still this file's.
int createLocked(int folder, const QByteArray& name)
{
    const int fd = ::openat(
        folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat mine;
    struct stat named;
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &mine) != 0
        || ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0
        || mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The pending file `name` of `folder`, opened and locked: -1 when it is gone, is no file of this
// user's, or is held by a running program (`held` then says so). Locked, it is a killed
// program's leftover, checked to be still the file of that name.
int lockPending(int folder, const char* name, bool& held)
{
    held = false;
    const int file
        = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return -1;
    struct stat st;
    struct stat now;
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(file);
        return -1;
    }
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        held = errno == EWOULDBLOCK;
        ::close(file);
        return -1;
    }
    if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev
        || now.st_ino != st.st_ino) {
        ::close(file);
        return -1;
    }
    return file;
}

std::vector<QByteArray> entriesOf(int folder)
{
    std::vector<QByteArray> names;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return names;
}

// What a program killed while keeping a track left in a disc's folder: pending files that no
// running program holds.
void removeLeftovers(int disc)
{
    for (const QByteArray& name : entriesOf(disc)) {
        if (!isPendingName(name.constData()))
            continue;
        bool held = false;
        const int file = lockPending(disc, name.constData(), held);
        if (file < 0)
            continue;
        ::unlinkat(disc, name.constData(), 0);
        qCDebug(
            lcDisc, "kept audio: removed %s, left by a program that was killed", name.constData());
        ::close(file);
    }
}

// Removes a disc's folder and all it holds, unless a running program is keeping a track in it:
// then nothing of it goes, and false says so.
bool removeFolder(int base, const QByteArray& name)
{
    const int fd
        = ::openat(base, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return ::unlinkat(base, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
    const std::vector<QByteArray> names = entriesOf(fd);
    // The pending files' locks are held until they are removed: a program that starts keeping
    // meanwhile does so under another name, and the folder then stays.
    std::vector<int> locks;
    bool inUse = false;
    for (const QByteArray& n : names) {
        if (!isPendingName(n.constData()))
            continue;
        bool held = false;
        const int lock = lockPending(fd, n.constData(), held);
        if (lock >= 0)
            locks.push_back(lock);
        inUse = inUse || held;
    }
    if (!inUse) {
        for (const QByteArray& n : names)
            ::unlinkat(fd, n.constData(), 0);
    }
    for (const int lock : locks)
        ::close(lock);
    ::close(fd);
    if (inUse) {
        qCDebug(lcDisc, "kept audio: %s is being kept by a running program: it stays",
            name.constData());
        return false;
    }
    return ::unlinkat(base, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

struct KeptDisc {
    QByteArray name;
    qint64 bytes = 0;
    timespec used {};
};

// The discs kept in the folder: folders whose names are a key's hash.
std::vector<KeptDisc> keptDiscs(int base)
{
    std::vector<KeptDisc> discs;
    const int fd = ::openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return discs;
    }
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name.size() != 32 || name.startsWith('.'))
            continue;
        struct stat st;
        if (::fstatat(base, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISDIR(st.st_mode))
            continue;
        KeptDisc disc { name, 0, st.st_mtim };
        const int sub
            = ::openat(base, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (DIR* inner = sub >= 0 ? ::fdopendir(sub) : nullptr) {
            while (const dirent* f = ::readdir(inner)) {
                struct stat fs;
                if (f->d_name[0] != '.'
                    && ::fstatat(::dirfd(inner), f->d_name, &fs, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISREG(fs.st_mode))
                    disc.bytes += qint64(fs.st_size);
            }
            ::closedir(inner);
        } else if (sub >= 0) {
            ::close(sub);
        }
        discs.push_back(disc);
    }
    ::closedir(dir);
    return discs;
}

} // namespace

QByteArray keptAudioPath()
{
    QByteArray base = qgetenv("XDG_CACHE_HOME");
    if (base.isEmpty() || !base.startsWith('/'))
        base = qgetenv("HOME") + "/.cache";
    return base + "/conwav";
}

class KeptReader final : public KeptAudio::Track {
public:
    KeptReader(KeptAudio& kept, int number, int pcm, std::vector<quint64> sums)
        : m_kept(kept)
        , m_number(number)
        , m_pcm(pcm)
        , m_sums(std::move(sums))
    {
    }
    ~KeptReader() override { ::close(m_pcm); }

    bool transfer(int16_t* samples, int sectors) override
    {
        const qint64 bytes = qint64(sectors) * kBytesPerSector;
        if (m_chunk >= m_sums.size() || readFull(m_pcm, samples, bytes) != bytes
            || check(samples, bytes) != m_sums[m_chunk]) {
            qCWarning(
                lcDisc, "kept audio of track %d is damaged: read from the disc again", m_number);
            m_kept.removeTrack(m_number);
            return false;
        }
        ++m_chunk;
        return true;
    }

private:
    KeptAudio& m_kept;
    int m_number;
    int m_pcm;
    std::vector<quint64> m_sums;
    size_t m_chunk = 0;
};

class KeptWriter final : public KeptAudio::Writer {
public:
    KeptWriter(KeptAudio& kept, int number, int pcm, QByteArray pending)
        : m_kept(kept)
        , m_number(number)
        , m_pcm(pcm)
        , m_pending(std::move(pending))
        , m_removal(kept.m_disc, m_pending)
    {
    }
    ~KeptWriter() override
    {
        if (m_pcm >= 0)
            ::close(m_pcm);
        if (!m_pending.isEmpty())
            ::unlinkat(m_kept.m_disc, m_pending.constData(), 0);
    }

    bool transfer(int16_t* samples, int sectors) override
    {
        const qint64 bytes = qint64(sectors) * kBytesPerSector;
        if (m_failed || !writeFull(m_pcm, samples, bytes)) {
            m_failed = true;
            return true;
        }
        m_sums.push_back(qToLittleEndian(check(samples, bytes)));
        return true;
    }

    void commit() override
    {
        const int disc = m_kept.m_disc;
        const QByteArray pcm = trackName(m_number, "pcm");
        const QByteArray sum = trackName(m_number, "sum");
        const QByteArray pendingSum = pendingName();
        const files::RemovedOnTermination sumRemoval(disc, pendingSum);
        // Both files stay open, and so locked, until they have their names: the clean-up of
        // another program never takes them. A second descriptor of each holds the lock while
        // the first is closed, which reports late write errors.
        const int pcmLock = m_failed ? -1 : ::fcntl(m_pcm, F_DUPFD_CLOEXEC, 0);
        bool ok = pcmLock >= 0 && ::close(m_pcm) == 0;
        m_pcm = -1;
        const int fd = ok ? createLocked(disc, pendingSum) : -1;
        const int sumLock = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        ok = sumLock >= 0 && writeFull(fd, m_sums.data(), qint64(m_sums.size() * sizeof(quint64)));
        if (fd >= 0)
            ok = ::close(fd) == 0 && ok;
        // The checks first, then the audio: an audio file is never without its checks.
        ok = ok && ::renameat(disc, pendingSum.constData(), disc, sum.constData()) == 0
            && ::renameat(disc, m_pending.constData(), disc, pcm.constData()) == 0;
        const int err = errno;
        if (sumLock >= 0)
            ::close(sumLock);
        if (pcmLock >= 0)
            ::close(pcmLock);
        errno = err;
        ::unlinkat(disc, pendingSum.constData(), 0);
        if (!ok) {
            qCInfo(lcDisc, "track %d cannot be kept: %s", m_number, std::strerror(errno));
            return;
        }
        m_pending.clear();
        m_kept.touch();
        m_kept.makeRoom(m_number);
    }

private:
    KeptAudio& m_kept;
    int m_number;
    int m_pcm;
    QByteArray m_pending;
    std::vector<quint64> m_sums;
    bool m_failed = false;
    files::RemovedOnTermination m_removal; // the pending audio, if a signal ends the program
};

KeptAudio::KeptAudio(const QByteArray& folder, const QByteArray& discKey, qint64 limit)
    : m_limit(limit)
{
    m_base = openKeptFolder(folder);
    if (m_base < 0) {
        qCWarning(
            lcDisc, "%s is not a folder of this user's own: nothing is kept", folder.constData());
        return;
    }
    QByteArray key = discKey;
    key += QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "\nlittle endian\n" : "\nbig endian\n";
    m_name = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    m_path = folder + '/' + m_name;
    m_disc = openOwnFolder(m_base, m_name.constData());
    if (m_disc < 0) {
        ::close(m_base);
        m_base = -1;
        return;
    }
    // The key itself: two tables of contents that share a hash never share audio.
    QByteArray stored(key.size() + 1, Qt::Uninitialized);
    const int fd = ::openat(m_disc, "toc", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const qint64 n = fd >= 0 ? readFull(fd, stored.data(), stored.size()) : -1;
    if (fd >= 0)
        ::close(fd);
    if (n != key.size() || stored.left(n) != key) {
        // New, or another disc's: start it afresh, unless a running program keeps a track in it.
        ::close(m_disc);
        m_disc = removeFolder(m_base, m_name) ? openOwnFolder(m_base, m_name.constData()) : -1;
        const int out = m_disc < 0
            ? -1
            : ::openat(m_disc, "toc", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        const bool written = out >= 0 && writeFull(out, key.constData(), key.size());
        if (out >= 0)
            ::close(out);
        if (!written) {
            if (m_disc >= 0)
                ::close(m_disc);
            ::close(m_base);
            m_disc = m_base = -1;
            return;
        }
    }
    for (const KeptDisc& d : keptDiscs(m_base)) {
        const int fd
            = ::openat(m_base, d.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            removeLeftovers(fd);
            ::close(fd);
        }
    }
    touch();
}

void KeptAudio::touch()
{
    // The clock itself, not the file system's coarser one: two uses a moment apart keep their
    // order.
    timespec now[2];
    ::clock_gettime(CLOCK_REALTIME, &now[0]);
    now[1] = now[0];
    ::utimensat(m_base, m_name.constData(), now, AT_SYMLINK_NOFOLLOW);
}

KeptAudio::~KeptAudio()
{
    if (m_disc >= 0)
        ::close(m_disc);
    if (m_base >= 0)
        ::close(m_base);
}

std::unique_ptr<KeptAudio::Track> KeptAudio::find(int number, int sectors)
{
    if (!usable())
        return nullptr;
    const qint64 bytes = qint64(sectors) * kBytesPerSector;
    const size_t chunks = size_t((bytes + kChunkBytes - 1) / kChunkBytes);
    const int pcm = ::openat(m_disc, trackName(number, "pcm").constData(),
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (pcm < 0) {
        if (errno == ELOOP)
            qCWarning(lcDisc, "kept audio of track %d is a link: read from the disc again", number);
        return nullptr;
    }
    std::vector<quint64> sums(chunks);
    const int sum = ::openat(m_disc, trackName(number, "sum").constData(),
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat ps, ss;
    // Checked again at each use: the folders, and the files themselves, are still this user's
    // alone.
    const bool trusted = ownAndUnshared(m_base) && ownAndUnshared(m_disc) && sum >= 0
        && ::fstat(pcm, &ps) == 0 && ::fstat(sum, &ss) == 0 && ownAndUnshared(ps)
        && ownAndUnshared(ss);
    if (sum >= 0 && !trusted)
        qCWarning(lcDisc, "kept audio of track %d may be another user's: read from the disc again",
            number);
    const bool whole = trusted && S_ISREG(ps.st_mode) && ps.st_size == bytes && S_ISREG(ss.st_mode)
        && ss.st_size == qint64(chunks * sizeof(quint64))
        && readFull(sum, sums.data(), qint64(chunks * sizeof(quint64)))
            == qint64(chunks * sizeof(quint64));
    if (sum >= 0)
        ::close(sum);
    if (!whole) {
        ::close(pcm);
        removeTrack(number);
        return nullptr;
    }
    for (quint64& s : sums)
        s = qFromLittleEndian(s);
    touch();
    return std::make_unique<KeptReader>(*this, number, pcm, std::move(sums));
}

std::unique_ptr<KeptAudio::Writer> KeptAudio::keep(int number, int sectors)
{
    if (!usable() || qint64(sectors) * kBytesPerSector > m_limit)
        return nullptr;
    const QByteArray pending = pendingName();
    const int pcm = createLocked(m_disc, pending);
    if (pcm < 0)
        return nullptr;
    return std::make_unique<KeptWriter>(*this, number, pcm, pending);
}

bool KeptAudio::writeNote(const QByteArray& name, const QByteArray& bytes)
{
    if (!usable() || m_disc < 0)
        return false;
    const QByteArray pending = '.' + name + ".pending";
    const int fd = ::openat(
        m_disc, pending.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool full = writeFull(fd, bytes.constData(), bytes.size());
    const bool written = ::close(fd) == 0 && full;
    if (!written || ::renameat(m_disc, pending.constData(), m_disc, name.constData()) != 0) {
        ::unlinkat(m_disc, pending.constData(), 0);
        return false;
    }
    return true;
}

void KeptAudio::removeTrack(int number)
{
    ::unlinkat(m_disc, trackName(number, "pcm").constData(), 0);
    ::unlinkat(m_disc, trackName(number, "sum").constData(), 0);
}

void KeptAudio::makeRoom(int justKept)
{
    std::vector<KeptDisc> discs = keptDiscs(m_base);
    qint64 total = 0;
    for (const KeptDisc& d : discs)
        total += d.bytes;
    std::sort(discs.begin(), discs.end(), [](const KeptDisc& a, const KeptDisc& b) {
        return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec
                                              : a.used.tv_nsec < b.used.tv_nsec;
    });
    for (const KeptDisc& d : discs) {
        if (total <= m_limit)
            return;
        if (d.name == m_name)
            continue;
        if (!removeFolder(m_base, d.name))
            continue;
        qCDebug(lcDisc, "kept audio: %s went, used least recently", d.name.constData());
        total -= d.bytes;
    }
    if (total > m_limit)
        removeTrack(justKept);
}

} // namespace conwav::disc
