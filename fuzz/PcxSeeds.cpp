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
    for (std::size_t i = 0; i < size; ++i)
        raw[i] = std::uint8_t((i / 5) * 37 + (i % 3 == 0 ? 0xC1 : 0));
    return raw;
}

std::array<std::uint8_t, 768> trailer()
{
    std::array<std::uint8_t, 768> t{};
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

} // namespace

std::vector<Seed> Seeds()
{
    std::vector<Seed> seeds = {
        {"mono.pcx", kind(37, 9, 1, 1)},    {"planar2.pcx", kind(19, 6, 1, 2)},
        {"planar3.pcx", kind(21, 5, 1, 3)}, {"planar16.pcx", kind(40, 8, 1, 4)},
        {"planar8.pcx", kind(16, 4, 1, 8)}, {"palette256.pcx", kind(33, 12, 8, 1, true)},
        {"planes2.pcx", kind(9, 4, 8, 2)},  {"truecolour.pcx", kind(29, 7, 8, 3)},
        {"rgba.pcx", kind(15, 6, 8, 4)},    {"planes5.pcx", kind(7, 3, 8, 5)},
        {"depth4.pcx", kind(12, 3, 4, 1)},  {"depth16.pcx", kind(6, 3, 16, 1)},
        {"depth24.pcx", kind(6, 3, 24, 1)}, {"depth32.pcx", kind(6, 3, 32, 1)},
    };

    Header v3 = MakeHeader(16, 4, 1, 4);
    v3.version = 3;
    seeds.push_back({"planar16-version3.pcx", picture(v3, 4, false)});
    Header v2 = MakeHeader(8, 2, 8, 1);
    v2.version = 2;
    seeds.push_back({"palette256-version2.pcx", picture(v2, 2, true)});

    // Runs that cross the end of a line, and counts of zero.
    Header narrow = MakeHeader(1, 3, 8, 3);
    narrow.bytesPerLine = 1;
    seeds.push_back({"run-past-line-end.pcx", codes(narrow, {1, 2, 0xFF, 3, 0xC0, 9, 4, 5, 6})});
    Header planesRun = MakeHeader(8, 2, 1, 4);
    planesRun.bytesPerLine = 1;
    seeds.push_back({"planes-run-past-line-end.pcx", codes(planesRun, {0xC6, 0xFF, 0x0F})});

    // Malformed headers.
    seeds.push_back({"empty.pcx", {}});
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
    seeds.push_back({"bytesperline-ffff.pcx", picture(wideLine, 0, true)});
    Header manyPlanes = MakeHeader(5, 2, 1, 255);
    manyPlanes.bytesPerLine = 3;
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
