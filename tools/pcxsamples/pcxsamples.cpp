// pcxsamples DIR: writes one PCX picture of every kind the program previews, so that a
// new checkout has something to look at.

#include "PcxWriter.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

namespace {

using pcxwrite::Bytes;

// A smooth pattern in 0..1 that looks like something at any size.
double plasma(int x, int y, int w, int h, double phase)
{
    // Both waves swing by at most 0.25 around 0.5, so the result stays within 0..1; the callers
    // scale it to an index or a byte without clamping.
    const double u = double(x) / w, v = double(y) / h;
    return 0.5 + 0.25 * std::sin(9 * u + phase) + 0.25 * std::cos(7 * v * (1 + u) - phase);
}

// Draws rings 12 pixels wide around the centre: even rings hold a checkerboard of 4-pixel squares,
// odd ones are solid white. Entry 0 of the colour map keeps its zeros, so unset bits are black.
Bytes monochrome()
{
    const int w = 320, h = 200;
    auto header = pcxwrite::MakeHeader(w, h, 1, 1);
    header.colorMap[3] = header.colorMap[4] = header.colorMap[5] = 255; // entry 1 white
    Bytes raw(std::size_t(header.bytesPerLine) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // At x = 172, y = 100 the distance is 12, which falls in ring 1 and gives white. At
            // the centre the ring is 0 and the squares decide: 40 + 25 is odd, so white too.
            const double dx = x - w / 2.0, dy = y - h / 2.0;
            const bool white =
                int(std::sqrt(dx * dx + dy * dy) / 12) % 2 == 0 ? (x / 4 + y / 4) % 2 : 1;
            // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of the
            // row.
            if (white)
                raw[std::size_t(y) * header.bytesPerLine + x / 8] |= std::uint8_t(0x80 >> (x % 8));
        }
    return pcxwrite::BuildFile(header, raw, header.bytesPerLine);
}

// The classic 16-colour display palette, into the header's colour map.
void egaColours(pcxwrite::Header &header)
{
    const std::uint8_t ega[16][3] = {
        {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
        {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
        {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
        {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    // Entry i takes three bytes from 3 * i, so entry 6, the brown, fills bytes 18 to 20.
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            header.colorMap[3 * i + c] = ega[i][c];
}

// Spreads each pixel's 4-bit index over four planes, one bit in each. A raw line holds the planes
// one after another, 40 bytes each and 160 in all.
Bytes planar16()
{
    const int w = 320, h = 200;
    auto header = pcxwrite::MakeHeader(w, h, 1, 4);
    egaColours(header);
    const std::size_t bpl = header.bytesPerLine, line = 4 * bpl;
    Bytes raw(line * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The factor stays below 16 so that a pattern value of 1 gives index 15; 16 would need
            // a fifth plane.
            const int index = int(plasma(x, y, w, h, 0.3) * 15.99);
            // Plane p takes bit p: index 5 sets the pixel's bit in planes 0 and 2.
            for (int p = 0; p < 4; ++p)
                if (index & (1 << p))
                    raw[y * line + p * bpl + x / 8] |= std::uint8_t(0x80 >> (x % 8));
        }
    return pcxwrite::BuildFile(header, raw, line);
}

// 16 colours with 4 bits a pixel in one plane, two pixels a byte; an odd width.
Bytes packed16()
{
    const int w = 321, h = 200;
    auto header = pcxwrite::MakeHeader(w, h, 4, 1);
    egaColours(header);
    const std::size_t bpl = header.bytesPerLine;
    Bytes raw(bpl * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int index = int(plasma(x, y, w, h, 2.4) * 15.99);
            // The even pixel goes in the high half of the byte and the odd one in the low half.
            // Combining them with OR relies on the buffer starting as zeros.
            raw[y * bpl + x / 2] |= std::uint8_t(x % 2 ? index : index << 4);
        }
    return pcxwrite::BuildFile(header, raw, bpl);
}

// Uses one byte a pixel as the index; 256 colours do not fit the header's 48-byte map, so the
// palette goes to BuildFile as the trailer.
Bytes palette256()
{
    const int w = 320, h = 240;
    auto header = pcxwrite::MakeHeader(w, h, 8, 1);
    std::array<std::uint8_t, 768> palette{};
    for (int i = 0; i < 256; ++i) {
        // The index runs once round the circle, with the three channels a third of a turn apart,
        // so the last colour meets the first. Each channel stays within 0..255.
        const double t = i / 255.0 * 6.2832;
        palette[3 * i] = std::uint8_t(127.5 + 127.5 * std::sin(t));
        palette[3 * i + 1] = std::uint8_t(127.5 + 127.5 * std::sin(t + 2.094));
        palette[3 * i + 2] = std::uint8_t(127.5 + 127.5 * std::sin(t + 4.189));
    }
    Bytes raw(std::size_t(header.bytesPerLine) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            raw[std::size_t(y) * header.bytesPerLine + x] =
                std::uint8_t(plasma(x, y, w, h, 1.1) * 255);
    return pcxwrite::BuildFile(header, raw, header.bytesPerLine, palette);
}

// Stores each line as a red, a green and a blue plane of 400 bytes. Red grows to the right and
// blue downwards; dividing by w - 1 and h - 1 lets them reach 255 at the last column and row.
Bytes trueColour()
{
    const int w = 400, h = 300;
    auto header = pcxwrite::MakeHeader(w, h, 8, 3);
    const std::size_t bpl = header.bytesPerLine, line = 3 * bpl;
    Bytes raw(line * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            raw[y * line + x] = std::uint8_t(255.0 * x / (w - 1));
            raw[y * line + bpl + x] = std::uint8_t(255 * plasma(x, y, w, h, 2.0));
            raw[y * line + 2 * bpl + x] = std::uint8_t(255.0 * y / (h - 1));
        }
    return pcxwrite::BuildFile(header, raw, line);
}

} // namespace

// DIR has to exist, since opening a file for writing creates no directories. The first failed
// write ends the run with 1 and leaves the earlier pictures in place; a wrong argument count
// returns 2.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: pcxsamples DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    try {
        pcxwrite::WriteFile(dir + "/mono.pcx", monochrome());
        pcxwrite::WriteFile(dir + "/planar16.pcx", planar16());
        pcxwrite::WriteFile(dir + "/packed16.pcx", packed16());
        pcxwrite::WriteFile(dir + "/palette256.pcx", palette256());
        pcxwrite::WriteFile(dir + "/truecolour.pcx", trueColour());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pcxsamples: %s\n", e.what());
        return 1;
    }
    return 0;
}
