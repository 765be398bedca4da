#pragma once
// Inside the PCX unit: its working state, the picture kinds, and the two ways of
// decoding a line into a row. The plain way (PlainDecode.cpp) is written as the rules
// read, one code and one store at a time; the fast way (FastDecode.cpp) gives the same
// bytes in blocks and vector registers. LoadPCX takes the fast way unless the build asks
// for the plain one (QOVPCX_PLAIN_DECODER); the fuzzer runs both and compares them.

#include "pcx/PCX.h"
#include "platform/FileIO.h"
#include "platform/Graphics.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PCX::detail {

// The byte source reads the file in blocks of this many bytes.
inline constexpr std::size_t kBufferSize = 8192;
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

// The unit-level state: created zeroed at start and kept for the program's life, but
// for the line buffers, which live for one load.
struct LoaderState {
    platform::UntypedFile file;
    std::array<std::uint8_t, kBufferSize> byteSource{};
    std::uint16_t bufCount = 0; // bytes still to hand out of byteSource
    std::uint16_t bufPos = 0;   // index of the next byte to hand out
    // The last fill met the end of the file: the rest of byteSource and everything
    // after it reads as 0.
    bool fileEnded = false;

    PCXHeaderRecord header;
    PaletteTable palette{};
    std::string errorText;
    platform::LogicalPalette logPalette;

    PictureKind kind = PictureKind::Monochrome;
    std::vector<std::uint8_t> lineBuf;  // one line, all planes; starts zero-filled
    std::vector<std::uint8_t> planeBuf; // interleaved triples; starts zero-filled
};

// The unit's one loader; the decoders reach it in their inner loops, so it is inline.
extern LoaderState theLoader;
inline LoaderState &State()
{
    return theLoader;
}

// The byte source.
void FillBuffer();
std::uint8_t ReadByte();

// A line's expanded length, NPlanes × BytesPerLine: up to 255 × 65535, so 32 bits.
std::uint32_t LineLength();
// How many bytes of LineBuf a planar line zeroes first: NPlanes × Width + kLineSlack,
// cut to LineBuf.
std::size_t ZeroedBytes();
// Copies count bytes of LineBuf into the bitmap's row, cut to what both hold.
void CopyToRow(platform::Bitmap &bitmap, int row, std::size_t count);
// How many bytes of LineBuf go into a row, for the kinds that fill rows.
std::size_t RowCopyBytes();

// The next line of the file into the bitmap's row: the steps as the rules give them.
void DecodeRowPlain(platform::Bitmap &bitmap, int row);
// The same, the fast way: the narrow interface of FastDecode.cpp.
void DecodeRowFast(platform::Bitmap &bitmap, int row);

// Which of the two LoadPCX takes.
void UseFastDecoding(bool fast);
bool UsesFastDecoding();

// The widest vector instructions the fast way uses to spread 16-colour planes: the
// widest the processor has, or fewer where a test asks, so that each is tried here.
enum class Vectors { Scalar, Avx2, Avx512 };
void LimitVectors(Vectors widest);

} // namespace PCX::detail
