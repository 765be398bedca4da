#include "app/ExtCtrls.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace app {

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

void TImage::paintEvent(QPaintEvent *event)
{
    const QRect area = event->rect() & QRect(0, 0, picture_.Width(), picture_.Height());
    if (area.isEmpty())
        return;
    QPainter painter(this);
    // The exposed part is converted and drawn a band of rows at a time, so that a large
    // exposed area never needs a strip of its own size beside the picture.
    constexpr int kBandRows = 64;
    QImage strip(area.width(), std::min(kBandRows, area.height()), QImage::Format_RGB32);
    // Read through a constant view: a writable row would copy pixels shared with others.
    const platform::Bitmap &picture = picture_;
    const auto colours = picture.ColourTable();
    for (int top = 0; top < area.height(); top += strip.height()) {
        const int rows = std::min(strip.height(), area.height() - top);
        try {
            for (int y = 0; y < rows; ++y)
                picture.RowToArgb(area.top() + top + y, area.left(), area.width(), colours,
                                  reinterpret_cast<std::uint32_t *>(strip.scanLine(y)));
        } catch (const std::exception &) {
            return; // a picture that cannot be read shows nothing rather than stop painting
        }
        painter.drawImage(QPoint(area.left(), area.top() + top), strip,
                          QRect(0, 0, area.width(), rows));
    }
}

} // namespace app
