#pragma once
// The storage under a bitmap's pixels: zero-filled bytes that the system hands out
// lazily, so a picture nobody writes costs no memory.
//
// Large blocks get a mapping of their own, aligned to a huge page and marked for
// transparent huge pages where the system has them: a fresh 4 KiB page costs a fault,
// and on virtual machines a fault can cost tens of microseconds, so filling a picture
// of tens of megabytes page by page spends more time in the kernel than in decoding.
// With huge pages one fault serves 2 MiB. Such a block goes back to the system as soon
// as it is freed. Small blocks come from the C heap.

#include <cstddef>
#include <cstdint>

namespace platform {

class PixelMemory {
public:
    // A huge page on x86-64 and most 64-bit ARM systems; blocks from this size up get
    // a mapping of their own, aligned to it.
    static constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

    PixelMemory() = default;
    // At least `bytes` zero bytes (a block of its own even for 0). Data() is null when
    // the system has no memory for them.
    explicit PixelMemory(std::size_t bytes);
    ~PixelMemory();
    PixelMemory(PixelMemory &&other) noexcept;
    PixelMemory &operator=(PixelMemory &&other) noexcept;
    PixelMemory(const PixelMemory &) = delete;
    PixelMemory &operator=(const PixelMemory &) = delete;

    std::uint8_t *Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // True when the block is a mapping of its own, unmapped when freed.
    bool Mapped() const { return mappedBytes_ != 0; }

private:
    void release() noexcept;

    std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mappedBytes_ = 0; // the mapping's length; 0 for heap blocks
};

} // namespace platform
