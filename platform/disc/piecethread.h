#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace conwav::disc {

// A thread of its own for one share of the work on each piece of a track's audio: it runs the
// same task on each piece it is given while the caller does its own share with the same piece,
// and hands back the task's failure to the caller. The piece stays the caller's: it must not
// change until wait() returns.
class PieceThread {
public:
    using Task = std::function<void(const int16_t*, size_t)>;

    explicit PieceThread(Task task)
        : m_task(std::move(task))
        , m_thread([this] { run(); })
    {
    }

    ~PieceThread()
    {
        {
            std::unique_lock lock(m_mutex);
            m_idle.wait(lock, [this] { return !m_pending; });
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    PieceThread(const PieceThread&) = delete;
    PieceThread& operator=(const PieceThread&) = delete;

    void start(const int16_t* stereo, size_t frames)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stereo = stereo;
            m_frames = frames;
            m_pending = true;
        }
        m_wake.notify_one();
    }

    // Waits for the piece to be done; throws what the task threw.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_pending; });
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_pending || m_stop; });
            if (m_stop)
                return;
            lock.unlock();
            std::exception_ptr failure;
            try {
                m_task(m_stereo, m_frames);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            m_failure = failure;
            m_pending = false;
            m_idle.notify_one();
        }
    }

    const Task m_task;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    const int16_t* m_stereo = nullptr;
    size_t m_frames = 0;
    bool m_pending = false;
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::thread m_thread; // last: it starts once everything above is made
};

} // namespace conwav::disc
