#pragma once
// The storage under a bitmap's pixels: zero-filled bytes that the system hands out
// lazily, so a picture nobody writes costs no memory.
//
// Large blocks get a mapping of their own, aligned to a huge page and marked for
// transparent huge pages where the system has them: a fresh 4 KiB page costs a fault,
// and on virtual machines a fault can cost tens of microseconds, so filling a picture
// of tens of megabytes page by page spends more time in the kernel than in decoding.
// With huge pages one fault serves 2 MiB. Small blocks come from the C heap.
//
// The mapping of the last large block freed is kept for the next block whose owner
// writes every byte itself (a load, a copy): that block then costs no faults and no
// zeroing by the kernel, and on virtual machines that hand free memory back to their
// host, no trip to the host either. The kept memory is marked free for the system to
// take back when it runs short, and ReleaseSpare gives it back at once.

#include <cstddef>
#include <cstdint>

namespace platform {

class PixelMemory {
public:
    // A huge page on x86-64 and most 64-bit ARM systems; blocks from this size up get
    // a mapping of their own, aligned to it.
    static constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

    // What a new block holds: zero bytes, or whatever its memory held before, for an
    // owner that writes every byte before it reads one.
    enum class Contents { Zero, Unset };

    PixelMemory() = default;
    // At least `bytes` bytes (a block of its own even for 0), zero unless Unset allows
    // the memory of a freed block. Data() is null when the system has no memory for them.
    explicit PixelMemory(std::size_t bytes, Contents contents = Contents::Zero);
    ~PixelMemory();
    PixelMemory(PixelMemory &&other) noexcept;
    PixelMemory &operator=(PixelMemory &&other) noexcept;
    PixelMemory(const PixelMemory &) = delete;
    PixelMemory &operator=(const PixelMemory &) = delete;

    std::uint8_t *Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // True when the block may hold bytes of freed memory: it took over a freed block,
    // or came from the heap uncleared.
    bool Recycled() const { return recycled_; }

    // The memory kept from the last large block freed: its bytes (0 for none), and
    // giving it back to the system.
    static std::size_t SpareBytes();
    static void ReleaseSpare();

private:
    void release() noexcept;

    std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mappedBytes_ = 0; // the mapping's length; 0 for heap blocks
    bool recycled_ = false;
};

} // namespace platform
