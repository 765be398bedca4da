#include "AppTestSupport.h"

#include "app/PictureView.h"
#include "platform/Graphics.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

using namespace app;
using platform::Bitmap;
using platform::PixelFormat;

namespace {

std::unique_ptr<platform::Palette> PaletteOf(std::vector<platform::PaletteEntry> entries)
{
    platform::LogicalPalette log;
    log.palNumEntries = std::uint16_t(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        log.palPalEntry[i] = entries[i];
    return platform::CreatePalette(log);
}

Bitmap MakeBitmap(PixelFormat format, int width, int height)
{
    Bitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    return bitmap;
}

// What the control paints over a magenta background, limited to region.
// Into a target with alpha, as a translucent window's backing store, where a pixel's
// unused byte would show if it were carried over.
QImage Rendered(TImage &image, const QRect &region)
{
    QImage target(image.size(), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::magenta);
    image.render(&target, region.topLeft(), QRegion(region), QWidget::RenderFlags());
    return target;
}

struct Pixel {
    int x, y;
    QRgb colour;
};

class ImageControl : public ::testing::Test, protected testsupport::WithQtApp {
protected:
    // Shows picture and returns what the control paints of it.
    QImage Shown(const Bitmap &picture)
    {
        image.SetPicture(picture);
        return Rendered(image, image.rect());
    }
    static void ExpectPixels(const QImage &shot, std::initializer_list<Pixel> pixels)
    {
        for (const Pixel &p : pixels)
            EXPECT_EQ(shot.pixel(p.x, p.y), p.colour) << "pixel " << p.x << "," << p.y;
    }

    TImage image;
};

TEST_F(ImageControl, MonochromePixelsTakeThePaletteMostSignificantBitFirst)
{
    Bitmap bitmap = MakeBitmap(PixelFormat::pf1bit, 10, 1);
    bitmap.SetPalette(PaletteOf({{0, 0, 0, 0}, {255, 255, 255, 0}}));
    bitmap.ScanLine(0)[0] = 0b10100000;
    bitmap.ScanLine(0)[1] = 0b01000000;
    const QImage shot = Shown(bitmap);
    const std::vector<bool> white{true,  false, true,  false, false,
                                  false, false, false, false, true};
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(shot.pixel(x, 0), white[std::size_t(x)] ? qRgb(255, 255, 255) : qRgb(0, 0, 0))
            << "pixel " << x;
}

TEST_F(ImageControl, PalettePixelsTakeTheirEntryAndUndefinedEntriesAreBlack)
{
    Bitmap bitmap = MakeBitmap(PixelFormat::pf8bit, 3, 1);
    bitmap.SetPalette(PaletteOf({{10, 20, 30, 0}, {200, 100, 50, 0}}));
    bitmap.ScanLine(0)[0] = 1;
    bitmap.ScanLine(0)[1] = 0;
    bitmap.ScanLine(0)[2] = 7; // beyond the palette's two entries
    ExpectPixels(Shown(bitmap),
                 {{0, 0, qRgb(200, 100, 50)}, {1, 0, qRgb(10, 20, 30)}, {2, 0, qRgb(0, 0, 0)}});
}

TEST_F(ImageControl, TrueColourPixelsAreBlueGreenRed)
{
    Bitmap bitmap = MakeBitmap(PixelFormat::pf24bit, 2, 2);
    const std::uint8_t row0[] = {1, 2, 3, 40, 50, 60};
    std::copy(std::begin(row0), std::end(row0), bitmap.ScanLine(0));
    bitmap.ScanLine(1)[3] = 255;
    ExpectPixels(Shown(bitmap),
                 {{0, 0, qRgb(3, 2, 1)}, {1, 0, qRgb(60, 50, 40)}, {1, 1, qRgb(0, 0, 255)}});
}

TEST_F(ImageControl, ADeviceFormatPictureIsWhiteUntilWritten)
{
    Bitmap blank = MakeBitmap(PixelFormat::pfDevice, 4, 3);
    const QImage shot = Shown(blank);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(shot.pixel(x, y), qRgb(255, 255, 255));
    EXPECT_EQ(image.Picture().PixelBytes(), 0u); // painting it gave it no pixels

    Bitmap written = MakeBitmap(PixelFormat::pfDevice, 4, 3);
    written.ScanLine(2)[4] = 9; // blue of pixel 1
    written.ScanLine(2)[5] = 8;
    written.ScanLine(2)[6] = 7;
    ExpectPixels(Shown(written), {{1, 2, qRgb(7, 8, 9)}, {0, 2, qRgb(255, 255, 255)}});
}

TEST_F(ImageControl, KeepsACopyThatSharesThePixelsAndTakesThePicturesSize)
{
    image.setGeometry(0, 224, 105, 105);
    Bitmap bitmap = MakeBitmap(PixelFormat::pf8bit, 640, 480);
    bitmap.ScanLine(0)[0] = 1;
    image.SetPicture(bitmap);
    EXPECT_TRUE(image.Picture().SharesPixelsWith(bitmap));
    EXPECT_EQ(image.geometry(), QRect(0, 224, 640, 480));

    image.SetPicture(Bitmap()); // an empty picture shows nothing and keeps the size
    EXPECT_TRUE(image.Picture().Empty());
    EXPECT_EQ(image.geometry(), QRect(0, 224, 640, 480));
    const QImage shot = Rendered(image, QRect(0, 0, 10, 10));
    EXPECT_EQ(shot.pixel(5, 5), QColor(Qt::magenta).rgb()); // nothing painted over
}

TEST_F(ImageControl, AnExposedPartOfATallPictureIsPaintedFromItsOwnRows)
{
    // 40000 lines: each row's pixels hold the row number's low byte, the palette a ramp.
    const int width = 50, height = 40000;
    Bitmap bitmap = MakeBitmap(PixelFormat::pf8bit, width, height);
    std::vector<platform::PaletteEntry> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.push_back({std::uint8_t(i), std::uint8_t(255 - i), 0, 0});
    bitmap.SetPalette(PaletteOf(ramp));
    for (int y = height - 20; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.ScanLine(y)[x] = std::uint8_t(y + x);
    image.SetPicture(bitmap);

    const QRect exposed(10, height - 12, 7, 5);
    const QImage shot = Rendered(image, exposed);
    for (int y = exposed.top(); y <= exposed.bottom(); ++y)
        for (int x = exposed.left(); x <= exposed.right(); ++x) {
            const int v = (y + x) & 0xFF;
            ASSERT_EQ(shot.pixel(x, y), qRgb(v, 255 - v, 0)) << x << "," << y;
        }
    EXPECT_EQ(shot.pixel(exposed.left() - 1, exposed.top()), QColor(Qt::magenta).rgb());
}

TEST_F(ImageControl, ALargeExposedAreaIsPaintedWholeBandAfterBand)
{
    // Taller than a few bands of rows, with an odd last band: each row its own colour.
    const int width = 33, height = 211;
    Bitmap bitmap = MakeBitmap(PixelFormat::pf24bit, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t *bgr = bitmap.ScanLine(y) + 3 * x;
            bgr[0] = std::uint8_t(x), bgr[1] = std::uint8_t(y), bgr[2] = std::uint8_t(y >> 8);
        }
    const QImage shot = Shown(bitmap);
    for (int y = 0; y < height; ++y)
        for (int x : {0, width - 1})
            ASSERT_EQ(shot.pixel(x, y), qRgb(y >> 8, y & 0xFF, x)) << x << "," << y;

    // An area that starts inside a band and ends inside another.
    const QRect exposed(5, 60, 20, 70);
    const QImage part = Rendered(image, exposed);
    for (int y = exposed.top(); y <= exposed.bottom(); ++y)
        ASSERT_EQ(part.pixel(exposed.right(), y), qRgb(y >> 8, y & 0xFF, exposed.right())) << y;
    EXPECT_EQ(part.pixel(exposed.left(), exposed.bottom() + 1), QColor(Qt::magenta).rgb());
}

// Every pixel format, in a picture whose rows end in padding (the device format has
// none), wider than 64 pixels and taller than a band of rows. Each row's bytes, padding
// and the device format's unused byte included, hold a pattern; an exposed pixel must
// show the colour its bytes stand for, and the pixels around the exposed area nothing.
TEST_F(ImageControl, EveryFormatPaintsExactlyTheExposedPixelsFromTheirBytes)
{
    const std::vector<platform::PaletteEntry> two{{10, 20, 30, 0}, {200, 150, 100, 0}};
    // Values 5 to 7 lie beyond this palette and show black.
    const std::vector<platform::PaletteEntry> five{
        {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {12, 34, 56, 0}, {255, 255, 255, 0}};
    struct Case {
        PixelFormat format;
        std::vector<platform::PaletteEntry> palette;
        std::uint8_t valueMask; // keeps 8-bit values near the palette
    };
    const Case cases[] = {{PixelFormat::pf1bit, two, 0xFF},
                          {PixelFormat::pf8bit, five, 0x07},
                          {PixelFormat::pf8bit, {}, 0xFF}, // no palette: all black
                          {PixelFormat::pf24bit, {}, 0xFF},
                          {PixelFormat::pfDevice, {}, 0xFF}};
    const int width = 77, height = 70;
    for (const Case &c : cases) {
        SCOPED_TRACE("bits per pixel " + std::to_string(platform::BitsPerPixel(c.format)) +
                     ", palette of " + std::to_string(c.palette.size()));
        Bitmap bitmap = MakeBitmap(c.format, width, height);
        if (!c.palette.empty())
            bitmap.SetPalette(PaletteOf(c.palette));
        std::uint32_t seed = 7;
        for (int y = 0; y < height; ++y) {
            std::uint8_t *row = bitmap.ScanLine(y);
            for (std::size_t i = 0; i < bitmap.RowBytes(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                row[i] = std::uint8_t(seed >> 24) & c.valueMask;
            }
        }
        const Bitmap &bytes = bitmap;
        auto expected = [&](int x, int y) {
            const std::uint8_t *row = bytes.ScanLine(y);
            auto entry = [&](unsigned v) {
                if (v >= c.palette.size())
                    return qRgb(0, 0, 0);
                return qRgb(c.palette[v].peRed, c.palette[v].peGreen, c.palette[v].peBlue);
            };
            switch (c.format) {
            case PixelFormat::pf1bit: return entry((row[x / 8] >> (7 - x % 8)) & 1);
            case PixelFormat::pf8bit: return entry(row[x]);
            case PixelFormat::pf24bit: return qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            case PixelFormat::pfDevice: break;
            }
            return qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
        };
        image.SetPicture(bitmap);
        if (c.format != PixelFormat::pfDevice) {
            ASSERT_GT(bitmap.RowBytes() * 8,
                      std::size_t(width) * std::size_t(bitmap.BitsPerPixel()))
                << "the rows have padding";
        }

        // The whole picture; one area starting in the middle of a byte for 1 bit; one
        // starting past the first 32 pixels and ending past the first 64 rows; one in
        // the bottom-right corner, next to the padding.
        for (const QRect exposed : {QRect(0, 0, width, height), QRect(9, 5, 20, 7),
                                    QRect(40, 2, 25, 66), QRect(width - 6, height - 4, 6, 4)}) {
            SCOPED_TRACE(QString("exposed %1,%2 %3x%4")
                             .arg(exposed.x())
                             .arg(exposed.y())
                             .arg(exposed.width())
                             .arg(exposed.height())
                             .toStdString());
            const QImage shot = Rendered(image, exposed);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const QRgb want =
                        exposed.contains(x, y) ? expected(x, y) : QColor(Qt::magenta).rgb();
                    ASSERT_EQ(shot.pixel(x, y), want) << "pixel " << x << "," << y;
                }
            // Painting read the rows where they are, never through a writable row, which
            // would have given the control pixels of its own.
            EXPECT_TRUE(image.Picture().SharesPixelsWith(bitmap));
        }
    }
}

} // namespace
