/*
 * Paints the folder and drive pictures in code on a grid of 16 by 16 units, each on first request,
 * and hands out references to the kept icons.
 */
#include "app/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace app {

namespace {

// Drawn at 16 and 32 pixels, so that a high scale gets a sharp one.
template <class Draw> QIcon Drawn(Draw draw)
{
    QIcon icon;
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined, so what the drawing leaves uncovered must be
        // cleared.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // At 32 pixels the factor is 2: x = 1.5 lands on 3 and the pen of 1 becomes 2 wide.
        painter.scale(size / 16.0, size / 16.0);
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon DrawFolder(bool open)
{
    return Drawn([open](QPainter &p) {
        const QColor outline(0x8a, 0x6d, 0x1e), back(0xe8, 0xc1, 0x4f), front(0xf6, 0xd8, 0x7a);
        p.setPen(QPen(outline, 1));
        QPainterPath body;
        // Half coordinates keep straight edges sharp: a pen of 1 centred on 1.5 covers exactly 1
        // to 2.
        body.moveTo(1.5, 3.5);
        body.lineTo(6.0, 3.5);
        body.lineTo(7.5, 5.0);
        body.lineTo(14.5, 5.0);
        body.lineTo(14.5, 13.5);
        body.lineTo(1.5, 13.5);
        body.closeSubpath();
        p.setBrush(back);
        p.drawPath(body);
        p.setBrush(front);
        if (open) {
            QPainterPath flap;
            // The top edge sits 2 units right of the bottom one, so the front leans and the back
            // shows behind it.
            flap.moveTo(3.5, 7.5);
            flap.lineTo(15.5, 7.5);
            flap.lineTo(13.5, 13.5);
            flap.lineTo(1.5, 13.5);
            flap.closeSubpath();
            p.drawPath(flap);
        } else {
            p.drawRect(QRectF(1.5, 6.5, 13.0, 7.0));
        }
    });
}

QIcon DrawDrive()
{
    return Drawn([](QPainter &p) {
        p.setPen(QPen(QColor(0x55, 0x57, 0x5a), 1));
        p.setBrush(QColor(0xc8, 0xcb, 0xcf));
        p.drawRoundedRect(QRectF(1.5, 5.5, 13.0, 6.0), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3c, 0xb3, 0x4a));
        p.drawEllipse(QPointF(12.0, 8.5), 1.2, 1.2);
    });
}

} // namespace

const QIcon &FolderIcon(bool open)
{
    // Both are made on the first call, which needs a running QGuiApplication because they hold
    // pixmaps.
    static const QIcon opened = DrawFolder(true), closed = DrawFolder(false);
    return open ? opened : closed;
}

const QIcon &DriveIcon()
{
    static const QIcon drive = DrawDrive();
    return drive;
}

} // namespace app
