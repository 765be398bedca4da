/*
 * Builds the seed files in memory from fixed numbers, so each call makes the same lines and codes.
 * Regular pictures go from a header through a generator of raw lines to pcxwrite::BuildFile, while
 * codes() puts ready-made codes after a header, so that runs may ignore the line structure.
 * Seeds() also changes single header fields to reach version rules and extreme sizes; such a
 * change must come after MakeHeader and before the header is turned into bytes.
 */
#include "PcxSeeds.h"

#include <array>
#include <cstdint>

namespace pcxseeds {
namespace {

using pcxwrite::Bytes;
using pcxwrite::Header;
using pcxwrite::MakeHeader;

// Raw lines with some runs and some literals, so both kinds of code appear.
Bytes pattern(std::size_t size)
{
    Bytes raw(size);
    // Starts 193, 0, 0, 193, 0, 37, 230: equal neighbours make runs, and 193 and 230 are too high
    // to stand as literals.
    for (std::size_t i = 0; i < size; ++i)
        raw[i] = std::uint8_t((i / 5) * 37 + (i % 3 == 0 ? 0xC1 : 0));
    return raw;
}

std::array<std::uint8_t, 768> trailer()
{
    std::array<std::uint8_t, 768> t{};
    // 768 bytes are 256 colours of three; the values wrap at 256, so that i = 37 gives 3, one of
    // the small values that version 2 scales.
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = std::uint8_t(i * 7);
    return t;
}

Bytes picture(const Header &h, int height, bool withTrailer)
{
    const std::size_t line = std::size_t(h.bytesPerLine) * h.nPlanes;
    return pcxwrite::BuildFile(h, pattern(line * height), line,
                               withTrailer ? std::optional(trailer()) : std::nullopt);
}

Bytes kind(int width, int height, int bits, int planes, bool withTrailer = false)
{
    return picture(MakeHeader(width, height, bits, planes), height, withTrailer);
}

Bytes codes(const Header &h, const Bytes &data)
{
    return pcxwrite::Concat(pcxwrite::HeaderBytes(h), data);
}

std::uint32_t nextRandom(std::uint32_t &state)
{
    // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat quickly, so
    // the low eight are dropped: state 1 gives 3967065.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Photo-like lines: a gradient with noise and a few repeats, so runs are short and
// bytes of 0xC0 and above, written as runs of one, are frequent.
Bytes photoLines(std::size_t size, std::uint32_t state)
{
    Bytes raw(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint32_t r = nextRandom(state);
        // The test for i > 0 keeps the repeat from reading before the buffer. At i = 100 a fresh
        // value is 42 plus 0 to 28; sums past 255 wrap.
        raw[i] = i > 0 && r % 5 == 0 ? raw[i - 1] : std::uint8_t(i * 3 / 7 + r % 29);
    }
    return raw;
}

// Flat lines: a few long stretches of one value each.
Bytes flatLines(std::size_t size, std::uint32_t state)
{
    Bytes raw(size);
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint32_t r = nextRandom(state);
        if (r % 300 == 0)
            value = std::uint8_t(r >> 9);
        raw[i] = value;
    }
    return raw;
}

// Codes that ignore where lines end: literals, runs of every length from 0 to 63 and
// run codes whose value byte looks like a run code itself.
Bytes randomCodes(std::size_t size, std::uint32_t state)
{
    Bytes data;
    while (data.size() < size) {
        const std::uint32_t r = nextRandom(state);
        if (r % 4 == 0) {
            // r % 4 is 0 here, so the count is taken above those two bits; r % 64 would give only
            // multiples of 4. The pair can make data one byte longer than size.
            data.push_back(std::uint8_t(0xC0 | (r >> 3) % 64));
            data.push_back(std::uint8_t(r >> 12));
        } else {
            data.push_back(std::uint8_t((r >> 4) % 0xC0));
        }
    }
    return data;
}

// Pictures wide enough for the loader's longest windows and its shuffles.
Bytes wide(const Header &h, bool photo, std::uint32_t state, bool withTrailer = false)
{
    const std::size_t line = std::size_t(h.bytesPerLine) * h.nPlanes;
    // The header gives the row count here, so its y range must not be reversed.
    const std::size_t size = line * (h.yMax - h.yMin + 1u);
    return pcxwrite::BuildFile(h, photo ? photoLines(size, state) : flatLines(size, state), line,
                               withTrailer ? std::optional(trailer()) : std::nullopt);
}

} // namespace

std::vector<Seed> Seeds()
{
    std::vector<Seed> seeds = {
        {"mono.pcx", kind(37, 9, 1, 1)},          {"planar2.pcx", kind(19, 6, 1, 2)},
        {"planar3.pcx", kind(21, 5, 1, 3)},       {"planar16.pcx", kind(40, 8, 1, 4)},
        {"planar8.pcx", kind(16, 4, 1, 8)},       {"palette256.pcx", kind(33, 12, 8, 1, true)},
        {"planes2.pcx", kind(9, 4, 8, 2)},        {"truecolour.pcx", kind(29, 7, 8, 3)},
        {"rgba.pcx", kind(15, 6, 8, 4)},          {"planes5.pcx", kind(7, 3, 8, 5)},
        {"packed16.pcx", kind(12, 3, 4, 1)},      {"packed16-odd.pcx", kind(13, 5, 4, 1)},
        {"depth4-planes2.pcx", kind(6, 3, 4, 2)}, {"depth16.pcx", kind(6, 3, 16, 1)},
        {"depth24.pcx", kind(6, 3, 24, 1)},       {"depth32.pcx", kind(6, 3, 32, 1)},
    };

    Header v3 = MakeHeader(16, 4, 1, 4);
    // Version 3 makes the loader take its default 16 colours instead of the header's.
    v3.version = 3;
    seeds.push_back({"planar16-version3.pcx", picture(v3, 4, false)});
    Header packedV3 = MakeHeader(9, 3, 4, 1);
    packedV3.version = 3;
    seeds.push_back({"packed16-version3.pcx", picture(packedV3, 3, false)});
    Header v2 = MakeHeader(8, 2, 8, 1);
    // Version 2 multiplies palette values below 4 by 85, and the trailer holds such values: 3
    // becomes 255.
    v2.version = 2;
    seeds.push_back({"palette256-version2.pcx", picture(v2, 2, true)});

    // Long lines of every kind, photo-like and flat, and codes across line ends.
    seeds.push_back({"wide-truecolour-photo.pcx", wide(MakeHeader(701, 8, 8, 3), true, 1)});
    seeds.push_back({"wide-truecolour-flat.pcx", wide(MakeHeader(2999, 4, 8, 3), false, 2)});
    seeds.push_back({"wide-palette256-photo.pcx", wide(MakeHeader(1501, 6, 8, 1), true, 3, true)});
    seeds.push_back({"wide-planar16-photo.pcx", wide(MakeHeader(1203, 6, 1, 4), true, 4)});
    seeds.push_back({"wide-mono-photo.pcx", wide(MakeHeader(3001, 5, 1, 1), true, 5)});
    seeds.push_back({"wide-packed16-photo.pcx", wide(MakeHeader(2001, 6, 4, 1), true, 8)});
    seeds.push_back({"wide-packed16-flat.pcx", wide(MakeHeader(3000, 4, 4, 1), false, 9)});
    seeds.push_back(
        {"wide-packed16-codes.pcx", codes(MakeHeader(1203, 10, 4, 1), randomCodes(8000, 10))});
    seeds.push_back(
        {"wide-truecolour-codes.pcx", codes(MakeHeader(650, 12, 8, 3), randomCodes(24000, 6))});
    seeds.push_back(
        {"wide-palette256-codes.pcx", codes(MakeHeader(1500, 10, 8, 1), randomCodes(12000, 7))});

    // Runs that cross the end of a line, and counts of zero.
    Header narrow = MakeHeader(1, 3, 8, 3);
    narrow.bytesPerLine = 1;
    // A line is 3 bytes: 1 and 2, then a run of 63 whose surplus is not carried over. The second
    // line passes the empty run 0xC0, 9 and takes 4, 5, 6; the third reads zeros past the end.
    seeds.push_back({"run-past-line-end.pcx", codes(narrow, {1, 2, 0xFF, 3, 0xC0, 9, 4, 5, 6})});
    Header planesRun = MakeHeader(8, 2, 1, 4);
    planesRun.bytesPerLine = 1;
    // Six bytes of 0xFF for a line of four planes: planes 4 and 5 add their bits too, making every
    // pixel of the first row 63.
    seeds.push_back({"planes-run-past-line-end.pcx", codes(planesRun, {0xC6, 0xFF, 0x0F})});
    Header packedRun = MakeHeader(3, 3, 4, 1);
    packedRun.bytesPerLine = 1;
    // One byte a line for three pixels: the first line's surplus makes them 9, 14, 9, and the
    // second, 0x12, gives 1, 2, 0.
    seeds.push_back({"packed16-run-past-line-end.pcx", codes(packedRun, {0xFF, 0x9E, 0x12, 0xC0})});

    // Malformed headers.
    seeds.push_back({"empty.pcx", {}});
    // The header bytes not given read as zeros, which makes a 1 x 1 picture with no planes.
    seeds.push_back({"short-header.pcx", Bytes{10, 5, 1, 8, 0, 0}});
    Header wrong = MakeHeader(4, 4, 8, 1);
    wrong.manufacturer = 11;
    seeds.push_back({"not-pcx.pcx", pcxwrite::HeaderBytes(wrong)});
    seeds.push_back({"depth2.pcx", pcxwrite::HeaderBytes(MakeHeader(4, 4, 2, 1))});
    Header width0 = MakeHeader(1, 4, 8, 3);
    width0.xMin = 1, width0.xMax = 0;
    seeds.push_back({"width0.pcx", codes(width0, Bytes(12, 0xC3))});
    Header height0 = MakeHeader(4, 1, 8, 3);
    height0.yMin = 1, height0.yMax = 0;
    seeds.push_back({"height0.pcx", codes(height0, {1, 2, 3})});
    Header wrapped = MakeHeader(4, 4, 1, 1);
    wrapped.xMin = 10, wrapped.xMax = 8; // width 65535
    wrapped.yMax = 0;
    seeds.push_back({"width-wraps.pcx", codes(wrapped, {0xFF, 0xAA})});
    Header wideLine = MakeHeader(3, 2, 8, 1);
    wideLine.bytesPerLine = 0xFFFF;
    // With a height of 0 no lines are written, so the palette bytes are read as codes, then zeros.
    seeds.push_back({"bytesperline-ffff.pcx", picture(wideLine, 0, true)});
    Header manyPlanes = MakeHeader(5, 2, 1, 255);
    manyPlanes.bytesPerLine = 3;
    // A line is 765 bytes, which takes 13 runs of 63; the second line gets the 7 runs left, then
    // zeros.
    seeds.push_back({"planes255.pcx", codes(manyPlanes, Bytes(40, 0xFF))});
    Header manyBytePlanes = MakeHeader(5, 2, 8, 255);
    seeds.push_back({"byteplanes255.pcx", codes(manyBytePlanes, Bytes(40, 0xFE))});
    Header noTrailer = MakeHeader(4, 2, 8, 1);
    seeds.push_back({"no-trailer.pcx", codes(noTrailer, {1, 2, 3, 4})});
    Header huge = MakeHeader(1, 1, 8, 3);
    huge.xMax = 65534, huge.yMax = 65534;
    seeds.push_back({"over-bitmap-limit.pcx", pcxwrite::HeaderBytes(huge)});
    return seeds;
}

} // namespace pcxseeds
