#include "platform/files/foldervolume.h"

#include "platform/error.h"
#include "platform/files/names.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace conwav::files {

namespace {

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    if (folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

bool exists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

VolumeStat volumeStat(const struct stat& st)
{
    VolumeStat s;
    if (S_ISREG(st.st_mode)) {
        s.type = VolumeStat::Type::File;
        s.size = qint64(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        s.type = VolumeStat::Type::Folder;
    }
    return s;
}

qint64 nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

// Past this many names asked of one folder, the names asked are no longer kept.
constexpr qsizetype kMostAskedNames = 4096;

// What changes a folder's names, or the folder itself.
constexpr uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
    | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

FolderVolume::FolderVolume(QByteArray root)
    : m_root(std::move(root))
{
}

FolderVolume::~FolderVolume()
{
    if (m_changes >= 0)
        ::close(m_changes);
}

void FolderVolume::readChanges() const
{
    if (m_changes < 0)
        return;
    alignas(inotify_event) char events[4096];
    bool changed = false;
    for (;;) {
        const ssize_t n = ::read(m_changes, events, sizeof events);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        changed = true;
    }
    if (!changed)
        return;
    // A folder renamed away may take its indexed sub-folders with it: all are read again.
    ::close(m_changes);
    m_changes = -1;
    forgetFolders();
}

void FolderVolume::forgetFolders() const
{
    m_folders.clear();
    ++m_forgotten;
}

QByteArray FolderVolume::resolveWatched(const VolumePath& path) const
{
    readChanges();
    if (path.components.isEmpty())
        return {};
    QByteArray native = m_root;
    for (const QString& c : path.components) {
        const auto index = m_folders.find(native);
        if (index == m_folders.end() || index->second.watch < 0)
            return {};
        QByteArray name = encodeName(c);
        if (!index->second.names.contains(name)) {
            name = index->second.byFoldedName.value(c.toCaseFolded());
            if (name.isEmpty())
                return {};
        }
        native = joined(native, name);
    }
    return native;
}

void FolderVolume::watchFolders(const VolumePath& path) const
{
    QByteArray native = m_root;
    for (const QString& c : path.components) {
        const auto index = m_folders.find(native);
        if (index == m_folders.end())
            return;
        FolderIndex& f = index->second;
        if (f.watch < 0) {
            if (m_changes < 0)
                m_changes = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (m_changes < 0)
                return;
            f.watch = ::inotify_add_watch(m_changes, native.constData(), kWatched);
            // A change between the reading and the watch: the index is not to be trusted.
            struct stat st;
            if (f.watch >= 0
                && (::stat(native.constData(), &st) != 0 || f.inode != quint64(st.st_ino)
                    || f.mtimeNs != nanoseconds(st.st_mtim)
                    || f.ctimeNs != nanoseconds(st.st_ctim))) {
                m_folders.erase(index);
                ++m_forgotten;
                return;
            }
        }
        QByteArray name = encodeName(c);
        if (!f.names.contains(name))
            name = f.byFoldedName.value(c.toCaseFolded());
        if (name.isEmpty())
            return;
        native = joined(native, name);
    }
}

QByteArray FolderVolume::matchComponent(const QByteArray& folder, const QString& name) const
{
    const QByteArray exact = encodeName(name);
    if (exists(joined(folder, exact)))
        return exact;
    struct stat st;
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    // Indexes are kept by path, and through a link to a parent ("E:\Haut\Haut\...") one
    // folder has paths without end: past a few hundred (the program looks in a dozen), all are
    // forgotten, and their watches with them.
    if (m_folders.size() >= kMostFolders && m_folders.find(folder) == m_folders.end()) {
        if (m_changes >= 0)
            ::close(m_changes);
        m_changes = -1;
        forgetFolders();
    }
    FolderIndex& index = m_folders[folder];
    if (index.device != quint64(st.st_dev) || index.inode != quint64(st.st_ino)
        || index.mtimeNs != nanoseconds(st.st_mtim) || index.ctimeNs != nanoseconds(st.st_ctim)
        || index.byFoldedName.isEmpty()) {
        index = FolderIndex();
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
        if (!dir) {
            m_folders.erase(folder);
            ++m_forgotten;
            return {};
        }
        while (const dirent* e = ::readdir(dir.get())) {
            const QByteArray entry(e->d_name);
            if (entry == "." || entry == "..")
                continue;
            index.names.insert(entry);
            QByteArray& best = index.byFoldedName[decodeName(entry).toCaseFolded()];
            if (best.isEmpty() || entry < best)
                best = entry;
        }
        index.device = quint64(st.st_dev);
        index.inode = quint64(st.st_ino);
        index.mtimeNs = nanoseconds(st.st_mtim);
        index.ctimeNs = nanoseconds(st.st_ctim);
    }
    return index.byFoldedName.value(name.toCaseFolded());
}

QByteArray FolderVolume::resolveWithStat(const VolumePath& path, struct stat& st) const
{
    if (m_root.isEmpty())
        throw PlatformError(Reason::NoSuchFile, { path.shown });
    // A path through watched folders is known without asking the disc, and then stat() settles
    // it; when it fails, the folders are read again below.
    if (const QByteArray known = resolveWatched(path);
        !known.isEmpty() && ::stat(known.constData(), &st) == 0)
        return known;
    // Most paths are spelled as they are on disk: one look-up settles them.
    const QByteArray exact = path.components.isEmpty()
        ? m_root
        : joined(m_root, encodeName(path.components.join(u'/')));
    if (::stat(exact.constData(), &st) == 0)
        return exact;

    QByteArray native = m_root;
    for (const QString& c : path.components) {
        const QByteArray name = matchComponent(native, c);
        if (name.isEmpty())
            throw PlatformError(Reason::NoSuchFile, { path.shown });
        native = joined(native, name);
    }
    if (::stat(native.constData(), &st) != 0) {
        // A link that leads nowhere is still an entry of its folder.
        if (::lstat(native.constData(), &st) != 0)
            throw PlatformError(Reason::NoSuchFile, { path.shown });
    } else {
        watchFolders(path);
    }
    return native;
}

QByteArray FolderVolume::nativePath(const VolumePath& path) const
{
    struct stat st;
    return resolveWithStat(path, st);
}

QByteArray FolderVolume::nativePathNew(const VolumePath& path) const
{
    if (m_root.isEmpty() || path.components.isEmpty())
        throw PlatformError(Reason::NoSuchFile, { path.shown });
    QByteArray native = m_root;
    for (qsizetype i = 0; i + 1 < path.components.size(); ++i) {
        const QByteArray name = matchComponent(native, path.components.at(i));
        if (name.isEmpty())
            throw PlatformError(Reason::NoSuchFile, { path.shown });
        native = joined(native, name);
    }
    struct stat st;
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw PlatformError(Reason::NoSuchFile, { path.shown });
    const QString& leaf = path.components.back();
    const QByteArray name = matchComponent(native, leaf);
    return joined(native, name.isEmpty() ? encodeName(leaf) : name);
}

VolumeStat FolderVolume::stat(const VolumePath& path) const
{
    struct stat st;
    resolveWithStat(path, st);
    return volumeStat(st);
}

class FolderVolume::OpenFolder final : public VolumeFolder {
public:
    OpenFolder(const FolderVolume& volume, const VolumePath& path)
        : m_volume(volume)
        , m_path(path)
    {
        try {
            m_native = volume.nativePath(path);
        } catch (const PlatformError&) {
            return; // each look-up says why
        }
        // O_PATH: nothing is read, and a FIFO or a device is never opened.
        m_fd = ::open(m_native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~OpenFolder() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    VolumeStat stat(const QString& name) const override
    {
        if (m_fd >= 0) {
            struct stat st;
            if (::fstatat(m_fd, entryOf(name).constData(), &st, 0) == 0)
                return volumeStat(st);
        }
        // Not there under that name, a link that leads nowhere, a folder not indexed yet: the
        // whole path is looked up, and indexed for the next look-ups.
        return m_volume.stat(m_path.child(name));
    }

private:
    // The entry `name` was found as. The index of a watched folder is current as of the start
    // of the run; it is found again only when the volume has forgotten folders since.
    QByteArray entryOf(const QString& name) const
    {
        if (!m_looked || m_seenForgotten != m_volume.m_forgotten) {
            const auto found = m_volume.m_folders.find(m_native);
            m_index = found == m_volume.m_folders.end() ? nullptr : &found->second;
            m_seenForgotten = m_volume.m_forgotten;
            m_looked = true;
            m_nextAsked = 0;
        }
        if (!m_index || m_index->watch < 0)
            return encodeName(name);
        FolderIndex& index = *m_index;
        if (m_nextAsked < index.asked.size() && index.asked[m_nextAsked].first == name)
            return index.asked[m_nextAsked++].second;
        if (const auto asked = index.byAskedName.constFind(name);
            asked != index.byAskedName.constEnd()) {
            m_nextAsked = *asked + 1;
            return index.asked[*asked].second;
        }
        QByteArray entry = encodeName(name);
        if (!index.names.contains(entry)) {
            const QByteArray matched = index.byFoldedName.value(name.toCaseFolded());
            if (!matched.isEmpty())
                entry = matched;
        }
        if (index.asked.size() < size_t(kMostAskedNames)) {
            index.byAskedName.insert(name, index.asked.size());
            index.asked.emplace_back(name, entry);
            m_nextAsked = index.asked.size();
        }
        return entry;
    }

    const FolderVolume& m_volume;
    const VolumePath m_path;
    QByteArray m_native;
    int m_fd = -1;
    mutable bool m_looked = false;
    mutable FolderIndex* m_index = nullptr;
    mutable quint64 m_seenForgotten = 0;
    mutable size_t m_nextAsked = 0; // where the next name is looked for first, in asked
};

std::unique_ptr<VolumeFolder> FolderVolume::folder(const VolumePath& path) const
{
    return std::make_unique<OpenFolder>(*this, path);
}

QStringList FolderVolume::files(const VolumePath& folder) const
{
    const QByteArray native = nativePath(folder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.constData()), ::closedir);
    if (!dir)
        throw PlatformError(Reason::CannotReadFolder, { folder.shown, systemReasonText(errno) });

    QStringList names;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e) {
            // A disc that cannot be read half-way is no listing at all.
            if (errno != 0)
                throw PlatformError(
                    Reason::CannotReadFolder, { folder.shown, systemReasonText(errno) });
            break;
        }
        const QByteArray entry(e->d_name);
        // Hidden files, as a file manager hides them.
        if (entry.startsWith('.'))
            continue;
        struct stat st;
        if (::stat(joined(native, entry).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.append(decodeName(entry));
    }
    return names;
}

} // namespace conwav::files
