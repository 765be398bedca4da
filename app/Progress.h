#pragma once
// A long load on the one user-interface thread, made visible and stoppable: the busy
// pointer at once and, once the load has taken a moment, a modal box with the rows done
// and Cancel. The load calls it after each row; Cancel ends the load with
// platform::EAbort, which the default exception handler does not show.

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

class QProgressDialog;
class QWidget;

namespace app {

class TLoadProgress {
public:
    // owner: the window the box belongs to; fileName: the name the box shows; delay:
    // how long a load runs before the box appears.
    TLoadProgress(QWidget *owner, const QString &fileName, std::chrono::milliseconds delay);
    ~TLoadProgress();
    TLoadProgress(const TLoadProgress &) = delete;
    TLoadProgress &operator=(const TLoadProgress &) = delete;

    // The loader's progress: rowsDone of rows. Raises platform::EAbort once the user
    // has pressed Cancel.
    void Report(std::uint32_t rowsDone, std::uint32_t rows);

private:
    QWidget *owner_;
    QString text_;
    std::chrono::milliseconds delay_;
    QElapsedTimer clock_;
    qint64 lastEvents_ = 0;
    std::unique_ptr<QProgressDialog> box_;
};

} // namespace app
