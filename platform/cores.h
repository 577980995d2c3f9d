#pragma once

#include <sched.h>

#include <algorithm>
#include <thread>

namespace conwav {

// The cores this process may run on: its affinity mask, which taskset and a cgroup's cpuset set
// and std::thread::hardware_concurrency ignores. At least one.
inline int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1, int(std::thread::hardware_concurrency()));
    return std::max(1, CPU_COUNT(&set));
}

} // namespace conwav
