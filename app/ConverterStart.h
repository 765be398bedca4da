#pragma once
// Starting another program the way the original platform's shell does: the file's
// default action, detached, with an argument list. The arguments go to the program
// as they are, one by one, never through a command interpreter, so no file name can
// change what is run. File names are bytes that need not be valid UTF-8, so the
// program is started with posix_spawn instead of QProcess, which would pass every
// argument through QString.

#include "app/Wine.h"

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
    // "it ended with status 3", "it was killed by signal 9 (Killed)".
    std::string Text() const;
};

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

// How the shell's default action runs file with arguments that are file paths: a
// Windows program ("MZ" at its start) through Wine, with the paths in their Windows
// form; any other executable file itself, with the paths as they are.
struct StartPlan {
    Command command; // the program, and for Wine the file, before the paths
    bool throughWine = false;
    wine::Setup setup;
    std::string error; // why file cannot be run; empty when it can
};
StartPlan PlanShellExecute(const std::string &file, const wine::Setup &setup);

// Starts what the plan says with the paths as its arguments; gives why it could not be
// started, or an empty string, and then ended when it ends.
std::string ShellExecute(ProcessStarter &starter, const StartPlan &plan,
                         const std::vector<std::string> &paths,
                         std::function<void(const Ending &)> ended);

} // namespace app
