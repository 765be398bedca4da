// The untyped files on Windows: Win32's error codes, UTF-8 names, and the sharing that
// keeps an open picture from being deleted or replaced, which Linux cannot give.
#include "OpenError.h"
#include "TestProcess.h"
#include "platform/Exceptions.h"
#include "platform/FileIO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>
#undef DeleteFile // a macro for DeleteFileA or DeleteFileW, which hides platform::DeleteFile

using namespace platform;
namespace fs = std::filesystem;

namespace {

// No UTF-8 sequence turns into more UTF-16 units than it has bytes: three bytes make one unit,
// four make a surrogate pair. A buffer of utf8.size() units is therefore large enough, and the
// count the call returns cuts it to length. For empty input that count is 0.
std::wstring wide(const std::string &utf8)
{
    std::wstring out(utf8.size(), L'\0');
    out.resize(std::size_t(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()),
                                                 out.data(), int(out.size()))));
    return out;
}

// In C++20 u8string() yields char8_t characters, which do not convert to std::string, so they are
// copied one by one.
std::string utf8(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Files must be closed before TearDown, as Windows will not delete one that is open without delete
// sharing.
class FileIOWinTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testprocess::ScratchFolder("fileio-win"); }
    void TearDown() override { fs::remove_all(dir_); }
    // Writes the file and gives its path in UTF-8.
    std::string write(const fs::path &name, const std::string &bytes)
    {
        // The stream is a temporary, closed at the end of this statement, so the bytes are written
        // and the writer holds no handle when a test opens the file.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return utf8(dir_ / name);
    }
    fs::path dir_;
};

} // namespace

TEST_F(FileIOWinTest, OpeningFailuresGiveWin32sCodes)
{
    const std::string plain = write("plain.pcx", "x");
    fs::create_directory(dir_ / "sub.pcx");
    // The process id keeps the pipes of simultaneous test runs apart.
    const std::wstring pipeName =
        L"\\\\.\\pipe\\qovpcx-fileio-" + std::to_wstring(::GetCurrentProcessId());
    // A pipe's name exists as long as an instance of it is open, so the handle is closed after the
    // loop; closed sooner, the pipe case would meet a missing name.
    const HANDLE pipe =
        ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const auto folder = Folder::Open(utf8(dir_));
    ASSERT_TRUE(folder);
    // Files are named both by path and within an open Folder. In the NUL case the part before the
    // NUL is the existing plain.pcx, so a name cut short there would open and give 0 instead of
    // the expected code.
    const struct {
        const char *what;
        FileRef file;
        int code;
    } cases[] = {
        {"missing", utf8(dir_ / "missing.pcx"), ERROR_FILE_NOT_FOUND},
        {"no name", "", ERROR_FILE_NOT_FOUND},
        {"in a missing folder", utf8(dir_ / "none" / "a.pcx"), ERROR_PATH_NOT_FOUND},
        {"not UTF-8", utf8(dir_) + "\\bild-\xE4.pcx", ERROR_PATH_NOT_FOUND},
        {"a NUL inside", plain + std::string(1, '\0') + "x", ERROR_PATH_NOT_FOUND},
        {"a folder", utf8(dir_ / "sub.pcx"), ERROR_ACCESS_DENIED},
        {"a device", "NUL", ERROR_ACCESS_DENIED},
        {"a pipe", utf8(fs::path(pipeName)), ERROR_ACCESS_DENIED},
        {"missing in a folder held open", FileRef(folder, "missing.pcx"), ERROR_FILE_NOT_FOUND},
        {"below a missing folder held open", FileRef(folder, "none/a.pcx"), ERROR_PATH_NOT_FOUND},
        {"a folder in a folder held open", FileRef(folder, "sub.pcx"), ERROR_ACCESS_DENIED},
        {"not UTF-8 in a folder held open", FileRef(folder, "bild-\xE4.pcx"), ERROR_PATH_NOT_FOUND},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OpenError(c.file), c.code) << c.what;
    ::CloseHandle(pipe);
    EXPECT_EQ(OpenError(plain), 0);
    EXPECT_EQ(OpenError(FileRef(folder, "PLAIN.PCX")), 0) << "names are case-blind";
}

TEST_F(FileIOWinTest, NamesAreUtf8)
{
    // The three special characters take two, three and four bytes in UTF-8, and the last needs a
    // surrogate pair in UTF-16.
    const fs::path name = fs::path(u8"bild-\u00e4\u20ac\U0001F600.pcx");
    const std::string path = write(name, "abc");
    ASSERT_TRUE(fs::exists(dir_ / name));
    EXPECT_TRUE(FileExists(path));
    UntypedFile f;
    f.AssignFile(path);
    f.Reset(1);
    EXPECT_EQ(f.FileSize(), 3);
    f.CloseFile();

    const auto folder = Folder::Open(utf8(dir_));
    ASSERT_TRUE(folder);
    const std::string entry = utf8(name);
    EXPECT_TRUE(FileExists(FileRef(folder, entry)));
    EXPECT_TRUE(DeleteFile(FileRef(folder, entry)));
    EXPECT_FALSE(fs::exists(dir_ / name));
    EXPECT_FALSE(FileExists(FileRef(folder, entry)));

    const fs::path sub = dir_ / fs::path(u8"\u00e4\u20ac-ordner");
    fs::create_directory(sub);
    EXPECT_TRUE(Folder::Open(utf8(sub)));
    // A lone 0xE4 begins a three-byte sequence that is never completed, so the name is not UTF-8
    // and no folder comes back.
    EXPECT_FALSE(Folder::Open(utf8(dir_) + "\\\xE4"));
}

// The original platform opens a picture without delete sharing, so nobody can delete or
// replace it while the loader reads it; other programs may still read and write it.
TEST_F(FileIOWinTest, AFileOpenForReadingCannotBeDeletedOrReplacedButStaysReadable)
{
    const std::string path = write("open.pcx", "picture");
    const std::string spare = write("spare.pcx", "other");
    const auto folder = Folder::Open(utf8(dir_));
    ASSERT_TRUE(folder);
    // Both rounds use the same file, so the first must close it and leave it in place for the
    // second.
    for (const FileRef &file : {FileRef(path), FileRef(folder, "open.pcx")}) {
        SCOPED_TRACE(file.folder ? "in a folder held open" : "by its path");
        FileMode = fmOpenRead; // as the loader opens it
        UntypedFile f;
        f.AssignFile(file);
        f.Reset(1);
        // FileMode outlives this file object, so it is put back once Reset has opened the file.
        FileMode = fmOpenReadWrite;

        // The Win32 call is made directly so that GetLastError can tell why it failed; the
        // program's DeleteFile gives just true or false.
        EXPECT_FALSE(::DeleteFileW(wide(path).c_str()));
        EXPECT_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(DeleteFile(file));
        EXPECT_FALSE(
            ::MoveFileExW(wide(spare).c_str(), wide(path).c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_FALSE(::MoveFileW(wide(path).c_str(), wide(path + ".moved").c_str()));
        EXPECT_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

        for (const DWORD access : {DWORD(GENERIC_READ), DWORD(GENERIC_READ | GENERIC_WRITE)}) {
            // The second opener must itself share reading, since f already holds the file for
            // reading. The round with GENERIC_WRITE shows that f shares writing too.
            const HANDLE other =
                ::CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_NE(other, INVALID_HANDLE_VALUE) << "access " << std::hex << access;
            char bytes[7] = {};
            DWORD got = 0;
            EXPECT_TRUE(::ReadFile(other, bytes, sizeof bytes, &got, nullptr));
            EXPECT_EQ(std::string(bytes, got), "picture");
            ::CloseHandle(other);
        }
        char bytes[7] = {};
        std::size_t got = 0;
        // The other handles have positions of their own, so f still reads from the first byte.
        f.BlockRead(bytes, sizeof bytes, got);
        EXPECT_EQ(std::string(bytes, got), "picture");
        f.CloseFile();
    }
    // With f closed nothing withholds delete sharing any more, and the same deletion succeeds.
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(fs::exists(dir_ / "open.pcx"));
}

TEST_F(FileIOWinTest, DeletionLeavesFoldersAndReadOnlyFilesAlone)
{
    fs::create_directory(dir_ / "folder.pcx");
    EXPECT_FALSE(DeleteFile(utf8(dir_ / "folder.pcx")));
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.pcx"));
    EXPECT_FALSE(FileExists(utf8(dir_ / "folder.pcx")));

    // Windows refuses to delete a read-only file, and so does the program.
    const std::string locked = write("locked.pcx", "x");
    // On Windows taking away the owner's write permission sets the file's read-only attribute.
    fs::permissions(dir_ / "locked.pcx", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_FALSE(DeleteFile(locked));
    EXPECT_TRUE(FileExists(locked));
    fs::permissions(dir_ / "locked.pcx", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(DeleteFile(locked));
    EXPECT_FALSE(FileExists(locked));
}
