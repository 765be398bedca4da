/*
 * Keeps one drive list and one map of current directories, keyed by drive root, for the whole
 * process. The list is read on first need, and a path belongs to the deepest root that holds it. A
 * successful SetCurrentDir updates the map.
 */
#include "app/Drives.h"

#include "app/DrivesSystem.h"
#include "app/Paths.h"

#include <optional>

namespace app {

namespace {

std::optional<std::vector<DriveInfo>> drives;
std::map<std::string, std::string> currentDirs;

} // namespace

void Drives::EnsureRead()
{
    if (drives)
        return;
    SetList(ReadSystemDrives());
}

const std::vector<DriveInfo> &Drives::List()
{
    EnsureRead();
    return *drives;
}

void Drives::SetList(std::vector<DriveInfo> list)
{
    // Must be set before Remember: its DriveOf calls EnsureRead, which would otherwise come back
    // here without end.
    drives = std::move(list);
    currentDirs.clear();
    Remember(GetCurrentDir());
}

std::string Drives::DriveOf(const std::string &path)
{
    EnsureRead();
    std::string best;
    for (const auto &drive : *drives)
        if (IsUnder(drive.root, path) && (best.empty() || drive.root.size() > best.size()))
            best = drive.root;
    return best.empty() ? RootOf(path) : best;
}

std::string Drives::CurrentDirOf(const std::string &root)
{
    EnsureRead();
    auto found = currentDirs.find(root);
    return found == currentDirs.end() ? root : found->second;
}

void Drives::Remember(const std::string &dir)
{
    currentDirs[DriveOf(dir)] = dir;
}

bool SetCurrentDir(const std::string &dir)
{
    if (!ChangeDirectory(dir))
        return false;
    Drives::Remember(NormalizePath(dir));
    return true;
}

} // namespace app
