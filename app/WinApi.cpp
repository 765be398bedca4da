/*
 * Bridges the program's byte-string names and the Windows wide and native APIs. Names pass through
 * Wide on the way in, and its empty result marks a name that cannot be used, which OpenIn and
 * RenameInto turn into a last error. Both call the native API, because it takes a folder handle as
 * the root of a name, and translate its status into a Win32 error that ErrorText can word.
 */
#include "app/WinApi.h"

#include "platform/Wtf8.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace app::win {

std::wstring Wide(std::string_view name)
{
    // A NUL inside the name would end it early wherever it is passed as a C string, so another
    // file could be meant.
    if (name.find('\0') != std::string_view::npos)
        return {};
    const std::optional<std::u16string> text = platform::Utf16FromWtf8(name);
    return text ? std::wstring(text->begin(), text->end()) : std::wstring();
}

std::string Narrow(std::wstring_view text)
{
    return platform::Wtf8FromUtf16(std::u16string(text.begin(), text.end()));
}

std::string ErrorText(DWORD error)
{
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer, hence the cast, and
    // LocalFree must release it. IGNORE_INSERTS leaves marks such as %1 alone, since no arguments
    // are given.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::string text = n ? Narrow(std::wstring_view(buffer, n)) : std::string();
    ::LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(error) : text;
}

Handle OpenIn(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG share,
              ULONG disposition, ULONG options, ULONG attributes, PSECURITY_DESCRIPTOR security)
{
    std::wstring wide = Wide(name);
    if (!folder) {
        // The native API takes only full NT paths: "\??\C:\...".
        wchar_t full[32768];
        const DWORD n = wide.empty() ? 0 : ::GetFullPathNameW(wide.c_str(), 32768, full, nullptr);
        // A result of 32768 or more is the size needed, not a length written, so full holds no
        // path then.
        wide = n > 0 && n < 32768 ? L"\\??\\" + std::wstring(full, n) : std::wstring();
    } else {
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
    }
    // UNICODE_STRING counts bytes in 16 bits: 32767 characters make 65534 bytes, and one more
    // would wrap to 0.
    if (wide.empty() || wide.size() > 32767) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return Handle();
    }
    UNICODE_STRING ustr;
    // ustr borrows the storage of wide, which must stay unchanged until the call returns.
    ustr.Buffer = wide.data();
    ustr.Length = ustr.MaximumLength = USHORT(wide.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attrs;
    InitializeObjectAttributes(&attrs, &ustr, OBJ_CASE_INSENSITIVE, folder, security);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    // Synchronous I/O requires SYNCHRONIZE, and IdentityOf needs FILE_READ_ATTRIBUTES, so both are
    // added to whatever the caller asks for.
    const NTSTATUS status = ::NtCreateFile(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                                           &attrs, &io, nullptr, attributes, share, disposition,
                                           options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!NT_SUCCESS(status)) {
        ::SetLastError(::RtlNtStatusToDosError(status));
        return Handle();
    }
    return Handle(handle);
}

FileIdentity IdentityOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info))
        return {};
    // The two halves join into one id: high 1 and low 2 give 0x100000002.
    return {info.dwVolumeSerialNumber,
            (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow, info.dwFileAttributes,
            true};
}

namespace {

// The native form of a rename (ntifs.h), which names the target relative to a folder
// handle: Win32's FILE_RENAME_INFO is the same structure, but not every system takes a
// folder handle through it.
struct RenameInformation {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
};
constexpr int kFileRenameInformation = 10;

} // namespace

// The entry must have been opened with DELETE access, or the system refuses the rename.
bool RenameInto(HANDLE entry, HANDLE folder, std::string_view name, bool replace)
{
    const std::wstring wide = Wide(name);
    if (wide.empty()) {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // The name runs on past the structure.
    std::vector<unsigned char> buffer(sizeof(RenameInformation) + wide.size() * sizeof(wchar_t));
    auto *info = reinterpret_cast<RenameInformation *>(buffer.data());
    info->ReplaceIfExists = replace;
    info->RootDirectory = folder;
    // Counted in bytes without a terminator: "a.pcx" gives 10.
    info->FileNameLength = ULONG(wide.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, wide.data(), info->FileNameLength);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        ::NtSetInformationFile(entry, &io, info, ULONG(buffer.size()),
                               static_cast<FILE_INFORMATION_CLASS>(kFileRenameInformation));
    if (!NT_SUCCESS(status)) {
        ::SetLastError(::RtlNtStatusToDosError(status));
        return false;
    }
    return true;
}

} // namespace app::win
