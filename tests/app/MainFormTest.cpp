/*
 * Drives the converter's main window over scratch folders and checks what its user would meet:
 * lists, message boxes, preview and the files on disk. A typical test writes files, starts the
 * form, selects a row and clicks, then reads the widgets, the recorded boxes and the recorded
 * starts. Starts are recorded, not run, except in the one test with the real converter, so a test
 * can change the folder between a converter's start and its end. An answer has to be queued before
 * the step that asks for it. Files added after the start show whether a list was read again.
 */
#include "AppTestSupport.h"

#include "app/MainUnit.h"
#include "app/Paths.h"
#include "app/Placement.h"
#include "platform/FileIO.h"

#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <regex>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using namespace app;
using testsupport::StartRecord;

namespace {

// The window over a folder of pictures; Put writes a file of one byte.
class MainFormTest : public testsupport::FormFixture {
protected:
    // The single byte is no PCX picture, which is enough for listing and for conversions that are
    // only recorded. Tests that expect a preview hand Put the bytes of a generated picture
    // instead.
    MainFormTest() : FormFixture({'x'}) {}
};

// ---- Layout

struct ControlCase {
    // The object name, by which the control is found below the form; renaming a control in the
    // form breaks its row here.
    const char *name;
    // The class name as Qt's meta-object gives it, namespace included. It is the widget's own
    // class, so a subclass put in its place would fail the comparison.
    const char *className;
    // Position and size in the parent's coordinates, not the screen's.
    QRect geometry;
    // Compared for labels and buttons; null for controls without a text of their own. A new label
    // or button needs a text here, as the comparison uses it.
    const char *text;
};

// Looks up one control per row and compares it with its designed place, letting labels and buttons
// be wider where the font needs it. The last check in the loop climbs three parents, because a
// scroll area keeps its content in a viewport: from the control to the client widget, to the
// viewport, to the scroll area.
TEST_F(MainFormTest, TheLayoutIsTheDesignedOne)
{
    Start();
    const ControlCase controls[] = {
        {"DirList", "app::TDirectoryListBox", {8, 8, 145, 153}, nullptr},
        {"DriveCmb", "app::TDriveComboBox", {8, 168, 145, 19}, nullptr},
        {"LblQOV", "QLabel", {176, 8, 84, 13}, "Quarnel Pictures"},
        {"FileListQOV", "app::TFileListBox", {160, 24, 145, 161}, nullptr},
        {"BtnLoad", "QPushButton", {312, 24, 89, 41}, "Convert To PCX"},
        {"BtnUpdateQOV", "QPushButton", {312, 160, 75, 25}, "Update"},
        {"LblPCX", "QLabel", {432, 8, 21, 13}, "PCX"},
        {"FileListPCX", "app::TFileListBox", {424, 24, 145, 161}, nullptr},
        {"BtnConvert", "QPushButton", {576, 24, 89, 41}, "Convert To QOV"},
        {"BtnDelete", "QPushButton", {576, 72, 75, 25}, "Delete"},
        {"BtnShow", "QPushButton", {576, 128, 75, 25}, "Show"},
        {"BtnUpdatePCX", "QPushButton", {576, 160, 75, 25}, "Update"},
        {"Image", "app::TImage", {0, 224, 105, 105}, nullptr},
    };
    for (const auto &c : controls) {
        SCOPED_TRACE(c.name);
        auto *widget = form->findChild<QWidget *>(c.name);
        // A fatal check, since the lines below dereference the pointer; a control that is not
        // found ends the whole test, not just its row.
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), c.className);
        if (qobject_cast<QLabel *>(widget)) {
            // A label sizes itself to its text when the stand-in font is wider.
            EXPECT_EQ(widget->pos(), c.geometry.topLeft());
            EXPECT_EQ(widget->height(), c.geometry.height());
            EXPECT_GE(widget->width(), c.geometry.width());
            // The size hint is what the label needs for its text, so this holds only if the text
            // is not cut off, whatever font was found.
            EXPECT_GE(widget->width(), widget->sizeHint().width());
        } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
            // A button keeps its designed size where its text fits, and else grows to it.
            EXPECT_EQ(widget->pos(), c.geometry.topLeft());
            EXPECT_EQ(widget->height(), c.geometry.height());
            // The wider of the two widths wins. The 75 pixels of an Update button stay 75 if its
            // text needs 60, and become 82 if it needs 82; the left edge and the height never
            // move.
            EXPECT_EQ(widget->width(), std::max(c.geometry.width(), TextWidthNeeded(*button)));
        } else {
            EXPECT_EQ(widget->geometry(), c.geometry);
        }
        // Show alone starts disabled, as nothing is selected yet. Wrapping the name in a
        // std::string compares characters; two plain char pointers would be compared by address.
        EXPECT_EQ(widget->isEnabled(), std::string(c.name) != "BtnShow");
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            EXPECT_EQ(button->text(), c.text);
        }
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            EXPECT_EQ(label->text(), c.text);
        }
        // The controls lie in a scroll area, so that a large preview can be scrolled to.
        EXPECT_NE(
            qobject_cast<QScrollArea *>(widget->parentWidget()->parentWidget()->parentWidget()),
            nullptr);
    }
    EXPECT_EQ(form->windowTitle(), "QOV <-> PCX converting tool by Tolvane using RIRerav.exe");
    EXPECT_EQ(form->FileListQOV->Mask(), "*.qov");
    EXPECT_EQ(form->FileListPCX->Mask(), "*.pcx");
    EXPECT_EQ(form->FileListQOV->ItemHeight(), 13);
    EXPECT_EQ(form->DirList->ItemHeight(), 16);
    // QFont::family gives the family that was asked for, not the one found for it, so this holds
    // on a machine without that font.
    EXPECT_EQ(form->font().family(), "MS Sans Serif");
    // Qt answers -1 here for a font whose size was set in points, so this also checks that the
    // size was set in pixels and does not follow the screen's resolution.
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_EQ(form->ApplicationEvents1->objectName(), "ApplicationEvents1");
}

// With the fonts Debian installs by default, at every scale, no button's text touches its
// edges, and the buttons that grow for it stay clear of their neighbours.
TEST_F(MainFormTest, EveryButtonsTextFitsItsButton)
{
    Start();
    for (QPushButton *button : form->FormClient->findChildren<QPushButton *>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        // Some pixels clear of the frame on either side, as the designed font left them.
        const int text = button->fontMetrics().horizontalAdvance(button->text());
        // The spare width is halved in whole numbers: a 75 pixel button passes with a text of 69,
        // as 6 / 2 is 3, and fails with one of 70, as 5 / 2 gives 2.
        EXPECT_GE((button->width() - text) / 2, 3) << "text " << text << " in " << button->width();
        for (QWidget *other :
             form->FormClient->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (other != button && other->isVisible() && other != form->Image) {
                EXPECT_FALSE(other->geometry().intersects(button->geometry()))
                    << other->objectName().toStdString();
            }
    }
}

// Follows Qt's focus chain from the QOV list and keeps the names of the widgets that Tab stops at.
// The chain also runs through widgets that take no Tab focus, so a raw walk would give more names
// than the user meets.
TEST_F(MainFormTest, TheTabOrderIsTheDesignedOne)
{
    Start();
    const std::vector<std::string>
        expected{"FileListQOV",  "DirList",      "DriveCmb",    "BtnLoad",
                 "BtnShow",      "BtnDelete",    "FileListPCX", "BtnConvert",
                 "BtnUpdateQOV", "BtnUpdatePCX", "Image"}; // the preview last, so that a large
                                                           // picture scrolls from the keyboard
    std::vector<std::string> order;
    QWidget *w = form->FileListQOV;
    // The chain is a ring and the start is also the end mark, so the body has to run once before
    // the test. The limit of 20 names stops a walk that collects names without coming back to the
    // QOV list.
    do {
        // TabFocus is one bit of the policy; testing the bit also accepts StrongFocus and
        // WheelFocus, which contain it.
        if (w->focusPolicy() & Qt::TabFocus)
            order.push_back(w->objectName().toStdString());
        w = w->nextInFocusChain();
    } while (w != form->FileListQOV && order.size() < 20);
    EXPECT_EQ(order, expected);
}

TEST_F(MainFormTest, TheWindowOpensWhollyOnItsScreen)
{
    // The offscreen platform's screen (800×600) is narrower than the designed frame's
    // right edge (888): the window moves left and keeps its size.
    Start();
    form->show();
    // The frame around the window is settled by the platform when the window is shown, so the
    // frame's geometry is read only after the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect screen = form->screen()->availableGeometry();
    // Guards the test's own premise: on a screen 888 pixels wide or more the designed place would
    // fit as it is, and the checks below would pass without the window having been moved.
    ASSERT_LT(screen.width(), 192 + 696);
    EXPECT_TRUE(screen.contains(form->frameGeometry()));
    // The designed frame is 696 wide, so on a screen that spans 0 to 800 it can start no further
    // right than 104.
    EXPECT_EQ(form->frameGeometry(), FrameOnScreen(QRect(192, 107, 696, 480), screen));
}

// ---- Start, browsing and refreshing

TEST_F(MainFormTest, AtStartEveryListShowsTheCurrentDirectoryAndShowIsDisabled)
{
    Put("a.qov");
    Put("B.PCX");
    // Matches *.pcx like the file above it, yet must not be listed, since its leading dot hides
    // it. B.PCX shows the reverse: its capitals do not keep it out of a list whose mask is in
    // small letters.
    Put(".hidden.pcx");
    Start();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Showing the window and becoming active re-reads the lists; the checks below hold after that
    // first activation, not just after construction.
    application->ApplicationStateChanged(Qt::ApplicationActive);

    EXPECT_EQ(form->DirList->Directory(), pics);
    EXPECT_EQ(form->FileListQOV->Directory(), pics);
    EXPECT_EQ(form->FileListPCX->Directory(), pics);
    EXPECT_EQ(form->DriveCmb->Drive(), "/");
    EXPECT_EQ(Names(form->FileListQOV), std::vector<std::string>{"a.qov"});
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"B.PCX"});
    EXPECT_FALSE(form->BtnShow->isEnabled());
    EXPECT_TRUE(boxes.empty());
}

// The program reads its first folder while Qt starts: the window takes that read when
// it is of the folder the window opens on, and reads its own otherwise.
TEST_F(MainFormTest, AtStartTheListsTakeTheReadBegunBeforeTheWindowWhenItIsOfTheirFolder)
{
    Put("a.qov");
    Put("B.PCX");
    Start();
    // The early read starts before the lists exist, so it takes its masks from ListMasks. They
    // have to be the lists' own masks in the same order, QOV first, or a list would be handed
    // names read for the other.
    EXPECT_EQ(TMainForm::ListMasks(),
              (std::vector<QString>{form->FileListQOV->Mask(), form->FileListPCX->Mask()}));
    const std::string here = NormalizePath(GetCurrentDir());
    for (const bool ofHere : {true, false}) {
        SCOPED_TRACE(ofHere ? "a read of the window's folder" : "a read of another folder");
        // The other folder is the scratch root, one level above the pictures and without a picture
        // of its own. A window that took this read by mistake would show empty lists.
        const std::string readDir = ofHere ? here : root;
        FolderReadAhead ahead(readDir, TMainForm::ListMasks());
        // A second window in the same program, built only to be given the early read; the form
        // made by Start had none from this test.
        TMainForm started(*application, nullptr, &ahead);
        EXPECT_EQ(started.FileListQOV->Directory(), here);
        EXPECT_EQ(Names(started.FileListQOV), std::vector<std::string>{"a.qov"});
        EXPECT_EQ(Names(started.FileListPCX), std::vector<std::string>{"B.PCX"});
        // A read can be taken once. After a window on the same folder nothing is left to take;
        // after a window on another folder the read is still there. This has to come after the
        // window is built, as asking takes the read.
        EXPECT_EQ(ahead.Take(readDir).has_value(), !ofHere); // taken by the window or left
    }
}

TEST_F(MainFormTest, ADoubleClickInTheDirectoryListMovesBothFileLists)
{
    testsupport::MakeDir(pics + "/sub");
    testsupport::WriteFile(pics + "/sub/in.pcx", std::string("x"));
    testsupport::WriteFile(pics + "/sub/in.qov", std::string("x"));
    Start();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto *list = form->DirList;
    const int row = DirRow(pics + "/sub");
    ASSERT_GE(row, 0);
    // The click is sent to a point in the viewport, so the row has to be scrolled into view before
    // its centre is worked out.
    list->scrollToItem(list->item(row));
    const QPoint centre = list->visualItemRect(list->item(row)).center();

    // A single click only picks the row; the folder must not change until the double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(form->FileListPCX->Directory(), pics);

    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(form->FileListQOV->Directory(), pics + "/sub");
    EXPECT_EQ(form->FileListPCX->Directory(), pics + "/sub");
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"in.pcx"});
    EXPECT_EQ(Names(form->FileListQOV), std::vector<std::string>{"in.qov"});
    // The process's own current directory moves with the lists, not just what they show.
    EXPECT_EQ(GetCurrentDir(), pics + "/sub");
}

// Passes a scratch folder off as the root of a second drive, and relies on the program remembering
// a current directory for each drive, as Windows does.
TEST_F(MainFormTest, AnotherDriveMovesAllListsToThatDrivesCurrentDirectory)
{
    testsupport::MakeDir(dir / "stick");
    testsupport::MakeDir(dir / "stick/photos");
    testsupport::WriteFile(dir / "stick/photos/p.pcx", std::string("x"));
    const std::string stick = NormalizePath(dir / "stick");
    Start({{"/", ""}, {stick, "STICK"}});
    ASSERT_TRUE(SetCurrentDir(stick + "/photos")); // the stick's own current directory
    // Makes the pictures folder current again, so that only what was remembered for the stick can
    // lead to its photos folder below.
    ASSERT_TRUE(SetCurrentDir(pics));

    form->DriveCmb->SetDrive(stick);
    EXPECT_EQ(form->DirList->Directory(), stick + "/photos");
    EXPECT_EQ(form->FileListQOV->Directory(), stick + "/photos");
    EXPECT_EQ(form->FileListPCX->Directory(), stick + "/photos");
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"p.pcx"});

    form->DriveCmb->SetDrive("/"); // back: the root drive remembers the pictures folder
    EXPECT_EQ(form->FileListPCX->Directory(), pics);
}

TEST_F(MainFormTest, UpdateButtonsAndActivationReReadTheListsAndClearTheSelection)
{
    Put("a.qov");
    Put("a.pcx");
    Start();
    Select(form->FileListQOV, "a.qov");
    Select(form->FileListPCX, "a.pcx");
    Put("b.qov");
    Put("b.pcx");

    form->BtnUpdateQOV->click();
    EXPECT_EQ(Names(form->FileListQOV), (std::vector<std::string>{"a.qov", "b.qov"}));
    EXPECT_EQ(form->FileListQOV->ItemIndex(), -1);
    // The new b.pcx is already on disk but not listed and a.pcx is still selected: the QOV button
    // re-reads its own list and leaves the other alone.
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"a.pcx"});
    EXPECT_EQ(form->FileListPCX->ItemIndex(), 0);

    form->BtnUpdatePCX->click();
    EXPECT_EQ(Names(form->FileListPCX), (std::vector<std::string>{"a.pcx", "b.pcx"}));
    EXPECT_EQ(form->FileListPCX->ItemIndex(), -1);

    Select(form->FileListQOV, "b.qov");
    Select(form->FileListPCX, "b.pcx");
    Put("c.qov");
    Put("c.pcx");
    // Changes the directory behind the program's back, with the plain system call in place of its
    // own SetCurrentDir. The activation must still re-read the pictures folder and make it current
    // again, where / holds none of these files.
    ASSERT_EQ(::chdir("/"), 0);
    application->ApplicationStateChanged(Qt::ApplicationActive); // back from another program
    EXPECT_EQ(Names(form->FileListQOV), (std::vector<std::string>{"a.qov", "b.qov", "c.qov"}));
    EXPECT_EQ(Names(form->FileListPCX), (std::vector<std::string>{"a.pcx", "b.pcx", "c.pcx"}));
    EXPECT_EQ(form->FileListQOV->ItemIndex(), -1);
    EXPECT_EQ(form->FileListPCX->ItemIndex(), -1);
    EXPECT_EQ(GetCurrentDir(), pics);
}

TEST_F(MainFormTest, ClickingAnEntryToComeBackRefreshesFirstAndKeepsTheClick)
{
    Put("a.pcx");
    Put("b.pcx");
    Start();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    application->ApplicationStateChanged(Qt::ApplicationActive);
    // Without this step the window would count as active already, and the click below would not be
    // a return from another program.
    application->ApplicationStateChanged(Qt::ApplicationInactive); // off to another program
    Put("0.pcx"); // written meanwhile, listed first

    auto *list = form->FileListPCX;
    // Fixes the point at row 1 before the list changes. The rows are a, b now and 0, a, b after
    // the refresh, so the same point then lies on a.pcx. If the refresh came after the click it
    // would clear the selection, and the name checked below would be empty.
    const QPoint b = list->visualItemRect(list->item(1)).center(); // b.pcx before the refresh
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, b);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"0.pcx", "a.pcx", "b.pcx"}));
    EXPECT_EQ(list->FileName(), pics + "/a.pcx"); // the entry under the mouse after the refresh
    EXPECT_TRUE(form->BtnShow->isEnabled());
}

// ---- Conversions

// The converter works on a copy of the selected file and writes its result, both in a
// staging folder of the program's own; the result lands under the target's real name
// once the converter has ended well, whatever the names hold.
struct ConvertCase {
    // Names the case in the test's name and in failure messages; the program never sees it.
    const char *what;
    bool toQov;         // "Convert To QOV"; else "Convert To PCX"
    std::string folder; // below the scratch folder
    std::string name;
    // The source's name with its ending replaced: the new ending is in small letters even where
    // the old one was not, so SKY.QOV becomes SKY.pcx.
    std::string target;
};

// GoogleTest finds this overload by the argument's type and uses it in its messages; without it
// the parameter would be printed as raw bytes.
void PrintTo(const ConvertCase &c, std::ostream *os)
{
    *os << c.what;
}

class Converts : public MainFormTest, public ::testing::WithParamInterface<ConvertCase> {};

// Runs one conversion in two halves. Up to the first Write the converter counts as running, and
// the staged copy, the staging folder and the still absent target are checked; after EndAll the
// result must be in place, the source unchanged and the staging folder gone.
TEST_P(Converts, OnAStagedCopyAndTheResultLandsUnderTheTargetsName)
{
    const ConvertCase &c = GetParam();
    // Moves the pictures folder to the case's own before any file is written and before the form
    // starts, since Put, Start and the checks all work from this path.
    pics = NormalizePath(dir / c.folder);
    testsupport::MakeDir(pics);
    const std::vector<std::uint8_t> picture{'s', 'r', 'c'}, result{'n', 'e', 'w'};
    Put(c.name, picture);
    Start();
    Select(c.toQov ? form->FileListPCX : form->FileListQOV, c.name);
    (c.toQov ? form->BtnConvert : form->BtnLoad)->click();

    ExpectStaged(0, c.toQov ? "source.pcx" : "source.qov", c.toQov ? "target.qov" : "target.pcx");
    EXPECT_EQ(starter.stagedSources.at(0), picture);
    // Only its owner may enter the staging folder; the user's folder has no target yet.
    const std::vector<std::string> staging = testsupport::StagingFoldersIn(pics);
    ASSERT_EQ(staging.size(), 1u);
    struct stat st {};
    // lstat does not follow links, so a link that leads to a folder would not pass for the staging
    // folder itself.
    ASSERT_EQ(::lstat((pics + "/" + staging[0]).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type and keeps the permissions with the set-id and sticky bits, so
    // 0700 means full access for the owner and nothing else set.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_FALSE(testsupport::Exists(pics + "/" + c.target));

    starter.Write(0, result);
    starter.EndAll();
    EXPECT_EQ(testsupport::ReadFile(pics + "/" + c.target), result);
    EXPECT_EQ(testsupport::ReadFile(pics + "/" + c.name), picture);
    EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
    EXPECT_EQ(Names(c.toQov ? form->FileListQOV : form->FileListPCX),
              std::vector<std::string>{c.target});
    EXPECT_TRUE(boxes.empty());
}

// The function at the end turns each description into a test name, as GoogleTest allows only
// letters, digits and underscores there and wants the names unique. Two descriptions that differ
// only in other characters could collide.
INSTANTIATE_TEST_SUITE_P(
    Names, Converts,
    ::testing::Values(
        ConvertCase{"plain", false, "p", "sky.qov", "sky.pcx"},
        ConvertCase{"capitals", false, "p", "SKY.QOV", "SKY.pcx"},
        ConvertCase{"blanks", true, "my pics", "Sky Blue.PCX", "Sky Blue.qov"},
        ConvertCase{"quotes", false, "say \"hi\"", "it's \"x\".qov", "it's \"x\".pcx"},
        ConvertCase{"not utf-8", true, "bad\xff", "n\xe9.pcx", "n\xe9.qov"},
        ConvertCase{"shell", false, "p", "$(touch x); `y` | z.qov", "$(touch x); `y` | z.pcx"},
        ConvertCase{"windows device", true, "p", "CON.pcx", "CON.qov"},
        ConvertCase{"folder ending in a dot", true, "dots.", "a.pcx", "a.qov"}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

// The two convert buttons differ when nothing is selected. This one still re-reads the list of its
// results, which also drops the selection there, while new.qov stays unlisted because the source
// list is not read.
TEST_F(MainFormTest, ConvertToPcxWithoutASelectionOnlyRefreshesThePcxList)
{
    Put("a.qov");
    Put("a.pcx");
    Start();
    Select(form->FileListPCX, "a.pcx");
    Put("new.pcx");
    Put("new.qov");
    form->BtnLoad->click();
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_EQ(Names(form->FileListPCX), (std::vector<std::string>{"a.pcx", "new.pcx"}));
    EXPECT_EQ(form->FileListPCX->ItemIndex(), -1);
    EXPECT_EQ(Names(form->FileListQOV), std::vector<std::string>{"a.qov"});
}

// The counterpart of the test above: this button returns before reading anything, so b.qov,
// written after the start, stays out of the list.
TEST_F(MainFormTest, ConvertToQovWithoutASelectionDoesNothing)
{
    Put("a.pcx");
    Start();
    Put("b.qov");
    form->BtnConvert->click();
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_TRUE(Names(form->FileListQOV).empty()); // not refreshed
    EXPECT_TRUE(boxes.empty());
}

// Here other.qov marks the re-read. It is listed while the converter still runs, and sky.qov is
// not, because the result reaches the folder only at the converter's end.
TEST_F(MainFormTest, ConvertToQovRefreshesTheQovListRightAfterTheStart)
{
    Put("sky.pcx");
    Start();
    Select(form->FileListPCX, "sky.pcx");
    Put("other.qov");
    form->BtnConvert->click();
    EXPECT_EQ(starter.Running(), 1);
    EXPECT_EQ(Names(form->FileListQOV), std::vector<std::string>{"other.qov"});
}

// A converter that fails, is killed or writes nothing leaves the user's folder exactly
// as it was; why goes to standard error only, as the converter's own failure has no box.
struct FailCase {
    const char *what;
    // First whether a signal killed the converter, then the signal's number or the exit status:
    // {false, 1} is an exit with status 1, {true, 9} a kill by signal 9. The default is a normal
    // end without an error.
    Ending ending;
    bool writes; // part of a target
    // The end of the message on standard error, after the two file names and the folder; the whole
    // line is compared, so the wording must match exactly.
    const char *why;
};

void PrintTo(const FailCase &c, std::ostream *os)
{
    *os << c.what;
}

class ConverterFails : public MainFormTest, public ::testing::WithParamInterface<FailCase> {};

// An older sky.qov stands at the target. Since the converter writes into the staging folder, even
// half a result must leave those old bytes untouched, and the staging folder must go whatever the
// ending was.
TEST_P(ConverterFails, TheUsersFolderStaysAsItWas)
{
    const FailCase &c = GetParam();
    Put("sky.pcx");
    testsupport::WriteFile(pics + "/sky.qov", std::string("old"));
    Start();
    Select(form->FileListPCX, "sky.pcx");
    // The old target makes the click ask before it starts anything, so the Yes has to be waiting
    // by then.
    answers->Answer(MsgResult::Yes);
    form->BtnConvert->click();
    ASSERT_EQ(starter.Running(), 1);
    if (c.writes)
        starter.Write(0, {'h', 'a', 'l', 'f'});

    ::testing::internal::CaptureStderr();
    // The capture begins just before this call, so the text compared below is what the converter's
    // end printed and nothing from the start.
    starter.EndAll(c.ending);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "QOVPCX.EXE: the converter made no sky.qov from sky.pcx in " + pics + ": " + c.why +
                  "\n");
    EXPECT_EQ(testsupport::ReadFile(pics + "/sky.qov"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
    EXPECT_EQ(boxes.size(), 1u); // the question, and no box for the failure
}

// The last case ends without an error and is a failure all the same: a good status counts only
// together with a written file.
INSTANTIATE_TEST_SUITE_P(
    Endings, ConverterFails,
    ::testing::Values(FailCase{"fails half way", Ending{false, 1}, true, "it ended with status 1"},
                      FailCase{"killed", Ending{true, 9}, true,
                               "it was killed by signal 9 (Killed)"},
                      FailCase{"writes nothing", Ending{}, false, "it wrote no file"}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

// Whatever stands at the target's name is asked about, in both directions. No starts
// nothing, refreshes nothing and leaves the entry as it was; Yes replaces that entry
// itself: a link as the link, never the file it leads to.
struct OverwriteCase {
    const char *what;
    bool toQov; // "Convert To QOV"; else "Convert To PCX"
    // Makes the entry called name in folder.
    std::function<void(const std::string &folder, const std::string &name)> make;
    // The question, where "SCRATCH" stands for the scratch folder.
    std::string question;
};

void PrintTo(const OverwriteCase &c, std::ostream *os)
{
    *os << c.what;
}

// The second half of the parameter is the user's answer, so the five kinds of entry, each with Yes
// and with No, make ten tests.
class Overwrite : public MainFormTest,
                  public ::testing::WithParamInterface<std::tuple<OverwriteCase, bool>> {};

// What lies at path, link targets and contents included.
std::string Describe(const std::string &path)
{
    struct stat st {};
    // lstat looks at the entry itself. A link is reported as a link even when it leads nowhere,
    // which lets the tests tell a replaced link from one that was written through.
    if (::lstat(path.c_str(), &st) != 0)
        return "nothing";
    if (S_ISLNK(st.st_mode)) {
        char target[4096] = {};
        // readlink adds no terminating zero and returns the length, or -1 on failure; the string
        // below is built from that length, and a failure gives an empty target.
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        return "link to " + std::string(target, std::size_t(n > 0 ? n : 0));
    }
    // Contents are read for plain files only. Opening a pipe to read would block until something
    // opened it to write, and the test would hang.
    if (S_ISREG(st.st_mode)) {
        const std::vector<std::uint8_t> bytes = testsupport::ReadFile(path);
        return "file " + std::string(bytes.begin(), bytes.end());
    }
    // Keeps just the type bits, written in decimal: a pipe gives "mode 4096" and a folder "mode
    // 16384" on Linux.
    return "mode " + std::to_string(st.st_mode & S_IFMT);
}

// The cases are fixed before a test has its scratch folder, so their texts carry the word SCRATCH
// and it is filled in here. Only the first occurrence is replaced, and 7 is the word's length; a
// text without it comes back unchanged.
std::string WithScratch(std::string text, const std::string &root)
{
    if (const auto at = text.find("SCRATCH"); at != std::string::npos)
        text.replace(at, 7, root);
    return text;
}

// Puts an entry of the case's kind at the target's name, clicks and answers. The entry is
// described before the click, so a No can be checked against it, and a Yes can be shown to change
// nothing until the converter has ended.
TEST_P(Overwrite, AnyEntryOfTheTargetsNameIsAskedAboutAndYesReplacesThatEntryItself)
{
    const auto &[c, yes] = GetParam();
    const std::string source = c.toQov ? "pic.pcx" : "pic.qov";
    const std::string target = c.toQov ? "pic.qov" : "pic.pcx";
    Put(source);
    testsupport::WriteFile(root + "/important.txt", std::string("keep me"));
    c.make(pics, target);
    const std::string before = Describe(pics + "/" + target);
    Start();
    Select(c.toQov ? form->FileListPCX : form->FileListQOV, source);
    Put(c.toQov ? "new.qov" : "new.pcx"); // listed only if the list is read again
    answers->Answer(yes ? MsgResult::Yes : MsgResult::No);
    (c.toQov ? form->BtnConvert : form->BtnLoad)->click();

    // Fatal, because the box is read by its index right after.
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(0, QString::fromStdString(WithScratch(c.question, root)),
              c.toQov ? QStringLiteral("QOV file exists") : QStringLiteral("PCX file exists"),
              MsgButtons::YesNo, MsgIcon::None);
    auto *sourceList = c.toQov ? form->FileListPCX : form->FileListQOV;
    const std::vector<std::string> refreshed =
        Names(c.toQov ? form->FileListQOV : form->FileListPCX);
    const bool newListed =
        std::count(refreshed.begin(), refreshed.end(), c.toQov ? "new.qov" : "new.pcx") == 1;
    if (yes) {
        ASSERT_EQ(starter.starts.size(), 1u);
        EXPECT_TRUE(newListed);
        EXPECT_EQ(Describe(pics + "/" + target), before); // until the converter has ended
        starter.Write(0, {'n', 'e', 'w'});
        starter.EndAll();
        // Describe does not follow links, so this text proves that the name now holds a plain
        // file. Had the result been written through a link, the entry would still read "link to"
        // and important.txt below would have changed.
        EXPECT_EQ(Describe(pics + "/" + target), "file new");
        EXPECT_EQ(boxes.size(), 1u);
    } else {
        EXPECT_TRUE(starter.starts.empty());
        // "Convert To PCX" reads the PCX list again whatever the answer; "Convert To QOV"
        // reads nothing after a No.
        EXPECT_EQ(newListed, !c.toQov);
        EXPECT_EQ(sourceList->FileName(), pics + "/" + source);
        EXPECT_EQ(Describe(pics + "/" + target), before);
    }
    EXPECT_EQ(Describe(root + "/important.txt"), "file keep me");
    EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
}

// Each entry is made by a function that returns nothing, which ASSERT_EQ needs. A failed assertion
// inside it leaves only that function; the test body runs on.
INSTANTIATE_TEST_SUITE_P(
    Entries, Overwrite,
    ::testing::Combine(
        ::testing::Values(
            OverwriteCase{"qov file", true,
                          [](const std::string &folder, const std::string &name) {
                              testsupport::WriteFile(folder + "/" + name, std::string("old"));
                          },
                          "File exists, do you want to overwrite?"},
            OverwriteCase{"pcx file", false,
                          [](const std::string &folder, const std::string &name) {
                              testsupport::WriteFile(folder + "/" + name, std::string("old"));
                          },
                          "File exists, do you want to overwrite?"},
            OverwriteCase{"dangling qov link", true,
                          [](const std::string &folder, const std::string &name) {
                              // The link leads to a file that does not exist. A check for the
                              // target that follows links would find nothing here and skip the
                              // question. The box shows the link's text as stored, with the ..
                              // left in.
                              ASSERT_EQ(::symlink((folder + "/../.ssh/authorized_keys").c_str(),
                                                  (folder + "/" + name).c_str()),
                                        0);
                          },
                          "pic.qov is a link to SCRATCH/pics/../.ssh/authorized_keys. Overwrite "
                          "it?"},
            OverwriteCase{"pcx link to a file", false,
                          [](const std::string &folder, const std::string &name) {
                              // A relative link is resolved from the folder it lies in, so from
                              // pics this leads to important.txt in the scratch root.
                              ASSERT_EQ(
                                  ::symlink("../important.txt", (folder + "/" + name).c_str()), 0);
                          },
                          "pic.pcx is a link to ../important.txt. Overwrite it?"},
            OverwriteCase{"pcx pipe", false,
                          [](const std::string &folder, const std::string &name) {
                              ASSERT_EQ(::mkfifo((folder + "/" + name).c_str(), 0644), 0);
                          },
                          "pic.pcx is not a plain file. Overwrite it?"}),
        ::testing::Bool()),
    [](const auto &info) {
        // The answer is added to the name because each entry runs twice, and the two tests may not
        // share a name.
        return testsupport::CaseName(std::string(std::get<0>(info.param).what) +
                                     (std::get<1>(info.param) ? " yes" : " no"));
    });

// A converted file cannot replace a folder: that is said at once, and nothing starts.
TEST_F(MainFormTest, AFolderAtTheTargetsNameIsToldAndNothingStarts)
{
    Put("pic.pcx");
    testsupport::MakeDir(pics + "/pic.qov");
    Start();
    Select(form->FileListPCX, "pic.pcx");
    form->BtnConvert->click();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(0, "pic.qov is a folder, which a converted file cannot replace.", "Qovpcx",
              MsgButtons::Ok, MsgIcon::Stop);
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
}

// A converter that cannot start says so in a box, with where the program looks for it,
// before any question; nothing is left behind.
TEST_F(MainFormTest, AConverterThatCannotStartIsToldInABox)
{
    Put("a.qov");
    // The target exists already, so a click that got as far as the question would ask it. The
    // single box expected below shows that the converter is checked first.
    Put("a.pcx");
    Start();
    EXPECT_EQ(form->ConverterPath(), converter);
    ::unlink(converter.c_str()); // the path is built anew on every click
    Select(form->FileListQOV, "a.qov");
    form->BtnLoad->click();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(0,
              QString::fromStdString("The converter " + converter +
                                     " cannot be started: it does not exist."),
              "Qovpcx", MsgButtons::Ok, MsgIcon::Stop);
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
}

// The converter gets the file the user saw in the list: an entry put in its place since
// the list was read (another file, a link) is refused, and the converter never starts.
struct SourceSwap {
    const char *what;
    bool linked; // the entry listed is a link to ../picked.pcx
    // Gets the entry's full path and puts something else there. It is a plain function pointer, so
    // the lambdas below can capture nothing.
    void (*swap)(const std::string &entry);
};

void PrintTo(const SourceSwap &c, std::ostream *os)
{
    *os << c.what;
}

class SourceChanges : public MainFormTest, public ::testing::WithParamInterface<SourceSwap> {};

// The order matters: the entry is made before the start, so the list reads it, and swapped after
// it is selected, so the click meets something other than what was listed. The refusal comes
// before any copy is staged.
TEST_P(SourceChanges, AnEntryPutInPlaceOfTheListedOneIsRefused)
{
    const SourceSwap &c = GetParam();
    testsupport::WriteFile(root + "/picked.pcx", std::string("picked"));
    testsupport::WriteFile(root + "/secret.txt", std::string("secret"));
    const std::string entry = pics + "/pic.pcx";
    if (c.linked)
        ASSERT_EQ(::symlink("../picked.pcx", entry.c_str()), 0);
    else
        testsupport::WriteFile(entry, std::string("picked"));
    Start();
    Select(form->FileListPCX, "pic.pcx");
    c.swap(entry);
    form->BtnConvert->click();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(0, "pic.pcx was replaced since the list was read; update the list and try again.",
              "Qovpcx", MsgButtons::Ok, MsgIcon::Stop);
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SourceChanges,
    ::testing::Values(SourceSwap{"a file swapped for a link", false,
                                 [](const std::string &entry) {
                                     ASSERT_EQ(::unlink(entry.c_str()), 0);
                                     ASSERT_EQ(::symlink("../secret.txt", entry.c_str()), 0);
                                 }},
                      SourceSwap{"a file swapped for another file", false,
                                 [](const std::string &entry) {
                                     // Written beside the entry and renamed over it, so that the
                                     // name leads to a different file. Writing into the entry
                                     // itself would leave it the same file, which the program
                                     // accepts.
                                     testsupport::WriteFile(entry + ".new", std::string("other"));
                                     ASSERT_EQ(::rename((entry + ".new").c_str(), entry.c_str()),
                                               0);
                                 }},
                      SourceSwap{"a link swapped for another link", true,
                                 [](const std::string &entry) {
                                     ASSERT_EQ(::unlink(entry.c_str()), 0);
                                     ASSERT_EQ(::symlink("../secret.txt", entry.c_str()), 0);
                                 }},
                      SourceSwap{"a link swapped for a file", true,
                                 [](const std::string &entry) {
                                     // The link is removed first, so that the new file becomes the
                                     // entry itself.
                                     ASSERT_EQ(::unlink(entry.c_str()), 0);
                                     testsupport::WriteFile(entry, std::string("other"));
                                 }}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

// A link that is the link listed is followed, as the user saw it; a file written to in
// place is still the file listed.
TEST_F(MainFormTest, TheEntryListedIsConvertedAsItReadsNow)
{
    testsupport::WriteFile(root + "/picked.pcx", std::string("picked"));
    ASSERT_EQ(::symlink("../picked.pcx", (pics + "/link.pcx").c_str()), 0);
    testsupport::WriteFile(pics + "/file.pcx", std::string("first"));
    Start();
    Select(form->FileListPCX, "link.pcx");
    form->BtnConvert->click();
    Select(form->FileListPCX, "file.pcx");
    // Written after the list was read and the row selected. The staged copy must hold "second",
    // which shows that the bytes are read at the click and that changed contents do not count as a
    // replaced entry.
    testsupport::WriteFile(pics + "/file.pcx", std::string("second"));
    form->BtnConvert->click();
    ASSERT_EQ(starter.stagedSources.size(), 2u);
    EXPECT_EQ(starter.stagedSources[0], (std::vector<std::uint8_t>{'p', 'i', 'c', 'k', 'e', 'd'}));
    EXPECT_EQ(starter.stagedSources[1], (std::vector<std::uint8_t>{'s', 'e', 'c', 'o', 'n', 'd'}));
    EXPECT_TRUE(boxes.empty());
}

// ---- What stands at the target when the converter ends

// While the converter runs, someone who can write into the folder changes what stands at
// the target's name. The result replaces only what the user said Yes to; anything else
// is asked about, naming it, and No leaves the folder as it was.
struct SwapCase {
    const char *what;
    bool existed; // c1.qov stood there at the click, and the user said Yes to it
    // Called with the target's full path after the converter has started and before it ends.
    void (*swap)(const std::string &target);
    const char *question; // at the end, or null for none
    bool folder;          // a folder came, which is told, not asked about
};

void PrintTo(const SwapCase &c, std::ostream *os)
{
    *os << c.what;
}

// Seven changes with both answers make fourteen tests. Where a case asks no question the answer is
// not used, and its two runs are the same.
class TargetChanges : public MainFormTest,
                      public ::testing::WithParamInterface<std::tuple<SwapCase, bool>> {};

// Starts a conversion, changes the target behind the program's back and then lets the converter
// end. Yes given at the click covers the file that stood there then, also when it was written to
// in place or removed; a different entry needs a new answer.
TEST_P(TargetChanges, WhileTheConverterRunsIsAskedAboutAtTheEnd)
{
    const auto &[c, yes] = GetParam();
    Put("c1.pcx");
    const std::string target = pics + "/c1.qov";
    if (c.existed)
        testsupport::WriteFile(target, std::string("old"));
    testsupport::WriteFile(root + "/outside.txt", std::string("keep me"));
    Start();
    Select(form->FileListPCX, "c1.pcx");
    if (c.existed)
        answers->Answer(MsgResult::Yes);
    form->BtnConvert->click();
    ASSERT_EQ(starter.Running(), 1);
    c.swap(target);
    const std::string swapped = Describe(target);
    // Queued only now, after the click has used up the first answer, and only where a second
    // question is due.
    if (c.question)
        answers->Answer(yes ? MsgResult::Yes : MsgResult::No);
    starter.Write(0, {'n', 'e', 'w'});
    starter.EndAll();

    // The number of boxes shown before the end, and so the index of the one the end brings: 1
    // where the click already asked about the old file, else 0.
    const std::size_t first = c.existed ? 1 : 0;
    if (c.question) {
        ASSERT_EQ(boxes.size(), first + 1);
        ExpectBox(first, QString::fromStdString(WithScratch(c.question, root)), "QOV file exists",
                  MsgButtons::YesNo, MsgIcon::None);
        EXPECT_EQ(Describe(target), yes ? "file new" : swapped);
    } else if (c.folder) {
        ASSERT_EQ(boxes.size(), first + 1);
        ExpectBox(first, "c1.qov is a folder, which a converted file cannot replace.", "Qovpcx",
                  MsgButtons::Ok, MsgIcon::Stop);
        EXPECT_EQ(Describe(target), swapped);
    } else {
        EXPECT_EQ(boxes.size(), first);
        EXPECT_EQ(Describe(target), "file new");
    }
    EXPECT_EQ(Describe(root + "/outside.txt"), "file keep me");
    EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
    struct stat st {};
    // stat follows links here, unlike Describe. After a No, the link to outside.txt counts as a
    // plain file and is expected in the list, while a folder of the target's name is not.
    const bool listed = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    EXPECT_EQ(Names(form->FileListQOV),
              listed ? std::vector<std::string>{"c1.qov"} : std::vector<std::string>{});
}

// The result of the removal is not checked, because in one of the cases nothing stands at the
// target yet; the link itself must succeed.
void LinkToOutside(const std::string &target)
{
    ::unlink(target.c_str());
    ASSERT_EQ(::symlink("../outside.txt", target.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, TargetChanges,
    ::testing::Combine(
        ::testing::Values(
            SwapCase{"the agreed file swapped for a link to a file outside", true, LinkToOutside,
                     "c1.qov is a link to ../outside.txt. Overwrite it?", false},
            SwapCase{"a link put where nothing stood", false, LinkToOutside,
                     "c1.qov is a link to ../outside.txt. Overwrite it?", false},
            SwapCase{"the agreed file swapped for another", true,
                     [](const std::string &target) {
                         testsupport::WriteFile(target + ".new", std::string("other"));
                         ASSERT_EQ(::rename((target + ".new").c_str(), target.c_str()), 0);
                     },
                     "c1.qov was replaced while the converter ran. Overwrite it?", false},
            SwapCase{"a file put where nothing stood", false,
                     [](const std::string &target) {
                         testsupport::WriteFile(target, std::string("theirs"));
                     },
                     "c1.qov appeared while the converter ran. Overwrite it?", false},
            SwapCase{"a folder put in place of the agreed file", true,
                     [](const std::string &target) {
                         // A folder cannot be made under a name that is taken, so the file has to
                         // go first.
                         ASSERT_EQ(::unlink(target.c_str()), 0);
                         testsupport::MakeDir(target);
                     },
                     nullptr, true},
            SwapCase{"the agreed file written to in place", true,
                     [](const std::string
                            &target) { testsupport::WriteFile(target, std::string("changed")); },
                     nullptr, false},
            SwapCase{"the agreed file removed", true,
                     [](const std::string &target) { ASSERT_EQ(::unlink(target.c_str()), 0); },
                     nullptr, false}),
        ::testing::Bool()),
    [](const auto &info) {
        return testsupport::CaseName(std::string(std::get<0>(info.param).what) +
                                     (std::get<1>(info.param) ? " yes" : " no"));
    });

// ---- The lists follow the converter

TEST_F(MainFormTest, EachConverterThatEndsReReadsBothListsOnce)
{
    Put("a.pcx");
    Put("b.pcx");
    Start();
    // Each re-read resets the list's model, so counting the resets counts the reads, even those
    // that find nothing new.
    QSignalSpy qovReads(form->FileListQOV->model(), &QAbstractItemModel::modelReset);
    QSignalSpy pcxReads(form->FileListPCX->model(), &QAbstractItemModel::modelReset);
    Select(form->FileListPCX, "a.pcx");
    form->BtnConvert->click();
    Select(form->FileListPCX, "b.pcx");
    form->BtnConvert->click();
    ASSERT_EQ(starter.Running(), 2);
    EXPECT_EQ(form->RunningConversions(), 2u);
    // The clicks above re-read lists too. Their resets are counted here and taken off below, which
    // leaves the reads caused by the converters' ends.
    const int qovBefore = int(qovReads.size()), pcxBefore = int(pcxReads.size());
    starter.Write(0, {'a'});
    starter.Write(1, {'b'});

    starter.EndAll();
    // Two converters end and each brings one re-read of each list, so both differences are 2. More
    // would mean that an end reads a list twice.
    EXPECT_EQ(qovReads.size() - qovBefore, 2);
    EXPECT_EQ(pcxReads.size() - pcxBefore, 2);
    EXPECT_EQ(Names(form->FileListQOV), (std::vector<std::string>{"a.qov", "b.qov"}));
    EXPECT_EQ(form->RunningConversions(), 0u);
}

// The user goes on while a converter runs: what they select then is still selected after
// the re-read its end brings, so that the next click acts on it; an entry that is gone by
// then leaves nothing selected. The user's own re-reads clear the selection, as ever.
TEST_F(MainFormTest, AConvertersEndKeepsWhatTheUserSelectedMeanwhile)
{
    // The two sources differ in their byte, so the staged copy shows below which of them the
    // second click took.
    Put("a.pcx", {'a'});
    Put("b.pcx", {'b'});
    Put("c.qov");
    Start();
    Select(form->FileListPCX, "a.pcx");
    form->BtnConvert->click();
    Select(form->FileListPCX, "b.pcx");
    Select(form->FileListQOV, "c.qov");
    starter.Write(0, {'a'}); // listed first, above the selected c.qov
    ASSERT_TRUE(form->BtnShow->isEnabled());

    starter.EndAll();
    EXPECT_EQ(Names(form->FileListQOV), (std::vector<std::string>{"a.qov", "c.qov"}));
    EXPECT_EQ(form->FileListPCX->FileName(), pics + "/b.pcx");
    // c.qov was in row 0 and is in row 1 now that a.qov is listed above it, so the selection has
    // to be carried over by name; keeping the row number would select a.qov.
    EXPECT_EQ(form->FileListQOV->FileName(), pics + "/c.qov");
    EXPECT_TRUE(form->BtnShow->isEnabled());
    form->BtnConvert->click(); // acts on b.pcx, whose b.qov does not exist: no question
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(starter.starts.size(), 2u);
    EXPECT_EQ(starter.stagedSources[1], std::vector<std::uint8_t>{'b'});

    // Selected anew, because the convert click above re-read the QOV list and cleared the
    // selection there.
    Select(form->FileListQOV, "c.qov");
    ::unlink((pics + "/b.pcx").c_str());
    // Ends the second converter, which was given nothing to write. Its end re-reads the lists all
    // the same, and b.pcx, removed just before, can no longer be selected.
    starter.EndAll();
    EXPECT_EQ(form->FileListPCX->ItemIndex(), -1);
    EXPECT_EQ(form->FileListQOV->FileName(), pics + "/c.qov");

    form->BtnUpdateQOV->click();
    EXPECT_EQ(form->FileListQOV->ItemIndex(), -1);
}

// ---- A Windows converter

// The program beside a 64-bit Windows converter, with a wine of its own on the PATH
// that records nothing: the starter records instead.
class WindowsConverterTest : public MainFormTest {
protected:
    // The base comes first, as it prepares the paths used here. The file at the converter's path
    // then becomes a 64-bit Windows program, which is what sends the start through wine.
    void SetUp() override
    {
        MainFormTest::SetUp();
        testsupport::WriteFile(converter, testsupport::PeProgram(testsupport::kAmd64));
        testsupport::MakeDir(dir / "bin");
        testsupport::WriteExecutable(dir / "bin/wine", "#!/bin/sh\n");
        // Replaces the whole search path instead of adding to it, so that a wine installed on the
        // machine cannot be found in place of this one.
        Set("PATH", dir / "bin");
        Set("WINEPREFIX", dir / "no prefix yet"); // Wine's default mapping: Z: is /
    }
    void TearDown() override
    {
        for (const auto &[name, value] : saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        MainFormTest::TearDown();
    }
    void Set(const std::string &name, const std::string &value)
    {
        const char *old = std::getenv(name.c_str());
        // The old value is copied before the variable is changed, because the pointer from getenv
        // may not outlive setenv. A variable that was not set is kept as nullopt, which an empty
        // value is not.
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Wine is given the staged files by the program's own plain names, never a name of the
// user's: no case table, short name or device name of Wine's can lead elsewhere.
TEST_F(WindowsConverterTest, GetsTheStagedFilesAsWindowsPaths)
{
    for (const std::string name : {"Grüße ř.qov", "VICT~D3C.qov", "CON.qov", "a?b.qov"})
        Put(name);
    Start();
    for (int i = 0; i < 4; ++i) {
        // Chosen by row number, since the order in which the four names are listed does not matter
        // here; each of them gets its conversion.
        form->FileListQOV->SetItemIndex(i);
        form->BtnLoad->click();
    }
    ASSERT_EQ(starter.starts.size(), 4u);
    for (const StartRecord &start : starter.starts) {
        ASSERT_EQ(start.args.size(), 3u);
        EXPECT_EQ(start.program, dir / "bin/wine");
        EXPECT_EQ(start.args[0], converter);
        // The staging folder is named through a directory this process holds open, seen by Wine
        // below Z:, as in Z:\proc\4711\fd\9\source.qov. In the pattern a doubled backslash stands
        // for one in the path.
        const std::regex staged(R"(Z:\\proc\\)" + std::to_string(::getpid()) +
                                R"(\\fd\\[0-9]+\\(source\.qov|target\.pcx))");
        EXPECT_TRUE(std::regex_match(start.args[1], staged)) << start.args[1];
        EXPECT_TRUE(std::regex_match(start.args[2], staged)) << start.args[2];
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowsConverterTest, APrefixWineRefusesIsToldInABox)
{
    Put("a.pcx");
    // Takes the place of the prefix set in SetUp, with a relative path, before the form starts.
    // The box has to repeat the value as it was given.
    Set("WINEPREFIX", "pics/prefix");
    Start();
    Select(form->FileListPCX, "a.pcx");
    form->BtnConvert->click();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(0,
              QString::fromStdString("The converter " + converter +
                                     " cannot be started: WINEPREFIX pics/prefix is not an "
                                     "absolute path, which Wine needs."),
              "Qovpcx", MsgButtons::Ok, MsgIcon::Stop);
    EXPECT_TRUE(starter.starts.empty());
}

TEST_F(MainFormTest, TheRealStandInConverterWritesTheTarget)
{
    // The folder's name holds a blank, quotes and a byte that is not UTF-8, and here it goes
    // through a real start of a process, not a recorded one.
    pics = NormalizePath(dir / "odd \"name\" \xff");
    testsupport::MakeDir(pics);
    const std::vector<std::uint8_t> bytes = testsupport::Pcx8Bit(3, 2);
    Put("a b.pcx", bytes);
    StartWithTheRealConverter();
    // Stops with the path in the message if the converter was not built, so that the wait below
    // does not run into its time limit for that reason.
    ASSERT_TRUE(platform::FileExists(form->ConverterPath())) << form->ConverterPath();

    Select(form->FileListPCX, "a b.pcx");
    form->BtnConvert->click();
    // The converter runs on its own; its result is moved in once it has ended.
    const std::string target = pics + "/a b.qov";
    testsupport::WaitForContents(target, bytes);
    EXPECT_EQ(testsupport::ReadFile(target), bytes);
    // Handles events until the window has counted the converter out. The result may be seen in the
    // folder before that, so the staging folder is looked for only afterwards.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->RunningConversions() == 0; }, 10000));
    EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
}

// ---- Show

TEST_F(MainFormTest, ShowIsEnabledBySelectingAndDisabledOnlyByAnEmptyList)
{
    Put("a.pcx");
    Put("b.pcx");
    Start();
    EXPECT_FALSE(form->BtnShow->isEnabled());
    Select(form->FileListPCX, "a.pcx");
    EXPECT_TRUE(form->BtnShow->isEnabled());
    form->BtnUpdatePCX->click(); // a re-read of a list with entries leaves it as it was
    EXPECT_EQ(form->FileListPCX->ItemIndex(), -1);
    EXPECT_TRUE(form->BtnShow->isEnabled());

    ::unlink((pics + "/a.pcx").c_str());
    ::unlink((pics + "/b.pcx").c_str());
    // The list is empty for the first time, and that is what turns Show off; the re-read above
    // also left nothing selected, yet the button stayed enabled.
    form->BtnUpdatePCX->click();
    EXPECT_FALSE(form->BtnShow->isEnabled());
}

// The file goes after the list was read, so its row can still be selected. Selecting it does not
// turn Show on, which stays disabled as it was at the start.
TEST_F(MainFormTest, SelectingAFileThatIsGoneLeavesShowAsItWas)
{
    Put("a.pcx");
    Start();
    ::unlink((pics + "/a.pcx").c_str());
    Select(form->FileListPCX, "a.pcx");
    EXPECT_FALSE(form->BtnShow->isEnabled());
}

TEST_F(MainFormTest, ShowSizesTheImageToThePictureFromItsCorner)
{
    Put("big.pcx", testsupport::Pcx8Bit(640, 480));
    Start();
    Select(form->FileListPCX, "big.pcx");
    form->BtnShow->click();
    EXPECT_TRUE(boxes.empty());
    // The corner stays at the designed 0, 224; only the size changes, from the designed 105 by 105
    // to the picture's own.
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 640, 480));
    EXPECT_EQ(form->Image->Picture().Width(), 640);
    EXPECT_EQ(form->Image->Picture().GetPixelFormat(), platform::PixelFormat::pf8bit);
    EXPECT_EQ(form->Image->Picture().ScanLine(2)[3], 5);
    // The client area grows with the picture, so the window can scroll to all of it.
    EXPECT_GE(form->FormClient->minimumHeight(), 224 + 480);
    EXPECT_GE(form->FormClient->minimumWidth(), 640);
}

TEST_F(MainFormTest, ShowOnAFileThatIsNotAPcxFileClearsThePreviewSilently)
{
    Put("small.pcx", testsupport::Pcx8Bit(20, 10));
    // Long enough for the 128 bytes of a PCX header, but a PCX file begins with the byte 10, not
    // with a letter.
    Put("text.pcx", std::vector<std::uint8_t>(200, 'A'));
    Start();
    Select(form->FileListPCX, "small.pcx");
    form->BtnShow->click();
    ASSERT_EQ(form->Image->geometry(), QRect(0, 224, 20, 10));
    Select(form->FileListPCX, "text.pcx");
    form->BtnShow->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(form->Image->Picture().Empty());
    // The picture is gone but the control keeps the size of the last one shown. Compare ShowFails,
    // where an error box appears and the picture stays.
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 20, 10));
}

// The colour check at the end, worked through: 85 is 21 in 6 bits, shown as 4·21 + 3 = 87; 170 is
// 42, shown as 171; 0 is shown as 3.
TEST_F(MainFormTest, ShowDisplaysAFourBitPictureInItsColours)
{
    Put("sixteen.pcx", testsupport::Pcx4Bit(33, 20));
    Start();
    Select(form->FileListPCX, "sixteen.pcx");
    form->BtnShow->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 33, 20));
    const platform::Bitmap &picture = form->Image->Picture();
    ASSERT_EQ(picture.GetPixelFormat(), platform::PixelFormat::pf8bit);
    EXPECT_EQ(picture.ScanLine(2)[3], 5);
    // The last pixel of the last row: 51 modulo 16 is 3. An error in the row length, or a width of
    // 33 cut short, would show here first.
    EXPECT_EQ(picture.ScanLine(19)[32], (19 + 32) % 16);
    // Colour 5 is (85, 170, 0) in the header: 6 bits each, shown as 4·v + 3.
    EXPECT_EQ(picture.ColourTable()[5], (platform::Rgb{87, 171, 3}));
}

struct ShowFailure {
    // More than a label: the test body compares it to choose what to select. A new case whose text
    // matches no branch there runs as "nothing", with no file selected.
    const char *what;
    QString text;
};

void PrintTo(const ShowFailure &c, std::ostream *os)
{
    *os << c.what;
}

class ShowFails : public MainFormTest, public ::testing::WithParamInterface<ShowFailure> {};

// Shows a good picture first, so that there is a preview to keep, then brings about the case's
// failure. The width of 30 and the unchanged geometry at the end show that the failed load did not
// touch it.
TEST_P(ShowFails, TheErrorIsShownAndThePreviewKept)
{
    Put("good.pcx", testsupport::Pcx8Bit(30, 20));
    // An 8-bit picture too short to hold its 769-byte palette trailer.
    auto shortFile = testsupport::Pcx8Bit(4, 2);
    // With 140 bytes, a trailer of 769 would begin at 140 − 769 = −629, before the start of the
    // file.
    shortFile.resize(140);
    Put("short.pcx", shortFile);
    Put("gone.pcx");
    Put("deep.pcx", testsupport::PcxOfDepth(24, 1));
    Put("planes.pcx", testsupport::PcxOfDepth(4, 4));
    Start();
    Select(form->FileListPCX, "good.pcx");
    form->BtnShow->click();
    ASSERT_EQ(form->Image->Picture().Width(), 30);

    const std::string what = GetParam().what;
    if (what == "missing") {
        // Selected while the file still exists and removed afterwards, so the failure arises in
        // Show and not in the selection.
        Select(form->FileListPCX, "gone.pcx");
        ::unlink((pics + "/gone.pcx").c_str());
    } else if (what == "short") {
        Select(form->FileListPCX, "short.pcx");
    } else if (what == "24 bits") {
        Select(form->FileListPCX, "deep.pcx");
    } else if (what == "4 bits in 4 planes") {
        Select(form->FileListPCX, "planes.pcx");
    } else {
        form->BtnUpdatePCX->click(); // nothing selected, Show still enabled
        ASSERT_TRUE(form->BtnShow->isEnabled());
    }
    form->BtnShow->click();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(0, GetParam().text, "Qovpcx", MsgButtons::Ok, MsgIcon::Stop);
    EXPECT_EQ(form->Image->Picture().Width(), 30);
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 30, 20));
}

INSTANTIATE_TEST_SUITE_P(Files, ShowFails,
                         ::testing::Values(ShowFailure{"missing", "File not found."},
                                           ShowFailure{"nothing", "File not found."},
                                           ShowFailure{"short", "I/O error 131."},
                                           // Depths the loader cannot show.
                                           ShowFailure{"24 bits", "Not a valid PCX file!"},
                                           ShowFailure{"4 bits in 4 planes",
                                                       "Not a valid PCX file!"}),
                         [](const auto &info) { return testsupport::CaseName(info.param.what); });

// ---- Delete

class DeleteAnswered : public MainFormTest, public ::testing::WithParamInterface<bool> {};

// A Yes brings a second box that reports the deletion; a No brings nothing more and does not even
// re-read the list. The name that is not UTF-8 must reach the file system byte for byte, or the
// wrong file or none would go.
TEST_P(DeleteAnswered, YesDeletesReportsRefreshesAndDisablesShowNoLeavesAllAsItWas)
{
    const bool yes = GetParam();
    Put("a.pcx");
    Put("bad\xff.pcx");
    Start();
    Select(form->FileListPCX, "bad\xff.pcx");
    ASSERT_TRUE(form->BtnShow->isEnabled());
    Put("new.pcx"); // listed only if the list is read again
    answers->Answer(yes ? MsgResult::Yes : MsgResult::No);
    form->BtnDelete->click();
    ASSERT_EQ(boxes.size(), yes ? 2u : 1u);
    ExpectBox(0, "Are you sure you want to delete the file?", "Confirm delete", MsgButtons::YesNo,
              MsgIcon::None);
    if (yes)
        ExpectBox(1, "File succesfully deleted", "File deleted", MsgButtons::Ok, MsgIcon::None);
    EXPECT_EQ(testsupport::Exists(pics + "/bad\xff.pcx"), !yes);
    EXPECT_TRUE(testsupport::Exists(pics + "/a.pcx"));
    EXPECT_EQ(Names(form->FileListPCX), yes ? (std::vector<std::string>{"a.pcx", "new.pcx"})
                                            : (std::vector<std::string>{"a.pcx", "bad\xff.pcx"}));
    EXPECT_EQ(form->FileListPCX->FileName(), yes ? "" : pics + "/bad\xff.pcx");
    // After a Yes, Show is off although a.pcx and new.pcx are still listed; a plain re-read of a
    // list with entries would have left it on.
    EXPECT_EQ(form->BtnShow->isEnabled(), !yes);
}

INSTANTIATE_TEST_SUITE_P(Answers, DeleteAnswered, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Yes" : "No"; });

// The deletion fails because nothing is selected: Delete still asks, and the Yes then finds no
// file to remove. The list keeps its entry, yet Show is turned off just as after a deletion that
// worked.
TEST_F(MainFormTest, AFailedDeletionSaysNothingButStillRefreshesAndDisablesShow)
{
    Put("a.pcx");
    Start();
    Select(form->FileListPCX, "a.pcx");
    form->BtnUpdatePCX->click(); // nothing selected now; Show stays enabled
    ASSERT_TRUE(form->BtnShow->isEnabled());
    answers->Answer(MsgResult::Yes);
    form->BtnDelete->click();
    EXPECT_EQ(boxes.size(), 1u); // the question only
    EXPECT_TRUE(testsupport::Exists(pics + "/a.pcx"));
    EXPECT_FALSE(form->BtnShow->isEnabled());
}

TEST_F(MainFormTest, AFileWhoseNameIsNotUtf8PreviewsAndConverts)
{
    // A hexadecimal escape takes in all the hex digits that follow it. The dot ends this one; a
    // name that went on with a letter from a to f would need its string split there.
    Put("caf\xe9.pcx", testsupport::Pcx8Bit(7, 3));
    Start();
    Select(form->FileListPCX, "caf\xe9.pcx");
    EXPECT_TRUE(form->BtnShow->isEnabled());
    form->BtnShow->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 7, 3));
    // Uses the selection made before Show, which showing the picture has left in place.
    form->BtnConvert->click();
    ExpectStaged(0, "source.pcx", "target.qov");
    starter.Write(0, {'q'});
    starter.EndAll();
    EXPECT_EQ(testsupport::ReadFile(pics + "/caf\xe9.qov"), std::vector<std::uint8_t>{'q'});
}

TEST_F(MainFormTest, AFolderThatVanishedIsReportedAndTheListsStay)
{
    testsupport::MakeDir(pics + "/sub");
    Put("a.pcx");
    Start();
    // The row is looked up before the folder is removed; the list is not read in between, so the
    // entry is still there to be opened.
    const int row = DirRow(pics + "/sub");
    ASSERT_GE(row, 0);
    ::rmdir((pics + "/sub").c_str());
    // Only moves the selection. The folder is opened by the Return key below, and that is where
    // the loss is noticed and the directory and lists have to stay as they were.
    form->DirList->SetItemIndex(row);
    QTest::keyClick(form->DirList, Qt::Key_Return);
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(0, "File not found.", "Qovpcx", MsgButtons::Ok, MsgIcon::Stop);
    EXPECT_EQ(form->DirList->Directory(), pics);
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"a.pcx"});
}

} // namespace
