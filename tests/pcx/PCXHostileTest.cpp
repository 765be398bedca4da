#include "PcxFixture.h"
#include "PcxReport.h"
#include "PcxSeeds.h"
#include "TestProcess.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

using pcxwrite::Bytes;
using pcxwrite::Header;
using platform::Bitmap;
using platform::PixelFormat;

namespace fs = std::filesystem;

namespace {

// How a load ends, in pcxdecode's words, and a hash of every byte of every row, so that
// a row shorter than the bitmap claims shows too.
std::string outcome(const std::string &path)
{
    Bitmap bmp;
    try {
        PCX::LoadPCX(path, bmp);
    } catch (const platform::Exception &e) {
        return std::string("error: ") + e.what();
    }
    if (!PCX::PCXErrorText().empty())
        return "rejected: " + PCX::PCXErrorText();
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    const Bitmap &picture = bmp;
    const std::size_t rowBytes = picture.RowBytes();
    for (int r = 0; r < picture.Height(); ++r) {
        const std::uint8_t *p = picture.ScanLine(r);
        for (std::size_t i = 0; i < rowBytes; ++i)
            hash = (hash ^ p[i]) * 1099511628211ull;
    }
    std::string line = pcxreport::PictureLine(bmp);
    line.pop_back(); // its "\n": the hash follows on the same line
    return line + " rows " + std::to_string(hash);
}

std::string readText(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> regressionFiles()
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(REGRESSIONS_DIR))
        if (entry.path().extension() == ".pcx")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// --- Regression files ------------------------------------------------------------
// Headers of the kinds that broke other decoders, and each input the fuzzer ever
// failed on, named after the fault they show.

TEST(PCXRegressions, EachFileEndsAsItsExpectedFileSays)
{
    const auto files = regressionFiles();
    ASSERT_FALSE(files.empty()) << REGRESSIONS_DIR;
    for (const fs::path &file : files) {
        fs::path expected = file;
        expected.replace_extension(".expected");
        ASSERT_TRUE(fs::exists(expected)) << expected;
        // What `pcxdecode --dump` prints: how the load ends, the palette and every row.
        EXPECT_EQ(pcxreport::Report(file.string(), true), readText(expected)) << file.filename();
    }
}

// --- Tiny files claiming huge pictures ------------------------------------------

class PCXTinyFiles : public PcxFixture {};

TEST_F(PCXTinyFiles, HugeClaimsEndAtTheSizingStepOrFinish)
{
    // The bitmap is sized at the picture's own format, so the 4 GiB limit refuses
    // 24-bit pictures only: 65535 × 21846 at 24 bits is over, and no picture of fewer
    // bits is, not even a 1-bit one of 65535 × 16385, over 2^30 pixels.
    Bytes trailer(769, 0x3F);
    trailer[0] = 12;
    Bytes runs; // runs of 63 bytes of 0xFF, as many as a small file holds
    for (int i = 0; i < 400; ++i)
        runs.insert(runs.end(), {0xFF, 0xFF});
    struct Case {
        const char *what;
        int width, height, bits, planes, bytesPerLine;
        const Bytes &data;
        std::optional<PixelFormat> format; // none: the resource error at sizing
        int firstPixel = -1;               // the first row's first byte, when known
    };
    const Bytes none;
    const Case cases[] = {
        {"24-bit 65535 x 65535", 65535, 65535, 8, 3, 65535, none, {}},
        {"24-bit 65535 x 21846, just over", 65535, 21846, 8, 3, 65535, none, {}},
        {"1-bit 65535 x 16385, over 2^30 pixels", 65535, 16385, 1, 1, 8192, none,
         PixelFormat::pf1bit},
        {"1-bit 65535 x 16384", 65535, 16384, 1, 1, 8192, none, PixelFormat::pf1bit},
        {"4-bit lines of 65535 bytes", 64, 65535, 4, 1, 65535, runs, PixelFormat::pf8bit, 0x0F},
        {"65535 monochrome lines of 65535 bytes", 64, 65535, 1, 1, 65535, runs, PixelFormat::pf1bit,
         0xFF},
        // The runs fill only part of plane 0.
        {"255 bit planes of 65535 bytes", 16, 65535, 1, 255, 65535, runs, PixelFormat::pf8bit, 1},
        {"255 byte planes of 65535 bytes", 8, 65535, 8, 255, 65535, runs, PixelFormat::pf24bit,
         0xFF},
        {"palette picture 65535 wide", 65535, 64, 8, 1, 65535, trailer, PixelFormat::pf8bit},
        {"true colour 65535 wide", 65535, 16, 8, 3, 65535, runs, PixelFormat::pf24bit, 0},
        // 33 runs of 63 overrun a line of 2048 bytes by 31: those add a fifth plane, 16.
        {"long runs across four planes", 4096, 256, 1, 4, 512, runs, PixelFormat::pf8bit, 31},
    };
    for (const Case &c : cases) {
        Header h = pcxwrite::MakeHeader(c.width, c.height, c.bits, c.planes);
        h.bytesPerLine = std::uint16_t(c.bytesPerLine);
        const Bytes bytes = withCodes(h, c.data);
        ASSERT_LT(bytes.size(), 1024u) << c.what;
        Bitmap bmp;
        if (!c.format) {
            EXPECT_THROW(PCX::LoadPCX(file(bytes), bmp), platform::EOutOfResources) << c.what;
            EXPECT_TRUE(bmp.Empty()) << c.what;
            EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat::pfDevice) << c.what;
            continue;
        }
        PCX::LoadPCX(file(bytes), bmp);
        EXPECT_EQ(bmp.Width(), c.width) << c.what;
        EXPECT_EQ(bmp.Height(), c.height) << c.what;
        EXPECT_EQ(bmp.GetPixelFormat(), *c.format) << c.what;
        if (c.firstPixel >= 0) {
            const Bitmap &picture = bmp;
            EXPECT_EQ(picture.ScanLine(0)[0], c.firstPixel) << c.what;
            EXPECT_EQ(picture.ScanLine(c.height - 1)[0], 0) << c.what << ": past the file";
        }
    }
}

// --- Endurance ------------------------------------------------------------------

class PCXEndurance : public PcxFixture {};

TEST_F(PCXEndurance, RepeatedLoadsGiveTheSameResultsAndKeepMemoryFlat)
{
    std::vector<std::string> paths;
    for (const auto &seed : pcxseeds::Seeds())
        paths.push_back(file(seed.bytes, seed.name));
    for (const fs::path &regression : regressionFiles())
        paths.push_back(regression.string());
    // One picture of a megabyte, so that a picture's pixels kept by mistake show.
    Header big = pcxwrite::MakeHeader(1024, 1024, 8, 1);
    Bytes raw(1024 * 1024);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = std::uint8_t(i * 31 / 1000);
    paths.push_back(
        file(pcxwrite::BuildFile(big, raw, 1024, std::array<std::uint8_t, 768>{}), "big.pcx"));

    auto round = [&] {
        std::vector<std::string> results;
        for (const std::string &path : paths)
            results.push_back(outcome(path));
        return results;
    };
    // Warm-up: the allocator and the loader's unit-level state settle.
    const auto first = round();
    round();
    round();
    const std::size_t before = testprocess::ResidentBytes();
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(round(), first) << "round " << i;
    const std::size_t after = testprocess::ResidentBytes();
    // AddressSanitizer holds freed memory back on purpose; in that build LeakSanitizer
    // checks for leaks instead.
    if (testprocess::kAddressSanitizer) {
        EXPECT_EQ(testprocess::LeakCheck(), 0);
    } else {
        EXPECT_LT(after, before + (std::size_t{32} << 20)) << before << " -> " << after;
    }
}
