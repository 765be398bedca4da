// The fast way of decoding: the same bytes as the plain way (PlainDecode.cpp), in
// blocks, windows and vector registers. DecodeRowFast is all the rest of the loader sees
// of it.

#include "pcx/LoaderState.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include <tmmintrin.h>
#define PCX_SSSE3 1 // byte shuffles, used where the processor has them
#endif

namespace PCX::detail {

namespace {

// The widest vector instructions the fast way may use; see LimitVectors.
Vectors widestVectors = Vectors::Avx512;

// A line is stored into LineBuf by one of the stores below. Every store drops what
// falls outside LineBuf, so no header can make the loader write past its buffers.

// Stores whole bytes: 8 bits per pixel, any number of planes.
struct ByteStore {
    std::uint8_t *buf;
    std::size_t size;
    // Nothing reads LineBuf past the line's expanded length before the next line
    // overwrites it, so the fast path may scribble a few bytes beyond the current code.
    bool tailUnread = false;
    std::size_t c = 0;

    void one(std::uint8_t v)
    {
        if (c < size)
            buf[c] = v;
        ++c;
    }
    void run(std::uint8_t v, std::size_t count)
    {
        if (c < size)
            std::memset(buf + c, v, std::min(count, size - c));
        c += count;
    }
};

// kSpread[v] holds the 8 bits of v, most significant first, one per byte (0 or 1).
constexpr std::array<std::uint64_t, 256> kSpread = [] {
    std::array<std::uint64_t, 256> table{};
    for (int v = 0; v < 256; ++v)
        for (int bit = 0; bit < 8; ++bit)
            if (v & (0x80 >> bit))
                table[v] |= std::uint64_t{1} << (8 * bit);
    return table;
}();

// Adds each bit of a plane byte, shifted by its plane, to one pixel byte each:
// 1 bit per pixel, several planes. A pixel ends as the sum of its bit in plane p
// shifted left by p, in 8 bits.
struct PlaneStore {
    std::uint8_t *buf;
    std::size_t size;
    std::size_t wrap; // BytesPerLine × 8 pixels make one plane
    std::size_t c = 0;
    unsigned plane = 0;

    void one(std::uint8_t v)
    {
        // Shifted into the ninth bit or further, a plane's bits leave 8 bits behind.
        if (plane < 8 && v != 0) {
            std::uint64_t add = kSpread[v] << plane;
            if (c + 8 <= size) {
                std::uint64_t cur;
                std::memcpy(&cur, buf + c, 8);
                // Byte-wise addition modulo 256: no carry crosses into the next pixel.
                constexpr std::uint64_t kHigh = 0x8080808080808080ull;
                cur = ((cur & ~kHigh) + (add & ~kHigh)) ^ ((cur ^ add) & kHigh);
                std::memcpy(buf + c, &cur, 8);
            } else {
                for (std::size_t i = 0; i < 8 && c + i < size; ++i)
                    buf[c + i] = std::uint8_t(buf[c + i] + std::uint8_t(add >> (8 * i)));
            }
        }
        c += 8;
        if (c == wrap) {
            c = 0;
            ++plane;
        }
    }
    void run(std::uint8_t v, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            one(v);
    }
};

// The codes of an 8-bit line are decoded a window of kWindow source bytes at a time
// while the window and the bytes after it lie in the byte source and LineBuf has room
// for the most its codes can give. A mask of the window's run codes (both top bits
// set) leads from run to run; the literals between two runs go as one block. Stores
// go in blocks of up to kWindow bytes whose surplus the next store overwrites, so
// this needs ByteStore::tailUnread.
constexpr std::size_t kWindow = 32;
constexpr std::size_t kMaxWindowGrowth = kWindow / 2 * 63 + kWindow;

// Bit i set when byte i of the window starts with two set bits.
inline std::uint64_t runCodeMask(const std::uint8_t *window)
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

// kSplat[v] is 16 bytes of v: one load makes what a run stores.
alignas(16) constexpr std::array<std::array<std::uint8_t, 16>, 256> kSplat = [] {
    std::array<std::array<std::uint8_t, 16>, 256> splat{};
    for (int v = 0; v < 256; ++v)
        splat[v].fill(std::uint8_t(v));
    return splat;
}();

inline void fill16(std::uint8_t *dest, std::uint8_t v)
{
    std::memcpy(dest, kSplat[v].data(), 16); // one 16-byte load and store once inlined
}

// Stores a run of length v bytes (up to 63) as 16 or 64 bytes, which the next store
// overwrites; dest must have 64 bytes of room.
inline void fillRun(std::uint8_t *dest, std::uint8_t v, std::size_t length)
{
    fill16(dest, v);
    if (length > 16) {
        fill16(dest + 16, v);
        fill16(dest + 32, v);
        fill16(dest + 48, v);
    }
}

// Far from the line's end, windows are twice as long and their codes are decoded
// without looking for the end at all: a window whose codes cannot reach the end needs
// only its runs found. kWideMaxGrowth bounds what a wide window can give; nearer the
// end, wideGrowthBound() counts each byte that looks like a run code as its run's
// length and every other byte as 1, which is never less than what the window gives.
constexpr std::size_t kWide = 2 * kWindow;
constexpr std::size_t kWideMaxGrowth = kWide / 2 * 63 + kWide;

inline std::size_t wideGrowthBound(const std::uint8_t *window)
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

// The run codes of a wide window, which starts with a code: the bytes with both top
// bits set, less those that are the value of the run code before them. Along a
// stretch of such bytes codes and values take turns from its first byte, a code, since
// the byte before it is a literal or a value; the carry of an addition picks out the
// stretches that start on an even place. Knowing them all at once, the walk from run
// to run only drops the lowest bit, which keeps it from waiting on each run's place.
inline std::uint64_t wideRunCodes(const std::uint8_t *window)
{
    constexpr std::uint64_t kEven = 0x5555555555555555ull;
    const std::uint64_t high = runCodeMask(window) | runCodeMask(window + kWindow) << kWindow;
    const std::uint64_t starts = high & ~(high << 1);
    const std::uint64_t evenStretches = high & ~(high + (starts & kEven));
    return (evenStretches & kEven) | (high & ~evenStretches & ~kEven);
}

// Decodes one wide window when its codes cannot reach the line's end and its stores
// stay inside the buffer; c is the store's place, lineEnd where the line ends. The
// byte source must hold 2 × kWide bytes from pos: a window reads up to kWide bytes
// past its last literal. False when it decoded nothing.
inline bool decodeWideWindow(const std::uint8_t *source, std::uint8_t *buf, std::size_t size,
                             std::size_t &c, std::size_t lineEnd, std::size_t &pos,
                             std::size_t &count)
{
    // The window's last place always stops the walk, so the mask is never empty; a run
    // code in either of the last two places is left for the next window, which spares
    // asking whether its value lies in this one.
    constexpr std::uint64_t kStop = std::uint64_t{1} << (kWide - 1);
    const std::uint8_t *window = source + pos;
    std::size_t bound = kWideMaxGrowth;
    if (lineEnd - c <= bound) {
        bound = wideGrowthBound(window);
        if (lineEnd - c <= bound)
            return false;
    }
    // Runs are stored 64 bytes at a time, literals 32 or 64.
    if (c + bound + kWide > size)
        return false;
    std::uint64_t runs = wideRunCodes(window) | kStop;
    std::size_t at = 0; // the next code's place in the window
    while (true) {
        const std::size_t p = std::size_t(std::countr_zero(runs));
        // The literals before the run, or before the window's end.
        std::memcpy(buf + c, window + at, kWindow);
        if (p - at > kWindow)
            std::memcpy(buf + c + kWindow, window + at + kWindow, kWindow);
        c += p - at;
        if (p >= kWide - 2) {
            pos += p;
            count -= p;
            return true;
        }
        const std::size_t length = window[p] & 0x3Fu;
        fillRun(buf + c, window[p + 1], length);
        c += length;
        at = p + 2;
        runs &= runs - 1;
    }
}

#if defined(__x86_64__)
// Photographs are mostly literals and runs of 1 to 3 bytes, which the walk from run to
// run pays for one by one. A chunk of kChunk source bytes whose runs are at most
// kSlots long is instead expanded in registers: each source byte is copied into
// kSlots places, and of those as many are kept as the byte gives the line (1 for a
// literal, the run's length for a run's value, none for a run code); byte compression
// packs the kept ones together.
constexpr std::size_t kChunk = 32;
constexpr std::size_t kSlots = 8;
constexpr std::size_t kChunkMaxGrowth = kChunk * kSlots;

#define PCX_VBMI2 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

// A chunk whose last byte is a run code leaves its value to the next chunk.
struct Carry {
    std::uint32_t value = 0; // 1 when the chunk's first byte is that value
    std::uint8_t length = 0; // the run's length
};

// Expands the chunk at window into dest (kChunkMaxGrowth bytes of room) when its runs
// fit their slots and its codes give fewer than room bytes; made is what it stored.
// Always takes the whole chunk, so where the next one starts never waits on this one's
// codes; false when it did nothing.
PCX_VBMI2 inline bool expandChunk(const std::uint8_t *window, std::uint8_t *dest, std::size_t room,
                                  Carry &carry, std::size_t &made)
{
    // The run codes, found as in a wide window. A carried value is no code, and the
    // byte after it starts a code whatever came before.
    constexpr std::uint32_t kEven = 0x55555555u;
    const __m512i top = _mm512_set1_epi8(char(0xC0));
    const __m512i bytes =
        _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(window)));
    const std::uint32_t high =
        std::uint32_t(_mm512_cmpeq_epi8_mask(_mm512_and_si512(bytes, top), top)) & ~carry.value;
    const std::uint32_t starts = high & ~(high << 1);
    const std::uint32_t evenStretches = high & ~(high + (starts & kEven));
    const std::uint32_t runs = (evenStretches & kEven) | (high & ~evenStretches & ~kEven);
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
    const __m512i shares = _mm512_mask_mov_epi8(
        _mm512_mask_set1_epi8(
            _mm512_maskz_permutexvar_epi8(values, _mm512_load_si512(kBefore.data()), lengths),
            carry.value, char(carry.length)),
        literals, _mm512_set1_epi8(1));
    if (_mm512_cmpgt_epu8_mask(shares, _mm512_set1_epi8(char(kSlots))))
        return false;
    // Byte i of the chunk keeps its first shares[i] places: a byte of (1 << share) − 1.
    const __m512i keepTable =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 3, 7, 15, 31, 63, 127, -1, 0, 0, 0, 0, 0, 0, 0));
    alignas(32) std::uint64_t keep[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(keep),
                       _mm512_castsi512_si256(_mm512_shuffle_epi8(keepTable, shares)));
    const std::size_t total = std::size_t(std::popcount(keep[0])) + std::popcount(keep[1]) +
                              std::popcount(keep[2]) + std::popcount(keep[3]);
    if (total >= room)
        return false;
    // Eight source bytes fill the 64 places of one register.
    std::uint8_t *out = dest;
    for (int part = 0; part < 4; ++part) {
        const __m512i eightEach = _mm512_permutexvar_epi8(
            _mm512_add_epi8(_mm512_set_epi64(0x0707070707070707, 0x0606060606060606,
                                             0x0505050505050505, 0x0404040404040404,
                                             0x0303030303030303, 0x0202020202020202,
                                             0x0101010101010101, 0),
                            _mm512_set1_epi8(char(8 * part))),
            bytes);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep[part], eightEach));
        out += std::popcount(keep[part]);
    }
    made = total;
    carry.value = runs >> 31;
    carry.length = window[kChunk - 1] & 0x3F;
    return true;
}

// Wide windows as decodeWideWindows, with chunks expanded in registers wherever their
// runs are short; a window decodes what a chunk cannot.
PCX_VBMI2 void decodeWideWindowsVbmi2(std::uint8_t *buf, std::size_t size, std::size_t &cRef,
                                      std::size_t lineEnd, std::size_t &posRef,
                                      std::size_t &countRef)
{
    const std::uint8_t *source = State().byteSource.data();
    std::size_t c = cRef, pos = posRef, count = countRef;
    Carry carry;
    while (count >= 2 * kWide) {
        std::size_t made = 0;
        if (c + kChunkMaxGrowth <= size &&
            expandChunk(source + pos, buf + c, lineEnd - c, carry, made)) {
            c += made;
            pos += kChunk;
            count -= kChunk;
            continue;
        }
        // A window starts on a code: the carried value's run code, which gave nothing.
        if (carry.value) {
            --pos;
            ++count;
            carry.value = 0;
        }
        if (!decodeWideWindow(source, buf, size, c, lineEnd, pos, count))
            break;
    }
    if (carry.value) {
        --pos;
        ++count;
    }
    cRef = c;
    posRef = pos;
    countRef = count;
}
#endif

bool hasVbmi2()
{
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx512vbmi2");
    return has;
#else
    return false;
#endif
}

// Decodes wide windows while their codes cannot reach the line's end and their stores
// stay inside the buffer; c is the store's place, lineEnd where the line ends.
void decodeWideWindows(std::uint8_t *buf, std::size_t size, std::size_t &c, std::size_t lineEnd,
                       std::size_t &pos, std::size_t &count)
{
#if defined(__x86_64__)
    if (widestVectors >= Vectors::Avx512 && hasVbmi2())
        return decodeWideWindowsVbmi2(buf, size, c, lineEnd, pos, count);
#endif
    const std::uint8_t *source = State().byteSource.data();
    while (count >= 2 * kWide && decodeWideWindow(source, buf, size, c, lineEnd, pos, count)) {
    }
}

// Decodes windows while they are safe; true when it decoded any code. The line ends
// after the first code that reaches its length, as in the exact way.
bool decodeBytesFast(ByteStore &store, std::size_t &pos, std::size_t &count, std::uint32_t &n,
                     std::uint32_t lineLength)
{
    if (n >= lineLength)
        return false; // a line of length 0 still takes one code, the exact way
    std::uint8_t *const buf = store.buf;
    const std::size_t start = store.c;
    const std::size_t lineEnd = start + (lineLength - n);
    std::size_t c = start;
    decodeWideWindows(buf, store.size, c, lineEnd, pos, count);
    bool decoded = c != start;
    const std::uint8_t *source = State().byteSource.data();
    while (c < lineEnd && count >= 2 * kWindow && c + kMaxWindowGrowth + kWindow <= store.size) {
        const std::uint8_t *window = source + pos;
        // A bit past the window stands for its end.
        std::uint64_t runs = runCodeMask(window) | (std::uint64_t{1} << kWindow);
        std::size_t at = 0; // the next code's place in the window
        std::size_t used;   // source bytes taken from the window
        while (true) {
            const std::size_t p = std::size_t(std::countr_zero(runs));
            const std::size_t literals = p - at;
            std::memcpy(buf + c, window + at, kWindow);
            if (c + literals >= lineEnd) {
                used = at + (lineEnd - c);
                c = lineEnd;
                break;
            }
            c += literals;
            // A run code in the window's last place has its value in the next window.
            if (p >= kWindow - 1) {
                used = p;
                break;
            }
            const std::uint8_t v = window[p + 1];
            const std::size_t length = window[p] & 0x3Fu;
            fill16(buf + c, v);
            if (length > 16)
                std::memset(buf + c + 16, v, length - 16);
            c += length;
            at = p + 2;
            runs &= ~std::uint64_t{0} << at; // the value byte is no code, whatever its bits
            if (c >= lineEnd) {
                used = at;
                break;
            }
        }
        pos += used;
        count -= used;
        decoded = true;
    }
    n += std::uint32_t(c - start);
    store.c = c;
    return decoded;
}

// Reads codes until the line's expanded length is reached. The test follows each
// code, so a line always takes at least one code, and a run crossing the line's end
// is stored in full; its surplus is not carried over into the next line.
template <class Store> void decodeCodes(Store &store, std::uint32_t lineLength)
{
    LoaderState &s = State();
    const std::uint8_t *source = s.byteSource.data();
    std::uint32_t n = 0;
    std::size_t pos = s.bufPos;
    std::size_t count = s.bufCount;
    auto next = [&]() -> std::uint8_t {
        if (count == 0) {
            FillBuffer();
            pos = s.bufPos;
            count = s.bufCount;
        }
        --count;
        return source[pos++];
    };
    do {
        if constexpr (std::is_same_v<Store, ByteStore>) {
            if (store.tailUnread && decodeBytesFast(store, pos, count, n, lineLength) &&
                n >= lineLength)
                break;
        }
        if (count >= 2) {
            // Both bytes of a code are in the buffer.
            const std::uint8_t b = source[pos++];
            --count;
            if ((b & 0xC0) == 0xC0) {
                const std::uint8_t v = source[pos++];
                --count;
                store.run(v, b & 0x3F);
                n += b & 0x3F;
            } else {
                store.one(b);
                ++n;
            }
        } else if (count == 0 && s.fileEnded) {
            // Past the end of the file every code is a literal 0: store the rest of
            // the line at once, so a tiny file claiming long lines ends quickly.
            const std::uint32_t rest = lineLength > n ? lineLength - n : 1;
            if constexpr (std::is_same_v<Store, ByteStore>)
                store.run(0, rest);
            n += rest;
        } else {
            const std::uint8_t b = next();
            if ((b & 0xC0) == 0xC0) {
                const std::uint8_t v = next();
                store.run(v, b & 0x3F);
                n += b & 0x3F;
            } else {
                store.one(b);
                ++n;
            }
        }
    } while (n < lineLength);
    s.bufPos = std::uint16_t(pos);
    s.bufCount = std::uint16_t(count);
}

// Whether the planes of a 1-bit planar line can be decoded as bytes into PlaneBuf
// (unused for such pictures) and then spread into pixels in one pass. Then every
// pixel byte the planes touch starts at 0 and gets each plane's bit once, so adding
// the bits is the same as setting them; PlaneBuf must hold the planes that a run
// crossing the line's end reaches, and LineBuf stays zero past the pixels.
bool planesThroughBytes()
{
    const LoaderState &s = State();
    const std::size_t bytesPerLine = s.header.BytesPerLine;
    if (s.kind != PictureKind::Planar16 || bytesPerLine == 0)
        return false;
    const std::size_t reach = (LineLength() + 63 + bytesPerLine - 1) / bytesPerLine * bytesPerLine;
    return 8 * bytesPerLine <= ZeroedBytes() && reach + 16 <= s.planeBuf.size();
}

// Plane bytes to pixel bytes, the planes' bits of pixels 8·first .. 8·bytesPerLine − 1
// summed into one byte each; planes ≤ 8, and a plane beyond them adds nothing.
template <std::size_t kPlanes>
void spreadScalar(const std::uint8_t *bytes, std::size_t bytesPerLine, std::size_t first,
                  std::uint8_t *pixels)
{
    for (std::size_t i = first; i < bytesPerLine; ++i) {
        std::uint64_t eight = 0;
        for (std::size_t plane = 0; plane < kPlanes; ++plane)
            eight |= kSpread[bytes[plane * bytesPerLine + i]] << plane;
        std::memcpy(pixels + 8 * i, &eight, 8);
    }
}

// The same with vector instructions, as many plane bytes at a time as a register holds
// pixels: each byte copied into the 8 bytes of its pixels, each of those keeping one
// bit, most significant first, as the plane's weight. Each gives how many plane bytes
// it did; the scalar way does the rest.
using SpreadVectors = std::size_t (*)(const std::uint8_t *bytes, std::size_t bytesPerLine,
                                      std::size_t planes, std::uint8_t *pixels);

std::size_t spreadNone(const std::uint8_t *, std::size_t, std::size_t, std::uint8_t *)
{
    return 0;
}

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

__attribute__((target("avx512f,avx512bw"))) std::size_t spreadAvx512(const std::uint8_t *bytes,
                                                                     std::size_t bytesPerLine,
                                                                     std::size_t planes,
                                                                     std::uint8_t *pixels)
{
    // Each 16-byte lane picks two of the eight bytes.
    const __m512i toPixels = _mm512_set_epi64(
        0x0707070707070707, 0x0606060606060606, 0x0505050505050505, 0x0404040404040404,
        0x0303030303030303, 0x0202020202020202, 0x0101010101010101, 0x0000000000000000);
    const __m512i bit = _mm512_set1_epi64(0x0102040810204080);
    std::size_t i = 0;
    for (; i + 8 <= bytesPerLine; i += 8) {
        __m512i sum = _mm512_setzero_si512();
        for (std::size_t plane = 0; plane < planes; ++plane) {
            std::int64_t eight;
            std::memcpy(&eight, bytes + plane * bytesPerLine + i, 8);
            const __m512i spread = _mm512_shuffle_epi8(_mm512_set1_epi64(eight), toPixels);
            const __mmask64 set = _mm512_test_epi8_mask(spread, bit);
            sum = _mm512_or_si512(sum,
                                  _mm512_maskz_mov_epi8(set, _mm512_set1_epi8(char(1 << plane))));
        }
        _mm512_storeu_si512(pixels + 8 * i, sum);
    }
    return i;
}
#endif

SpreadVectors spreadVectors()
{
#if defined(__x86_64__)
    static const bool avx512 = __builtin_cpu_supports("avx512bw");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx512 && widestVectors >= Vectors::Avx512)
        return spreadAvx512;
    if (avx2 && widestVectors >= Vectors::Avx2)
        return spreadAvx2;
#endif
    return spreadNone;
}

// Sets each pixel byte of pixels (8 × BytesPerLine of them) from its bits in the plane
// bytes decoded into PlaneBuf.
void spreadPlanes(std::size_t decoded, std::uint8_t *pixels)
{
    LoaderState &s = State();
    const std::size_t bytesPerLine = s.header.BytesPerLine;
    std::uint8_t *bytes = s.planeBuf.data();
    // A plane's bits shifted by 8 or more leave nothing in a pixel byte.
    const std::size_t planes =
        std::min<std::size_t>((decoded + bytesPerLine - 1) / bytesPerLine, 8);
    if (planes * bytesPerLine > decoded)
        std::memset(bytes + decoded, 0, planes * bytesPerLine - decoded);
    const std::size_t first = spreadVectors()(bytes, bytesPerLine, planes, pixels);
    // The count of planes fixed at compile time lets the planes' loop unroll. It is 0
    // when the line decoded nothing: with NPlanes 0 a line has length 0 and takes one
    // code, which may be an empty run.
    switch (planes) {
    case 0: spreadScalar<0>(bytes, bytesPerLine, first, pixels); break;
    case 1: spreadScalar<1>(bytes, bytesPerLine, first, pixels); break;
    case 2: spreadScalar<2>(bytes, bytesPerLine, first, pixels); break;
    case 3: spreadScalar<3>(bytes, bytesPerLine, first, pixels); break;
    case 4: spreadScalar<4>(bytes, bytesPerLine, first, pixels); break;
    case 5: spreadScalar<5>(bytes, bytesPerLine, first, pixels); break;
    case 6: spreadScalar<6>(bytes, bytesPerLine, first, pixels); break;
    case 7: spreadScalar<7>(bytes, bytesPerLine, first, pixels); break;
    default: spreadScalar<8>(bytes, bytesPerLine, first, pixels); break;
    }
}

// Splits the bytes of a 4-bit line, decoded into PlaneBuf, into one pixel byte each,
// the high nibble first, and writes the row's Width pixels: those the line did not
// reach are 0, as in the zeroed LineBuf of the plain way.
void splitNibbles(std::uint8_t *row, std::size_t rowBytes, std::size_t decoded)
{
    const LoaderState &s = State();
    const std::uint8_t *bytes = s.planeBuf.data();
    const std::size_t pixels = std::min<std::size_t>(s.header.Width, rowBytes);
    const std::size_t pairs = std::min({decoded, s.planeBuf.size(), pixels / 2});
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i low4 = _mm_set1_epi8(0x0F);
    for (; i + 16 <= pairs; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), low4);
        const __m128i low = _mm_and_si128(v, low4);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 2 * i), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 2 * i + 16),
                         _mm_unpackhi_epi8(high, low));
    }
#endif
    for (; i < pairs; ++i) {
        row[2 * i] = bytes[i] >> 4;
        row[2 * i + 1] = bytes[i] & 0x0F;
    }
    std::size_t done = 2 * pairs;
    if (done < pixels && pairs < std::min(decoded, s.planeBuf.size()))
        row[done++] = bytes[pairs] >> 4; // an odd width ends on a high nibble
    // And the row's padding: its memory may be an earlier picture's.
    std::memset(row + done, 0, rowBytes - done);
}

// Decodes one line into LineBuf; a 16-colour line through PlaneBuf when spread, as
// planesThroughBytes() says, and a 4-bit line always. Gives the bytes a line decoded
// into PlaneBuf leaves there, 0 for lines decoded into LineBuf.
std::size_t DecodeLineFast(bool spread)
{
    LoaderState &s = State();
    const PCXHeaderRecord &h = s.header;
    const std::uint32_t lineLength = LineLength();
    std::uint8_t *buf = s.lineBuf.data();
    const std::size_t size = s.lineBuf.size();
    switch (s.kind) {
    case PictureKind::Palette256:
    case PictureKind::BytePlanes: {
        ByteStore store{buf, size, true}; // rows take at most lineLength bytes of the line
        decodeCodes(store, lineLength);
        break;
    }
    case PictureKind::TrueColour: {
        // Interleaving reads up to 2 × BytesPerLine + Width bytes of the line.
        ByteStore store{buf, size, 2 * std::uint32_t(h.BytesPerLine) + h.Width <= lineLength};
        decodeCodes(store, lineLength);
        break;
    }
    case PictureKind::Monochrome: {
        // Packed bytes are added to the zeroed line, each place once, so storing them
        // gives the same bytes; the row takes at most the line's first BytesPerLine,
        // all of them zeroed, then written.
        ByteStore store{buf, size, true};
        decodeCodes(store, lineLength);
        break;
    }
    case PictureKind::Planar16:
        if (spread) {
            // The planes' bytes are only read up to what the line decoded.
            ByteStore store{s.planeBuf.data(), s.planeBuf.size(), true};
            decodeCodes(store, lineLength);
            return store.c;
        } else {
            PlaneStore store{buf, size, std::size_t(h.BytesPerLine) * 8};
            decodeCodes(store, lineLength);
        }
        break;
    case PictureKind::Packed16: {
        // Every pixel takes half a byte, so PlaneBuf (3 × Width bytes and more) holds
        // all that a row takes; its bytes are only read up to what the line decoded.
        ByteStore store{s.planeBuf.data(), s.planeBuf.size(), true};
        decodeCodes(store, lineLength);
        return store.c;
    }
    }
    return 0;
}

#if defined(PCX_SSSE3)
bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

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

// Writes the blue-green-red triples of the line's first three planes to out.
void interleaveInto(std::uint8_t *out)
{
    const LoaderState &s = State();
    const std::size_t width = s.header.Width;
    const std::size_t bytesPerLine = s.header.BytesPerLine;
    const std::size_t size = s.lineBuf.size();
    const std::uint8_t *line = s.lineBuf.data();
    const std::uint8_t *red = line;
    const std::uint8_t *green = line + std::min(bytesPerLine, size);
    const std::uint8_t *blue = line + std::min(2 * bytesPerLine, size);
    if (2 * bytesPerLine + width <= size) {
        std::size_t t = 0;
#if defined(PCX_SSSE3)
        if (hasSsse3())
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
#endif
        for (; t < width; ++t) {
            out[3 * t] = blue[t];
            out[3 * t + 1] = green[t];
            out[3 * t + 2] = red[t];
        }
    } else {
        // A plane reaching past the line buffer reads as zeros there.
        auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? line[i] : 0; };
        for (std::size_t t = 0; t < width; ++t) {
            out[3 * t] = at(2 * bytesPerLine + t);
            out[3 * t + 1] = at(bytesPerLine + t);
            out[3 * t + 2] = at(t);
        }
    }
}

void InterleaveRGBFast()
{
    LoaderState &s = State();
    interleaveInto(s.planeBuf.data());
    std::memcpy(s.lineBuf.data(), s.planeBuf.data(), 3 * std::size_t(s.header.Width));
}

} // namespace

void LimitVectors(Vectors widest)
{
    widestVectors = widest;
}

void DecodeRowFast(platform::Bitmap &bitmap, int row)
{
    LoaderState &s = State();
    const PCXHeaderRecord &h = s.header;
    // Monochrome lines set every byte the row takes, and 4-bit lines every pixel;
    // spread planes set every pixel byte they touch, and LineBuf past those stays
    // zero: only the other lines that add into LineBuf need it zeroed.
    const bool spread = planesThroughBytes();
    if (s.kind == PictureKind::Planar16 && !spread)
        std::memset(s.lineBuf.data(), 0, ZeroedBytes());
    const std::size_t decoded = DecodeLineFast(spread);
    if (spread) {
        // Straight into the row where all the pixels of the planes fit in it.
        const std::size_t pixels = 8 * std::size_t(h.BytesPerLine);
        if (pixels <= bitmap.RowBytes()) {
            std::uint8_t *dest = bitmap.ScanLine(row);
            spreadPlanes(decoded, dest);
            // Past Width (the planes' padding bits) and past the planes' pixels, the row
            // holds zeros.
            const std::size_t set = std::min<std::size_t>(h.Width, pixels);
            std::memset(dest + set, 0, bitmap.RowBytes() - set);
            return;
        }
        spreadPlanes(decoded, s.lineBuf.data());
    }
    if (s.kind == PictureKind::Packed16) {
        splitNibbles(bitmap.ScanLine(row), bitmap.RowBytes(), decoded);
        return;
    }
    if (s.kind == PictureKind::TrueColour) {
        // When the next line overwrites the triples InterleaveRGB would leave in
        // LineBuf, they go straight into the row, which holds all 3 × Width of them.
        if (std::size_t(h.BytesPerLine) * h.NPlanes >= 3 * std::size_t(h.Width)) {
            std::uint8_t *dest = bitmap.ScanLine(row);
            interleaveInto(dest);
            // The row's padding too: its memory may be an earlier picture's.
            std::memset(dest + 3 * std::size_t(h.Width), 0,
                        bitmap.RowBytes() - 3 * std::size_t(h.Width));
            return;
        }
        InterleaveRGBFast();
    }
    CopyToRow(bitmap, row, RowCopyBytes());
}

} // namespace PCX::detail
