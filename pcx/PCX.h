#pragma once
// The PCX unit: reads a PCX picture file into a platform::Bitmap.
//
// The unit keeps its working state at unit level, as the program's one loader: the
// header of the last file read, a 256-entry palette table that carries over from one
// load to the next, the reason the last header was rejected, and the logical palette
// last handed to a bitmap. One load runs at a time, on the caller's thread.

#include "platform/FileIO.h"
#include "platform/Graphics.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace PCX {

// The fields kept from the 128-byte header.
struct PCXHeaderRecord {
    std::int16_t Version = 0;
    std::int16_t Encoding = 0; // kept, never consulted: every file is decoded as RLE
    std::int16_t BitsPerPixel = 0;
    std::uint16_t Width = 0;  // Xmax − Xmin + 1, modulo 65536
    std::uint16_t Height = 0; // Ymax − Ymin + 1, modulo 65536
    std::uint8_t NPlanes = 0;
    std::uint16_t BytesPerLine = 0;
    std::int16_t PaletteInfo = 0; // kept, never consulted
};

// A colour of 6-bit intensities, 0..63.
struct RGB6 {
    std::uint8_t Red = 0, Green = 0, Blue = 0;
    bool operator==(const RGB6 &) const = default;
};
using PaletteTable = std::array<RGB6, 256>;

// Told after each row of a load: the rows done so far and the picture's height. It may
// end the load by raising an exception (platform::EAbort when the user cancels), which
// leaves LoadPCX like an I/O error: the file closed, the line buffers freed.
using LoadProgress = std::function<void(std::uint32_t rowsDone, std::uint32_t rows)>;

// Loads fileName into bitmap. After a return the bitmap holds the picture, or the
// header was rejected: then the bitmap is untouched and PCXErrorText() says why.
// Raises platform::EInOutError for file errors (a missing file, a file too short for
// its palette trailer), platform::EInvalidGraphicOperation for a refused row and
// platform::EOutOfResources for a picture larger than a bitmap can hold. The file
// and the line buffers are released on every way out.
void LoadPCX(const platform::FileRef &fileName, platform::Bitmap &bitmap,
             const LoadProgress &progress = {});

// Read access to the unit-level state.
const PCXHeaderRecord &PCXHeaderInfo();
const PaletteTable &PCXPalette();
const std::string &PCXErrorText();
const platform::LogicalPalette &LogPalette();

// Error texts of a rejected header.
inline constexpr const char *kNotAPCXFile = "Not a PCX file, or header read error.";
inline constexpr const char *kNotAValidPCXFile = "Not a valid PCX file!";

// The built-in 16-colour palette of version-3 files.
inline constexpr std::array<RGB6, 16> DefaultPalette16 = {{
    {0, 0, 0},
    {0, 0, 32},
    {0, 32, 0},
    {0, 32, 32},
    {32, 0, 0},
    {32, 0, 32},
    {32, 32, 0},
    {42, 42, 42},
    {21, 21, 21},
    {0, 0, 63},
    {0, 63, 0},
    {0, 63, 63},
    {63, 0, 0},
    {63, 0, 63},
    {63, 63, 0},
    {63, 63, 63},
}};

// A 3-3-2 colour cube: entry 32·i + 4·j + k is (8·i + 7, 8·j + 7, 16·k + 15).
inline constexpr PaletteTable ColourCube332 = [] {
    PaletteTable cube{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 4; ++k)
                cube[32 * i + 4 * j + k] = {std::uint8_t(8 * i + 7), std::uint8_t(8 * j + 7),
                                            std::uint8_t(16 * k + 15)};
    return cube;
}();

} // namespace PCX
