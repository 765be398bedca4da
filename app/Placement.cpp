#include "app/Placement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace app {

namespace {

// The start of a span of length on [low, low + room): start where it fits, else as
// close to it as the room allows.
int FitSpan(int start, int length, int low, int room)
{
    return std::clamp(start, low, low + room - length);
}

} // namespace

QRect FrameOnScreen(const QRect &designed, const QRect &screen)
{
    if (screen.isEmpty())
        return designed; // no screen to fit: leave it to the window system
    const int width = std::min(designed.width(), screen.width());
    const int height = std::min(designed.height(), screen.height());
    return {FitSpan(designed.x(), width, screen.x(), screen.width()),
            FitSpan(designed.y(), height, screen.y(), screen.height()), width, height};
}

void PlaceFrame(QWidget &window, const QRect &designed, const QMargins &margins)
{
    const QScreen *screen = window.screen();
    const QRect frame = FrameOnScreen(designed, screen ? screen->availableGeometry() : QRect());
    // A window's position is that of its frame; its size that of its client area.
    window.move(frame.topLeft());
    window.resize(frame.size().shrunkBy(margins));
}

} // namespace app
