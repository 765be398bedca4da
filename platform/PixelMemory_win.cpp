// The memory under the pixels on Windows: large blocks are reserved and committed by
// VirtualAlloc, whose pages read as zeros and take memory only when first written; the
// last one freed is kept for the next, as on Linux. Windows gives large pages only to programs with
// the right to lock memory, so there is nothing to ask for here; the blocks keep the
// same sizes and alignment as on Linux all the same.
#include "platform/PixelMemory.h"

#include <cstdlib>
#include <utility>

#include <windows.h>

namespace platform {
namespace {

std::size_t pageBytes()
{
    static const std::size_t bytes = [] {
        SYSTEM_INFO info;
        ::GetSystemInfo(&info);
        return info.dwPageSize > 0 ? std::size_t(info.dwPageSize) : std::size_t{4096};
    }();
    return bytes;
}

// A block of `length` bytes (a whole number of pages) whose start is a multiple of the
// huge page size. VirtualAlloc cannot free part of a reservation, so a larger span is
// reserved to find an aligned start, given back, and the block taken at that start;
// another thread may take the address meanwhile, hence the retries.
std::uint8_t *mapAligned(std::size_t length)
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

// The length to map for a block: whole pages, and whole huge pages when that adds no
// more than a sixteenth, as on Linux.
std::size_t mappingLength(std::size_t bytes)
{
    const std::size_t page = pageBytes();
    const std::size_t pages = (bytes + page - 1) / page * page;
    constexpr std::size_t kHuge = PixelMemory::kHugePageBytes;
    const std::size_t huge = (bytes + kHuge - 1) / kHuge * kHuge;
    return huge - bytes <= bytes / 16 ? huge : pages;
}

// The block the last large block freed left, kept for the next one that fits; the
// loader and the window work on one thread.
struct Spare {
    std::uint8_t *data = nullptr;
    std::size_t length = 0;
};
Spare spare;

} // namespace

std::size_t PixelMemory::SpareBytes()
{
    return spare.length;
}

void PixelMemory::ReleaseSpare()
{
    if (spare.data)
        ::VirtualFree(spare.data, 0, MEM_RELEASE);
    spare = {};
}

PixelMemory::PixelMemory(std::size_t bytes, Contents contents) : size_(bytes)
{
    if (bytes >= kHugePageBytes) {
        if (bytes <= SIZE_MAX - 2 * kHugePageBytes) {
            const std::size_t length = mappingLength(bytes);
            if (contents == Contents::Unset && spare.length >= length) {
                // Part of a reservation cannot be freed, but its pages can go back.
                if (spare.length > length)
                    ::VirtualFree(spare.data + length, spare.length - length, MEM_DECOMMIT);
                data_ = spare.data;
                recycled_ = true;
                spare = {};
            } else {
                data_ = mapAligned(length);
            }
            if (data_)
                mappedBytes_ = length;
        }
    } else {
        data_ = static_cast<std::uint8_t *>(std::calloc(bytes ? bytes : 1, 1));
    }
    if (!data_)
        size_ = 0;
}

PixelMemory::~PixelMemory()
{
    release();
}

PixelMemory::PixelMemory(PixelMemory &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)),
      recycled_(std::exchange(other.recycled_, false))
{
}

PixelMemory &PixelMemory::operator=(PixelMemory &&other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
        recycled_ = std::exchange(other.recycled_, false);
    }
    return *this;
}

void PixelMemory::release() noexcept
{
    if (mappedBytes_ != 0) {
        // Kept for the next block in place of the one kept before; the system may drop
        // its contents when memory runs short (its pages then read as zeros).
        ReleaseSpare();
        ::VirtualAlloc(data_, mappedBytes_, MEM_RESET, PAGE_READWRITE);
        spare = {data_, mappedBytes_};
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    mappedBytes_ = 0;
    recycled_ = false;
}

} // namespace platform
