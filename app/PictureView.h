#pragma once
// The picture control: shows a platform::Bitmap at its top-left corner and takes the
// picture's size. It keeps its own copy of the bitmap, which shares the pixels with
// the original, and paints only the part that is exposed, band by band, from read-only
// images over the bitmap's own rows that Qt converts: a picture of tens of thousands of
// lines is never converted, nor copied, as a whole. With the focus, the keys scroll the
// scroll area it lies in.

#include "platform/Graphics.h"

#include <QList>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <functional>

namespace app {

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);

    const platform::Bitmap &Picture() const { return picture_; }
    // Takes a copy of bitmap. A picture that is not empty sizes the control to its
    // width and height, keeping the top-left corner; an empty one shows nothing and
    // leaves the size as it was. name, the picture's file name, and its size name the
    // control for assistive technology.
    void SetPicture(const platform::Bitmap &bitmap, const QString &name = {});

    // Raised when a picture changed the control's size, so that its owner can make room.
    std::function<void()> OnResize;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    platform::Bitmap picture_;
    // The picture's colours as Qt's colour table, for the palette formats; made once
    // per picture.
    QList<QRgb> colours_;
};

} // namespace app
