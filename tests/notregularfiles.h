#pragma once

// Files that are not regular files, put where the program expects one: a FIFO (opening it to read
// waits for a writer for ever), a unix socket (it does not open at all) and a device (it reads
// without end). The program must refuse each before it reads, and never wait on one.

#include <QByteArray>
#include <QString>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace conwav::testing {

enum class Special { None, Fifo, Socket, Device };

// Puts a special file at `path` (nothing for None). A socket stays bound after its descriptor is
// closed, as the name of a server that has gone.
inline void makeSpecial(const QByteArray& path, Special kind)
{
    switch (kind) {
    case Special::None:
        break;
    case Special::Fifo:
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
        break;
    case Special::Socket: {
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(s >= 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        QVERIFY2(path.size() < qsizetype(sizeof addr.sun_path), path.constData());
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        const int bound = ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        ::close(s);
        QCOMPARE(bound, 0);
        break;
    }
    case Special::Device:
        // A character device that reads zeros for ever.
        QCOMPARE(::symlink("/dev/zero", path.constData()), 0);
        break;
    }
}

// Guards a FIFO: should the code under test still be waiting to open it after a few seconds, it
// opens the other end, so that the wait ends and fired() tells the test, instead of the test
// hanging until it is killed. A passing test ends it at once; nothing waits on a clock.
class FifoWatchdog {
public:
    explicit FifoWatchdog(QByteArray path)
        : m_path(std::move(path))
        , m_thread([this] { watch(); })
    {
    }
    ~FifoWatchdog() { stop(); }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Whether the code under test was found waiting on the FIFO.
    bool fired()
    {
        stop();
        return m_fired;
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        if (m_cv.wait_for(lock, std::chrono::seconds(5), [this] { return m_done; }))
            return;
        // Opening the writing end without waiting succeeds only while a reader has the FIFO
        // open, or is waiting in open(); it then lets that reader go on (and read nothing).
        const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            m_fired = true;
            ::close(fd);
        }
    }
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    bool m_fired = false;
    std::thread m_thread;
};

} // namespace conwav::testing

Q_DECLARE_METATYPE(conwav::testing::Special)
