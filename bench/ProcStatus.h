#pragma once
// Memory figures of this process, from /proc/self/status.

#include <fstream>
#include <string>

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
