// The untyped files on Windows, through the wide Win32 API. Names are held as UTF-8 and
// widened at each call. A folder held open is a directory handle, and its files are
// opened relative to that handle by the native NtCreateFile, which is what openat is on
// Linux: Win32 itself can only join names onto a path, which would find whatever
// folder stands at that path by now.
#include "platform/FileIO.h"

#include "platform/Exceptions.h"
#include "platform/Wtf8.h"

#include <windows.h>
#include <winternl.h>
// windows.h makes DeleteFile a macro for DeleteFileA or DeleteFileW.
#undef DeleteFile

#include <algorithm>
#include <climits>
#include <optional>

namespace platform {

int FileMode = fmOpenReadWrite;

namespace {

// Win32's own error numbers are the codes the original run-time library reports, so
// they pass unchanged; these are the ones raised here without a failed call.
constexpr int kFileNotFound = ERROR_FILE_NOT_FOUND;
constexpr int kPathNotFound = ERROR_PATH_NOT_FOUND;
constexpr int kAccessDenied = ERROR_ACCESS_DENIED;
constexpr int kReadFault = ERROR_READ_FAULT;
constexpr int kNegativeSeek = ERROR_NEGATIVE_SEEK;
constexpr int kFileNotOpen = 103; // the run-time library's "file not open"

constexpr NTSTATUS kStatusFileIsADirectory = NTSTATUS(0xC00000BA);

[[noreturn]] void raise(int code)
{
    throw EInOutError(code);
}
[[noreturn]] void raiseLastError()
{
    const DWORD err = ::GetLastError();
    raise(err != 0 ? int(err) : kReadFault);
}

// The name as UTF-16; false for a name that is not WTF-8 (platform/Wtf8.h) or holds a
// NUL, which no file can have.
bool widen(const std::string &utf8, std::wstring &wide)
{
    wide.clear();
    if (utf8.find('\0') != std::string::npos)
        return false;
    const std::optional<std::u16string> text = Utf16FromWtf8(utf8);
    if (!text)
        return false;
    wide.assign(text->begin(), text->end());
    return true;
}

// Opens an existing file as CreateFileW(OPEN_EXISTING) with these flags does, inside
// the file's folder when it has one. INVALID_HANDLE_VALUE with the last error set when
// that fails; a name that cannot be a file's fails with "path not found", as on Linux.
HANDLE openExisting(const FileRef &file, DWORD access, DWORD share, DWORD flags)
{
    std::wstring name;
    if (!widen(file.name, name)) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (!file.folder)
        return ::CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);

    // The native API takes only backslashes; names are case-blind, as through Win32.
    std::replace(name.begin(), name.end(), L'/', L'\\');
    if (name.size() > 32767) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING ustr;
    ustr.Buffer = name.data();
    ustr.Length = ustr.MaximumLength = USHORT(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attrs;
    InitializeObjectAttributes(&attrs, &ustr, OBJ_CASE_INSENSITIVE, file.folder->Handle(), nullptr);
    ULONG options = FILE_SYNCHRONOUS_IO_NONALERT;
    options |= (flags & FILE_FLAG_BACKUP_SEMANTICS) ? FILE_OPEN_FOR_BACKUP_INTENT
                                                    : FILE_NON_DIRECTORY_FILE;
    if (flags & FILE_FLAG_OPEN_REPARSE_POINT)
        options |= FILE_OPEN_REPARSE_POINT;
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const NTSTATUS status =
        ::NtCreateFile(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attrs, &io, nullptr,
                       0, share, FILE_OPEN, options, nullptr, 0);
    if (!NT_SUCCESS(status)) {
        // CreateFileW reports a folder opened as a file as "access denied".
        ::SetLastError(status == kStatusFileIsADirectory ? ERROR_ACCESS_DENIED
                                                         : ::RtlNtStatusToDosError(status));
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool isFolder(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

std::shared_ptr<const Folder> Folder::Open(const std::string &path)
{
    std::wstring wide;
    if (path.empty() || !widen(path, wide))
        return nullptr;
    // Shared every way, deletion included: the folder may still be renamed or removed
    // while it is held, as on Linux.
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    if (!isFolder(handle)) {
        ::CloseHandle(handle);
        return nullptr;
    }
    return std::shared_ptr<const Folder>(new Folder(handle));
}

Folder::~Folder()
{
    ::CloseHandle(handle_);
}

UntypedFile::~UntypedFile()
{
    if (handle_)
        ::CloseHandle(handle_);
}

void UntypedFile::AssignFile(const FileRef &file)
{
    file_ = file;
}

void UntypedFile::Reset(int /*recordSize*/)
{
    if (handle_)
        CloseFile();
    if (file_.name.empty())
        raise(kFileNotFound); // the original platform would read standard input here
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    switch (FileMode & 3) {
    case fmOpenRead: access = GENERIC_READ; break;
    case fmOpenWrite: access = GENERIC_WRITE; break;
    }
    // Others may go on reading and writing the file, but without delete sharing nobody
    // can delete, rename or replace it while it is open.
    const HANDLE handle = openExisting(file_, access, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (handle == INVALID_HANDLE_VALUE)
        raiseLastError();
    // Only plain files hold pictures: a device (a name such as "nul" or "com1.pcx") or a
    // pipe is refused like a folder, as on Linux.
    if (::GetFileType(handle) != FILE_TYPE_DISK || isFolder(handle)) {
        ::CloseHandle(handle);
        raise(kAccessDenied);
    }
    handle_ = handle;
    pos_ = 0;
}

void UntypedFile::BlockRead(void *buffer, std::size_t count, std::size_t &bytesRead)
{
    bytesRead = 0;
    if (!handle_)
        raise(kFileNotOpen);
    auto *out = static_cast<unsigned char *>(buffer);
    while (bytesRead < count) {
        const DWORD chunk = DWORD(std::min<std::size_t>(count - bytesRead, DWORD{1} << 30));
        DWORD n = 0;
        if (!::ReadFile(handle_, out + bytesRead, chunk, &n, nullptr))
            raiseLastError();
        if (n == 0)
            break;
        bytesRead += n;
    }
    pos_ += static_cast<std::int64_t>(bytesRead);
}

void UntypedFile::Seek(std::int64_t position)
{
    if (!handle_)
        raise(kFileNotOpen);
    if (position < 0)
        raise(kNegativeSeek);
    LARGE_INTEGER to;
    to.QuadPart = position;
    if (!::SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN))
        raiseLastError();
    pos_ = position;
}

std::int64_t UntypedFile::FilePos() const
{
    if (!handle_)
        raise(kFileNotOpen);
    return pos_;
}

std::int64_t UntypedFile::FileSize() const
{
    if (!handle_)
        raise(kFileNotOpen);
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_, &size))
        raiseLastError();
    return size.QuadPart;
}

void UntypedFile::CloseFile()
{
    if (!handle_)
        raise(kFileNotOpen);
    const HANDLE handle = handle_;
    handle_ = nullptr;
    if (!::CloseHandle(handle))
        raiseLastError();
}

bool FileExists(const FileRef &file)
{
    if (file.name.empty())
        return false;
    // Attributes only and shared every way, so asking disturbs no one; a link counts
    // by its target, as on Linux.
    const HANDLE handle = openExisting(file, FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool exists = ::GetFileInformationByHandle(handle, &info) &&
                        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    ::CloseHandle(handle);
    return exists;
}

bool DeleteFile(const FileRef &file)
{
    if (file.name.empty())
        return false;
    // The link itself, never its target. Asking for delete access fails with a sharing
    // violation while anyone (the loader) holds the file open without delete sharing.
    const HANDLE handle =
        openExisting(file, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FILE_DISPOSITION_INFO disposition{TRUE}; // its one field is renamed by that macro too
    // A folder is not a file and is never removed here.
    const bool marked =
        !isFolder(handle) &&
        ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    ::CloseHandle(handle);
    if (!marked || !file.folder)
        return marked;
    // The file goes when the handle closes. Wine then removes it by the path it was
    // opened by, and only if that path still names this file: after the folder was
    // renamed, nothing is removed. Success is reported only for a file that is gone.
    const HANDLE still = openExisting(file, FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (still == INVALID_HANDLE_VALUE)
        return true;
    ::CloseHandle(still);
    return false;
}

} // namespace platform
