/*
 * Keeps a picture's pixels as rows padded to four bytes, allocated on first access and possibly
 * shared with other bitmaps. SetSize and SetPixelFormat check the new size and then drop the
 * pixels; the next ScanLine allocates them from the size, format and writesEveryByte_ in force by
 * then. The writing ScanLine first makes a private copy of shared pixels, while RowToArgb reads
 * through the const one and turns part of a row into opaque 32-bit colours.
 */
#include "platform/Graphics.h"

#include "platform/Exceptions.h"
#include "platform/PixelMemory.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace platform {

struct Bitmap::Pixels {
    // contents: Unset for an owner that writes every byte at once (a copy, the white of
    // the device format, a loader that said so).
    Pixels(std::size_t n, PixelMemory::Contents contents, bool white) : memory(n, contents)
    {
        // After a failed allocation there is nothing to fill; allocate() finds the null Data() and
        // raises.
        if (memory.Data() && white)
            std::memset(memory.Data(), 0xFF, n);
    }

    PixelMemory memory; // zero pages until written, so an untouched picture costs nothing
};

int BitsPerPixel(PixelFormat format)
{
    switch (format) {
    case PixelFormat::pf1bit: return 1;
    case PixelFormat::pf8bit: return 8;
    case PixelFormat::pf24bit: return 24;
    case PixelFormat::pfDevice: break;
    }
    return 32;
}

std::unique_ptr<Palette> CreatePalette(const LogicalPalette &logPalette)
{
    // A count beyond the table would make the copy below read past its end; a smaller count copies
    // just that many leading entries.
    if (logPalette.palVersion != 0x300 || logPalette.palNumEntries > logPalette.palPalEntry.size())
        return nullptr;
    return std::make_unique<Palette>(std::vector<PaletteEntry>(
        logPalette.palPalEntry.begin(), logPalette.palPalEntry.begin() + logPalette.palNumEntries));
}

std::size_t Bitmap::RowBytes(int width, PixelFormat format)
{
    if (width <= 0)
        return 0;
    // Widened before multiplying, since width times 32 overflows an int from 2^26 pixels on.
    // Rounding up to 32-bit units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 units,
    // so 32 bytes.
    const std::uint64_t bits = std::uint64_t(width) * std::uint64_t(platform::BitsPerPixel(format));
    return static_cast<std::size_t>((bits + 31) / 32 * 4);
}

void Bitmap::checkSize(int width, int height, PixelFormat format) const
{
    if (width < 0 || height < 0)
        throw EOutOfResources("Invalid bitmap size " + std::to_string(width) + " x " +
                              std::to_string(height));
    // Both factors are below 2^37 and 2^31, so the product cannot wrap in 64 bits.
    const std::uint64_t bytes = std::uint64_t(RowBytes(width, format)) * std::uint64_t(height);
    // The SIZE_MAX test matters where size_t has 32 bits and could not express the byte count.
    if (bytes > kMaxPixelBytes || bytes > SIZE_MAX)
        throw EOutOfResources("Out of system resources: a " + std::to_string(width) + " x " +
                              std::to_string(height) + " bitmap of " +
                              std::to_string(platform::BitsPerPixel(format)) +
                              " bits per pixel needs " + std::to_string(bytes) +
                              " bytes, more than the 4 GiB a bitmap can hold");
}

void Bitmap::SetSize(int width, int height)
{
    // Checked before any field changes, so a refused size leaves the bitmap and its picture as
    // they were.
    checkSize(width, height, format_);
    width_ = width;
    height_ = height;
    // The promise to write every byte ends with each change of size or format; it has to be made
    // again before the first row access to affect the new memory.
    writesEveryByte_ = false;
    // Gives up only this bitmap's share; another bitmap holding the same pixels keeps them.
    pixels_.reset();
}

void Bitmap::SetSize(int width, int height, PixelFormat format)
{
    checkSize(width, height, format);
    width_ = width;
    height_ = height;
    format_ = format;
    writesEveryByte_ = false;
    pixels_.reset();
}

// Nothing is converted: the old pixels are dropped even if the format stays the same.
void Bitmap::SetPixelFormat(PixelFormat format)
{
    checkSize(width_, height_, format);
    format_ = format;
    writesEveryByte_ = false;
    pixels_.reset();
}

void Bitmap::ClearRowsFrom(int row)
{
    // Fresh memory still reads as zeros wherever nobody wrote.
    if (!pixels_ || !pixels_->memory.Recycled() || row < 0 || row >= height_)
        return;
    const std::size_t from = RowBytes() * std::size_t(row);
    // ScanLine may replace shared pixels with a private copy while the arguments are evaluated.
    // The copy has the same size, so the length holds in either order.
    std::memset(ScanLine(row), 0, pixels_->memory.Size() - from);
}

// Runs from const access too, so merely reading a row of an untouched bitmap can allocate the
// whole picture and raise EOutOfResources.
void Bitmap::allocate() const
{
    const std::size_t bytes = RowBytes() * std::size_t(height_);
    const bool white = format_ == PixelFormat::pfDevice;
    auto pixels = std::make_shared<Pixels>(bytes,
                                           white || writesEveryByte_ ? PixelMemory::Contents::Unset
                                                                     : PixelMemory::Contents::Zero,
                                           white);
    if (!pixels->memory.Data())
        throw EOutOfResources("Out of system resources: no memory for a " + std::to_string(width_) +
                              " x " + std::to_string(height_) + " bitmap (" +
                              std::to_string(bytes) + " bytes)");
    // Set only after success; a failed attempt leaves pixels_ null, and the next access tries
    // again.
    pixels_ = std::move(pixels);
}

const std::uint8_t *Bitmap::rowAddress(int row) const
{
    if (row < 0 || row >= height_)
        throw EInvalidGraphicOperation("Scan line index out of range");
    if (!pixels_)
        allocate();
    return pixels_->memory.Data() + RowBytes() * std::size_t(row);
}

const std::uint8_t *Bitmap::ScanLine(int row) const
{
    return rowAddress(row);
}

std::uint8_t *Bitmap::ScanLine(int row)
{
    const std::uint8_t *address = rowAddress(row);
    // Another owner still holds this memory, so writing in place would change its picture too. Row
    // pointers obtained before the copy keep pointing into the old memory, not into this bitmap's.
    if (pixels_.use_count() > 1) {
        auto own =
            std::make_shared<Pixels>(pixels_->memory.Size(), PixelMemory::Contents::Unset, false);
        if (!own->memory.Data())
            throw EOutOfResources("Out of system resources: no memory to copy a " +
                                  std::to_string(width_) + " x " + std::to_string(height_) +
                                  " bitmap");
        std::memcpy(own->memory.Data(), pixels_->memory.Data(), pixels_->memory.Size());
        pixels_ = std::move(own);
        address = pixels_->memory.Data() + RowBytes() * std::size_t(row);
    }
    return const_cast<std::uint8_t *>(address);
}

void Bitmap::SetPalette(std::unique_ptr<Palette> palette)
{
    palette_ = std::move(palette);
}

std::array<Rgb, 256> Bitmap::ColourTable() const
{
    std::array<Rgb, 256> table{};
    if (palette_) {
        const auto &entries = palette_->Entries();
        // Entries past 256 are ignored, and those the palette lacks stay black, as does the whole
        // table without a palette.
        for (std::size_t i = 0; i < entries.size() && i < table.size(); ++i)
            table[i] = {entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
    }
    return table;
}

void Bitmap::RowToArgb(int row, int first, int count, const std::array<Rgb, 256> &table,
                       std::uint32_t *out) const
{
    auto argb = [](Rgb c) {
        // Alpha is fixed at opaque: red 255, green 128, blue 0 gives 0xFFFF8000.
        return 0xFF000000u | (std::uint32_t(c.red) << 16) | (std::uint32_t(c.green) << 8) | c.blue;
    };
    // Answering here avoids allocating a blank picture just to read it; row is not range-checked
    // on this path.
    if (format_ == PixelFormat::pfDevice && !pixels_) {
        std::fill(out, out + count, 0xFFFFFFFFu); // never written: still all white
        return;
    }
    // This checks row only; the caller must keep first and first + count within the width.
    const std::uint8_t *src = ScanLine(row);
    switch (format_) {
    case PixelFormat::pf1bit: {
        const std::uint32_t colours[2] = {argb(table[0]), argb(table[1])};
        for (int i = 0; i < count; ++i) {
            const int x = first + i;
            // The leftmost pixel is the highest bit. For x = 10 the byte is 10 >> 3 = 1 and the
            // shift 7 - 2 = 5, the third bit from the left.
            out[i] = colours[(src[x >> 3] >> (7 - (x & 7))) & 1];
        }
        break;
    }
    case PixelFormat::pf8bit: {
        // Converting the table once leaves a single lookup per pixel, and a byte index cannot
        // leave 256 entries.
        std::uint32_t colours[256];
        for (int i = 0; i < 256; ++i)
            colours[i] = argb(table[i]);
        for (int i = 0; i < count; ++i)
            out[i] = colours[src[first + i]];
        break;
    }
    case PixelFormat::pf24bit:
        for (int i = 0; i < count; ++i) {
            const std::uint8_t *p = src + 3 * std::size_t(first + i); // blue, green, red
            out[i] = argb({p[2], p[1], p[0]});
        }
        break;
    case PixelFormat::pfDevice:
        for (int i = 0; i < count; ++i) {
            // Stored blue, green, red; the fourth byte is ignored.
            const std::uint8_t *p = src + 4 * std::size_t(first + i);
            out[i] = argb({p[2], p[1], p[0]});
        }
        break;
    }
}

bool Bitmap::SharesPixelsWith(const Bitmap &other) const
{
    // Two bitmaps without pixels both hold null, which would compare equal, hence the first test.
    return pixels_ && pixels_ == other.pixels_;
}

std::size_t Bitmap::PixelBytes() const
{
    // Stays 0 until a row is first accessed, whatever the size set.
    return pixels_ ? pixels_->memory.Size() : 0;
}

} // namespace platform
