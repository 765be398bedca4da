#include "app/PictureView.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <bit>
#include <exception>

namespace app {

namespace {

using platform::PixelFormat;

// The device format's pixels are blue, green, red, unused bytes: Qt's 0xffRRGGBB words
// only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

QImage::Format QtFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat::pf1bit: return QImage::Format_Mono; // leftmost pixel in the top bit
    case PixelFormat::pf8bit: return QImage::Format_Indexed8;
    case PixelFormat::pf24bit: return QImage::Format_RGB888; // see ToRgb32
    case PixelFormat::pfDevice: break;
    }
    // Read as ARGB32 so that the conversion sets the unused byte: Qt's RGB32 wants it
    // 0xff and would carry any other value into a target with alpha.
    return QImage::Format_ARGB32;
}

// A band in RGB32, the format Qt draws fastest.
QImage ToRgb32(const QImage &band)
{
    if (band.format() != QImage::Format_RGB888)
        return band.convertToFormat(QImage::Format_RGB32);
    // The bitmap's blue, green, red bytes, read as Qt's red, green, blue and converted to
    // RGBX8888, come out as blue, green, red, 0xff: RGB32's bytes. Qt converts that way
    // several times faster than from BGR888.
    QImage rgb32 = band.convertToFormat(QImage::Format_RGBX8888);
    rgb32.reinterpretAsFormat(QImage::Format_RGB32);
    return rgb32;
}

// Qt's colour table for a palette format, one entry for every pixel value: 2 for 1 bit,
// 256 for 8 bits, black beyond the palette (an image without a table shows grey).
QList<QRgb> ColoursOf(const platform::Bitmap &picture)
{
    int count = 0;
    switch (picture.GetPixelFormat()) {
    case PixelFormat::pf1bit: count = 2; break;
    case PixelFormat::pf8bit: count = 256; break;
    case PixelFormat::pf24bit:
    case PixelFormat::pfDevice: return {};
    }
    const auto table = picture.ColourTable();
    QList<QRgb> colours(count);
    for (int i = 0; i < count; ++i)
        colours[i] = qRgb(table[std::size_t(i)].red, table[std::size_t(i)].green,
                          table[std::size_t(i)].blue);
    return colours;
}

// What assistive technology calls the control: the picture's file name and size.
QString AccessibleName(const platform::Bitmap &picture, const QString &name)
{
    if (picture.Empty())
        return QStringLiteral("No picture");
    return QStringLiteral("%1, %2 \u00d7 %3")
        .arg(name.isEmpty() ? QStringLiteral("Picture") : name)
        .arg(picture.Width())
        .arg(picture.Height());
}

} // namespace

TImage::TImage(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Tab and a click give it the focus, so that a picture larger than the window
    // scrolls from the keyboard too.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(AccessibleName(picture_, {}));
}

void TImage::SetPicture(const platform::Bitmap &bitmap, const QString &name)
{
    picture_ = bitmap;
    colours_ = ColoursOf(picture_);
    setAccessibleName(AccessibleName(picture_, name));
    const QSize size = picture_.Empty() ? this->size() : QSize(picture_.Width(), picture_.Height());
    if (size != this->size()) {
        resize(size);
        if (OnResize)
            OnResize();
    }
    update();
}

void TImage::paintEvent(QPaintEvent *event)
{
    const QRect area = event->rect() & QRect(0, 0, picture_.Width(), picture_.Height());
    if (area.isEmpty())
        return;
    QPainter painter(this);
    // Read through a constant view: a writable row would copy pixels shared with others.
    const platform::Bitmap &picture = picture_;
    if (picture.GetPixelFormat() == PixelFormat::pfDevice && picture.PixelBytes() == 0) {
        // Never written, so still all white; reading a row would allocate every row.
        painter.fillRect(area, Qt::white);
        return;
    }
    // Qt's painter reads palette and 3-byte pixels one at a time, its converters whole
    // rows at a time at several times the speed: so each band of exposed rows is
    // converted by Qt and then drawn. The band's image starts at the exposed area's
    // left edge rounded down to 32 pixels, a whole and 4-byte aligned byte in every
    // format, and ends at its right edge, so that a wide picture is never converted
    // beyond what shows; Qt reads no more of a row than the image's width.
    const int left = area.left() & ~31;
    const std::size_t skip = std::size_t(left) * std::size_t(picture.BitsPerPixel()) / 8;
    const QImage::Format format = QtFormat(picture.GetPixelFormat());
    constexpr int kBandRows = 64;
    for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
        const int rows = std::min(kBandRows, area.bottom() + 1 - top);
        const std::uint8_t *first = nullptr;
        try {
            first = picture.ScanLine(top);
        } catch (const std::exception &) {
            return; // a picture that cannot be read shows nothing rather than stop painting
        }
        QImage band(first + skip, area.right() + 1 - left, rows, qsizetype(picture.RowBytes()),
                    format);
        if (!colours_.isEmpty())
            band.setColorTable(colours_);
        painter.drawImage(QPoint(area.left(), top), ToRgb32(band),
                          QRect(area.left() - left, 0, area.width(), rows));
    }
}

void TImage::keyPressEvent(QKeyEvent *event)
{
    QAbstractScrollArea *area = nullptr;
    for (QWidget *up = parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QAbstractScrollArea *>(up);
    if (!area || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    QScrollBar *vertical = area->verticalScrollBar();
    QScrollBar *horizontal = area->horizontalScrollBar();
    switch (event->key()) {
    case Qt::Key_Up: vertical->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Down: vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_Left: horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Right: horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_PageUp: vertical->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case Qt::Key_PageDown: vertical->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    // As in a document: to the top and to the bottom.
    case Qt::Key_Home: vertical->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case Qt::Key_End: vertical->triggerAction(QAbstractSlider::SliderToMaximum); break;
    default: QWidget::keyPressEvent(event); return;
    }
}

} // namespace app
