/*
 * Builds the Linux drive list from the kernel's mount table and changes the process's directory.
 * ReadSystemDrives passes the text of mountinfo and the labels found under /dev/disk/by-label to
 * ParseMountInfo, which works on its arguments alone. Labels and mounts meet by device path, so
 * both sides must name a device alike. Failures of ChangeDirectory travel through errno, which
 * LastChangeError translates.
 */
#include "app/Drives.h"
#include "app/DrivesSystem.h"

#include "app/Paths.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ranges>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string Unescape(std::string_view field)
{
    auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
            out +=
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            // Stops on the last digit; the loop's own step moves past it.
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The non-empty pieces of text between separators.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    // The pieces are views into text, which must outlive them.
    std::vector<std::string_view> pieces;
    for (const auto piece : std::views::split(text, separator))
        if (!piece.empty())
            pieces.emplace_back(piece.begin(), piece.end());
    return pieces;
}

// Where administrators and desktops mount the volumes a user works with.
bool IsUserLocation(const std::string &mountPoint)
{
    for (const char *place : {"/media", "/run/media", "/mnt", "/home"})
        if (IsUnder(place, mountPoint))
            return true;
    return false;
}

bool IsNetworkType(std::string_view type)
{
    for (std::string_view net : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p",
                                 "fuse.rclone", "afs", "ncpfs"})
        if (type == net)
            return true;
    return false;
}

} // namespace

std::vector<DriveInfo> ParseMountInfo(std::string_view mountInfo,
                                      const std::map<std::string, std::string> &labels)
{
    std::vector<DriveInfo> result;
    DriveInfo rootDrive{"/", {}};
    for (const std::string_view line : Split(mountInfo, '\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super
        const auto fields = Split(line, ' ');
        // The number of optional fields varies, so type and source are counted from the dash, not
        // from the start of the line. In "36 25 8:17 / /media/usb rw - ext4 /dev/sdb1 rw" the dash
        // is field 6, dash[1] is ext4 and dash[2] is /dev/sdb1.
        auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 3)
            continue;
        // Unescaping comes after the split: a blank decoded earlier would break a path into two
        // fields.
        const std::string root = Unescape(fields[3]);
        const std::string mountPoint = NormalizePath(Unescape(fields[4]));
        const std::string_view type = dash[1];
        const std::string source = Unescape(dash[2]);
        auto label = labels.find(source);
        const std::string labelText = label == labels.end() ? std::string() : label->second;

        // The root file system is taken whatever its source or type, and gives just its label
        // here, since rootDrive is put into the list at the end.
        if (mountPoint == "/") {
            rootDrive.label = labelText;
            continue;
        }
        // A bind mount of a sub-folder or of a single file is not a volume of its own.
        if (root != "/" || !IsUserLocation(mountPoint))
            continue;
        // A tmpfs mounted at /mnt/work, for example, has neither a device path nor a network type
        // and is left out.
        if (!source.starts_with("/dev/") && !IsNetworkType(type))
            continue;
        DriveInfo drive{mountPoint, labelText};
        auto same = std::find_if(result.begin(), result.end(),
                                 [&](const DriveInfo &d) { return d.root == mountPoint; });
        if (same != result.end())
            *same = drive; // the later mount hides the earlier one
        else
            result.push_back(drive);
    }
    std::sort(result.begin(), result.end(),
              [](const DriveInfo &a, const DriveInfo &b) { return a.root < b.root; });
    // Added after the sort and without condition, so the list has "/" in front even when mountInfo
    // is empty.
    result.insert(result.begin(), rootDrive);
    return result;
}

std::map<std::string, std::string> ReadVolumeLabels()
{
    std::map<std::string, std::string> labels;
    std::error_code error;
    // With the error code given, a missing folder yields an empty loop, and so no labels, instead
    // of an exception.
    for (const auto &entry : std::filesystem::directory_iterator("/dev/disk/by-label", error)) {
        // The entries are links; the resolved path, such as /dev/sdb1, is what a mount's source is
        // looked up by.
        const std::filesystem::path device = std::filesystem::canonical(entry.path(), error);
        if (error)
            continue;
        // udev writes blanks and other unsafe bytes in label names as \xNN.
        const std::string name = entry.path().filename().string();
        std::string label;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
                std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
                std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
                // My\x20Disk becomes "My Disk": hexadecimal 20 is 32, a blank.
                label += char(std::strtol(name.substr(i + 2, 2).c_str(), nullptr, 16));
                i += 3;
            } else {
                label += name[i];
            }
        }
        labels[device.string()] = label;
    }
    return labels;
}

std::vector<DriveInfo> ReadSystemDrives()
{
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    // If the file cannot be opened, text stays empty and the root drive alone is listed.
    text << file.rdbuf();
    return ParseMountInfo(text.str(), ReadVolumeLabels());
}

bool ChangeDirectory(const std::string &dir)
{
    // chdir would see the name only up to an embedded NUL and could enter another folder. It is
    // not called here, so errno is set by hand.
    if (dir.empty() || dir.find('\0') != std::string::npos) {
        errno = ENOENT;
        return false;
    }
    return ::chdir(dir.c_str()) == 0;
}

int LastChangeError()
{
    // Reads the current errno, so it must be called before another call can change it.
    return platform::IOErrorCodeFromErrno(errno);
}

} // namespace app
