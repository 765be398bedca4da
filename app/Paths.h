#pragma once
// File names as the window handles them, and programs looked up by name. On Linux a path
// is a string of bytes that need not be valid UTF-8, so paths stay std::string from the
// directory listing to the converter's command line; only what is shown goes through
// QString. On Windows a path is "C:\dir\file" (or "\\server\share\..."), held as
// WTF-8 (platform/Wtf8.h), and names compare without regard to case.

#include <QString>

#include <string>

namespace app {

// The name as shown to the user: bytes that are not valid UTF-8 become U+FFFD.
QString DisplayName(const std::string &path);

// An absolute path without ".", ".." or doubled and trailing separators. A relative
// path is taken from the process's current directory. ".." is resolved by name, so a
// folder reached through a symbolic link keeps the path it was reached by.
std::string NormalizePath(const std::string &path);

// dir + separator + name, with no second separator when dir already ends with one.
std::string JoinPath(const std::string &dir, const std::string &name);

// True when path is root itself or lies below it; both normalised.
bool IsUnder(const std::string &root, const std::string &path);

// The process's current directory, or the root when it cannot be read.
std::string GetCurrentDir();

// The root that path lies under: "/" on Linux, "C:\" or "\\server\share\" on Windows.
std::string RootOf(const std::string &path);

// Everything before the last separator (the root for a file in the root).
std::string ExtractFileDir(const std::string &path);
// Everything after the last separator.
std::string ExtractFileName(const std::string &path);

// The full path of the running program: on Linux read from /proc/self/exe as bytes.
std::string RunningProgramPath();

#ifndef _WIN32
// Where Wine is looked for (app/Wine.h); Windows runs the converter itself.

// True for a plain file (or a link to one) that this process may execute.
bool IsExecutableFile(const std::string &path);

// The first executable file called name in the folders of pathValue (a PATH value), or
// empty.
std::string FindOnPath(const std::string &name, const std::string &pathValue);
#endif

} // namespace app
