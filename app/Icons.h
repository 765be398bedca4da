#pragma once
// The small pictures of the folder list and the drive selector, drawn by the program.
// Asking the style for its own looks each one up in the desktop's icon themes on disk,
// which took a tenth of the program's start.

#include <QIcon>

namespace app {

// A folder, open (the current folder and the folders above it) or closed (its
// subfolders).
const QIcon &FolderIcon(bool open);
// A drive.
const QIcon &DriveIcon();

} // namespace app
