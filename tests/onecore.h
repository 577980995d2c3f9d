#pragma once

// Keeps the test's thread, and every thread it starts from then on, to one core, as
// `taskset -c N` does to a whole program; the mask it had comes back at the end of the scope.

#include <sched.h>

namespace conwav::testing {

class OneCore {
public:
    OneCore()
    {
        CPU_ZERO(&m_before);
        if (::sched_getaffinity(0, sizeof m_before, &m_before) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        m_set = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore()
    {
        if (m_set)
            ::sched_setaffinity(0, sizeof m_before, &m_before);
    }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

    // False where the mask could not be set: the test is then skipped.
    bool set() const { return m_set; }

private:
    cpu_set_t m_before;
    bool m_set = false;
};

} // namespace conwav::testing
