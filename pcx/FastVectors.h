#pragma once
// The fast way's vector routines (FastDecode.cpp holds its tiers, which call them).
//
// Inline here: what the tiers' loops ask of each window or chunk, with SSE2, which every
// x86-64 processor has, or portable code elsewhere, and a chunk's expansion with AVX-512.
// In FastVectors.cpp: what is chosen at run time from what the processor has and the
// caller allows; each of those gives how much it did and leaves the rest to portable code.

#include "pcx/LoaderState.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

// GCC's AVX-512 intrinsics pass an undefined register where an operand goes unused,
// which its own flow analysis then reports in every file that inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace PCX::detail {

// A code byte whose two top bits are set starts a run; its low six bits are the run's
// length, so no run is longer than kMaxRun.
inline constexpr std::uint8_t kRunFlags = 0xC0;
inline constexpr std::size_t kMaxRun = 0x3F;
inline constexpr bool IsRunCode(std::uint8_t b)
{
    return (b & kRunFlags) == kRunFlags;
}
inline constexpr std::size_t RunLength(std::uint8_t code)
{
    return code & kMaxRun;
}

// Windows are kWindow source bytes; wide windows twice that.
inline constexpr std::size_t kWindow = 32;
inline constexpr std::size_t kWide = 2 * kWindow;

// Bit i set when byte i of the window starts with two set bits.
inline std::uint64_t RunCodeMask(const std::uint8_t *window)
{
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(char(kRunFlags));
    auto half = [&](const std::uint8_t *bytes) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        return std::uint64_t(
            std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top), top))));
    };
    return half(window) | half(window + 16) << 16;
#else
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kWindow; ++i)
        mask |= std::uint64_t(IsRunCode(window[i])) << i;
    return mask;
#endif
}

// What the codes of a wide window can give at most: each byte that looks like a run
// code counts as its run's length, every other byte as 1.
inline std::size_t WideGrowthBound(const std::uint8_t *window)
{
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(char(kRunFlags));
    const __m128i low6 = _mm_set1_epi8(char(kMaxRun));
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
        bound += IsRunCode(window[i]) ? RunLength(window[i]) : 1;
    return bound;
#endif
}

// The run codes among the set bits of high (bit i: byte i looks like a run code) of a
// stretch of source bytes that starts with a code: those set bits less the values of
// the run codes before them. Along a stretch of adjacent set bits, codes and values take
// turns from its first byte, which is a code, since the byte before it is a literal or
// a value. So a stretch that starts on an even place has its codes on the even places,
// one that starts on an odd place on the odd ones; adding a stretch's first bit to high
// carries through the stretch and clears it, which picks out the even-started ones.
//
//   place              7  6  5  4  3  2  1  0
//   byte              C2 C2 C2 07 C1 C5 C3 C4
//   high               1  1  1  0  1  1  1  1    stretches from 0 and from 5
//   starts             0  0  1  0  0  0  0  1
//   starts & even      0  0  0  0  0  0  0  1    the stretch from 5 starts on an odd place
//   high + that        1  1  1  1  0  0  0  0    the carry cleared places 0..3
//   evenStretches      0  0  0  0  1  1  1  1    high & ~(high + that)
//   run codes          1  0  1  0  0  1  0  1    even places of it, odd places of the rest
//
// C4 at 0 is a code (its value C3 at 1), C5 at 2 a code (value C1 at 3), 07 a literal,
// C2 at 5 a code (value C2 at 6), C2 at 7 a code whose value lies past the stretch.
template <class Bits> inline Bits RunCodesAmong(Bits high)
{
    constexpr Bits kEven = Bits(0x5555555555555555ull);
    const Bits starts = high & Bits(~(high << 1));
    const Bits evenStretches = high & Bits(~(high + (starts & kEven)));
    return Bits((evenStretches & kEven) | (high & ~evenStretches & ~kEven));
}

// Chunks of short codes expanded in registers, where the processor has byte
// compression and the caller allows AVX-512: each of a chunk's kChunk source bytes is
// copied into kSlots places, and of those as many are kept as the byte gives the line
// (1 for a literal, the run's length for a run's value, none for a run code); byte
// compression packs the kept ones together. A run longer than kSlots ends the chunk
// before its code.
inline constexpr std::size_t kChunk = 32;
inline constexpr std::size_t kSlots = 8;
// What a chunk can give at most, and the room its stores need: four registers of 64
// places, each of 8 source bytes' slots, stored one after another.
inline constexpr std::size_t kChunkMaxGrowth = kSlots * kChunk;
static_assert(kChunkMaxGrowth == 4 * 64 && kSlots * 8 == 64,
              "a chunk is four registers of 64 bytes, eight source bytes' slots each");
bool CanExpandChunks(Vectors widest);

// A chunk whose last byte is a run code leaves that run to the next chunk, whose first
// byte is the run's value.
struct Carry {
    bool pending = false;    // the next chunk starts with a carried run's value
    std::uint8_t length = 0; // that run's length, read only while pending
};

#if defined(__x86_64__)
#define PCX_CHUNK_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

// Expands the chunk at window into dest (kChunkMaxGrowth bytes of room) when its codes
// give fewer than room bytes; made is what it stored. Gives the source bytes it took:
// the whole chunk, so that where the next one starts never waits on this one's codes,
// or, before a run too long for its slots, the codes up to that run's code; 0 when it
// took nothing. carry passes a run code on the chunk's last byte to the next chunk.
PCX_CHUNK_TARGET inline std::size_t ExpandChunk(const std::uint8_t *window, std::uint8_t *dest,
                                                std::size_t room, Carry &carry, std::size_t &made)
{
    // The run codes, found as in a wide window. A carried value is no code, and the
    // byte after it starts a code whatever came before.
    const std::uint32_t carried = carry.pending ? 1 : 0;
    const __m512i top = _mm512_set1_epi8(char(kRunFlags));
    const __m512i bytes =
        _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(window)));
    const std::uint32_t high =
        std::uint32_t(_mm512_cmpeq_epi8_mask(_mm512_and_si512(bytes, top), top)) & ~carried;
    const std::uint32_t runs = RunCodesAmong(high);
    const std::uint32_t values = runs << 1 | carried;
    const std::uint32_t literals = ~runs & ~values;

    alignas(64) static constexpr std::array<std::uint8_t, 64> kBefore = [] {
        std::array<std::uint8_t, 64> before{};
        for (int i = 1; i < 64; ++i)
            before[i] = std::uint8_t(i - 1);
        return before;
    }();
    // Each value byte gets its run code's length, each literal 1.
    const __m512i lengths = _mm512_and_si512(bytes, _mm512_set1_epi8(char(kMaxRun)));
    __m512i shares = _mm512_mask_mov_epi8(
        _mm512_mask_set1_epi8(
            _mm512_maskz_permutexvar_epi8(values, _mm512_load_si512(kBefore.data()), lengths),
            carried, char(carry.length)),
        literals, _mm512_set1_epi8(1));
    std::size_t used = kChunk;
    if (const std::uint64_t tooLong =
            _mm512_cmpgt_epu8_mask(shares, _mm512_set1_epi8(char(kSlots)))) {
        // Only values are that long; their run code is the byte before. A long run
        // first, carried or not, is left to the windows.
        const std::size_t value = unsigned(std::countr_zero(tooLong));
        if (value < 2)
            return 0;
        used = value - 1;
        shares = _mm512_maskz_mov_epi8((std::uint64_t{1} << used) - 1, shares);
    }
    // Eight source bytes fill the 64 places of one register, and each keeps its first
    // shares[i] places.
    const __m512i eighth = _mm512_set_epi64(
        0x0707070707070707, 0x0606060606060606, 0x0505050505050505, 0x0404040404040404,
        0x0303030303030303, 0x0202020202020202, 0x0101010101010101, 0);
    const __m512i place = _mm512_set1_epi64(0x0706050403020100);
    __mmask64 keep[4];
    std::size_t total = 0;
    for (int part = 0; part < 4; ++part) {
        const __m512i from = _mm512_add_epi8(eighth, _mm512_set1_epi8(char(8 * part)));
        keep[part] = _mm512_cmplt_epu8_mask(place, _mm512_permutexvar_epi8(from, shares));
        total += std::size_t(std::popcount(keep[part]));
    }
    if (total >= room)
        return 0;
    std::uint8_t *out = dest;
    for (int part = 0; part < 4; ++part) {
        const __m512i from = _mm512_add_epi8(eighth, _mm512_set1_epi8(char(8 * part)));
        _mm512_storeu_si512(
            out, _mm512_maskz_compress_epi8(keep[part], _mm512_permutexvar_epi8(from, bytes)));
        out += std::popcount(keep[part]);
    }
    made = total;
    carry.pending = used == kChunk && (runs >> (kChunk - 1)) != 0;
    carry.length = carry.pending ? std::uint8_t(RunLength(window[kChunk - 1])) : 0;
    return used;
}
#endif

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
