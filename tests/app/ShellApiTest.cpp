/*
 * Checks how a file is launched: directly when it is executable, through wine when it only looks
 * like a Windows program, and otherwise not at all. Each test writes small files into a temporary
 * folder and compares what the recording starter collected. PATH is shared by the whole process,
 * so the fixture saves it before a test and puts it back afterwards.
 */
#include "AppTestSupport.h"

#include "app/ShellApi.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace app;
using testsupport::RecordingStarter;
using testsupport::StartRecord;
using testsupport::TempDir;

namespace {

class ShellExecuteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *path = std::getenv("PATH");
        savedPath = path ? path : "";
        testsupport::MakeDir(dir / "bin");
        testsupport::MakeDir(dir / "prog dir");
    }
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }

    std::string Program(const std::string &name, const std::string &content, mode_t mode)
    {
        const std::string path = dir / ("prog dir/" + name);
        testsupport::WriteFile(path, content);
        ::chmod(path.c_str(), mode);
        return path;
    }
    // The fake's folder comes first, so it is found ahead of a wine installed in /usr/bin.
    void FakeWineOnPath()
    {
        testsupport::WriteFile(dir / "bin/wine", "#!/bin/sh\n");
        ::chmod((dir / "bin/wine").c_str(), 0755);
        ::setenv("PATH", (dir.Path() + "/bin:/usr/bin").c_str(), 1);
    }

    TempDir dir;
    std::string savedPath;
    RecordingStarter starter;
    // Spaces and quotes would be split or changed by a shell, so an exact match shows that they
    // arrive untouched.
    const std::vector<std::string> args{"/my pics/a \"b\".pcx", "/my pics/a \"b\".qov"};
};

TEST_F(ShellExecuteTest, AnExecutableIsStartedWithTheArgumentsAsTheyAre)
{
    const std::string program = Program("rirerav.exe", "#!/bin/sh\n", 0755);
    ShellExecute(starter, program, args);
    EXPECT_EQ(starter.starts, (std::vector<StartRecord>{{program, args}}));
}

TEST_F(ShellExecuteTest, AWindowsProgramThatIsNotExecutableRunsWithWine)
{
    FakeWineOnPath();
    const std::string program = Program("rirerav.exe", "MZ\x90\x00 windows program", 0644);
    ShellExecute(starter, program, args);
    EXPECT_EQ(starter.starts,
              (std::vector<StartRecord>{{dir / "bin/wine", {program, args[0], args[1]}}}));
}

TEST_F(ShellExecuteTest, NothingStartsWhenThereIsNoWayToRunTheFile)
{
    ::setenv("PATH", (dir.Path() + "/bin").c_str(), 1); // no wine there
    ShellExecute(starter, Program("windows.exe", "MZ rest", 0644), args);
    FakeWineOnPath();
    // Wine can be found from here on, so only the missing MZ at the start keeps this file from
    // running.
    ShellExecute(starter, Program("text.exe", "plain text", 0644), args);
    ShellExecute(starter, dir / "prog dir/missing.exe", args);
    // Folders normally carry execute bits too, so those bits alone must not make something a
    // program.
    ShellExecute(starter, dir / "prog dir", args);
    EXPECT_TRUE(starter.starts.empty());
}

TEST_F(ShellExecuteTest, FindOnPathTakesTheFirstExecutableInAnAbsoluteFolder)
{
    FakeWineOnPath();
    testsupport::MakeDir(dir / "later");
    testsupport::WriteFile(dir / "later/wine", "#!/bin/sh\n");
    ::chmod((dir / "later/wine").c_str(), 0755);
    testsupport::WriteFile(dir / "prog dir/wine", "not executable");
    const std::string bin = dir / "bin";
    // The first folder's wine lacks the execute bit and is passed over; bin then wins over later
    // by order.
    EXPECT_EQ(FindOnPath("wine", dir / "prog dir:" + bin + ":" + dir / "later"), bin + "/wine");
    EXPECT_EQ(FindOnPath("wine", "relative:" + dir / "later"), dir / "later/wine");
    // PATH still leads to the fake wine, so an empty list must not fall back to the environment.
    EXPECT_EQ(FindOnPath("wine", ""), "");
}

} // namespace
