#include "app/Wine.h"

#include "app/Paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace app::wine {

namespace {

std::string RealPath(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::uint32_t LittleEndian(const unsigned char *bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// True for a script that picks one of the loaders in loaderDir, as Debian's
// /usr/bin/wine does: it can run only what those loaders run.
bool IsWrapperOf(const std::string &script, const std::string &loaderDir)
{
    const int fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    std::string head(4096, '\0');
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    ::close(fd);
    head.resize(n > 0 ? std::size_t(n) : 0);
    return head.compare(0, 2, "#!") == 0 &&
           head.find(JoinPath(loaderDir, "wine")) != std::string::npos;
}

struct Drive {
    char letter;
    std::string root; // resolved
};

// The drives of the prefix: each "x:" in dosdevices, by where it leads.
std::vector<Drive> ReadDrives(const std::string &prefix)
{
    const std::string devices = prefix + "/dosdevices";
    struct stat st {};
    if (::stat(devices.c_str(), &st) != 0 && errno == ENOENT)
        return {{'z', "/"}}; // what Wine maps when it makes the prefix
    std::vector<Drive> drives;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const std::string root = RealPath(devices + "/" + letter + ":");
        struct stat rootStat {};
        if (!root.empty() && ::stat(root.c_str(), &rootStat) == 0 && S_ISDIR(rootStat.st_mode))
            drives.push_back({letter, root});
    }
    return drives;
}

// The parts one after another. Each part stays one piece of text in the program, as
// tools that read its texts (lintian) expect, where string concatenation can leave a
// literal in pieces.
std::string Join(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (const std::string_view part : parts)
        text += part;
    return text;
}

} // namespace

Machine ProgramMachine(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Machine::NotWindows;
    unsigned char dos[64] = {};
    unsigned char pe[6] = {};
    Machine machine = Machine::NotWindows;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, dos, 2, 0) == 2 &&
        dos[0] == 'M' && dos[1] == 'Z') {
        machine = Machine::Other;
        // The DOS header's last field is where the PE header starts.
        if (::pread(fd, dos, sizeof dos, 0) == sizeof dos &&
            ::pread(fd, pe, sizeof pe, off_t(LittleEndian(dos + 0x3C, 4))) == sizeof pe &&
            std::memcmp(pe, "PE\0\0", 4) == 0) {
            switch (LittleEndian(pe + 4, 2)) {
            case 0x014C: machine = Machine::X86; break;
            case 0x8664: machine = Machine::X64; break;
            default: break;
            }
        }
    }
    ::close(fd);
    return machine;
}

Setup Setup::FromEnvironment()
{
    Setup setup;
    if (const char *path = std::getenv("PATH"))
        setup.pathValue = path;
    // Set but empty or relative, it is kept as it is: Wine refuses it, and says why.
    if (const char *prefix = std::getenv("WINEPREFIX")) {
        setup.prefix = prefix;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd *user = ::getpwuid(::getuid());
            home = user ? user->pw_dir : "/";
        }
        setup.prefix = JoinPath(home, ".wine");
    }
    return setup;
}

Loader FindLoader(Machine machine, const Setup &setup)
{
    if (machine == Machine::NotWindows)
        return {{}, {}, "it is not a Windows program"};
    if (machine == Machine::Other)
        return {
            {}, {}, "it is a DOS program or one for another processor, which Wine cannot run here"};
    const bool is32 = machine == Machine::X86;
    const std::string_view bits = is32 ? "32-bit" : "64-bit";
    const std::string needed = JoinPath(setup.loaderDir, is32 ? "wine" : "wine64");
    const std::string_view install = is32 ? "dpkg --add-architecture i386 && apt-get update && "
                                            "apt-get install wine wine32:i386"
                                          : "apt-get install wine wine64";
    const bool debianLayout = IsExecutableFile(JoinPath(setup.loaderDir, "wine")) ||
                              IsExecutableFile(JoinPath(setup.loaderDir, "wine64"));
    const std::string onPath = FindOnPath("wine", setup.pathValue);
    if (!onPath.empty()) {
        if (!debianLayout || !IsWrapperOf(onPath, setup.loaderDir))
            return {onPath, {}, {}};
        if (!IsExecutableFile(needed))
            return {
                {},
                {},
                Join({"it is a ", bits, " Windows program, and the Wine installed here cannot run ",
                      bits, " programs (Debian: ", install, ")"})};
        // Debian's wrapper advises installing the 32-bit Wine whenever it starts a 64-bit
        // program without it: its own loader starts it without that misleading line.
        if (!is32)
            return {needed, {"WINELOADER=" + needed}, {}};
        return {onPath, {}, {}};
    }
    // Debian's loaders work without the wine package's /usr/bin/wine, given where they are.
    if (IsExecutableFile(needed))
        return {needed, {"WINELOADER=" + needed}, {}};
    if (!is32) {
        const std::string wine64 = FindOnPath("wine64", setup.pathValue);
        if (!wine64.empty())
            return {wine64, {}, {}};
    }
    return {{},
            {},
            Join({"it is a ", bits, " Windows program, and Wine was not found (Debian: ", install,
                  ")"})};
}

std::string PrefixProblem(const Setup &setup)
{
    const std::string &prefix = setup.prefix;
    if (prefix.empty())
        return "WINEPREFIX is empty, and Wine needs the absolute path of a folder";
    if (prefix[0] != '/')
        return "WINEPREFIX " + prefix + " is not an absolute path, which Wine needs";
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return "the Wine prefix " + prefix + " is not a folder";
        if (st.st_uid != ::geteuid())
            return "the Wine prefix " + prefix + " belongs to another user, and Wine refuses it";
        return {};
    }
    if (errno != ENOENT)
        return "the Wine prefix " + prefix + " cannot be used: " + std::strerror(errno);
    const std::string parent = ExtractFileDir(prefix);
    struct stat parentStat {};
    if (::stat(parent.c_str(), &parentStat) != 0 || !S_ISDIR(parentStat.st_mode))
        return "the Wine prefix " + prefix + " cannot be made: its folder " + parent +
               " does not exist";
    if (::access(parent.c_str(), W_OK | X_OK) != 0)
        return "the Wine prefix " + prefix + " cannot be made: " + parent + ": " +
               std::strerror(errno);
    return {};
}

WindowsPath ToWindowsPath(const std::string &unixPath, const Setup &setup)
{
    // The path is taken as it stands, not resolved: a path through the program's own
    // descriptors in /proc must reach Wine as such, for it to follow them as the kernel does.
    const std::string path = NormalizePath(unixPath);
    const Drive *best = nullptr;
    const std::vector<Drive> drives = ReadDrives(setup.prefix);
    for (const Drive &drive : drives)
        if (IsUnder(drive.root, path) && (!best || drive.root.size() > best->root.size()))
            best = &drive;
    if (!best)
        return {{}, "no drive of the Wine prefix " + setup.prefix + " leads to " + path};

    WindowsPath result;
    result.path = {char(std::toupper(static_cast<unsigned char>(best->letter))), ':'};
    for (const auto &part : std::filesystem::path(path).lexically_relative(best->root))
        if (part != ".")
            result.path += "\\" + part.string();
    if (result.path.size() == 2)
        result.path += "\\";
    return result;
}

} // namespace app::wine
