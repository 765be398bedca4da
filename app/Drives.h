#pragma once
// The machine's drives as the drive selector offers them. On Linux a drive is a
// mounted volume that a file manager would show: the root file system, and the
// volumes mounted under /media, /run/media, /mnt or /home from a block device or a
// network share. Pseudo file systems, bind mounts of single folders and files, and
// system mounts (/boot, /proc, /sys, /dev, /run, ...) are not drives.
//
// Like drives on the original platform, each drive remembers its own current
// directory: changing the process's current directory through SetCurrentDir records
// it for the drive that holds it, and a list moved to another drive goes to that
// drive's current directory.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct DriveInfo {
    std::string root;  // the mount point, a normalised absolute path
    std::string label; // the volume's label, or empty
    bool operator==(const DriveInfo &) const = default;
};

// The drives described by the text of /proc/self/mountinfo, root first, then by mount
// point. labels maps a device path to its volume label.
std::vector<DriveInfo> ParseMountInfo(std::string_view mountInfo,
                                      const std::map<std::string, std::string> &labels = {});

// The volume labels of /dev/disk/by-label, by device path.
std::map<std::string, std::string> ReadVolumeLabels();

class Drives {
public:
    // The drives of the machine, read once, on first use.
    static const std::vector<DriveInfo> &List();
    // Replaces the list (tests use folders of their own as drives) and starts the
    // current directories afresh, as at program start: the drive holding the process's
    // current directory has that directory, every other drive its root.
    static void SetList(std::vector<DriveInfo> drives);

    // The root of the deepest drive that holds path; "/" when none does.
    static std::string DriveOf(const std::string &path);
    // The drive's current directory; its root when it has none yet.
    static std::string CurrentDirOf(const std::string &root);

private:
    friend bool SetCurrentDir(const std::string &dir);
    static void Remember(const std::string &dir);
    static void EnsureRead();
};

// Makes dir the process's current directory and the current directory of its drive.
// False (with errno set) when the change failed; nothing is recorded then.
bool SetCurrentDir(const std::string &dir);

} // namespace app
