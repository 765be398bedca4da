#include "app/Listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

std::uint64_t Hash(std::uint64_t hash, const void *data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) // FNV-1a
        hash = (hash ^ static_cast<const unsigned char *>(data)[i]) * 1099511628211ull;
    return hash;
}

// Of the entry name in dirFd, or of dirFd itself when name is empty; never what a link
// leads to.
std::uint64_t Identity(int dirFd, const char *name)
{
    const int self = *name ? 0 : AT_EMPTY_PATH;
    constexpr std::uint64_t kFnvBasis = 14695981039346656037ull;
    struct {
        file_handle handle;
        unsigned char bytes[MAX_HANDLE_SZ];
    } h;
    h.handle.handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (::name_to_handle_at(dirFd, name, &h.handle, &mount, self) == 0) {
        const std::uint64_t hash =
            Hash(kFnvBasis, &h.handle.handle_type, sizeof h.handle.handle_type);
        return Hash(hash, h.handle.f_handle, h.handle.handle_bytes);
    }
    // No handles here (some network and FUSE file systems): the inode with its birth time,
    // or where the file system keeps none its change time.
    struct statx st {};
    if (::statx(dirFd, name, self | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                STATX_INO | STATX_BTIME | STATX_CTIME, &st) != 0)
        return 0;
    const statx_timestamp &time = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
    std::uint64_t hash = Hash(kFnvBasis, &st.stx_ino, sizeof st.stx_ino);
    hash = Hash(hash, &time.tv_sec, sizeof time.tv_sec);
    return Hash(hash, &time.tv_nsec, sizeof time.tv_nsec);
}

using Type = FolderRead::Type;

Type TypeOf(unsigned char direntType)
{
    switch (direntType) {
    case DT_REG: return Type::File;
    case DT_DIR: return Type::Folder;
    case DT_LNK: return Type::Link;
    case DT_UNKNOWN: return Type::Unknown;
    default: return Type::Other;
    }
}

Type TypeOfMode(mode_t mode)
{
    return S_ISLNK(mode)   ? Type::Link
           : S_ISREG(mode) ? Type::File
           : S_ISDIR(mode) ? Type::Folder
                           : Type::Other;
}

} // namespace

std::uint64_t EntryIdentity(int dirFd, const char *name)
{
    return *name ? Identity(dirFd, name) : 0;
}

std::uint64_t EntryIdentity(int fd)
{
    return Identity(fd, "");
}

FolderRead::FolderRead(std::string dir) : dir_(std::move(dir))
{
    // Listed through the descriptor that is kept, so that the names read are the names
    // of the folder that is held.
    folder_ = platform::Folder::Open(dir_);
    const int fd = folder_ ? ::dup(folder_->Fd()) : -1;
    DIR *opened = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!opened) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    const std::unique_ptr<DIR, int (*)(DIR *)> stream(opened, ::closedir);
    ::rewinddir(stream.get()); // the descriptor's position is shared with the one kept
    while (const dirent *entry = ::readdir(stream.get())) {
        if (entry->d_name[0] == '.' || entry->d_name[0] == '\0') // hidden, and . and ..
            continue;
        const std::string_view name = entry->d_name;
        Entry listed{names_.size(), name.size(), TypeOf(entry->d_type), 0};
        // A file system that does not tell an entry's type is asked, so that a link is
        // known as a link.
        struct stat st {};
        if (listed.type == Type::Unknown &&
            ::fstatat(folder_->Fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            listed.type = TypeOfMode(st.st_mode);
        entries_.push_back(listed);
        names_.append(name);
        names_.push_back('\0');
    }
}

FolderRead::Type FolderRead::Resolve(std::string_view name) const
{
    struct stat st {};
    if (::fstatat(folder_->Fd(), name.data(), &st, 0) != 0)
        return Type::Unknown; // a dangling link names nothing to show
    return TypeOfMode(st.st_mode);
}

std::uint64_t FolderRead::IdentityOf(const Entry &entry) const
{
    return EntryIdentity(folder_->Fd(), names_.data() + entry.offset);
}

} // namespace app
