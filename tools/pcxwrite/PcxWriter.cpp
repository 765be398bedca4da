/*
 * Builds PCX files in memory and writes them to disk. MakeHeader derives the size fields, and
 * BuildFile joins the serialized header, the separately encoded lines and an optional palette. The
 * caller lays out the raw lines to match the header, as BuildFile does not compare the two.
 */
#include "PcxWriter.h"

#include <fstream>
#include <stdexcept>

namespace pcxwrite {

Header MakeHeader(int width, int height, int bitsPerPixel, int planes)
{
    Header h;
    h.bitsPerPixel = std::uint8_t(bitsPerPixel);
    h.nPlanes = std::uint8_t(planes);
    // The maximum is the last pixel's coordinate, not the size: width 320 gives 319.
    h.xMax = std::uint16_t(width - 1);
    h.yMax = std::uint16_t(height - 1);
    const int bytes = (width * bitsPerPixel + 7) / 8;
    // An odd count gains one byte: 321 pixels of 4 bits need 161, stored as 162.
    h.bytesPerLine = std::uint16_t(bytes + (bytes & 1));
    return h;
}

Bytes HeaderBytes(const Header &h)
{
    Bytes out(128, 0);
    // Words go low byte first: 319, or 0x013F, becomes 3F 01.
    auto word = [&](std::size_t at, std::uint16_t v) {
        out[at] = std::uint8_t(v & 0xFF);
        out[at + 1] = std::uint8_t(v >> 8);
    };
    out[0] = h.manufacturer;
    out[1] = h.version;
    out[2] = h.encoding;
    out[3] = h.bitsPerPixel;
    word(4, h.xMin);
    word(6, h.yMin);
    word(8, h.xMax);
    word(10, h.yMax);
    word(12, h.hDpi);
    word(14, h.vDpi);
    // Byte 64, between the colour map and the plane count, stays zero, as does everything from 70
    // on.
    for (std::size_t i = 0; i < 48; ++i)
        out[16 + i] = h.colorMap[i];
    out[65] = h.nPlanes;
    word(66, h.bytesPerLine);
    word(68, h.paletteInfo);
    return out;
}

void EncodeLine(const std::uint8_t *line, std::size_t size, Bytes &out)
{
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = 1;
        // The count has the low six bits of its byte, hence the limit of 63.
        while (i + run < size && run < 63 && line[i + run] == line[i])
            ++run;
        // Five bytes of 07 become C5 07 and a lone C8 becomes C1 C8, as a bare C8 would read as a
        // count. A lone 20 stays as it is.
        if (run > 1 || line[i] >= 0xC0)
            out.push_back(std::uint8_t(0xC0 | run));
        out.push_back(line[i]);
        i += run;
    }
}

Bytes BuildFile(const Header &header, const Bytes &rawLines, std::size_t lineSize,
                const std::optional<std::array<std::uint8_t, 768>> &trailer)
{
    Bytes out = HeaderBytes(header);
    // A zero line size would never advance the loop. Bytes left over after the last whole line are
    // not written.
    if (lineSize > 0)
        for (std::size_t at = 0; at + lineSize <= rawLines.size(); at += lineSize)
            EncodeLine(rawLines.data() + at, lineSize, out);
    if (trailer) {
        out.push_back(12);
        out.insert(out.end(), trailer->begin(), trailer->end());
    }
    return out;
}

Bytes Concat(const Bytes &a, const Bytes &b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

void WriteFile(const std::string &path, const Bytes &bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

} // namespace pcxwrite
