/*
 * Implements the path functions for Windows, where a root may be a drive or a network share and
 * both slashes separate names. RootLength is what the others lean on: NormalizePath, RootOf and
 * ExtractFileDir use it so that a root is not cut into. Text is converted to UTF-16 for the system
 * calls and back for the results, and the calls that fill a buffer are repeated with a larger one
 * until the result fits.
 */
#include "app/Paths.h"

#include "app/WinApi.h"
#include "platform/Wtf8.h"

#include <QCoreApplication>

#include <optional>
#include <string_view>
#include <vector>

namespace app {

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The length of the root at the start of a full path: "C:\" or "\\server\share\".
std::size_t RootLength(std::string_view path)
{
    // "C:\a" has a root of 3 characters, "C:a", which is relative to the drive's own current
    // directory, one of 2.
    if (path.size() >= 2 && path[1] == ':')
        return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // In "\\server\share\x" the first search stops at 8 and the second at 14, which makes the
        // root 15 long. If either separator is missing, the whole path is the root.
        std::size_t k = path.find_first_of("\\/", 2); // after the server
        k = k == std::string_view::npos ? path.size() : path.find_first_of("\\/", k + 1);
        return k == std::string_view::npos ? path.size() : k + 1; // after the share
    }
    return IsSeparator(path.empty() ? 0 : path[0]) ? 1 : 0;
}

// Names compare as Windows compares them: without regard to case, by its own table.
bool SameText(std::string_view a, std::string_view b)
{
    const std::wstring wa = win::Wide(a), wb = win::Wide(b);
    return ::CompareStringOrdinal(wa.data(), int(wa.size()), wb.data(), int(wb.size()), TRUE) ==
           CSTR_EQUAL;
}

} // namespace

QString DisplayName(const std::string &path)
{
    // Text that does not convert is read as UTF-8 instead, so that a name is still shown, with
    // replacement characters for the bad bytes.
    const std::optional<std::u16string> text = platform::Utf16FromWtf8(path);
    if (!text)
        return QString::fromUtf8(path.data(), qsizetype(path.size()));
    return QString::fromUtf16(text->data(), qsizetype(text->size()));
}

std::string NormalizePath(const std::string &path)
{
    // GetFullPathNameW resolves "." and ".." by name and takes a relative path from the
    // current directory, as the Linux twin does.
    const std::wstring wide = win::Wide(path.empty() ? "." : path);
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = wide.empty() ? 0
                                     : ::GetFullPathNameW(wide.c_str(), DWORD(buffer.size()),
                                                          buffer.data(), nullptr);
        if (n == 0)
            return path;
        // On success the call returns the length without the terminating zero, otherwise the size
        // needed with it. A result of 300 characters first gives 301, and the second call, with a
        // buffer of 301, returns 300 and passes this test.
        if (n < buffer.size()) {
            std::string normal = win::Narrow(std::wstring_view(buffer.data(), n));
            for (char &c : normal)
                if (c == '/')
                    c = '\\';
            // Stopping at the root keeps the separator of "C:\", as "C:" alone would mean the
            // drive's current directory; "C:\dir\" becomes "C:\dir".
            while (normal.size() > RootLength(normal) && normal.back() == '\\')
                normal.pop_back();
            return normal;
        }
        buffer.resize(n);
    }
}

std::string JoinPath(const std::string &dir, const std::string &name)
{
    if (!dir.empty() && IsSeparator(dir.back()))
        return dir + name;
    return dir + "\\" + name;
}

bool IsUnder(const std::string &root, const std::string &path)
{
    // The root is compared without its closing separator, which is then looked for in path.
    // "C:\dir" thus holds "c:\DIR\x" but not "C:\dirt", where a "t" follows.
    const std::size_t rootEnd =
        !root.empty() && IsSeparator(root.back()) ? root.size() - 1 : root.size();
    if (path.size() < rootEnd || !SameText(std::string_view(path).substr(0, rootEnd),
                                           std::string_view(root).substr(0, rootEnd)))
        return false;
    return path.size() == rootEnd || IsSeparator(path[rootEnd]) ||
           (rootEnd < root.size() && path.size() == root.size());
}

std::string GetCurrentDir()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetCurrentDirectoryW(DWORD(buffer.size()), buffer.data());
        if (n == 0)
            return "C:\\";
        if (n < buffer.size())
            return NormalizePath(win::Narrow(std::wstring_view(buffer.data(), n)));
        buffer.resize(n);
    }
}

std::string RootOf(const std::string &path)
{
    const std::size_t n = RootLength(path);
    std::string root = path.substr(0, n);
    if (!root.empty() && !IsSeparator(root.back()))
        root += '\\';
    for (char &c : root)
        if (c == '/')
            c = '\\';
    // A path without a root of its own lies under that of the current directory. That is a full
    // path, so the call does not repeat itself.
    return root.empty() ? RootOf(GetCurrentDir()) : root;
}

std::string ExtractFileDir(const std::string &path)
{
    const std::size_t root = RootLength(path);
    const std::size_t last = path.find_last_of("\\/");
    // For "C:\a.txt" the last separator, at 2, belongs to the root of 3, so the folder is "C:\"
    // with its separator. "C:\dir\a.txt" gives "C:\dir" without one.
    if (last == std::string::npos || last < root)
        return path.substr(0, root);
    return path.substr(0, std::max(last, root));
}

std::string ExtractFileName(const std::string &path)
{
    // The colon counts as well, so that "C:a.txt" gives "a.txt". A path that ends in a separator
    // gives an empty name.
    const std::size_t last = path.find_last_of("\\/:");
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string RunningProgramPath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            break;
        if (n < buffer.size())
            return win::Narrow(std::wstring_view(buffer.data(), n));
        // Unlike the calls above, this one returns the buffer's size when the path is cut short,
        // not the size needed, so the buffer can only be doubled.
        buffer.resize(buffer.size() * 2);
    }
    return QCoreApplication::applicationFilePath().toStdString();
}

} // namespace app
