#include "AppTestSupport.h"

#include "app/Application.h"
#include "platform/Exceptions.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <ostream>

using namespace app;

namespace {

struct TitleCase {
    std::string exeName;
    QString title;
};

void PrintTo(const TitleCase &c, std::ostream *os)
{
    *os << c.exeName;
}

class TitleRule : public ::testing::TestWithParam<TitleCase> {};

// The folder part goes first, so a dot in it does not count: /a.dir/My.Prog.exe leaves
// My.Prog.exe, which is cut at its first dot to My. A lower-case first letter is not raised.
TEST_P(TitleRule, NameUpToTheFirstDotFirstCharacterKeptRestLowerCase)
{
    EXPECT_EQ(TitleFromExeName(GetParam().exeName), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TitleRule,
    ::testing::Values(TitleCase{"/opt/tools/QOVPCX.EXE", "Qovpcx"},
                      TitleCase{"/opt/tools/Qovpcx.exe", "Qovpcx"},
                      TitleCase{"/home/ann/build/bin/qovpcx", "qovpcx"},
                      TitleCase{"/a.dir/My.Prog.exe", "My"}, TitleCase{"/x/.hidden", ""},
                      TitleCase{"/x/\xc3\x84PFEL.EXE", QString::fromUtf8("\xc3\x84pfel")},
                      TitleCase{"/x/AB\xff.exe", QString("Ab") + QChar(0xFFFD)}));

struct DotCase {
    std::string message;
    QString shown;
};

void PrintTo(const DotCase &c, std::ostream *os)
{
    *os << c.message;
}

class DotRule : public ::testing::TestWithParam<DotCase> {};

// The dot is 0x2E. A last character above it, such as t or the slash (0x2F), gets a dot added; the
// exclamation mark (0x21), the hyphen (0x2D) and the dot itself do not. An empty text stays empty.
TEST_P(DotRule, ADotFollowsATextWhoseLastCharacterSortsAboveTheDot)
{
    EXPECT_EQ(ExceptionBoxText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DotRule,
    ::testing::Values(DotCase{"File not found", "File not found."},
                      DotCase{"Not a valid PCX file!", "Not a valid PCX file!"}, DotCase{"", ""},
                      DotCase{"Ends.", "Ends."}, DotCase{"I/O error 131", "I/O error 131."},
                      DotCase{"(x)", "(x)"}, DotCase{"a-", "a-"}, DotCase{"a/", "a/."}));

class ApplicationTest : public ::testing::Test, protected testsupport::WithQtApp {
protected:
    void SetUp() override
    {
        application.SetDialogs(std::make_unique<testsupport::ScriptedDialogs>(boxes));
        QObject::connect(&application, &TApplication::Activated, [this] { ++activations; });
    }
    // Declared before application so that it outlives it: the dialogs handed to application hold a
    // reference to this list.
    std::vector<MessageRequest> boxes;
    TApplication application{"/opt/tools/QOVPCX.EXE"};
    int activations = 0;
};

TEST_F(ApplicationTest, AnEscapingExceptionIsShownInAStopBoxWithTheTitle)
{
    // Guard returns normally after an exception, so the second call still runs. It is not given
    // the application, yet its boxes reach the fixture's dialogs.
    Guard([] { throw platform::EInOutError(2); });
    Guard([] { throw platform::EInvalidGraphicOperation("Scan line index out of range"); });
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "File not found.");
    EXPECT_EQ(boxes[0].caption, "Qovpcx");
    EXPECT_EQ(boxes[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(boxes[0].icon, MsgIcon::Stop);
    EXPECT_EQ(boxes[1].text, "Scan line index out of range.");
}

TEST_F(ApplicationTest, GuardRunsTheCodeToTheEndWhenNothingEscapes)
{
    bool ran = false;
    Guard([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ApplicationTest, ActivationIsRaisedEachTimeTheProgramBecomesActive)
{
    application.ApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(activations, 1);
    application.ApplicationStateChanged(Qt::ApplicationActive); // no change of state
    EXPECT_EQ(activations, 1);
    // Going inactive raises nothing itself; it only makes the next active state count as a change.
    application.ApplicationStateChanged(Qt::ApplicationInactive);
    application.ApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(activations, 2);
}

// A box whose opening and closing moves the focus through "no active window" on the way.
class FocusHandoverDialogs : public Dialogs {
public:
    explicit FocusHandoverDialogs(TApplication &app) : app_(app) {}
    MsgResult MessageBox(const MessageRequest &) override
    {
        app_.ApplicationStateChanged(Qt::ApplicationInactive);
        app_.ApplicationStateChanged(Qt::ApplicationActive);
        // The box ends in the inactive state, so the active state reported after it looks just
        // like a return from another program.
        app_.ApplicationStateChanged(Qt::ApplicationInactive); // closing: focus in transit
        return MsgResult::Yes;
    }

private:
    TApplication &app_;
};

TEST_F(ApplicationTest, OwnMessageBoxesOpeningAndClosingRaiseNoActivation)
{
    application.ApplicationStateChanged(Qt::ApplicationActive);
    ASSERT_EQ(activations, 1);
    application.SetDialogs(std::make_unique<FocusHandoverDialogs>(application));
    application.MessageBox("Are you sure you want to delete the file?", "Confirm delete",
                           MsgButtons::YesNo);
    // This change still belongs to the closed box and must not count; the next inactive and active
    // pair does.
    application.ApplicationStateChanged(Qt::ApplicationActive); // the window has the focus again
    EXPECT_EQ(activations, 1);
    // Coming back from another program afterwards is an activation again.
    application.ApplicationStateChanged(Qt::ApplicationInactive);
    application.ApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(activations, 2);
}

// Records the order in which the activation and the input arrive.
class PressRecorder : public QWidget {
public:
    explicit PressRecorder(std::vector<std::string> &log) : log_(log) {}

protected:
    void mousePressEvent(QMouseEvent *) override { log_.push_back("press"); }
    void keyPressEvent(QKeyEvent *) override { log_.push_back("key"); }

private:
    std::vector<std::string> &log_;
};

TEST_F(ApplicationTest, ComingBackWithAClickActivatesBeforeTheClickIsHandled)
{
    std::vector<std::string> log;
    QObject::connect(&application, &TApplication::Activated, [&] { log.push_back("activate"); });
    PressRecorder widget(log);
    widget.resize(50, 50);
    application.ApplicationStateChanged(Qt::ApplicationInactive);
    // The clicks arrive while the last reported state is still inactive. The first raises the
    // activation itself, ahead of its press; the second adds only a press, and the late active
    // report adds nothing.
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    application.ApplicationStateChanged(Qt::ApplicationActive); // the window system catches up
    application.ApplicationStateChanged(Qt::ApplicationInactive);
    QTest::keyClick(&widget, Qt::Key_A);
    EXPECT_EQ(log, (std::vector<std::string>{"activate", "press", "press", "activate", "key"}));
}

} // namespace
