#pragma once
// Starting another program the way the shell does: the file's default action, detached,
// with an argument list. The arguments go to the program as they are, one by one, never
// through a command interpreter, so no file name can change what is run. On Linux file
// names are bytes that need not be valid UTF-8, so the program is started with
// posix_spawn instead of QProcess, which would pass every argument through QString; on
// Windows with CreateProcessW, the arguments quoted by the rules programs read them by.

#ifndef _WIN32
#include "app/Wine.h"
#endif

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {

// A program to run: the file executed, its arguments, and NAME=value settings added
// to the environment it inherits.
struct Command {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
};

// How a started program ended.
struct Ending {
    bool killed = false; // by a signal, whose number is code; else code is the exit status
    int code = 0;

    bool Succeeded() const { return !killed && code == 0; }
    // "it ended with status 3", "it was killed by signal 9 (Killed)"; on Windows a status
    // that is a system error code is in hexadecimal ("0xC0000005").
    std::string Text() const;
};

// The command line that gives a Windows program exactly these arguments, argv[0] being
// the program, as its C run-time splits the line: each argument in double quotes where
// it is empty or holds a blank, a tab or a quote, a quote written \", and the
// backslashes before a quote or the closing quote doubled.
std::string WindowsCommandLine(const std::vector<std::string> &argv);

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts the command (program is an absolute path) detached: the caller does not
    // wait for it. The current directory and the environment are inherited. Gives why
    // the program could not be started, or an empty string once it runs; then ended is
    // called on the user-interface thread when the program ends.
    virtual std::string Start(const Command &command,
                              std::function<void(const Ending &)> ended) = 0;
};

#ifdef _WIN32
// Starts the program with CreateProcessW and learns of its end through its process
// handle, from the event loop, without waiting for it.
class WindowsProcessStarter : public ProcessStarter {
public:
    WindowsProcessStarter();
    ~WindowsProcessStarter() override;
    std::string Start(const Command &command, std::function<void(const Ending &)> ended) override;

private:
    struct Child;
    void Ended(Child *child, const Ending &ending);

    std::vector<std::unique_ptr<Child>> children_;
};
using SystemProcessStarter = WindowsProcessStarter;
#else
// Starts the program (posix_spawn) with the raw bytes of its arguments, and learns of
// its end from the event loop, without waiting for it.
class PosixProcessStarter : public ProcessStarter {
public:
    PosixProcessStarter();
    ~PosixProcessStarter() override;
    std::string Start(const Command &command, std::function<void(const Ending &)> ended) override;

private:
    struct Child;
    void Ended(Child *child, const Ending &ending);

    std::vector<std::unique_ptr<Child>> children_;
};
using SystemProcessStarter = PosixProcessStarter;
#endif

// How the shell's default action runs file with arguments that are file paths. On
// Linux: a Windows program ("MZ" at its start) through Wine, with the paths in their
// Windows form; any other executable file itself, with the paths as they are. On
// Windows: a Windows program itself.
struct StartPlan {
    Command command;   // the program, and for Wine the file, before the paths
    std::string error; // why file cannot be run; empty when it can
#ifndef _WIN32
    bool throughWine = false;
    wine::Setup setup;
#endif
};
// With this process's environment.
StartPlan PlanShellExecute(const std::string &file);
#ifndef _WIN32
StartPlan PlanShellExecute(const std::string &file, const wine::Setup &setup);
#endif

// Starts what the plan says with the paths as its arguments; gives why it could not be
// started, or an empty string, and then ended when it ends.
std::string ShellExecute(ProcessStarter &starter, const StartPlan &plan,
                         const std::vector<std::string> &paths,
                         std::function<void(const Ending &)> ended);

} // namespace app
