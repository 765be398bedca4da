#pragma once
// Memory figures of this process: from /proc/self/status, and its page faults.

#include <fstream>
#include <string>

#include <sys/resource.h>

// The value of a kB field of /proc/self/status ("VmRSS:", "VmHWM:", ...) in bytes.
inline long statusBytes(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long kib = 0;
    while (status >> key)
        if (key == field && status >> kib)
            break;
    return kib * 1024L;
}

// The minor page faults of this process so far: pages the kernel handed out on first touch.
inline long minorFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}
