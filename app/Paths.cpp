/*
 * Joins, splits, normalises and compares POSIX paths as byte strings, and reports what already
 * stands where a file would be written. EntryReplacedBy splits its path, tries the exact name
 * through Entry and, only when that finds nothing and case is to be ignored, walks the folder for
 * a matching name. No state is kept between calls, so an answer about the disk holds only for the
 * moment it was given.
 */
#include "app/Paths.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <filesystem>
#include <memory>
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
    // The root needs its own case: below, "/a" would be tested for a "/" at index 1, where it has
    // "a".
    if (root == "/")
        return !path.empty() && path[0] == '/';
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

std::string GetCurrentDir()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return buffer.data();
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
}

std::string ExeName()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            break;
        // readlink cuts a long target short without an error and adds no terminating zero. A
        // result that fills the buffer may therefore be cut, and only a shorter one is taken, by
        // its length.
        if (std::size_t(n) < buffer.size())
            return std::string(buffer.data(), std::size_t(n));
        buffer.resize(buffer.size() * 2);
    }
    // Without /proc, Qt's idea of the program's path is the next best thing.
    QByteArray name = QFile::encodeName(QCoreApplication::applicationFilePath());
    return std::string(name.constData(), std::size_t(name.size()));
}

namespace {

std::optional<FolderEntry> Entry(const std::string &folder, const std::string &name)
{
    const std::string path = JoinPath(folder, name);
    struct stat st {};
    // lstat looks at a link itself, so a link whose target is gone still counts as an entry. Any
    // failure, not just a missing name, gives no entry.
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    FolderEntry entry{name, FolderEntry::Kind::Other, {}};
    if (S_ISREG(st.st_mode)) {
        entry.kind = FolderEntry::Kind::File;
    } else if (S_ISDIR(st.st_mode)) {
        entry.kind = FolderEntry::Kind::Folder;
    } else if (S_ISLNK(st.st_mode)) {
        entry.kind = FolderEntry::Kind::Link;
        std::error_code error; // a link that cannot be read leaves its target unsaid
        entry.linkTarget = std::filesystem::read_symlink(path, error).string();
    }
    return entry;
}

} // namespace

std::optional<FolderEntry> EntryReplacedBy(const std::string &path, bool ignoreCase)
{
    const std::string folder = ExtractFileDir(path);
    const std::string name = ExtractFileName(path);
    // The exact name wins over one that differs in case. Without ignoreCase the result is final
    // here, found or not.
    if (auto entry = Entry(folder, name); entry || !ignoreCase)
        return entry;
    const QString shown = DisplayName(name);
    std::unique_ptr<DIR, int (*)(DIR *)> stream(::opendir(folder.c_str()), ::closedir);
    if (!stream)
        return std::nullopt;
    while (const dirent *found = ::readdir(stream.get())) {
        // With "Pic.bmp" asked for and "pic.BMP" in the folder, the entry carries "pic.BMP", the
        // name on disk. The first match in directory order is returned; one that vanished since it
        // was listed is passed over.
        if (shown.compare(DisplayName(found->d_name), Qt::CaseInsensitive) == 0)
            if (auto entry = Entry(folder, found->d_name))
                return entry;
    }
    return std::nullopt;
}

std::string ExtractFileDir(const std::string &path)
{
    return std::filesystem::path(path).parent_path().string();
}

std::string ExtractFileName(const std::string &path)
{
    return std::filesystem::path(path).filename().string();
}

} // namespace app
