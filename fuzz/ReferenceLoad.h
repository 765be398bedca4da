#pragma once
// The loader's rules written out plainly, one code and one store at a time, from bytes
// in memory: the fuzz target's oracle. LoadPCX decodes in blocks and windows for speed;
// whatever it does must give what this gives.

#include "platform/Graphics.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcxref {

enum class End { Picture, Rejected, InOutError, RowError, OutOfResources };

struct Outcome {
    End end = End::Picture;
    int width = 0, height = 0;
    platform::PixelFormat format = platform::PixelFormat::pfDevice;
    std::vector<platform::PaletteEntry> palette; // empty: no palette
    // Each row's bytes; left empty for the device format, which the loader never writes.
    std::vector<std::vector<std::uint8_t>> rows;
};

// What loading a file of these bytes into a fresh bitmap gives.
Outcome ReferenceLoad(const std::uint8_t *data, std::size_t size);

} // namespace pcxref
