/*
 * Implements the path functions for POSIX systems, where "/" is the one separator and the one
 * root. Joining, splitting and normalising work on the text alone, except that a relative path is
 * first put behind the current directory. The program lookup builds on them: FindOnPath joins each
 * absolute folder of the list with the name and lets IsExecutableFile decide.
 */
#include "app/Paths.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <ranges>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace app {

QString DisplayName(const std::string &path)
{
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

std::string NormalizePath(const std::string &path)
{
    // An empty path becomes the current directory with a "/" behind it, which the loop below takes
    // off again.
    const std::filesystem::path full =
        path.empty() || path[0] != '/' ? JoinPath(GetCurrentDir(), path) : path;
    std::string normal = full.lexically_normal().string();
    // A folder's path here has no separator at its end ("/a/b/" is "/a/b").
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

std::string JoinPath(const std::string &dir, const std::string &name)
{
    if (!dir.empty() && dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

bool IsUnder(const std::string &root, const std::string &path)
{
    if (root == "/")
        return !path.empty() && path[0] == '/';
    // The character after the root must be a separator: "/a/bc" begins with "/a/b" but does not
    // lie under it.
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

std::string GetCurrentDir()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return buffer.data();
        // ERANGE alone means that the buffer was too small; any other error would come back
        // however large it grew.
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
}

std::string RootOf(const std::string &)
{
    return "/";
}

std::string ExtractFileDir(const std::string &path)
{
    return std::filesystem::path(path).parent_path().string();
}

std::string ExtractFileName(const std::string &path)
{
    return std::filesystem::path(path).filename().string();
}

std::string RunningProgramPath()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            break;
        // A full buffer may hold a path cut short, which readlink does not report, so the buffer
        // is doubled and the link read again.
        if (std::size_t(n) < buffer.size())
            return std::string(buffer.data(), std::size_t(n));
        buffer.resize(buffer.size() * 2);
    }
    // Without /proc, Qt's idea of the program's path is the next best thing.
    QByteArray name = QFile::encodeName(QCoreApplication::applicationFilePath());
    return std::string(name.constData(), std::size_t(name.size()));
}

bool IsExecutableFile(const std::string &path)
{
    struct stat st {};
    // stat follows links, so a link to a program passes. Folders must be ruled out by type, since
    // for them X_OK means permission to enter.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string &name, const std::string &pathValue)
{
    for (const auto entry : std::views::split(std::string_view(pathValue), ':')) {
        const std::string dir(entry.begin(), entry.end());
        // An empty entry means the current directory; a program is not looked up there.
        if (dir.empty() || dir[0] != '/')
            continue;
        const std::string candidate = JoinPath(dir, name);
        // The order of the list decides: the first folder with a match wins.
        if (IsExecutableFile(candidate))
            return candidate;
    }
    return {};
}

} // namespace app
