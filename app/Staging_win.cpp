#include "app/Staging.h"

#include "app/Paths.h"
#include "app/WinApi.h"
#include "platform/Exceptions.h"

#include <sddl.h>

#include <vector>

namespace app {

namespace {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

[[noreturn]] void Fail(const std::string &what, DWORD err)
{
    throw platform::Exception(what + ": " + win::ErrorText(err));
}

// A source that cannot be opened says so as Show does.
[[noreturn]] void OpenFailed(DWORD err)
{
    throw platform::EInOutError(int(err));
}

bool NotThere(DWORD err)
{
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

// The entry that an open handle is, as it stands now.
FolderEntry EntryOf(HANDLE handle, const std::string &name)
{
    const win::FileIdentity id = win::IdentityOf(handle);
    FolderEntry entry{name, FolderEntry::Kind::Other, {}, id.volume, id.file};
    if (id.ok)
        entry.kind = (id.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FolderEntry::Kind::Link
                     : (id.attributes & FILE_ATTRIBUTE_DIRECTORY)   ? FolderEntry::Kind::Folder
                                                                    : FolderEntry::Kind::File;
    return entry;
}

std::optional<FolderEntry> EntryIn(HANDLE folder, const std::string &name)
{
    const win::Handle handle = win::OpenIn(folder, name, 0, kShareAll, FILE_OPEN,
                                           FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
    if (!handle) {
        const DWORD err = ::GetLastError();
        // An entry that cannot be looked at is still an entry: never taken for none.
        return NotThere(err) ? std::nullopt
                             : std::optional<FolderEntry>(
                                   FolderEntry{name, FolderEntry::Kind::Other, {}, 0, 0});
    }
    return EntryOf(handle.get(), name);
}

// The names in an open folder, "." and ".." left out.
std::vector<std::string> NamesIn(HANDLE folder)
{
    std::vector<std::string> names;
    std::vector<unsigned char> buffer(16 * 1024);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (::GetFileInformationByHandleEx(folder, kind, buffer.data(), DWORD(buffer.size()))) {
        kind = FileIdBothDirectoryInfo;
        for (std::size_t offset = 0;;) {
            const auto *info =
                reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(buffer.data() + offset);
            const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                names.push_back(win::Narrow(name));
            if (info->NextEntryOffset == 0)
                break;
            offset += info->NextEntryOffset;
        }
    }
    return names;
}

// Marks the open entry for deletion (it goes when its last handle closes); a read-only
// one is made writable first, as a converter may have left it.
bool DeleteOpen(HANDLE handle)
{
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                        sizeof disposition);
}

// Removes everything inside the open folder; a folder made inside it by the converter
// goes too.
void RemoveContents(HANDLE folder, int depth = 0)
{
    for (const std::string &name : NamesIn(folder)) {
        const win::Handle entry = win::OpenIn(
            folder, name, DELETE | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY, kShareAll,
            FILE_OPEN, FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
        if (!entry)
            continue;
        const win::FileIdentity id = win::IdentityOf(entry.get());
        if ((id.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(id.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < 16)
            RemoveContents(entry.get(), depth + 1);
        DeleteOpen(entry.get());
    }
}

// A security descriptor that lets only this process's user in, and lets nothing be
// inherited from the user's folder.
class OwnerOnly {
public:
    OwnerOnly()
    {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        std::vector<unsigned char> buffer(512);
        DWORD size = 0;
        wchar_t *sid = nullptr;
        if (::GetTokenInformation(token, TokenUser, buffer.data(), DWORD(buffer.size()), &size) &&
            ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid,
                                     &sid)) {
            const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
            ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   &descriptor_, nullptr);
            ::LocalFree(sid);
        }
        ::CloseHandle(token);
    }
    ~OwnerOnly() { ::LocalFree(descriptor_); }
    PSECURITY_DESCRIPTOR get() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

} // namespace

namespace detail {
void UseRenameFallbacks(bool) {} // Windows moves by handle only
} // namespace detail

std::optional<FolderEntry> EntryAt(const platform::Folder &folder, const std::string &name)
{
    return EntryIn(folder.Handle(), name);
}

StagingFolder::StagingFolder(const ListedEntry &source) : folder_(source.folder), dir_(source.dir)
{
    const std::string why = "A conversion cannot work in " + dir_;
    const OwnerOnly security;
    if (!security.get())
        Fail(why, ::GetLastError());
    win::Handle made;
    for (int attempt = 0;; ++attempt) {
        name_ = detail::StagingName();
        // Made and opened in one step, hidden, and not shared for deletion: while it is
        // held, nobody can rename or remove it, nor rename the folders above it.
        made = win::OpenIn(folder_->Handle(), name_,
                           DELETE | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE |
                               FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                           FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, FILE_ATTRIBUTE_HIDDEN,
                           security.get());
        if (made)
            break;
        const DWORD err = ::GetLastError();
        if (err != ERROR_ALREADY_EXISTS || attempt > 100)
            Fail(why, err);
    }
    const win::FileIdentity id = win::IdentityOf(made.get());
    device_ = id.volume;
    inode_ = id.file;
    handle_ = made.Release(); // closed by Remove()
}

StagingFolder::~StagingFolder()
{
    Remove();
}

void StagingFolder::Remove()
{
    if (!handle_)
        return;
    if (!keep_) {
        RemoveContents(handle_);
        DeleteOpen(handle_);
    }
    ::CloseHandle(handle_);
    handle_ = nullptr;
}

std::string StagingFolder::PathFor(const std::string &name) const
{
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD n = 0;
    for (;;) {
        n = ::GetFinalPathNameByHandleW(handle_, buffer.data(), DWORD(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n < buffer.size())
            break;
        buffer.resize(n + 1);
    }
    std::wstring path(buffer.data(), n);
    // "\\?\C:\..." is the plain "C:\..." that every program reads, where it is short
    // enough for them.
    if (path.starts_with(L"\\\\?\\") && path.size() > 6 && path[5] == L':' && path.size() < 200)
        path.erase(0, 4);
    const std::string folder = win::Narrow(path);
    return name.empty() ? folder : JoinPath(folder, name);
}

ListedSource::ListedSource(const ListedEntry &source)
{
    const ListedFile &file = source.file;
    const HANDLE folder = source.folder->Handle();
    if (file.link) {
        // The link the user saw: its own identity is checked, then what it leads to is
        // opened, and the link is looked at once more, so that no link put in its place
        // in between is followed.
        const auto linkIsListed = [&] {
            const win::Handle link =
                win::OpenIn(folder, file.name, 0, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
            return link && EntryIdentity(link.get()) == file.identity;
        };
        if (!linkIsListed())
            throw platform::Exception(detail::ReplacedText(file.name));
        win::Handle opened = win::OpenIn(folder, file.name, GENERIC_READ, kShareAll, FILE_OPEN,
                                         FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY);
        if (!opened)
            OpenFailed(::GetLastError());
        if (!linkIsListed())
            throw platform::Exception(detail::ReplacedText(file.name));
        handle_ = opened.Release();
        return;
    }
    win::Handle opened =
        win::OpenIn(folder, file.name, GENERIC_READ, kShareAll, FILE_OPEN,
                    FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SEQUENTIAL_ONLY);
    if (!opened)
        OpenFailed(::GetLastError());
    if (EntryIdentity(opened.get()) != file.identity)
        throw platform::Exception(detail::ReplacedText(file.name));
    handle_ = opened.Release();
}

ListedSource::~ListedSource()
{
    ::CloseHandle(handle_);
}

void StagingFolder::CopyIn(const ListedSource &source, const std::string &name)
{
    const std::string why = "The file cannot be copied for the converter";
    const win::Handle out = win::OpenIn(handle_, name, GENERIC_WRITE, 0, FILE_CREATE,
                                        FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY);
    if (!out)
        Fail(why, ::GetLastError());
    static thread_local std::vector<char> buffer(std::size_t(1) << 20);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(source.Handle(), buffer.data(), DWORD(buffer.size()), &got, nullptr))
            Fail(why, ::GetLastError());
        if (got == 0)
            return;
        for (DWORD done = 0; done < got;) {
            DWORD written = 0;
            if (!::WriteFile(out.get(), buffer.data() + done, got - done, &written, nullptr))
                Fail(why, ::GetLastError());
            done += written;
        }
    }
}

bool StagingFolder::HoldsFile(const std::string &name) const
{
    const std::optional<FolderEntry> entry = EntryIn(handle_, name);
    return entry && entry->kind == FolderEntry::Kind::File;
}

StagingFolder::Step StagingFolder::MoveReplacingNothing(const std::string &name,
                                                        const std::string &target,
                                                        std::optional<FolderEntry> &inTheWay)
{
    const std::string shown = DisplayName(target).toStdString();
    const win::Handle staged = win::OpenIn(handle_, name, DELETE, 0, FILE_OPEN,
                                           FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (!staged)
        Fail(shown + " cannot be put in place", ::GetLastError());
    // A rename that replaces nothing fails on any entry at target, in one step.
    if (win::RenameInto(staged.get(), folder_->Handle(), target, false))
        return Step::Done;
    const DWORD err = ::GetLastError();
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS && err != ERROR_ACCESS_DENIED)
        Fail(shown + " cannot be put in place", err);
    inTheWay = EntryAt(*folder_, target);
    if (!inTheWay && err == ERROR_ACCESS_DENIED)
        Fail(shown + " cannot be put in place", err);
    return inTheWay ? Step::Blocked : Step::Again; // gone before it could be told
}

StagingFolder::Step StagingFolder::MoveReplacing(const std::string &name, const std::string &target,
                                                 const FolderEntry &agreed,
                                                 std::optional<FolderEntry> &inTheWay)
{
    const std::string shown = DisplayName(target).toStdString();
    // The entry at target is opened and looked at by its handle, and that handle moves it
    // aside into this folder: what goes is what was looked at. The result then takes its
    // place by a rename that replaces nothing.
    win::Handle old = win::OpenIn(folder_->Handle(), target, DELETE, kShareAll, FILE_OPEN,
                                  FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
    if (!old) {
        const DWORD err = ::GetLastError();
        if (NotThere(err))
            return Step::TargetGone;
        Fail(shown + " cannot be replaced", err);
    }
    const FolderEntry standing = EntryOf(old.get(), target);
    if (!standing.SameAs(agreed)) {
        inTheWay = standing;
        return Step::Blocked;
    }
    const std::string aside = name + ".replaced";
    if (!win::RenameInto(old.get(), handle_, aside, false))
        Fail(shown + " cannot be replaced", ::GetLastError());
    old.Close();
    const win::Handle staged = win::OpenIn(handle_, name, DELETE, 0, FILE_OPEN,
                                           FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (staged && win::RenameInto(staged.get(), folder_->Handle(), target, false))
        return Step::Done; // what stood there goes with this folder
    const DWORD err = ::GetLastError();
    // Something took the place in that instant: the entry moved aside goes back if it can.
    const win::Handle back = win::OpenIn(handle_, aside, DELETE, kShareAll, FILE_OPEN,
                                         FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
    if (back && win::RenameInto(back.get(), folder_->Handle(), target, false)) {
        inTheWay = EntryAt(*folder_, target);
        return inTheWay ? Step::Blocked : Step::Again;
    }
    keep_ = true; // what was moved aside is the user's: it stays where it is
    Fail(shown + " changed while it was replaced; what stood there is in " + JoinPath(dir_, name_) +
             " as " + aside,
         err);
}

} // namespace app
