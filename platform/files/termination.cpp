#include "platform/files/termination.h"

#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace conwav::files {

namespace {

Q_LOGGING_CATEGORY(lcTermination, "conwav.files", QtWarningMsg)

// Every name that may be pending at once: a copy for each worker (32 at most) and, for a CD whose
// audio is kept, the kept track's audio and checks, with room to spare for a machine of more
// cores.
constexpr int kSlots = 512;

enum SlotState : int { Free, Writing, Armed };

// All zero until armed (the folder is set before the slot is), so that the table takes no page
// of the program's file, nor of memory, until a slot is used.
struct Slot {
    std::atomic<int> state { Free };
    int folder = 0;
    char name[NAME_MAX + 1] = {};
};

Slot g_slots[kSlots];
// Slots are handed out in turn, so a slot that was just forgotten is not rewritten at once while
// a handler on another thread may still be reading it.
std::atomic<int> g_nextSlot { 0 };
// Set by the first handler to run; every other thread that would touch the table then waits
// for the end that this handler brings.
std::atomic<int> g_ending { 0 };

constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

void waitForTheEnd()
{
    for (;;)
        ::pause();
}

extern "C" void onTermination(int signal)
{
    if (g_ending.exchange(1) != 0)
        waitForTheEnd();
    const int savedErrno = errno;
    for (Slot& slot : g_slots) {
        if (slot.state.load() != Armed)
            continue;
        ::unlinkat(slot.folder, slot.name, 0);
    }
    // The default action, taken as soon as this handler returns and the signal is unblocked.
    struct sigaction dfl { };
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signal, &dfl, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

} // namespace

void installTerminationCleanup()
{
    struct sigaction action { };
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    // One clean-up at a time on this thread: the other two signals wait for its end.
    for (const int s : kSignals)
        sigaddset(&action.sa_mask, s);
    for (const int s : kSignals) {
        struct sigaction old { };
        if (::sigaction(s, nullptr, &old) != 0)
            continue;
        if (old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(s, &action, nullptr);
    }
}

RemovedOnTermination::RemovedOnTermination(int folder, const QByteArray& name)
{
    if (g_ending.load() != 0)
        waitForTheEnd();
    if (name.isEmpty() || name.size() > NAME_MAX || name.contains('\0'))
        return;
    const int start = g_nextSlot.fetch_add(1);
    for (int i = 0; i < kSlots; ++i) {
        const int index = int(unsigned(start + i) % kSlots);
        Slot& slot = g_slots[index];
        int expected = Free;
        if (!slot.state.compare_exchange_strong(expected, Writing))
            continue;
        slot.folder = folder;
        std::memcpy(slot.name, name.constData(), size_t(name.size()));
        slot.name[name.size()] = 0;
        slot.state.store(Armed);
        m_slot = index;
        return;
    }
    qCWarning(lcTermination) << "no room to register" << name << "for removal at termination";
}

void RemovedOnTermination::forget()
{
    if (m_slot < 0)
        return;
    if (g_ending.load() != 0)
        waitForTheEnd();
    g_slots[m_slot].state.store(Free);
    m_slot = -1;
}

} // namespace conwav::files
