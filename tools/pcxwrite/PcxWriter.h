#pragma once
// A small PCX writer for test fixtures, sample pictures and fuzzing seeds. It writes
// exactly the header fields it is given, so tests can build malformed files too.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pcxwrite {

using Bytes = std::vector<std::uint8_t>;

struct Header {
    std::uint8_t manufacturer = 10;
    std::uint8_t version = 5;
    std::uint8_t encoding = 1;
    std::uint8_t bitsPerPixel = 8;
    std::uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::uint16_t hDpi = 72, vDpi = 72;
    std::array<std::uint8_t, 48> colorMap{}; // 16 RGB triples
    std::uint8_t nPlanes = 1;
    std::uint16_t bytesPerLine = 0;
    std::uint16_t paletteInfo = 1;
};

// A header for a width × height picture, with the usual even BytesPerLine.
Header MakeHeader(int width, int height, int bitsPerPixel, int planes);

// The 128 header bytes.
Bytes HeaderBytes(const Header &header);

// Run-length encodes one scan line (all its planes) as common encoders do: runs of up
// to 63, lone bytes of 0xC0 and above as runs of one.
void EncodeLine(const std::uint8_t *line, std::size_t size, Bytes &out);

// A whole file: the header, each line of lineSize raw bytes encoded, and, when given,
// the 256-colour trailer (marker 12 and 768 bytes).
Bytes BuildFile(const Header &header, const Bytes &rawLines, std::size_t lineSize,
                const std::optional<std::array<std::uint8_t, 768>> &trailer = std::nullopt);

// A file from header bytes and already encoded data, as given.
Bytes Concat(const Bytes &a, const Bytes &b);

void WriteFile(const std::string &path, const Bytes &bytes);

} // namespace pcxwrite
