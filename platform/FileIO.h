#pragma once
// The run-time library's untyped files, as the loader uses them: a file bound to a
// name, opened with a record size of 1 so that positions and sizes are byte counts.
// Every operation checks its outcome and raises EInOutError when it failed, as the
// run-time library's I/O check does.
//
// File names are byte strings: on Linux a name need not be valid UTF-8. On Windows
// they are UTF-8, widened for the system at each call (FileIO_win.cpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The run-time library's open mode for Reset: 0 read-only, 1 write-only, 2 read/write.
inline constexpr int fmOpenRead = 0;
inline constexpr int fmOpenWrite = 1;
inline constexpr int fmOpenReadWrite = 2;
extern int FileMode;

#ifndef _WIN32
// Maps an errno value onto the error code a program on the original platform sees.
int IOErrorCodeFromErrno(int err);
#endif

// A folder held open, so that its files can be named relative to it: once the folder is
// listed, renaming it or swapping it for a link to another folder changes nothing for
// the files the user saw in it.
class Folder {
public:
    // Opens the folder at path; null when it cannot be opened.
    static std::shared_ptr<const Folder> Open(const std::string &path);
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

#ifdef _WIN32
    // A directory HANDLE that the folder's files are opened relative to.
    void *Handle() const { return handle_; }

private:
    explicit Folder(void *handle) : handle_(handle) {}
    void *handle_;
#else
    int Fd() const { return fd_; }

private:
    explicit Folder(int fd) : fd_(fd) {}
    int fd_;
#endif
};

// A file: a name inside a folder held open, or, without a folder, a path (a relative
// one taken from the current directory).
struct FileRef {
    FileRef() = default;
    FileRef(std::string path) : name(std::move(path)) {}
    FileRef(const char *path) : name(path) {}
    FileRef(std::shared_ptr<const Folder> in, std::string entry)
        : folder(std::move(in)), name(std::move(entry))
    {
    }
#ifndef _WIN32
    // The descriptor that name is relative to.
    int DirFd() const;
#endif

    std::shared_ptr<const Folder> folder;
    std::string name;
};

class UntypedFile {
public:
    UntypedFile() = default;
    UntypedFile(const UntypedFile &) = delete;
    UntypedFile &operator=(const UntypedFile &) = delete;
    ~UntypedFile(); // closes quietly: a destructor must not raise

    void AssignFile(const FileRef &file);
    // Opens the existing file with the current FileMode. Anything but a plain file
    // (a folder, a pipe, a device) is refused with code 5, as the original platform
    // refuses to open a folder as a file.
    void Reset(int recordSize = 1);
    // Reads up to count bytes; fewer at end of file is not an error.
    void BlockRead(void *buffer, std::size_t count, std::size_t &bytesRead);
    void Seek(std::int64_t position); // a negative position fails with code 131
    std::int64_t FilePos() const;
    std::int64_t FileSize() const;
    void CloseFile();
#ifdef _WIN32
    bool IsOpen() const { return handle_ != nullptr; }
#else
    bool IsOpen() const { return fd_ >= 0; }
#endif

private:
    FileRef file_;
#ifdef _WIN32
    void *handle_ = nullptr; // a file HANDLE; null while closed
#else
    int fd_ = -1;
#endif
    std::int64_t pos_ = 0;
};

// True when file names an existing file that is not a folder.
bool FileExists(const FileRef &file);
// Removes the file (a symbolic link itself, never its target); false when it failed.
bool DeleteFile(const FileRef &file);

} // namespace platform
