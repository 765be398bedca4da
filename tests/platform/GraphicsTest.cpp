/*
 * Checks how a bitmap lays out, holds, shares and converts its pixels. Size and format together
 * fix the row length and the total, which is checked against a 4 GiB limit when either is set,
 * while memory comes later, when a row is asked for. Copies share that memory until one of them
 * asks for a writable row through the non-const ScanLine, so the tests read through a const view
 * where sharing matters. A palette becomes a colour table, which RowToArgb takes to convert rows.
 */
#include "platform/Graphics.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

using namespace platform;

TEST(BitmapRows, RowBytesAreWholeDoubleWords)
{
    struct Case {
        int width;
        PixelFormat format;
        std::size_t bytes;
    };
    // A row's bits are rounded up to whole groups of 32: 33 pixels of one bit need two groups, 8
    // bytes; 5 pixels of 24 bits are 120 bits, so four groups, 16 bytes; 65535 × 3 = 196605 bytes
    // become 196608.
    for (const Case &c :
         {Case{1, PixelFormat::pf1bit, 4}, Case{32, PixelFormat::pf1bit, 4},
          Case{33, PixelFormat::pf1bit, 8}, Case{5, PixelFormat::pf8bit, 8},
          Case{5, PixelFormat::pf24bit, 16}, Case{3, PixelFormat::pfDevice, 12},
          Case{0, PixelFormat::pf8bit, 0}, Case{65535, PixelFormat::pf24bit, 196608}}) {
        EXPECT_EQ(Bitmap::RowBytes(c.width, c.format), c.bytes) << c.width;
    }
}

TEST(BitmapRows, RowOutsideThePictureIsRefused)
{
    Bitmap bmp;
    bmp.SetPixelFormat(PixelFormat::pf8bit);
    bmp.SetSize(4, 2);
    // One before the first row, one past the last of two, and a number too large for a signed
    // 16-bit integer.
    for (int row : {-1, 2, 32768}) {
        try {
            bmp.ScanLine(row);
            FAIL() << "row " << row << " was handed out";
        } catch (const EInvalidGraphicOperation &e) {
            EXPECT_STREQ(e.what(), "Scan line index out of range");
        }
    }
    // A new bitmap has no rows, so even row 0 is out of range.
    Bitmap empty;
    EXPECT_THROW(empty.ScanLine(0), EInvalidGraphicOperation);
}

TEST(BitmapRows, RowsAreTopDownAndDistinct)
{
    Bitmap bmp;
    bmp.SetSize(3, 3);
    bmp.SetPixelFormat(PixelFormat::pf8bit);
    for (int r = 0; r < 3; ++r)
        std::memset(bmp.ScanLine(r), r + 1, bmp.RowBytes());
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(bmp.ScanLine(r)[0], r + 1);
    // Three 8-bit pixels are padded to 4 bytes, and the positive distance shows that row 1 follows
    // row 0 in memory.
    EXPECT_EQ(bmp.ScanLine(1) - bmp.ScanLine(0), 4);
}

TEST(BitmapFormat, DeviceFormatIsWhiteOthersStartAtZero)
{
    Bitmap bmp;
    bmp.SetSize(2, 2);
    const Bitmap &view = bmp;
    EXPECT_EQ(view.ScanLine(1)[0], 0xFF);
    EXPECT_EQ(view.ScanLine(1)[7], 0xFF);
    bmp.SetPixelFormat(PixelFormat::pf24bit);
    // The format change drops the white pixels. Byte 5 is the last of two 24-bit pixels, just
    // before the padding.
    EXPECT_EQ(view.ScanLine(1)[5], 0);
}

TEST(BitmapSize, SizesThatCannotBeHeldAreRefusedBeforeAllocating)
{
    Bitmap bmp;
    // 65535 × 65535 at 32 bits per pixel is 16 GiB.
    EXPECT_THROW(bmp.SetSize(65535, 65535), EOutOfResources);
    EXPECT_EQ(bmp.Width(), 0);
    EXPECT_THROW(bmp.SetSize(-1, 5), EOutOfResources);

    // The same size fits at 8 bits per pixel, and is only checked, not allocated.
    bmp.SetPixelFormat(PixelFormat::pf8bit);
    bmp.SetSize(65535, 65535);
    EXPECT_EQ(bmp.PixelBytes(), 0u);
    // At 24 bits the rows grow from 65536 to 196608 bytes, about 12 GiB in all, so the change is
    // refused and the old format stays.
    EXPECT_THROW(bmp.SetPixelFormat(PixelFormat::pf24bit), EOutOfResources);
    EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat::pf8bit);

    // 4 GiB exactly is the most a bitmap holds; one more row is refused.
    bmp.SetSize(65536, 65536);
    EXPECT_EQ(bmp.PixelBytes(), 0u);
    EXPECT_THROW(bmp.SetSize(65536, 65537), EOutOfResources);
    EXPECT_EQ(bmp.Height(), 65536);
}

// A bitmap sized for a format is checked at that format, and a refusal names its bits.
TEST(BitmapSize, SizesForAFormatAreCheckedAtThatFormat)
{
    struct Case {
        int width, height;
        PixelFormat format;
        const char *refusal; // null when the size fits
    };
    // At 24 bits, 21845 rows of 196608 bytes make 4294901760, 64 KiB below 4 GiB, and one more row
    // passes the limit. Device rows are 262140 bytes, and 16384 of them come to the same total.
    const Case cases[] = {
        {65535, 65535, PixelFormat::pf1bit, nullptr}, // 512 MiB
        {65535, 65535, PixelFormat::pf8bit, nullptr}, // 4 GiB less 64 KiB
        {65535, 21845, PixelFormat::pf24bit, nullptr},
        {65535, 21846, PixelFormat::pf24bit,
         "Out of system resources: a 65535 x 21846 bitmap of 24 bits per pixel needs "
         "4295098368 bytes, more than the 4 GiB a bitmap can hold"},
        {65535, 16384, PixelFormat::pfDevice, nullptr},
        {65535, 16385, PixelFormat::pfDevice,
         "Out of system resources: a 65535 x 16385 bitmap of 32 bits per pixel needs "
         "4295163900 bytes, more than the 4 GiB a bitmap can hold"},
    };
    for (const Case &c : cases) {
        Bitmap bmp;
        bmp.SetSize(3, 2);
        try {
            bmp.SetSize(c.width, c.height, c.format);
            // Reached when the size was accepted, so a case that names a refusal fails here.
            EXPECT_EQ(c.refusal, nullptr) << c.height;
            EXPECT_EQ(bmp.Height(), c.height);
            EXPECT_EQ(bmp.GetPixelFormat(), c.format);
            EXPECT_EQ(bmp.PixelBytes(), 0u); // only checked, not allocated
        } catch (const EOutOfResources &e) {
            // Ends the test before a null text is compared, and prints the unexpected message.
            ASSERT_NE(c.refusal, nullptr) << c.height << ": " << e.what();
            EXPECT_STREQ(e.what(), c.refusal);
            // A refused size leaves the bitmap as it was.
            EXPECT_EQ(bmp.Width(), 3);
            EXPECT_EQ(bmp.GetPixelFormat(), PixelFormat::pfDevice);
        }
    }
}

TEST(BitmapCopy, CopiesSharePixelsUntilOneWrites)
{
    Bitmap original;
    original.SetPixelFormat(PixelFormat::pf8bit);
    original.SetSize(8, 8);
    original.ScanLine(0)[0] = 7;

    Bitmap copy = original;
    EXPECT_TRUE(copy.SharesPixelsWith(original));
    // as_const picks the ScanLine that reads; the non-const one counts as a write and would give
    // the copy pixels of its own.
    EXPECT_EQ(std::as_const(copy).ScanLine(0)[0], 7);
    EXPECT_TRUE(copy.SharesPixelsWith(original));

    copy.ScanLine(0)[0] = 9;
    EXPECT_FALSE(copy.SharesPixelsWith(original));
    EXPECT_EQ(std::as_const(original).ScanLine(0)[0], 7);
    EXPECT_EQ(std::as_const(copy).ScanLine(0)[0], 9);
}

TEST(BitmapPalette, BitmapOwnsItsPaletteAndUndefinedEntriesAreBlack)
{
    LogicalPalette log;
    log.palNumEntries = 2;
    log.palPalEntry[0] = {10, 20, 30, 0};
    log.palPalEntry[1] = {255, 255, 255, 0};
    log.palPalEntry[2] = {1, 2, 3, 0}; // beyond the count: not part of the palette

    Bitmap bmp;
    bmp.SetPalette(CreatePalette(log));
    ASSERT_NE(bmp.GetPalette(), nullptr);
    EXPECT_EQ(bmp.GetPalette()->Entries().size(), 2u);

    auto table = bmp.ColourTable();
    EXPECT_EQ(table[0], (Rgb{10, 20, 30}));
    EXPECT_EQ(table[1], (Rgb{255, 255, 255}));
    EXPECT_EQ(table[2], (Rgb{0, 0, 0}));

    Bitmap copy = bmp;
    bmp.SetPalette(nullptr);
    EXPECT_EQ(copy.ColourTable()[1], (Rgb{255, 255, 255}));
    EXPECT_EQ(bmp.ColourTable()[1], (Rgb{0, 0, 0}));

    // An 8-bit index reaches 256 entries, so a count of 257 gives null instead of a palette.
    log.palNumEntries = 257;
    EXPECT_EQ(CreatePalette(log), nullptr);
}

TEST(BitmapColours, RowsConvertThroughThePaletteInEveryFormat)
{
    LogicalPalette log;
    log.palNumEntries = 2;
    log.palPalEntry[0] = {0, 0, 0, 0};
    log.palPalEntry[1] = {255, 128, 1, 0};
    std::uint32_t out[4] = {};

    Bitmap mono;
    mono.SetPixelFormat(PixelFormat::pf1bit);
    mono.SetSize(10, 1);
    mono.SetPalette(CreatePalette(log));
    // Byte 1 holds pixels 8 to 15 with the leftmost in the highest bit, so 0x80 is pixel 8 and
    // 0x40 pixel 9.
    mono.ScanLine(0)[1] = 0x40; // pixel 9
    // Three pixels from pixel 7 cross from byte 0 into byte 1, which also covers a start inside a
    // byte.
    mono.RowToArgb(0, 7, 3, mono.ColourTable(), out);
    EXPECT_EQ(out[0], 0xFF000000u);
    EXPECT_EQ(out[1], 0xFF000000u);
    // Entry 1 is red 255, green 128, blue 1, which gives FF, 80 and 01 below an opaque alpha of
    // FF.
    EXPECT_EQ(out[2], 0xFFFF8001u);

    Bitmap indexed;
    indexed.SetPixelFormat(PixelFormat::pf8bit);
    indexed.SetSize(3, 1);
    indexed.SetPalette(CreatePalette(log));
    indexed.ScanLine(0)[1] = 1;
    indexed.ScanLine(0)[2] = 200; // no palette entry: black
    indexed.RowToArgb(0, 0, 3, indexed.ColourTable(), out);
    EXPECT_EQ(out[1], 0xFFFF8001u);
    EXPECT_EQ(out[2], 0xFF000000u);

    Bitmap rgb;
    rgb.SetPixelFormat(PixelFormat::pf24bit);
    rgb.SetSize(2, 1);
    std::uint8_t *p = rgb.ScanLine(0);
    p[3] = 1, p[4] = 2, p[5] = 3; // blue, green, red of pixel 1
    // Converting from pixel 1 puts that pixel in out[0], and the stored bytes 1, 2, 3 come out as
    // 03, 02, 01 after the alpha.
    rgb.RowToArgb(0, 1, 1, rgb.ColourTable(), out);
    EXPECT_EQ(out[0], 0xFF030201u);

    Bitmap device;
    device.SetSize(4, 2);
    device.RowToArgb(1, 0, 4, device.ColourTable(), out);
    EXPECT_EQ(out[3], 0xFFFFFFFFu);
    // No row was asked for through ScanLine, so the white came without allocating pixels.
    EXPECT_EQ(device.PixelBytes(), 0u);
}
