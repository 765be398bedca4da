/*
 * Decodes a PCX image held in memory one code at a time and gives the size, format, palette and
 * row bytes, or the way the load ends. The header is checked and sized first, then the palette is
 * built, then each row's codes are expanded into one line buffer, rearranged where needed and
 * copied out. That buffer lives across rows, so what one 8-bit line leaves there can show in the
 * next. The order of the checks decides which ending a file with several faults gets.
 */
#include "ReferenceLoad.h"

#include "pcx/PCX.h"

#include <algorithm>

namespace pcxref {
namespace {

using platform::PixelFormat;

// The file as the loader sees it: its bytes, then zeros for ever.
struct Source {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t pos = 0;

    std::uint8_t at(std::size_t i) const { return i < size ? data[i] : 0; }
    std::uint16_t word(std::size_t i) const { return std::uint16_t(at(i) | at(i + 1) << 8); }
    // pos moves on past size too, so ended() compares with >=.
    std::uint8_t next() { return at(pos++); }
    bool ended() const { return pos >= size; }
};

std::uint8_t sixBits(std::uint8_t value, int version)
{
    // Version 2 values 0 to 3 spread over the whole range: 1 gives 85, then 21; 3 gives 255, then
    // 63.
    if (version == 2 && value < 4)
        value = std::uint8_t(value * 85);
    return std::uint8_t(value >> 2);
}

std::size_t rowBytes(int width, PixelFormat format)
{
    // Rows are padded to whole 32-bit words: 29 pixels of 24 bits are 696 bits, rounded up to 22
    // words or 88 bytes.
    return (std::size_t(width) * std::size_t(platform::BitsPerPixel(format)) + 31) / 32 * 4;
}

} // namespace

Outcome ReferenceLoad(const std::uint8_t *data, std::size_t size)
{
    Outcome out;
    Source src{data, size};
    if (src.at(0) != 10) {
        out.end = End::Rejected;
        return out;
    }
    const int version = src.at(1);
    const int bits = src.at(3);
    // Sizes wrap in 16 bits: from 10 to 8 gives 65535, and from 1 to 0 gives 0.
    const int width = std::uint16_t(src.word(8) - src.word(4) + 1);
    const int height = std::uint16_t(src.word(10) - src.word(6) + 1);
    PCX::PaletteTable pal6{};
    for (int k = 0; k < 16; ++k)
        pal6[k] = {sixBits(src.at(16 + 3 * k), version), sixBits(src.at(17 + 3 * k), version),
                   sixBits(src.at(18 + 3 * k), version)};
    const int planes = src.at(65);
    const std::size_t bytesPerLine = src.word(66);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        out.end = End::Rejected;
        return out;
    }

    // Sized at the device format first.
    if (std::uint64_t(rowBytes(width, PixelFormat::pfDevice)) * std::uint64_t(height) >
        platform::Bitmap::kMaxPixelBytes) {
        out.end = End::OutOfResources;
        return out;
    }
    out.width = width;
    out.height = height;

    // This comes before the trailer is read, so a 256-colour picture still ends with the trailer's
    // colours.
    if (version == 3)
        std::copy(PCX::DefaultPalette16.begin(), PCX::DefaultPalette16.end(), pal6.begin());
    if (bits == 8 && planes == 1) {
        if (size < 769) {
            out.end = End::InOutError; // the seek to the trailer goes before the file
            return out;
        }
        for (int k = 0; k < 256; ++k) {
            const std::size_t at = size - 768 + 3 * std::size_t(k);
            pal6[k] = {sixBits(data[at], version), sixBits(data[at + 1], version),
                       sixBits(data[at + 2], version)};
        }
    }

    // add lifts the brightest six-bit level, 63, from 252 to 255 for 16 colours; the 256-entry
    // palettes go without it.
    int count = 0, add = 0;
    if (bits == 1 && planes == 1) {
        out.format = PixelFormat::pf1bit;
        out.palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    } else if (bits == 1) {
        out.format = PixelFormat::pf8bit;
        count = 16, add = 3;
    } else if (bits == 8 && planes == 1) {
        out.format = PixelFormat::pf8bit;
        count = 256;
    } else if (bits == 8) {
        out.format = PixelFormat::pf24bit;
        count = 256;
        pal6 = PCX::ColourCube332;
    }
    for (int i = 0; i < count; ++i)
        out.palette.push_back({std::uint8_t(4 * pal6[i].Red + add),
                               std::uint8_t(4 * pal6[i].Green + add),
                               std::uint8_t(4 * pal6[i].Blue + add), 0});
    const bool writesRows = bits == 1 || bits == 8;
    if (writesRows)
        out.rows.assign(std::size_t(height),
                        std::vector<std::uint8_t>(rowBytes(width, out.format)));

    std::vector<std::uint8_t> line(4 * std::size_t(width) + 20, 0);
    std::vector<std::uint8_t> planeBuf(3 * std::size_t(width) + 20, 0);
    const std::uint32_t lineLength = std::uint32_t(planes) * std::uint32_t(bytesPerLine);
    src.pos = 128;
    int row = 0;
    do {
        // 1-bit lines are added into the buffer and must start from zeros; 8-bit lines overwrite
        // it, and keep what they do not reach.
        if (bits != 8)
            std::fill_n(line.begin(),
                        std::min(std::size_t(planes) * std::size_t(width) + 20, line.size()), 0);

        // One scan line. Stores outside the line buffer are dropped.
        std::size_t c = 0;
        unsigned plane = 0;
        auto store = [&](std::uint8_t v) {
            if (bits == 8) {
                if (c < line.size())
                    line[c] = v;
                ++c;
            } else if (bits == 1 && planes == 1) {
                if (c < line.size())
                    line[c] = std::uint8_t(line[c] + v);
                ++c;
            } else if (bits == 1) {
                for (int bit = 7; bit >= 0; --bit) {
                    if (c < line.size() && plane < 8)
                        line[c] = std::uint8_t(line[c] + (((v >> bit) & 1) << plane));
                    ++c;
                    // After bytesPerLine x 8 pixels the next plane starts again at the first
                    // pixel. With bytesPerLine 0 this never matches, and all of the line's bits go
                    // into plane 0.
                    if (c == bytesPerLine * 8) {
                        c = 0;
                        ++plane;
                    }
                }
            }
        };
        std::uint32_t n = 0;
        do {
            if (src.ended()) {
                // Only literal zeros are left: they change nothing but 8-bit bytes.
                const std::uint32_t rest = lineLength > n ? lineLength - n : 1;
                if (bits == 8 && c < line.size())
                    std::fill_n(line.begin() + std::ptrdiff_t(c),
                                std::min<std::size_t>(rest, line.size() - c), 0);
                n += rest;
                break;
            }
            const std::uint8_t b = src.next();
            if ((b & 0xC0) == 0xC0) {
                // The value byte is read even for a count of 0, and a run is stored in full even
                // past the line's end: 0xC5, 9 gives five nines.
                const std::uint8_t v = src.next();
                for (int i = 0; i < (b & 0x3F); ++i)
                    store(v);
                n += b & 0x3F;
            } else {
                store(b);
                ++n;
            }
        } while (n < lineLength);

        std::size_t copy = 0;
        if (bits == 1) {
            copy = planes == 1 ? bytesPerLine : std::size_t(width);
        } else if (bits == 8 && planes == 1) {
            copy = bytesPerLine;
        } else if (bits == 8 && (planes == 3 || planes == 4)) {
            auto at = [&](std::size_t i) -> std::uint8_t { return i < line.size() ? line[i] : 0; };
            // The planes lie red, green, blue, and the row wants blue first; a fourth plane is not
            // used. Building the triples in line itself would overwrite plane bytes still to be
            // read.
            for (std::size_t t = 0; t < std::size_t(width); ++t) {
                planeBuf[3 * t] = at(2 * bytesPerLine + t);
                planeBuf[3 * t + 1] = at(bytesPerLine + t);
                planeBuf[3 * t + 2] = at(t);
            }
            std::copy_n(planeBuf.begin(), 3 * std::size_t(width), line.begin());
            copy = 3 * std::size_t(width);
        } else if (bits == 8) {
            copy = bytesPerLine * std::size_t(planes);
        }
        if (writesRows) {
            if (row >= height) {
                out.end = End::RowError; // height 0: the loop body runs once
                out.rows.clear();
                return out;
            }
            auto &dest = out.rows[std::size_t(row)];
            // The shortest of the three limits wins, and the rest of the row keeps its zeros: 2
            // bytes copied into a 4-byte row leave two.
            copy = std::min({copy, dest.size(), line.size()});
            std::copy_n(line.begin(), copy, dest.begin());
        }
        ++row;
    } while (row < height);
    return out;
}

} // namespace pcxref
