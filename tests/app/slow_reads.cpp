// Loaded into the program with LD_PRELOAD by the accessibility test: every read of a
// .pcx file takes a fifth of a second, so that a load lasts long enough for the test to
// act on the window while it runs.

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    using Read = ssize_t (*)(int, void *, size_t);
    static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target);
    if (n > 4 && std::memcmp(target + n - 4, ".pcx", 4) == 0)
        ::usleep(200000);
    return real(fd, buffer, count);
}
