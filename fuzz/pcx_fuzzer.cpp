// Fuzz target: LoadPCX on arbitrary bytes, checked against ReferenceLoad. Built with
// libFuzzer by scripts/fuzz.sh and, with replay_main.cpp, as a plain program that
// replays files under any compiler.

#include "ReferenceLoad.h"
#include "pcx/PCX.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Pictures whose bitmap passes the 4 GiB limit but is larger than this are skipped:
// they are legal, and filling gigabytes would turn every such input into a timeout or
// an out-of-memory report. Their bounded cost is measured apart; pictures over the
// limit still run, since they end cheaply at the sizing step. 64 MiB (a 4096 x 4096
// picture at the device format) lets every decoding path run at the sizes of real
// pictures, whose wide lines and many rows take other branches than tiny ones, while
// an input still decodes in well under a second.
constexpr std::uint64_t kPixelBudget = std::uint64_t{64} << 20;

bool withinBudget(const std::uint8_t *data, std::size_t size)
{
    // The loader reads past the end of a file as zeros; so do we.
    auto word = [&](std::size_t at) -> std::uint16_t {
        const std::uint16_t low = at < size ? data[at] : 0;
        const std::uint16_t high = at + 1 < size ? data[at + 1] : 0;
        return std::uint16_t(low | high << 8);
    };
    const std::uint16_t width = std::uint16_t(word(8) - word(4) + 1);
    const std::uint16_t height = std::uint16_t(word(10) - word(6) + 1);
    // The bitmap is sized at the device format, the widest one, before its own format.
    const std::uint64_t bytes =
        platform::Bitmap::RowBytes(width, platform::PixelFormat::pfDevice) * std::uint64_t(height);
    return bytes <= kPixelBudget || bytes > platform::Bitmap::kMaxPixelBytes;
}

// The loader reads files by name, so each input goes to one scratch file.
const std::string &scratchFile()
{
    static const std::string path = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/pcx-fuzz-XXXXXX";
        const int fd = ::mkstemp(p.data());
        if (fd < 0) {
            std::perror("pcx_fuzzer: mkstemp");
            std::abort();
        }
        ::close(fd);
        std::atexit([] { ::unlink(scratchFile().c_str()); });
        return p;
    }();
    return path;
}

void writeScratch(const std::uint8_t *data, std::size_t size)
{
    std::FILE *f = std::fopen(scratchFile().c_str(), "wb");
    // An empty input may come without a buffer, which fwrite must not be given.
    if (!f || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror("pcx_fuzzer: scratch file");
        std::abort();
    }
}

// A difference from the reference is a fault like a crash: report it and stop.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "pcx_fuzzer: LoadPCX differs from the reference: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!withinBudget(data, size))
        return 0;
    writeScratch(data, size);
    const pcxref::Outcome expected = pcxref::ReferenceLoad(data, size);

    using pcxref::End;
    platform::Bitmap bitmap;
    End end = End::Picture;
    try {
        PCX::LoadPCX(scratchFile(), bitmap);
        if (!PCX::PCXErrorText().empty())
            end = End::Rejected;
    } catch (const platform::EInOutError &) {
        end = End::InOutError;
    } catch (const platform::EInvalidGraphicOperation &) {
        end = End::RowError;
    } catch (const platform::EOutOfResources &) {
        end = End::OutOfResources;
    }
    check(end == expected.end, "how the load ended");
    if (end == End::Rejected)
        check(bitmap.Empty() && bitmap.GetPixelFormat() == platform::PixelFormat::pfDevice,
              "a rejected header left the bitmap untouched");
    if (end != End::Picture)
        return 0;

    check(bitmap.Width() == expected.width && bitmap.Height() == expected.height, "size");
    check(bitmap.GetPixelFormat() == expected.format, "pixel format");
    const platform::Palette *palette = bitmap.GetPalette();
    check((palette ? palette->Entries().size() : 0) == expected.palette.size(), "palette size");
    for (std::size_t i = 0; i < expected.palette.size(); ++i) {
        const auto &a = palette->Entries()[i], &b = expected.palette[i];
        check(a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue &&
                  a.peFlags == b.peFlags,
              "palette entry");
    }
    // Every byte of every row is read, so that a row shorter than the bitmap claims
    // shows too; the device format is never written and only read.
    const platform::Bitmap &picture = bitmap;
    const std::size_t rowBytes = picture.RowBytes();
    for (int row = 0; row < picture.Height(); ++row) {
        const std::uint8_t *bytes = picture.ScanLine(row);
        if (expected.rows.empty()) {
            check(std::count(bytes, bytes + rowBytes, 0xFF) == std::ptrdiff_t(rowBytes),
                  "an unwritten device-format row is white");
            continue;
        }
        check(std::equal(bytes, bytes + rowBytes, expected.rows[std::size_t(row)].begin(),
                         expected.rows[std::size_t(row)].end()),
              "row bytes");
    }
    return 0;
}
