#include "platform/PixelMemory.h"

#include "platform/PixelMemorySystem.h"

#include <cstdlib>
#include <utility>

namespace platform {
namespace {

// The length to map for a block: whole pages, and whole huge pages when that adds no
// more than a sixteenth, so the end of a large picture does not fall back to hundreds
// of small pages each faulted in on its own.
std::size_t mappingLength(std::size_t bytes)
{
    const std::size_t page = pixelsystem::PageBytes();
    const std::size_t pages = (bytes + page - 1) / page * page;
    constexpr std::size_t kHuge = PixelMemory::kHugePageBytes;
    const std::size_t huge = (bytes + kHuge - 1) / kHuge * kHuge;
    return huge - bytes <= bytes / 16 ? huge : pages;
}

// The block the last large block freed left; the loader and the window work on one
// thread.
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
        pixelsystem::Unmap(spare.data, spare.length);
    spare = {};
}

PixelMemory::PixelMemory(std::size_t bytes, Contents contents) : size_(bytes)
{
    if (bytes >= kHugePageBytes) {
        if (bytes <= SIZE_MAX - 2 * kHugePageBytes) {
            const std::size_t length = mappingLength(bytes);
            if (contents == Contents::Unset && spare.length >= length) {
                if (spare.length > length)
                    pixelsystem::GiveBackTail(spare.data + length, spare.length - length);
                data_ = spare.data;
                recycled_ = true;
                spare = {};
            } else {
                data_ = pixelsystem::MapAligned(length);
            }
            if (data_)
                mappedBytes_ = length;
        }
    } else {
        // The heap keeps small blocks together; calloc hands out zero pages lazily, but
        // clears memory it reuses, which an owner that writes every byte need not wait for.
        if (contents == Contents::Unset) {
            data_ = static_cast<std::uint8_t *>(std::malloc(bytes ? bytes : 1));
            recycled_ = true;
        } else {
            data_ = static_cast<std::uint8_t *>(std::calloc(bytes ? bytes : 1, 1));
        }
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
        // Kept for the next block in place of the one kept before. It costs nothing
        // that is needed elsewhere: the system may take its pages back meanwhile.
        ReleaseSpare();
        pixelsystem::MarkFree(data_, mappedBytes_);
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
