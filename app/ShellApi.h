#pragma once
// Starting another program the way the original platform's shell does: the file's
// default action, detached, with an argument list. The arguments go to the program
// as they are, one by one, never through a command interpreter, so no file name can
// change what is run.

#include <string>
#include <vector>

namespace app {

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts program (an absolute path) with args, detached: the caller neither waits
    // for it nor learns how it went. The current directory and environment are inherited.
    virtual void StartDetached(const std::string &program,
                               const std::vector<std::string> &args) = 0;
};

// Forks and executes the program with the raw bytes of its arguments.
class PosixProcessStarter : public ProcessStarter {
public:
    void StartDetached(const std::string &program, const std::vector<std::string> &args) override;
};

// The shell's default action for file: an executable file is started itself; a Windows
// program ("MZ" at its start) that is not executable is started with wine when wine is
// on the PATH. Anything else is not started. Nothing is reported either way.
void ShellExecute(ProcessStarter &starter, const std::string &file,
                  const std::vector<std::string> &args);

// The first executable file called name in the folders of pathValue (a PATH value),
// or empty.
std::string FindOnPath(const std::string &name, const std::string &pathValue);

} // namespace app
