// PixelMemory's large blocks on POSIX systems: anonymous mappings, marked for
// transparent huge pages where the kernel has them.
#include "platform/PixelMemory.h"
#include "platform/PixelMemorySystem.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform::pixelsystem {

std::size_t PageBytes()
{
    static const std::size_t bytes = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? std::size_t(page) : std::size_t{4096};
    }();
    return bytes;
}

// A larger span is mapped and its ends cut off. Anonymous pages read as zeros until
// written, so nothing is touched here.
std::uint8_t *MapAligned(std::size_t length)
{
    constexpr std::size_t kAlign = PixelMemory::kHugePageBytes;
    const std::size_t span = length + kAlign;
    void *mapped =
        ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kAlign - 1) & ~std::uintptr_t(kAlign - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    const std::uintptr_t end = start + span, used = aligned + length;
    if (end > used)
        ::munmap(reinterpret_cast<void *>(used), end - used);
        // Fails where the kernel has no transparent huge pages; plain pages serve then.
#if defined(MADV_HUGEPAGE)
    ::madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<std::uint8_t *>(aligned);
}

void Unmap(std::uint8_t *data, std::size_t length)
{
    ::munmap(data, length);
}

void GiveBackTail(std::uint8_t *data, std::size_t length)
{
    ::munmap(data, length);
}

void MarkFree(std::uint8_t *data, std::size_t length)
{
#if defined(MADV_FREE)
    ::madvise(data, length, MADV_FREE);
#else
    (void)data;
    (void)length;
#endif
}

} // namespace platform::pixelsystem
