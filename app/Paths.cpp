#include "app/Paths.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <climits>
#include <unistd.h>
#include <vector>

namespace app {

QString DisplayName(const std::string &path)
{
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

std::string NormalizePath(const std::string &path)
{
    std::string full = path;
    if (full.empty() || full[0] != '/')
        full = JoinPath(GetCurrentDir(), full);
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= full.size()) {
        std::size_t next = full.find('/', pos);
        if (next == std::string::npos)
            next = full.size();
        std::string part = full.substr(pos, next - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        pos = next + 1;
    }
    std::string result;
    for (const auto &part : parts)
        result += "/" + part;
    return result.empty() ? "/" : result;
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
        if (std::size_t(n) < buffer.size())
            return std::string(buffer.data(), std::size_t(n));
        buffer.resize(buffer.size() * 2);
    }
    // Without /proc, Qt's idea of the program's path is the next best thing.
    QByteArray name = QFile::encodeName(QCoreApplication::applicationFilePath());
    return std::string(name.constData(), std::size_t(name.size()));
}

std::string ExtractFileDir(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ExtractFileName(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace app
