// The fast way of decoding: the same bytes as the plain way (PlainDecode.cpp), in
// blocks, windows and vector registers. DecodeRowFast is all the rest of the loader sees
// of it; functions seen from another file are named in capitals, this file's own not.
//
// A line's codes are decoded by tiers, each defined below under its number, each taking
// the line's Cursor at the start of a code and leaving it at the start of a code:
//   tier 1: chunks: 32 source bytes of literals and runs of up to 8 expanded in
//     registers at once (FastVectors.h, where the processor has AVX-512 byte
//     compression), a longer run stored on its own;
//   tier 2: wide windows: 64 source bytes, walked from run to run by a mask of run
//     codes, while the window's codes cannot reach the line's end;
//   tier 3: windows: 32 source bytes, watching for the line's end;
//   tier 4: one code;
//   tier 5: past the end of the file, zeros: the rest of the line at once.
// The tier loop (decodeCodes) runs tiers 1 to 3 (decodeBlocks) for as long as one of
// them takes codes, chunks tried again after each window. Where none can (near the end
// of the line or of the byte source's block, or where their stores would not fit), it
// takes one code by tier 4, or ends the line by tier 5, and starts again at tier 1.
// Tiers 1 to 3 store in blocks that run past the current code, into LineBuf or PlaneBuf
// where nothing reads past the line, or into the row where the rows below are rewritten
// by their own lines; 16-colour planes added bit by bit (PlaneStore) take only tiers 4
// and 5. Then the line goes into the row (DecodeRowFast says where):
//   packed bits and palette indices: decoded there already;
//   16-colour planes: spread with AVX-512 and GFNI or with AVX2 (the widest the
//     processor has and the caller allows), the rest scalar, straight into the row
//     where it fits;
//   24-bit planes: interleaved with SSSE3 shuffles or SSE2 unpacking, the rest scalar,
//     straight into the row where the next line overwrites what LineBuf would keep;
//   4-bit bytes: split with SSE2, the rest scalar, straight into the row.

#include "pcx/FastVectors.h"
#include "pcx/LoaderState.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

namespace PCX::detail {

namespace {

// Where a line's decoding stands in the byte source: its block read in place, the next
// byte and how many are left, told back to the source when the line is done.
struct Cursor {
    ByteSource &source;
    const std::uint8_t *at = source.Next();
    std::size_t left = source.Left();

    std::uint8_t next()
    {
        if (left == 0) {
            source.Refill();
            at = source.Next();
            left = source.Left();
        }
        --left;
        return *at++;
    }
    // Past the end of the file: nothing but zeros follows. (So do the bytes left in the
    // block when it ended, which are zeros too: a test at any of them gives the same.)
    bool ended() const { return left == 0 && source.Ended(); }
    void done() { source.Advance(source.Left() - left); }
};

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
// shifted left by p, in 8 bits. The row shows the line's first Width pixel bytes, and no
// pixel byte adds into another: only the eights that start before Width are stored,
// eight bytes at a time, the last one into LineBuf's slack past Width.
static_assert(kLineSlack >= 7, "the last eight pixels overhang Width by up to 7 bytes");
struct PlaneStore {
    std::uint8_t *buf;
    std::size_t width;
    std::size_t wrap; // BytesPerLine × 8 pixels make one plane
    std::size_t c = 0;
    unsigned plane = 0;

    void one(std::uint8_t v)
    {
        // Shifted into the ninth bit or further, a plane's bits leave 8 bits behind.
        if (plane < 8 && v != 0 && c < width) {
            const std::uint64_t add = kSpread[v] << plane;
            std::uint64_t cur;
            std::memcpy(&cur, buf + c, 8);
            // Byte-wise addition modulo 256: no carry crosses into the next pixel.
            constexpr std::uint64_t kHigh = 0x8080808080808080ull;
            cur = ((cur & ~kHigh) + (add & ~kHigh)) ^ ((cur ^ add) & kHigh);
            std::memcpy(buf + c, &cur, 8);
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

// --- Bounds of the block tiers --------------------------------------------------------
// Tiers 1 to 3 store more than their codes give and read past the codes they take; each
// takes a code only where that stays inside the buffers, which these bounds make sure.
// A bound made larger changes no byte of a line, only which tier takes a code (the
// narrower tiers take what the wider ones leave); made smaller, it lets a store or a
// read go past a buffer, which the sanitized tests catch.

// The most the codes of n source bytes expand to: a run of kMaxRun for every other
// byte, and one byte more for each, to spare.
constexpr std::size_t maxGrowth(std::size_t bytes)
{
    return bytes / 2 * kMaxRun + bytes;
}
constexpr std::size_t kWindowMaxGrowth = maxGrowth(kWindow);
constexpr std::size_t kWideMaxGrowth = maxGrowth(kWide);
// A window copies kWindow literals at a time, a wide one 2 × kWindow, from any of its
// places: the block must hold twice the window from its first byte.
constexpr std::size_t kWindowReadAhead = 2 * kWindow;
constexpr std::size_t kWideReadAhead = 2 * kWide;
// Runs are stored as one block of kSplat bytes, or for the longer ones kRunBlock bytes,
// which the next store overwrites.
constexpr std::size_t kSplat = 16;
constexpr std::size_t kRunBlock = 4 * kSplat;
static_assert(kRunBlock >= kMaxRun, "fillRun stores any run whole");
static_assert(kRunBlock <= kWide, "a run's block ends inside the room a wide window keeps");
// Tier 1 stores a run too long for a chunk as one register of 64 bytes.
static_assert(kMaxRun <= 64, "one register holds any run");

// kSplats[v] is kSplat bytes of v: one load makes what a run stores.
alignas(16) constexpr std::array<std::array<std::uint8_t, kSplat>, 256> kSplats = [] {
    std::array<std::array<std::uint8_t, kSplat>, 256> splat{};
    for (int v = 0; v < 256; ++v)
        splat[v].fill(std::uint8_t(v));
    return splat;
}();

inline void fill16(std::uint8_t *dest, std::uint8_t v)
{
    std::memcpy(dest, kSplats[v].data(), kSplat); // one 16-byte load and store once inlined
}

// Stores a run of length bytes of v as kSplat or kRunBlock bytes, which the next store
// overwrites; dest must have kRunBlock bytes of room.
inline void fillRun(std::uint8_t *dest, std::uint8_t v, std::size_t length)
{
    fill16(dest, v);
    if (length > kSplat) {
        fill16(dest + kSplat, v);
        fill16(dest + 2 * kSplat, v);
        fill16(dest + 3 * kSplat, v);
    }
}

// The place of the lowest set bit of a mask that has one: said so, the compiler drops
// the test for an empty mask that std::countr_zero must make.
inline std::size_t firstSet(std::uint64_t mask)
{
    if (mask == 0)
        __builtin_unreachable();
    return unsigned(std::countr_zero(mask)); // zero-extended for free
}

// --- Tier 1: chunks ---------------------------------------------------------------------

// Expands chunks from the cursor while the block holds a chunk, the store has
// kChunkMaxGrowth bytes of room and their codes stay short of the line's end.
#if defined(__x86_64__)
PCX_CHUNK_TARGET void decodeChunks(Cursor &in, ByteStore &out, std::size_t lineEnd)
{
    // A long run first is a flat stretch, which no chunk takes: not worth the registers.
    if (in.left == 0 || (IsRunCode(in.at[0]) && RunLength(in.at[0]) > kSlots))
        return;
    // In registers: a store through out.buf could be a store to out.buf or out.c, as far
    // as the compiler knows, which would then be read again after each one.
    const std::uint8_t *at = in.at;
    std::uint8_t *const buf = out.buf;
    const std::size_t size = out.size;
    std::size_t left = in.left, c = out.c;
    Carry carry;
    std::size_t made = 0;
    while (left >= kChunk && c + kChunkMaxGrowth <= size) {
        const std::size_t used = ExpandChunk(at, buf + c, lineEnd - c, carry, made);
        if (used == 0)
            break;
        c += made;
        at += used;
        left -= used;
        if (used < kChunk) {
            // The long run the chunk stopped at, unless it reaches the line's end; its
            // code and value lie in the chunk.
            const std::size_t length = RunLength(at[0]);
            if (c + length >= lineEnd || c + 64 > size)
                break;
            _mm512_storeu_si512(buf + c, _mm512_set1_epi8(char(at[1])));
            c += length;
            at += 2;
            left -= 2;
        }
    }
    // Give back a carried value: the next code starts at its run code, which gave nothing.
    if (carry.pending) {
        --at;
        ++left;
    }
    in.at = at;
    in.left = left;
    out.c = c;
}
#else
void decodeChunks(Cursor &, ByteStore &, std::size_t) {}
#endif

// --- Tier 2: wide windows ---------------------------------------------------------------

// Decodes one wide window when its codes cannot reach the line's end and its stores
// stay inside the buffer. False when it decoded nothing.
bool decodeWideWindow(Cursor &in, ByteStore &out, std::size_t lineEnd)
{
    if (in.left < kWideReadAhead)
        return false;
    std::uint8_t *const buf = out.buf; // in registers, as in tier 1
    std::size_t c = out.c;
    // Far from the line's end no code can reach it; nearer, WideGrowthBound() is never
    // less than what the window gives.
    const std::uint8_t *window = in.at;
    std::size_t bound = kWideMaxGrowth;
    if (lineEnd - c <= bound) {
        bound = WideGrowthBound(window);
        if (lineEnd - c <= bound)
            return false;
    }
    // Runs are stored kRunBlock bytes at a time, literals kWindow or kWide.
    if (c + bound + kWide > out.size)
        return false;
    // Knowing all run codes at once, the walk from run to run only drops the lowest bit,
    // which keeps it from waiting on each run's place. The window's last place always
    // stops the walk, so the mask is never empty; a run code in either of the last two
    // places is left for the next window, which spares asking whether its value lies
    // in this one.
    constexpr std::uint64_t kStop = std::uint64_t{1} << (kWide - 1);
    std::uint64_t runs =
        RunCodesAmong(RunCodeMask(window) | RunCodeMask(window + kWindow) << kWindow) | kStop;
    std::size_t at = 0; // the next code's place in the window
    while (true) {
        const std::size_t p = firstSet(runs);
        // The literals before the run, or before the window's end.
        std::memcpy(buf + c, window + at, kWindow);
        if (p - at > kWindow)
            std::memcpy(buf + c + kWindow, window + at + kWindow, kWindow);
        c += p - at;
        if (p >= kWide - 2) {
            in.at += p;
            in.left -= p;
            out.c = c;
            return true;
        }
        const std::size_t length = RunLength(window[p]);
        fillRun(buf + c, window[p + 1], length);
        c += length;
        at = p + 2;
        runs &= runs - 1;
    }
}

// --- Tier 3: windows --------------------------------------------------------------------

// Decodes one window, when it is safe. The line ends after the first code that reaches
// its length, as in the plain way. False when it decoded nothing.
bool decodeWindow(Cursor &in, ByteStore &out, std::size_t lineEnd)
{
    std::uint8_t *const buf = out.buf; // in registers, as in tier 2
    std::size_t c = out.c;
    // Room for the literals' copies and for a run's block past the last code's place.
    if (c >= lineEnd || in.left < kWindowReadAhead || c + kWindowMaxGrowth + kRunBlock > out.size)
        return false;
    const std::uint8_t *window = in.at;
    // A bit past the window stands for its end.
    std::uint64_t runs = RunCodeMask(window) | (std::uint64_t{1} << kWindow);
    std::size_t at = 0; // the next code's place in the window
    std::size_t used;   // source bytes taken from the window
    while (true) {
        const std::size_t p = firstSet(runs);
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
        const std::size_t length = RunLength(window[p]);
        fillRun(buf + c, v, length);
        c += length;
        at = p + 2;
        runs &= ~std::uint64_t{0} << at; // the value byte is no code, whatever its bits
        if (c >= lineEnd) {
            used = at;
            break;
        }
    }
    in.at += used;
    in.left -= used;
    out.c = c;
    return true;
}

// Tiers 1 to 3, for a ByteStore that allows them, for as long as one of them takes
// codes; true when they took any.
bool decodeBlocks(Cursor &in, ByteStore &out, std::uint32_t &n, std::uint32_t lineLength,
                  Vectors widest)
{
    if (n >= lineLength)
        return false; // a line of length 0 still takes one code, the plain way
    const std::size_t start = out.c;
    const std::size_t lineEnd = start + (lineLength - n);
    const std::size_t leftBefore = in.left;
    const bool chunks = CanExpandChunks(widest);
    bool tryChunks = chunks;
    while (out.c < lineEnd) {
        if (tryChunks)
            decodeChunks(in, out, lineEnd);
        const std::size_t before = out.c;
        if (decodeWideWindow(in, out, lineEnd)) {
            // A window whose runs gave far more than its bytes is of a flat picture,
            // where chunks, which take only short runs, would fail time and again. Speed
            // only: whichever tier takes a code, the line gets the same bytes.
            tryChunks = chunks && out.c - before <= 2 * kWide;
        } else if (decodeWindow(in, out, lineEnd)) {
            tryChunks = chunks;
        } else {
            break;
        }
    }
    n += std::uint32_t(out.c - start);
    return in.left != leftBefore;
}

// --- Tier 4: one code -------------------------------------------------------------------

template <class Store> void decodeCode(Cursor &in, Store &store, std::uint32_t &n)
{
    const std::uint8_t b = in.next();
    if (IsRunCode(b)) {
        const std::uint8_t v = in.next();
        store.run(v, RunLength(b));
        n += std::uint32_t(RunLength(b));
    } else {
        store.one(b);
        ++n;
    }
}

// --- Tier 5: past the end of the file ---------------------------------------------------

// Every code is a literal 0 there: the rest of the line at once, so that a tiny file
// claiming long lines ends quickly. A line takes at least one code, even a line of
// length 0. Zeros added into planes change nothing.
template <class Store> void decodeZeros(Store &store, std::uint32_t &n, std::uint32_t lineLength)
{
    const std::uint32_t rest = lineLength > n ? lineLength - n : 1;
    if constexpr (std::is_same_v<Store, ByteStore>)
        store.run(0, rest);
    n += rest;
}

// --- The tier loop ----------------------------------------------------------------------

// Reads codes until the line's expanded length is reached. The test follows each
// code, so a line always takes at least one code, and a run crossing the line's end
// is stored in full; its surplus is not carried over into the next line.
template <class Store>
void decodeCodes(ByteSource &source, Store &store, std::uint32_t lineLength, Vectors widest)
{
    Cursor in{source};
    std::uint32_t n = 0;
    do {
        if constexpr (std::is_same_v<Store, ByteStore>) {
            if (store.tailUnread && decodeBlocks(in, store, n, lineLength, widest) &&
                n >= lineLength)
                break;
        }
        if (in.ended())
            decodeZeros(store, n, lineLength);
        else
            decodeCode(in, store, n);
    } while (n < lineLength);
    in.done();
}

// Whether the planes of a 1-bit planar line can be decoded as bytes into PlaneBuf
// (unused for such pictures) and then spread into pixels in one pass. Then every
// pixel byte the planes touch starts at 0 and gets each plane's bit once, so adding
// the bits is the same as setting them; LineBuf must stay zero past the pixels, and
// PlaneBuf must hold the whole planes that a run crossing the line's end reaches: a run
// that starts on the line's last byte gives up to kMaxRun − 1 bytes past it. Nothing
// else reaches further: tiers 1 to 3 keep their stores inside PlaneBuf themselves, and
// spreadPlanes reads and clears whole planes up to the one the line's last byte is in.
bool planesThroughBytes(const LoaderState &s)
{
    const std::size_t bytesPerLine = s.header.BytesPerLine;
    if (s.kind != PictureKind::Planar16 || bytesPerLine == 0)
        return false;
    const std::size_t reach =
        (LineLength(s) + kMaxRun + bytesPerLine - 1) / bytesPerLine * bytesPerLine;
    return 8 * bytesPerLine <= ZeroedBytes(s) && reach <= s.planeBuf.size();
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

// Sets each pixel byte of pixels (8 × BytesPerLine of them) from its bits in the plane
// bytes decoded into PlaneBuf.
void spreadPlanes(LoaderState &s, std::size_t decoded, std::uint8_t *pixels, Vectors widest)
{
    const std::size_t bytesPerLine = s.header.BytesPerLine;
    std::uint8_t *bytes = s.planeBuf.data();
    // A plane's bits shifted by 8 or more leave nothing in a pixel byte.
    const std::size_t planes =
        std::min<std::size_t>((decoded + bytesPerLine - 1) / bytesPerLine, 8);
    if (planes * bytesPerLine > decoded)
        std::memset(bytes + decoded, 0, planes * bytesPerLine - decoded);
    const std::size_t first = SpreadPlanesVectors(widest, bytes, bytesPerLine, planes, pixels);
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
// reach are 0, as in the zeroed LineBuf of the plain way. Gives the bytes it set.
std::size_t splitNibbles(const LoaderState &s, std::uint8_t *row, std::size_t rowBytes,
                         std::size_t decoded)
{
    const std::uint8_t *bytes = s.planeBuf.data();
    const std::size_t pixels = std::min<std::size_t>(s.header.Width, rowBytes);
    const std::size_t pairs = std::min({decoded, s.planeBuf.size(), pixels / 2});
    std::size_t i = SplitNibblesVectors(bytes, pairs, row);
    for (; i < pairs; ++i) {
        row[2 * i] = bytes[i] >> 4;
        row[2 * i + 1] = bytes[i] & 0x0F;
    }
    std::size_t done = 2 * pairs;
    if (done < pixels && pairs < std::min(decoded, s.planeBuf.size()))
        row[done++] = bytes[pairs] >> 4; // an odd width ends on a high nibble
    return done;
}

// Decodes one line into LineBuf; a 16-colour line through PlaneBuf when spread, as
// planesThroughBytes() says, and a 4-bit line always; packed bits and palette indices
// straight into the row. Gives the bytes a line decoded into PlaneBuf leaves there, 0
// for the others.
std::size_t decodeLine(LoaderState &s, bool spread, RowBytes row, Vectors widest)
{
    const PCXHeaderRecord &h = s.header;
    const std::uint32_t lineLength = LineLength(s);
    std::uint8_t *buf = s.lineBuf.data();
    const std::size_t size = s.lineBuf.size();
    switch (s.kind) {
    case PictureKind::Palette256:
    case PictureKind::Monochrome: {
        // The row is the line's first bytes as they are. Packed bits are added to a
        // zeroed line, each place once, so storing them gives the same bytes.
        ByteStore store{row.data, row.room, true};
        decodeCodes(s.source, store, lineLength, widest);
        break;
    }
    case PictureKind::BytePlanes: {
        ByteStore store{buf, size, true}; // rows take at most lineLength bytes of the line
        decodeCodes(s.source, store, lineLength, widest);
        break;
    }
    case PictureKind::TrueColour: {
        // Interleaving reads up to 2 × BytesPerLine + Width bytes of the line.
        ByteStore store{buf, size, 2 * std::uint32_t(h.BytesPerLine) + h.Width <= lineLength};
        decodeCodes(s.source, store, lineLength, widest);
        break;
    }
    case PictureKind::Planar16:
        if (spread) {
            // The planes' bytes are only read up to what the line decoded.
            ByteStore store{s.planeBuf.data(), s.planeBuf.size(), true};
            decodeCodes(s.source, store, lineLength, widest);
            return store.c;
        } else {
            PlaneStore store{buf, h.Width, std::size_t(h.BytesPerLine) * 8};
            decodeCodes(s.source, store, lineLength, widest);
        }
        break;
    case PictureKind::Packed16: {
        // Every pixel takes half a byte, so PlaneBuf (3 × Width bytes and more) holds
        // all that a row takes; its bytes are only read up to what the line decoded.
        ByteStore store{s.planeBuf.data(), s.planeBuf.size(), true};
        decodeCodes(s.source, store, lineLength, widest);
        return store.c;
    }
    }
    return 0;
}

// Writes the blue-green-red triples of the line's first three planes to out.
void interleaveInto(const LoaderState &s, std::uint8_t *out)
{
    const std::size_t width = s.header.Width;
    const std::size_t bytesPerLine = s.header.BytesPerLine;
    const std::size_t size = s.lineBuf.size();
    const std::uint8_t *line = s.lineBuf.data();
    const std::uint8_t *red = line;
    const std::uint8_t *green = line + std::min(bytesPerLine, size);
    const std::uint8_t *blue = line + std::min(2 * bytesPerLine, size);
    if (2 * bytesPerLine + width <= size) {
        std::size_t t = InterleaveVectors(red, green, blue, out, width);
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

void interleaveLine(LoaderState &s)
{
    interleaveInto(s, s.planeBuf.data());
    std::memcpy(s.lineBuf.data(), s.planeBuf.data(), 3 * std::size_t(s.header.Width));
}

// Whether the line's pixels go straight into the row rather than through LineBuf: where
// the row holds all that the line's pixels take, and LineBuf would keep nothing that
// the next line reads.
bool straightIntoRow(const LoaderState &s, bool spread, std::size_t rowBytes)
{
    const PCXHeaderRecord &h = s.header;
    switch (s.kind) {
    case PictureKind::Planar16:
        // Spread planes: all the pixels of the planes, padding bits too, fit in the row.
        return spread && 8 * std::size_t(h.BytesPerLine) <= rowBytes;
    case PictureKind::Packed16:
    case PictureKind::Palette256:
    case PictureKind::Monochrome: return true;
    case PictureKind::TrueColour:
        // The next line overwrites the triples InterleaveRGB would leave in LineBuf.
        return std::size_t(h.BytesPerLine) * h.NPlanes >= 3 * std::size_t(h.Width);
    default: return false;
    }
}

// The line's pixels into the row, for a kind that straightIntoRow() lets; gives how
// many bytes of the row they set.
std::size_t pixelsInto(LoaderState &s, std::size_t decoded, std::uint8_t *row, std::size_t rowBytes,
                       Vectors widest)
{
    const PCXHeaderRecord &h = s.header;
    switch (s.kind) {
    case PictureKind::Planar16:
        spreadPlanes(s, decoded, row, widest);
        // Past Width lie the planes' padding bits, which the row does not show.
        return std::min<std::size_t>(h.Width, 8 * std::size_t(h.BytesPerLine));
    case PictureKind::Packed16: return splitNibbles(s, row, rowBytes, decoded);
    case PictureKind::Palette256:
    case PictureKind::Monochrome: // decoded there already: the row takes the line
        return std::min<std::size_t>(LineLength(s), rowBytes);
    default: interleaveInto(s, row); return 3 * std::size_t(h.Width);
    }
}

} // namespace

void DecodeRowFast(LoaderState &s, RowBytes row, Vectors widest)
{
    // Monochrome lines set every byte the row takes, and 4-bit lines every pixel;
    // spread planes set every pixel byte they touch, and LineBuf past those stays
    // zero: only the other lines that add into LineBuf need it zeroed.
    const bool spread = planesThroughBytes(s);
    if (s.kind == PictureKind::Planar16 && !spread)
        std::memset(s.lineBuf.data(), 0, ZeroedBytes(s));
    const std::size_t decoded = decodeLine(s, spread, row, widest);

    if (straightIntoRow(s, spread, row.size)) {
        const std::size_t set = pixelsInto(s, decoded, row.data, row.size, widest);
        // The rest of the row holds zeros: its memory may be an earlier picture's.
        std::memset(row.data + set, 0, row.size - set);
        return;
    }
    if (spread)
        spreadPlanes(s, decoded, s.lineBuf.data(), widest);
    else if (s.kind == PictureKind::TrueColour)
        interleaveLine(s);
    CopyToRow(s, row, RowCopyBytes(s));
}

} // namespace PCX::detail
