#pragma once
// The main window: two file lists side by side (QOV pictures and PCX pictures) in a
// folder chosen with the directory list and the drive selector, the two conversions,
// the PCX preview and the deletion of PCX files.

#include "app/Application.h"
#include "app/ApplicationEvents.h"
#include "app/Conversion.h"
#include "app/ConverterStart.h"

#include "ui_MainUnit.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPushButton;

namespace app {

class FolderReadAhead;

// The width a button needs for its text and the style's margins around it.
int TextWidthNeeded(const QPushButton &button);

class TMainForm : public QWidget, public Ui::MainForm {
    Q_OBJECT
public:
    // The lists show the current folder; from readAhead's read of it where one is given.
    explicit TMainForm(TApplication &application, QWidget *parent = nullptr,
                       FolderReadAhead *readAhead = nullptr);

    // The masks of the two file lists, for a read of the folder begun before the window.
    static std::vector<QString> ListMasks();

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

    // Conversions whose converter still runs.
    std::size_t RunningConversions() const { return conversions_.size(); }

    // A figure that changes whenever what input to the window could refer to may have
    // changed: a list read again, another folder or drive, the user back from elsewhere.
    std::uint64_t InputContext() const;

signals:
    // The window was closed and no conversion runs any more: the program may end. Until
    // then, a closed window stays out of sight while the converters finish.
    void Finished();

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Runs the handler unless no action may run now (a load runs): every control event
    // that acts goes through here, whatever raised it.
    void Act(void (TMainForm::*handler)());
    void Connect(QPushButton *button, void (TMainForm::*handler)());
    // Converts source into the file of the same name with extension beside it, asking
    // first (the box captioned existsCaption) when something stands there. False when the
    // user said No.
    bool Convert(const ListedEntry &source, const char *extension, const QString &existsCaption);
    // A conversion's converter has ended: its result goes into place, the lists show it.
    void ConversionEnded(Conversion *ended, const Ending &ending);
    struct Running {
        std::unique_ptr<Conversion> conversion;
        QString existsCaption; // of the questions about its target
    };
    // True once the result is in place.
    bool PutResultInPlace(Running &running, const Ending &ending);
    // A line on standard error, for what has no box: the converter's own failure, and
    // results that arrive after the window was closed.
    void Report(const std::string &line) const;
    void ConverterEnded();
    // Both file lists read their folder once, together; selection says whether what is
    // selected stays so.
    void RereadBoth(TFileListBox::Selection selection);
    void UpdateScrollRange();
    void FitOuterSize();

    TApplication &application_;
    SystemProcessStarter systemStarter_;
    ProcessStarter *starter_ = &systemStarter_;
    bool outerSizeFitted_ = false;
    // Gives back the memory a freed picture left for the next Show, once the user has
    // not shown one for a while.
    QTimer spareRelease_;
    std::chrono::milliseconds loadProgressDelay_{500};
    std::vector<Running> conversions_;
    bool closed_ = false;
};

} // namespace app
