#pragma once
// The platform's bitmap and palette objects, as the loader and the preview use them.
//
// A Bitmap is width × height pixels in one of four pixel formats. Rows are stored
// top-down (row 0 is the picture's top line), each ((width × bits + 31) div 32) × 4
// bytes. Copies share their pixels and palette until one of them writes (copy on
// write), so keeping a copy of a large picture costs nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

enum class PixelFormat { pfDevice, pf1bit, pf8bit, pf24bit };

// Bits per pixel of each format. The device format is the display's true colour,
// 32 bits per pixel (blue, green, red, unused), and starts all white.
int BitsPerPixel(PixelFormat format);

struct PaletteEntry {
    std::uint8_t peRed = 0;
    std::uint8_t peGreen = 0;
    std::uint8_t peBlue = 0;
    std::uint8_t peFlags = 0;
};

// The logical-palette layout that palette objects are created from.
struct LogicalPalette {
    std::uint16_t palVersion = 0x300;
    std::uint16_t palNumEntries = 0;
    std::array<PaletteEntry, 256> palPalEntry{};
};

// A palette object: the entries of the logical palette it was made from.
class Palette {
public:
    explicit Palette(std::vector<PaletteEntry> entries) : entries_(std::move(entries)) {}
    const std::vector<PaletteEntry> &Entries() const { return entries_; }

private:
    std::vector<PaletteEntry> entries_;
};

// Makes a palette object from a logical palette; null when the logical palette is not
// valid (a version other than 0x300, or more than 256 entries).
std::unique_ptr<Palette> CreatePalette(const LogicalPalette &logPalette);

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb &) const = default;
};

class Bitmap {
public:
    // Pixel data above this many bytes is more than a bitmap can hold.
    static constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{4} << 30;

    Bitmap() = default;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }

    // Sizing checks the byte count first and raises EOutOfResources when the pixels
    // would not fit in kMaxPixelBytes or in memory. The pixels start afresh.
    void SetSize(int width, int height);
    // Sizing for pixels of the given format, which the bitmap takes with the size: the
    // byte count is checked at that format, so that a picture of fewer bits a pixel may
    // have more pixels. A refused size leaves the bitmap as it was.
    void SetSize(int width, int height, PixelFormat format);

    // The caller writes every byte of every row before reading any: the pixels may then
    // come from the memory of a freed bitmap, uncleared, which spares the system's
    // clearing and its page faults. Holds until the next SetSize or SetPixelFormat.
    void WillWriteEveryByte() { writesEveryByte_ = true; }
    // A writer that stopped early: the rows from `row` on read as zeros again, as in a
    // bitmap that nobody wrote, so that nothing of an earlier picture shows in them.
    void ClearRowsFrom(int row);

    PixelFormat GetPixelFormat() const { return format_; }
    // A new format starts the pixels afresh: white for the device format, zero bytes
    // otherwise. Raises EOutOfResources like SetSize.
    void SetPixelFormat(PixelFormat format);
    int BitsPerPixel() const { return platform::BitsPerPixel(format_); }

    // Bytes of one row: ((width × bits + 31) div 32) × 4.
    std::size_t RowBytes() const { return RowBytes(width_, format_); }
    static std::size_t RowBytes(int width, PixelFormat format);

    // Row access. A row outside 0..Height − 1 raises EInvalidGraphicOperation
    // "Scan line index out of range". The writable form gives this bitmap its own
    // pixels first when they are shared with a copy.
    std::uint8_t *ScanLine(int row);
    const std::uint8_t *ScanLine(int row) const;

    // The bitmap takes the palette over and drops the one it held. Null removes it.
    void SetPalette(std::unique_ptr<Palette> palette);
    const Palette *GetPalette() const { return palette_.get(); }

    // The colour of every 8-bit pixel value: the palette's entries, and black for
    // values the palette does not define, so that what a picture shows never depends
    // on anything but the bitmap itself.
    std::array<Rgb, 256> ColourTable() const;

    // Colours of pixels first .. first + count − 1 of a row as 0xFFRRGGBB, through
    // ColourTable() for palette formats; the device format is white. The pixels must
    // lie inside the row. Reads only; never gives the bitmap pixels of its own.
    void RowToArgb(int row, int first, int count, const std::array<Rgb, 256> &table,
                   std::uint32_t *out) const;

    // True when this bitmap shares its pixel storage with the other one.
    bool SharesPixelsWith(const Bitmap &other) const;
    // The bytes held for pixels (0 while none are allocated).
    std::size_t PixelBytes() const;

private:
    struct Pixels;
    void checkSize(int width, int height, PixelFormat format) const;
    void allocate() const;
    const std::uint8_t *rowAddress(int row) const;

    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::pfDevice;
    bool writesEveryByte_ = false;
    // Allocated on first row access, so that resizing and changing the format before
    // the pixels are written never holds two full-size buffers at once.
    mutable std::shared_ptr<Pixels> pixels_;
    std::shared_ptr<const Palette> palette_;
};

} // namespace platform
