#pragma once
// The main window: two file lists side by side (QOV pictures and PCX pictures) in a
// folder chosen with the directory list and the drive selector, the two conversions,
// the PCX preview and the deletion of PCX files.

#include "app/Application.h"
#include "app/ApplicationEvents.h"
#include "app/ConverterStart.h"

#include "ui_MainUnit.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>

namespace app {

class TMainForm : public QWidget, public Ui::MainForm {
    Q_OBJECT
public:
    explicit TMainForm(TApplication &application, QWidget *parent = nullptr);

    // Who starts the converter; tests put in one that records what would be started.
    void SetProcessStarter(ProcessStarter *starter);

    // How long a load runs before its progress box appears; tests make it 0.
    void SetLoadProgressDelay(std::chrono::milliseconds delay) { loadProgressDelay_ = delay; }

    // The converter beside the program's own executable.
    std::string ConverterPath() const;

    TApplicationEvents *ApplicationEvents1;

    void DriveCmbChange();
    void DirListChange();
    void BtnUpdateQOVClick();
    void BtnUpdatePCXClick();
    void ApplicationEvents1Activate();
    void BtnLoadClick();
    void BtnConvertClick();
    void FileListPCXChange();
    void BtnShowClick();
    void BtnDeleteClick();

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    // Asks before the converter may replace anything called target (the box captioned
    // existsCaption), then starts it with source and target. False when the user said No.
    bool StartConverter(const std::string &source, const std::string &target,
                        const QString &existsCaption);
    // A started converter has ended.
    void ConverterEnded();
    void UpdateScrollRange();
    void FitOuterSize();

    TApplication &application_;
    PosixProcessStarter posixStarter_;
    ProcessStarter *starter_ = &posixStarter_;
    bool outerSizeFitted_ = false;
    // Gives back the memory a freed picture left for the next Show, once the user has
    // not shown one for a while.
    QTimer spareRelease_;
    std::chrono::milliseconds loadProgressDelay_{500};
};

} // namespace app
