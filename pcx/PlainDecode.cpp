// The plain way of decoding: the rules as they read, one code and one store at a time.
// It is what the fast way must give, byte for byte; a build with QOVPCX_PLAIN_DECODER
// loads every picture this way.

#include "pcx/LoaderState.h"

#include <algorithm>

namespace PCX::detail {

namespace {

// Stores one value of a line at place c of LineBuf, as the picture's kind stores it.
// Whatever falls outside LineBuf is dropped.
struct LineStore {
    LoaderState &s;
    std::size_t c = 0;    // the write index
    unsigned plane = 0;   // the plane being filled, for bit planes
    std::size_t wrap = 0; // BytesPerLine × 8: where a bit plane ends

    // 8-bit pictures store each value as a byte over what the line before left; the
    // others add bits or store nibbles into a line zeroed first.
    bool StoresBytes() const
    {
        return s.kind == PictureKind::Palette256 || s.kind == PictureKind::TrueColour ||
               s.kind == PictureKind::BytePlanes;
    }

    void Store(std::uint8_t v)
    {
        std::vector<std::uint8_t> &line = s.lineBuf;
        switch (s.kind) {
        case PictureKind::Palette256:
        case PictureKind::TrueColour:
        case PictureKind::BytePlanes:
            if (c < line.size())
                line[c] = v;
            ++c;
            break;
        case PictureKind::Monochrome:
            // The line was zeroed, so the packed byte lands unchanged.
            if (c < line.size())
                line[c] = std::uint8_t(line[c] + v);
            ++c;
            break;
        case PictureKind::Planar16:
            // Each bit, most significant first, is added to its own pixel byte, shifted
            // by its plane and computed in 8 bits: planes from the eighth on add nothing.
            for (int bit = 7; bit >= 0; --bit) {
                if (c < line.size() && plane < 8)
                    line[c] = std::uint8_t(line[c] + (((v >> bit) & 1) << plane));
                ++c;
                if (c == wrap) {
                    c = 0;
                    ++plane;
                }
            }
            break;
        case PictureKind::Packed16:
            // Two pixels a byte, the high nibble first.
            if (c < line.size())
                line[c] = std::uint8_t(v >> 4);
            if (c + 1 < line.size())
                line[c + 1] = std::uint8_t(v & 0x0F);
            c += 2;
            break;
        }
    }
};

void DecodeLine(LoaderState &s)
{
    ByteSource &source = s.source;
    const std::uint32_t lineLength = LineLength(s);
    LineStore store{s, 0, 0, std::size_t(s.header.BytesPerLine) * 8};
    std::uint32_t n = 0; // values expanded so far
    do {
        if (source.Left() == 0 && source.Ended()) {
            // Past the end of the file every code is a literal 0: the rest of the line
            // is zeros, stored at once, so a tiny file claiming long lines ends quickly.
            // A line takes at least one code, even a line of length 0.
            // Added into a line, or stored into its zeroed part, zeros change nothing.
            const std::uint32_t rest = lineLength > n ? lineLength - n : 1;
            if (store.StoresBytes())
                for (std::uint32_t i = 0; i < rest && store.c < s.lineBuf.size(); ++i)
                    store.Store(0);
            n += rest;
            break;
        }
        const std::uint8_t b = source.ReadByte();
        if ((b & 0xC0) == 0xC0) {
            // A run: count = the low six bits, then the value; a count of 0 stores nothing.
            const std::uint8_t count = b & 0x3F;
            const std::uint8_t v = source.ReadByte();
            for (int i = 0; i < count; ++i)
                store.Store(v);
            n += count;
        } else {
            store.Store(b);
            ++n;
        }
        // The test follows each code: a run crossing the line's end is stored in full,
        // and its surplus is not carried over into the next line.
    } while (n < lineLength);
}

void InterleaveRGB(LoaderState &s)
{
    const std::size_t width = s.header.Width;
    const std::size_t bytesPerLine = s.header.BytesPerLine;
    // The red plane starts at 0, the green at BytesPerLine, the blue at 2 × BytesPerLine;
    // a plane reaching past LineBuf reads as zeros there.
    auto at = [&](std::size_t i) -> std::uint8_t {
        return i < s.lineBuf.size() ? s.lineBuf[i] : 0;
    };
    for (std::size_t t = 0; t < width; ++t) {
        s.planeBuf[3 * t] = at(2 * bytesPerLine + t);
        s.planeBuf[3 * t + 1] = at(bytesPerLine + t);
        s.planeBuf[3 * t + 2] = at(t);
    }
    std::copy_n(s.planeBuf.begin(), 3 * width, s.lineBuf.begin());
}

} // namespace

void DecodeRowPlain(LoaderState &s, RowBytes row)
{
    if (s.header.BitsPerPixel != 8)
        std::fill_n(s.lineBuf.begin(), ZeroedBytes(s), 0);
    DecodeLine(s);
    if (s.kind == PictureKind::TrueColour)
        InterleaveRGB(s);
    CopyToRow(s, row, RowCopyBytes(s));
}

} // namespace PCX::detail
