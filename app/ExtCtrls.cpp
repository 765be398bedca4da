#include "app/ExtCtrls.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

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
    QImage strip(area.size(), QImage::Format_RGB32);
    // Read through a constant view: a writable row would copy pixels shared with others.
    const platform::Bitmap &picture = picture_;
    const auto colours = picture.ColourTable();
    try {
        for (int y = 0; y < area.height(); ++y)
            picture.RowToArgb(area.top() + y, area.left(), area.width(), colours,
                              reinterpret_cast<std::uint32_t *>(strip.scanLine(y)));
    } catch (const std::exception &) {
        return; // a picture that cannot be read shows nothing rather than stop painting
    }
    painter.drawImage(area.topLeft(), strip);
}

} // namespace app
