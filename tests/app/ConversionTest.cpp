// Conversions with converters that run for real, as shell scripts: what they are given,
// how they end, and what the world does meanwhile. Whatever happens, the user's folder
// holds either what it held or the converted file in the one place agreed to, and no
// staging folder is left.

#include "AppTestSupport.h"

#include "app/MainUnit.h"
#include "app/Staging.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace app;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(const std::string &text)
{
    return {text.begin(), text.end()};
}

class ConversionTest : public testsupport::FormFixture {
protected:
    ConversionTest() : FormFixture(Of("picture")) {}
    void SetUp() override
    {
        FormFixture::SetUp();
        go = root + "/go";
        ::setenv("QOVPCX_TEST_GO", go.c_str(), 1);
        testsupport::WriteFile(root + "/outside.txt", std::string("keep me"));
    }
    void TearDown() override
    {
        ::unsetenv("QOVPCX_TEST_GO");
        FormFixture::TearDown();
    }
    // Lets a converter that waits for it go on.
    void Go() const { testsupport::WriteFile(go, std::string()); }
    bool WaitUntilDone() const
    {
        return QTest::qWaitFor([&] { return form->RunningConversions() == 0; }, 30000);
    }

    std::string go;
};

// Waits for the test to let it go, then copies its first argument to its second.
constexpr const char *kWaitThenCopy =
    "while [ ! -e \"$QOVPCX_TEST_GO\" ]; do sleep 0.02; done\ncat \"$1\" >\"$2\"\n";

struct EndingCase {
    const char *what;
    const char *script;
    const char *why;
};

void PrintTo(const EndingCase &c, std::ostream *os)
{
    *os << c.what;
}

class ConverterEnds : public ConversionTest, public ::testing::WithParamInterface<EndingCase> {};

// The old target stays whole however the converter goes wrong: it never wrote there.
TEST_P(ConverterEnds, BadlyAndTheOldTargetStaysWhole)
{
    const EndingCase &c = GetParam();
    Put("sky.pcx");
    testsupport::WriteFile(pics + "/sky.qov", std::string("old picture"));
    StartBesideScript(c.script);
    Select(form->FileListPCX, "sky.pcx");
    answers->Answer(MsgResult::Yes);
    ::testing::internal::CaptureStderr();
    form->BtnConvert->click();
    ASSERT_TRUE(WaitUntilDone());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "QOVPCX.EXE: the converter made no sky.qov from sky.pcx in " + pics + ": " + c.why +
                  "\n");
    EXPECT_EQ(testsupport::ReadFile(pics + "/sky.qov"), Of("old picture"));
    EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
    EXPECT_EQ(boxes.size(), 1u); // the question only
}

INSTANTIATE_TEST_SUITE_P(
    Converters, ConverterEnds,
    ::testing::Values(EndingCase{"fails half way", "printf half >\"$2\"\nexit 4\n",
                                 "it ended with status 4"},
                      EndingCase{"is killed", "printf half >\"$2\"\nkill -KILL $$\n",
                                 "it was killed by signal 9 (Killed)"},
                      EndingCase{"writes nothing", "exit 0\n", "it wrote no file"},
                      EndingCase{"writes a folder", "mkdir \"$2\"\n", "it wrote no file"}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

// The converter is given two paths in a folder of the program's own and nothing else:
// it cannot name a file of the user's, and what it leaves there goes.
TEST_F(ConversionTest, TheConverterSeesOnlyItsStagingFolder)
{
    Put("sky.pcx");
    StartBesideScript("printf '%s\\n' \"$@\" >\"$QOVPCX_TEST_GO.args\"\n"
                      "ls -A \"$(dirname \"$1\")\" >\"$QOVPCX_TEST_GO.ls\"\n"
                      "stat -L -c %a \"$(dirname \"$1\")\" >\"$QOVPCX_TEST_GO.mode\"\n"
                      "mkdir \"$(dirname \"$1\")/work\" && touch \"$(dirname \"$1\")/work/tmp\"\n"
                      "chmod 500 \"$(dirname \"$1\")/work\"\n"
                      "cat \"$1\" >\"$2\"\n");
    QSignalSpy finished(form.get(), &TMainForm::Finished);
    Select(form->FileListPCX, "sky.pcx");
    form->BtnConvert->click();
    ASSERT_TRUE(WaitUntilDone());
    EXPECT_EQ(finished.size(), 0); // the window is open: the program goes on
    const std::string pid = std::to_string(::getpid());
    const Bytes args = testsupport::ReadFile(go + ".args");
    const std::string text(args.begin(), args.end());
    const std::string prefix = "/proc/" + pid + "/fd/";
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    const std::string fd =
        text.substr(prefix.size(), text.find('/', prefix.size()) - prefix.size());
    EXPECT_EQ(text, prefix + fd + "/source.pcx\n" + prefix + fd + "/target.qov\n");
    EXPECT_EQ(testsupport::ReadFile(go + ".ls"), Of("source.pcx\n"));
    EXPECT_EQ(testsupport::ReadFile(go + ".mode"), Of("700\n"));
    EXPECT_EQ(testsupport::ReadFile(pics + "/sky.qov"), Of("picture"));
    EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
    EXPECT_TRUE(boxes.empty());
}

// Someone who can write into the folder puts a link in place of the target while the
// converter runs: asked about at the end, the link is replaced as an entry on Yes and
// stays on No; the file it leads to is never written.
TEST_F(ConversionTest, ALinkSwappedInForTheTargetIsReplacedAsAnEntry)
{
    for (const bool yes : {false, true}) {
        Put("sky.pcx");
        ::unlink((pics + "/sky.qov").c_str());
        ::unlink(go.c_str());
        StartBesideScript(kWaitThenCopy);
        Select(form->FileListPCX, "sky.pcx");
        form->BtnConvert->click();
        ASSERT_EQ(::symlink("../outside.txt", (pics + "/sky.qov").c_str()), 0);
        answers->Answer(yes ? MsgResult::Yes : MsgResult::No);
        Go();
        ASSERT_TRUE(WaitUntilDone());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "sky.qov is a link to ../outside.txt. Overwrite it?");
        struct stat st {};
        ASSERT_EQ(::lstat((pics + "/sky.qov").c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), !yes);
        if (yes) {
            EXPECT_EQ(testsupport::ReadFile(pics + "/sky.qov"), Of("picture"));
        }
        EXPECT_EQ(testsupport::ReadFile(root + "/outside.txt"), Of("keep me"));
        EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
        boxes.clear();
        form.reset();
    }
}

// The converter reads the copy made at the click: a link put in place of the source
// afterwards leads it nowhere.
TEST_F(ConversionTest, ALinkSwappedInForTheSourceWhileItRunsIsNeverRead)
{
    testsupport::WriteFile(root + "/secret.txt", std::string("secret"));
    Put("sky.pcx");
    StartBesideScript(kWaitThenCopy);
    Select(form->FileListPCX, "sky.pcx");
    form->BtnConvert->click();
    ASSERT_EQ(::unlink((pics + "/sky.pcx").c_str()), 0);
    ASSERT_EQ(::symlink("../secret.txt", (pics + "/sky.pcx").c_str()), 0);
    Go();
    ASSERT_TRUE(WaitUntilDone());
    EXPECT_EQ(testsupport::ReadFile(pics + "/sky.qov"), Of("picture"));
    EXPECT_TRUE(boxes.empty());
}

// Closing the window while converters run loses nothing: the window goes, the program
// stays until their results are in place, and then it may end.
TEST_F(ConversionTest, ClosingTheWindowWhileAConverterRunsLosesNothing)
{
    Put("a.pcx", Of("first"));
    Put("b.qov", Of("second"));
    StartBesideScript(kWaitThenCopy);
    QSignalSpy finished(form.get(), &TMainForm::Finished);
    Select(form->FileListPCX, "a.pcx");
    form->BtnConvert->click();
    Select(form->FileListQOV, "b.qov");
    form->BtnLoad->click();
    ASSERT_EQ(form->RunningConversions(), 2u);
    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    QTest::qWait(100);
    EXPECT_EQ(finished.size(), 0);
    EXPECT_EQ(testsupport::StagingFoldersIn(pics).size(), 2u);

    Go();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 30000));
    EXPECT_EQ(testsupport::ReadFile(pics + "/a.qov"), Of("first"));
    EXPECT_EQ(testsupport::ReadFile(pics + "/b.pcx"), Of("second"));
    EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
    EXPECT_TRUE(boxes.empty());
}

// With the window closed nobody can be asked: a target changed meanwhile stays as it is,
// and standard error says so.
TEST_F(ConversionTest, AfterTheWindowClosedAChangedTargetStaysAndIsReported)
{
    Put("a.pcx");
    StartBesideScript(kWaitThenCopy);
    QSignalSpy finished(form.get(), &TMainForm::Finished);
    Select(form->FileListPCX, "a.pcx");
    form->BtnConvert->click();
    form->close();
    testsupport::WriteFile(pics + "/a.qov", std::string("theirs"));
    ::testing::internal::CaptureStderr();
    Go();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 30000));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "QOVPCX.EXE: a.qov in " + pics +
                  " changed while the converter ran, and the window was closed: it stays as it "
                  "is, without the converted file\n");
    EXPECT_EQ(testsupport::ReadFile(pics + "/a.qov"), Of("theirs"));
    EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConversionTest, ClosingTheWindowWithNoConverterRunningFinishesAtOnce)
{
    StartBesideScript("exit 0\n");
    QSignalSpy finished(form.get(), &TMainForm::Finished);
    form->show();
    form->close();
    EXPECT_EQ(finished.size(), 1);
}

} // namespace
