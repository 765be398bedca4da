#pragma once
// Inside the PCX unit: the loader's working state, the picture kinds, and the two ways
// of decoding a line into a row, each given the state it works on. The plain way
// (PlainDecode.cpp) is written as the rules read, one code and one store at a time;
// the fast way (FastDecode.cpp) gives the same bytes in blocks and vector registers.
// Decoding.h says which way a load takes.

#include "pcx/ByteSource.h"
#include "pcx/Format.h"
#include "platform/FileIO.h"
#include "platform/Graphics.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PCX::detail {

// LineBuf holds 4 × Width bytes and PlaneBuf 3 × Width, each with this much more: the
// zeroing of a planar line reaches NPlanes × Width + kLineSlack bytes.
inline constexpr std::size_t kLineSlack = 20;

// What a picture is, from BitsPerPixel and NPlanes: it decides the bitmap's format and
// palette, how a line's values are stored, and what the row gets.
enum class PictureKind {
    Monochrome, // 1 bit, 1 plane: packed bits into a 1-bit bitmap
    Planar16,   // 1 bit, other planes: the planes' bits add up to a palette index a pixel
    Palette256, // 8 bits, 1 plane: palette indices, the palette at the end of the file
    TrueColour, // 8 bits, 3 planes, or 4 with an alpha plane that is dropped
    BytePlanes, // 8 bits, any other count of planes: the planes' bytes one after another
    Packed16,   // 4 bits, 1 plane: two palette indices a byte, the high nibble first
};
// The kind of a header that passed the check, which lets no other depth through.
PictureKind KindOf(int bitsPerPixel, int planes);
// The bitmap's pixel format for a kind.
platform::PixelFormat FormatOf(PictureKind kind);

// The loader's state: the program's one loader keeps it for the program's life, but
// for the line buffers, which live for one load.
struct LoaderState {
    platform::UntypedFile file;
    ByteSource source{file};

    PCXHeaderRecord header;
    PaletteTable palette{};
    Rejection rejection = Rejection::None;
    std::string errorText;
    platform::LogicalPalette logPalette;

    PictureKind kind = PictureKind::Monochrome;
    std::vector<std::uint8_t> lineBuf;  // one line, all planes; starts zero-filled
    std::vector<std::uint8_t> planeBuf; // interleaved triples; starts zero-filled
    bool loading = false;               // a load runs on this state
};

// A line's expanded length, NPlanes × BytesPerLine: up to 255 × 65535, so 32 bits.
// Inline, as are the other questions asked once a line.
inline std::uint32_t LineLength(const LoaderState &s)
{
    return std::uint32_t(s.header.NPlanes) * s.header.BytesPerLine;
}
// How many bytes of LineBuf a planar line zeroes first: NPlanes × Width + kLineSlack,
// cut to LineBuf.
std::size_t ZeroedBytes(const LoaderState &s);
// The bytes of the bitmap's row a line goes into: found once a row by the load, so that
// decoding a line asks the bitmap nothing.
struct RowBytes {
    std::uint8_t *data;
    std::size_t size;
    // Bytes from data to the bitmap's end: this row and the ones below, which a line may
    // scribble on, since their own lines overwrite every byte of them later.
    std::size_t room;
};
// Copies count bytes of LineBuf into the row, cut to what both hold, and zeroes the rest.
void CopyToRow(const LoaderState &s, RowBytes row, std::size_t count);
// How many bytes of LineBuf go into a row, for the kinds that fill rows.
inline std::size_t RowCopyBytes(const LoaderState &s)
{
    const PCXHeaderRecord &h = s.header;
    switch (s.kind) {
    case PictureKind::Monochrome: return h.BytesPerLine; // the packed bits as they are
    case PictureKind::Planar16:
    case PictureKind::Packed16: return h.Width; // one palette index per pixel
    case PictureKind::Palette256: return h.BytesPerLine;
    case PictureKind::TrueColour: return 3 * std::size_t(h.Width); // blue-green-red triples
    case PictureKind::BytePlanes: return std::size_t(h.BytesPerLine) * h.NPlanes;
    }
    return 0;
}

// The widest vector instructions the fast way may use: the widest the processor has,
// or fewer where a test or the fuzzer asks, so that each is tried here.
enum class Vectors { Scalar, Avx2, Avx512 };

// The next line of the file into the bitmap's row: the steps as the rules give them.
void DecodeRowPlain(LoaderState &s, RowBytes row);
// The same, the fast way: the narrow interface of FastDecode.cpp.
void DecodeRowFast(LoaderState &s, RowBytes row, Vectors widest);

} // namespace PCX::detail
