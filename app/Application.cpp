#include "app/Application.h"

#include "app/Announcement.h"
#include "app/Paths.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>

#include <climits>
#include <cstdio>
#include <vector>

namespace app {

TApplication *Application = nullptr;

namespace {

int handlersRunning = 0;

} // namespace

HandlerScope::HandlerScope()
{
    ++handlersRunning;
}

HandlerScope::~HandlerScope()
{
    if (--handlersRunning == 0 && Application)
        Application->RunPending();
}

bool HandlerScope::Active()
{
    return handlersRunning > 0;
}

QString TitleFromExeName(const std::string &exeName)
{
    std::string name = ExtractFileName(exeName);
    name = name.substr(0, name.find('.'));
    QString title = DisplayName(name);
    if (title.isEmpty())
        return title;
    return title.left(1) + title.mid(1).toLower();
}

QString ExceptionBoxText(const std::string &message)
{
    QString text = DisplayName(message);
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        text += '.';
    return text;
}

TApplication::TApplication(std::string exeName, QObject *parent)
    : QObject(parent), exeName_(exeName.empty() ? RunningProgramPath() : std::move(exeName)),
      title_(TitleFromExeName(exeName_))
{
    auto qtDialogs = std::make_unique<QtDialogs>();
    qtDialogs_ = qtDialogs.get();
    dialogs_ = std::move(qtDialogs);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { ApplicationStateChanged(state); });
        gui->installEventFilter(this);
    }
    Application = this;
}

TApplication::~TApplication()
{
    if (Application == this)
        Application = nullptr;
}

void TApplication::SetDialogs(std::unique_ptr<Dialogs> dialogs)
{
    qtDialogs_ = dynamic_cast<QtDialogs *>(dialogs.get());
    dialogs_ = std::move(dialogs);
}

void TApplication::SetMainWindow(QWidget *window)
{
    if (qtDialogs_)
        qtDialogs_->SetOwner(window);
}

MsgResult TApplication::MessageBox(const QString &text, const QString &caption, MsgButtons buttons,
                                   MsgIcon icon, MsgResult defaultButton)
{
    struct OpenBox {
        TApplication &app;
        explicit OpenBox(TApplication &a) : app(a) { ++app.openBoxes_; }
        ~OpenBox()
        {
            // Some window systems let the application go inactive for a moment while
            // the focus passes from the box back to the window; the activation that
            // follows is the box closing, not the user coming back.
            if (--app.openBoxes_ == 0 && !app.active_)
                app.ownBoxClosing_ = true;
            if (app.openBoxes_ == 0)
                app.RunPending();
        }
    } open(*this);
    return dialogs_->MessageBox({text, caption, buttons, icon, defaultButton});
}

void TApplication::HandleException()
{
    std::string message;
    try {
        throw;
    } catch (const platform::EAbort &) {
        return; // silent by its nature: the user asked for the end of what ran
    } catch (const std::exception &e) {
        message = e.what();
    } catch (...) {
        message = "Unknown exception";
    }
    MessageBox(ExceptionBoxText(message), Title(), MsgButtons::Ok, MsgIcon::Stop, MsgResult::Ok);
}

void TApplication::ActivateWhenIdle()
{
    WhenIdle([this] { emit Activated(); });
}

void TApplication::WhenIdle(std::function<void()> work)
{
    pending_.push_back(std::move(work));
    RunPending();
}

void TApplication::RunPending() noexcept
{
    if (runningPending_)
        return; // the loop below goes on with what is added meanwhile
    runningPending_ = true;
    while ((!replays_.empty() || !pending_.empty()) && !HandlerScope::Active() && openBoxes_ == 0) {
        // Held input first: work that waited, such as re-reading the lists, would change
        // what it was aimed at.
        if (!replays_.empty()) {
            Replay replay = std::move(replays_.front());
            replays_.pop_front();
            Guard([&] {
                if (replay.unchanged && !replay.unchanged()) {
                    QApplication::beep();
                    Announce(
                        QStringLiteral("Input during the load was dropped: the lists changed"));
                    return;
                }
                for (HeldInput &held : replay.input)
                    if (held.target)
                        QCoreApplication::sendEvent(held.target, held.event.get());
            });
            continue;
        }
        const std::function<void()> work = std::move(pending_.front());
        pending_.pop_front();
        Guard(work);
    }
    runningPending_ = false;
}

void TApplication::ReplayWhenIdle(std::vector<HeldInput> input, std::function<bool()> unchanged)
{
    if (input.empty())
        return;
    replays_.push_back({std::move(input), std::move(unchanged)});
    RunPending();
}

bool ActionAllowed()
{
    if (!Application || Application->MayAct())
        return true;
    QApplication::beep();
    return false;
}

void TApplication::ApplicationStateChanged(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    if (active == active_)
        return;
    active_ = active;
    const auto now = std::chrono::steady_clock::now();
    if (!active) {
        inactiveSince_ = now;
        return;
    }
    if (ownBoxClosing_) {
        ownBoxClosing_ = false;
        return;
    }
    // Some window systems let the application go inactive for a moment while the focus
    // passes between the window and one of its boxes; only a longer absence with a box
    // open is the user coming back from another program. The re-read then waits for
    // the handler that opened the box.
    const bool away = now - inactiveSince_ >= kFocusHandover;
    if (openBoxes_ > 0 && !away)
        return;
    // Input held meanwhile may refer to what the user saw before leaving.
    if (away)
        ++returns_;
    ActivateWhenIdle();
}

bool TApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (!active_ && watched->isWidgetType()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
            Guard([this] { ApplicationStateChanged(Qt::ApplicationActive); });
            break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void HandleCurrentException() noexcept
{
    try {
        if (Application) {
            Application->HandleException();
            return;
        }
        throw;
    } catch (const platform::EAbort &) {
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown exception\n");
    }
}

} // namespace app
