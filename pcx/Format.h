#pragma once
// What a PCX file holds, as the loader keeps it: the header's fields, palettes of 6-bit
// colours, and the texts of a rejected header.

#include <array>
#include <cstdint>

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

// Why a header was rejected, and the error text of each reason.
enum class Rejection {
    None,             // the header passed
    NotAPCXFile,      // the first byte is not 10
    NotAValidPCXFile, // a depth and planes the loader cannot show
};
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
