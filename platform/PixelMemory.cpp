#include "platform/PixelMemory.h"

#include <cstdlib>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

std::size_t pageBytes()
{
    static const std::size_t bytes = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? std::size_t(page) : std::size_t{4096};
    }();
    return bytes;
}

// An anonymous mapping of `length` bytes (a whole number of pages) whose start is a
// multiple of the huge page size: a larger span is mapped and the ends cut off.
// Anonymous pages read as zeros until written, so nothing is touched here.
std::uint8_t *mapAligned(std::size_t length)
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

// The length to map for a block: whole pages, and whole huge pages when that adds no
// more than a sixteenth, so the end of a large picture does not fall back to hundreds
// of small pages each faulted in on its own.
std::size_t mappingLength(std::size_t bytes)
{
    const std::size_t page = pageBytes();
    const std::size_t pages = (bytes + page - 1) / page * page;
    constexpr std::size_t kHuge = PixelMemory::kHugePageBytes;
    const std::size_t huge = (bytes + kHuge - 1) / kHuge * kHuge;
    return huge - bytes <= bytes / 16 ? huge : pages;
}

// The mapping the last large block left; the loader and the window work on one thread.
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
        ::munmap(spare.data, spare.length);
    spare = {};
}

PixelMemory::PixelMemory(std::size_t bytes, Contents contents) : size_(bytes)
{
    if (bytes >= kHugePageBytes) {
        if (bytes <= SIZE_MAX - 2 * kHugePageBytes) {
            const std::size_t length = mappingLength(bytes);
            if (contents == Contents::Unset && spare.length >= length) {
                // Whole pages, so the rest goes back on a page boundary.
                if (spare.length > length)
                    ::munmap(spare.data + length, spare.length - length);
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
        // calloc hands out zero pages lazily too, and keeps small blocks together.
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
        // Kept for the next block in place of the one kept before. Its pages stay
        // mapped, but the system may take them back when memory runs short (they then
        // read as zeros again), so keeping them costs nothing that is needed elsewhere.
        ReleaseSpare();
#if defined(MADV_FREE)
        ::madvise(data_, mappedBytes_, MADV_FREE);
#endif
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
