#pragma once
// Running a Windows program through Wine: which Wine loader can run it, and the Windows
// form of a path under the Wine prefix's drive mapping. A Windows program reads
// "/home/u/a.pcx" as an option switch followed by nonsense; it must be given
// "Z:\home\u\a.pcx" instead.
//
// POSIX calls only: no Wine process is started to translate a path, because starting
// one costs seconds.

#include <string>
#include <vector>

namespace app::wine {

// The processor a Windows program was built for, read from its PE header.
enum class Machine {
    NotWindows, // no "MZ" at the start of the file
    X86,        // 32-bit
    X64,        // 64-bit
    Other,      // a DOS program, or one for a processor Wine cannot run here
};
Machine ProgramMachine(const std::string &path);

// Where Wine's pieces are, as the environment gives them.
struct Setup {
    std::string pathValue;                   // PATH
    std::string loaderDir = "/usr/lib/wine"; // Debian's loaders: wine (32-bit) and wine64
    std::string prefix; // the prefix the program runs in, as the environment gives it

    // PATH and WINEPREFIX (else ~/.wine) of this process.
    static Setup FromEnvironment();
};

// A way to run a Windows program: the loader, and settings it needs in its environment.
struct Loader {
    std::string program;
    std::vector<std::string> env; // NAME=value, added to the inherited environment
    std::string error;            // why no Wine here can run the program; empty when one can
};
Loader FindLoader(Machine machine, const Setup &setup);

// Why Wine would refuse to start in setup.prefix, or empty. Wine takes only an absolute
// path, makes a missing prefix folder only where its parent is a writable folder, and
// refuses a prefix that belongs to another user.
std::string PrefixProblem(const Setup &setup);

// The Windows form of unixPath ("Z:\home\u\a.pcx" under the default mapping of Z: to /),
// through the drive of setup.prefix that maps it most closely, or the reason why there
// is none. Meant for the program's own paths, whose names are plain ASCII: Wine then
// finds each name as it is, without its case tables or short names.
struct WindowsPath {
    std::string path;
    std::string error;
};
WindowsPath ToWindowsPath(const std::string &unixPath, const Setup &setup);

} // namespace app::wine
