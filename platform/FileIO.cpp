/*
 * Implements held folders and untyped files on POSIX calls, reporting failures of an open file as
 * EInOutError with a code mapped from errno. AssignFile only stores the reference; Reset opens it
 * relative to its folder's descriptor and sets fd_, and reading, seeking, size queries and closing
 * raise code 103 while fd_ is negative. FileExists and DeleteFile work on the name alone and
 * answer false instead of raising.
 */
#include "platform/FileIO.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int FileMode = fmOpenReadWrite;

namespace {

// Codes of the original platform's operating system that its run-time library reports.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kSharingViolation = 32;
constexpr int kReadFault = 30;
constexpr int kNegativeSeek = 131;
constexpr int kFileNotOpen = 103; // the run-time library's "file not open"

[[noreturn]] void raise(int code)
{
    throw EInOutError(code);
}
[[noreturn]] void raiseErrno()
{
    raise(IOErrorCodeFromErrno(errno));
}

} // namespace

// Several errno values share one code, so the mapping cannot be undone. Whatever is not listed,
// EIO for one, becomes 30, even if the failed call was not a read.
int IOErrorCodeFromErrno(int err)
{
    switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EILSEQ:
    case EINVAL: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case EBUSY:
    case ETXTBSY: return kSharingViolation;
    default: return kReadFault;
    }
}

std::shared_ptr<const Folder> Folder::Open(const std::string &path)
{
    // A NUL inside the path would end c_str() early and open a different, shorter path.
    if (path.empty() || path.find('\0') != std::string::npos)
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<const Folder>(new Folder(fd));
}

Folder::~Folder()
{
    ::close(fd_);
}

int FileRef::DirFd() const
{
    // With AT_FDCWD, openat resolves a relative name from the current directory; an absolute name
    // ignores the descriptor in either case.
    return folder ? folder->Fd() : AT_FDCWD;
}

UntypedFile::~UntypedFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void UntypedFile::AssignFile(const FileRef &file)
{
    file_ = file;
}

void UntypedFile::Reset(int /*recordSize*/)
{
    if (fd_ >= 0)
        CloseFile();
    if (file_.name.empty())
        raise(kFileNotFound); // the original platform would read standard input here
    if (file_.name.find('\0') != std::string::npos)
        raise(kPathNotFound);
    int flags = O_CLOEXEC;
    // Only the low two bits choose the access, so 0x40 opens read-only like 0, and 3 falls to
    // read/write.
    switch (FileMode & 3) {
    case fmOpenRead: flags |= O_RDONLY; break;
    case fmOpenWrite: flags |= O_WRONLY; break;
    default: flags |= O_RDWR; break;
    }
    // O_NONBLOCK keeps a FIFO from hanging the open; it is cleared again below.
    int fd = ::openat(file_.DirFd(), file_.name.c_str(), flags | O_NONBLOCK);
    if (fd < 0)
        raiseErrno();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close may overwrite errno, so the cause is saved first.
        int err = errno;
        ::close(fd);
        raise(IOErrorCodeFromErrno(err));
    }
    // Only plain files hold pictures: a folder is refused as the original platform
    // refuses one, and a pipe or device could block a read for ever.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        raise(kAccessDenied);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The descriptor is stored only once every check has passed; a refused file leaves the object
    // closed.
    fd_ = fd;
    pos_ = 0;
}

void UntypedFile::BlockRead(void *buffer, std::size_t count, std::size_t &bytesRead)
{
    bytesRead = 0;
    if (fd_ < 0)
        raise(kFileNotOpen);
    auto *out = static_cast<unsigned char *>(buffer);
    // read may deliver less than asked, so it is repeated until count is reached or a result of 0
    // marks the end of the file.
    while (bytesRead < count) {
        ssize_t n = ::read(fd_, out + bytesRead, count - bytesRead);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raiseErrno();
        }
        if (n == 0)
            break;
        bytesRead += static_cast<std::size_t>(n);
    }
    pos_ += static_cast<std::int64_t>(bytesRead);
}

void UntypedFile::Seek(std::int64_t position)
{
    if (fd_ < 0)
        raise(kFileNotOpen);
    if (position < 0)
        raise(kNegativeSeek);
    // lseek accepts a position past the end; a BlockRead there simply gets 0 bytes.
    if (::lseek(fd_, position, SEEK_SET) < 0)
        raiseErrno();
    pos_ = position;
}

std::int64_t UntypedFile::FilePos() const
{
    if (fd_ < 0)
        raise(kFileNotOpen);
    return pos_;
}

std::int64_t UntypedFile::FileSize() const
{
    if (fd_ < 0)
        raise(kFileNotOpen);
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        raiseErrno();
    return st.st_size;
}

void UntypedFile::CloseFile()
{
    if (fd_ < 0)
        raise(kFileNotOpen);
    int fd = fd_;
    // Cleared before the close, so that the destructor cannot close the same number again after an
    // error, when it may already belong to another file.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        raiseErrno();
}

bool FileExists(const FileRef &file)
{
    // Links are followed here, so a link whose target is gone counts as missing.
    struct stat st {};
    return !file.name.empty() && file.name.find('\0') == std::string::npos &&
           ::fstatat(file.DirFd(), file.name.c_str(), &st, 0) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteFile(const FileRef &file)
{
    if (file.name.empty() || file.name.find('\0') != std::string::npos)
        return false;
    struct stat st {};
    // unlinkat removes a link itself; a folder is not a file and is never removed here.
    if (::fstatat(file.DirFd(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode))
        return false;
    return ::unlinkat(file.DirFd(), file.name.c_str(), 0) == 0;
}

} // namespace platform
