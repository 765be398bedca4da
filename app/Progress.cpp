#include "app/Progress.h"

#include "platform/SysUtils.h"

#include <QApplication>
#include <QProgressDialog>

namespace app {

namespace {
// How often the window gets to paint, and the box to answer, during a load.
constexpr qint64 kEventsEveryMs = 40;
} // namespace

TLoadProgress::TLoadProgress(QWidget *owner, const QString &fileName,
                             std::chrono::milliseconds delay)
    : owner_(owner), text_(QStringLiteral("Loading %1…").arg(fileName)), delay_(delay)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    clock_.start();
}

TLoadProgress::~TLoadProgress()
{
    box_.reset();
    QApplication::restoreOverrideCursor();
}

void TLoadProgress::Report(std::uint32_t rowsDone, std::uint32_t rows)
{
    const qint64 now = clock_.elapsed();
    if (now - lastEvents_ < kEventsEveryMs && !(box_ == nullptr && now >= delay_.count()))
        return;
    lastEvents_ = now;
    if (!box_ && now >= delay_.count()) {
        box_ = std::make_unique<QProgressDialog>(text_, QStringLiteral("Cancel"), 0, int(rows),
                                                 owner_);
        box_->setWindowModality(Qt::ApplicationModal);
        box_->setMinimumDuration(0);
        box_->setAutoReset(false);
        box_->setAutoClose(false);
        box_->show();
        // The box can be answered; the pointer says the program is still at work.
        QApplication::changeOverrideCursor(Qt::BusyCursor);
    }
    if (box_) {
        box_->setValue(int(std::min(rowsDone, rows)));
        // The box is modal: of the user's input, only what goes to it gets through.
        QApplication::processEvents(QEventLoop::AllEvents);
        if (box_->wasCanceled())
            throw platform::EAbort();
    } else {
        // Before the box, the window keeps painting; input waits for the load to end.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

} // namespace app
