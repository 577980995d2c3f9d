#include "platform/error.h"
#include "platform/files/filesystem.h"
#include "platform/files/foldervolume.h"
#include "platform/files/regularfile.h"
#include "platform/files/termination.h"
#include "platform/floor/fd.h"
#include "platform/floor/io.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace conwav::files {

namespace {

// What failed, with the system's reason as its last detail.
[[noreturn]] void fail(Reason code, QStringList details, int err = errno)
{
    details.append(systemReasonText(err));
    throw PlatformError(code, details);
}

// A pending copy's name: ".conwav-", a random 64-bit number in base 36, ".tmp".
constexpr char kPendingPrefix[] = ".conwav-";
constexpr char kPendingSuffix[] = ".tmp";

QByteArray temporaryName()
{
    return QByteArray(kPendingPrefix)
        + QByteArray::number(QRandomGenerator::global()->generate64(), 36)
        + QByteArray(kPendingSuffix);
}

bool isPendingName(const QByteArray& name)
{
    const qsizetype prefix = qsizetype(sizeof kPendingPrefix - 1);
    const qsizetype suffix = qsizetype(sizeof kPendingSuffix - 1);
    if (!name.startsWith(kPendingPrefix) || !name.endsWith(kPendingSuffix))
        return false;
    const QByteArray number = name.mid(prefix, name.size() - prefix - suffix);
    // 2^64 - 1 is 13 digits in base 36.
    if (number.isEmpty() || number.size() > 13)
        return false;
    return std::all_of(number.begin(), number.end(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// The copy while it is being written: a hidden name in the destination's folder. Whatever
// happens before commit(), nothing of it stays behind. (An unnamed O_TMPFILE file would also
// survive a crash of the program, but linking it afterwards made every copy measurably slower.)
//
// The file is locked (flock) from before its name is trusted until after it is renamed: the
// start-up clean-up of another run removes a pending name only while it holds that lock, so it
// never takes the copy of a program still running.
class PendingFile {
public:
    explicit PendingFile(int folder)
        : m_folder(folder)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = temporaryName();
            Fd fd(::openat(m_folder, name.constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (!fd.valid()) {
                if (errno != EEXIST)
                    fail(Reason::CannotCreateCopy, {});
                continue;
            }
            // Removed if the program is ended by a signal from now on.
            auto removal = std::make_unique<RemovedOnTermination>(m_folder, name);
            if (!lockedUnderName(fd.get(), name))
                continue; // a clean-up took it between its creation and the lock: another name
            m_fd = std::move(fd);
            m_name = name;
            m_removal = std::move(removal);
            return;
        }
        fail(Reason::CannotCreateCopy, {}, EEXIST);
    }
    ~PendingFile()
    {
        if (!m_name.isEmpty())
            ::unlinkat(m_folder, m_name.constData(), 0);
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return m_fd.get(); }

    // Gives the finished copy its name, replacing in one step a file that has it.
    void commit(const QByteArray& leaf)
    {
        // A second descriptor of the same open file keeps the lock while the first is closed
        // (which reports late write errors) and until the rename is done.
        Fd lock(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!lock.valid())
            fail(Reason::CannotWriteCopy, {});
        if (m_fd.close() != 0)
            fail(Reason::CannotWriteCopy, {});
        if (::renameat(m_folder, m_name.constData(), m_folder, leaf.constData()) != 0)
            fail(Reason::CannotReplace, { QFile::decodeName(leaf) });
        m_name.clear();
        m_removal.reset();
    }

private:
    // Takes the lock, then checks that the name is still this file's.
    bool lockedUnderName(int fd, const QByteArray& name) const
    {
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                fail(Reason::CannotLockCopy, {});
        }
        struct stat mine;
        struct stat named;
        return ::fstat(fd, &mine) == 0
            && ::fstatat(m_folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
    }

    int m_folder;
    Fd m_fd;
    QByteArray m_name;
    std::unique_ptr<RemovedOnTermination> m_removal;
};

// The copy's bytes: the kernel's own ways first (platform/floor/io.h), plain reads and writes
// where neither applies.
void copyAll(int in, int out)
{
    const CopyResult r = copyFile(in, out);
    switch (r.failure) {
    case CopyResult::Failure::None:
        return;
    case CopyResult::Failure::Copying:
        fail(Reason::CopyFailed, {}, r.error);
    case CopyResult::Failure::Reading:
        fail(Reason::CannotReadSource, {}, r.error);
    case CopyResult::Failure::Writing:
        fail(Reason::CannotWriteCopy, {}, r.error);
    }
}

// A folder's file, open: the copy reads from this very descriptor, so the file checked is the
// file copied.
class FolderFile final : public VolumeFile {
public:
    explicit FolderFile(int fd)
        : m_in(fd)
    {
    }
    void copyTo(int fd) override { copyAll(m_in.get(), fd); }

private:
    Fd m_in;
};

} // namespace

std::unique_ptr<VolumeFile> FolderVolume::open(const VolumePath& path) const
{
    // A FIFO, a socket or a device under a track's name is refused before it is opened:
    // opening a FIFO would wait for a writer for ever.
    try {
        return std::make_unique<FolderFile>(openRegularFile(nativePath(path)));
    } catch (const PlatformError& e) {
        throw PlatformError(Reason::CannotOpen, { path.shown }, e);
    }
}

namespace {

// Where a copy lands: its folder, opened once checked, and the name it takes there.
struct Destination {
    Fd dir;
    QByteArray leaf;
};

Destination openDestination(const QByteArray& to, const QString& destination)
{
    const qsizetype slash = to.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? to.left(slash) : QByteArrayLiteral("/");
    Destination d;
    d.leaf = to.mid(slash + 1);

    // The output folder sits in a folder that every user can write to: it is written into only
    // when it is a real folder of this user, never through a link or into someone else's folder.
    // Everything below works relative to this descriptor, so the folder cannot be swapped after
    // the check.
    d.dir.reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!d.dir.valid())
        fail(Reason::CannotOpenFolderOf, { destination });
    struct stat ds;
    if (::fstat(d.dir.get(), &ds) != 0)
        fail(Reason::CannotOpenFolderOf, { destination });
    if (!S_ISDIR(ds.st_mode) || ds.st_uid != ::geteuid())
        throw PlatformError(Reason::NotOwnFolder, { destination });
    return d;
}

} // namespace

void FileSystem::copyFile(const QString& source, const QString& destination) const
{
    // The source is opened before anything is written, so a missing one changes nothing.
    const Located from = locate(source);
    const std::unique_ptr<VolumeFile> in = from.volume->open(from.path);
    const Destination to = openDestination(resolveNew(destination), destination);

    // Written beside the destination and renamed over it: a failure leaves the previous file as
    // it was. The copy is not flushed to disk before the rename (fdatasync would make it about
    // three times slower); a crash of the whole system may lose it, as it would a plain cp.
    PendingFile copy(to.dir.get());
    in->copyTo(copy.fd());
    copy.commit(to.leaf);
}

// The copies queued for the workers, oldest first.
struct FileSystem::Workers::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<AheadCopy::State*> waiting;
    bool stop = false;

    void post(AheadCopy::State* s)
    {
        {
            const std::lock_guard lock(mutex);
            waiting.push_back(s);
        }
        wake.notify_one();
    }
    // Takes a copy back before any worker has started it; false when one has.
    bool withdraw(AheadCopy::State* s)
    {
        const std::lock_guard lock(mutex);
        const auto at = std::find(waiting.begin(), waiting.end(), s);
        if (at == waiting.end())
            return false;
        waiting.erase(at);
        return true;
    }
    void serve();
};

struct FileSystem::AheadCopy::State {
    std::unique_ptr<VolumeFile> in;
    Destination to;
    std::unique_ptr<PendingFile> file; // after `to`: it is removed while the folder is open
    std::thread worker; // when it has a thread of its own
    Workers::Queue* queue = nullptr; // when it is queued for workers
    std::mutex mutex;
    std::condition_variable made;
    bool done = false;
    std::atomic<bool> failed { false };
    bool inTurn = false; // not made ahead after all, or failed
    bool committed = false;

    void run()
    {
        try {
            in->copyTo(file->fd());
        } catch (const NotMadeAhead&) {
            inTurn = true;
        } catch (const std::exception& e) {
            // Made again in its turn, which says why it fails then; its pending file goes at
            // once, so that a folder that ran out of room has it back.
            qCDebug(lcFiles) << "copy ahead failed:" << e.what();
            inTurn = true;
            file.reset();
            failed.store(true);
        }
        // The source's reader is done with: its memory goes now, not at the entry's turn.
        in.reset();
    }

    void finished()
    {
        const std::lock_guard lock(mutex);
        done = true;
        made.notify_all();
    }

    // Until the copy is made. A queued copy that no worker has started yet is made here and now
    // when `make` is true (the caller would only wait), and dropped unmade otherwise.
    void wait(bool make)
    {
        if (worker.joinable())
            worker.join();
        if (!queue)
            return;
        if (std::exchange(queue, nullptr)->withdraw(this)) {
            if (make)
                run();
            else
                inTurn = true;
            return;
        }
        std::unique_lock lock(mutex);
        made.wait(lock, [this] { return done; });
    }
};

void FileSystem::Workers::Queue::serve()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stop || !waiting.empty(); });
        if (waiting.empty())
            return;
        AheadCopy::State* s = waiting.front();
        waiting.pop_front();
        lock.unlock();
        s->run();
        s->finished(); // s may be gone from here on
        lock.lock();
    }
}

FileSystem::Workers::Workers(int count)
    : m_queue(std::make_unique<Queue>())
    , m_wanted(std::max(count, 0))
{
}

int FileSystem::Workers::start()
{
    if (std::exchange(m_started, true))
        return int(m_threads.size());
    for (int i = 0; i < m_wanted; ++i) {
        try {
            m_threads.emplace_back([q = m_queue.get()] { q->serve(); });
        } catch (const std::system_error& e) {
            qCDebug(lcFiles) << "workers:" << i << "threads of" << m_wanted << e.what();
            break;
        }
    }
    return int(m_threads.size());
}

FileSystem::Workers::~Workers()
{
    {
        const std::lock_guard lock(m_queue->mutex);
        m_queue->stop = true;
    }
    m_queue->wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

FileSystem::AheadCopy::AheadCopy(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

FileSystem::AheadCopy::~AheadCopy()
{
    m_state->wait(false);
}

bool FileSystem::AheadCopy::failed() const
{
    return m_state->failed.load();
}

bool FileSystem::AheadCopy::commit()
{
    m_state->wait(true);
    if (m_state->committed)
        throw PlatformError(Reason::CopyCommittedAlready);
    m_state->committed = true;
    if (m_state->inTurn)
        return false;
    m_state->file->commit(m_state->to.leaf);
    return true;
}

std::unique_ptr<FileSystem::AheadCopy> FileSystem::startCopy(
    const QString& source, const QString& destination, Workers* workers) const
{
    auto state = std::make_unique<AheadCopy::State>();
    try {
        const Located from = locate(source);
        state->in = from.volume->openForWorker(from.path);
        if (!state->in)
            return nullptr;
        state->to = openDestination(resolveNew(destination), destination);
        state->file = std::make_unique<PendingFile>(state->to.dir.get());
        AheadCopy::State* s = state.get();
        // The copy's owner is made before a worker can see the copy: an owner that could not be
        // made afterwards would free a copy that a worker is making.
        auto copy = std::unique_ptr<AheadCopy>(new AheadCopy(std::move(state)));
        if (workers && workers->start() > 0) {
            // Marked queued once it is: a copy that could not be queued is not waited for.
            workers->m_queue->post(s);
            s->queue = workers->m_queue.get();
        } else {
            s->worker = std::thread([s] { s->run(); });
        }
        return copy;
    } catch (const std::exception& e) {
        // Also a thread that cannot be started: the copy is made in its turn.
        qCDebug(lcFiles) << "no copy ahead of" << source << e.what();
        return nullptr;
    }
}

void FileSystem::removeLeftoverCopies(const QString& dosFolder) const
{
    const QByteArray path = resolve(dosFolder);
    Fd dir(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid())
        fail(Reason::CannotOpen, { dosFolder });
    struct stat ds;
    if (::fstat(dir.get(), &ds) != 0)
        fail(Reason::CannotOpen, { dosFolder });
    if (ds.st_uid != ::geteuid())
        throw PlatformError(Reason::NotOwnFolder, { dosFolder });

    // The names first, then the removals: a folder is not changed while it is read.
    QList<QByteArray> candidates;
    {
        const int copy = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
        std::unique_ptr<DIR, int (*)(DIR*)> listing(
            copy >= 0 ? ::fdopendir(copy) : nullptr, ::closedir);
        if (!listing) {
            const int err = errno;
            if (copy >= 0)
                ::close(copy);
            fail(Reason::CannotReadFolder, { dosFolder }, err);
        }
        while (const dirent* e = ::readdir(listing.get())) {
            const QByteArray name(e->d_name);
            if (isPendingName(name))
                candidates.append(name);
        }
    }
    for (const QByteArray& name : std::as_const(candidates)) {
        // Never a link, a FIFO or a device, nor someone else's file; never a copy that a running
        // program still holds.
        Fd file(::openat(dir.get(), name.constData(),
            O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid())
            continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat now;
        if (::fstatat(dir.get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0
            || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
            continue;
        if (::unlinkat(dir.get(), name.constData(), 0) == 0)
            qCDebug(lcFiles) << "removed a leftover copy" << name << "from" << dosFolder;
    }
}

} // namespace conwav::files
