#include "pcx/FastVectors.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// GCC's AVX-512 intrinsics pass an undefined register where an operand goes unused,
// which its own flow analysis then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace PCX::detail {

namespace {

#if defined(__x86_64__)
// What the processor has, asked once.
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
const bool kHasAvx512Gfni = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
const bool kHasVbmi2 = __builtin_cpu_supports("avx512vbmi2");

// --- Chunks of short codes ----------------------------------------------------------

// Photographs are mostly literals and runs of 1 to 3 bytes, which the windows' walk from
// run to run pays for one by one. A chunk of kChunk source bytes is instead expanded in
// registers: each source byte is copied into kSlots places, and of those as many are
// kept as the byte gives the line (1 for a literal, the run's length for a run's value,
// none for a run code); byte compression packs the kept ones together. A run longer
// than kSlots ends the chunk before its code and is stored on its own.
constexpr std::size_t kSlots = kChunkMaxGrowth / kChunk;

#define PCX_VBMI2 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

// A chunk whose last byte is a run code leaves its value to the next chunk.
struct Carry {
    std::uint32_t value = 0; // 1 when the chunk's first byte is that value
    std::uint8_t length = 0; // the run's length
};

// Expands the chunk at window into dest (kChunkMaxGrowth bytes of room) when its codes
// give fewer than room bytes; made is what it stored. Gives the source bytes it took:
// the whole chunk, so that where the next one starts never waits on this one's codes,
// or, before a run too long for its slots, the codes up to that run's code; 0 when it
// took nothing.
PCX_VBMI2 inline std::size_t expandChunk(const std::uint8_t *window, std::uint8_t *dest,
                                         std::size_t room, Carry &carry, std::size_t &made)
{
    // The run codes, found as in a wide window. A carried value is no code, and the
    // byte after it starts a code whatever came before.
    const __m512i top = _mm512_set1_epi8(char(0xC0));
    const __m512i bytes =
        _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(window)));
    const std::uint32_t high =
        std::uint32_t(_mm512_cmpeq_epi8_mask(_mm512_and_si512(bytes, top), top)) & ~carry.value;
    const std::uint32_t runs = RunCodesAmong(high);
    const std::uint32_t values = runs << 1 | carry.value;
    const std::uint32_t literals = ~runs & ~values;

    alignas(64) static constexpr std::array<std::uint8_t, 64> kBefore = [] {
        std::array<std::uint8_t, 64> before{};
        for (int i = 1; i < 64; ++i)
            before[i] = std::uint8_t(i - 1);
        return before;
    }();
    // Each value byte gets its run code's length, each literal 1.
    const __m512i lengths = _mm512_and_si512(bytes, _mm512_set1_epi8(0x3F));
    __m512i shares = _mm512_mask_mov_epi8(
        _mm512_mask_set1_epi8(
            _mm512_maskz_permutexvar_epi8(values, _mm512_load_si512(kBefore.data()), lengths),
            carry.value, char(carry.length)),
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
    carry.value = used == kChunk ? runs >> 31 : 0;
    carry.length = window[kChunk - 1] & 0x3F;
    return used;
}

#endif

} // namespace

bool CanExpandChunks(Vectors widest)
{
#if defined(__x86_64__)
    return widest >= Vectors::Avx512 && kHasVbmi2;
#else
    (void)widest;
    return false;
#endif
}

#if defined(__x86_64__)
PCX_VBMI2 void ExpandChunks(const std::uint8_t *&atRef, std::size_t &leftRef, std::uint8_t *buf,
                            std::size_t size, std::size_t &cRef, std::size_t lineEnd)
{
    // A long run first is a flat stretch, which no chunk takes: not worth the registers.
    if (leftRef == 0 || ((atRef[0] & 0xC0) == 0xC0 && (atRef[0] & 0x3F) > kSlots))
        return;
    const std::uint8_t *at = atRef;
    std::size_t left = leftRef, c = cRef;
    Carry carry;
    std::size_t made = 0;
    while (left >= kChunk && c + kChunkMaxGrowth <= size) {
        const std::size_t used = expandChunk(at, buf + c, lineEnd - c, carry, made);
        if (used == 0)
            break;
        c += made;
        at += used;
        left -= used;
        if (used < kChunk) {
            // The long run the chunk stopped at, unless it reaches the line's end; its
            // code and value lie in the chunk.
            const std::size_t length = at[0] & 0x3Fu;
            if (c + length >= lineEnd || c + 64 > size)
                break;
            _mm512_storeu_si512(buf + c, _mm512_set1_epi8(char(at[1])));
            c += length;
            at += 2;
            left -= 2;
        }
    }
    // Give back a carried value: the next code starts at its run code, which gave nothing.
    if (carry.value) {
        --at;
        ++left;
    }
    atRef = at;
    leftRef = left;
    cRef = c;
}
#else
void ExpandChunks(const std::uint8_t *&, std::size_t &, std::uint8_t *, std::size_t, std::size_t &,
                  std::size_t)
{
}
#endif

// --- 16-colour planes -------------------------------------------------------------------

namespace {

// Each plane byte is copied into the 8 bytes of its pixels, each of those keeping one
// bit, most significant first, as the plane's weight.
#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t spreadAvx2(const std::uint8_t *bytes,
                                                       std::size_t bytesPerLine, std::size_t planes,
                                                       std::uint8_t *pixels)
{
    // Byte shuffles stay within 16-byte lanes: each lane picks two of the four bytes.
    const __m256i toPixels = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, //
                                              2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(0x0102040810204080); // 0x80, 0x40, .. 0x01
    std::size_t i = 0;
    for (; i + 4 <= bytesPerLine; i += 4) {
        __m256i sum = _mm256_setzero_si256();
        for (std::size_t plane = 0; plane < planes; ++plane) {
            std::int32_t four;
            std::memcpy(&four, bytes + plane * bytesPerLine + i, 4);
            const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(four), toPixels);
            const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
            sum = _mm256_or_si256(sum, _mm256_and_si256(set, _mm256_set1_epi8(char(1 << plane))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels + 8 * i), sum);
    }
    return i;
}

// With AVX-512 the planes' bytes of 8 plane bytes' pixels are gathered into one register
// and turned by two transpositions: of bytes, so that each 64-bit lane holds one byte of
// every plane, and of bits within each lane (an affine transformation over GF(2)), so
// that each byte holds one pixel's bit of every plane.
__attribute__((target("avx512f,avx512bw,avx512vbmi,gfni"))) std::size_t
spreadAvx512(const std::uint8_t *bytes, std::size_t bytesPerLine, std::size_t planes,
             std::uint8_t *pixels)
{
    // Byte q of lane j takes plane 7 − q's byte j: the plane order the bit transposition
    // below reverses again.
    alignas(64) static constexpr std::array<std::uint8_t, 64> kByLane = [] {
        std::array<std::uint8_t, 64> order{};
        for (int j = 0; j < 8; ++j)
            for (int q = 0; q < 8; ++q)
                order[8 * j + q] = std::uint8_t(8 * (7 - q) + j);
        return order;
    }();
    const __m512i byLane = _mm512_load_si512(kByLane.data());
    // Byte k of each lane selects bit 7 − k of every plane's byte: pixel k of the eight.
    const __m512i pixelBits = _mm512_set1_epi64(0x0102040810204080);
    auto eightOf = [bytes, bytesPerLine](std::size_t plane, std::size_t at) {
        std::int64_t eight;
        std::memcpy(&eight, bytes + plane * bytesPerLine + at, 8);
        return eight;
    };
    std::size_t i = 0;
    for (; i + 8 <= bytesPerLine; i += 8) {
        // Lane p holds plane p's eight bytes; lanes past the planes stay 0.
        __m512i rows = _mm512_setzero_si512();
        for (std::size_t plane = 0; plane < planes; ++plane)
            rows = _mm512_mask_set1_epi64(rows, __mmask8(1u << plane), eightOf(plane, i));
        _mm512_storeu_si512(
            pixels + 8 * i,
            _mm512_gf2p8affine_epi64_epi8(pixelBits, _mm512_permutexvar_epi8(byLane, rows), 0));
    }
    return i;
}
#endif

} // namespace

std::size_t SpreadPlanesVectors(Vectors widest, const std::uint8_t *bytes, std::size_t bytesPerLine,
                                std::size_t planes, std::uint8_t *pixels)
{
#if defined(__x86_64__)
    if (widest >= Vectors::Avx512 && kHasAvx512Gfni)
        return spreadAvx512(bytes, bytesPerLine, planes, pixels);
    if (widest >= Vectors::Avx2 && kHasAvx2)
        return spreadAvx2(bytes, bytesPerLine, planes, pixels);
#else
    (void)widest, (void)bytes, (void)bytesPerLine, (void)planes, (void)pixels;
#endif
    return 0;
}

// --- Triples ----------------------------------------------------------------------------

namespace {

#if defined(__x86_64__)
// Byte k of the 16 that kTriples[j][q] picks for output block j (bytes 16·j ..
// 16·j + 15 of 16 pixels' triples) is the place of that byte's pixel in plane q (0
// blue, 1 green, 2 red), or -128 (nothing) when the byte is another plane's.
constexpr std::array<std::array<std::array<std::int8_t, 16>, 3>, 3> kTriples = [] {
    std::array<std::array<std::array<std::int8_t, 16>, 3>, 3> picks{};
    for (int j = 0; j < 3; ++j)
        for (int q = 0; q < 3; ++q)
            for (int k = 0; k < 16; ++k)
                picks[j][q][k] = (16 * j + k) % 3 == q ? std::int8_t((16 * j + k) / 3) : -128;
    return picks;
}();

// Interleaves 16 pixels at a time, each 16 bytes of triples gathered from the three
// planes by byte shuffles; gives the number of pixels done.
__attribute__((target("ssse3"))) std::size_t
interleaveShuffled(const std::uint8_t *red, const std::uint8_t *green, const std::uint8_t *blue,
                   std::uint8_t *out, std::size_t width)
{
    __m128i picks[3][3];
    for (int j = 0; j < 3; ++j)
        for (int q = 0; q < 3; ++q)
            picks[j][q] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kTriples[j][q].data()));
    std::size_t t = 0;
    for (; t + 16 <= width; t += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blue + t));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(green + t));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(red + t));
        for (int j = 0; j < 3; ++j) {
            const __m128i bytes = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(b, picks[j][0]), _mm_shuffle_epi8(g, picks[j][1])),
                _mm_shuffle_epi8(r, picks[j][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * t + 16 * j), bytes);
        }
    }
    return t;
}
#endif

} // namespace

std::size_t InterleaveVectors(const std::uint8_t *red, const std::uint8_t *green,
                              const std::uint8_t *blue, std::uint8_t *out, std::size_t width)
{
    std::size_t t = 0;
#if defined(__x86_64__)
    if (kHasSsse3)
        t = interleaveShuffled(red, green, blue, out, width);
#endif
#if defined(__SSE2__)
    // 16 pixels at a time: the planes are unpacked into blue-green-red-0 words,
    // and each 4 of those are packed into 12 bytes and stored as 16; the next
    // store overwrites the 4 extra, and the last one ends inside 3 × Width.
    const __m128i zero = _mm_setzero_si128();
    const __m128i low3 = _mm_set1_epi64x(0xFFFFFF);
    const __m128i next3 = _mm_set1_epi64x(0xFFFFFF000000);
    const __m128i lowHalf = _mm_set_epi64x(0, -1);
    auto pack4 = [&](__m128i words, std::uint8_t *dest) {
        const __m128i six = _mm_or_si128(_mm_and_si128(words, low3),
                                         _mm_and_si128(_mm_srli_epi64(words, 8), next3));
        const __m128i twelve = _mm_or_si128(_mm_and_si128(six, lowHalf),
                                            _mm_srli_si128(_mm_andnot_si128(lowHalf, six), 2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dest), twelve);
    };
    for (; t + 18 <= width; t += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blue + t));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(green + t));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(red + t));
        const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
        const __m128i rLow = _mm_unpacklo_epi8(r, zero), rHigh = _mm_unpackhi_epi8(r, zero);
        std::uint8_t *dest = out + 3 * t;
        pack4(_mm_unpacklo_epi16(bgLow, rLow), dest);
        pack4(_mm_unpackhi_epi16(bgLow, rLow), dest + 12);
        pack4(_mm_unpacklo_epi16(bgHigh, rHigh), dest + 24);
        pack4(_mm_unpackhi_epi16(bgHigh, rHigh), dest + 36);
    }
#else
    (void)red, (void)green, (void)blue, (void)out, (void)width;
#endif
    return t;
}

// --- Nibbles ----------------------------------------------------------------------------

std::size_t SplitNibblesVectors(const std::uint8_t *bytes, std::size_t count, std::uint8_t *pixels)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i low4 = _mm_set1_epi8(0x0F);
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), low4);
        const __m128i low = _mm_and_si128(v, low4);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + 2 * i), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels + 2 * i + 16),
                         _mm_unpackhi_epi8(high, low));
    }
#else
    (void)bytes, (void)count, (void)pixels;
#endif
    return i;
}

} // namespace PCX::detail
