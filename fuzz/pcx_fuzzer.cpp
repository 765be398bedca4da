// Fuzz target: LoadPCX on arbitrary bytes, once the plain way and once the fast way,
// and the two outcomes compared to the last bit. Built with libFuzzer by
// scripts/fuzz.sh and, with replay_main.cpp, as a plain program that replays files
// under any compiler.

#include "pcx/Decoding.h"
#include "pcx/PCX.h"
#include "platform/Exceptions.h"
#include "platform/PixelMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Pictures whose bitmap passes the 4 GiB limit but is larger than this are skipped:
// they are legal, and filling gigabytes would turn every such input into a timeout or
// an out-of-memory report. Their bounded cost is measured apart; pictures over the
// limit still run, since they end cheaply at the sizing step. 64 MiB (an 8192 x 8192
// picture at 8 bits a pixel) lets every decoding path run at the sizes of real
// pictures, whose wide lines and many rows take other branches than tiny ones, while
// an input still decodes in well under a second.
constexpr std::uint64_t kPixelBudget = std::uint64_t{64} << 20;

// The bytes of the input's bitmap at the picture's own format, at which it is sized.
std::uint64_t pictureBytes(const std::uint8_t *data, std::size_t size)
{
    // The loader reads past the end of a file as zeros; so do we.
    auto byte = [&](std::size_t at) -> std::uint8_t { return at < size ? data[at] : 0; };
    auto word = [&](std::size_t at) { return std::uint16_t(byte(at) | byte(at + 1) << 8); };
    const std::uint16_t width = std::uint16_t(word(8) - word(4) + 1);
    const std::uint16_t height = std::uint16_t(word(10) - word(6) + 1);
    const auto format = PCX::detail::FormatOf(PCX::detail::KindOf(byte(3), byte(65)));
    return platform::Bitmap::RowBytes(width, format) * std::uint64_t(height);
}

bool withinBudget(std::uint64_t bytes)
{
    return bytes <= kPixelBudget || bytes > platform::Bitmap::kMaxPixelBytes;
}

// A load may take over the memory a freed bitmap left, bytes and all. That memory is
// filled with a value of the load's own first, so that a byte either way of decoding
// forgot to write differs between the two.
void poisonSpare(std::uint64_t bytes, std::uint8_t value)
{
    if (bytes < platform::PixelMemory::kHugePageBytes || bytes > kPixelBudget)
        return;
    platform::PixelMemory spare(std::size_t(bytes), platform::PixelMemory::Contents::Unset);
    if (spare.Data())
        std::memset(spare.Data(), value, spare.Size());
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

// A difference is a fault like a crash: report it and stop.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "pcx_fuzzer: the fast and the plain way differ: %s\n", what);
        std::abort();
    }
}

enum class End { Picture, Rejected, InOutError, RowError, OutOfResources };

// How one load ended, with the bitmap it left.
struct Load {
    End end = End::Picture;
    PCX::Rejection rejection = PCX::Rejection::None;
    std::string text; // the rejection's reason or the exception's message
    platform::Bitmap bitmap;
};

Load load(const PCX::detail::Decoding &decoding, std::uint64_t bytes)
{
    poisonSpare(bytes, decoding.decoder == PCX::detail::Decoder::Fast ? 0xA5 : 0x5A);
    Load out;
    try {
        out.rejection = PCX::detail::LoadPCXWith(decoding, scratchFile(), out.bitmap);
        out.text = PCX::PCXErrorText();
        if (!out.text.empty())
            out.end = End::Rejected;
    } catch (const platform::EInOutError &e) {
        out.end = End::InOutError;
        out.text = e.what();
    } catch (const platform::EInvalidGraphicOperation &e) {
        out.end = End::RowError;
        out.text = e.what();
    } catch (const platform::EOutOfResources &e) {
        out.end = End::OutOfResources;
        out.text = e.what();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::uint64_t bytes = pictureBytes(data, size);
    if (!withinBudget(bytes))
        return 0;
    writeScratch(data, size);
    using namespace PCX::detail;
    const Load plain = load({Decoder::Plain}, bytes);
    // The fast way takes the processor's widest vectors or fewer: each width it may
    // take meets a third of the inputs. Every other input is read in blocks of a few
    // bytes, so that blocks end everywhere in its lines.
    const std::size_t block = (size / 3) % 2 ? 1 + data[size / 2] % 97 : kBlockSize;
    const Load fast = load({Decoder::Fast, Vectors(size % 3), block}, bytes);

    // The fast way must give what the plain way gives, every bit of it.
    check(fast.end == plain.end && fast.rejection == plain.rejection && fast.text == plain.text,
          "how the load ended");
    if (plain.end == End::Rejected)
        check(fast.bitmap.Empty() &&
                  fast.bitmap.GetPixelFormat() == platform::PixelFormat::pfDevice,
              "a rejected header left the bitmap untouched");
    if (plain.end != End::Picture)
        return 0;
    const platform::Bitmap &a = plain.bitmap, &b = fast.bitmap;
    check(a.Width() == b.Width() && a.Height() == b.Height(), "size");
    check(a.GetPixelFormat() == b.GetPixelFormat(), "pixel format");
    const platform::Palette *pa = a.GetPalette(), *pb = b.GetPalette();
    check(!pa == !pb, "palette");
    if (pa) {
        check(pa->Entries().size() == pb->Entries().size(), "palette size");
        for (std::size_t i = 0; i < pa->Entries().size(); ++i) {
            const auto &x = pa->Entries()[i], &y = pb->Entries()[i];
            check(x.peRed == y.peRed && x.peGreen == y.peGreen && x.peBlue == y.peBlue &&
                      x.peFlags == y.peFlags,
                  "palette entry");
        }
    }
    // Every byte of every row is read, so that a row shorter than the bitmap claims
    // shows too; both bitmaps are only read, never written.
    check(a.RowBytes() == b.RowBytes(), "row length");
    for (int row = 0; row < a.Height(); ++row)
        check(std::equal(a.ScanLine(row), a.ScanLine(row) + a.RowBytes(), b.ScanLine(row)),
              "row bytes");
    return 0;
}
