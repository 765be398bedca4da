#include "app/ConverterStart.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace app {

namespace {

// The inherited environment with the command's settings in place of the same names.
std::vector<std::string> Environment(const std::vector<std::string> &settings)
{
    std::vector<std::string> env;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const auto &s) {
            return s.size() > name.size() && s.compare(0, name.size(), name) == 0 &&
                   s[name.size()] == '=';
        });
        if (!replaced)
            env.emplace_back(text);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

std::vector<char *> NullTerminated(std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    for (auto &s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

int OpenPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

// A started program, watched through a descriptor that becomes readable when it ends;
// kernels without one are asked now and then instead.
struct PosixProcessStarter::Child {
    pid_t pid = -1;
    int pidFd = -1;
    std::function<void(const Ending &)> ended;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> poll;

    ~Child()
    {
        if (pidFd >= 0)
            ::close(pidFd);
    }
};

PosixProcessStarter::PosixProcessStarter() = default;
PosixProcessStarter::~PosixProcessStarter() = default;

std::string Ending::Text() const
{
    if (killed)
        return "it was killed by signal " + std::to_string(code) + " (" + ::strsignal(code) + ")";
    return "it ended with status " + std::to_string(code);
}

namespace {

// The end of a child that has ended (or nullopt while it runs), reaped.
std::optional<Ending> Reap(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid)
        return std::nullopt;
    if (WIFSIGNALED(status))
        return Ending{true, WTERMSIG(status)};
    return Ending{false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

} // namespace

std::string PosixProcessStarter::Start(const Command &command,
                                       std::function<void(const Ending &)> ended)
{
    std::vector<std::string> argStrings{command.program};
    argStrings.insert(argStrings.end(), command.args.begin(), command.args.end());
    std::vector<std::string> envStrings = Environment(command.env);
    std::vector<char *> argv = NullTerminated(argStrings);
    std::vector<char *> envp = NullTerminated(envStrings);

    posix_spawnattr_t attributes;
    if (const int err = ::posix_spawnattr_init(&attributes); err != 0)
        return std::strerror(err);
    // Not ended with the terminal the program was started from.
    int err = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // glibc's posix_spawn waits until the program is executed, and gives a failed exec's
    // error itself (having reaped that child).
    if (err == 0)
        err = ::posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
    ::posix_spawnattr_destroy(&attributes);
    if (err != 0)
        return std::strerror(err);

    auto child = std::make_unique<Child>();
    Child *watched = child.get();
    child->pid = pid;
    child->ended = std::move(ended);
    child->pidFd = OpenPidFd(pid);
    // Reaped as soon as it ends, so that no ended program is left behind as a zombie.
    const auto check = [this, watched] {
        if (const std::optional<Ending> ending = Reap(watched->pid))
            Ended(watched, *ending);
    };
    if (child->pidFd >= 0) {
        child->notifier = std::make_unique<QSocketNotifier>(child->pidFd, QSocketNotifier::Read);
        QObject::connect(child->notifier.get(), &QSocketNotifier::activated, child->notifier.get(),
                         check);
    } else {
        child->poll = std::make_unique<QTimer>();
        child->poll->setInterval(200);
        QObject::connect(child->poll.get(), &QTimer::timeout, child->poll.get(), check);
        child->poll->start();
    }
    children_.push_back(std::move(child));
    return {};
}

void PosixProcessStarter::Ended(Child *child, const Ending &ending)
{
    auto found = std::find_if(children_.begin(), children_.end(),
                              [child](const auto &c) { return c.get() == child; });
    if (found == children_.end())
        return;
    // The notifier or timer is the sender of the running signal: it goes when control
    // is back in the event loop.
    if (child->notifier) {
        child->notifier->setEnabled(false);
        child->notifier.release()->deleteLater();
    }
    if (child->poll) {
        child->poll->stop();
        child->poll.release()->deleteLater();
    }
    const std::function<void(const Ending &)> ended = std::move(child->ended);
    children_.erase(found);
    if (ended)
        ended(ending);
}

StartPlan PlanShellExecute(const std::string &file, const wine::Setup &setup)
{
    StartPlan plan;
    plan.setup = setup;
    struct stat st {};
    if (file.empty() || file.find('\0') != std::string::npos) {
        plan.error = "it has no valid name";
    } else if (::stat(file.c_str(), &st) != 0) {
        plan.error = errno == ENOENT ? "it does not exist" : std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        plan.error = "it is not a file";
    } else if (const wine::Machine machine = wine::ProgramMachine(file);
               machine != wine::Machine::NotWindows) {
        // A Windows program goes to Wine whatever its mode: copied from a Windows share,
        // it is often marked executable, and the kernel cannot run it.
        const wine::Loader loader = wine::FindLoader(machine, setup);
        plan.error = loader.error.empty() ? wine::PrefixProblem(setup) : loader.error;
        plan.throughWine = true;
        plan.command = {loader.program, {file}, loader.env};
    } else if (::access(file.c_str(), X_OK) == 0) {
        plan.command = {file, {}, {}};
    } else {
        plan.error = "it is not executable and not a Windows program";
    }
    if (!plan.error.empty())
        plan.command = {};
    return plan;
}

StartPlan PlanShellExecute(const std::string &file)
{
    return PlanShellExecute(file, wine::Setup::FromEnvironment());
}

std::string ShellExecute(ProcessStarter &starter, const StartPlan &plan,
                         const std::vector<std::string> &paths,
                         std::function<void(const Ending &)> ended)
{
    if (!plan.error.empty())
        return plan.error;
    Command command = plan.command;
    for (const std::string &path : paths) {
        if (!plan.throughWine) {
            command.args.push_back(path);
            continue;
        }
        const wine::WindowsPath windows = wine::ToWindowsPath(path, plan.setup);
        if (!windows.error.empty())
            return "a Windows program cannot be given " + path + ": " + windows.error;
        command.args.push_back(windows.path);
    }
    return starter.Start(command, std::move(ended));
}

} // namespace app
