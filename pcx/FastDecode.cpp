// The fast way of decoding: the same bytes as the plain way (PlainDecode.cpp), in
// blocks, windows and vector registers. DecodeRowFast is all the rest of the loader sees
// of it; functions seen from another file are named in capitals, this file's own not.
//
// A line's codes go through tiers, the fastest first. Each hands over to the next, at
// the start of a code, where its conditions end, and chunks are tried again after each
// window:
//   1. chunks (FastVectors.cpp, where the processor has AVX-512 byte compression): 32
//      source bytes of literals and runs of up to 8 expanded in registers at once, a
//      longer run stored on its own;
//   2. wide windows: 64 source bytes, walked from run to run by a mask of run codes,
//      while the window's codes cannot reach the line's end;
//   3. windows: 32 source bytes, watching for the line's end;
//   4. code by code, near the end of the line or of the byte source's block;
//   5. past the end of the file, zeros: the rest of the line at once.
// Tiers 1 to 3 store in blocks that run past the current code, into LineBuf or PlaneBuf
// where nothing reads past the line; 16-colour planes added bit by bit (PlaneStore)
// take only tiers 4 and 5. Then the line goes into the row:
//   16-colour planes: spread with AVX-512 and GFNI or with AVX2 (the widest the
//     processor has and the caller allows), the rest scalar, straight into the row
//     where it fits;
//   24-bit planes: interleaved with SSSE3 shuffles or SSE2 unpacking, the rest scalar,
//     straight into the row where the next line overwrites what LineBuf would keep;
//   4-bit bytes: split with SSE2, the rest scalar.

#include "pcx/FastVectors.h"
#include "pcx/LoaderState.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

namespace PCX::detail {

namespace {

// The byte source's block, read in place: the next byte and how many are left, told
// back to the source when a line is done.
struct Cursor {
    ByteSource &source;
    const std::uint8_t *at = source.Next();
    std::size_t left = source.Left();

    std::uint8_t next()
    {
        if (left == 0) {
            source.Advance(source.Left());
            source.Refill();
            at = source.Next();
            left = source.Left();
        }
        --left;
        return *at++;
    }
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

// Windows store in blocks of up to kWindow bytes whose surplus the next store
// overwrites, so they need ByteStore::tailUnread. A window's codes give at most this much:
constexpr std::size_t kMaxWindowGrowth = kWindow / 2 * 63 + kWindow;
constexpr std::size_t kWideMaxGrowth = kWide / 2 * 63 + kWide;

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

// Stores a run of length bytes of v (up to 63) as 16 or 64 bytes, which the next store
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

// The place of the lowest set bit of a mask that has one: said so, the compiler drops
// the test for an empty mask that std::countr_zero must make.
inline std::size_t firstSet(std::uint64_t mask)
{
    if (mask == 0)
        __builtin_unreachable();
    return unsigned(std::countr_zero(mask)); // zero-extended for free
}

// Decodes one wide window when its codes cannot reach the line's end and its stores
// stay inside the buffer; c is the store's place, lineEnd where the line ends. The
// block must hold 2 × kWide bytes from at: a window reads up to kWide bytes past its
// last literal. False when it decoded nothing.
bool decodeWideWindow(Cursor &in, std::uint8_t *buf, std::size_t size, std::size_t &cRef,
                      std::size_t lineEnd)
{
    // Kept in a register: a store through buf could be a store to cRef, as far as the
    // compiler knows.
    std::size_t c = cRef;
    // Far from the line's end no code can reach it; nearer, WideGrowthBound() is never
    // less than what the window gives.
    const std::uint8_t *window = in.at;
    std::size_t bound = kWideMaxGrowth;
    if (lineEnd - c <= bound) {
        bound = WideGrowthBound(window);
        if (lineEnd - c <= bound)
            return false;
    }
    // Runs are stored 64 bytes at a time, literals 32 or 64.
    if (c + bound + kWide > size)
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
            cRef = c;
            return true;
        }
        const std::size_t length = window[p] & 0x3Fu;
        fillRun(buf + c, window[p + 1], length);
        c += length;
        at = p + 2;
        runs &= runs - 1;
    }
}

// Tier 3: one window, when it is safe. The line ends after the first code that reaches
// its length, as in the plain way. False when it decoded nothing.
bool decodeWindow(Cursor &in, std::uint8_t *buf, std::size_t size, std::size_t &cRef,
                  std::size_t lineEnd)
{
    std::size_t c = cRef; // in a register, as in decodeWideWindow
    if (c >= lineEnd || in.left < 2 * kWindow || c + kMaxWindowGrowth + kWindow > size)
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
    in.at += used;
    in.left -= used;
    cRef = c;
    return true;
}

// Tiers 1 to 3 for a ByteStore that allows them; true when they decoded any code.
// Chunks are tried again after each window that one failed to take, up to the line's end.
bool decodeBytesFast(Cursor &in, ByteStore &store, std::uint32_t &n, std::uint32_t lineLength,
                     Vectors widest)
{
    if (n >= lineLength)
        return false; // a line of length 0 still takes one code, the plain way
    const std::size_t start = store.c;
    const std::size_t lineEnd = start + (lineLength - n);
    const std::size_t leftBefore = in.left;
    const bool chunks = CanExpandChunks(widest);
    bool tryChunks = chunks;
    std::size_t c = start;
    while (c < lineEnd) {
        if (tryChunks)
            ExpandChunks(in.at, in.left, store.buf, store.size, c, lineEnd);
        const std::size_t before = c;
        if (in.left >= 2 * kWide && decodeWideWindow(in, store.buf, store.size, c, lineEnd)) {
            // A window whose runs gave far more than its bytes is of a flat picture,
            // where chunks, which take only short runs, would fail time and again.
            tryChunks = chunks && c - before <= 2 * kWide;
        } else if (decodeWindow(in, store.buf, store.size, c, lineEnd)) {
            tryChunks = chunks;
        } else {
            break;
        }
    }
    store.c = c;
    n += std::uint32_t(c - start);
    return in.left != leftBefore;
}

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
            if (store.tailUnread && decodeBytesFast(in, store, n, lineLength, widest) &&
                n >= lineLength)
                break;
        }
        if (in.left == 0 && source.Ended()) {
            // Tier 5: past the end of the file every code is a literal 0; store the rest
            // of the line at once, so a tiny file claiming long lines ends quickly.
            const std::uint32_t rest = lineLength > n ? lineLength - n : 1;
            if constexpr (std::is_same_v<Store, ByteStore>)
                store.run(0, rest);
            n += rest;
            continue;
        }
        // Tier 4: one code.
        const std::uint8_t b = in.next();
        if ((b & 0xC0) == 0xC0) {
            const std::uint8_t v = in.next();
            store.run(v, b & 0x3F);
            n += b & 0x3F;
        } else {
            store.one(b);
            ++n;
        }
    } while (n < lineLength);
    in.done();
}

// Whether the planes of a 1-bit planar line can be decoded as bytes into PlaneBuf
// (unused for such pictures) and then spread into pixels in one pass. Then every
// pixel byte the planes touch starts at 0 and gets each plane's bit once, so adding
// the bits is the same as setting them; PlaneBuf must hold the planes that a run
// crossing the line's end reaches, and LineBuf stays zero past the pixels.
bool planesThroughBytes(const LoaderState &s)
{
    const std::size_t bytesPerLine = s.header.BytesPerLine;
    if (s.kind != PictureKind::Planar16 || bytesPerLine == 0)
        return false;
    const std::size_t reach = (LineLength(s) + 63 + bytesPerLine - 1) / bytesPerLine * bytesPerLine;
    return 8 * bytesPerLine <= ZeroedBytes(s) && reach + 16 <= s.planeBuf.size();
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
// reach are 0, as in the zeroed LineBuf of the plain way.
void splitNibbles(const LoaderState &s, std::uint8_t *row, std::size_t rowBytes,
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
    // And the row's padding: its memory may be an earlier picture's.
    std::memset(row + done, 0, rowBytes - done);
}

// Decodes one line into LineBuf; a 16-colour line through PlaneBuf when spread, as
// planesThroughBytes() says, and a 4-bit line always. Gives the bytes a line decoded
// into PlaneBuf leaves there, 0 for lines decoded into LineBuf.
std::size_t decodeLine(LoaderState &s, bool spread, Vectors widest)
{
    const PCXHeaderRecord &h = s.header;
    const std::uint32_t lineLength = LineLength(s);
    std::uint8_t *buf = s.lineBuf.data();
    const std::size_t size = s.lineBuf.size();
    switch (s.kind) {
    case PictureKind::Palette256:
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
    case PictureKind::Monochrome: {
        // Packed bytes are added to the zeroed line, each place once, so storing them
        // gives the same bytes; the row takes at most the line's first BytesPerLine,
        // all of them zeroed, then written.
        ByteStore store{buf, size, true};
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
            PlaneStore store{buf, size, std::size_t(h.BytesPerLine) * 8};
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

} // namespace

void DecodeRowFast(LoaderState &s, platform::Bitmap &bitmap, int row, Vectors widest)
{
    const PCXHeaderRecord &h = s.header;
    // Monochrome lines set every byte the row takes, and 4-bit lines every pixel;
    // spread planes set every pixel byte they touch, and LineBuf past those stays
    // zero: only the other lines that add into LineBuf need it zeroed.
    const bool spread = planesThroughBytes(s);
    if (s.kind == PictureKind::Planar16 && !spread)
        std::memset(s.lineBuf.data(), 0, ZeroedBytes(s));
    const std::size_t decoded = decodeLine(s, spread, widest);
    if (spread) {
        // Straight into the row where all the pixels of the planes fit in it.
        const std::size_t pixels = 8 * std::size_t(h.BytesPerLine);
        if (pixels <= bitmap.RowBytes()) {
            std::uint8_t *dest = bitmap.ScanLine(row);
            spreadPlanes(s, decoded, dest, widest);
            // Past Width (the planes' padding bits) and past the planes' pixels, the row
            // holds zeros.
            const std::size_t set = std::min<std::size_t>(h.Width, pixels);
            std::memset(dest + set, 0, bitmap.RowBytes() - set);
            return;
        }
        spreadPlanes(s, decoded, s.lineBuf.data(), widest);
    }
    if (s.kind == PictureKind::Packed16) {
        splitNibbles(s, bitmap.ScanLine(row), bitmap.RowBytes(), decoded);
        return;
    }
    if (s.kind == PictureKind::TrueColour) {
        // When the next line overwrites the triples InterleaveRGB would leave in
        // LineBuf, they go straight into the row, which holds all 3 × Width of them.
        if (std::size_t(h.BytesPerLine) * h.NPlanes >= 3 * std::size_t(h.Width)) {
            std::uint8_t *dest = bitmap.ScanLine(row);
            interleaveInto(s, dest);
            // The row's padding too: its memory may be an earlier picture's.
            std::memset(dest + 3 * std::size_t(h.Width), 0,
                        bitmap.RowBytes() - 3 * std::size_t(h.Width));
            return;
        }
        interleaveLine(s);
    }
    CopyToRow(s, bitmap, row, RowCopyBytes(s));
}

} // namespace PCX::detail
