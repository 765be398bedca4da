#pragma once
// What the drives take from the system, Linux's (Drives_posix.cpp) or Windows'
// (Drives_win.cpp).

#include "app/Drives.h"

namespace app {

// The machine's drives, root first.
std::vector<DriveInfo> ReadSystemDrives();

// Makes dir the process's current directory; false (errno set on Linux, the last error
// on Windows) when it cannot.
bool ChangeDirectory(const std::string &dir);

// The I/O error code (platform/FileIO.h) of the last failed change.
int LastChangeError();

} // namespace app
