#pragma once

#include <QByteArray>

namespace conwav::files {

// A copy that is half written when the program is told to end must not stay behind. Once this
// is installed, SIGTERM, SIGINT and SIGHUP remove every name registered below, then end the
// program as the signal itself would have (a shell reports 128 + the signal's number). A signal
// that was ignored when the program started (nohup) stays ignored.
//
// The handler does nothing but remove the names of a fixed table, with calls that are safe in a
// signal handler (unlinkat): it can run in the middle of any copy.
// A program killed outright (SIGKILL, a power cut) leaves its pending copy; the next start-up
// removes it (FileSystem::removeLeftoverCopies).
void installTerminationCleanup();

// Registers a name for as long as this object lives. Registering does not create the entry and
// forgetting it does not remove it; only the signal handler removes anything.
class RemovedOnTermination {
public:
    RemovedOnTermination() = default;
    // `name` (one component, at most NAME_MAX bytes) in the folder open as `folder`. The
    // descriptor must stay open while the name is registered. A full table (more pending names
    // than the program ever has at once) leaves a name unregistered; the start-up clean-up
    // remains.
    RemovedOnTermination(int folder, const QByteArray& name);
    ~RemovedOnTermination() { forget(); }
    RemovedOnTermination(const RemovedOnTermination&) = delete;
    RemovedOnTermination& operator=(const RemovedOnTermination&) = delete;

    bool registered() const { return m_slot >= 0; }
    void forget();

private:
    int m_slot = -1;
};

} // namespace conwav::files
