#include "app/Listing.h"

#include "app/WinApi.h"

#include <vector>

namespace app {

namespace {

using Type = FolderRead::Type;

std::uint64_t Combine(DWORD high, DWORD low)
{
    return (std::uint64_t(high) << 32) | low;
}

Type TypeOfAttributes(DWORD attributes)
{
    // A reparse point is a symbolic link or a junction: an entry of its own, which leads
    // elsewhere.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Type::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Type::Folder : Type::File;
}

} // namespace

std::uint64_t EntryIdentity(void *handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info))
        return 0;
    return Combine(info.nFileIndexHigh, info.nFileIndexLow);
}

FolderRead::FolderRead(std::string dir) : dir_(std::move(dir))
{
    // Listed through the handle that is kept, so that the names read are the names of the
    // folder that is held.
    folder_ = platform::Folder::Open(dir_);
    if (!folder_)
        return;
    std::vector<unsigned char> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (::GetFileInformationByHandleEx(folder_->Handle(), kind, buffer.data(),
                                          DWORD(buffer.size()))) {
        kind = FileIdBothDirectoryInfo;
        for (std::size_t offset = 0;;) {
            const auto *info =
                reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(buffer.data() + offset);
            const std::wstring_view wide(info->FileName, info->FileNameLength / sizeof(wchar_t));
            // Hidden and system entries are left out, as Windows' own lists leave them.
            const bool hidden =
                info->FileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
            if (!hidden && wide != L"." && wide != L"..") {
                const std::string name = win::Narrow(wide);
                entries_.push_back({names_.size(), name.size(),
                                    TypeOfAttributes(info->FileAttributes),
                                    std::uint64_t(info->FileId.QuadPart)});
                names_.append(name);
                names_.push_back('\0');
            }
            if (info->NextEntryOffset == 0)
                break;
            offset += info->NextEntryOffset;
        }
    }
}

FolderRead::Type FolderRead::Resolve(std::string_view name) const
{
    // What a link leads to, followed.
    const win::Handle entry = win::OpenIn(folder_->Handle(), name, 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT);
    BY_HANDLE_FILE_INFORMATION info;
    if (!entry || !::GetFileInformationByHandle(entry.get(), &info))
        return Type::Unknown; // a dangling link names nothing to show
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Type::Folder : Type::File;
}

std::uint64_t FolderRead::IdentityOf(const Entry &entry) const
{
    return entry.identity;
}

} // namespace app
