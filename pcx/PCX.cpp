#include "pcx/LoaderState.h"

#include "platform/SysUtils.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace PCX {

namespace detail {

LoaderState theLoader;

namespace {

#if defined(QOVPCX_PLAIN_DECODER)
bool fastDecoding = false;
#else
bool fastDecoding = true;
#endif

} // namespace

void UseFastDecoding(bool fast)
{
    fastDecoding = fast;
}

bool UsesFastDecoding()
{
    return fastDecoding;
}

PictureKind KindOf(int bitsPerPixel, int planes)
{
    if (bitsPerPixel == 1)
        return planes == 1 ? PictureKind::Monochrome : PictureKind::Planar16;
    if (bitsPerPixel == 8) {
        switch (planes) {
        case 1: return PictureKind::Palette256;
        case 3:
        case 4: return PictureKind::TrueColour;
        default: return PictureKind::BytePlanes;
        }
    }
    return PictureKind::Packed16;
}

void FillBuffer()
{
    LoaderState &s = State();
    std::size_t got = 0;
    s.file.BlockRead(s.byteSource.data(), kBufferSize, got);
    std::memset(s.byteSource.data() + got, 0, kBufferSize - got);
    // A short fill still counts a whole buffer: past the end the file reads as zeros.
    s.bufCount = kBufferSize;
    s.bufPos = 0;
    s.fileEnded = got < kBufferSize;
}

std::uint8_t ReadByte()
{
    LoaderState &s = State();
    if (s.bufCount == 0)
        FillBuffer();
    --s.bufCount;
    return s.byteSource[s.bufPos++];
}

std::uint32_t LineLength()
{
    const PCXHeaderRecord &h = State().header;
    return std::uint32_t(h.NPlanes) * h.BytesPerLine;
}

std::size_t ZeroedBytes()
{
    const PCXHeaderRecord &h = State().header;
    return std::min(std::size_t(h.NPlanes) * h.Width + kLineSlack, State().lineBuf.size());
}

void CopyToRow(platform::Bitmap &bitmap, int row, std::size_t count)
{
    std::uint8_t *dest = bitmap.ScanLine(row);
    count = std::min({count, bitmap.RowBytes(), State().lineBuf.size()});
    std::memcpy(dest, State().lineBuf.data(), count);
    // The rest of the row is zero, as in a bitmap nobody wrote: its memory may be an
    // earlier picture's.
    std::memset(dest + count, 0, bitmap.RowBytes() - count);
}

std::size_t RowCopyBytes()
{
    const PCXHeaderRecord &h = State().header;
    switch (State().kind) {
    case PictureKind::Monochrome: return h.BytesPerLine; // the packed bits as they are
    case PictureKind::Planar16:
    case PictureKind::Packed16: return h.Width; // one palette index per pixel
    case PictureKind::Palette256: return h.BytesPerLine;
    case PictureKind::TrueColour: return 3 * std::size_t(h.Width); // blue-green-red triples
    case PictureKind::BytePlanes: return std::size_t(h.BytesPerLine) * h.NPlanes;
    }
    return 0;
}

} // namespace detail

using namespace detail;

namespace {

constexpr std::int64_t kTrailerSize = 769; // marker byte 12 and 256 RGB triples
constexpr std::size_t kErrorTextMax = 255;

void ResetBuffer()
{
    LoaderState &s = State();
    s.bufCount = 0;
    s.bufPos = 0;
    s.fileEnded = false;
}

std::uint16_t ReadWord()
{
    const std::uint16_t low = ReadByte();
    return std::uint16_t(low | (ReadByte() << 8));
}

void OpenPCXFile(const platform::FileRef &fileName)
{
    ResetBuffer();
    // Others may go on using the file; we only read it. The caller's open mode comes
    // back on every way out.
    struct ModeGuard {
        int saved = platform::FileMode;
        ~ModeGuard() { platform::FileMode = saved; }
    } guard;
    platform::FileMode = platform::fmOpenRead;
    State().file.AssignFile(fileName);
    State().file.Reset(1);
}

// Reads count RGB triples into the palette table from entry 0 up.
void ReadPaletteEntries(int count)
{
    LoaderState &s = State();
    auto component = [&](std::uint8_t value) {
        // Version-2 files give their colours as 0..3.
        if (s.header.Version == 2 && value < 4)
            value = std::uint8_t(value * 85);
        return std::uint8_t(value >> 2);
    };
    for (int k = 0; k < count; ++k) {
        const std::uint8_t red = ReadByte(), green = ReadByte(), blue = ReadByte();
        s.palette[std::size_t(k)] = {component(red), component(green), component(blue)};
    }
}

void ReadPCXHeader(bool &ok, std::string &errorText, std::size_t maxLength)
{
    PCXHeaderRecord &h = State().header;
    auto reject = [&](const char *text) {
        ok = false;
        errorText = std::string(text).substr(0, maxLength);
    };
    if (ReadByte() != 10) {
        reject(kNotAPCXFile);
        return;
    }
    h.Version = ReadByte();
    h.Encoding = ReadByte();
    h.BitsPerPixel = ReadByte();
    const std::uint16_t xMin = ReadWord(), yMin = ReadWord();
    const std::uint16_t xMax = ReadWord(), yMax = ReadWord();
    h.Width = std::uint16_t(xMax - xMin + 1);
    h.Height = std::uint16_t(yMax - yMin + 1);
    ReadWord();             // horizontal resolution
    ReadWord();             // vertical resolution
    ReadPaletteEntries(16); // the header's colour map
    ReadByte();             // reserved
    h.NPlanes = ReadByte();
    h.BytesPerLine = ReadWord();
    h.PaletteInfo = std::int16_t(ReadWord());
    for (int i = 0; i < 58; ++i)
        ReadByte(); // filler up to 128 bytes

    // Only what can be shown passes: any other depth would leave a blank picture.
    switch (h.BitsPerPixel) {
    case 1:
    case 8: break;
    case 4:
        if (h.NPlanes != 1)
            reject(kNotAValidPCXFile);
        break;
    default: reject(kNotAValidPCXFile);
    }
}

void ApplyFormatAndPalette(platform::Bitmap &bitmap)
{
    LoaderState &s = State();
    for (auto &entry : s.logPalette.palPalEntry)
        entry.peFlags = 0;

    platform::PixelFormat format = platform::PixelFormat::pfDevice;
    int count = 256;
    int add = 0; // 4·v + 3 stretches 16-colour maps to full white, 4·v keeps 252
    switch (s.kind) {
    case PictureKind::Monochrome:
        format = platform::PixelFormat::pf1bit;
        count = 2;
        break;
    case PictureKind::Planar16:
    case PictureKind::Packed16:
        format = platform::PixelFormat::pf8bit;
        count = 16;
        add = 3;
        break;
    case PictureKind::Palette256: format = platform::PixelFormat::pf8bit; break;
    case PictureKind::TrueColour:
    case PictureKind::BytePlanes:
        format = platform::PixelFormat::pf24bit;
        s.palette = ColourCube332;
        break;
    }

    s.logPalette.palVersion = 0x300;
    s.logPalette.palNumEntries = std::uint16_t(count);
    if (s.kind == PictureKind::Monochrome) {
        s.logPalette.palPalEntry[0] = {0, 0, 0, 0};
        s.logPalette.palPalEntry[1] = {255, 255, 255, 0};
    } else {
        for (int i = 0; i < count; ++i) {
            const RGB6 &c = s.palette[std::size_t(i)];
            s.logPalette.palPalEntry[std::size_t(i)] = {std::uint8_t(4 * c.Red + add),
                                                        std::uint8_t(4 * c.Green + add),
                                                        std::uint8_t(4 * c.Blue + add), 0};
        }
    }
    bitmap.SetPixelFormat(format);
    bitmap.SetPalette(platform::CreatePalette(s.logPalette));
}

void ReadTrailerPalette()
{
    LoaderState &s = State();
    // Where decoding goes on: right after the header this is always byte 128.
    const std::int64_t resume =
        std::max<std::int64_t>(s.file.FilePos(), std::int64_t(kBufferSize)) - s.bufCount;
    const std::int64_t size = s.file.FileSize();
    s.file.Seek(size - kTrailerSize); // a file shorter than the trailer fails here
    ResetBuffer();
    ReadByte(); // the marker, 12 in a well-formed file; the palette is taken regardless
    ReadPaletteEntries(256);
    s.file.Seek(resume);
    ResetBuffer();
}

} // namespace

const PCXHeaderRecord &PCXHeaderInfo()
{
    return State().header;
}
const PaletteTable &PCXPalette()
{
    return State().palette;
}
const std::string &PCXErrorText()
{
    return State().errorText;
}
const platform::LogicalPalette &LogPalette()
{
    return State().logPalette;
}

void LoadPCX(const platform::FileRef &fileName, platform::Bitmap &bitmap,
             const LoadProgress &progress)
{
    LoaderState &s = State();
    // Closes the file and frees the line buffers on every way out.
    struct LoadGuard {
        LoaderState &s;
        platform::Bitmap &bitmap;
        const int &rowsDone;
        ~LoadGuard()
        {
            // A load that ends early leaves the rows it did not reach as in a bitmap
            // nobody wrote, not as the picture whose memory the bitmap took over.
            if (std::uncaught_exceptions() > 0)
                bitmap.ClearRowsFrom(rowsDone);
            std::vector<std::uint8_t>().swap(s.planeBuf);
            std::vector<std::uint8_t>().swap(s.lineBuf);
            if (s.file.IsOpen()) {
                try {
                    s.file.CloseFile();
                } catch (const platform::EInOutError &) {
                    // Nothing was written, so a failed close loses nothing.
                }
            }
        }
    };
    int row = 0;
    const LoadGuard guard{s, bitmap, row};

    s.errorText.clear();
    bool ok = true;
    OpenPCXFile(fileName);
    ReadPCXHeader(ok, s.errorText, kErrorTextMax);
    if (!ok)
        return;

    const PCXHeaderRecord &h = s.header;
    bitmap.SetSize(h.Width, h.Height);
    s.lineBuf.assign(4 * std::size_t(h.Width) + kLineSlack, 0);
    s.planeBuf.assign(3 * std::size_t(h.Width) + kLineSlack, 0);
    s.kind = KindOf(h.BitsPerPixel, h.NPlanes);

    if (h.Version == 3)
        std::copy(DefaultPalette16.begin(), DefaultPalette16.end(), s.palette.begin());
    if (s.kind == PictureKind::Palette256)
        ReadTrailerPalette();
    ApplyFormatAndPalette(bitmap);
    // Every row below gets all its bytes, padding included.
    bitmap.WillWriteEveryByte();

    // The row counter counts past 32767: pictures of up to 65535 lines load.
    const auto decodeRow = fastDecoding ? DecodeRowFast : DecodeRowPlain;
    do {
        decodeRow(bitmap, row);
        ++row;
        if (progress)
            progress(std::uint32_t(row), h.Height);
    } while (row < h.Height);

    std::vector<std::uint8_t>().swap(s.planeBuf);
    std::vector<std::uint8_t>().swap(s.lineBuf);
    s.file.CloseFile();
}

} // namespace PCX
