// pcx_bench [benchmark flags] [FILE...]: times LoadPCX, open to last row, on each
// FILE, or without files on a synthetic picture of each kind written to a temporary
// folder. Each load goes into a fresh bitmap, so the times include its allocation, and
// the "faults" counter is the minor page faults of one load.
//
// Beside each load, two floors. Floor/FILE, the copy floor: reading the file's bytes
// once and writing as many bytes as the bitmap holds once into memory that is already
// mapped; no decoder can do less, but no load can write into memory mapped before it
// either. Honest/FILE, the floor a load could reach: reading the file through the
// loader's 8 KiB buffer, taking fresh memory for the bitmap as the loader does
// (platform::PixelMemory), writing every byte of it once and giving it back. The ratio
// of a load to the honest floor says how much of the load is decoding.

#include "PcxWriter.h"
#include "ProcStatus.h"
#include "pcx/PCX.h"
#include "platform/PixelMemory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Kind {
    const char *name;
    int bitsPerPixel;
    int planes;
};

constexpr Kind kKinds[] = {
    {"mono", 1, 1}, {"16colour", 1, 4}, {"256colour", 8, 1}, {"24bit", 8, 3}};

// A smooth gradient with a little noise: runs are short, as in a photograph.
std::string writeSynthetic(const Kind &kind, int width, int height, const std::string &dir)
{
    const pcxwrite::Header header =
        pcxwrite::MakeHeader(width, height, kind.bitsPerPixel, kind.planes);
    const std::size_t lineSize = std::size_t(header.bytesPerLine) * header.nPlanes;
    pcxwrite::Bytes raw(lineSize * std::size_t(height));
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (std::size_t i = 0; i < lineSize; ++i) {
            seed = seed * 1664525u + 1013904223u;
            raw[std::size_t(y) * lineSize + i] =
                std::uint8_t((i * 255 / lineSize + std::size_t(y) * 200 / height) + (seed >> 29));
        }
    std::optional<std::array<std::uint8_t, 768>> trailer;
    if (kind.bitsPerPixel == 8 && kind.planes == 1) {
        trailer.emplace();
        for (std::size_t i = 0; i < trailer->size(); ++i)
            (*trailer)[i] = std::uint8_t(i / 3);
    }
    const std::string path = dir + "/" + kind.name + ".pcx";
    pcxwrite::WriteFile(path, pcxwrite::BuildFile(header, raw, lineSize, trailer));
    return path;
}

void loadPCX(benchmark::State &state, const std::string &path)
{
    double pixels = 0;
    long faults = 0;
    for (auto _ : state) {
        const long before = minorFaults();
        {
            platform::Bitmap bitmap;
            PCX::LoadPCX(path, bitmap);
            benchmark::DoNotOptimize(bitmap.ScanLine(0));
            pixels = double(bitmap.Width()) * bitmap.Height();
        }
        faults += minorFaults() - before;
    }
    state.counters["MP"] = pixels / 1e6;
    state.counters["faults"] =
        benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(std::int64_t(pixels) * state.iterations());
}

// Reads the whole file through a buffer of bufferBytes, then has fill write the pixels
// with a value of the round's own, once a round.
template <class Fill>
void readAndFill(benchmark::State &state, const std::string &path, std::size_t bufferBytes,
                 Fill fill)
{
    std::vector<std::uint8_t> buffer(bufferBytes, 1);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError(("cannot open " + path).c_str());
        return;
    }
    std::uint8_t value = 0;
    for (auto _ : state) {
        ::lseek(fd, 0, SEEK_SET);
        while (::read(fd, buffer.data(), buffer.size()) > 0)
            benchmark::DoNotOptimize(buffer.data());
        fill(++value);
        benchmark::ClobberMemory();
    }
    ::close(fd);
}

// Reads the file through a buffer of 128 KiB and fills a buffer of the bitmap's size,
// both mapped and touched before the timing starts.
void copyFloor(benchmark::State &state, const std::string &path, std::size_t bitmapBytes)
{
    std::vector<std::uint8_t> pixels(bitmapBytes, 1);
    readAndFill(state, path, 128 * 1024, [&](std::uint8_t value) {
        std::memset(pixels.data(), value, pixels.size());
        benchmark::DoNotOptimize(pixels.data());
    });
}

// Reads the file through the loader's 8 KiB and fills fresh pixel memory, taken as the
// loader takes it, then gives it back.
void honestFloor(benchmark::State &state, const std::string &path, std::size_t bitmapBytes)
{
    readAndFill(state, path, 8192, [&](std::uint8_t value) {
        platform::PixelMemory pixels(bitmapBytes);
        std::memset(pixels.Data(), value, pixels.Size());
        benchmark::DoNotOptimize(pixels.Data());
    });
}

std::size_t bitmapBytesOf(const std::string &path)
{
    platform::Bitmap bitmap;
    PCX::LoadPCX(path, bitmap);
    return bitmap.PixelBytes();
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> files(argv + 1, argv + argc);
    std::filesystem::path temp;
    if (files.empty()) {
        temp = std::filesystem::temp_directory_path() / "pcx_bench";
        std::filesystem::create_directories(temp);
        for (const Kind &kind : kKinds)
            files.push_back(writeSynthetic(kind, 2000, 1500, temp.string()));
    }
    for (const std::string &file : files) {
        const std::string name = std::filesystem::path(file).filename().string();
        benchmark::RegisterBenchmark(("LoadPCX/" + name).c_str(), loadPCX, file)
            ->Unit(benchmark::kMillisecond);
        const std::size_t bitmapBytes = bitmapBytesOf(file);
        benchmark::RegisterBenchmark(("Floor/" + name).c_str(), copyFloor, file, bitmapBytes)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Honest/" + name).c_str(), honestFloor, file, bitmapBytes)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!temp.empty())
        std::filesystem::remove_all(temp);
    return 0;
}
