#include "app/ShellApi.h"

#include "app/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace app {

namespace {

bool IsExecutableFile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool IsWindowsProgram(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char magic[2] = {};
    const bool mz = ::read(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
    ::close(fd);
    return mz;
}

} // namespace

void PosixProcessStarter::StartDetached(const std::string &program,
                                        const std::vector<std::string> &args)
{
    // Everything the child needs is prepared before fork: after it, in a program with
    // threads, only async-signal-safe calls are allowed.
    std::vector<std::string> argStrings;
    argStrings.push_back(program);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        // The intermediate child starts the program and leaves at once, so that the
        // program is adopted by init and never waits as a zombie on this one.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string FindOnPath(const std::string &name, const std::string &pathValue)
{
    std::size_t pos = 0;
    while (pos <= pathValue.size()) {
        std::size_t end = pathValue.find(':', pos);
        if (end == std::string::npos)
            end = pathValue.size();
        const std::string dir = pathValue.substr(pos, end - pos);
        // An empty entry means the current directory; a program is not looked up there.
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = JoinPath(dir, name);
            if (IsExecutableFile(candidate))
                return candidate;
        }
        pos = end + 1;
    }
    return {};
}

void ShellExecute(ProcessStarter &starter, const std::string &file,
                  const std::vector<std::string> &args)
{
    if (file.empty() || file.find('\0') != std::string::npos)
        return;
    if (IsExecutableFile(file)) {
        starter.StartDetached(file, args);
        return;
    }
    if (!IsWindowsProgram(file))
        return;
    const char *path = std::getenv("PATH");
    const std::string wine = FindOnPath("wine", path ? path : "");
    if (wine.empty())
        return;
    std::vector<std::string> wineArgs{file};
    wineArgs.insert(wineArgs.end(), args.begin(), args.end());
    starter.StartDetached(wine, wineArgs);
}

} // namespace app
