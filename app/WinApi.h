#pragma once
// Windows only: the names of the program (WTF-8, platform/Wtf8.h) for the wide API and
// back, the system's error texts, and entries opened inside a folder held open, as
// openat does on Linux.

#include <string>
#include <string_view>
#include <windows.h>
#include <winternl.h>
// windows.h makes these macros for their A and W functions, which would rename the
// program's own functions of those names.
#undef MessageBox
#undef DeleteFile
#undef ShellExecute

namespace app::win {

// The name as UTF-16 for the wide API; empty for one that no file can have.
std::wstring Wide(std::string_view name);
std::string Narrow(std::wstring_view text);

// The system's text for a Win32 error, without its closing full stop and line end.
std::string ErrorText(DWORD error);

// A handle closed with its owner.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { Close(); }
    Handle(Handle &&o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Handle &operator=(Handle &&o) noexcept
    {
        if (this != &o) {
            Close();
            h_ = o.h_;
            o.h_ = nullptr;
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    // Gives the handle up to the caller, who closes it.
    HANDLE Release()
    {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    explicit operator bool() const { return h_ != nullptr; }
    void Close()
    {
        if (h_)
            ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// NtCreateFile of name inside the folder handle (a path when folder is null): the entry
// itself, a link as the link when options hold FILE_OPEN_REPARSE_POINT. On failure the
// handle is empty and the last error is set.
Handle OpenIn(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG share,
              ULONG disposition, ULONG options, ULONG attributes = FILE_ATTRIBUTE_NORMAL,
              PSECURITY_DESCRIPTOR security = nullptr);

// Who an open entry is: its volume with its file id, or zero when it cannot be asked.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    DWORD attributes = 0;
    bool ok = false;
};
FileIdentity IdentityOf(HANDLE handle);

// Renames the open entry to name inside folder; replace allows an entry there to go.
bool RenameInto(HANDLE entry, HANDLE folder, std::string_view name, bool replace);

} // namespace app::win
