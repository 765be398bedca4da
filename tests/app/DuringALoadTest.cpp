// While a picture loads, the one thread lets events through now and then. No action
// runs inside the load, whatever asked for it; the user's input from before the progress
// box is held and lands after the load on what the user saw, or is dropped, with a word,
// when that changed meanwhile; work that waited for the load comes after it.

#include "AppTestSupport.h"

#include "app/MainUnit.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace app;
using namespace std::chrono_literals;

namespace {

class DuringALoad : public testsupport::FormFixture {
public:
    // For the tables' steps.
    using FormFixture::application;
    using FormFixture::form;
    using FormFixture::pics;
    using FormFixture::root;

    // The row's centre in the list's viewport.
    static QPoint RowCentre(QListWidget *list, int row)
    {
        return list->visualItemRect(list->item(row)).center();
    }

protected:
    DuringALoad() : FormFixture(testsupport::Pcx8Bit(7, 4)) {}

    void SetUp() override
    {
        FormFixture::SetUp();
        for (const char *name : {"c.pcx", "e.pcx"})
            Put(name);
        Put("big.pcx", testsupport::PcxFlatTrueColour(3000, 2000));
        testsupport::MakeDir(pics + "/sub");
        testsupport::MakeDir(root + "/other drive");
        Start({{"/", ""}, {root + "/other drive", "other"}});
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // The user is at the window, as when typing into it.
        application->ApplicationStateChanged(Qt::ApplicationActive);
        form->SetLoadProgressDelay(0ms);
    }

    // Shows big.pcx and runs what while the load runs, at the first moment it lets
    // events through (before its progress box is up). Fails the test when what did not
    // run inside the load.
    void WhileLoading(const std::function<void()> &what)
    {
        bool ran = false;
        QTimer::singleShot(0, form.get(), [&] {
            EXPECT_FALSE(application->MayAct()) << "not inside the load";
            what();
            ran = true;
        });
        Select(form->FileListPCX, "big.pcx");
        form->BtnShow->click();
        ASSERT_TRUE(ran);
    }

    // What an action would have changed.
    struct World {
        std::size_t boxes, starts;
        std::uint64_t reads;
        std::string dir, drive;
        bool cPcx, ePcx;
        QRect image;
        bool operator==(const World &) const = default;
    };
    World Now() const
    {
        return {boxes.size(),
                starter.starts.size(),
                form->InputContext(),
                form->DirList->Directory(),
                form->DriveCmb->Drive(),
                testsupport::Exists(pics + "/c.pcx"),
                testsupport::Exists(pics + "/e.pcx"),
                form->Image->geometry()};
    }
};

// ---- Nothing runs inside a load

enum class Source { Click, Key, AccessiblePress, Timer };

struct ButtonCase {
    const char *what;
    QPushButton *Ui::MainForm::*button;
    Source source;
};

void PrintTo(const ButtonCase &c, std::ostream *os)
{
    *os << c.what;
}

class ButtonDuringALoad : public DuringALoad, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonDuringALoad, DoesNothingInsideIt)
{
    const ButtonCase &c = GetParam();
    QPushButton *button = (*form).*(c.button);
    Select(form->FileListPCX, "c.pcx");
    // A held click or key lands after the load: its question is answered No.
    answers->Answer(MsgResult::No);
    answers->Answer(MsgResult::No);
    WhileLoading([&] {
        const World before = Now();
        QAccessibleActionInterface *actions =
            QAccessible::queryAccessibleInterface(button)->actionInterface();
        switch (c.source) {
        case Source::Click: QTest::mouseClick(button, Qt::LeftButton); break;
        case Source::Key: QTest::keyClick(button, Qt::Key_Space); break;
        case Source::AccessiblePress:
            // Offered no action, a press through the bus is answered as not done.
            EXPECT_TRUE(actions->actionNames().isEmpty());
            actions->doAction(QAccessibleActionInterface::pressAction());
            break;
        case Source::Timer: button->click(); break;
        }
        EXPECT_EQ(Now(), before);
    });
    if (c.source == Source::AccessiblePress || c.source == Source::Timer) {
        // Refused, not put off: nothing comes of it afterwards either.
        const World after = Now();
        QTest::qWait(300); // longer than a press through the bus takes to click
        EXPECT_EQ(Now(), after);
        EXPECT_TRUE(boxes.empty());
    }
    EXPECT_TRUE(
        QAccessible::queryAccessibleInterface(button)->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
}

std::vector<ButtonCase> ButtonCases()
{
    const std::pair<const char *, QPushButton * Ui::MainForm::*> buttons[] = {
        {"Show", &Ui::MainForm::BtnShow},
        {"Delete", &Ui::MainForm::BtnDelete},
        {"Convert To QOV", &Ui::MainForm::BtnConvert},
        {"Convert To PCX", &Ui::MainForm::BtnLoad},
        {"Update QOV", &Ui::MainForm::BtnUpdateQOV},
        {"Update PCX", &Ui::MainForm::BtnUpdatePCX}};
    const std::pair<const char *, Source> sources[] = {
        {"click", Source::Click},
        {"key", Source::Key},
        {"accessible press", Source::AccessiblePress},
        {"timer", Source::Timer}};
    static std::vector<std::string> names;
    std::vector<ButtonCase> cases;
    names.reserve(std::size(buttons) * std::size(sources));
    for (const auto &[button, member] : buttons)
        for (const auto &[source, kind] : sources) {
            names.push_back(std::string(button) + " by " + source);
            cases.push_back({names.back().c_str(), member, kind});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sources, ButtonDuringALoad, ::testing::ValuesIn(ButtonCases()),
                         [](const auto &info) { return testsupport::CaseName(info.param.what); });

struct OtherCase {
    const char *what;
    std::function<void(DuringALoad &)> act;
};

void PrintTo(const OtherCase &c, std::ostream *os)
{
    *os << c.what;
}

class OtherActionDuringALoad : public DuringALoad,
                               public ::testing::WithParamInterface<OtherCase> {};

TEST_P(OtherActionDuringALoad, DoesNothingInsideIt)
{
    answers->Answer(MsgResult::No);
    WhileLoading([&] {
        const World before = Now();
        GetParam().act(*this);
        EXPECT_EQ(Now(), before);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Sources, OtherActionDuringALoad,
    ::testing::Values(
        OtherCase{"another drive picked",
                  [](DuringALoad &t) {
                      // As the drop-down list does it: the choice shown, then told.
                      t.form->DriveCmb->setCurrentIndex(1);
                      QMetaObject::invokeMethod(t.form->DriveCmb, "activated", Q_ARG(int, 1));
                      EXPECT_EQ(t.form->DriveCmb->currentIndex(), 0); // shown as it was
                  }},
        OtherCase{"a folder opened by a timer",
                  [](DuringALoad &t) {
                      t.form->DirList->SetItemIndex(t.form->DirList->Count() - 1); // sub
                      t.form->DirList->OpenSelected();
                  }},
        OtherCase{"a folder opened with Enter",
                  [](DuringALoad &t) {
                      t.form->DirList->SetItemIndex(t.form->DirList->Count() - 1);
                      QTest::keyClick(t.form->DirList, Qt::Key_Return);
                  }},
        OtherCase{"a file opened with Enter",
                  [](DuringALoad &t) { QTest::keyClick(t.form->FileListPCX, Qt::Key_Return); }},
        OtherCase{"a file opened with a double click",
                  [](DuringALoad &t) {
                      QTest::mouseDClick(t.form->FileListPCX->viewport(), Qt::LeftButton, {},
                                         DuringALoad::RowCentre(t.form->FileListPCX, 1));
                  }},
        OtherCase{"the user coming back",
                  [](DuringALoad &t) { t.application->ActivateWhenIdle(); }}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

// ---- Held input after the load

// The first scenario: a click on e.pcx and then Delete during the load, while a
// converter ends. The click and Delete land first, on e.pcx; the lists are read again
// after them.
TEST_F(DuringALoad, HeldInputLandsOnWhatTheUserSawBeforeWorkThatWaited)
{
    Select(form->FileListPCX, "c.pcx");
    form->BtnConvert->click(); // a converter that ends during the load
    ASSERT_EQ(starter.Running(), 1);
    starter.Write(0, {'q'});
    const std::uint64_t pcxReads = form->FileListPCX->Reads();
    answers->Answer(MsgResult::Yes);
    std::string askedAbout;
    answers->WhileOpen([&] { askedAbout = form->FileListPCX->FileName(); });
    WhileLoading([&] {
        QTest::mouseClick(form->FileListPCX->viewport(), Qt::LeftButton, {},
                          RowCentre(form->FileListPCX, 2)); // e.pcx
        QTest::mouseClick(form->BtnDelete, Qt::LeftButton);
        starter.EndAll();
    });
    EXPECT_EQ(askedAbout, pics + "/e.pcx");
    EXPECT_FALSE(testsupport::Exists(pics + "/e.pcx"));
    EXPECT_TRUE(testsupport::Exists(pics + "/c.pcx"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Are you sure you want to delete the file?");
    EXPECT_EQ(boxes[1].text, "File succesfully deleted");
    // The converter's end read both lists once, after the deletion's own re-read.
    EXPECT_EQ(form->FileListPCX->Reads(), pcxReads + 2);
    EXPECT_EQ(Names(form->FileListQOV), (std::vector<std::string>{"c.qov"}));
}

struct ChangeCase {
    const char *what;
    std::function<void(DuringALoad &)> change;
};

void PrintTo(const ChangeCase &c, std::ostream *os)
{
    *os << c.what;
}

class HeldInputAfterAChange : public DuringALoad,
                              public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(HeldInputAfterAChange, IsDroppedAndTheUserIsTold)
{
    Select(form->FileListPCX, "c.pcx");
    WhileLoading([&] {
        QTest::mouseClick(form->FileListPCX->viewport(), Qt::LeftButton, {},
                          RowCentre(form->FileListPCX, 2)); // e.pcx
        QTest::mouseClick(form->BtnDelete, Qt::LeftButton);
        GetParam().change(*this);
    });
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.empty()); // no Delete
    EXPECT_TRUE(testsupport::Exists(pics + "/c.pcx"));
    EXPECT_TRUE(testsupport::Exists(pics + "/e.pcx"));
    EXPECT_EQ(testsupport::LastAnnouncement(form.get()),
              "Input during the load was dropped: the lists changed");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, HeldInputAfterAChange,
    ::testing::Values(
        ChangeCase{"a list read again", [](DuringALoad &t) { t.form->FileListPCX->Update(); }},
        ChangeCase{"another folder",
                   [](DuringALoad &t) { t.form->DirList->SetDirectory(t.pics + "/sub"); }},
        ChangeCase{"another drive",
                   [](DuringALoad &t) { t.form->DirList->SetDrive(t.root + "/other drive"); }},
        ChangeCase{"the window left and come back to",
                   [](DuringALoad &t) {
                       t.application->ApplicationStateChanged(Qt::ApplicationInactive);
                       QTest::qWait(300); // away longer than a focus handover takes
                       t.application->ApplicationStateChanged(Qt::ApplicationActive);
                   }}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

TEST_F(DuringALoad, HeldInputIsKeptWhenNothingChanged)
{
    Select(form->FileListPCX, "c.pcx");
    answers->Answer(MsgResult::No);
    WhileLoading([&] {
        QTest::keyClick(form->FileListPCX, Qt::Key_Down); // big.pcx to c.pcx
        QTest::keyClick(form->FileListPCX, Qt::Key_Down); // to e.pcx
        QTest::mouseClick(form->BtnDelete, Qt::LeftButton);
    });
    EXPECT_EQ(form->FileListPCX->FileName(), pics + "/e.pcx");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Are you sure you want to delete the file?");
    EXPECT_EQ(testsupport::LastAnnouncement(form.get()), QString());
}

} // namespace
