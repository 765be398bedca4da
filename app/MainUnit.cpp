#include "app/MainUnit.h"

#include "app/Announcement.h"
#include "app/Overwrite.h"
#include "app/Paths.h"
#include "app/Placement.h"
#include "app/Progress.h"
#include "pcx/PCX.h"
#include "platform/Exceptions.h"
#include "platform/FileIO.h"
#include "platform/Graphics.h"
#include "platform/PixelMemory.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <optional>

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

} // namespace

int TextWidthNeeded(const QPushButton &button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    // The style's margins around a text, measured on a text wider than any minimum the
    // style gives buttons.
    constexpr int kWide = 1000;
    const QSize contents(kWide, button.fontMetrics().height());
    const int margins = button.style()
                            ->sizeFromContents(QStyle::CT_PushButton, &option, contents, &button)
                            .width() -
                        kWide;
    return button.fontMetrics().horizontalAdvance(button.text()) + margins;
}

std::vector<QString> TMainForm::ListMasks()
{
    return {QStringLiteral("*.qov"), QStringLiteral("*.pcx")};
}

TMainForm::TMainForm(TApplication &application, QWidget *parent, FolderReadAhead *readAhead)
    : QWidget(parent), application_(application)
{
    // Where the designed font is missing, a sans-serif face of about its width stands in.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    {
        // The three lists show the current folder from one read of it, below.
        const TFolderListBox::DeferredReads deferred;
        setupUi(this);
    }
    std::optional<FolderRead> early;
    if (readAhead)
        early = readAhead->Take(DirList->Directory());
    const FolderRead read = early ? std::move(*early) : FolderRead(DirList->Directory());
    DirList->Read(&read);
    FileListQOV->Read(&read);
    FileListPCX->Read(&read);
    QFont designed = font();
    designed.setPixelSize(11); // the form's font height of -11: 11 pixels per character
    setFont(designed);
    // On the screen from the start, as if it had no frame; the frame, once known, refines it.
    PlaceFrame(*this, kDesignedFrame, {});
    // Labels and buttons grow to their text where a stand-in font is wider than the
    // designed one, so that none is cut short or touches its edges; the others keep
    // their designed sizes.
    for (QLabel *label : {LblQOV, LblPCX})
        if (label->sizeHint().width() > label->width())
            label->resize(label->sizeHint().width(), label->height());
    for (QPushButton *button : FormClient->findChildren<QPushButton *>())
        if (const int needed = TextWidthNeeded(*button); needed > button->width())
            button->resize(needed, button->height());

    ApplicationEvents1 = new TApplicationEvents(application, this);
    ApplicationEvents1->setObjectName(QStringLiteral("ApplicationEvents1"));

    DriveCmb->OnChange = [this] { Act(&TMainForm::DriveCmbChange); };
    DirList->OnChange = [this] { Act(&TMainForm::DirListChange); };
    FileListPCX->OnChange = [this] { FileListPCXChange(); };
    FileListPCX->OnOpen = [this] { BtnShow->click(); }; // as Show: nothing while it is disabled
    ApplicationEvents1->OnActivate = [this] { Act(&TMainForm::ApplicationEvents1Activate); };
    Connect(BtnLoad, &TMainForm::BtnLoadClick);
    Connect(BtnUpdateQOV, &TMainForm::BtnUpdateQOVClick);
    Connect(BtnConvert, &TMainForm::BtnConvertClick);
    Connect(BtnDelete, &TMainForm::BtnDeleteClick);
    Connect(BtnShow, &TMainForm::BtnShowClick);
    Connect(BtnUpdatePCX, &TMainForm::BtnUpdatePCXClick);
    // A focused button takes Enter as well as Space, as on the original platform. Outside
    // a dialog that makes no button the default one: Enter elsewhere does what it did.
    for (QPushButton *button : FormClient->findChildren<QPushButton *>())
        button->setAutoDefault(true);

    spareRelease_.setSingleShot(true);
    spareRelease_.setInterval(kSpareKept);
    connect(&spareRelease_, &QTimer::timeout, this, [] { platform::PixelMemory::ReleaseSpare(); });
    Image->OnResize = [this] { UpdateScrollRange(); };
    UpdateScrollRange();
    SetProcessStarter(&systemStarter_);
    FileListQOV->setFocus();
    application.SetMainWindow(this);
}

void TMainForm::Act(void (TMainForm::*handler)())
{
    if (ActionAllowed())
        (this->*handler)();
}

void TMainForm::Connect(QPushButton *button, void (TMainForm::*handler)())
{
    connect(button, &QPushButton::clicked, this, [this, handler] { Guard([&] { Act(handler); }); });
}

std::uint64_t TMainForm::InputContext() const
{
    return FileListQOV->Reads() + FileListPCX->Reads() + DirList->Reads() + application_.Returns();
}

std::string TMainForm::ConverterPath() const
{
    return JoinPath(ExtractFileDir(application_.ExeName()), "rirerav.exe");
}

void TMainForm::SetProcessStarter(ProcessStarter *starter)
{
    starter_ = starter;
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
    // Both lists show the folder at the same moment, from the read the folder list
    // just made of it where it made one.
    std::optional<FolderRead> own;
    const FolderRead *read = DirList->LastRead();
    if (!read || read->Dir() != DirList->Directory())
        read = &own.emplace(DirList->Directory());
    FileListQOV->SetDirectory(DirList->Directory(), read);
    FileListPCX->SetDirectory(DirList->Directory(), read);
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
    RereadBoth(TFileListBox::Selection::Clear);
}

void TMainForm::RereadBoth(TFileListBox::Selection selection)
{
    const FolderRead read(FileListQOV->Directory()); // both lists show it at the same moment
    FileListQOV->Update(&read, selection);
    FileListPCX->Update(&read, selection);
}

// ---- Conversions

void TMainForm::BtnLoadClick()
{
    if (const std::optional<ListedEntry> source = FileListQOV->SelectedEntry())
        Convert(*source, "pcx", QStringLiteral("PCX file exists"));
    FileListPCX->Update();
}

void TMainForm::BtnConvertClick()
{
    const std::optional<ListedEntry> source = FileListPCX->SelectedEntry();
    if (!source)
        return;
    if (!Convert(*source, "qov", QStringLiteral("QOV file exists")))
        return;
    FileListQOV->Update();
}

bool TMainForm::Convert(const ListedEntry &source, const char *extension,
                        const QString &existsCaption)
{
    // A converter that cannot start is told before anything is asked: a click that starts
    // nothing must not look like a conversion under way.
    const std::string converter = ConverterPath();
    const auto cannotStart = [&](const std::string &why) {
        return platform::Exception("The converter " + converter + " cannot be started: " + why);
    };
    const StartPlan plan = PlanShellExecute(converter);
    if (!plan.error.empty())
        throw cannotStart(plan.error);
    const std::string target = WithExtension(source.file.name, extension);
    const std::optional<FolderEntry> agreed = EntryAt(*source.folder, target);
    if (agreed) {
        if (agreed->kind == FolderEntry::Kind::Folder)
            throw platform::Exception(FolderRefusal(*agreed));
        if (application_.MessageBox(OverwriteQuestion(*agreed, target, AskedWhen::AtTheClick),
                                    existsCaption, MsgButtons::YesNo, MsgIcon::None,
                                    MsgResult::Yes) != MsgResult::Yes)
            return false;
    }
    auto conversion = std::make_unique<Conversion>(source, target, agreed);
    Conversion *running = conversion.get();
    const QPointer<TMainForm> form(this);
    const std::string error =
        conversion->Start(*starter_, plan, [form, running](const Ending &ending) {
            // Its result is put in place once no handler runs and no box is open.
            if (form)
                form->application_.WhenIdle([form, running, ending] {
                    if (form)
                        form->ConversionEnded(running, ending);
                });
        });
    if (!error.empty())
        throw cannotStart(error); // the staging folder goes with the conversion
    conversions_.push_back({std::move(conversion), existsCaption});
    return true;
}

void TMainForm::ConversionEnded(Conversion *ended, const Ending &ending)
{
    const auto found =
        std::find_if(conversions_.begin(), conversions_.end(),
                     [ended](const Running &r) { return r.conversion.get() == ended; });
    if (found == conversions_.end())
        return;
    Running running = std::move(*found);
    conversions_.erase(found);
    bool placed = false;
    if (closed_) {
        // Nobody to show a box to: what goes wrong goes to standard error.
        try {
            placed = PutResultInPlace(running, ending);
        } catch (const std::exception &e) {
            Report(e.what());
        }
    } else {
        Guard([&] { placed = PutResultInPlace(running, ending); });
    }
    const std::string target = running.conversion->Target();
    running.conversion.reset(); // and its staging folder with it
    ConverterEnded();
    // The new file shows in a list; a screen reader user hears of it.
    if (placed && !closed_)
        Announce(QStringLiteral("Converted: ") + DisplayName(target));
    if (closed_ && conversions_.empty())
        emit Finished();
}

bool TMainForm::PutResultInPlace(Running &running, const Ending &ending)
{
    Conversion &conversion = *running.conversion;
    const std::string what = "the converter made no " + conversion.Target() + " from " +
                             conversion.Source().file.name + " in " + conversion.Source().dir;
    if (const std::string failure = conversion.Failure(ending); !failure.empty()) {
        Report(what + ": " + failure);
        return false;
    }
    while (const std::optional<FolderEntry> inTheWay = conversion.MoveIntoPlace()) {
        if (inTheWay->kind == FolderEntry::Kind::Folder)
            throw platform::Exception(FolderRefusal(*inTheWay));
        if (closed_) {
            Report(conversion.Target() + " in " + conversion.Source().dir +
                   " changed while the converter ran, and the window was closed: it stays as "
                   "it is, without the converted file");
            return false;
        }
        if (application_.MessageBox(OverwriteQuestion(*inTheWay, conversion.Target(),
                                                      AskedWhen::AtTheEnd, conversion.HasAgreed()),
                                    running.existsCaption, MsgButtons::YesNo, MsgIcon::None,
                                    MsgResult::Yes) != MsgResult::Yes)
            return false;
        conversion.Agree(*inTheWay);
    }
    return true;
}

void TMainForm::Report(const std::string &line) const
{
    std::fprintf(stderr, "%s: %s\n", ExtractFileName(application_.ExeName()).c_str(), line.c_str());
}

void TMainForm::ConverterEnded()
{
    // The lists show what the converter wrote, as when the user comes back from another
    // program, but a file the user selected while it ran stays selected: nobody asked
    // for this re-read.
    RereadBoth(TFileListBox::Selection::Keep);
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
    TLoadProgress progress(
        this, DisplayName(file.name), loadProgressDelay_,
        [form = QPointer<const TMainForm>(this)] { return form ? form->InputContext() : 0; });
    // From the start of the last Show on: the memory it frees (the picture shown
    // before) is given back a while after it.
    spareRelease_.start();
    const PCX::Rejection rejected = PCX::LoadPCX(
        file, bitmap, [&](std::uint32_t done, std::uint32_t rows) { progress.Report(done, rows); });
    // A PCX file of a depth the loader cannot show says so, like a failed load, and the
    // picture shown stays; a file that is no PCX file at all only clears the preview.
    if (rejected == PCX::Rejection::NotAValidPCXFile)
        throw platform::Exception(PCX::PCXErrorText());
    Image->SetPicture(bitmap, DisplayName(file.name));
    // Seen at once; heard wherever the focus is, as Enter in the list leaves it there.
    Announce(Image->accessibleName());
}

void TMainForm::BtnDeleteClick()
{
    if (application_.MessageBox(QStringLiteral("Are you sure you want to delete the file?"),
                                QStringLiteral("Confirm delete"), MsgButtons::YesNo, MsgIcon::None,
                                MsgResult::Yes) != MsgResult::Yes)
        return;
    const platform::FileRef file = FileListPCX->SelectedFile();
    if (platform::DeleteFile(file))
        application_.MessageBox(QStringLiteral("File succesfully deleted"),
                                QStringLiteral("File deleted"), MsgButtons::Ok, MsgIcon::None,
                                MsgResult::Ok);
    else // no box says so; the list, read again, shows it to those who see it
        Announce(file.name.empty() ? QStringLiteral("No file was deleted")
                                   : DisplayName(file.name) + QStringLiteral(" was not deleted"));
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

void TMainForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    closed_ = true;
    if (conversions_.empty())
        emit Finished();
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
