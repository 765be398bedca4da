#include "platform/FileIO.h"
#include "OpenError.h"
#include "TestProcess.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

class FileIOTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testprocess::ScratchFolder("fileio"); }
    void TearDown() override
    {
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    std::string write(const std::string &name, const std::string &bytes)
    {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path dir_;
};

} // namespace

TEST(IOErrorTexts, CodesHaveTheRunTimeLibrarysTexts)
{
    EXPECT_EQ(IOErrorText(2), "File not found");
    EXPECT_EQ(IOErrorText(3), "Invalid filename");
    EXPECT_EQ(IOErrorText(4), "Too many open files");
    EXPECT_EQ(IOErrorText(5), "File access denied");
    EXPECT_EQ(IOErrorText(100), "Read beyond end of file");
    EXPECT_EQ(IOErrorText(101), "Disk full");
    EXPECT_EQ(IOErrorText(106), "Invalid numeric input");
    EXPECT_EQ(IOErrorText(131), "I/O error 131");
    EXPECT_STREQ(EInOutError(2).what(), "File not found");
    EXPECT_EQ(EInOutError(131).ErrorCode(), 131);
}

// Windows has no pipes in folders, no /dev and no modes; its own codes are tested in
// FileIOWinTest.cpp.
#ifndef _WIN32
TEST_F(FileIOTest, OpeningFailuresMapOntoThePlatformsCodes)
{
    EXPECT_EQ(OpenError((dir_ / "missing.pcx").string()), 2);
    EXPECT_EQ(OpenError(""), 2);
    EXPECT_EQ(OpenError(dir_.string()), 5);
    // A pipe with a writer that never writes would block the first read for ever.
    const std::string fifo = (dir_ / "pipe.pcx").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    EXPECT_EQ(OpenError(fifo), 5);
    ::close(writer);
    EXPECT_EQ(OpenError("/dev/null"), 5);
    std::string file = write("plain", "x");
    EXPECT_EQ(OpenError(file + "/below"), 3);
    EXPECT_EQ(OpenError(std::string(5000, 'a')), 3);
    if (::geteuid() != 0) { // root reads whatever the rights say
        fs::permissions(file, fs::perms::none);
        EXPECT_EQ(OpenError(file), 5);
    }
}
#endif

TEST_F(FileIOTest, ReadsSeeksAndSizesInBytes)
{
    std::string path = write("data", "0123456789");
    UntypedFile f;
    f.AssignFile(path);
    f.Reset(1);
    EXPECT_EQ(f.FileSize(), 10);
    char buf[8] = {};
    std::size_t got = 0;
    f.BlockRead(buf, 4, got);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(f.FilePos(), 4);
    f.Seek(8);
    f.BlockRead(buf, 8, got); // a short read at end of file is no error
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    try {
        f.Seek(-1);
        FAIL() << "negative seek accepted";
    } catch (const EInOutError &e) {
        EXPECT_EQ(e.ErrorCode(), 131);
        EXPECT_STREQ(e.what(), "I/O error 131");
    }
    f.CloseFile();
    EXPECT_FALSE(f.IsOpen());
}

// On Windows names are UTF-8 (FileIOWinTest.cpp).
#ifndef _WIN32
TEST_F(FileIOTest, NamesAreBytes)
{
    std::string name = "bild-\xE4\xFF.pcx"; // Latin-1 bytes, not valid UTF-8
    std::string path = write(name, "abc");
    EXPECT_TRUE(FileExists(path));
    UntypedFile f;
    f.AssignFile(path);
    f.Reset(1);
    EXPECT_EQ(f.FileSize(), 3);
    f.CloseFile();
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(FileExists(path));
}
#endif

TEST_F(FileIOTest, ExistenceAndDeletionLeaveFoldersAndLinkTargetsAlone)
{
    EXPECT_FALSE(FileExists(dir_.string()));
    EXPECT_FALSE(FileExists(""));
    // mingw-w64's run-time makes no symbolic links.
#ifndef _WIN32
    std::string target = write("target.pcx", "keep");
    std::string link = (dir_ / "link.pcx").string();
    fs::create_symlink(target, link);
    EXPECT_TRUE(FileExists(link));

    EXPECT_TRUE(DeleteFile(link));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(target));
#endif

    fs::create_directory(dir_ / "folder.pcx");
    EXPECT_FALSE(DeleteFile((dir_ / "folder.pcx").string()));
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.pcx"));
    EXPECT_FALSE(DeleteFile((dir_ / "gone.pcx").string()));
}

TEST_F(FileIOTest, FilesInAFolderHeldOpenStayTheFilesOfThatFolder)
{
    write("a.pcx", "seen");
    const auto folder = Folder::Open(dir_.string());
    ASSERT_TRUE(folder);
    EXPECT_FALSE(Folder::Open((dir_ / "a.pcx").string())); // a file is no folder
    EXPECT_FALSE(Folder::Open((dir_ / "none").string()));

    // The folder is swapped for another that holds a file of the same name: a link to
    // it on Linux, the other folder itself on Windows.
    const fs::path moved = dir_.string() + ".old";
#ifdef _WIN32
    const fs::path other = dir_;
    fs::rename(dir_, moved);
    fs::create_directories(other);
#else
    const fs::path other = dir_.string() + ".other";
    fs::create_directories(other);
    fs::rename(dir_, moved);
    fs::create_directory_symlink(other, dir_);
#endif
    std::ofstream(other / "a.pcx") << "decoy";
    const FileRef seen(folder, "a.pcx");
    EXPECT_TRUE(FileExists(seen));
    UntypedFile f;
    f.AssignFile(seen);
    f.Reset(1);
    char bytes[4] = {};
    std::size_t got = 0;
    f.BlockRead(bytes, sizeof bytes, got);
    f.CloseFile();
    EXPECT_EQ(std::string(bytes, got), "seen");
#ifdef _WIN32
    // Windows removes the file it opened; Wine removes a file by the path it was opened
    // by, which names the decoy now, so it removes nothing, and that must not pass for
    // success.
    EXPECT_EQ(DeleteFile(seen), !fs::exists(moved / "a.pcx"));
    fs::remove(moved / "a.pcx");
#else
    EXPECT_TRUE(DeleteFile(seen));
    EXPECT_FALSE(fs::exists(moved / "a.pcx"));
#endif
    EXPECT_TRUE(fs::exists(other / "a.pcx"));

    // The folder removed: its files are missing, like any missing file.
#ifndef _WIN32
    fs::remove(dir_); // the link
#endif
    fs::remove_all(moved);
    EXPECT_FALSE(FileExists(seen));
    EXPECT_FALSE(DeleteFile(seen));
    EXPECT_EQ(OpenError(seen), 2);
    fs::remove_all(other);
    fs::create_directories(dir_); // for TearDown
}
