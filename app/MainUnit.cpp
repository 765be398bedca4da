#include "app/MainUnit.h"

#include "app/Overwrite.h"
#include "app/Paths.h"
#include "app/Placement.h"
#include "app/Progress.h"
#include "pcx/PCX.h"
#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "platform/Graphics.h"
#include "platform/PixelMemory.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include <cstdio>

namespace app {

namespace {

// How long the memory of a freed picture is kept for the next Show: a user looking
// through pictures shows the next within seconds.
constexpr std::chrono::seconds kSpareKept{60};

// The layout was made for this outer size and place, frame included.
constexpr QRect kDesignedFrame(192, 107, 696, 480);

// The source less its last three characters, followed by the other format's extension.
std::string WithExtension(const std::string &source, const char *extension)
{
    return source.substr(0, source.size() >= 3 ? source.size() - 3 : 0) + extension;
}

void ConnectClick(QPushButton *button, TMainForm *form, void (TMainForm::*handler)())
{
    QObject::connect(button, &QPushButton::clicked, form,
                     [form, handler] { Guard([&] { (form->*handler)(); }); });
}

} // namespace

TMainForm::TMainForm(TApplication &application, QWidget *parent)
    : QWidget(parent), application_(application)
{
    // Where the designed font is missing, a sans-serif face of about its width stands in.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    setupUi(this);
    QFont designed = font();
    designed.setPixelSize(11); // the form's font height of -11: 11 pixels per character
    setFont(designed);
    // On the screen from the start, as if it had no frame; the frame, once known, refines it.
    PlaceFrame(*this, kDesignedFrame, {});
    // Labels size themselves to their text, so a stand-in font never cuts one short.
    for (QLabel *label : {LblQOV, LblPCX})
        if (label->sizeHint().width() > label->width())
            label->resize(label->sizeHint().width(), label->height());

    ApplicationEvents1 = new TApplicationEvents(application, this);
    ApplicationEvents1->setObjectName(QStringLiteral("ApplicationEvents1"));

    DriveCmb->OnChange = [this] { DriveCmbChange(); };
    DirList->OnChange = [this] { DirListChange(); };
    FileListPCX->OnChange = [this] { FileListPCXChange(); };
    FileListPCX->OnOpen = [this] { BtnShow->click(); }; // as Show: nothing while it is disabled
    ApplicationEvents1->OnActivate = [this] { ApplicationEvents1Activate(); };
    ConnectClick(BtnLoad, this, &TMainForm::BtnLoadClick);
    ConnectClick(BtnUpdateQOV, this, &TMainForm::BtnUpdateQOVClick);
    ConnectClick(BtnConvert, this, &TMainForm::BtnConvertClick);
    ConnectClick(BtnDelete, this, &TMainForm::BtnDeleteClick);
    ConnectClick(BtnShow, this, &TMainForm::BtnShowClick);
    ConnectClick(BtnUpdatePCX, this, &TMainForm::BtnUpdatePCXClick);
    // A focused button takes Enter as well as Space, as on the original platform. Outside
    // a dialog that makes no button the default one: Enter elsewhere does what it did.
    for (QPushButton *button : FormClient->findChildren<QPushButton *>())
        button->setAutoDefault(true);

    spareRelease_.setSingleShot(true);
    spareRelease_.setInterval(kSpareKept);
    connect(&spareRelease_, &QTimer::timeout, this, [] { platform::PixelMemory::ReleaseSpare(); });
    Image->OnResize = [this] { UpdateScrollRange(); };
    UpdateScrollRange();
    SetProcessStarter(&posixStarter_);
    FileListQOV->setFocus();
    application.SetMainWindow(this);
}

std::string TMainForm::ConverterPath() const
{
    return JoinPath(ExtractFileDir(application_.ExeName()), "rirerav.exe");
}

void TMainForm::SetProcessStarter(ProcessStarter *starter)
{
    starter_ = starter;
    // A converter that ended has written its file: the lists show it, once no handler
    // runs and no box is open.
    starter_->OnEnded = [this] { application_.WhenIdle([this] { ConverterEnded(); }); };
}

bool TMainForm::StartConverter(const std::string &source, const std::string &target,
                               const QString &existsCaption)
{
    const std::string converter = ConverterPath();
    const StartPlan plan =
        PlanShellExecute(converter, {source, target}, wine::Setup::FromEnvironment());
    // Whatever has the target's name is asked about, a link above all: the converter
    // would write through it. The question may stay open for long, so the target is
    // looked at once more after a Yes, right before the start: whatever stands there
    // by then, unless it is what the user agreed to replace, is asked about anew.
    std::optional<FolderEntry> agreed;
    for (;;) {
        const std::optional<FolderEntry> entry = EntryReplacedBy(target, plan.throughWine);
        if (!entry || entry == agreed)
            break;
        if (application_.MessageBox(OverwriteQuestion(*entry, target), existsCaption,
                                    MsgButtons::YesNo, MsgIcon::None,
                                    MsgResult::Yes) != MsgResult::Yes)
            return false;
        agreed = entry;
    }
    const std::string error = ShellExecute(*starter_, plan);
    if (!error.empty()) // no box, but a user who started the program from a terminal learns why
        std::fprintf(stderr, "%s: cannot start the converter %s: %s\n",
                     ExtractFileName(application_.ExeName()).c_str(), converter.c_str(),
                     error.c_str());
    return true;
}

// ---- Browsing

void TMainForm::DriveCmbChange()
{
    DirList->SetDrive(DriveCmb->Drive());
    FileListQOV->SetDrive(DriveCmb->Drive());
    FileListPCX->SetDrive(DriveCmb->Drive());
}

void TMainForm::DirListChange()
{
    const FolderRead read(DirList->Directory()); // both lists show it at the same moment
    FileListQOV->SetDirectory(DirList->Directory(), &read);
    FileListPCX->SetDirectory(DirList->Directory(), &read);
}

void TMainForm::BtnUpdateQOVClick()
{
    FileListQOV->Update();
}

void TMainForm::BtnUpdatePCXClick()
{
    FileListPCX->Update();
}

void TMainForm::ApplicationEvents1Activate()
{
    const FolderRead read(FileListQOV->Directory()); // both lists show it at the same moment
    FileListQOV->Update(&read);
    FileListPCX->Update(&read);
}

// ---- Conversions

void TMainForm::BtnLoadClick()
{
    if (FileListQOV->ItemIndex() >= 0) {
        const std::string source = FileListQOV->FileName();
        StartConverter(source, WithExtension(source, "pcx"), QStringLiteral("PCX file exists"));
    }
    FileListPCX->Update();
}

void TMainForm::BtnConvertClick()
{
    if (FileListPCX->ItemIndex() < 0)
        return;
    const std::string source = FileListPCX->FileName();
    if (!StartConverter(source, WithExtension(source, "qov"), QStringLiteral("QOV file exists")))
        return;
    FileListQOV->Update();
}

void TMainForm::ConverterEnded()
{
    // The lists show what the converter wrote, as when the user comes back from another
    // program, but a file the user selected while it ran stays selected: nobody asked
    // for this re-read.
    const FolderRead read(FileListQOV->Directory());
    FileListQOV->Update(&read, TFileListBox::Selection::Keep);
    FileListPCX->Update(&read, TFileListBox::Selection::Keep);
}

// ---- Preview and deletion

void TMainForm::FileListPCXChange()
{
    if (platform::FileExists(FileListPCX->SelectedFile()))
        BtnShow->setEnabled(true);
    if (FileListPCX->Count() == 0)
        BtnShow->setEnabled(false);
}

void TMainForm::BtnShowClick()
{
    platform::Bitmap bitmap; // released on every way out, the loader's exceptions included
    const platform::FileRef file = FileListPCX->SelectedFile();
    TLoadProgress progress(this, DisplayName(file.name), loadProgressDelay_);
    // From the start of the last Show on: the memory it frees (the picture shown
    // before) is given back a while after it.
    spareRelease_.start();
    PCX::LoadPCX(file, bitmap,
                 [&](std::uint32_t done, std::uint32_t rows) { progress.Report(done, rows); });
    // A PCX file of a depth the loader cannot show says so, like a failed load, and the
    // picture shown stays; a file that is no PCX file at all only clears the preview.
    if (PCX::PCXErrorText() == PCX::kNotAValidPCXFile)
        throw platform::Exception(PCX::PCXErrorText());
    Image->SetPicture(bitmap, DisplayName(file.name));
}

void TMainForm::BtnDeleteClick()
{
    if (application_.MessageBox(QStringLiteral("Are you sure you want to delete the file?"),
                                QStringLiteral("Confirm delete"), MsgButtons::YesNo, MsgIcon::None,
                                MsgResult::Yes) != MsgResult::Yes)
        return;
    if (platform::DeleteFile(FileListPCX->SelectedFile()))
        application_.MessageBox(QStringLiteral("File succesfully deleted"),
                                QStringLiteral("File deleted"), MsgButtons::Ok, MsgIcon::None,
                                MsgResult::Ok);
    FileListPCX->Update();
    BtnShow->setEnabled(false);
}

// ---- Window mechanics

void TMainForm::UpdateScrollRange()
{
    // The client area reaches as far as its controls; beyond the window it scrolls.
    QRect extent;
    for (QWidget *child : FormClient->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        extent |= child->geometry();
    FormClient->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FitOuterSize();
}

void TMainForm::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    FitOuterSize();
}

void TMainForm::FitOuterSize()
{
    // The designed size includes the frame, which the window system tells only once
    // the window is on the screen.
    if (outerSizeFitted_ || !windowHandle())
        return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull())
        return;
    outerSizeFitted_ = true;
    PlaceFrame(*this, kDesignedFrame, frame);
}

} // namespace app
