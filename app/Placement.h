#pragma once
// Where the main window goes on the screen it opens on.

#include <QMargins>
#include <QRect>

class QWidget;

namespace app {

// The frame (the outer rectangle, in the screen's device-independent pixels) of a window
// designed with the frame designed, on a screen whose free area is screen: as designed
// where that lies wholly on the screen; else moved onto it, and shrunk to it only where
// it is larger than the screen.
QRect FrameOnScreen(const QRect &designed, const QRect &screen);

// Moves and sizes window, whose frame adds margins to its client area, to the frame
// FrameOnScreen gives on the free area of the window's screen.
void PlaceFrame(QWidget &window, const QRect &designed, const QMargins &margins);

} // namespace app
