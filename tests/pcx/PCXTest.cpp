#include "PcxFixture.h"
#include "TestProcess.h"

#include "pcx/Decoding.h"
#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "platform/PixelMemory.h"

#include <fstream>
#include <sys/stat.h>

using pcxwrite::Bytes;
using pcxwrite::Header;
using pcxwrite::MakeHeader;
using platform::Bitmap;
using platform::PixelFormat;

namespace {

using Trailer = std::array<std::uint8_t, 768>;

Trailer grey(std::uint8_t first = 0)
{
    Trailer t{};
    for (int i = 0; i < 256; ++i)
        t[3 * i] = t[3 * i + 1] = t[3 * i + 2] = std::uint8_t(first + i);
    return t;
}

Bytes trailerBytes(const Trailer &t, std::uint8_t marker = 12)
{
    Bytes out(1 + t.size(), marker);
    std::copy(t.begin(), t.end(), out.begin() + 1);
    return out;
}

} // namespace

// --- Header -----------------------------------------------------------------

class PCXHeader : public PcxFixture {};

TEST_F(PCXHeader, RejectedHeadersLeaveTheBitmapUntouched)
{
    struct Case {
        std::string what;
        Bytes bytes;
        const char *text;
        PCX::Rejection why = PCX::Rejection::NotAValidPCXFile;
    };
    Header depth2 = MakeHeader(4, 4, 2, 1);
    std::vector<Case> cases = {
        {"empty file", {}, PCX::kNotAPCXFile, PCX::Rejection::NotAPCXFile},
        {"wrong first byte", pcxwrite::HeaderBytes([] {
             Header h;
             h.manufacturer = 11;
             return h;
         }()),
         PCX::kNotAPCXFile, PCX::Rejection::NotAPCXFile},
        {"two bits per pixel", pcxwrite::HeaderBytes(depth2), PCX::kNotAValidPCXFile},
        {"seven bits per pixel", pcxwrite::HeaderBytes(MakeHeader(4, 4, 7, 1)),
         PCX::kNotAValidPCXFile},
    };
    // Depths the loader cannot show, with pixel data after the header.
    for (auto [bits, planes] :
         {std::pair{16, 1}, {24, 1}, {32, 1}, {16, 3}, {24, 3}, {4, 0}, {4, 2}, {4, 3}, {4, 4}})
        cases.push_back({std::to_string(bits) + " bits, " + std::to_string(planes) + " planes",
                         withCodes(MakeHeader(4, 4, bits, planes), Bytes(64, 0x35)),
                         PCX::kNotAValidPCXFile});
    for (const Case &c : cases) {
        Bitmap bmp;
        bmp.SetPixelFormat(PixelFormat::pf8bit);
        bmp.SetSize(3, 2);
        bmp.ScanLine(1)[2] = 42;
        EXPECT_EQ(PCX::LoadPCX(file(c.bytes), bmp), c.why) << c.what;
        EXPECT_EQ(PCX::PCXErrorText(), c.text) << c.what;
        EXPECT_EQ(bmp.Width(), 3) << c.what;
        EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat::pf8bit) << c.what;
        EXPECT_EQ(bmp.ScanLine(1)[2], 42) << c.what;
        EXPECT_EQ(bmp.GetPalette(), nullptr) << c.what;
    }
    // A zero-sized bitmap stays zero-sized.
    Bitmap empty = load({});
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(empty.GetPixelFormat(), PixelFormat::pfDevice);
}

TEST_F(PCXHeader, BadDepthIsRejectedOnlyAfterTheWholeHeaderWasRead)
{
    Header h = MakeHeader(4, 4, 2, 3);
    h.colorMap[45] = 200; // entry 15, red
    load(pcxwrite::HeaderBytes(h));
    EXPECT_EQ(PCX::PCXErrorText(), PCX::kNotAValidPCXFile);
    EXPECT_EQ(PCX::PCXPalette()[15].Red, 50);
    EXPECT_EQ(PCX::PCXHeaderInfo().NPlanes, 3);
}

TEST_F(PCXHeader, FieldsAndWrappingSizes)
{
    struct Case {
        std::uint16_t xMin, xMax, yMin, yMax, width, height;
    };
    for (const Case &c : {Case{0, 639, 0, 479, 640, 480}, Case{10, 8, 1, 0, 65535, 0},
                          Case{100, 103, 7, 7, 4, 1}}) {
        // A depth the check refuses once the whole header is read, so nothing is decoded.
        Header h = MakeHeader(1, 1, 16, 1);
        h.xMin = c.xMin, h.xMax = c.xMax, h.yMin = c.yMin, h.yMax = c.yMax;
        h.version = 4, h.encoding = 9, h.nPlanes = 7, h.bytesPerLine = 0, h.paletteInfo = 0x8002;
        platform::Bitmap bmp;
        PCX::LoadPCX(file(pcxwrite::HeaderBytes(h)), bmp);
        const auto &info = PCX::PCXHeaderInfo();
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
        EXPECT_EQ(info.Version, 4);
        EXPECT_EQ(info.Encoding, 9);
        EXPECT_EQ(info.BitsPerPixel, 16);
        EXPECT_EQ(info.NPlanes, 7);
        EXPECT_EQ(info.PaletteInfo, std::int16_t(0x8002));
        EXPECT_EQ(PCX::PCXErrorText(), PCX::kNotAValidPCXFile);
    }
}

TEST_F(PCXHeader, FourBytesPassTheHeaderAndTheRestReadsAsZeros)
{
    // 10, 5, 1, 8: the rest of the header reads as zeros, so this is an 8-bit picture of
    // one pixel with no planes, which takes no palette trailer.
    Bitmap bmp = load({10, 5, 1, 8});
    EXPECT_EQ(PCX::PCXErrorText(), "");
    const auto &info = PCX::PCXHeaderInfo();
    EXPECT_EQ(info.Width, 1);
    EXPECT_EQ(info.Height, 1);
    EXPECT_EQ(info.NPlanes, 0);
    EXPECT_EQ(info.BytesPerLine, 0);
    EXPECT_EQ(bmp.Width(), 1);
    EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat::pf24bit);
    EXPECT_EQ(PCX::PCXPalette(), PCX::ColourCube332);
    EXPECT_EQ(row(bmp, 0, 3), (std::vector<int>{0, 0, 0}));

    // As a 16-colour picture the same bytes show that all header colours read black.
    bmp = load({10, 5, 1, 1});
    EXPECT_EQ(bmp.GetPalette()->Entries().size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bmp.ColourTable()[i], (platform::Rgb{3, 3, 3})) << i;
}

TEST_F(PCXHeader, VersionTwoScalesTwoBitColours)
{
    for (auto [version, expected] : {std::pair{2, PCX::RGB6{63, 63, 1}}, {5, PCX::RGB6{0, 0, 1}}}) {
        Header h = MakeHeader(8, 1, 1, 1);
        h.version = std::uint8_t(version);
        h.colorMap[9] = 3, h.colorMap[10] = 3, h.colorMap[11] = 4; // entry 3
        h.colorMap[12] = 1, h.colorMap[13] = 2, h.colorMap[14] = 255;
        load(withCodes(h, {0}));
        EXPECT_EQ(PCX::PCXPalette()[3], expected) << version;
        if (version == 2) {
            EXPECT_EQ(PCX::PCXPalette()[4], (PCX::RGB6{21, 42, 63}));
        }
    }
}

TEST_F(PCXHeader, ErrorTextIsEmptiedByTheNextLoad)
{
    load({});
    EXPECT_FALSE(PCX::PCXErrorText().empty());
    Bitmap bmp;
    EXPECT_EQ(PCX::LoadPCX(file(withCodes(MakeHeader(8, 1, 1, 1), {0xFF})), bmp),
              PCX::Rejection::None);
    EXPECT_EQ(PCX::PCXErrorText(), "");
}

// --- Palettes ---------------------------------------------------------------

class PCXPalettes : public PcxFixture {};

TEST_F(PCXPalettes, MonochromeIsAlwaysBlackThenWhite)
{
    Header h = MakeHeader(8, 1, 1, 1);
    h.colorMap.fill(0x55);
    Bitmap bmp = load(withCodes(h, {0xAA}));
    EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat::pf1bit);
    ASSERT_NE(bmp.GetPalette(), nullptr);
    const auto &e = bmp.GetPalette()->Entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ((std::array{e[0].peRed, e[0].peGreen, e[0].peBlue}),
              (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ((std::array{e[1].peRed, e[1].peGreen, e[1].peBlue}),
              (std::array<std::uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(PCX::LogPalette().palVersion, 0x300);
    EXPECT_EQ(PCX::LogPalette().palNumEntries, 2);
}

TEST_F(PCXPalettes, SixteenColoursFromTheHeaderOrBuiltIn)
{
    struct Case {
        int version, entry;
        platform::Rgb expected;
    };
    // Four bit planes, or one plane of 4 bits a pixel.
    for (auto [bits, planes] : {std::pair{1, 4}, {4, 1}})
        for (const Case &c : {Case{5, 4, {255, 3, 3}}, Case{3, 4, {131, 3, 3}},
                              Case{3, 1, {3, 3, 131}}, Case{5, 0, {3, 3, 3}}}) {
            Header h = MakeHeader(8, 1, bits, planes);
            h.version = std::uint8_t(c.version);
            h.colorMap[12] = 255; // entry 4: (255, 0, 0)
            Bitmap bmp = load(withCodes(h, {0, 0, 0, 0}));
            const std::string what = std::to_string(bits) + " bits, version " +
                                     std::to_string(c.version) + ", entry " +
                                     std::to_string(c.entry);
            EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat::pf8bit) << what;
            ASSERT_NE(bmp.GetPalette(), nullptr) << what;
            EXPECT_EQ(bmp.GetPalette()->Entries().size(), 16u) << what;
            EXPECT_EQ(bmp.ColourTable()[c.entry], c.expected) << what;
            EXPECT_EQ(bmp.ColourTable()[16], (platform::Rgb{0, 0, 0})) << what; // beyond 15
        }
}

TEST_F(PCXPalettes, TrailerGivesTheSixBitPalette)
{
    Header h = MakeHeader(4, 1, 8, 1);
    Trailer t = grey();
    t[3 * 255] = t[3 * 255 + 1] = t[3 * 255 + 2] = 255;
    Bitmap bmp = load(pcxwrite::Concat(withCodes(h, {1, 2, 3, 4}), trailerBytes(t, 99)));
    EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat::pf8bit);
    ASSERT_EQ(bmp.GetPalette()->Entries().size(), 256u);
    EXPECT_EQ(bmp.ColourTable()[255], (platform::Rgb{252, 252, 252}));
    EXPECT_EQ(bmp.ColourTable()[5], (platform::Rgb{4, 4, 4}));
    // Decoding resumed right after the header, not after the trailer.
    EXPECT_EQ(row(bmp, 0, 4), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(PCXPalettes, TrailerIsTakenFromTheLast769BytesOfALargeFile)
{
    // More than one buffer of pixel data before the trailer.
    const int width = 10000;
    Header h = MakeHeader(width, 2, 8, 1);
    Bytes raw(2 * std::size_t(h.bytesPerLine));
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = std::uint8_t(i * 7 % 192);
    Bitmap bmp = load(pcxwrite::BuildFile(h, raw, h.bytesPerLine, grey(1)));
    EXPECT_EQ(bmp.ColourTable()[0], (platform::Rgb{0, 0, 0}));
    EXPECT_EQ(bmp.ColourTable()[7], (platform::Rgb{8, 8, 8}));
    EXPECT_EQ(row(bmp, 1, width),
              std::vector<int>(raw.begin() + h.bytesPerLine, raw.begin() + h.bytesPerLine + width));
}

TEST_F(PCXPalettes, ThreePlanesGetTheColourCube)
{
    Bitmap bmp = load(withCodes(MakeHeader(2, 1, 8, 3), {0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat::pf24bit);
    EXPECT_EQ(bmp.ColourTable()[0], (platform::Rgb{28, 28, 60}));
    EXPECT_EQ(bmp.ColourTable()[255], (platform::Rgb{252, 252, 252}));
    EXPECT_EQ(PCX::PCXPalette()[37], PCX::ColourCube332[37]);
}

TEST_F(PCXPalettes, ThePaletteTableCarriesOverToTheNextLoad)
{
    Header h8 = MakeHeader(2, 1, 8, 1);
    load(pcxwrite::Concat(withCodes(h8, {0, 0}), trailerBytes(grey(40))));
    EXPECT_EQ(PCX::PCXPalette()[200].Red, (200 + 40) >> 2);

    // A 16-colour load rewrites entries 0..15 only.
    load(withCodes(MakeHeader(8, 1, 1, 4), {0, 0, 0, 0}));
    EXPECT_EQ(PCX::PCXPalette()[200].Red, (200 + 40) >> 2);
    EXPECT_EQ(PCX::PCXPalette()[3].Red, 0);
}

// --- Lines and rows ---------------------------------------------------------

class PCXLines : public PcxFixture {
protected:
    // Loads each file the plain way, then the fast way at every vector width the fast way
    // may take, in the byte source's blocks and in small ones that end everywhere in a
    // line, and expects the same rows.
    void expectEveryVectorWidthAsPlain(const std::vector<std::pair<std::string, Bytes>> &files)
    {
        using namespace PCX::detail;
        for (const auto &[what, bytes] : files) {
            SCOPED_TRACE(what);
            const std::string path = file(bytes);
            Bitmap plain;
            LoadPCXWith({Decoder::Plain}, path, plain);
            for (std::size_t block : {kBlockSize, std::size_t(61), std::size_t(7)})
                for (Vectors widest : {Vectors::Scalar, Vectors::Avx2, Vectors::Avx512}) {
                    Bitmap fast;
                    LoadPCXWith({Decoder::Fast, widest, block}, path, fast);
                    ASSERT_EQ(fast.RowBytes(), plain.RowBytes());
                    ASSERT_EQ(fast.Height(), plain.Height());
                    for (int r = 0; r < plain.Height(); ++r)
                        ASSERT_EQ(row(fast, r, fast.RowBytes()), row(plain, r, plain.RowBytes()))
                            << "row " << r << ", vectors " << int(widest) << ", blocks of "
                            << block;
                }
        }
    }

    Bitmap load8(int width, int height, int bytesPerLine, const Bytes &codes)
    {
        Header h = MakeHeader(width, height, 8, 1);
        h.bytesPerLine = std::uint16_t(bytesPerLine);
        return load(pcxwrite::Concat(withCodes(h, codes), trailerBytes(grey())));
    }
};

TEST_F(PCXLines, RunsAndLiteralsOfEightBitLines)
{
    struct Case {
        const char *what;
        Bytes codes;
        std::vector<int> row0, row1;
    };
    const Case cases[] = {
        {"run then literals", {0xC4, 5, 1, 2, 3, 4}, {5, 5, 5, 5}, {1, 2, 3, 4}},
        {"surplus of a run is dropped", {0xC6, 7, 1, 2, 3, 4}, {7, 7, 7, 7}, {1, 2, 3, 4}},
        {"zero count stores nothing",
         {0xC0, 9, 0xC4, 5, 0xC1, 0xC8, 0xC3, 0xFF},
         {5, 5, 5, 5},
         {0xC8, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        Bitmap bmp = load8(4, 2, 4, c.codes);
        EXPECT_EQ(row(bmp, 0, 4), c.row0) << c.what;
        EXPECT_EQ(row(bmp, 1, 4), c.row1) << c.what;
    }
}

TEST_F(PCXLines, PastTheEndOfTheFileEveryByteIsZero)
{
    Header h = MakeHeader(2, 2, 8, 3);
    Bitmap bmp = load(withCodes(h, {0xC2, 6}));
    EXPECT_EQ(row(bmp, 0, 6), (std::vector<int>{0, 0, 6, 0, 0, 6}));
    EXPECT_EQ(row(bmp, 1, 6), std::vector<int>(6, 0));
}

TEST_F(PCXLines, MonochromeBytesReachTheRowUnchanged)
{
    Header h = MakeHeader(16, 2, 1, 1);
    Bitmap bmp = load(withCodes(h, {0x81, 0x7E, 0xC2, 0xF0}));
    EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat::pf1bit);
    EXPECT_EQ(row(bmp, 0, 2), (std::vector<int>{0x81, 0x7E}));
    EXPECT_EQ(row(bmp, 1, 2), (std::vector<int>{0xF0, 0xF0}));
}

TEST_F(PCXLines, PlanesAddUpToPaletteIndices)
{
    Header h = MakeHeader(8, 1, 1, 4);
    h.bytesPerLine = 1;
    Bitmap bmp = load(withCodes(h, {0x80, 0x00, 0x00, 0x01}));
    EXPECT_EQ(row(bmp, 0, 8), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 8}));

    // A run crossing the line's end goes on into further planes, and the next line
    // starts with a fresh code.
    h.yMax = 1;
    bmp = load(withCodes(h, {0xC6, 0xFF, 0x0F}));
    EXPECT_EQ(row(bmp, 0, 8), std::vector<int>(8, 63));
    EXPECT_EQ(row(bmp, 1, 8), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST_F(PCXLines, PlanesBeyondTheEighthAddNothingAndHighValuesShowBlack)
{
    Header h = MakeHeader(8, 1, 1, 9);
    h.bytesPerLine = 1;
    // Planes 0..8 all set: 255 from the first eight, nothing from the ninth.
    Bitmap bmp = load(withCodes(h, {0xC9, 0xFF}));
    EXPECT_EQ(row(bmp, 0, 8), std::vector<int>(8, 255));
    std::uint32_t px[8];
    bmp.RowToArgb(0, 0, 8, bmp.ColourTable(), px);
    EXPECT_EQ(px[0], 0xFF000000u);
}

TEST_F(PCXLines, FourBitBytesHoldTwoPixelsHighNibbleFirst)
{
    struct Case {
        const char *what;
        int width, height, bytesPerLine;
        Bytes codes;
        std::vector<int> row0, row1; // each with the row's padding up to 4 bytes
    };
    const Case cases[] = {
        // The low nibble of the last byte of an odd width is no pixel.
        {"odd width", 5, 1, 4, {0x12, 0x34, 0x5F, 0xEE}, {1, 2, 3, 4, 5, 0, 0, 0}, {}},
        {"runs and literals",
         6,
         1,
         4,
         {0xC2, 0xAB, 0xC1, 0xCD, 0x70},
         {10, 11, 10, 11, 12, 13, 0, 0},
         {}},
        // The surplus of a run crossing the line's end is dropped; the next line starts
        // with a fresh code, and past the end of the file every byte is zero.
        {"run past the line's end", 4, 2, 2, {0xC5, 0x9E, 0x31}, {9, 14, 9, 14}, {3, 1, 0, 0}},
        // Lines shorter than the width leave the other pixels 0, line after line.
        {"short lines", 6, 2, 1, {0x77, 0x12}, {7, 7, 0, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        Header h = MakeHeader(c.width, c.height, 4, 1);
        h.bytesPerLine = std::uint16_t(c.bytesPerLine);
        Bitmap bmp = load(withCodes(h, c.codes));
        EXPECT_EQ(PCX::PCXErrorText(), "") << c.what;
        ASSERT_EQ(bmp.GetPixelFormat(), PixelFormat::pf8bit) << c.what;
        EXPECT_EQ(row(bmp, 0, c.row0.size()), c.row0) << c.what;
        if (c.height > 1) {
            EXPECT_EQ(row(bmp, 1, c.row1.size()), c.row1) << c.what;
        }
    }
}

TEST_F(PCXLines, ThreePlanesBecomeBlueGreenRedTriples)
{
    Header h = MakeHeader(5, 1, 8, 3);
    ASSERT_EQ(h.bytesPerLine, 6);
    Bitmap bmp = load(
        withCodes(h, {10, 11, 12, 13, 14, 99, 20, 21, 22, 23, 24, 99, 30, 31, 32, 33, 34, 99}));
    EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat::pf24bit);
    EXPECT_EQ(row(bmp, 0, 15),
              (std::vector<int>{30, 20, 10, 31, 21, 11, 32, 22, 12, 33, 23, 13, 34, 24, 14}));
}

TEST_F(PCXLines, FourPlanesShowTheirColoursAndDropAlpha)
{
    Header h = MakeHeader(2, 1, 8, 4);
    Bitmap bmp = load(withCodes(h, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat::pf24bit);
    EXPECT_EQ(row(bmp, 0, 6), (std::vector<int>{5, 3, 1, 6, 4, 2}));
}

TEST_F(PCXLines, OtherPlaneCountsAreCopiedPlaneAfterPlaneWithinTheRow)
{
    Header h = MakeHeader(2, 1, 8, 2); // bytesPerLine 2, row of 2 × 3 = 8 bytes
    Bitmap bmp = load(withCodes(h, {1, 2, 3, 4}));
    EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat::pf24bit);
    EXPECT_EQ(row(bmp, 0, 8), (std::vector<int>{1, 2, 3, 4, 0, 0, 0, 0}));

    h.nPlanes = 6; // 12 bytes for a row of 8: cut at the row's end
    bmp = load(withCodes(h, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(row(bmp, 0, 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(PCXLines, OversizedLinesAreCutToTheRow)
{
    // BytesPerLine far beyond the width, and a final run past the line's end.
    Bytes codes(3000, 0x21);
    codes.push_back(0xFF);
    codes.push_back(0x22);
    Bitmap bmp = load8(3, 1, 3000, codes);
    EXPECT_EQ(row(bmp, 0, 4), std::vector<int>(4, 0x21)); // the row's padding byte too

    Header mono = MakeHeader(8, 2, 1, 1);
    mono.bytesPerLine = 200;
    bmp = load(withCodes(mono, Bytes(201, 0x0F)));
    EXPECT_EQ(row(bmp, 0, 4), std::vector<int>(4, 0x0F));
    EXPECT_EQ(row(bmp, 1, 4), (std::vector<int>{0x0F, 0, 0, 0}));
}

TEST_F(PCXLines, NarrowPicturesWithRunsPastTheLineDoNotOverrun)
{
    // A run of 63 starting at the last byte of a 1-pixel, 3-plane line.
    Header h = MakeHeader(1, 2, 8, 3);
    h.bytesPerLine = 1;
    Bitmap bmp = load(withCodes(h, {1, 2, 0xFF, 3, 4, 5, 6}));
    EXPECT_EQ(row(bmp, 0, 3), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(row(bmp, 1, 3), (std::vector<int>{6, 5, 4}));
}

// The fast way spreads 16-colour planes with the widest vector instructions the
// processor has, a register's worth of plane bytes at a time and the rest one by one;
// at every width it may take, it gives the plain way's rows, for lines of every
// length around a register's and every count of planes that adds into a pixel.
TEST_F(PCXLines, EveryVectorWidthSpreadsPlanesAsThePlainWayDoes)
{
    std::uint32_t seed = 99;
    std::vector<std::pair<std::string, Bytes>> files;
    for (int width : {1, 8, 25, 31, 32, 33, 63, 64, 65, 127, 129, 1001})
        for (int planes : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
            const Header h = MakeHeader(width, 3, 1, planes);
            const std::size_t line = std::size_t(h.bytesPerLine) * planes;
            Bytes raw(line * 3);
            for (auto &b : raw)
                b = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
            files.emplace_back(std::to_string(width) + " wide, " + std::to_string(planes) +
                                   " planes",
                               pcxwrite::BuildFile(h, raw, line));
        }
    expectEveryVectorWidthAsPlain(files);
}

// Photographs are mostly literals and short runs, which the fast way expands a chunk
// of codes at a time where the processor allows. Codes drawn at random put run codes
// and their values on every side of a chunk's end, runs too long for a chunk, empty
// runs, runs crossing a line's end and values that look like run codes; each picture
// is larger than the byte source, so codes also straddle its refills.
TEST_F(PCXLines, EveryVectorWidthDecodesShortRunsAsThePlainWayDoes)
{
    std::uint32_t seed = 7;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    // 33 to 40 differ from short runs only in their sixth bit.
    const int lengths[] = {0, 1, 1, 1, 2, 2, 3, 4, 5, 7, 8, 9, 12, 33, 36, 40, 63};
    std::vector<std::pair<std::string, Bytes>> files;
    for (int width : {100, 999, 4000})
        for (int planes : {1, 3})
            for (int runsIn10 : {2, 4, 7}) {
                const Header h = MakeHeader(width, 9, 8, planes);
                Bytes codes;
                while (codes.size() < std::size_t(width) * planes * 9) {
                    if (int(next() % 10) < runsIn10) {
                        codes.push_back(std::uint8_t(0xC0 | lengths[next() % std::size(lengths)]));
                        codes.push_back(std::uint8_t(next()));
                    } else {
                        codes.push_back(std::uint8_t(next() % 0xC0));
                    }
                }
                files.emplace_back(std::to_string(width) + " wide, " + std::to_string(planes) +
                                       " planes, " + std::to_string(runsIn10) + " runs in 10",
                                   withCodes(h, codes));
            }
    expectEveryVectorWidthAsPlain(files);
}

// A chunk is the 32 source bytes from where tier 1 starts, here a line's first code: a
// run code on each place around a chunk's end, its length around what a chunk takes
// (up to 8) and among the lengths that look short in their low five bits, its value a
// byte that looks like a run code.
TEST_F(PCXLines, EveryVectorWidthDecodesRunsAtAChunksEndAsThePlainWayDoes)
{
    const int width = 2000;
    std::vector<std::pair<std::string, Bytes>> files;
    for (int at : {29, 30, 31, 32, 33})
        for (int length : {0, 1, 7, 8, 9, 31, 32, 33, 36, 40, 63}) {
            Bytes codes;
            for (int i = 0; i < at; ++i)
                codes.push_back(std::uint8_t(i + 1));
            codes.insert(codes.end(), {std::uint8_t(0xC0 | length), 0xC8});
            while (codes.size() < 2 * width)
                codes.push_back(std::uint8_t(codes.size() % 0xC0));
            Header h = MakeHeader(width, 2, 8, 1);
            files.emplace_back("a run of " + std::to_string(length) + " at " + std::to_string(at),
                               pcxwrite::Concat(withCodes(h, codes), trailerBytes(grey())));
        }
    expectEveryVectorWidthAsPlain(files);
}

// Headers that stretch the fast way's bounds: runs of 63 filling lines far longer than
// LineBuf or crossing a line's end, 16-colour planes that barely fit PlaneBuf or reach
// past LineBuf, lines that add into what the line before left there, lines shorter than
// their pixels. The sanitized build catches a store or read past a buffer.
TEST_F(PCXLines, EveryVectorWidthDecodesStrainedLinesAsThePlainWayDoes)
{
    struct Case {
        const char *what;
        int width, height, bits, planes, bytesPerLine;
        enum { Random, LongRuns, RunFromTheLastByte } codes;
        int codedLines = 0; // lines given codes, the rest past the file's end; 0: all
    };
    const Case cases[] = {
        {"8-bit lines far longer than LineBuf, runs of 63", 1000, 3, 8, 1, 20000, Case::LongRuns},
        {"8-bit lines far longer than LineBuf", 1000, 3, 8, 1, 20000, Case::Random},
        // LineBuf of 3024 bytes: two windows of runs of 63 end 1008 bytes short of it.
        {"8-bit runs of 63 up to LineBuf's end", 751, 2, 8, 1, 20000, Case::LongRuns},
        {"24-bit lines far longer than LineBuf, runs of 63", 700, 2, 8, 3, 9000, Case::LongRuns},
        {"24-bit lines shorter than their triples", 10, 4, 8, 3, 4, Case::Random},
        {"24-bit planes reaching past LineBuf", 10, 4, 8, 3, 26, Case::Random},
        // The file ends inside a line, where the rest of the line is zeros at once, and the
        // triples LineBuf keeps past the line stay for the next line to read.
        {"24-bit lines shorter than their triples, past the file's end", 10, 3000, 8, 3, 4,
         Case::Random, 1000},
        {"two byte planes", 9, 4, 8, 2, 10, Case::Random},
        {"monochrome lines longer than the row", 16, 4, 1, 1, 100, Case::Random},
        {"4-bit lines longer than the row", 33, 4, 4, 1, 40, Case::Random},
        // 8 × BytesPerLine pixels fit LineBuf, 4 planes PlaneBuf, but not the run past them.
        {"planes that barely fit, 8 wide", 8, 4, 1, 4, 6, Case::RunFromTheLastByte},
        {"planes that barely fit, 16 wide", 16, 4, 1, 4, 10, Case::RunFromTheLastByte},
        {"planes that fit with a run past them", 24, 4, 1, 4, 3, Case::RunFromTheLastByte},
        {"planes that barely fit, lines of 80 bytes", 36, 4, 1, 4, 20, Case::RunFromTheLastByte},
        {"planes past the zeroed LineBuf, adding up", 8, 6, 1, 2, 10, Case::Random},
        {"planes reaching past LineBuf's end", 8, 4, 1, 2, 7, Case::Random},
        {"nine planes", 16, 4, 1, 9, 2, Case::Random},
        // LineBuf is zeroed for 0 × Width + 20 bytes: past them, each line's runs add
        // into what the lines before left, carrying in each byte.
        {"no planes, lines adding up", 100, 300, 1, 0, 13, Case::Random},
        {"pixels past Width, planes not spread", 13, 4, 1, 3, 3, Case::Random},
    };
    std::uint32_t seed = 23;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    const int lengths[] = {0, 1, 2, 3, 8, 9, 12, 33, 36, 40, 62, 63};
    std::vector<std::pair<std::string, Bytes>> files;
    for (const Case &c : cases) {
        Header h = MakeHeader(c.width, c.height, c.bits, c.planes);
        h.bytesPerLine = std::uint16_t(c.bytesPerLine);
        const std::size_t line = std::size_t(c.bytesPerLine) * c.planes;
        Bytes codes;
        for (int y = 0; y < (c.codedLines ? c.codedLines : c.height); ++y) {
            switch (c.codes) {
            case Case::LongRuns:
                for (std::size_t n = 0; n < line; n += 63)
                    codes.insert(codes.end(), {0xFF, std::uint8_t(next())});
                break;
            case Case::RunFromTheLastByte:
                for (std::size_t n = 0; n + 1 < line; ++n)
                    codes.push_back(std::uint8_t(next() % 0xC0));
                codes.insert(codes.end(), {0xFF, std::uint8_t(next())});
                break;
            case Case::Random:
                // A line takes at least one code, even a line of length 0.
                for (std::size_t n = 0; n < line || n == 0;) {
                    if (line == 0 || next() % 10 < 4) {
                        const int length = lengths[next() % std::size(lengths)];
                        codes.insert(codes.end(),
                                     {std::uint8_t(0xC0 | length), std::uint8_t(next())});
                        n += std::size_t(length);
                    } else {
                        codes.push_back(std::uint8_t(next() % 0xC0));
                        ++n;
                    }
                }
                break;
            }
        }
        if (c.bits == 8 && c.planes == 1)
            codes = pcxwrite::Concat(codes, trailerBytes(grey()));
        files.emplace_back(c.what, withCodes(h, codes));
    }
    expectEveryVectorWidthAsPlain(files);
}

// --- Sizes ------------------------------------------------------------------

class PCXSizes : public PcxFixture {};

TEST_F(PCXSizes, HeightZeroEndsWithTheRowErrorAtEveryDepth)
{
    for (auto [bits, planes] : {std::pair{1, 1}, {1, 4}, {4, 1}, {8, 1}, {8, 3}}) {
        Header h = MakeHeader(4, 1, bits, planes);
        h.yMin = 1, h.yMax = 0;
        const std::string what =
            std::to_string(bits) + " bits, " + std::to_string(planes) + " planes";
        Bitmap bmp;
        try {
            PCX::LoadPCX(file(pcxwrite::Concat(withCodes(h, {1, 2, 3, 4}), trailerBytes(grey()))),
                         bmp);
            ADD_FAILURE() << what << ": no error";
        } catch (const platform::EInvalidGraphicOperation &e) {
            EXPECT_STREQ(e.what(), "Scan line index out of range") << what;
        }
    }
}

TEST_F(PCXSizes, WidthZeroGivesAnEmptyPicture)
{
    Header h = MakeHeader(1, 5, 8, 3);
    h.xMin = 1, h.xMax = 0;
    Bitmap bmp = load(withCodes(h, Bytes(30, 0xC3)));
    EXPECT_EQ(bmp.Width(), 0);
    EXPECT_EQ(bmp.Height(), 5);
    EXPECT_TRUE(bmp.Empty());
}

TEST_F(PCXSizes, TallPicturesLoadPastRow32767)
{
    const int width = 100, height = 40000;
    Header h = MakeHeader(width, height, 8, 1);
    Bytes raw(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            raw[std::size_t(y) * width + x] = std::uint8_t((x + y) % 251);
    Bitmap bmp = load(pcxwrite::BuildFile(h, raw, width, grey()));
    ASSERT_EQ(bmp.Height(), height);
    for (int y : {0, 32767, 32768, 39999})
        EXPECT_EQ(row(bmp, y, width), std::vector<int>(raw.begin() + std::size_t(y) * width,
                                                       raw.begin() + std::size_t(y + 1) * width))
            << y;
}

TEST_F(PCXSizes, WideTrueColourLinesDoNotWrap)
{
    // 3 × 30000 bytes per line is more than 16 bits can count.
    const int width = 30000, height = 10;
    Header h = MakeHeader(width, height, 8, 3);
    const std::size_t line = 3 * std::size_t(h.bytesPerLine);
    Bytes raw(line * height);
    for (int y = 0; y < height; ++y)
        for (int p = 0; p < 3; ++p)
            for (int x = 0; x < width; ++x)
                raw[y * line + p * h.bytesPerLine + x] = std::uint8_t((x * (p + 1) + y) % 256);
    Bitmap bmp = load(pcxwrite::BuildFile(h, raw, line));
    ASSERT_EQ(bmp.Width(), width);
    for (int y : {0, 9})
        for (int x : {0, 21845, 29999}) {
            const std::uint8_t *px = bmp.ScanLine(y) + 3 * x;
            EXPECT_EQ(px[2], (x * 1 + y) % 256) << x; // red
            EXPECT_EQ(px[1], (x * 2 + y) % 256) << x; // green
            EXPECT_EQ(px[0], (x * 3 + y) % 256) << x; // blue
        }
}

TEST_F(PCXSizes, PicturesLargerThanABitmapEndWithTheResourceError)
{
    Header h = MakeHeader(1, 1, 8, 3);
    h.xMax = 65534, h.yMax = 65534;
    EXPECT_THROW(load(withCodes(h, {})), platform::EOutOfResources);
}

// --- Memory of an earlier picture -------------------------------------------

// A load may take over the memory an earlier picture left, bytes and all: every byte it
// does not decode, the padding of rows and the rows a cancelled load never reached, must
// read as zero all the same, as in a fresh bitmap.
class PCXRecycled : public PcxFixture {
protected:
    // Loads, then frees, a white 24-bit picture of 1024 × 1024 (3 MiB): its memory is
    // what the next load takes over.
    void LeaveWhiteMemory()
    {
        platform::PixelMemory::ReleaseSpare();
        const Header h = MakeHeader(1024, 1024, 8, 3);
        const std::size_t line = std::size_t(h.bytesPerLine) * 3;
        load(pcxwrite::BuildFile(h, Bytes(line * 1024, 0xFF), line));
        ASSERT_GE(platform::PixelMemory::SpareBytes(), std::size_t(3) << 20);
    }
    static bool ZeroFrom(const Bitmap &bmp, int r, std::size_t from)
    {
        const std::uint8_t *p = bmp.ScanLine(r);
        return std::all_of(p + from, p + bmp.RowBytes(), [](std::uint8_t b) { return b == 0; });
    }
};

TEST_F(PCXRecycled, RowPaddingAndBytesNotDecodedReadAsZero)
{
    struct Case {
        const char *what;
        Header header;
        std::size_t decoded; // bytes of a row the picture's lines fill
    };
    // Each a little over 2 MiB, so that it takes the white picture's memory.
    Header narrowMono = MakeHeader(20000, 850, 1, 1);
    narrowMono.bytesPerLine = 2; // 16 of the row's 20000 pixels
    const Case cases[] = {
        {"monochrome lines shorter than the row", narrowMono, 2},
        {"true colour with a byte of padding", MakeHeader(1001, 700, 8, 3), 3003},
        {"16 colours with padding", MakeHeader(2049, 1030, 1, 4), 2049},
        {"256 colours with padding", MakeHeader(2045, 1030, 8, 1), 2046},
        {"16 colours packed with padding", MakeHeader(2045, 1030, 4, 1), 2045},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(LeaveWhiteMemory());
        const std::size_t line = std::size_t(c.header.bytesPerLine) * c.header.nPlanes;
        const int height = c.header.yMax + 1;
        std::optional<Trailer> trailer;
        if (c.header.bitsPerPixel == 8 && c.header.nPlanes == 1)
            trailer = grey();
        const Bitmap bmp =
            load(pcxwrite::BuildFile(c.header, Bytes(line * height, 0), line, trailer));
        EXPECT_EQ(platform::PixelMemory::SpareBytes(), 0u); // it took the white memory
        for (int r = 0; r < height; ++r)
            ASSERT_TRUE(ZeroFrom(bmp, r, 0)) << "row " << r << " shows the earlier picture";
        EXPECT_GT(bmp.RowBytes(), c.decoded);
    }
}

TEST_F(PCXRecycled, RowsACancelledLoadNeverReachedReadAsZero)
{
    ASSERT_NO_FATAL_FAILURE(LeaveWhiteMemory());
    const Header h = MakeHeader(1001, 700, 8, 3);
    const std::size_t line = std::size_t(h.bytesPerLine) * 3;
    Bytes raw(line * 700, 0);
    std::fill(raw.begin(), raw.begin() + std::ptrdiff_t(10 * line), std::uint8_t(7));
    Bitmap bmp;
    EXPECT_THROW(PCX::LoadPCX(file(pcxwrite::BuildFile(h, raw, line)), bmp,
                              [](std::uint32_t done, std::uint32_t) {
                                  if (done == 10)
                                      throw platform::EAbort();
                              }),
                 platform::EAbort);
    EXPECT_EQ(platform::PixelMemory::SpareBytes(), 0u);
    EXPECT_EQ(row(bmp, 9, 3), (std::vector<int>{7, 7, 7}));
    EXPECT_TRUE(ZeroFrom(bmp, 9, 3003));
    for (int r = 10; r < 700; ++r)
        ASSERT_TRUE(ZeroFrom(bmp, r, 0)) << "row " << r << " shows the earlier picture";
}

// Pictures under 2 MiB take heap memory, which the heap hands out uncleared: a white
// picture loaded and freed leaves its bytes for the next block of that size.
TEST_F(PCXRecycled, SmallPicturesInHeapMemoryReadAsZeroWhereNotDecoded)
{
    const Header white = MakeHeader(300, 300, 8, 3);
    const std::size_t whiteLine = std::size_t(white.bytesPerLine) * 3;
    const std::string whiteFile =
        file(pcxwrite::BuildFile(white, Bytes(whiteLine * 300, 0xFF), whiteLine), "white.pcx");
    const Header h = MakeHeader(299, 300, 8, 3); // a byte of padding in each row
    const std::size_t line = std::size_t(h.bytesPerLine) * 3;
    const std::string cut = file(pcxwrite::BuildFile(h, Bytes(line * 300, 7), line));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            Bitmap taken; // a bitmap taken and freed again
            PCX::LoadPCX(whiteFile, taken);
        }
        Bitmap bmp;
        EXPECT_THROW(PCX::LoadPCX(cut, bmp,
                                  [](std::uint32_t done, std::uint32_t) {
                                      if (done == 10)
                                          throw platform::EAbort();
                                  }),
                     platform::EAbort);
        EXPECT_EQ(row(bmp, 9, 3), (std::vector<int>{7, 7, 7}));
        EXPECT_TRUE(ZeroFrom(bmp, 9, 3 * 299)) << "the padding of a decoded row";
        for (int r = 10; r < 300; ++r)
            ASSERT_TRUE(ZeroFrom(bmp, r, 0)) << "row " << r << " shows the earlier picture";
    }
}

// --- Files and resources ------------------------------------------------------

class PCXFiles : public PcxFixture {};

TEST_F(PCXFiles, FileErrorsCarryThePlatformsCodes)
{
    std::filesystem::create_directory(dir_ / "folder.pcx");
    struct Case {
        std::string path;
        int code;
        const char *text;
    };
    const Case cases[] = {
        {(dir_ / "missing.pcx").string(), 2, "File not found"},
        {"", 2, "File not found"},
        {(dir_ / "folder.pcx").string(), 5, "File access denied"},
        {file(withCodes(MakeHeader(4, 1, 8, 1), {1, 2, 3, 4})), 131, "I/O error 131"},
    };
    for (const Case &c : cases) {
        Bitmap bmp;
        try {
            PCX::LoadPCX(c.path, bmp);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const platform::EInOutError &e) {
            EXPECT_EQ(e.ErrorCode(), c.code) << c.path;
            EXPECT_STREQ(e.what(), c.text) << c.path;
        }
    }
}

TEST_F(PCXFiles, TheFileIsClosedAndTheOpenModeRestoredOnEveryWayOut)
{
    Header tall = MakeHeader(4, 1, 8, 1);
    tall.yMin = 1, tall.yMax = 0;
    Header huge = MakeHeader(1, 1, 8, 3);
    huge.xMax = 65534, huge.yMax = 65534;
    const Bytes files[] = {
        {},                                                                    // rejected
        withCodes(MakeHeader(4, 1, 8, 1), {1}),                                // short for trailer
        pcxwrite::Concat(withCodes(tall, {1, 2, 3, 4}), trailerBytes(grey())), // row error
        withCodes(huge, {}),                                                   // too large
        withCodes(MakeHeader(8, 1, 1, 1), {0xFF}),                             // fine
    };
    platform::FileMode = platform::fmOpenReadWrite;
    const int before = testprocess::OpenFileCount();
    for (const Bytes &bytes : files) {
        const std::string path = file(bytes);
        Bitmap bmp;
        try {
            PCX::LoadPCX(path, bmp);
        } catch (const platform::Exception &) {
        }
        EXPECT_EQ(testprocess::OpenFileCount(), before);
        EXPECT_EQ(platform::FileMode, platform::fmOpenReadWrite);
    }
}

// One load at a time on the one state: a load asked for from inside another (from its
// progress) is refused at once, and the running load ends as it would have alone.
TEST_F(PCXFiles, ALoadAskedForDuringALoadIsRefusedAndTheRunningOneGoesOn)
{
    const std::string outer = file(
        pcxwrite::Concat(withCodes(MakeHeader(4, 3, 8, 1), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                         trailerBytes(grey())),
        "outer.pcx");
    const std::string inner =
        file(withCodes(MakeHeader(16, 2, 1, 1), {0xF0, 0x0F, 0x55, 0xAA}), "inner.pcx");
    Bitmap alone;
    PCX::LoadPCX(outer, alone);
    const PCX::PCXHeaderRecord outerHeader = PCX::PCXHeaderInfo();

    Bitmap bmp, inside;
    int refused = 0;
    PCX::LoadPCX(outer, bmp, [&](std::uint32_t, std::uint32_t) {
        try {
            PCX::LoadPCX(inner, inside);
            ADD_FAILURE() << "a load ran inside a load";
        } catch (const platform::Exception &e) {
            EXPECT_STREQ(e.what(), PCX::kLoadRunning);
            ++refused;
        }
    });
    EXPECT_EQ(refused, 3); // once a row
    EXPECT_EQ(inside.Width(), 0);
    EXPECT_EQ(PCX::PCXHeaderInfo().Width, outerHeader.Width);
    EXPECT_EQ(PCX::PCXHeaderInfo().BitsPerPixel, outerHeader.BitsPerPixel);
    ASSERT_EQ(bmp.Width(), alone.Width());
    ASSERT_EQ(bmp.Height(), alone.Height());
    for (int r = 0; r < bmp.Height(); ++r)
        EXPECT_EQ(row(bmp, r, 4), row(alone, r, 4)) << "row " << r;
    // The next load runs as ever.
    PCX::LoadPCX(inner, inside);
    EXPECT_EQ(inside.Width(), 16);
}

// A progress call may copy the bitmap: the copy keeps the rows as they were, and the
// rest of the load goes into the bitmap's own pixels (the copy after the last row may
// share them, as nothing is written after it).
TEST_F(PCXFiles, ACopyTakenDuringALoadIsNotWrittenByIt)
{
    const std::string path = file(
        pcxwrite::Concat(withCodes(MakeHeader(4, 3, 8, 1), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                         trailerBytes(grey())),
        "copied.pcx");
    Bitmap alone;
    PCX::LoadPCX(path, alone);

    Bitmap bmp;
    std::vector<Bitmap> copies;
    std::vector<std::vector<int>> firstRowThen;
    PCX::LoadPCX(path, bmp, [&](std::uint32_t done, std::uint32_t) {
        copies.push_back(bmp);
        firstRowThen.push_back(row(bmp, 0, 4));
        EXPECT_EQ(firstRowThen.back(), row(alone, 0, 4)) << "after row " << done;
    });
    ASSERT_EQ(copies.size(), 3u);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (i + 1 < copies.size()) {
            EXPECT_FALSE(bmp.SharesPixelsWith(copies[i])) << "copy " << i;
        }
        EXPECT_EQ(row(copies[i], 0, 4), firstRowThen[i]) << "copy " << i;
    }
    for (int r = 0; r < bmp.Height(); ++r)
        EXPECT_EQ(row(bmp, r, 4), row(alone, r, 4)) << "row " << r;
}

// After a progress call a row is asked for again, and with it the room below it that a
// line may write past its end into: a load with progress gives the rows of one
// without, for lines long enough that the block tiers store past them (the sanitized
// build catches a store past the bitmap).
TEST_F(PCXFiles, ALoadWithProgressGivesTheRowsOfOneWithout)
{
    for (const auto &[bits, width] : {std::pair{8, 1500}, std::pair{1, 12000}}) {
        SCOPED_TRACE(bits);
        const Header h = MakeHeader(width, 4, bits, 1);
        Bytes raw(std::size_t(h.bytesPerLine) * 4);
        for (std::size_t i = 0; i < raw.size(); ++i)
            raw[i] = std::uint8_t(i / 3 * 7); // runs of 3 of changing values, as in a photograph
        const std::string path = file(pcxwrite::BuildFile(
            h, raw, h.bytesPerLine, bits == 8 ? std::optional<Trailer>(grey()) : std::nullopt));
        Bitmap alone, told;
        PCX::LoadPCX(path, alone);
        int calls = 0;
        PCX::LoadPCX(path, told, [&](std::uint32_t, std::uint32_t) { ++calls; });
        EXPECT_EQ(calls, 4);
        ASSERT_EQ(told.RowBytes(), alone.RowBytes());
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(row(told, r, told.RowBytes()), row(alone, r, alone.RowBytes()))
                << "row " << r;
    }
}

#ifdef _WIN32
TEST_F(PCXFiles, ANameInUtf8Loads)
{
    const std::filesystem::path name = dir_ / std::filesystem::path(u8"bild-\u00e4\u20ac.pcx");
    const Bytes bytes = withCodes(MakeHeader(8, 1, 1, 1), {0x3C});
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    const std::u8string path = name.u8string();
    Bitmap bmp;
    PCX::LoadPCX(std::string(path.begin(), path.end()), bmp);
    EXPECT_EQ(row(bmp, 0, 1), (std::vector<int>{0x3C}));
}

// Windows keeps the rule that Linux cannot: a picture being loaded cannot be deleted.
TEST_F(PCXFiles, APictureCannotBeDeletedWhileItLoads)
{
    // Three rows of two bytes (lines are a whole number of words).
    const std::string path = file(withCodes(MakeHeader(8, 3, 1, 1), Bytes(6, 0x3C)));
    const std::wstring wide = std::filesystem::path(path).wstring();
    std::vector<DWORD> errors;
    Bitmap bmp;
    PCX::LoadPCX(path, bmp, [&](std::uint32_t, std::uint32_t) {
        errors.push_back(::DeleteFileW(wide.c_str()) ? 0 : ::GetLastError());
    });
    EXPECT_EQ(errors, std::vector<DWORD>(3, ERROR_SHARING_VIOLATION));
    EXPECT_EQ(row(bmp, 2, 1), (std::vector<int>{0x3C}));
    EXPECT_TRUE(::DeleteFileW(wide.c_str())) << "the load closed the file";
}
#else
TEST_F(PCXFiles, ANameThatIsNotUtf8Loads)
{
    const std::string path = file(withCodes(MakeHeader(8, 1, 1, 1), {0x3C}), "bild-\xE4\xFF.pcx");
    Bitmap bmp;
    PCX::LoadPCX(path, bmp);
    EXPECT_EQ(row(bmp, 0, 1), (std::vector<int>{0x3C}));
}
#endif

TEST_F(PCXFiles, ProgressIsToldAfterEveryRowAndCanEndTheLoad)
{
    const std::string path = file(withCodes(MakeHeader(8, 5, 1, 1), Bytes(5, 0x3C)));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> told;
    Bitmap bmp;
    PCX::LoadPCX(path, bmp,
                 [&](std::uint32_t done, std::uint32_t rows) { told.emplace_back(done, rows); });
    EXPECT_EQ(told, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                        {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));

    // A callback that raises ends the load there, like an I/O error: the exception
    // reaches the caller, the file is closed, the open mode restored.
    platform::FileMode = platform::fmOpenReadWrite;
    const int before = testprocess::OpenFileCount();
    Bitmap stopped;
    int rowsSeen = 0;
    EXPECT_THROW(PCX::LoadPCX(path, stopped,
                              [&](std::uint32_t done, std::uint32_t) {
                                  rowsSeen = int(done);
                                  if (done == 2)
                                      throw platform::EAbort();
                              }),
                 platform::EAbort);
    EXPECT_EQ(rowsSeen, 2);
    EXPECT_EQ(testprocess::OpenFileCount(), before);
    EXPECT_EQ(platform::FileMode, platform::fmOpenReadWrite);
}

TEST_F(PCXFiles, AFileInAFolderHeldOpenLoadsWhereverTheFolderWentSince)
{
    file(withCodes(MakeHeader(8, 1, 1, 1), {0x3C}), "a.pcx");
    const auto folder = platform::Folder::Open(dir_.string());
    ASSERT_TRUE(folder);
    std::filesystem::rename(dir_, dir_.string() + ".moved");
    std::filesystem::create_directories(dir_); // another folder of the same name
    file(withCodes(MakeHeader(8, 1, 1, 1), {0x11}), "a.pcx");
    Bitmap bmp;
    PCX::LoadPCX(platform::FileRef(folder, "a.pcx"), bmp);
    EXPECT_EQ(row(bmp, 0, 1), (std::vector<int>{0x3C}));
    std::filesystem::remove_all(dir_.string() + ".moved");
}
