#include "app/Staging.h"

#include "app/Paths.h"
#include "platform/Exceptions.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace app {

namespace {

bool renameFallbacks = false;

[[noreturn]] void Fail(const std::string &what, int err)
{
    throw platform::Exception(what + ": " + std::strerror(err));
}

// A source that cannot be opened says so as Show does.
[[noreturn]] void OpenFailed(int err)
{
    throw platform::EInOutError(platform::IOErrorCodeFromErrno(err));
}

std::optional<FolderEntry> EntryIn(int dirFd, const std::string &name)
{
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    FolderEntry entry{
        name, FolderEntry::Kind::Other, {}, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    if (S_ISREG(st.st_mode)) {
        entry.kind = FolderEntry::Kind::File;
    } else if (S_ISDIR(st.st_mode)) {
        entry.kind = FolderEntry::Kind::Folder;
    } else if (S_ISLNK(st.st_mode)) {
        entry.kind = FolderEntry::Kind::Link;
        std::vector<char> buffer(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlinkat(dirFd, name.c_str(), buffer.data(), buffer.size());
        if (n > 0)
            entry.linkTarget.assign(buffer.data(), std::size_t(n));
    }
    return entry;
}

int Rename2(int fromDir, const std::string &from, int toDir, const std::string &to, unsigned flags)
{
    if (renameFallbacks && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(fromDir, from.c_str(), toDir, to.c_str(), flags);
}

bool Unsupported(int err)
{
    return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

// Removes everything inside the folder open as dirFd; a folder made inside it by the
// converter goes too.
void RemoveContents(int dirFd, int depth = 0)
{
    ::fchmod(dirFd, 0700); // a converter may have taken away the right to remove
    // Entries removed while the folder is read may make the read skip others: read again
    // until a pass finds nothing.
    for (int pass = 0; pass < 4; ++pass) {
        const int listFd = ::dup(dirFd);
        DIR *stream = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!stream) {
            if (listFd >= 0)
                ::close(listFd);
            return;
        }
        ::rewinddir(stream);
        bool found = false;
        while (const dirent *entry = ::readdir(stream)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            found = true;
            if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno != EISDIR || depth > 16)
                continue;
            const int sub =
                ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                RemoveContents(sub, depth + 1);
                ::close(sub);
            }
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        }
        ::closedir(stream);
        if (!found)
            return;
    }
}

// Copies the open file in to the open file out: as a clone of its blocks where the file
// system shares them, else inside the kernel, else through a buffer.
void CopyFile(int in, int out)
{
    if (::ioctl(out, FICLONE, in) == 0)
        return;
    bool inKernel = true;
    for (;;) {
        ssize_t n = -1;
        if (inKernel) {
            n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
            if (n < 0 && (errno == EXDEV || Unsupported(errno))) {
                inKernel = false;
                continue;
            }
        } else {
            static thread_local std::vector<char> buffer(std::size_t(1) << 20);
            n = ::read(in, buffer.data(), buffer.size());
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t written = ::write(out, buffer.data() + done, std::size_t(n - done));
                if (written < 0) {
                    if (errno == EINTR)
                        continue;
                    n = -1;
                    break;
                }
                done += written;
            }
        }
        if (n == 0)
            return;
        if (n < 0 && errno != EINTR)
            throw platform::Exception(std::strerror(errno));
    }
}

} // namespace

namespace detail {
void UseRenameFallbacks(bool on)
{
    renameFallbacks = on;
}
} // namespace detail

std::optional<FolderEntry> EntryAt(const platform::Folder &folder, const std::string &name)
{
    return EntryIn(folder.Fd(), name);
}

StagingFolder::StagingFolder(const ListedEntry &source) : folder_(source.folder), dir_(source.dir)
{
    const std::string why = "A conversion cannot work in " + dir_;
    for (int attempt = 0;; ++attempt) {
        name_ = detail::StagingName();
        if (::mkdirat(folder_->Fd(), name_.c_str(), 0700) == 0)
            break;
        if (errno != EEXIST || attempt > 100)
            Fail(why, errno);
    }
    fd_ = ::openat(folder_->Fd(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_uid != ::geteuid()) {
        // Someone put another folder in its place at once: it is not ours to remove.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        throw platform::Exception(why + ": its new folder " + name_ + " was taken over");
    }
    ::fchmod(fd_, 0700); // whatever the umask left
    device_ = st.st_dev;
    inode_ = st.st_ino;
    // The path given to others must lead to this very folder.
    struct stat reached {};
    const std::string path = PathFor({});
    if (::stat(path.c_str(), &reached) != 0 || reached.st_ino != st.st_ino ||
        reached.st_dev != st.st_dev) {
        Remove();
        throw platform::Exception(why + ": " + path +
                                  " does not lead to its folder (is /proc mounted?)");
    }
}

StagingFolder::~StagingFolder()
{
    Remove();
}

void StagingFolder::Remove()
{
    if (fd_ < 0)
        return;
    if (!keep_) {
        RemoveContents(fd_);
        // Removed by its name only while that name still leads to it.
        struct stat st {};
        if (::fstatat(folder_->Fd(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_ino == inode_ && st.st_dev == device_)
            ::unlinkat(folder_->Fd(), name_.c_str(), AT_REMOVEDIR);
    }
    ::close(fd_);
    fd_ = -1;
}

std::string StagingFolder::PathFor(const std::string &name) const
{
    std::string path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
    return name.empty() ? path : path + "/" + name;
}

ListedSource::ListedSource(const ListedEntry &source)
{
    const ListedFile &file = source.file;
    const std::string replaced = detail::ReplacedText(file.name);
    const int dirFd = source.folder->Fd();
    if (!file.link) {
        fd_ = ::openat(dirFd, file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            errno == ELOOP ? throw platform::Exception(replaced) : OpenFailed(errno);
        if (EntryIdentity(fd_) != file.identity) {
            ::close(fd_);
            throw platform::Exception(replaced);
        }
    } else {
        // The link the user saw, followed as it reads now: its own identity is checked,
        // then what it holds is opened, so that no link put in its place is followed.
        const int link = ::openat(dirFd, file.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (link < 0)
            OpenFailed(errno);
        std::vector<char> target(PATH_MAX + 1);
        ssize_t n = -1;
        struct stat st {};
        if (::fstat(link, &st) == 0 && S_ISLNK(st.st_mode) && EntryIdentity(link) == file.identity)
            n = ::readlinkat(link, "", target.data(), target.size() - 1);
        ::close(link);
        if (n <= 0)
            throw platform::Exception(replaced);
        target[std::size_t(n)] = '\0';
        fd_ = ::openat(dirFd, target.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            OpenFailed(errno);
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        OpenFailed(EACCES); // anything but a plain file is refused, as Show refuses it
    }
}

ListedSource::~ListedSource()
{
    ::close(fd_);
}

void StagingFolder::CopyIn(const ListedSource &source, const std::string &name)
{
    const int out = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        Fail("The file cannot be copied for the converter", errno);
    try {
        CopyFile(source.Fd(), out);
    } catch (const platform::Exception &e) {
        ::close(out);
        throw platform::Exception("The file cannot be copied for the converter: " + e.Message());
    }
    ::close(out);
}

bool StagingFolder::HoldsFile(const std::string &name) const
{
    const std::optional<FolderEntry> entry = EntryIn(fd_, name);
    return entry && entry->kind == FolderEntry::Kind::File;
}

StagingFolder::Step StagingFolder::MoveReplacingNothing(const std::string &name,
                                                        const std::string &target,
                                                        std::optional<FolderEntry> &inTheWay)
{
    const int into = folder_->Fd();
    const auto blocked = [&] {
        inTheWay = EntryAt(*folder_, target);
        return inTheWay ? Step::Blocked : Step::Again; // gone before it could be told
    };
    if (Rename2(fd_, name, into, target, RENAME_NOREPLACE) == 0)
        return Step::Done;
    if (errno == EEXIST)
        return blocked();
    if (!Unsupported(errno))
        Fail(DisplayName(target).toStdString() + " cannot be put in place", errno);
    // A hard link fails on an existing entry too, and is made in one step.
    if (::linkat(fd_, name.c_str(), into, target.c_str(), 0) == 0) {
        ::unlinkat(fd_, name.c_str(), 0);
        return Step::Done;
    }
    if (errno == EEXIST)
        return blocked();
    // A file system without either (FAT, some network shares): looked at, then renamed;
    // a change within that instant is not seen.
    if (EntryAt(*folder_, target))
        return blocked();
    if (::renameat(fd_, name.c_str(), into, target.c_str()) != 0)
        Fail(DisplayName(target).toStdString() + " cannot be put in place", errno);
    return Step::Done;
}

StagingFolder::Step StagingFolder::MoveReplacing(const std::string &name, const std::string &target,
                                                 const FolderEntry &agreed,
                                                 std::optional<FolderEntry> &inTheWay)
{
    const int into = folder_->Fd();
    const std::string shown = DisplayName(target).toStdString();
    // The result and the entry at target change places in one step; what came out is
    // then looked at, and unless it is the entry the user agreed to, they change back.
    if (Rename2(fd_, name, into, target, RENAME_EXCHANGE) == 0) {
        const std::optional<FolderEntry> out = EntryIn(fd_, name);
        if (out && out->SameAs(agreed)) {
            ::unlinkat(fd_, name.c_str(), 0);
            return Step::Done;
        }
        if (Rename2(fd_, name, into, target, RENAME_EXCHANGE) != 0) {
            keep_ = true; // what came out is someone's: it stays where it is
            Fail(shown + " changed while it was replaced; what stood there is in " +
                     JoinPath(dir_, name_),
                 errno);
        }
        inTheWay = EntryAt(*folder_, target);
        return inTheWay ? Step::Blocked : Step::TargetGone;
    }
    if (errno == ENOENT && EntryIn(fd_, name))
        return Step::TargetGone;
    if (!Unsupported(errno))
        Fail(shown + " cannot be replaced", errno);
    // Without an exchange (network file systems): looked at, then replaced by one rename;
    // a change within that instant is not seen.
    inTheWay = EntryAt(*folder_, target);
    if (!inTheWay)
        return Step::TargetGone;
    if (!inTheWay->SameAs(agreed))
        return Step::Blocked;
    if (::renameat(fd_, name.c_str(), into, target.c_str()) != 0)
        Fail(shown + " cannot be replaced", errno);
    return Step::Done;
}

} // namespace app
