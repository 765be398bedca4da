#pragma once
// What a test may learn of its own process: whether AddressSanitizer is built in (its
// quarantine keeps freed memory, so the resident size then says nothing), the resident
// size, LeakSanitizer's verdict, and how many files it has open; and a folder of the
// running test's own.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#ifdef _WIN32
#include <windows.h>

#include <psapi.h> // after windows.h, which it needs
#undef DeleteFile  // a macro for DeleteFileA or DeleteFileW, which hides platform::DeleteFile
#else
#include <dirent.h>
#include <fstream>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QOVPCX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOVPCX_TEST_ASAN 1
#endif
#endif
#ifdef QOVPCX_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace testprocess {

#ifdef QOVPCX_TEST_ASAN
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

inline std::size_t ResidentBytes()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
#else
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::size_t(::sysconf(_SC_PAGESIZE));
#endif
}

// The memory nobody points to any more, as LeakSanitizer finds it now: 0 when there is
// none, and always 0 in a build without it.
inline int LeakCheck()
{
#ifdef QOVPCX_TEST_ASAN
    return __lsan_do_recoverable_leak_check();
#else
    return 0;
#endif
}

// The descriptors (on Windows: the handles) the process holds, to see that a file was
// closed.
inline int OpenFileCount()
{
#ifdef _WIN32
    DWORD handles = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &handles);
    return int(handles);
#else
    int n = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
#endif
}

// A folder for the running test alone, made afresh under the system's temporary folder:
// named by prefix, this process and the test, so that suites run side by side never
// meet in it.
inline std::filesystem::path ScratchFolder(const std::string &prefix)
{
#ifdef _WIN32
    const unsigned long process = ::GetCurrentProcessId();
#else
    const long process = ::getpid();
#endif
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (prefix + "-" + std::to_string(process) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace testprocess
