#pragma once
// The loader's byte source: the file read in blocks, handed out a byte at a time, or
// read in place a stretch at a time by the fast way, which then says how much it took.
// Past the end of the file it hands out zeros.

#include "platform/FileIO.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace PCX::detail {

// The byte source's buffer: the largest block it reads at once.
inline constexpr std::size_t kBufferSize = 256 * 1024;
// The block it reads unless told otherwise. Loads of 12-megapixel pictures measured here
// took 10 to 30 % longer with 8 KiB blocks, and from the disk (pages not cached) up to
// 30 % longer with 256 KiB ones than with 64 or 128 KiB, which a decoder works through
// in the processor's second-level cache while the system reads ahead; from the page
// cache those three were equal. Tests and the fuzzer may take smaller ones
// (SetBlockSize), so that a file's blocks end at every kind of place.
inline constexpr std::size_t kBlockSize = 128 * 1024;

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
    std::size_t blockSize_ = kBlockSize;
    std::size_t pos_ = 0;  // the next byte to hand out
    std::size_t left_ = 0; // bytes of the block still to hand out
    bool ended_ = false;
    std::int64_t blockStart_ = 0; // the file position of block_[0]
};

} // namespace PCX::detail
