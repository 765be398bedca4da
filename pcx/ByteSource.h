#pragma once
// The loader's byte source: the file read in blocks, handed out a byte at a time, or
// read in place a stretch at a time by the fast way, which then says how much it took.
// Past the end of the file it hands out zeros.

#include "platform/FileIO.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace PCX::detail {

// The byte source reads the file in blocks of this many bytes: reading a file of
// pictures costs a quarter of what 8 KiB blocks cost, and a block stays within a few
// hundred KiB beside the bitmap. Tests and the fuzzer may take smaller ones
// (SetBlockSize), so that a file's blocks end at every kind of place.
inline constexpr std::size_t kBufferSize = 256 * 1024;

class ByteSource {
public:
    explicit ByteSource(platform::UntypedFile &file) : file_(file) {}

    // Reads blocks of size bytes (1 to kBufferSize) from the next refill on.
    void SetBlockSize(std::size_t size)
    {
        blockSize_ = size < 1 ? 1 : size > kBufferSize ? kBufferSize : size;
    }

    // Forgets what is buffered, as when the file was opened or moved.
    void Reset()
    {
        pos_ = 0;
        left_ = 0;
        ended_ = false;
        blockStart_ = 0;
    }

    std::uint8_t ReadByte()
    {
        if (left_ == 0)
            Refill();
        --left_;
        return block_[pos_++];
    }

    // Reads the next block. A short one still counts as a whole block: past the end
    // the file reads as zeros.
    void Refill();

    // The bytes not handed out yet, which lie one after another from Next() on.
    const std::uint8_t *Next() const { return block_.data() + pos_; }
    std::size_t Left() const { return left_; }
    void Advance(std::size_t taken)
    {
        pos_ += taken;
        left_ -= taken;
    }
    // The last refill met the end of the file: nothing but zeros follows Left().
    bool Ended() const { return ended_; }
    // Where the next byte lies in the file, once a block was read.
    std::int64_t FilePosition() const { return blockStart_ + std::int64_t(pos_); }

private:
    platform::UntypedFile &file_;
    std::array<std::uint8_t, kBufferSize> block_{};
    std::size_t blockSize_ = kBufferSize;
    std::size_t pos_ = 0;  // the next byte to hand out
    std::size_t left_ = 0; // bytes of the block still to hand out
    bool ended_ = false;
    std::int64_t blockStart_ = 0; // the file position of block_[0]
};

} // namespace PCX::detail
