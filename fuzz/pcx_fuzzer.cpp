// Fuzz target: LoadPCX on arbitrary bytes. Built with libFuzzer by scripts/fuzz.sh and,
// with replay_main.cpp, as a plain program that replays files under any compiler.

#include "pcx/PCX.h"
#include "platform/SysUtils.h"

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
// limit still run, since they end cheaply at the sizing step.
constexpr std::uint64_t kPixelBudget = std::uint64_t{1} << 20;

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

// Keeps the row reads from being optimised away.
volatile unsigned RowSum;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!withinBudget(data, size))
        return 0;
    writeScratch(data, size);
    platform::Bitmap bitmap;
    try {
        PCX::LoadPCX(scratchFile(), bitmap);
    } catch (const platform::Exception &) {
        return 0; // I/O, row and resource errors are the loader's documented ends
    }
    // Read every byte of every row, so that a row shorter than the bitmap claims shows.
    const platform::Bitmap &picture = bitmap;
    const std::size_t rowBytes = picture.RowBytes();
    unsigned sum = 0;
    for (int row = 0; row < picture.Height(); ++row) {
        const std::uint8_t *bytes = picture.ScanLine(row);
        for (std::size_t i = 0; i < rowBytes; ++i)
            sum += bytes[i];
    }
    RowSum = sum;
    return 0;
}
