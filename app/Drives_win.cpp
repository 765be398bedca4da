#include "app/DrivesSystem.h"

#include "app/WinApi.h"

namespace app {

std::vector<DriveInfo> ReadSystemDrives()
{
    std::vector<DriveInfo> result;
    wchar_t roots[512];
    const DWORD n = ::GetLogicalDriveStringsW(DWORD(std::size(roots)), roots);
    if (n == 0 || n > std::size(roots))
        return {{"C:\\", {}}};
    // "A:\<NUL>C:\<NUL>...<NUL>", in the order of their letters.
    for (const wchar_t *root = roots; *root; root += wcslen(root) + 1) {
        DriveInfo drive{win::Narrow(root), {}};
        // A drive without a medium (an empty card reader) has no label to read; asking
        // it must not bring up the system's "insert a disk" box.
        const UINT mode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        wchar_t label[MAX_PATH + 1] = {};
        if (::GetVolumeInformationW(root, label, DWORD(std::size(label)), nullptr, nullptr, nullptr,
                                    nullptr, 0))
            drive.label = win::Narrow(label);
        ::SetErrorMode(mode);
        result.push_back(std::move(drive));
    }
    return result;
}

bool ChangeDirectory(const std::string &dir)
{
    const std::wstring wide = win::Wide(dir);
    if (wide.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return ::SetCurrentDirectoryW(wide.c_str()) != 0;
}

int LastChangeError()
{
    // The system's error numbers are the codes the file run-time reports.
    return int(::GetLastError());
}

} // namespace app
