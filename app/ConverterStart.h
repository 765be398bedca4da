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

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts the command (program is an absolute path) detached: the caller does not
    // wait for it. The current directory and the environment are inherited. Gives why
    // the program could not be started, or an empty string once it runs.
    virtual std::string Start(const Command &command) = 0;

    // Called on the user-interface thread once for every started program, when it ends.
    std::function<void()> OnEnded;
};

// Starts the program (posix_spawn) with the raw bytes of its arguments, and learns of
// its end from the event loop, without waiting for it.
class PosixProcessStarter : public ProcessStarter {
public:
    PosixProcessStarter();
    ~PosixProcessStarter() override;
    std::string Start(const Command &command) override;

private:
    struct Child;
    void Ended(Child *child);

    std::vector<std::unique_ptr<Child>> children_;
};

// How the shell's default action runs file with arguments that are file paths: a
// Windows program ("MZ" at its start) through Wine, with the paths in their Windows
// form; any other executable file itself, with the paths as they are.
struct StartPlan {
    Command command;
    bool throughWine = false;
    std::string error; // why file cannot be run; empty when it can
};
StartPlan PlanShellExecute(const std::string &file, const std::vector<std::string> &paths,
                           const wine::Setup &setup);

// Starts what the plan says; gives why it could not be started, or an empty string.
std::string ShellExecute(ProcessStarter &starter, const StartPlan &plan);

} // namespace app
