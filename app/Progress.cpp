#include "app/Progress.h"

#include "platform/Exceptions.h"

#include <QApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QWidget>

namespace app {

namespace {

// How often the window gets to paint, and the box to answer, during a load.
constexpr qint64 kEventsEveryMs = 40;

bool IsUserInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu: return true;
    default: return false;
    }
}

} // namespace

TLoadProgress::TLoadProgress(QWidget *owner, const QString &fileName,
                             std::chrono::milliseconds delay,
                             std::function<std::uint64_t()> context)
    : owner_(owner), text_(QStringLiteral("Loading %1…").arg(fileName)), delay_(delay),
      context_(std::move(context)), contextAtStart_(context_ ? context_() : 0)
{
    if (Application)
        loading_.emplace(*Application);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
    clock_.start();
}

TLoadProgress::~TLoadProgress()
{
    qApp->removeEventFilter(this);
    box_.reset();
    QApplication::restoreOverrideCursor();
    loading_.reset();
    if (closeAsked_) {
        // Once the handler that loads has returned.
        QMetaObject::invokeMethod(owner_, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    if (held_.empty())
        return;
    std::function<bool()> unchanged;
    if (context_)
        unchanged = [context = context_, before = contextAtStart_] { return context() == before; };
    if (Application) {
        Application->ReplayWhenIdle(std::move(held_), std::move(unchanged));
        return;
    }
    for (TApplication::HeldInput &held : held_)
        if (held.target)
            QCoreApplication::postEvent(held.target, held.event.release());
}

bool TLoadProgress::eventFilter(QObject *watched, QEvent *event)
{
    const auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != owner_)
        return false; // the box, and every other window, go on as they are
    if (event->type() == QEvent::Close && watched == owner_) {
        closeAsked_ = true;
        event->ignore(); // not yet: the load ends first
        return true;
    }
    if (!IsUserInput(event))
        return false;
    if (!box_)
        held_.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

void TLoadProgress::Report(std::uint32_t rowsDone, std::uint32_t rows)
{
    const qint64 now = clock_.elapsed();
    if (now - lastEvents_ < kEventsEveryMs && !(box_ == nullptr && now >= delay_.count()))
        return;
    lastEvents_ = now;
    if (!box_ && now >= delay_.count()) {
        // What came before the box is held first, so that none of it reaches the box.
        QApplication::processEvents(QEventLoop::AllEvents);
        box_ = std::make_unique<QProgressDialog>(text_, QStringLiteral("Cancel"), 0, int(rows),
                                                 owner_);
        // Not modal to the window system, which would keep a request to close the window
        // from the program: the filter above keeps the window's input from it instead.
        box_->setWindowModality(Qt::NonModal);
        box_->setMinimumDuration(0);
        box_->setAutoReset(false);
        box_->setAutoClose(false);
        box_->show();
        // The box can be answered; the pointer says the program is still at work.
        QApplication::changeOverrideCursor(Qt::BusyCursor);
    }
    if (box_)
        box_->setValue(int(std::min(rowsDone, rows)));
    QApplication::processEvents(QEventLoop::AllEvents);
    if (closeAsked_ || (box_ && box_->wasCanceled()))
        throw platform::EAbort();
}

} // namespace app
