// The window under the keyboard and the mouse, with real key and mouse events: what
// changes a list's selection, Enter on a focused button, the first move in a list without
// a selection, Enter and a double click on a file, the preview under the keyboard, long
// names, and a re-read called for while one of the program's boxes is open, by a
// converter that ends or by the user coming back.

#include "AppTestSupport.h"

#include "app/MainUnit.h"
#include "app/Paths.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using namespace app;

namespace {

class WindowInputTest : public testsupport::FormFixture {
protected:
    WindowInputTest() : FormFixture({'x'}) {}

    // Starts the window over the given PCX files, shown, with the PCX list's change
    // events counted.
    void ShowOver(const std::vector<std::string> &names)
    {
        for (const auto &name : names)
            Put(name);
        Start();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Active already, so that no click below is taken for the user coming back.
        application->ApplicationStateChanged(Qt::ApplicationActive);
        auto handler = form->FileListPCX->OnChange;
        form->FileListPCX->OnChange = [this, handler] {
            ++changes;
            handler();
        };
    }
    QPoint RowCentre(const TFolderListBox *list, int row) const
    {
        return list->visualItemRect(list->item(row)).center();
    }

    int changes = 0;
};

// ---- What changes a selection

// One step of the user's: a click (plain or with Ctrl) on a row or on the list's blank
// part below the last row, or a key.
struct Step {
    enum Kind { Click, CtrlClick, ClickBlank, Key } kind;
    int arg = 0; // the row, or the key
};

struct SelectionCase {
    const char *what;
    int entries;
    std::vector<Step> steps;
    int selected; // row selected at the end, or -1
    int changes;  // change events raised
};

void PrintTo(const SelectionCase &c, std::ostream *os)
{
    *os << c.what;
}

class Selection : public WindowInputTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(Selection, ChangesOnlyWhenTheUserMovesToAnotherEntry)
{
    const SelectionCase &c = GetParam();
    std::vector<std::string> names;
    for (int i = 0; i < c.entries; ++i)
        names.push_back(std::string(1, char('a' + i)) + ".pcx");
    ShowOver(names);
    auto *list = form->FileListPCX;
    list->setFocus();
    for (const Step &step : c.steps) {
        switch (step.kind) {
        case Step::Click:
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, step.arg));
            break;
        case Step::CtrlClick:
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              RowCentre(list, step.arg));
            break;
        case Step::ClickBlank:
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              QPoint(20, list->viewport()->height() - 3));
            break;
        case Step::Key: QTest::keyClick(list, Qt::Key(step.arg)); break;
        }
    }
    EXPECT_EQ(list->ItemIndex(), c.selected);
    EXPECT_EQ(changes, c.changes);
    // A selection that stays names its file for Show, Convert and Delete alike.
    EXPECT_EQ(list->FileName(), c.selected < 0 ? "" : pics + "/" + names[std::size_t(c.selected)]);
    EXPECT_EQ(form->BtnShow->isEnabled(), c.selected >= 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Selection,
    ::testing::Values(
        SelectionCase{"a click selects", 3, {{Step::Click, 1}}, 1, 1},
        SelectionCase{
            "a click on the blank part keeps it", 3, {{Step::Click, 1}, {Step::ClickBlank}}, 1, 1},
        SelectionCase{"a ctrl click on the selected entry keeps it",
                      3,
                      {{Step::Click, 1}, {Step::CtrlClick, 1}},
                      1,
                      1},
        SelectionCase{"a ctrl click on another entry moves it",
                      3,
                      {{Step::Click, 1}, {Step::CtrlClick, 2}},
                      2,
                      2},
        SelectionCase{"a click on the blank part of a list without a selection",
                      3,
                      {{Step::ClickBlank}},
                      -1,
                      0},
        SelectionCase{"down without a selection selects the first entry",
                      3,
                      {{Step::Key, Qt::Key_Down}},
                      0,
                      1},
        SelectionCase{"down in a one entry list", 1, {{Step::Key, Qt::Key_Down}}, 0, 1},
        SelectionCase{"home in a one entry list", 1, {{Step::Key, Qt::Key_Home}}, 0, 1},
        SelectionCase{"up without a selection", 3, {{Step::Key, Qt::Key_Up}}, 0, 1},
        SelectionCase{"end without a selection", 3, {{Step::Key, Qt::Key_End}}, 2, 1},
        SelectionCase{"page down without a selection goes a page from the top",
                      40,
                      {{Step::Key, Qt::Key_PageDown}},
                      11,
                      1}, // the first page's last row
        SelectionCase{"down then down moves on",
                      3,
                      {{Step::Key, Qt::Key_Down}, {Step::Key, Qt::Key_Down}},
                      1,
                      2}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

TEST_F(WindowInputTest, AListReachedWithTabAfterAReReadSelectsFromTheTopOnDown)
{
    ShowOver({"a.pcx", "b.pcx"});
    auto *list = form->FileListPCX;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, 1));
    form->BtnUpdatePCX->click(); // the re-read clears the selection
    form->BtnConvert->setFocus();
    QTest::keyClick(form->BtnConvert, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->FileName(), pics + "/a.pcx");
}

TEST_F(WindowInputTest, EveryListShowsItsFocusOnItsSelectedRow)
{
    ShowOver({"a.pcx"});
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->FileListPCX->SetItemIndex(0);
    for (TFolderListBox *list : {static_cast<TFolderListBox *>(form->DirList),
                                 static_cast<TFolderListBox *>(form->FileListPCX)}) {
        ASSERT_GE(list->ItemIndex(), 0);
        const QRect row = list->visualItemRect(list->item(list->ItemIndex()));
        form->BtnLoad->setFocus();
        const QImage without = list->viewport()->grab(row).toImage();
        list->setFocus();
        ASSERT_TRUE(list->hasFocus());
        const QImage with = list->viewport()->grab(row).toImage();
        // A frame that stands out from the selection's colour, not a shade of it.
        int standingOut = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                standingOut += std::abs(qGray(with.pixel(x, y)) - qGray(without.pixel(x, y))) > 80;
        EXPECT_GE(standingOut, row.width() / 2) << list->objectName().toStdString();
    }
}

// ---- Keys on buttons

struct ButtonKeyCase {
    const char *what;
    Qt::Key key;
};

void PrintTo(const ButtonKeyCase &c, std::ostream *os)
{
    *os << c.what;
}

class ButtonKey : public WindowInputTest, public ::testing::WithParamInterface<ButtonKeyCase> {};

TEST_P(ButtonKey, PressesTheFocusedButton)
{
    ShowOver({"a.pcx"});
    Put("new.pcx");
    Put("new.qov");
    form->BtnUpdatePCX->setFocus();
    QTest::keyClick(form->BtnUpdatePCX, GetParam().key);
    EXPECT_EQ(Names(form->FileListPCX), (std::vector<std::string>{"a.pcx", "new.pcx"}));
    EXPECT_TRUE(Names(form->FileListQOV).empty()); // the other Update was not pressed

    // The same key in a list presses no button: there is no default button.
    Put("newer.pcx");
    form->FileListPCX->setFocus();
    QTest::keyClick(form->FileListPCX, GetParam().key);
    EXPECT_EQ(Names(form->FileListPCX), (std::vector<std::string>{"a.pcx", "new.pcx"}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(starter.starts.empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, ButtonKey,
                         ::testing::Values(ButtonKeyCase{"return", Qt::Key_Return},
                                           ButtonKeyCase{"keypad enter", Qt::Key_Enter},
                                           ButtonKeyCase{"space", Qt::Key_Space}),
                         [](const auto &info) { return testsupport::CaseName(info.param.what); });

TEST_F(WindowInputTest, EnterOnAFocusedDeleteButtonAsksAboutTheSelectedFile)
{
    ShowOver({"a.pcx", "b.pcx"});
    QTest::mouseClick(form->FileListPCX->viewport(), Qt::LeftButton, {},
                      RowCentre(form->FileListPCX, 1));
    form->BtnDelete->setFocus();
    answers->Answer(MsgResult::Yes);
    QTest::keyClick(form->BtnDelete, Qt::Key_Return);
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Confirm delete");
    EXPECT_FALSE(testsupport::Exists(pics + "/b.pcx"));
    EXPECT_TRUE(testsupport::Exists(pics + "/a.pcx"));
}

// ---- Enter and a double click on a file

// How the user opens an entry of a list: Enter (or the keypad's), or a double click.
struct OpenCase {
    const char *what;
    enum { Return, KeypadEnter, DoubleClick } how;
};

void PrintTo(const OpenCase &c, std::ostream *os)
{
    *os << c.what;
}

class OpenEntry : public WindowInputTest, public ::testing::WithParamInterface<OpenCase> {
protected:
    void Open(TFileListBox *list, int row)
    {
        list->setFocus();
        switch (GetParam().how) {
        case OpenCase::Return: QTest::keyClick(list, Qt::Key_Return); break;
        case OpenCase::KeypadEnter: QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier); break;
        case OpenCase::DoubleClick:
            // A double click is a click, then a press that Qt reports as a double click.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, row));
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, row));
            break;
        }
    }
};

TEST_P(OpenEntry, OnAPcxFileShowsItAsShowDoes)
{
    Put("a.pcx", testsupport::Pcx8Bit(30, 20));
    Put("b.pcx", testsupport::Pcx8Bit(50, 40));
    ShowOver({});
    auto *list = form->FileListPCX;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, 1));
    Open(list, 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->Image->Picture().Width(), 50);
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 50, 40));
    EXPECT_EQ(list->ItemIndex(), 1); // opening moves nothing
}

TEST_P(OpenEntry, OnAFileThatIsGoneGivesShowsBox)
{
    Put("a.pcx", testsupport::Pcx8Bit(30, 20));
    Put("gone.pcx", testsupport::Pcx8Bit(30, 20));
    ShowOver({});
    auto *list = form->FileListPCX;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, 1));
    ASSERT_TRUE(form->BtnShow->isEnabled());
    ::unlink((pics + "/gone.pcx").c_str());
    Open(list, 1);
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(0, "File not found.", "Qovpcx", MsgButtons::Ok, MsgIcon::Stop);
    EXPECT_TRUE(form->Image->Picture().Empty());
}

TEST_P(OpenEntry, DoesNothingWhileShowIsDisabled)
{
    // Selecting a file that is gone leaves Show disabled; opening it is pressing Show.
    Put("gone.pcx", testsupport::Pcx8Bit(30, 20));
    ShowOver({});
    ::unlink((pics + "/gone.pcx").c_str());
    auto *list = form->FileListPCX;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, 0));
    ASSERT_EQ(list->ItemIndex(), 0);
    ASSERT_FALSE(form->BtnShow->isEnabled());
    Open(list, 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(form->Image->Picture().Empty());
}

TEST_P(OpenEntry, OnAQovFileStartsNoConverterAndShowsNothing)
{
    Put("a.qov", testsupport::Pcx8Bit(30, 20));
    Put("b.pcx", testsupport::Pcx8Bit(30, 20));
    ShowOver({});
    QTest::mouseClick(form->FileListPCX->viewport(), Qt::LeftButton, {},
                      RowCentre(form->FileListPCX, 0));
    auto *list = form->FileListQOV;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, 0));
    Open(list, 0);
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(form->Image->Picture().Empty());
    EXPECT_EQ(list->ItemIndex(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, OpenEntry,
                         ::testing::Values(OpenCase{"return", OpenCase::Return},
                                           OpenCase{"keypad enter", OpenCase::KeypadEnter},
                                           OpenCase{"double click", OpenCase::DoubleClick}),
                         [](const auto &info) { return testsupport::CaseName(info.param.what); });

TEST_F(WindowInputTest, EnterInThePcxListWithoutASelectionShowsNothing)
{
    Put("a.pcx", testsupport::Pcx8Bit(30, 20));
    ShowOver({});
    auto *list = form->FileListPCX;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, 0));
    form->BtnUpdatePCX->click(); // no selection, Show still enabled
    ASSERT_TRUE(form->BtnShow->isEnabled());
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    // A double click on the blank part below the entries neither.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       QPoint(20, list->viewport()->height() - 3));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(form->Image->Picture().Empty());
}

// ---- The preview under the keyboard

TEST_F(WindowInputTest, TabReachesThePreviewAfterTheLastButtonAndGoesOnToTheFirstList)
{
    ShowOver({});
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->BtnUpdatePCX->setFocus();
    QTest::keyClick(form->BtnUpdatePCX, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->Image);
    QTest::keyClick(form->Image, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->FileListQOV);
    QTest::keyClick(form->FileListQOV, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), form->Image);
}

// A key on the focused preview and where it leaves the window's scroll bars, from where
// the previous key left them.
struct ScrollKeyCase {
    Qt::Key key;
    const char *what;
    enum Where { Zero, Step, TwoSteps, Page, Max } vertical, horizontal;
};

TEST_F(WindowInputTest, TheFocusedPreviewScrollsTheWindowFromTheKeyboard)
{
    Put("big.pcx", testsupport::PcxFlatTrueColour(2000, 1500));
    ShowOver({});
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->FileListPCX->SetItemIndex(0);
    form->BtnShow->click();
    ASSERT_EQ(form->Image->Picture().Width(), 2000);
    form->Image->setFocus();
    ASSERT_TRUE(form->Image->hasFocus());
    QScrollBar *v = form->FormScrollBox->verticalScrollBar();
    QScrollBar *h = form->FormScrollBox->horizontalScrollBar();
    ASSERT_GT(v->maximum(), 2 * v->pageStep());
    ASSERT_GT(h->maximum(), 2 * h->singleStep());
    const auto at = [&](ScrollKeyCase::Where where, const QScrollBar *bar) {
        switch (where) {
        case ScrollKeyCase::Zero: return 0;
        case ScrollKeyCase::Step: return bar->singleStep();
        case ScrollKeyCase::TwoSteps: return 2 * bar->singleStep();
        case ScrollKeyCase::Page: return bar->pageStep();
        case ScrollKeyCase::Max: return bar->maximum();
        }
        return -1;
    };
    using W = ScrollKeyCase;
    const ScrollKeyCase steps[] = {
        {Qt::Key_Down, "down", W::Step, W::Zero},
        {Qt::Key_Down, "down again", W::TwoSteps, W::Zero},
        {Qt::Key_Up, "up", W::Step, W::Zero},
        {Qt::Key_Home, "home", W::Zero, W::Zero},
        {Qt::Key_PageDown, "page down", W::Page, W::Zero},
        {Qt::Key_PageUp, "page up", W::Zero, W::Zero},
        {Qt::Key_End, "end", W::Max, W::Zero},
        {Qt::Key_Right, "right", W::Max, W::Step},
        {Qt::Key_Right, "right again", W::Max, W::TwoSteps},
        {Qt::Key_Left, "left", W::Max, W::Step},
        {Qt::Key_Home, "home again", W::Zero, W::Step},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        QTest::keyClick(form->Image, step.key);
        EXPECT_EQ(v->value(), at(step.vertical, v));
        EXPECT_EQ(h->value(), at(step.horizontal, h));
        EXPECT_TRUE(form->Image->hasFocus()); // the keys scroll, they do not move the focus
    }
}

// ---- Long names

// The tooltip the list shows over a row, as a real hover asks for it.
QString HoverTip(TFolderListBox *list, int row)
{
    QToolTip::hideText();
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST_F(WindowInputTest, FileNamesThatAreCutShowTheirWholeNameAsATooltip)
{
    const std::string longName = "picture_0001 with a rather long name that does not fit.pcx";
    ShowOver({"a.pcx", longName});
    auto *list = form->FileListPCX;
    EXPECT_EQ(HoverTip(list, 0), "");
    EXPECT_EQ(HoverTip(list, 1), DisplayName(longName));
    EXPECT_EQ(list->geometry(), QRect(424, 24, 145, 161));
}

TEST_F(WindowInputTest, DeepFoldersStayInViewAndEveryFolderShowsItsPath)
{
    std::string deep = pics + "/a folder whose name is far longer than the list is wide";
    testsupport::MakeDir(deep);
    for (int level = 0; level < 18; ++level) {
        deep += "/level " + std::to_string(level);
        testsupport::MakeDir(deep);
    }
    testsupport::MakeDir(deep + "/below");
    ShowOver({});
    form->DirList->SetDirectory(deep);
    auto *list = form->DirList;
    const int current = DirRow(deep);
    ASSERT_GE(current, 18);
    // The current folder and its subfolder start in the left half of the list, which
    // keeps its designed size.
    const int level = current; // the root is level 0
    EXPECT_LE(list->IndentPerLevel() * (level + 1), list->viewport()->width() / 2);
    EXPECT_EQ(list->geometry(), QRect(8, 8, 145, 153));
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(current))));
    EXPECT_EQ(HoverTip(list, current), DisplayName(deep));
    EXPECT_EQ(HoverTip(list, 0), "/");
    // A shallow folder keeps the full indent.
    form->DirList->SetDirectory(pics);
    EXPECT_EQ(list->IndentPerLevel(), 8);
}

// ---- A re-read called for while a box is open

// The user asks to delete a.pcx; while the question is open, 0.pcx is written and
// something calls for the lists to be read again. The re-read waits until the box's
// handler has finished, and comes once.
class WhileABoxIsOpen;

struct ReReadCause {
    const char *what;
    // Lists a.pcx and b.pcx and selects a.pcx.
    void (*prepare)(WhileABoxIsOpen &);
    // While the question is open: what comes before 0.pcx is written, and what calls for
    // the re-read after it.
    void (*before)(WhileABoxIsOpen &);
    void (*cause)(WhileABoxIsOpen &);
    // Once the boxes have closed: what must bring no more re-reads, where the cause has
    // such an aftermath.
    void (*afterwards)(WhileABoxIsOpen &);
};

void PrintTo(const ReReadCause &c, std::ostream *os)
{
    *os << c.what;
}

class WhileABoxIsOpen : public WindowInputTest, public ::testing::WithParamInterface<ReReadCause> {
public:
    static std::vector<ReReadCause> Causes();
};

std::vector<ReReadCause> WhileABoxIsOpen::Causes()
{
    return {
        {.what = "a converter ends",
         .prepare =
             [](WhileABoxIsOpen &t) {
                 t.Put("a.pcx");
                 t.Put("b.pcx");
                 t.Put("b.qov");
                 t.Start();
                 t.Select(t.form->FileListPCX, "b.pcx");
                 t.answers->Answer(MsgResult::Yes); // overwrite b.qov
                 t.form->BtnConvert->click();
                 ASSERT_EQ(t.starter.Running(), 1);
                 t.Select(t.form->FileListPCX, "a.pcx");
             },
         .before = [](WhileABoxIsOpen &) {},
         .cause = [](WhileABoxIsOpen &t) { t.starter.EndAll(); },
         .afterwards = nullptr},
        {.what = "the user comes back",
         .prepare =
             [](WhileABoxIsOpen &t) {
                 t.ShowOver({"a.pcx", "b.pcx"});
                 QTest::mouseClick(t.form->FileListPCX->viewport(), Qt::LeftButton, {},
                                   t.RowCentre(t.form->FileListPCX, 0));
             },
         .before =
             [](WhileABoxIsOpen &t) {
                 // Off to another program.
                 t.application->ApplicationStateChanged(Qt::ApplicationInactive);
                 // Away longer than the program takes a focus change for passing between
                 // its own windows (TApplication::kFocusHandover, 150 ms), so that coming
                 // back counts as a visit to another program.
                 QTest::qWait(300);
             },
         // And back.
         .cause =
             [](WhileABoxIsOpen &t) {
                 t.application->ApplicationStateChanged(Qt::ApplicationActive);
             },
         // The window active again as the boxes close.
         .afterwards =
             [](WhileABoxIsOpen &t) {
                 t.application->ApplicationStateChanged(Qt::ApplicationActive);
             }},
    };
}

TEST_P(WhileABoxIsOpen, AReReadWaitsForTheBoxsHandlerAndComesOnce)
{
    const ReReadCause &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(c.prepare(*this));
    QSignalSpy qovReads(form->FileListQOV->model(), &QAbstractItemModel::modelReset);
    std::vector<std::string> listedWhileOpen;
    answers->WhileOpen([&] {
        c.before(*this);
        Put("0.pcx"); // a re-read would list it first, under the selection's row
        c.cause(*this);
        listedWhileOpen = Names(form->FileListPCX);
    });
    answers->Answer(MsgResult::Yes);
    form->BtnDelete->click();

    EXPECT_EQ(listedWhileOpen, (std::vector<std::string>{"a.pcx", "b.pcx"})); // not re-read then
    EXPECT_FALSE(testsupport::Exists(pics + "/a.pcx")); // the file that was confirmed
    EXPECT_TRUE(testsupport::Exists(pics + "/0.pcx"));
    EXPECT_EQ(qovReads.size(), 1); // once, after the handler
    EXPECT_EQ(Names(form->FileListPCX), (std::vector<std::string>{"0.pcx", "b.pcx"}));
    if (c.afterwards) {
        c.afterwards(*this);
        EXPECT_EQ(qovReads.size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, WhileABoxIsOpen, ::testing::ValuesIn(WhileABoxIsOpen::Causes()),
                         [](const auto &info) { return testsupport::CaseName(info.param.what); });

} // namespace
