#include "app/ExtCtrls.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

namespace app {

using platform::PixelFormat;

TImage::TImage(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::NoFocus);
}

void TImage::SetPicture(const platform::Bitmap &bitmap)
{
    picture_ = bitmap;
    const QSize size = picture_.Empty() ? this->size() : QSize(picture_.Width(), picture_.Height());
    if (size != this->size()) {
        resize(size);
        if (OnResize)
            OnResize();
    }
    update();
}

QRgb TImage::PixelColour(const platform::Bitmap &bitmap, const std::uint8_t *row, int x,
                         const std::array<platform::Rgb, 256> &colours)
{
    auto rgb = [](const platform::Rgb &c) { return qRgb(c.red, c.green, c.blue); };
    switch (bitmap.GetPixelFormat()) {
    case PixelFormat::pf1bit: return rgb(colours[(row[x >> 3] >> (7 - (x & 7))) & 1]);
    case PixelFormat::pf8bit: return rgb(colours[row[x]]);
    case PixelFormat::pf24bit: {
        const std::uint8_t *p = row + 3 * std::size_t(x);
        return qRgb(p[2], p[1], p[0]);
    }
    case PixelFormat::pfDevice: {
        const std::uint8_t *p = row + 4 * std::size_t(x);
        return qRgb(p[2], p[1], p[0]);
    }
    }
    return qRgb(255, 255, 255);
}

void TImage::paintEvent(QPaintEvent *event)
{
    const QRect area = event->rect() & QRect(0, 0, picture_.Width(), picture_.Height());
    if (area.isEmpty())
        return;
    QPainter painter(this);
    // A device-format picture that nothing was written to is white; it is painted as
    // such without giving it pixels.
    if (picture_.GetPixelFormat() == PixelFormat::pfDevice && picture_.PixelBytes() == 0) {
        painter.fillRect(area, Qt::white);
        return;
    }
    QImage strip(area.size(), QImage::Format_RGB32);
    const auto colours = picture_.ColourTable();
    try {
        for (int y = 0; y < area.height(); ++y) {
            const std::uint8_t *row = picture_.ScanLine(area.top() + y);
            auto *out = reinterpret_cast<QRgb *>(strip.scanLine(y));
            for (int x = 0; x < area.width(); ++x)
                out[x] = PixelColour(picture_, row, area.left() + x, colours);
        }
    } catch (const std::exception &) {
        return; // a picture that cannot be read shows nothing rather than stop painting
    }
    painter.drawImage(area.topLeft(), strip);
}

} // namespace app
