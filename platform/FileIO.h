#pragma once
// The run-time library's untyped files, as the loader uses them: a file bound to a
// name, opened with a record size of 1 so that positions and sizes are byte counts.
// Every operation checks its outcome and raises EInOutError when it failed, as the
// run-time library's I/O check does.
//
// File names are byte strings: on Linux a name need not be valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The run-time library's open mode for Reset: 0 read-only, 1 write-only, 2 read/write.
inline constexpr int fmOpenRead = 0;
inline constexpr int fmOpenWrite = 1;
inline constexpr int fmOpenReadWrite = 2;
extern int FileMode;

// Maps an errno value onto the error code a program on the original platform sees.
int IOErrorCodeFromErrno(int err);

class UntypedFile {
public:
    UntypedFile() = default;
    UntypedFile(const UntypedFile &) = delete;
    UntypedFile &operator=(const UntypedFile &) = delete;
    ~UntypedFile(); // closes quietly: a destructor must not raise

    void AssignFile(const std::string &fileName);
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
    bool IsOpen() const { return fd_ >= 0; }

private:
    std::string name_;
    int fd_ = -1;
    std::int64_t pos_ = 0;
};

// True when fileName names an existing file that is not a folder.
bool FileExists(const std::string &fileName);
// Removes the file (a symbolic link itself, never its target); false when it failed.
bool DeleteFile(const std::string &fileName);

} // namespace platform
