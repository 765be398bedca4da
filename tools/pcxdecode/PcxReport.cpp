/*
 * Loads a picture and turns the outcome into text. Report chooses between the loader's error text,
 * an exception's message and the picture line, to which Dump can add the palette and pixel bytes.
 * The error text is kept outside the bitmap, so it is read straight after the load it belongs to.
 */
#include "PcxReport.h"

#include "pcx/PCX.h"

#include <exception>

namespace pcxreport {

namespace {

const char *FormatName(const platform::Bitmap &bmp)
{
    switch (bmp.GetPixelFormat()) {
    case platform::PixelFormat::pf1bit: return "1bit";
    case platform::PixelFormat::pf8bit: return "8bit";
    case platform::PixelFormat::pf24bit: return "24bit";
    case platform::PixelFormat::pfDevice: break;
    }
    return "device";
}

// The palette and every row, as the report's dump.
std::string Dump(const platform::Bitmap &bmp)
{
    // This format gets fixed zero counts, whatever its height, and its rows are not read.
    if (bmp.GetPixelFormat() == platform::PixelFormat::pfDevice)
        return "palette 0\nrows 0\n";
    std::string out;
    const auto *palette = bmp.GetPalette();
    // A bitmap without a palette still gets its "palette 0" line.
    const std::size_t entries = palette ? palette->Entries().size() : 0;
    out += "palette " + std::to_string(entries) + "\n";
    for (std::size_t i = 0; i < entries; ++i) {
        const auto &e = palette->Entries()[i];
        out += std::to_string(e.peRed) + " " + std::to_string(e.peGreen) + " " +
               std::to_string(e.peBlue) + "\n";
    }
    out += "rows " + std::to_string(bmp.Height()) + "\n";
    // Rounds up to whole bytes, so 10 pixels of 1 bit take (10 + 7) / 8 = 2. Widening the width
    // first keeps the product out of int range limits.
    const std::size_t bytes = (std::size_t(bmp.Width()) * bmp.BitsPerPixel() + 7) / 8;
    static const char hex[] = "0123456789abcdef";
    for (int r = 0; r < bmp.Height(); ++r) {
        const std::uint8_t *row = bmp.ScanLine(r);
        for (std::size_t i = 0; i < bytes; ++i) {
            // High half first: 0x3f becomes "3f".
            out += hex[row[i] >> 4];
            out += hex[row[i] & 15];
        }
        out += '\n';
    }
    return out;
}

} // namespace

std::string PictureLine(const platform::Bitmap &bmp)
{
    return "picture " + std::to_string(bmp.Width()) + " " + std::to_string(bmp.Height()) + " " +
           FormatName(bmp) + "\n";
}

std::string Report(const std::string &file, bool dump, platform::Bitmap *loaded)
{
    try {
        platform::Bitmap own;
        // Without a caller's bitmap the picture lives in a local one, which is gone on return.
        platform::Bitmap &bmp = loaded ? *loaded : own;
        PCX::LoadPCX(file, bmp);
        if (!PCX::PCXErrorText().empty())
            return "rejected: " + PCX::PCXErrorText() + "\n";
        return PictureLine(bmp) + (dump ? Dump(bmp) : std::string());
    } catch (const std::exception &e) {
        return std::string("error: ") + e.what() + "\n";
    }
}

} // namespace pcxreport
