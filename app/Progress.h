#pragma once
// A long load on the one user-interface thread, made visible and stoppable: the busy
// pointer at once and, once the load has taken a moment, a box with the rows done and
// Cancel. The load calls it after each row; Cancel ends the load with platform::EAbort,
// which the default exception handler does not show.
//
// While it lives, no action of the program's runs (TApplication::Loading). The user's
// input to the window is not lost meanwhile: what comes before the box appears waits and
// reaches the window after the load, before anything that waited for the load, as it
// would if the load did not let events through at all, unless what it could refer to
// changed meanwhile; what comes while the box is up is dropped, as a modal box does. A
// request to close the window ends the load, as Cancel does, and then closes it.

#include "app/Application.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QEvent;
class QProgressDialog;
class QWidget;

namespace app {

class TLoadProgress : private QObject {
public:
    // owner: the window the load works for and the box belongs to; fileName: the name
    // the box shows; delay: how long a load runs before the box appears; context: a
    // figure that changes whenever something held input could refer to changes (none:
    // nothing it refers to changes).
    TLoadProgress(QWidget *owner, const QString &fileName, std::chrono::milliseconds delay,
                  std::function<std::uint64_t()> context = {});
    ~TLoadProgress() override;
    TLoadProgress(const TLoadProgress &) = delete;
    TLoadProgress &operator=(const TLoadProgress &) = delete;

    // The loader's progress: rowsDone of rows. Raises platform::EAbort once the user
    // has pressed Cancel or asked to close the window.
    void Report(std::uint32_t rowsDone, std::uint32_t rows);

private:
    bool eventFilter(QObject *watched, QEvent *event) override;

    QWidget *owner_;
    QString text_;
    std::chrono::milliseconds delay_;
    QElapsedTimer clock_;
    qint64 lastEvents_ = 0;
    std::unique_ptr<QProgressDialog> box_;
    // Input to the window that came before the box, in order, for after the load.
    std::vector<TApplication::HeldInput> held_;
    std::function<std::uint64_t()> context_;
    std::uint64_t contextAtStart_ = 0;
    std::optional<TApplication::Loading> loading_;
    bool closeAsked_ = false;
};

} // namespace app
