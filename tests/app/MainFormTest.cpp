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
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using namespace app;
using testsupport::StartRecord;
using testsupport::WindowsPathOnZ;

namespace {

// The window over a folder of pictures; Put writes a file of one byte.
class MainFormTest : public testsupport::FormFixture {
protected:
    MainFormTest() : FormFixture({'x'}) {}
};

// ---- Layout

struct ControlCase {
    const char *name;
    const char *className;
    QRect geometry;
    const char *text;
};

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
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), c.className);
        if (qobject_cast<QLabel *>(widget)) {
            // A label sizes itself to its text when the stand-in font is wider.
            EXPECT_EQ(widget->pos(), c.geometry.topLeft());
            EXPECT_EQ(widget->height(), c.geometry.height());
            EXPECT_GE(widget->width(), c.geometry.width());
            EXPECT_GE(widget->width(), widget->sizeHint().width());
        } else {
            EXPECT_EQ(widget->geometry(), c.geometry);
        }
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
    EXPECT_EQ(form->font().family(), "MS Sans Serif");
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_EQ(form->ApplicationEvents1->objectName(), "ApplicationEvents1");
}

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
    do {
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect screen = form->screen()->availableGeometry();
    ASSERT_LT(screen.width(), 192 + 696);
    EXPECT_TRUE(screen.contains(form->frameGeometry()));
    EXPECT_EQ(form->frameGeometry(), FrameOnScreen(QRect(192, 107, 696, 480), screen));
}

// ---- Start, browsing and refreshing

TEST_F(MainFormTest, AtStartEveryListShowsTheCurrentDirectoryAndShowIsDisabled)
{
    Put("a.qov");
    Put("B.PCX");
    Put(".hidden.pcx");
    Start();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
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
    list->scrollToItem(list->item(row));
    const QPoint centre = list->visualItemRect(list->item(row)).center();

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(form->FileListPCX->Directory(), pics);

    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(form->FileListQOV->Directory(), pics + "/sub");
    EXPECT_EQ(form->FileListPCX->Directory(), pics + "/sub");
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"in.pcx"});
    EXPECT_EQ(Names(form->FileListQOV), std::vector<std::string>{"in.qov"});
    EXPECT_EQ(GetCurrentDir(), pics + "/sub");
}

TEST_F(MainFormTest, AnotherDriveMovesAllListsToThatDrivesCurrentDirectory)
{
    testsupport::MakeDir(dir / "stick");
    testsupport::MakeDir(dir / "stick/photos");
    testsupport::WriteFile(dir / "stick/photos/p.pcx", std::string("x"));
    const std::string stick = NormalizePath(dir / "stick");
    Start({{"/", ""}, {stick, "STICK"}});
    ASSERT_TRUE(SetCurrentDir(stick + "/photos")); // the stick's own current directory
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
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"a.pcx"});
    EXPECT_EQ(form->FileListPCX->ItemIndex(), 0);

    form->BtnUpdatePCX->click();
    EXPECT_EQ(Names(form->FileListPCX), (std::vector<std::string>{"a.pcx", "b.pcx"}));
    EXPECT_EQ(form->FileListPCX->ItemIndex(), -1);

    Select(form->FileListQOV, "b.qov");
    Select(form->FileListPCX, "b.pcx");
    Put("c.qov");
    Put("c.pcx");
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
    application->ApplicationStateChanged(Qt::ApplicationInactive); // off to another program
    Put("0.pcx"); // written meanwhile, listed first

    auto *list = form->FileListPCX;
    const QPoint b = list->visualItemRect(list->item(1)).center(); // b.pcx before the refresh
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, b);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"0.pcx", "a.pcx", "b.pcx"}));
    EXPECT_EQ(list->FileName(), pics + "/a.pcx"); // the entry under the mouse after the refresh
    EXPECT_TRUE(form->BtnShow->isEnabled());
}

// ---- Conversions

struct ConvertCase {
    const char *what;
    std::string folder; // below the scratch folder
    std::string name;
    std::string target;
};

void PrintTo(const ConvertCase &c, std::ostream *os)
{
    *os << c.what;
}

class ConvertToPcx : public MainFormTest, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(ConvertToPcx, StartsTheConverterWithSourceAndTarget)
{
    const ConvertCase &c = GetParam();
    pics = NormalizePath(dir / c.folder);
    testsupport::MakeDir(pics);
    Put(c.name);
    Start();
    Select(form->FileListQOV, c.name);
    form->BtnLoad->click();
    EXPECT_EQ(starter.starts, (std::vector<StartRecord>{
                                  {converter, {pics + "/" + c.name, pics + "/" + c.target}}}));
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, ConvertToPcx,
    ::testing::Values(ConvertCase{"plain", "p", "sky.qov", "sky.pcx"},
                      ConvertCase{"capitals", "p", "SKY.QOV", "SKY.pcx"},
                      ConvertCase{"blanks", "my pics", "blue sky.qov", "blue sky.pcx"},
                      ConvertCase{"quotes", "say \"hi\"", "it's \"x\".qov", "it's \"x\".pcx"},
                      ConvertCase{"not utf-8", "bad\xff", "n\xe9.qov", "n\xe9.pcx"},
                      ConvertCase{"shell", "p", "$(touch x); `y` | z.qov",
                                  "$(touch x); `y` | z.pcx"}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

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

TEST_F(MainFormTest, ConvertToQovStartsAtOnceWhenTheTargetIsNewAndRefreshesTheQovList)
{
    Put("Sky Blue.PCX");
    Start();
    Select(form->FileListPCX, "Sky Blue.PCX");
    Put("other.qov"); // shows up with the refresh after the start
    form->BtnConvert->click();
    EXPECT_EQ(starter.starts, (std::vector<StartRecord>{
                                  {converter, {pics + "/Sky Blue.PCX", pics + "/Sky Blue.qov"}}}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Names(form->FileListQOV), std::vector<std::string>{"other.qov"});
}

// Whatever stands where the converter would write is asked about, in both directions;
// No starts nothing, refreshes nothing and leaves the entry as it was.
struct OverwriteCase {
    const char *what;
    bool toQov; // "Convert To QOV"; else "Convert To PCX"
    // Makes the entry called name in folder; gives the question expected, where
    // "SCRATCH" stands for the scratch folder.
    std::function<void(const std::string &folder, const std::string &name)> make;
    std::string question;
};

void PrintTo(const OverwriteCase &c, std::ostream *os)
{
    *os << c.what;
}

class Overwrite : public MainFormTest,
                  public ::testing::WithParamInterface<std::tuple<OverwriteCase, bool>> {};

// What lies at path, link targets and contents included.
std::string Describe(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "nothing";
    if (S_ISLNK(st.st_mode)) {
        char target[4096] = {};
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        return "link to " + std::string(target, std::size_t(n > 0 ? n : 0));
    }
    if (S_ISREG(st.st_mode)) {
        const std::vector<std::uint8_t> bytes = testsupport::ReadFile(path);
        return "file " + std::string(bytes.begin(), bytes.end());
    }
    return "mode " + std::to_string(st.st_mode & S_IFMT);
}

TEST_P(Overwrite, AnyEntryOfTheTargetsNameIsAskedAbout)
{
    const auto &[c, yes] = GetParam();
    const std::string source = c.toQov ? "pic.pcx" : "pic.qov";
    const std::string target = c.toQov ? "pic.qov" : "pic.pcx";
    Put(source);
    c.make(pics, target);
    const std::string before = Describe(pics + "/" + target);
    Start();
    Select(c.toQov ? form->FileListPCX : form->FileListQOV, source);
    Put(c.toQov ? "new.qov" : "new.pcx"); // listed only if the list is read again
    answers->Answer(yes ? MsgResult::Yes : MsgResult::No);
    (c.toQov ? form->BtnConvert : form->BtnLoad)->click();

    std::string question = c.question;
    if (const auto at = question.find("SCRATCH"); at != std::string::npos)
        question.replace(at, 7, root);
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(0, QString::fromStdString(question),
              c.toQov ? QStringLiteral("QOV file exists") : QStringLiteral("PCX file exists"),
              MsgButtons::YesNo, MsgIcon::None);
    auto *sourceList = c.toQov ? form->FileListPCX : form->FileListQOV;
    const std::vector<std::string> refreshed =
        Names(c.toQov ? form->FileListQOV : form->FileListPCX);
    const bool newListed =
        std::count(refreshed.begin(), refreshed.end(), c.toQov ? "new.qov" : "new.pcx") == 1;
    if (yes) {
        EXPECT_EQ(starter.starts, (std::vector<StartRecord>{
                                      {converter, {pics + "/" + source, pics + "/" + target}}}));
        EXPECT_TRUE(newListed);
    } else {
        EXPECT_TRUE(starter.starts.empty());
        // "Convert To PCX" reads the PCX list again whatever the answer; "Convert To QOV"
        // reads nothing after a No.
        EXPECT_EQ(newListed, !c.toQov);
        EXPECT_EQ(sourceList->FileName(), pics + "/" + source);
    }
    EXPECT_EQ(Describe(pics + "/" + target), before);
}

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
                              ASSERT_EQ(::symlink((folder + "/../.ssh/authorized_keys").c_str(),
                                                  (folder + "/" + name).c_str()),
                                        0);
                          },
                          "pic.qov is a link to SCRATCH/pics/../.ssh/authorized_keys. Overwrite "
                          "it?"},
            OverwriteCase{"pcx link to a file", false,
                          [](const std::string &folder, const std::string &name) {
                              testsupport::WriteFile(folder + "/../important.txt",
                                                     std::string("keep me"));
                              ASSERT_EQ(
                                  ::symlink("../important.txt", (folder + "/" + name).c_str()), 0);
                          },
                          "pic.pcx is a link to ../important.txt. Overwrite it?"},
            OverwriteCase{"qov folder", true,
                          [](const std::string &folder, const std::string &name) {
                              testsupport::MakeDir(folder + "/" + name);
                          },
                          "pic.qov is a folder. Overwrite it?"},
            OverwriteCase{"pcx pipe", false,
                          [](const std::string &folder, const std::string &name) {
                              ASSERT_EQ(::mkfifo((folder + "/" + name).c_str(), 0644), 0);
                          },
                          "pic.pcx is not a plain file. Overwrite it?"}),
        ::testing::Bool()),
    [](const auto &info) {
        return testsupport::CaseName(std::string(std::get<0>(info.param).what) +
                                     (std::get<1>(info.param) ? " yes" : " no"));
    });

TEST_F(MainFormTest, TheConverterPathIsBesideTheProgramAndBuiltOnEveryClick)
{
    Put("a.qov");
    Start();
    EXPECT_EQ(form->ConverterPath(), converter);
    Select(form->FileListQOV, "a.qov");
    form->BtnLoad->click();
    ASSERT_EQ(starter.starts.size(), 1u);
    // The converter taken away: the click starts nothing, shows no box, and leaves one
    // line on standard error for a user who started the program from a terminal.
    ::unlink(converter.c_str());
    Select(form->FileListQOV, "a.qov");
    Put("b.pcx");
    ::testing::internal::CaptureStderr();
    form->BtnLoad->click();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "QOVPCX.EXE: cannot start the converter " + converter + ": it does not exist\n");
    EXPECT_EQ(starter.starts.size(), 1u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Names(form->FileListPCX),
              std::vector<std::string>{"b.pcx"}); // refreshed all the same
}

// ---- What stands at the target when the converter starts

// While the question is open, someone who can write into the folder changes what stands
// at the target's name. The converter starts only over what the user said Yes to.
struct SwapCase {
    const char *what;
    void (*swap)(const std::string &target);
    const char *second; // the second question, or null for none
    MsgResult answer;   // to the second question
    bool started;
};

void PrintTo(const SwapCase &c, std::ostream *os)
{
    *os << c.what;
}

class TargetChanges : public MainFormTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(TargetChanges, AfterTheQuestionIsAskedAboutAnew)
{
    const SwapCase &c = GetParam();
    Put("c1.pcx");
    testsupport::WriteFile(pics + "/c1.qov", std::string("old"));
    testsupport::WriteFile(root + "/outside.txt", std::string("keep me"));
    Start();
    Select(form->FileListPCX, "c1.pcx");
    answers->WhileOpen([&] { c.swap(pics + "/c1.qov"); });
    answers->Answer(MsgResult::Yes);
    if (c.second)
        answers->Answer(c.answer);
    form->BtnConvert->click();

    ASSERT_EQ(boxes.size(), c.second ? 2u : 1u);
    ExpectBox(0, "File exists, do you want to overwrite?", "QOV file exists", MsgButtons::YesNo,
              MsgIcon::None);
    if (c.second) {
        std::string question = c.second;
        if (const auto at = question.find("SCRATCH"); at != std::string::npos)
            question.replace(at, 7, root);
        ExpectBox(1, QString::fromStdString(question), "QOV file exists", MsgButtons::YesNo,
                  MsgIcon::None);
    }
    EXPECT_EQ(starter.starts.size(), c.started ? 1u : 0u);
    EXPECT_EQ(testsupport::ReadFile(root + "/outside.txt"),
              (std::vector<std::uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, TargetChanges,
    ::testing::Values(
        SwapCase{"a link to a file outside",
                 [](const std::string &target) {
                     ASSERT_EQ(::unlink(target.c_str()), 0);
                     ASSERT_EQ(::symlink("../outside.txt", target.c_str()), 0);
                 },
                 "c1.qov is a link to ../outside.txt. Overwrite it?", MsgResult::No, false},
        SwapCase{"another file of the name",
                 [](const std::string &target) {
                     testsupport::WriteFile(target + ".new", std::string("new"));
                     ASSERT_EQ(::rename((target + ".new").c_str(), target.c_str()), 0);
                 },
                 "File exists, do you want to overwrite?", MsgResult::Yes, true},
        SwapCase{"a folder",
                 [](const std::string &target) {
                     ASSERT_EQ(::unlink(target.c_str()), 0);
                     testsupport::MakeDir(target);
                 },
                 "c1.qov is a folder. Overwrite it?", MsgResult::No, false},
        SwapCase{"the file written to in place",
                 [](const std::string &target) {
                     testsupport::WriteFile(target, std::string("changed"));
                 },
                 nullptr, MsgResult::Yes, true},
        SwapCase{"the file removed",
                 [](const std::string &target) { ASSERT_EQ(::unlink(target.c_str()), 0); }, nullptr,
                 MsgResult::Yes, true}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

// ---- The lists follow the converter

TEST_F(MainFormTest, EachConverterThatEndsReReadsBothListsOnce)
{
    Put("a.pcx");
    Put("b.pcx");
    Start();
    QSignalSpy qovReads(form->FileListQOV->model(), &QAbstractItemModel::modelReset);
    QSignalSpy pcxReads(form->FileListPCX->model(), &QAbstractItemModel::modelReset);
    Select(form->FileListPCX, "a.pcx");
    form->BtnConvert->click();
    Select(form->FileListPCX, "b.pcx");
    form->BtnConvert->click();
    ASSERT_EQ(starter.running, 2);
    const int qovBefore = int(qovReads.size()), pcxBefore = int(pcxReads.size());
    Put("a.qov"); // what the converters wrote
    Put("b.qov");

    starter.EndAll();
    EXPECT_EQ(qovReads.size() - qovBefore, 2);
    EXPECT_EQ(pcxReads.size() - pcxBefore, 2);
    EXPECT_EQ(Names(form->FileListQOV), (std::vector<std::string>{"a.qov", "b.qov"}));
}

// The user goes on while a converter runs: what they select then is still selected after
// the re-read its end brings, so that the next click acts on it; an entry that is gone by
// then leaves nothing selected. The user's own re-reads clear the selection, as ever.
TEST_F(MainFormTest, AConvertersEndKeepsWhatTheUserSelectedMeanwhile)
{
    Put("a.pcx");
    Put("b.pcx");
    Put("c.qov");
    Start();
    Select(form->FileListPCX, "a.pcx");
    form->BtnConvert->click();
    Select(form->FileListPCX, "b.pcx");
    Select(form->FileListQOV, "c.qov");
    Put("a.qov"); // what the converter wrote: listed first, above the selected c.qov
    ASSERT_TRUE(form->BtnShow->isEnabled());

    starter.EndAll();
    EXPECT_EQ(Names(form->FileListQOV), (std::vector<std::string>{"a.qov", "c.qov"}));
    EXPECT_EQ(form->FileListPCX->FileName(), pics + "/b.pcx");
    EXPECT_EQ(form->FileListQOV->FileName(), pics + "/c.qov");
    EXPECT_TRUE(form->BtnShow->isEnabled());
    form->BtnConvert->click(); // acts on b.pcx, whose b.qov does not exist: no question
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(starter.starts.size(), 2u);
    EXPECT_EQ(starter.starts[1].args, (std::vector<std::string>{pics + "/b.pcx", pics + "/b.qov"}));

    Select(form->FileListQOV, "c.qov");
    ::unlink((pics + "/b.pcx").c_str());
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
    void SetUp() override
    {
        MainFormTest::SetUp();
        testsupport::WriteFile(converter, testsupport::PeProgram(testsupport::kAmd64));
        testsupport::MakeDir(dir / "bin");
        testsupport::WriteExecutable(dir / "bin/wine", "#!/bin/sh\n");
        Set("PATH", dir / "bin");
        Set("WINEPREFIX", dir / "no prefix yet"); // Wine's default mapping: Z: is /
        Set("LC_ALL", "C.UTF-8");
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
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(WindowsConverterTest, GetsWindowsPathsThroughWine)
{
    Put("Grüße ř.qov");
    Start();
    Select(form->FileListQOV, "Grüße ř.qov");
    form->BtnLoad->click();
    EXPECT_EQ(starter.starts,
              (std::vector<StartRecord>{{dir / "bin/wine",
                                         {converter, WindowsPathOnZ(pics + "/Grüße ř.qov"),
                                          WindowsPathOnZ(pics + "/Grüße ř.pcx")}}}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowsConverterTest, AnEntryDifferingOnlyInCaseIsAskedAboutForIsWhatItWouldWrite)
{
    Put("a.pcx");
    Put("A.QOV");
    Start();
    Select(form->FileListPCX, "a.pcx");
    answers->Answer(MsgResult::No);
    form->BtnConvert->click();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(0, "A.QOV exists, and a Windows converter takes it for a.qov. Overwrite it?",
              "QOV file exists", MsgButtons::YesNo, MsgIcon::None);
    EXPECT_TRUE(starter.starts.empty());
}

// Wine gives every name that is not a DOS 8.3 name a short alias, and opens the long-named
// file when a Windows program writes to the alias. The aliases here are what Wine 8 lists
// for these names (`wine cmd /c dir /x`).
TEST_F(WindowsConverterTest, AWindowsShortNameOfAnotherFileIsAskedAboutInBothDirections)
{
    Put("victim_longname.qov");
    Put("VICT~D3C.pcx");
    Put("holiday_photo_2026.pcx");
    Put("HOLI~JFW.qov");
    Start();
    Select(form->FileListPCX, "VICT~D3C.pcx");
    answers->Answer(MsgResult::No);
    form->BtnConvert->click();
    Select(form->FileListQOV, "HOLI~JFW.qov");
    answers->Answer(MsgResult::No);
    form->BtnLoad->click();

    ASSERT_EQ(boxes.size(), 2u);
    ExpectBox(0, "VICT~D3C.qov is the Windows short name of victim_longname.qov. Overwrite it?",
              "QOV file exists", MsgButtons::YesNo, MsgIcon::None);
    ExpectBox(1, "HOLI~JFW.pcx is the Windows short name of holiday_photo_2026.pcx. Overwrite it?",
              "PCX file exists", MsgButtons::YesNo, MsgIcon::None);
    EXPECT_TRUE(starter.starts.empty());
}

TEST_F(WindowsConverterTest, AShortNameOfNoEntryIsNoQuestion)
{
    Put("victim_longname.qov");
    Put("VICT~D3D.pcx"); // one letter off the alias
    Start();
    Select(form->FileListPCX, "VICT~D3D.pcx");
    form->BtnConvert->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(starter.starts.size(), 1u);
}

TEST_F(WindowsConverterTest, APrefixWineRefusesStartsNothingAndSaysWhy)
{
    Put("a.pcx");
    Set("WINEPREFIX", "pics/prefix");
    Start();
    Select(form->FileListPCX, "a.pcx");
    ::testing::internal::CaptureStderr();
    form->BtnConvert->click();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "QOVPCX.EXE: cannot start the converter " + converter +
                  ": WINEPREFIX pics/prefix is not an absolute path, which Wine needs\n");
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowsConverterTest, ANameWineCannotTakeStartsNothingAndSaysWhy)
{
    Put("a?b.pcx");
    Start();
    Select(form->FileListPCX, "a?b.pcx");
    ::testing::internal::CaptureStderr();
    form->BtnConvert->click();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "QOVPCX.EXE: cannot start the converter " + converter +
                  ": a Windows program cannot be given " + pics +
                  "/a?b.pcx: \"a?b.pcx\" holds a character that Windows does not allow in "
                  "names\n");
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainFormTest, TheRealStandInConverterWritesTheTarget)
{
    pics = NormalizePath(dir / "odd \"name\" \xff");
    testsupport::MakeDir(pics);
    const std::vector<std::uint8_t> bytes = testsupport::Pcx8Bit(3, 2);
    Put("a b.pcx", bytes);
    StartWithTheRealConverter();
    ASSERT_TRUE(platform::FileExists(form->ConverterPath())) << form->ConverterPath();

    Select(form->FileListPCX, "a b.pcx");
    form->BtnConvert->click();
    // The converter runs on its own; wait for its copy to be complete.
    const std::string target = pics + "/a b.qov";
    testsupport::WaitForContents(target, bytes);
    EXPECT_EQ(testsupport::ReadFile(target), bytes);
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
    form->BtnUpdatePCX->click();
    EXPECT_FALSE(form->BtnShow->isEnabled());
}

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
    Put("text.pcx", std::vector<std::uint8_t>(200, 'A'));
    Start();
    Select(form->FileListPCX, "small.pcx");
    form->BtnShow->click();
    ASSERT_EQ(form->Image->geometry(), QRect(0, 224, 20, 10));
    Select(form->FileListPCX, "text.pcx");
    form->BtnShow->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(form->Image->Picture().Empty());
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 20, 10));
}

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
    EXPECT_EQ(picture.ScanLine(19)[32], (19 + 32) % 16);
    // Colour 5 is (85, 170, 0) in the header: 6 bits each, shown as 4·v + 3.
    EXPECT_EQ(picture.ColourTable()[5], (platform::Rgb{87, 171, 3}));
}

struct ShowFailure {
    const char *what;
    QString text;
};

void PrintTo(const ShowFailure &c, std::ostream *os)
{
    *os << c.what;
}

class ShowFails : public MainFormTest, public ::testing::WithParamInterface<ShowFailure> {};

TEST_P(ShowFails, TheErrorIsShownAndThePreviewKept)
{
    Put("good.pcx", testsupport::Pcx8Bit(30, 20));
    // An 8-bit picture too short to hold its 769-byte palette trailer.
    auto shortFile = testsupport::Pcx8Bit(4, 2);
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
    EXPECT_EQ(form->BtnShow->isEnabled(), !yes);
}

INSTANTIATE_TEST_SUITE_P(Answers, DeleteAnswered, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Yes" : "No"; });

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
    Put("caf\xe9.pcx", testsupport::Pcx8Bit(7, 3));
    Start();
    Select(form->FileListPCX, "caf\xe9.pcx");
    EXPECT_TRUE(form->BtnShow->isEnabled());
    form->BtnShow->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 7, 3));
    form->BtnConvert->click();
    EXPECT_EQ(starter.starts, (std::vector<StartRecord>{
                                  {converter, {pics + "/caf\xe9.pcx", pics + "/caf\xe9.qov"}}}));
}

TEST_F(MainFormTest, AFolderThatVanishedIsReportedAndTheListsStay)
{
    testsupport::MakeDir(pics + "/sub");
    Put("a.pcx");
    Start();
    const int row = DirRow(pics + "/sub");
    ASSERT_GE(row, 0);
    ::rmdir((pics + "/sub").c_str());
    form->DirList->SetItemIndex(row);
    QTest::keyClick(form->DirList, Qt::Key_Return);
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(0, "File not found.", "Qovpcx", MsgButtons::Ok, MsgIcon::Stop);
    EXPECT_EQ(form->DirList->Directory(), pics);
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"a.pcx"});
}

} // namespace
