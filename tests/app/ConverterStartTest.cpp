/*
 * Checks the way from a converter's file to a running process. The early groups work on made-up
 * files in a scratch folder and start nothing: they read a program's machine from its first bytes,
 * pick a Wine for that machine, turn Unix paths into Windows ones and judge the prefix. The shell
 * group joins these steps: PlanShellExecute settles what to run, and ShellExecute then turns the
 * arguments into what that program takes and hands them to a starter that records. The last group
 * starts real scripts and needs Qt's event loop to hear how they end.
 */
#include "AppTestSupport.h"

#include "app/ConverterStart.h"
#include "app/Paths.h"
#include "app/Wine.h"

#include <QTest>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace app;
using testsupport::kAmd64;
using testsupport::kArm64;
using testsupport::kI386;
using testsupport::PeProgram;
using testsupport::TempDir;
using testsupport::WindowsPathOnZ;
using testsupport::WriteExecutable;

namespace {

// ---- Which processor a program is for

struct MachineCase {
    const char *what;
    std::string content;
    wine::Machine machine;
};

// GoogleTest finds this by the type of its argument and uses it to print a parameter. Without it a
// failure message would show the raw bytes of the struct.
void PrintTo(const MachineCase &c, std::ostream *os)
{
    *os << c.what;
}

class ProgramMachineTest : public ::testing::TestWithParam<MachineCase> {};

TEST_P(ProgramMachineTest, ComesFromThePeHeader)
{
    TempDir dir;
    testsupport::WriteFile(dir / "p.exe", GetParam().content);
    EXPECT_EQ(wine::ProgramMachine(dir / "p.exe"), GetParam().machine);
}

// Two bytes decide the first question: what begins with MZ is at least Other, and the rest is
// NotWindows. The 32-bit number at 0x3C then says where the PE header lies. The case past the end
// keeps the first 60 bytes and adds ff ff ff 7f, read low byte first as 0x7fffffff, in a file of
// only 64 bytes. The DOS case has zeros there, which lead back to MZ instead of a PE signature.
// The ELF literal is split because the E would otherwise be read as a further hex digit of \x7f.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramMachineTest,
    ::testing::Values(
        MachineCase{"32-bit", PeProgram(kI386), wine::Machine::X86},
        MachineCase{"64-bit", PeProgram(kAmd64), wine::Machine::X64},
        MachineCase{"arm64", PeProgram(kArm64), wine::Machine::Other},
        MachineCase{"dos program", "MZ" + std::string(100, '\0'), wine::Machine::Other},
        MachineCase{"pe header past the end",
                    PeProgram(kAmd64).substr(0, 0x3C) + std::string("\xff\xff\xff\x7f", 4),
                    wine::Machine::Other},
        MachineCase{"just mz", "MZ", wine::Machine::Other},
        MachineCase{"shell script", "#!/bin/sh\n", wine::Machine::NotWindows},
        MachineCase{"elf",
                    "\x7f"
                    "ELF\x02\x01\x01",
                    wine::Machine::NotWindows},
        MachineCase{"empty", "", wine::Machine::NotWindows}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

// ---- Which Wine runs it

// A scratch Debian-like layout: loaders in "lib", wine on a PATH of "bin".
class FindLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::MakeDir(dir / "lib");
        testsupport::MakeDir(dir / "bin");
        // Both places the tests fill lie in the scratch folder. They start empty, so each test
        // states by the files it writes which Wine is installed.
        setup.loaderDir = dir / "lib";
        setup.pathValue = dir / "bin";
    }
    void Loader(const std::string &name)
    {
        // Four bytes are enough, as FindLoader only chooses a loader and these tests never run it.
        // The literal is split to keep the E out of the hex escape.
        WriteExecutable(dir / ("lib/" + name), "\x7f"
                                               "ELF");
    }
    // Debian's /usr/bin/wine: a script that picks a loader of the loaders' folder.
    void DebianWrapper()
    {
        // The slash binds tighter than the plus, so each piece of script text after a slash is
        // joined to the folder's path first. The result has the lines wine32=<dir>/lib/wine and
        // wine64=<dir>/lib/wine64. Naming those loaders is what sets this script apart from the
        // stand-alone wine in the test below.
        WriteExecutable(dir / "bin/wine", "#!/bin/sh -e\nwine32=" + dir / "lib/wine\nwine64=" +
                                              dir / "lib/wine64\nexec $wine \"$@\"\n");
    }

    TempDir dir;
    wine::Setup setup;
};

TEST_F(FindLoaderTest, AWineOfItsOwnOnThePathRunsEveryProgram)
{
    // This script names no file of the loaders' folder, and that folder is empty. It is still
    // chosen for both machines, with no extra environment, so a wine that is not Debian's wrapper
    // is taken at its word.
    WriteExecutable(dir / "bin/wine", "#!/bin/sh\nexec /opt/wine/bin/wine \"$@\"\n");
    for (wine::Machine machine : {wine::Machine::X86, wine::Machine::X64}) {
        const wine::Loader loader = wine::FindLoader(machine, setup);
        EXPECT_EQ(loader.program, dir / "bin/wine");
        EXPECT_TRUE(loader.env.empty());
        EXPECT_EQ(loader.error, "");
    }
}

TEST_F(FindLoaderTest, DebiansWrapperRunsOnlyWhatItsLoadersCanRun)
{
    DebianWrapper();
    Loader("wine64");
    // A 64-bit program goes to the 64-bit loader itself: the wrapper would advise
    // installing the 32-bit Wine, which that program does not need.
    const wine::Loader x64 = wine::FindLoader(wine::Machine::X64, setup);
    EXPECT_EQ(x64.program, dir / "lib/wine64");
    // Wine starts its further processes with the loader named in WINELOADER, so the variable has
    // to name the same file as the program started.
    EXPECT_EQ(x64.env, std::vector<std::string>{"WINELOADER=" + dir / "lib/wine64"});
    const wine::Loader x86 = wine::FindLoader(wine::Machine::X86, setup);
    // An empty program goes together with a filled error: the wrapper is on the PATH, but the
    // 32-bit loader it would pick is not there.
    EXPECT_EQ(x86.program, "");
    EXPECT_EQ(x86.error, "it is a 32-bit Windows program, and the Wine installed here cannot run "
                         "32-bit programs (Debian: dpkg --add-architecture i386 && apt-get update "
                         "&& apt-get install wine wine32:i386)");
    // Adding the 32-bit loader turns the refusal above into a success, so this must come after
    // those checks. The answer is now the wrapper itself, not lib/wine.
    Loader("wine");
    EXPECT_EQ(wine::FindLoader(wine::Machine::X86, setup).program, dir / "bin/wine");
}

// The bin folder stays empty, so both answers come from the loaders' folder. The 32-bit program is
// refused until lib/wine is there, and then gets that loader directly, where the test above got
// the wrapper.
TEST_F(FindLoaderTest, DebiansLoadersServeWithoutTheWrapper)
{
    Loader("wine64");
    const wine::Loader x64 = wine::FindLoader(wine::Machine::X64, setup);
    EXPECT_EQ(x64.program, dir / "lib/wine64");
    EXPECT_EQ(x64.env, std::vector<std::string>{"WINELOADER=" + dir / "lib/wine64"});
    EXPECT_NE(wine::FindLoader(wine::Machine::X86, setup).error, "");
    Loader("wine");
    EXPECT_EQ(wine::FindLoader(wine::Machine::X86, setup).program, dir / "lib/wine");
}

TEST_F(FindLoaderTest, Wine64OnThePathRuns64BitPrograms)
{
    WriteExecutable(dir / "bin/wine64", "#!/bin/sh\n");
    EXPECT_EQ(wine::FindLoader(wine::Machine::X64, setup).program, dir / "bin/wine64");
    // A wine64 alone is no answer for a 32-bit program, so the search must not fall back to it.
    EXPECT_EQ(wine::FindLoader(wine::Machine::X86, setup).program, "");
}

TEST_F(FindLoaderTest, WithoutWineEachMachineSaysWhatToInstall)
{
    EXPECT_EQ(wine::FindLoader(wine::Machine::X64, setup).error,
              "it is a 64-bit Windows program, and Wine was not found (Debian: apt-get install "
              "wine wine64)");
    EXPECT_EQ(wine::FindLoader(wine::Machine::X86, setup).error,
              "it is a 32-bit Windows program, and Wine was not found (Debian: dpkg "
              "--add-architecture i386 && apt-get update && apt-get install wine wine32:i386)");
    // With a wine on the PATH, the refusal that follows can only come from the machine and not
    // from a missing Wine. The two checks above need the PATH still empty.
    WriteExecutable(dir / "bin/wine", "#!/bin/sh\n");
    EXPECT_EQ(wine::FindLoader(wine::Machine::Other, setup).error,
              "it is a DOS program or one for another processor, which Wine cannot run here");
}

// ---- Windows paths

// A prefix whose dosdevices map C: to its drive_c, D: to a data folder and Z: to /.
class WindowsPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected paths are built from this normalized form, so the links and the prefix are
        // given in the same form.
        root = NormalizePath(dir.Path());
        // Parents stand before their children in this list, so that each folder is made inside one
        // that exists.
        for (const char *folder : {"prefix", "prefix/dosdevices", "prefix/drive_c",
                                   "prefix/drive_c/pics", "data", "data/sub", "home"})
            testsupport::MakeDir(dir / folder);
        // A relative link target counts from the folder that holds the link: ../drive_c in
        // prefix/dosdevices leads to prefix/drive_c.
        Link("../drive_c", "prefix/dosdevices/c:");
        Link(root + "/data", "prefix/dosdevices/d:");
        Link("/", "prefix/dosdevices/z:");
        Link("/dev/ttyS0", "prefix/dosdevices/com1"); // not a drive
        setup.prefix = root + "/prefix";
    }
    // The target is stored in the link just as given, while the name is taken below the scratch
    // folder. A failed assertion leaves only this function. GoogleTest skips the test body if that
    // happens during SetUp, but a test that calls Link itself would go on.
    void Link(const std::string &target, const std::string &name)
    {
        ASSERT_EQ(::symlink(target.c_str(), (dir / name).c_str()), 0);
    }
    wine::WindowsPath Windows(const std::string &path) const
    {
        return wine::ToWindowsPath(path, setup);
    }

    TempDir dir;
    std::string root;
    wine::Setup setup;
};

// Z: leads to the root and so covers each of these files, but the drive whose folder lies deepest
// wins. For data/sub/a b.qov both Z: and D: fit, and D: gives D:\sub\a b.qov. The last check needs
// no existing file, because a converter's target is not there before it runs.
TEST_F(WindowsPathTest, TheClosestDriveNamesTheFile)
{
    EXPECT_EQ(Windows(root + "/home/a.pcx").path, WindowsPathOnZ(root + "/home/a.pcx"));
    EXPECT_EQ(Windows(root + "/data/a.pcx").path, "D:\\a.pcx");
    EXPECT_EQ(Windows(root + "/data/sub/a b.qov").path, "D:\\sub\\a b.qov");
    EXPECT_EQ(Windows(root + "/prefix/drive_c/pics/a.pcx").path, "C:\\pics\\a.pcx");
    EXPECT_EQ(Windows(root + "/data/missing.qov").path, "D:\\missing.qov");
}

// A path is taken as it stands: Wine follows its links as the kernel does, and a path
// through one of the program's descriptors in /proc must reach it as such, not as the
// folder the descriptor leads to today.
TEST_F(WindowsPathTest, APathThroughLinksIsNotResolved)
{
    // Resolved, this path would lie in data/sub and come out as D:\sub\a.pcx. The expected answer
    // on Z: shows that the link was left alone.
    Link(root + "/data/sub", "home/to sub");
    EXPECT_EQ(Windows(root + "/home/to sub/a.pcx").path,
              WindowsPathOnZ(root + "/home/to sub/a.pcx"));
    // The descriptor has to stay open until the path is converted, since its entry in /proc lasts
    // only that long. With process 812 and descriptor 5 the answer would be
    // Z:\proc\812\fd\5\target.qov.
    const int fd = ::open((root + "/data/sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string held = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
    EXPECT_EQ(Windows(held + "/target.qov").path, "Z:\\proc\\" + std::to_string(::getpid()) +
                                                      "\\fd\\" + std::to_string(fd) +
                                                      "\\target.qov");
    ::close(fd);
}

TEST_F(WindowsPathTest, APrefixNotMadeYetGetsWinesDefaultMapping)
{
    // The links made in SetUp belong to the other prefix and must not count. The data folder,
    // which is D: there, is therefore reached through Z: here.
    setup.prefix = root + "/not yet";
    EXPECT_EQ(Windows(root + "/data/a.pcx").path, WindowsPathOnZ(root + "/data/a.pcx"));
}

TEST_F(WindowsPathTest, AFolderNoDriveLeadsToIsRefused)
{
    ::unlink((dir / "prefix/dosdevices/z:").c_str());
    // Without Z: only C: and D: are left, and the home folder lies under neither. The com1 link is
    // still in dosdevices and must not be taken for a drive.
    const wine::WindowsPath outside = Windows(root + "/home/a.pcx");
    EXPECT_EQ(outside.path, "");
    EXPECT_EQ(outside.error,
              "no drive of the Wine prefix " + setup.prefix + " leads to " + root + "/home/a.pcx");
    EXPECT_EQ(Windows(root + "/gone/a.pcx").path, "");
}

// ---- The prefix Wine runs in

// Wine refuses a prefix it cannot use and says so only on its own standard error, so the
// program finds out first.
TEST(WinePrefixTest, OnlyAPrefixWineAcceptsPasses)
{
    TempDir dir;
    testsupport::MakeDir(dir / "made");
    testsupport::WriteFile(dir / "a file", std::string("x"));
    const std::string root = NormalizePath(dir.Path());
    // An empty problem means that the prefix is accepted. The two missing folders mark the limit:
    // the last part of the path may be absent, but the folder above it must exist.
    const struct {
        std::string prefix;
        std::string problem;
    } cases[] = {
        {root + "/made", ""},
        {root + "/not yet", ""}, // Wine makes it
        {"", "WINEPREFIX is empty, and Wine needs the absolute path of a folder"},
        {"pics/prefix", "WINEPREFIX pics/prefix is not an absolute path, which Wine needs"},
        {root + "/a file", "the Wine prefix " + root + "/a file is not a folder"},
        {root + "/gone/prefix", "the Wine prefix " + root +
                                    "/gone/prefix cannot be made: its folder " + root +
                                    "/gone does not exist"},
    };
    for (const auto &c : cases) {
        wine::Setup setup;
        setup.prefix = c.prefix;
        EXPECT_EQ(wine::PrefixProblem(setup), c.problem) << c.prefix;
    }
    // For other users this rule goes unchecked. It has to follow the loop, which expects the same
    // folder to be accepted while it still belongs to the user running the test.
    if (::geteuid() == 0) { // only root can give a folder away
        ASSERT_EQ(::chown((dir / "made").c_str(), 65534, 65534), 0);
        wine::Setup setup;
        setup.prefix = root + "/made";
        EXPECT_EQ(wine::PrefixProblem(setup),
                  "the Wine prefix " + root + "/made belongs to another user, and Wine refuses it");
    }
}

// ---- The shell's default action

class ShellExecuteTest : public ::testing::Test {
protected:
    // No Wine can be found until WineOnPath is called: bin is empty and the loaders' folder is
    // never made. The missing prefix brings the default mapping, so a test that wants other drives
    // must set its own.
    void SetUp() override
    {
        testsupport::MakeDir(dir / "bin");
        testsupport::MakeDir(dir / "prog dir");
        testsupport::MakeDir(dir / "pics");
        root = NormalizePath(dir.Path());
        setup.pathValue = dir / "bin";
        setup.loaderDir = dir / "no loaders";
        setup.prefix = dir / "no prefix yet"; // Z: is /
    }
    // Writes the program to start, "prog dir/rirerav.exe", with its mode; gives its path.
    std::string Program(const std::string &content, mode_t mode)
    {
        // The mode is set by chmod after writing, because the umask would take bits away from a
        // mode given at creation. The blank in the folder's name shows that the program's path
        // stays one argument.
        const std::string path = dir / "prog dir/rirerav.exe";
        testsupport::WriteFile(path, content);
        ::chmod(path.c_str(), mode);
        return path;
    }
    // A stub is enough, because the recording starter takes down the command in its list of starts
    // and the tests compare that list.
    void WineOnPath() { WriteExecutable(dir / "bin/wine", "#!/bin/sh\n"); }

    TempDir dir;
    std::string root;
    wine::Setup setup;
    testsupport::RecordingStarter starter;
};

TEST_F(ShellExecuteTest, AnExecutableIsStartedWithThePathsAsTheyAre)
{
    // Blanks and quotes in the names must come through untouched: each argument is a separate
    // string, and quoting would change the name the converter sees.
    const std::vector<std::string> args{dir / "pics/a \"b\".pcx", dir / "pics/a \"b\".qov"};
    const std::string program = Program("#!/bin/sh\n", 0755);
    const StartPlan plan = PlanShellExecute(program, setup);
    EXPECT_FALSE(plan.throughWine);
    EXPECT_EQ(ShellExecute(starter, plan, args, {}), "");
    EXPECT_EQ(starter.starts, (std::vector<testsupport::StartRecord>{{program, args}}));
}

TEST_F(ShellExecuteTest, AWindowsProgramRunsThroughWineWithWindowsPathsWhateverItsMode)
{
    WineOnPath();
    const std::vector<std::string> args{dir / "pics/a b.pcx", dir / "pics/a b.qov"};
    const std::string windowsPics = WindowsPathOnZ(root + "/pics");
    // A Windows program needs no execute bit, as Wine is what gets executed. The starter gathers
    // the starts of both rounds, so each round looks at the last one.
    for (mode_t mode : {0644, 0755}) {
        const std::string program = Program(PeProgram(kI386), mode);
        const StartPlan plan = PlanShellExecute(program, setup);
        EXPECT_TRUE(plan.throughWine);
        EXPECT_EQ(plan.error, "");
        EXPECT_EQ(ShellExecute(starter, plan, args, {}), "");
        // Only the arguments become Windows paths. The program itself is handed to Wine by its
        // Unix path.
        EXPECT_EQ(starter.starts.back(),
                  (testsupport::StartRecord{
                      dir / "bin/wine",
                      {program, windowsPics + "\\a b.pcx", windowsPics + "\\a b.qov"}}));
    }
}

struct FailureCase {
    const char *what;
    std::string content; // of rirerav.exe; empty: no file
    mode_t mode;
    bool wine; // a wine on the PATH
    std::string error;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.what;
}

// The fixture is already a GoogleTest test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base class.
class ShellExecuteFails : public ShellExecuteTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// The reason must be in the plan and come back unchanged from ShellExecute, and the starter must
// stay unused. A caller may thus pass on a failed plan and still get the right message.
TEST_P(ShellExecuteFails, StartsNothingAndSaysWhy)
{
    const FailureCase &c = GetParam();
    if (c.wine)
        WineOnPath();
    const std::string program =
        c.content.empty() ? dir / "prog dir/rirerav.exe" : Program(c.content, c.mode);
    const StartPlan plan = PlanShellExecute(program, setup);
    EXPECT_EQ(plan.error, c.error);
    EXPECT_EQ(plan.command.program, "");
    EXPECT_EQ(ShellExecute(starter, plan, {dir / "pics/a.pcx"}, {}), c.error);
    EXPECT_TRUE(starter.starts.empty());
}

// Wine is present in every case but the one about its absence, so the other messages can only be
// caused by the program file.
INSTANTIATE_TEST_SUITE_P(
    Failures, ShellExecuteFails,
    ::testing::Values(
        FailureCase{"missing", "", 0, true, "it does not exist"},
        FailureCase{"text", "plain text", 0644, true,
                    "it is not executable and not a Windows program"},
        FailureCase{"no wine", PeProgram(kAmd64), 0644, false,
                    "it is a 64-bit Windows program, and Wine was not found (Debian: apt-get "
                    "install wine wine64)"},
        FailureCase{"arm program", PeProgram(kArm64), 0644, true,
                    "it is a DOS program or one for another processor, which Wine cannot run "
                    "here"}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

// Folders normally carry execute bits, so a look at the mode alone would take this one for an
// executable.
TEST_F(ShellExecuteTest, AFolderIsNoProgram)
{
    EXPECT_EQ(PlanShellExecute(dir / "prog dir", setup).error, "it is not a file");
}

TEST_F(ShellExecuteTest, APathNoDriveOfThePrefixLeadsToStartsNothing)
{
    WineOnPath();
    testsupport::MakeDir(dir / "prefix");
    // An existing but empty dosdevices differs from a prefix not made yet: no default mapping
    // steps in, and no path can be converted.
    testsupport::MakeDir(dir / "prefix/dosdevices"); // a prefix without drives
    setup.prefix = dir / "prefix";
    const StartPlan plan = PlanShellExecute(Program(PeProgram(kAmd64), 0644), setup);
    // The plan succeeds, as it knows nothing of the arguments. Their paths are converted only in
    // ShellExecute, so a caller has to check its result as well.
    ASSERT_EQ(plan.error, "");
    EXPECT_EQ(ShellExecute(starter, plan, {dir / "pics/a.pcx"}, {}),
              "a Windows program cannot be given " + dir / "pics/a.pcx" +
                  ": no drive of the Wine prefix " + setup.prefix + " leads to " +
                  dir / "pics/a.pcx");
    EXPECT_TRUE(starter.starts.empty());
}

// ---- Starting for real

class PosixStarterTest : public ::testing::Test, protected testsupport::WithQtApp {
protected:
    // Waits until n programs have ended.
    bool WaitForEnds(int n)
    {
        // The event loop runs while this waits, so the starter can deliver its reports. It gives
        // up after 30 seconds and returns false.
        return QTest::qWaitFor([&] { return ended >= n; }, 30000);
    }

    // Counts the ends, and keeps the last.
    std::function<void(const Ending &)> Count()
    {
        // The callback writes into the fixture through its pointer, so a test should wait for the
        // programs it started before it returns.
        return [this](const Ending &ending) {
            ++ended;
            last = ending;
        };
    }

    TempDir dir;
    PosixProcessStarter starter;
    // The count runs on through the whole test. A test with several starts must wait for a total,
    // not for one.
    int ended = 0;
    Ending last;
};

TEST_F(PosixStarterTest, TheProgramGetsItsArgumentsAndSettingsAndEachEndIsToldOnce)
{
    const std::string script = dir / "record";
    // The shell's printf repeats its format for each argument left, so the output is every
    // argument and then the variable, each followed by a bar.
    WriteExecutable(script, "#!/bin/sh\nprintf '%s|' \"$@\" \"$QOVPCX_TEST\" >\"$0.out\"\n");
    // The quotes, the command substitution and a byte that is not valid UTF-8 must arrive
    // unchanged. A shell on the way would run the substitution, and a detour through text decoding
    // could lose the byte.
    const std::string odd = "a \"b\" $(c) \xff";
    ASSERT_EQ(starter.Start({script, {odd, "-x"}, {"QOVPCX_TEST=set here"}}, Count()), "");
    ASSERT_EQ(starter.Start({"/bin/true", {}, {}}, Count()), "");
    ASSERT_TRUE(WaitForEnds(2));
    const std::vector<std::uint8_t> out = testsupport::ReadFile(script + ".out");
    EXPECT_EQ(std::string(out.begin(), out.end()), odd + "|-x|set here|");
    // Keeps the event loop running a little longer, so that a second report of the same end would
    // have time to show up in the count.
    QTest::qWait(50);
    EXPECT_EQ(ended, 2); // no end is told twice
}

// How it ended: the converter's failure is told by its status.
TEST_F(PosixStarterTest, EachEndTellsTheStatusOrTheSignal)
{
    const struct {
        std::string script;
        Ending ending;
        std::string text;
    } cases[] = {{"exit 0", {false, 0}, "it ended with status 0"},
                 {"exit 3", {false, 3}, "it ended with status 3"},
                 {"kill -9 $$", {true, 9}, "it was killed by signal 9 (Killed)"},
                 {"kill -TERM $$", {true, 15}, "it was killed by signal 15 (Terminated)"}};
    for (const auto &c : cases) {
        // Waiting for one more than the ends so far ties the result to this round: the third case
        // starts at 2 and waits for 3. The wait also keeps the next round from rewriting the
        // script while a shell may still be reading it.
        const int before = ended;
        WriteExecutable(dir / "end", "#!/bin/sh\n" + c.script + "\n");
        ASSERT_EQ(starter.Start({dir / "end", {}, {}}, Count()), "");
        ASSERT_TRUE(WaitForEnds(before + 1)) << c.script;
        EXPECT_EQ(last.killed, c.ending.killed) << c.script;
        EXPECT_EQ(last.code, c.ending.code) << c.script;
        EXPECT_EQ(last.Succeeded(), c.ending.Succeeded()) << c.script;
        EXPECT_EQ(last.Text(), c.text);
    }
}

TEST_F(PosixStarterTest, TheProgramLeadsASessionOfItsOwn)
{
    // The shell's process id, then its status line: "pid (name) state ppid pgrp session ...".
    const std::string script = dir / "session";
    // $$ is the shell's own id even in the argument of cat, so the status line describes the
    // started program and not its child.
    WriteExecutable(script, "#!/bin/sh\necho $$ >\"$0.out\"; cat /proc/$$/stat >>\"$0.out\"\n");
    ASSERT_EQ(starter.Start({script, {}, {}}, Count()), "");
    ASSERT_TRUE(WaitForEnds(1));
    std::ifstream out(script + ".out");
    std::string pid, stat;
    ASSERT_TRUE(std::getline(out, pid) && std::getline(out, stat));
    // The name in parentheses may itself hold blanks or a closing parenthesis, so the split starts
    // after the last one. From "812 (session) S 800 812 812" the fields read are S, 800, 812 and
    // 812.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string state, parent, group, session;
    fields >> state >> parent >> group >> session;
    // A session's id is the process id of its leader, so equal numbers mean that the program leads
    // one. The next check makes sure it is not the session of the test.
    EXPECT_EQ(session, pid);
    EXPECT_NE(session, std::to_string(::getsid(0)));
}

TEST_F(PosixStarterTest, AProgramThatCannotBeExecutedSaysWhyAndNeverEnds)
{
    WriteExecutable(dir / "garbage", "\x01\x02\x03 not a program");
    testsupport::WriteFile(dir / "not executable", std::string("#!/bin/sh\n"));
    testsupport::MakeDir(dir / "folder");
    // The script exists and is executable, but the interpreter it names is missing. The kernel
    // reports that with the same ENOENT as for a missing program.
    WriteExecutable(dir / "no interpreter", "#!" + dir / "missing" + "\n");
    const struct {
        std::string program;
        int error;
    } cases[] = {{dir / "garbage", ENOEXEC},
                 {dir / "missing", ENOENT},
                 {dir / "not executable", EACCES},
                 {dir / "folder", EACCES},
                 {dir / "no interpreter", ENOENT}};
    // Start itself must return the reason, so a failed exec is known before it comes back. The
    // callback is then never called, which the count of 0 after the wait confirms.
    for (const auto &c : cases)
        EXPECT_EQ(starter.Start({c.program, {}, {}}, Count()), std::strerror(c.error)) << c.program;
    QTest::qWait(50);
    EXPECT_EQ(ended, 0);
}

} // namespace
