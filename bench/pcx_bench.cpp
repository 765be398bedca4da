// pcx_bench [benchmark flags] [FILE...]: times LoadPCX, open to last row, on each
// FILE, or without files on a synthetic picture of each kind written to a temporary
// folder.
//
// pcx_bench --blocks=N FILE...: for each FILE, LoadPCX with each block size of the byte
// source, from the page cache and from the disk, N rounds in turn; a Markdown table.
//
// pcx_bench --turns=N FILE...: for each FILE, N rounds of one load and one physical
// floor in turn, so that the machine's drift falls on both alike; one JSON line per file
// with every round's wall and CPU times. The physical floor reads the file the fastest
// way this machine allows (the best of several block sizes and mmap, chosen per file
// before the rounds), takes memory for the bitmap as a load takes it, writes it once and
// gives it back. Each load goes into a fresh bitmap, so the times include its
// allocation, and the "faults" counter is the minor page faults of one load.
//
// Beside each load, two floors. Floor/FILE, the copy floor: reading the file's bytes
// once and writing as many bytes as the bitmap holds once into memory that is already
// mapped; no decoder can do less, but no load can write into memory mapped before it
// either. Honest/FILE, the floor a load could reach: reading the file through an 8 KiB
// buffer (the loader's block of before), taking fresh memory for the bitmap as the
// loader does (platform::PixelMemory), writing every byte of it once and giving it back.
// The ratio of a load to the honest floor says how much of the load is decoding.

#include "PcxWriter.h"
#include "ProcStatus.h"
#include "pcx/Decoding.h"
#include "pcx/PCX.h"
#include "platform/PixelMemory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

// Reads the file through 8 KiB blocks and fills fresh pixel memory, taken as the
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

// ---- Turns

// Wall and CPU milliseconds of one call.
struct Timing {
    double wall = 0, cpu = 0;
};
template <class F> Timing timed(F f)
{
    timespec c0{}, c1{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
    const auto w0 = std::chrono::steady_clock::now();
    f();
    const auto w1 = std::chrono::steady_clock::now();
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
    return {std::chrono::duration<double, std::milli>(w1 - w0).count(),
            (c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6};
}

// One way of bringing a file's bytes into the processor: reads of a block size, or
// (block 0) a populated mapping whose every cache line is loaded.
struct ReadWay {
    std::size_t block;
    std::string Name() const
    {
        return block == 0 ? "mmap" : std::to_string(block / 1024) + " KiB reads";
    }
};

void readFile(const std::string &path, const ReadWay &way, std::vector<std::uint8_t> &buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (way.block == 0) {
        struct stat st {};
        ::fstat(fd, &st);
        const std::size_t size = std::size_t(st.st_size);
        void *map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map != MAP_FAILED) {
            const auto *bytes = static_cast<const std::uint8_t *>(map);
            std::uint8_t sum = 0;
            for (std::size_t i = 0; i < size; i += 64)
                sum ^= bytes[i];
            benchmark::DoNotOptimize(sum);
            ::munmap(map, size);
        }
    } else {
        buffer.resize(way.block);
        while (::read(fd, buffer.data(), buffer.size()) > 0)
            benchmark::DoNotOptimize(buffer.data());
    }
    ::close(fd);
}

void physicalFloor(const std::string &path, const ReadWay &way, std::size_t bitmapBytes,
                   std::vector<std::uint8_t> &buffer)
{
    readFile(path, way, buffer);
    // Taken as a load takes it: the memory the last bitmap freed may serve again.
    platform::PixelMemory pixels(bitmapBytes, platform::PixelMemory::Contents::Unset);
    std::memset(pixels.Data(), 0x5a, pixels.Size());
    benchmark::DoNotOptimize(pixels.Data());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The fastest way to read this file here, by the median of a few reads of each.
ReadWay fastestWay(const std::string &path, std::vector<std::uint8_t> &buffer)
{
    const ReadWay ways[] = {{8 * 1024},    {64 * 1024},   {256 * 1024},
                            {1024 * 1024}, {4096 * 1024}, {0}};
    ReadWay best = ways[0];
    double bestTime = 1e300;
    for (const ReadWay &way : ways) {
        std::vector<double> times;
        for (int i = 0; i < 7; ++i)
            times.push_back(timed([&] { readFile(path, way, buffer); }).wall);
        if (median(times) < bestTime) {
            bestTime = median(times);
            best = way;
        }
    }
    return best;
}

std::string jsonList(const std::vector<double> &values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.4f", i ? "," : "", values[i]);
        text += number;
    }
    return text + "]";
}

int runTurns(int rounds, const std::vector<std::string> &files)
{
    std::vector<std::uint8_t> buffer;
    for (const std::string &file : files) {
        const std::size_t bitmapBytes = bitmapBytesOf(file);
        const ReadWay way = fastestWay(file, buffer);
        std::vector<double> loadWall, loadCpu, floorWall, floorCpu;
        for (int round = 0; round < rounds; ++round) {
            const Timing load = timed([&] {
                platform::Bitmap bitmap;
                PCX::LoadPCX(file, bitmap);
                benchmark::DoNotOptimize(bitmap.ScanLine(0));
            });
            const Timing floor = timed([&] { physicalFloor(file, way, bitmapBytes, buffer); });
            loadWall.push_back(load.wall);
            loadCpu.push_back(load.cpu);
            floorWall.push_back(floor.wall);
            floorCpu.push_back(floor.cpu);
        }
        std::printf("{\"name\": \"%s\", \"read\": \"%s\", \"load_wall\": %s, \"load_cpu\": %s, "
                    "\"floor_wall\": %s, \"floor_cpu\": %s}\n",
                    std::filesystem::path(file).filename().string().c_str(), way.Name().c_str(),
                    jsonList(loadWall).c_str(), jsonList(loadCpu).c_str(),
                    jsonList(floorWall).c_str(), jsonList(floorCpu).c_str());
        std::fflush(stdout);
    }
    return 0;
}

// ---- Block sizes

// Drops the file's pages from the page cache, so that the next read comes from the disk;
// gives the share of its pages still cached afterwards (0 when all went).
double dropCached(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    struct stat st {};
    ::fstat(fd, &st);
    const std::size_t size = std::size_t(st.st_size), page = std::size_t(::sysconf(_SC_PAGESIZE));
    double cached = 0;
    if (void *map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0); map != MAP_FAILED) {
        std::vector<unsigned char> resident((size + page - 1) / page);
        if (::mincore(map, size, resident.data()) == 0)
            cached = double(std::count_if(resident.begin(), resident.end(),
                                          [](unsigned char r) { return r & 1; })) /
                     double(std::max<std::size_t>(resident.size(), 1));
        ::munmap(map, size);
    }
    ::close(fd);
    return cached;
}

// For each FILE, LoadPCX with the byte source's block at each size up to the largest it
// takes, from the page cache (warm) and from the disk (cold), one of each size in turn a
// round; prints a Markdown table of the medians.
int runBlocks(int rounds, const std::vector<std::string> &files)
{
    const std::size_t blocks[] = {8 * 1024, 64 * 1024, 128 * 1024, 256 * 1024};
    static_assert(256 * 1024 <= PCX::detail::kBufferSize, "the byte source takes every block");
    std::printf("| picture | block | warm ms | cold ms | left cached after the drop |\n");
    std::printf("| --- | --- | --- | --- | --- |\n");
    for (const std::string &file : files) {
        std::vector<std::vector<double>> warm(std::size(blocks)), cold(std::size(blocks));
        double leftCached = 0;
        for (int round = 0; round < rounds; ++round)
            for (std::size_t b = 0; b < std::size(blocks); ++b) {
                const PCX::detail::Decoding decoding{PCX::detail::Decoder::Fast,
                                                     PCX::detail::Vectors::Avx512, blocks[b]};
                const auto load = [&] {
                    platform::Bitmap bitmap;
                    PCX::detail::LoadPCXWith(decoding, file, bitmap);
                    benchmark::DoNotOptimize(bitmap.ScanLine(0));
                };
                warm[b].push_back(timed(load).wall);
                leftCached = std::max(leftCached, dropCached(file));
                cold[b].push_back(timed(load).wall);
            }
        for (std::size_t b = 0; b < std::size(blocks); ++b)
            std::printf("| %s | %zu KiB | %.2f | %.2f | %.0f %% |\n",
                        std::filesystem::path(file).filename().string().c_str(), blocks[b] / 1024,
                        median(warm[b]), median(cold[b]), leftCached * 100);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]).starts_with("--turns=")) {
        const int rounds = std::max(1, std::atoi(argv[1] + 8));
        return runTurns(rounds, std::vector<std::string>(argv + 2, argv + argc));
    }
    if (argc > 1 && std::string(argv[1]).starts_with("--blocks=")) {
        const int rounds = std::max(1, std::atoi(argv[1] + 9));
        return runBlocks(rounds, std::vector<std::string>(argv + 2, argv + argc));
    }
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
