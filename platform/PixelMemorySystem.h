#pragma once
// What PixelMemory asks of the system for its large blocks: POSIX in
// PixelMemory_posix.cpp, Windows in PixelMemory_win.cpp. Lengths are whole pages.

#include <cstddef>
#include <cstdint>

namespace platform::pixelsystem {

// The size of a page.
std::size_t PageBytes();
// A block of length bytes that read as zeros, starting at a multiple of the huge page
// size and marked for huge pages where the system has them; null without memory.
std::uint8_t *MapAligned(std::size_t length);
// Gives back the whole block that MapAligned made at data, whatever of it is in use.
void Unmap(std::uint8_t *data, std::size_t length);
// Gives back the pages of a block from data on, length bytes; the block keeps the rest.
void GiveBackTail(std::uint8_t *data, std::size_t length);
// The block's bytes are no longer needed: the system may take its pages back when
// memory runs short, after which they read as zeros.
void MarkFree(std::uint8_t *data, std::size_t length);

} // namespace platform::pixelsystem
