#include "pcx/PCX.h"

#include "pcx/Decoding.h"
#include "pcx/LoaderState.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace PCX {

namespace detail {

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

platform::PixelFormat FormatOf(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Monochrome: return platform::PixelFormat::pf1bit;
    case PictureKind::Planar16:
    case PictureKind::Packed16:
    case PictureKind::Palette256: return platform::PixelFormat::pf8bit;
    case PictureKind::TrueColour:
    case PictureKind::BytePlanes: return platform::PixelFormat::pf24bit;
    }
    return platform::PixelFormat::pfDevice;
}

std::size_t ZeroedBytes(const LoaderState &s)
{
    const PCXHeaderRecord &h = s.header;
    return std::min(std::size_t(h.NPlanes) * h.Width + kLineSlack, s.lineBuf.size());
}

void CopyToRow(const LoaderState &s, RowBytes row, std::size_t count)
{
    count = std::min({count, row.size, s.lineBuf.size()});
    std::memcpy(row.data, s.lineBuf.data(), count);
    // The rest of the row is zero, as in a bitmap nobody wrote: its memory may be an
    // earlier picture's.
    std::memset(row.data + count, 0, row.size - count);
}

} // namespace detail

using namespace detail;

namespace {

constexpr std::int64_t kTrailerSize = 769; // marker byte 12 and 256 RGB triples
constexpr std::size_t kErrorTextMax = 255;

// The program's one loader.
LoaderState theLoader;

#if defined(QOVPCX_PLAIN_DECODER)
constexpr Decoding kBuiltDecoding{Decoder::Plain};
#else
constexpr Decoding kBuiltDecoding{Decoder::Fast};
#endif

std::uint16_t ReadWord(ByteSource &source)
{
    const std::uint16_t low = source.ReadByte();
    return std::uint16_t(low | (source.ReadByte() << 8));
}

void OpenPCXFile(LoaderState &s, const platform::FileRef &fileName)
{
    s.source.Reset();
    // Others may go on using the file; we only read it. The caller's open mode comes
    // back on every way out.
    struct ModeGuard {
        int saved = platform::FileMode;
        ~ModeGuard() { platform::FileMode = saved; }
    } guard;
    platform::FileMode = platform::fmOpenRead;
    s.file.AssignFile(fileName);
    s.file.Reset(1);
}

// Reads count RGB triples into the palette table from entry 0 up.
void ReadPaletteEntries(LoaderState &s, int count)
{
    auto component = [&](std::uint8_t value) {
        // Version-2 files give their colours as 0..3.
        if (s.header.Version == 2 && value < 4)
            value = std::uint8_t(value * 85);
        return std::uint8_t(value >> 2);
    };
    for (int k = 0; k < count; ++k) {
        const std::uint8_t red = s.source.ReadByte(), green = s.source.ReadByte(),
                           blue = s.source.ReadByte();
        s.palette[std::size_t(k)] = {component(red), component(green), component(blue)};
    }
}

void ReadPCXHeader(LoaderState &s, bool &ok, std::string &errorText, std::size_t maxLength)
{
    PCXHeaderRecord &h = s.header;
    ByteSource &source = s.source;
    auto reject = [&](Rejection why, const char *text) {
        ok = false;
        s.rejection = why;
        errorText = std::string(text).substr(0, maxLength);
    };
    if (source.ReadByte() != 10) {
        reject(Rejection::NotAPCXFile, kNotAPCXFile);
        return;
    }
    h.Version = source.ReadByte();
    h.Encoding = source.ReadByte();
    h.BitsPerPixel = source.ReadByte();
    const std::uint16_t xMin = ReadWord(source), yMin = ReadWord(source);
    const std::uint16_t xMax = ReadWord(source), yMax = ReadWord(source);
    h.Width = std::uint16_t(xMax - xMin + 1);
    h.Height = std::uint16_t(yMax - yMin + 1);
    ReadWord(source);          // horizontal resolution
    ReadWord(source);          // vertical resolution
    ReadPaletteEntries(s, 16); // the header's colour map
    source.ReadByte();         // reserved
    h.NPlanes = source.ReadByte();
    h.BytesPerLine = ReadWord(source);
    h.PaletteInfo = std::int16_t(ReadWord(source));
    for (int i = 0; i < 58; ++i)
        source.ReadByte(); // filler up to 128 bytes

    // Only what can be shown passes: any other depth would leave a blank picture.
    switch (h.BitsPerPixel) {
    case 1:
    case 8: break;
    case 4:
        if (h.NPlanes != 1)
            reject(Rejection::NotAValidPCXFile, kNotAValidPCXFile);
        break;
    default: reject(Rejection::NotAValidPCXFile, kNotAValidPCXFile);
    }
}

void ApplyFormatAndPalette(LoaderState &s, platform::Bitmap &bitmap)
{
    for (auto &entry : s.logPalette.palPalEntry)
        entry.peFlags = 0;

    int count = 256;
    int add = 0; // 4·v + 3 stretches 16-colour maps to full white, 4·v keeps 252
    switch (s.kind) {
    case PictureKind::Monochrome: count = 2; break;
    case PictureKind::Planar16:
    case PictureKind::Packed16:
        count = 16;
        add = 3;
        break;
    case PictureKind::Palette256: break;
    case PictureKind::TrueColour:
    case PictureKind::BytePlanes: s.palette = ColourCube332; break;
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
    bitmap.SetPixelFormat(FormatOf(s.kind));
    bitmap.SetPalette(platform::CreatePalette(s.logPalette));
}

void ReadTrailerPalette(LoaderState &s)
{
    // Where decoding goes on: right after the header this is always byte 128.
    const std::int64_t resume = s.source.FilePosition();
    const std::int64_t size = s.file.FileSize();
    s.file.Seek(size - kTrailerSize); // a file shorter than the trailer fails here
    s.source.Reset();
    s.source.ReadByte(); // the marker, 12 in a well-formed file; the palette is taken regardless
    ReadPaletteEntries(s, 256);
    s.file.Seek(resume);
    s.source.Reset();
}

} // namespace

const PCXHeaderRecord &PCXHeaderInfo()
{
    return theLoader.header;
}
const PaletteTable &PCXPalette()
{
    return theLoader.palette;
}
const std::string &PCXErrorText()
{
    return theLoader.errorText;
}
const platform::LogicalPalette &LogPalette()
{
    return theLoader.logPalette;
}

Rejection detail::LoadPCXWith(const Decoding &decoding, const platform::FileRef &fileName,
                              platform::Bitmap &bitmap, const LoadProgress &progress)
{
    LoaderState &s = theLoader;
    // One load at a time on the one state: a load asked for from inside another (from its
    // progress) is refused before it touches anything of the running one.
    if (s.loading)
        throw platform::Exception(kLoadRunning);
    struct Running {
        bool &loading;
        explicit Running(bool &flag) : loading(flag) { loading = true; }
        ~Running() { loading = false; }
    } running(s.loading);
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
    s.rejection = Rejection::None;
    s.source.SetBlockSize(decoding.block);
    bool ok = true;
    OpenPCXFile(s, fileName);
    ReadPCXHeader(s, ok, s.errorText, kErrorTextMax);
    if (!ok)
        return s.rejection;

    const PCXHeaderRecord &h = s.header;
    s.kind = KindOf(h.BitsPerPixel, h.NPlanes);
    // Checked at the picture's own format, so that a 1-bit picture may be as large as
    // its 4 GiB of 1-bit rows.
    bitmap.SetSize(h.Width, h.Height, FormatOf(s.kind));
    s.lineBuf.assign(4 * std::size_t(h.Width) + kLineSlack, 0);
    s.planeBuf.assign(3 * std::size_t(h.Width) + kLineSlack, 0);

    if (h.Version == 3)
        std::copy(DefaultPalette16.begin(), DefaultPalette16.end(), s.palette.begin());
    if (s.kind == PictureKind::Palette256)
        ReadTrailerPalette(s);
    ApplyFormatAndPalette(s, bitmap);
    // Every row below gets all its bytes, padding included.
    bitmap.WillWriteEveryByte();

    // The row counter counts past 32767: pictures of up to 65535 lines load. Rows lie
    // one after another, so the next row's address is a step on; but a progress call may
    // copy or resize the bitmap, after which it is asked again.
    const auto rowAt = [&](int r) {
        return RowBytes{bitmap.ScanLine(r), bitmap.RowBytes(),
                        bitmap.RowBytes() * std::size_t(h.Height - r)};
    };
    RowBytes dest = rowAt(0);
    do {
        if (decoding.decoder == Decoder::Fast)
            DecodeRowFast(s, dest, decoding.widest);
        else
            DecodeRowPlain(s, dest);
        ++row;
        dest.data += dest.size;
        dest.room -= dest.size;
        if (progress) {
            progress(std::uint32_t(row), h.Height);
            if (row < h.Height)
                dest = rowAt(row);
        }
    } while (row < h.Height);

    // Closed here, a file that fails to close raises its error like any other; the
    // guard only cleans up after a load that ended early, and frees the buffers.
    s.file.CloseFile();
    return Rejection::None;
}

Rejection LoadPCX(const platform::FileRef &fileName, platform::Bitmap &bitmap,
                  const LoadProgress &progress)
{
    return LoadPCXWith(kBuiltDecoding, fileName, bitmap, progress);
}

} // namespace PCX
