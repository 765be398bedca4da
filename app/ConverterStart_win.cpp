#include "app/ConverterStart.h"

#include "app/WinApi.h"

#include <QWinEventNotifier>

#include <algorithm>
#include <cstdio>

namespace app {

// A started program, watched through its process handle, which is signalled when it
// ends.
struct WindowsProcessStarter::Child {
    win::Handle process;
    std::function<void(const Ending &)> ended;
    std::unique_ptr<QWinEventNotifier> notifier;
};

WindowsProcessStarter::WindowsProcessStarter() = default;
WindowsProcessStarter::~WindowsProcessStarter() = default;

std::string Ending::Text() const
{
    // A program that crashed ends with the exception's code, such as 0xC0000005.
    if (std::uint32_t(code) >= 0xC0000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", unsigned(code));
        return std::string("it ended with status ") + hex;
    }
    return "it ended with status " + std::to_string(code);
}

namespace {

// The inherited environment with the command's settings in place of the same names, as
// CreateProcessW takes it: NAME=value strings, each ended by a NUL, and a NUL after them.
std::wstring Environment(const std::vector<std::string> &settings)
{
    std::vector<std::wstring> env;
    if (wchar_t *block = ::GetEnvironmentStringsW()) {
        for (const wchar_t *entry = block; *entry; entry += wcslen(entry) + 1)
            env.emplace_back(entry);
        ::FreeEnvironmentStringsW(block);
    }
    for (const std::string &setting : settings) {
        const std::wstring wide = win::Wide(setting);
        const std::wstring name = wide.substr(0, wide.find(L'=') + 1);
        std::erase_if(env, [&](const std::wstring &e) {
            return e.size() >= name.size() &&
                   ::CompareStringOrdinal(e.data(), int(name.size()), name.data(), int(name.size()),
                                          TRUE) == CSTR_EQUAL;
        });
        env.push_back(wide);
    }
    std::wstring block;
    for (const std::wstring &e : env)
        block += e + L'\0';
    return block + L'\0';
}

} // namespace

std::string WindowsProcessStarter::Start(const Command &command,
                                         std::function<void(const Ending &)> ended)
{
    std::vector<std::string> argv{command.program};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    const std::wstring program = win::Wide(command.program);
    std::wstring line = win::Wide(WindowsCommandLine(argv));
    if (program.empty() || line.empty())
        return "it has no valid name";
    std::wstring env = command.env.empty() ? std::wstring() : Environment(command.env);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The program's own path is given, so that no other file of that name is looked up;
    // nothing is inherited but the environment and the current directory.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP,
                          env.empty() ? nullptr : env.data(), nullptr, &startup, &info))
        return win::ErrorText(::GetLastError());
    ::CloseHandle(info.hThread);

    auto child = std::make_unique<Child>();
    Child *watched = child.get();
    child->process = win::Handle(info.hProcess);
    child->ended = std::move(ended);
    child->notifier = std::make_unique<QWinEventNotifier>(info.hProcess);
    QObject::connect(child->notifier.get(), &QWinEventNotifier::activated, child->notifier.get(),
                     [this, watched] {
                         DWORD code = 0;
                         ::GetExitCodeProcess(watched->process.get(), &code);
                         Ended(watched, Ending{false, int(code)});
                     });
    children_.push_back(std::move(child));
    return {};
}

void WindowsProcessStarter::Ended(Child *child, const Ending &ending)
{
    auto found = std::find_if(children_.begin(), children_.end(),
                              [child](const auto &c) { return c.get() == child; });
    if (found == children_.end())
        return;
    // The notifier is the sender of the running signal: it goes when control is back in
    // the event loop.
    child->notifier->setEnabled(false);
    child->notifier.release()->deleteLater();
    const std::function<void(const Ending &)> ended = std::move(child->ended);
    children_.erase(found);
    if (ended)
        ended(ending);
}

StartPlan PlanShellExecute(const std::string &file)
{
    StartPlan plan;
    const std::wstring wide = win::Wide(file);
    const DWORD attributes =
        wide.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(wide.c_str());
    DWORD kind = 0;
    if (wide.empty()) {
        plan.error = "it has no valid name";
    } else if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = ::GetLastError();
        plan.error = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND
                         ? "it does not exist"
                         : win::ErrorText(err);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        plan.error = "it is not a file";
    } else if (!::GetBinaryTypeW(wide.c_str(), &kind)) {
        plan.error = "it is not a Windows program";
    } else {
        plan.command = {file, {}, {}};
    }
    return plan;
}

std::string ShellExecute(ProcessStarter &starter, const StartPlan &plan,
                         const std::vector<std::string> &paths,
                         std::function<void(const Ending &)> ended)
{
    if (!plan.error.empty())
        return plan.error;
    Command command = plan.command;
    command.args.insert(command.args.end(), paths.begin(), paths.end());
    return starter.Start(command, std::move(ended));
}

} // namespace app
