#pragma once
// The application object of the window: its title, its message boxes, its default
// exception handler and its activation events.
//
// No exception may cross Qt's event loop, so every place where Qt calls into the
// program (a signal from a control, an event of our own controls) runs its code
// through Guard, which ends the handler and shows the exception like the original
// platform's default handler did.

#include "app/Dialogs.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QEvent;
class QWidget;

namespace app {

// The title rule: the program file's name without its folder and without everything
// from its first ".", every character after the first in lower case.
QString TitleFromExeName(const std::string &exeName);

// The exception's text as the default handler shows it: followed by "." when it is not
// empty and its last character sorts above ".".
QString ExceptionBoxText(const std::string &message);

class TApplication : public QObject {
    Q_OBJECT
public:
    // exeName is the program's own path; empty means the running program's.
    explicit TApplication(std::string exeName = {}, QObject *parent = nullptr);
    ~TApplication() override;

    const std::string &ExeName() const { return exeName_; }
    QString Title() const { return title_; }

    // The message boxes. The default shows them over the main window.
    void SetDialogs(std::unique_ptr<Dialogs> dialogs);
    void SetMainWindow(QWidget *window);
    MsgResult MessageBox(const QString &text, const QString &caption, MsgButtons buttons,
                         MsgIcon icon = MsgIcon::None, MsgResult defaultButton = MsgResult::Yes);

    // The default exception handler: a modal box with a stop icon and OK, the text with
    // the "." rule, the title as caption. Call it from inside a catch block.
    void HandleException();

    // Does what the user coming back from another program does: raises Activated. While
    // one of the program's handlers runs (and perhaps shows a box), that waits until the
    // outermost one has returned, so that it acts on what its user confirmed; each call
    // raises Activated once.
    void ActivateWhenIdle();

    // Runs work once no handler of the program runs and no box is open: at once, or when
    // the outermost handler has returned. Work waits in the order it came.
    void WhenIdle(std::function<void()> work);

    // Work that waited for the handlers; HandlerScope calls it when the last one ends.
    void RunPending() noexcept;

    // ---- Loads and the actions they keep out
    //
    // While a picture loads, the one thread lets events through now and then, so that the
    // window paints and Cancel works; no action of the program's may run meanwhile,
    // whatever asked for it: the user's input, a held event, assistive technology, a timer.

    // Marks a load as running while it lives.
    class Loading {
    public:
        explicit Loading(TApplication &application) : application_(application)
        {
            ++application_.loads_;
        }
        ~Loading() { --application_.loads_; }
        Loading(const Loading &) = delete;
        Loading &operator=(const Loading &) = delete;

    private:
        TApplication &application_;
    };
    // The rule every action of the program passes: none while a load runs.
    bool MayAct() const { return loads_ == 0; }

    // Input to the window held back during a load, for after it.
    struct HeldInput {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
    };
    // Replays input in order, once the outermost handler has returned and no box is
    // open, before any work that waited for them, so that it lands on what the user saw.
    // When unchanged() says what the input could refer to has changed meanwhile, the
    // input is dropped instead, with a beep and a word for screen readers.
    void ReplayWhenIdle(std::vector<HeldInput> input, std::function<bool()> unchanged);

    // How often the user has come back to the program from another one: what they saw
    // may have changed while they were away.
    std::uint64_t Returns() const { return returns_; }

    // The application became active or inactive. Connected to Qt's application state;
    // public so that the rule below can be exercised without a window system.
    void ApplicationStateChanged(Qt::ApplicationState state);

protected:
    // A click or key press that reaches one of the program's windows while it is not
    // active is the user coming back: the activation is raised before the input is
    // handled, as the original platform does, so that a click on a list entry is not
    // undone by the re-read that the activation causes.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The program became the active application: at start and whenever the user comes
    // back from another program, but not when one of its own message boxes closes.
    void Activated();

private:
    std::string exeName_;
    QString title_;
    std::unique_ptr<Dialogs> dialogs_;
    QtDialogs *qtDialogs_ = nullptr;
    bool active_ = false;
    int openBoxes_ = 0;
    bool ownBoxClosing_ = false;
    // Longer than the focus takes to pass between windows of the program, shorter than
    // a visit to another program.
    static constexpr std::chrono::milliseconds kFocusHandover{150};
    std::chrono::steady_clock::time_point inactiveSince_{};
    std::deque<std::function<void()>> pending_;
    bool runningPending_ = false;
    int loads_ = 0;
    struct Replay {
        std::vector<HeldInput> input;
        std::function<bool()> unchanged;
    };
    std::deque<Replay> replays_;
    std::uint64_t returns_ = 0;
};

// Counts the program's handlers while they run; Guard opens one around every entry from
// Qt. When the outermost one ends, the work that waited for it runs.
class HandlerScope {
public:
    HandlerScope();
    ~HandlerScope();
    HandlerScope(const HandlerScope &) = delete;
    HandlerScope &operator=(const HandlerScope &) = delete;

    // True while a handler runs.
    static bool Active();
};

// The application object of the running program (one at a time), or null.
extern TApplication *Application;

// Whether an action may run now (TApplication::MayAct); when it may not, the user hears a
// beep. True without an application.
bool ActionAllowed();

// Shows the exception being handled through Application, or on standard error when
// there is none. Call it from inside a catch block.
void HandleCurrentException() noexcept;

// Runs fn; an exception it lets out ends it and goes to the default handler.
template <class F> void Guard(F &&fn) noexcept
{
    HandlerScope scope;
    try {
        fn();
    } catch (...) {
        HandleCurrentException();
    }
}

} // namespace app
