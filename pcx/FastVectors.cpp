#include "pcx/FastVectors.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace PCX::detail {

namespace {

#if defined(__x86_64__)
// What the processor has, asked once.
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
const bool kHasAvx512Gfni = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
const bool kHasVbmi2 = __builtin_cpu_supports("avx512vbmi2");
#endif

} // namespace

// --- Chunks of short codes --------------------------------------------------------------

bool CanExpandChunks(Vectors widest)
{
#if defined(__x86_64__)
    return widest >= Vectors::Avx512 && kHasVbmi2;
#else
    (void)widest;
    return false;
#endif
}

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
