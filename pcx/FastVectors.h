#pragma once
// The fast way's vector code (FastDecode.cpp is the rest of it).
//
// Inline here: what the windows' loops ask of each window, with SSE2, which every
// x86-64 processor has, or portable code elsewhere. In FastVectors.cpp: what is chosen
// at run time from what the processor has and the caller allows; each of those gives
// how much it did and leaves the rest to portable code.

#include "pcx/LoaderState.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PCX::detail {

// Windows are kWindow source bytes; wide windows twice that.
inline constexpr std::size_t kWindow = 32;
inline constexpr std::size_t kWide = 2 * kWindow;

// Bit i set when byte i of the window starts with two set bits.
inline std::uint64_t RunCodeMask(const std::uint8_t *window)
{
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(char(0xC0));
    auto half = [&](const std::uint8_t *bytes) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        return std::uint64_t(
            std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top), top))));
    };
    return half(window) | half(window + 16) << 16;
#else
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kWindow; ++i)
        mask |= std::uint64_t((window[i] & 0xC0) == 0xC0) << i;
    return mask;
#endif
}

// What the codes of a wide window can give at most: each byte that looks like a run
// code counts as its run's length, every other byte as 1.
inline std::size_t WideGrowthBound(const std::uint8_t *window)
{
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(char(0xC0));
    const __m128i low6 = _mm_set1_epi8(0x3F);
    const __m128i one = _mm_set1_epi8(1);
    __m128i sum = _mm_setzero_si128();
    for (std::size_t i = 0; i < kWide; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(window + i));
        const __m128i run = _mm_cmpeq_epi8(_mm_and_si128(v, top), top);
        const __m128i each =
            _mm_or_si128(_mm_and_si128(run, _mm_and_si128(v, low6)), _mm_andnot_si128(run, one));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(each, _mm_setzero_si128()));
    }
    return std::size_t(_mm_cvtsi128_si64(sum)) +
           std::size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
#else
    std::size_t bound = 0;
    for (std::size_t i = 0; i < kWide; ++i)
        bound += (window[i] & 0xC0) == 0xC0 ? window[i] & 0x3Fu : 1;
    return bound;
#endif
}

// The run codes among the set bits of high (bytes with both top bits set) of a stretch
// of source bytes that starts with a code: those set bits less the values of the run
// codes before them. Along a stretch of such bytes codes and values take turns from its
// first byte, a code, since the byte before it is a literal or a value; the carry of an
// addition picks out the stretches that start on an even place.
template <class Bits> inline Bits RunCodesAmong(Bits high)
{
    constexpr Bits kEven = Bits(0x5555555555555555ull);
    const Bits starts = high & Bits(~(high << 1));
    const Bits evenStretches = high & Bits(~(high + (starts & kEven)));
    return Bits((evenStretches & kEven) | (high & ~evenStretches & ~kEven));
}

// Chunks of short codes expanded in registers, where the processor has byte
// compression and the caller allows AVX-512.
inline constexpr std::size_t kChunk = 32;
// What a chunk can give at most: runs longer than 8 are left to the windows.
inline constexpr std::size_t kChunkMaxGrowth = 8 * kChunk;
bool CanExpandChunks(Vectors widest);
// Expands chunks from at, the start of a code, while left holds a chunk, buf (size
// bytes) has kChunkMaxGrowth bytes of room after c, and their codes stay short of the
// line's end at lineEnd; leaves at, left and c after the last chunk's last code.
void ExpandChunks(const std::uint8_t *&at, std::size_t &left, std::uint8_t *buf, std::size_t size,
                  std::size_t &c, std::size_t lineEnd);

// Spreads the plane bytes of 16-colour pixels into pixel bytes, a register at a time,
// with the widest vectors the processor has and widest allows; gives how many plane
// bytes of each plane it did.
std::size_t SpreadPlanesVectors(Vectors widest, const std::uint8_t *bytes, std::size_t bytesPerLine,
                                std::size_t planes, std::uint8_t *pixels);

// Interleaves three planes into blue-green-red triples, 16 pixels at a time; may store
// up to 4 bytes past the triples of the pixels it did, and reads 16 bytes of each plane
// at a time; gives the pixels it did.
std::size_t InterleaveVectors(const std::uint8_t *red, const std::uint8_t *green,
                              const std::uint8_t *blue, std::uint8_t *out, std::size_t width);

// Splits bytes into two pixel bytes each, the high nibble first; gives the bytes it did.
std::size_t SplitNibblesVectors(const std::uint8_t *bytes, std::size_t count, std::uint8_t *pixels);

} // namespace PCX::detail
