#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <utility>

namespace conwav::disc {

// How long each side of a handoff watches for the other: longer than the caller takes between two
// pieces of an image (the channels interleaved and quantised, the bytes written, the next piece
// read), short beside the time a drive takes to read one.
constexpr std::chrono::microseconds kHandoffSpin { 300 };

// A thread of its own for one share of the work on each piece of a track's audio: it runs the
// same task on each piece it is given while the caller does its own share with the same piece,
// and hands back the task's failure to the caller. The piece stays the caller's: it must not
// change until wait() returns (nor be looked at, where the task fills it).
//
// Pieces come a fraction of a millisecond apart when the audio is an image's. A thread put to
// sleep at each handoff waits for its core to be woken again, about a tenth of a millisecond in a
// virtual machine and more while its host is busy: as long as a share's work can be. With a spin,
// each side watches for the other for up to that long before it sleeps, the thread for the next
// piece and the caller in wait() for the share to be done, but only while the last handoff came
// within the spin: where pieces come slowly (a drive's reading, a slow conversion), or the share is
// done long before the caller waits, each side sleeps at once and takes no processor time.
//
// A share that reads the piece is given it as const samples (PieceThread); one that fills it (the
// reading of the next piece) as samples to write (PieceThreadOf<int16_t>).
template <typename Sample> class PieceThreadOf {
public:
    using Task = std::function<void(Sample*, size_t)>;

    explicit PieceThreadOf(Task task, std::chrono::microseconds spin = {})
        : m_task(std::move(task))
        , m_spin(spin)
        , m_thread([this] { run(); })
    {
    }

    ~PieceThreadOf()
    {
        awaitChange(kPending, m_callerWatches);
        m_state.store(kStop, std::memory_order_release);
        m_state.notify_one();
        m_thread.join();
    }

    PieceThreadOf(const PieceThreadOf&) = delete;
    PieceThreadOf& operator=(const PieceThreadOf&) = delete;

    // Hands over the next piece; the one before must have been waited for.
    void start(Sample* stereo, size_t frames)
    {
        m_stereo = stereo;
        m_frames = frames;
        if (m_spin.count() > 0)
            m_startedAt = Clock::now();
        m_state.store(kPending, std::memory_order_release);
        m_state.notify_one();
    }

    // Waits for the piece to be done; throws what the task threw.
    void wait()
    {
        if (m_spin.count() > 0) {
            const Clock::time_point from = Clock::now();
            awaitChange(kPending, m_callerWatches);
            // Whether watching would have seen the share done (it may have been before).
            m_callerWatches = m_doneAt - from < m_spin;
        } else {
            awaitChange(kPending, false);
        }
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
    }

private:
    enum State : int { kIdle, kPending, kStop };

    using Clock = std::chrono::steady_clock;

    // Waits while the state is `from`, watching it first if `watch`, and returns the state it
    // became.
    int awaitChange(int from, bool watch) const
    {
        int now = m_state.load(std::memory_order_acquire);
        if (now == from && watch && m_spin.count() > 0) {
            const Clock::time_point until = Clock::now() + m_spin;
            for (unsigned k = 1; now == from; ++k) {
                // The clock is read every few dozen looks: a look is a few nanoseconds.
                if (k % 64 == 0 && Clock::now() >= until)
                    break;
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
                now = m_state.load(std::memory_order_acquire);
            }
        }
        while (now == from) {
            m_state.wait(from, std::memory_order_acquire);
            now = m_state.load(std::memory_order_acquire);
        }
        return now;
    }

    void run()
    {
        bool watch = true;
        while (awaitChange(kIdle, watch) != kStop) {
            try {
                m_task(m_stereo, m_frames);
            } catch (...) {
                m_failure = std::current_exception();
            }
            if (m_spin.count() > 0) {
                // Whether the last piece came within the spin of the one before's end.
                watch = m_startedAt - m_doneAt < m_spin;
                m_doneAt = Clock::now();
            }
            m_state.store(kIdle, std::memory_order_release);
            m_state.notify_one();
        }
    }

    const Task m_task;
    const std::chrono::microseconds m_spin;
    std::atomic<int> m_state { kIdle };
    // Written by the caller before a piece is handed over, read by the thread after it.
    Sample* m_stereo = nullptr;
    size_t m_frames = 0;
    Clock::time_point m_startedAt;
    // Written by the thread before the piece is done, read by the caller after.
    std::exception_ptr m_failure;
    Clock::time_point m_doneAt;
    bool m_callerWatches = true; // the caller's own
    std::thread m_thread; // last: it starts once everything above is made
};

using PieceThread = PieceThreadOf<const int16_t>;

} // namespace conwav::disc
