// PixelMemory's large blocks on Windows: reserved and committed by VirtualAlloc, whose
// pages read as zeros and take memory only when first written. Windows gives large
// pages only to programs with the right to lock memory, so there is nothing to ask for
// here; the blocks keep the same sizes and alignment as on Linux all the same.
#include "platform/PixelMemory.h"
#include "platform/PixelMemorySystem.h"

#include <windows.h>

namespace platform::pixelsystem {

std::size_t PageBytes()
{
    static const std::size_t bytes = [] {
        SYSTEM_INFO info;
        ::GetSystemInfo(&info);
        return info.dwPageSize > 0 ? std::size_t(info.dwPageSize) : std::size_t{4096};
    }();
    return bytes;
}

// VirtualAlloc cannot free part of a reservation, so a larger span is reserved to find
// an aligned start, given back, and the block taken at that start; another thread may
// take the address meanwhile, hence the retries.
std::uint8_t *MapAligned(std::size_t length)
{
    constexpr std::size_t kAlign = PixelMemory::kHugePageBytes;
    for (int attempt = 0; attempt < 8; ++attempt) {
        void *span = ::VirtualAlloc(nullptr, length + kAlign, MEM_RESERVE, PAGE_NOACCESS);
        if (!span)
            return nullptr;
        const auto start = reinterpret_cast<std::uintptr_t>(span);
        const std::uintptr_t aligned = (start + kAlign - 1) & ~std::uintptr_t(kAlign - 1);
        ::VirtualFree(span, 0, MEM_RELEASE);
        if (void *block = ::VirtualAlloc(reinterpret_cast<void *>(aligned), length,
                                         MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))
            return static_cast<std::uint8_t *>(block);
    }
    return nullptr;
}

// The whole reservation goes, the part given back before with it.
void Unmap(std::uint8_t *data, std::size_t)
{
    ::VirtualFree(data, 0, MEM_RELEASE);
}

// Part of a reservation cannot be freed, but its pages can go back.
void GiveBackTail(std::uint8_t *data, std::size_t length)
{
    ::VirtualFree(data, length, MEM_DECOMMIT);
}

void MarkFree(std::uint8_t *data, std::size_t length)
{
    ::VirtualAlloc(data, length, MEM_RESET, PAGE_READWRITE);
}

} // namespace platform::pixelsystem
