#include "app/Wine.h"

#include "app/Paths.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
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

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), as Qt's
// decoder reads it. Wine turns every other byte sequence into U+FFFD, which names no file.
bool IsValidUtf8(const std::string &text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    return !decoder.hasError();
}

bool IsDosDeviceName(const std::string &name)
{
    // Windows opens the device, not a file, whatever extension follows the name.
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && (base.back() == ' ' || base.back() == ':'))
        base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    static const std::array<const char *, 6> kFixed{"CON", "PRN",    "AUX",
                                                    "NUL", "CONIN$", "CONOUT$"};
    if (std::find(kFixed.begin(), kFixed.end(), base) != kFixed.end())
        return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// Why a name of the path cannot reach a Windows program unchanged; empty when it can.
std::string Inexpressible(const std::string &component, bool last, bool utf8Names)
{
    const std::string quoted = "\"" + component + "\"";
    if (utf8Names ? !IsValidUtf8(component)
                  : std::any_of(component.begin(), component.end(),
                                [](char c) { return (c & 0x80) != 0; }))
        return quoted + " is not in the character set of the locale (" +
               std::string(utf8Names ? "UTF-8" : "ASCII") + ")";
    for (unsigned char c : component)
        if (c < 0x20 || std::strchr("\"*:<>?\\|", c))
            return quoted + " holds a character that Windows does not allow in names";
    if (component.back() == '.' || component.back() == ' ')
        return quoted + " ends with a dot or a blank, which Windows drops";
    if (last && IsDosDeviceName(component))
        return quoted + " is the name of a Windows device";
    return {};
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
    // Wine reads file names and arguments in the character set of the locale it
    // inherits, so the names it can take depend on it.
    setup.utf8Names = false;
    if (locale_t locale = ::newlocale(LC_CTYPE_MASK, "", locale_t(0))) {
        setup.utf8Names = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
        ::freelocale(locale);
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
    const std::string bits = is32 ? "32-bit" : "64-bit";
    const std::string needed = JoinPath(setup.loaderDir, is32 ? "wine" : "wine64");
    const std::string install = is32 ? "dpkg --add-architecture i386 && apt-get update && "
                                       "apt-get install wine wine32:i386"
                                     : "apt-get install wine wine64";
    const bool debianLayout = IsExecutableFile(JoinPath(setup.loaderDir, "wine")) ||
                              IsExecutableFile(JoinPath(setup.loaderDir, "wine64"));
    const std::string onPath = FindOnPath("wine", setup.pathValue);
    if (!onPath.empty()) {
        if (!debianLayout || !IsWrapperOf(onPath, setup.loaderDir))
            return {onPath, {}, {}};
        if (!IsExecutableFile(needed))
            return {{},
                    {},
                    "it is a " + bits +
                        " Windows program, and the Wine installed here "
                        "cannot run " +
                        bits + " programs (Debian: " + install + ")"};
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
            "it is a " + bits + " Windows program, and Wine was not found (Debian: " + install +
                ")"};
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

namespace {

// Wine's own rule: these become '_' in a short name.
bool IsInvalidDosChar(char16_t c)
{
    return c > 0x7f ||
           std::u16string_view(u"*?<>|\"+=,;[] ~.").find(c) != std::u16string_view::npos;
}

// One of Wine's short names of name (UTF-16), as Wine's hash_short_file_name makes it.
// foldCase: the hash of the name in small letters; skipLeadingDots: leading dots take no
// part in the name's first characters and extension.
std::u16string HashedShortName(std::u16string_view name, bool foldCase, bool skipLeadingDots)
{
    static constexpr char kHashChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    const auto unit = [&](std::size_t i) -> unsigned {
        return foldCase ? QChar(name[i]).toLower().unicode() : name[i];
    };
    std::uint16_t hash = 0xbeef;
    std::size_t i = 0;
    for (; i + 1 < name.size(); ++i)
        hash = std::uint16_t((hash << 3) ^ (hash >> 5) ^ unit(i) ^ (unit(i + 1) << 8));
    hash = std::uint16_t((hash << 3) ^ (hash >> 5) ^ unit(i));

    // The extension starts at the last dot but the first character (and leading dots).
    std::size_t start = 0;
    if (skipLeadingDots)
        while (start < name.size() && name[start] == '.')
            ++start;
    std::size_t ext = std::u16string_view::npos;
    for (std::size_t p = start + 1; p + 1 < name.size(); ++p)
        if (name[p] == '.')
            ext = p;

    std::u16string shortName;
    int left = 4;
    for (std::size_t p = 0; left > 0 && p < name.size() && p != ext; ++p) {
        if (skipLeadingDots && name[p] == '.')
            continue;
        shortName += IsInvalidDosChar(name[p]) ? u'_' : name[p];
        --left;
    }
    shortName.append(std::size_t(left + 1), u'~');
    for (int shift : {10, 5, 0})
        shortName += char16_t(kHashChars[(hash >> shift) & 0x1f]);
    if (ext != std::u16string_view::npos) {
        shortName += u'.';
        for (std::size_t p = ext + 1; p < name.size() && p < ext + 4; ++p)
            shortName += IsInvalidDosChar(name[p]) ? u'_' : name[p];
    }
    for (char16_t &c : shortName)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return shortName;
}

} // namespace

std::vector<std::string> ShortNames(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return {};
    // Wine reads a name in the locale's character set, here UTF-8: a byte that is not
    // valid UTF-8 counts as U+FFFD, which makes a '_' as every other non-ASCII character.
    const QString wide = QString::fromUtf8(name.data(), qsizetype(name.size()));
    const std::u16string_view units(reinterpret_cast<const char16_t *>(wide.utf16()),
                                    std::size_t(wide.size()));
    std::vector<std::string> names;
    for (bool foldCase : {true, false})
        for (bool skipLeadingDots : {true, false}) {
            const std::u16string made = HashedShortName(units, foldCase, skipLeadingDots);
            const std::string ascii(made.begin(), made.end()); // every unit is ASCII
            if (std::find(names.begin(), names.end(), ascii) == names.end())
                names.push_back(ascii);
        }
    return names;
}

WindowsPath ToWindowsPath(const std::string &unixPath, const Setup &setup)
{
    const std::string folder = ExtractFileDir(unixPath);
    const std::string name = ExtractFileName(unixPath);
    const std::string real = RealPath(folder);
    if (real.empty())
        return {{}, "its folder " + folder + " cannot be resolved: " + std::strerror(errno)};

    const Drive *best = nullptr;
    const std::vector<Drive> drives = ReadDrives(setup.prefix);
    for (const Drive &drive : drives)
        if (IsUnder(drive.root, real) && (!best || drive.root.size() > best->root.size()))
            best = &drive;
    if (!best)
        return {{}, "no drive of the Wine prefix " + setup.prefix + " leads to " + real};

    // The folder's names below the drive's root, then the file's.
    std::vector<std::string> components;
    for (const auto &part : std::filesystem::path(real).lexically_relative(best->root))
        if (part != ".")
            components.push_back(part.string());
    components.push_back(name);

    WindowsPath result;
    result.path = {char(std::toupper(static_cast<unsigned char>(best->letter))), ':'};
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string why =
            Inexpressible(components[i], i + 1 == components.size(), setup.utf8Names);
        if (!why.empty())
            return {{}, why};
        result.path += "\\" + components[i];
    }
    return result;
}

} // namespace app::wine
