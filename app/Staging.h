#pragma once
// A conversion's private folder. The converter reads a copy of the user's file there and
// writes its result there, under names of the program's own, and only the program moves
// the result into the user's folder: whatever the names in that folder are and whoever
// else writes into it, the converter never opens an entry of the user's.
//
// The folder is made inside the user's folder, so that the final move is a rename within
// one file system, and only its owner may enter it. On Linux other programs reach it
// through the program's own descriptor of it (/proc/<pid>/fd/<n>/...): a path that names
// the folder itself, which nobody can redirect by renaming entries, and which holds no
// name of the user's for Wine to translate. On Windows they reach it by its full path,
// which cannot be redirected either: a folder held open cannot be renamed or removed,
// nor can the folders above it be renamed while something inside them is open.

#include "app/Listing.h"
#include "platform/FileIO.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace app {

// What stands at a name in a folder, as an entry: a link is the link, dangling or not.
struct FolderEntry {
    enum class Kind { File, Link, Folder, Other };
    std::string name;
    Kind kind = Kind::File;
    std::string linkTarget; // what a link holds
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    // The same entry, wherever it stands now: kind, identity and link target.
    bool SameAs(const FolderEntry &other) const
    {
        return kind == other.kind && device == other.device && inode == other.inode &&
               linkTarget == other.linkTarget;
    }
    bool operator==(const FolderEntry &) const = default;
};

// The entry called name in folder, or nullopt when there is none.
std::optional<FolderEntry> EntryAt(const platform::Folder &folder, const std::string &name);

// A listed file opened for reading as the list showed it. Raises platform::Exception when
// the entry is not the one listed any more (another file or a link put in its place) or
// cannot be read: nobody can make the converter read a file the user did not pick.
class ListedSource {
public:
    explicit ListedSource(const ListedEntry &source);
    ~ListedSource();
    ListedSource(const ListedSource &) = delete;
    ListedSource &operator=(const ListedSource &) = delete;
#ifdef _WIN32
    void *Handle() const
    {
        return handle_;
    }

private:
    void *handle_ = nullptr;
#else
    int Fd() const
    {
        return fd_;
    }

private:
    int fd_ = -1;
#endif
};

class StagingFolder {
public:
    // Makes a fresh folder, for its owner only, in the folder where the source was
    // listed. Raises platform::Exception saying why it cannot.
    explicit StagingFolder(const ListedEntry &source);
    // Removes the folder with everything in it.
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    // The path by which another program reaches name in this folder.
    std::string PathFor(const std::string &name) const;

    // Copies the source in as name. Raises platform::Exception when it cannot.
    void CopyIn(const ListedSource &source, const std::string &name);

    // True when name is a plain file here.
    bool HoldsFile(const std::string &name) const;

    // Moves the file name from here into the user's folder as target. It replaces at most
    // the entry agreed (nothing, without one), a link as the link, never the file the
    // link leads to. When something else stands at target, it gives that entry instead
    // and leaves the user's folder as it was. A folder is never replaced. Raises
    // platform::Exception when the file system refuses the move.
    std::optional<FolderEntry> MoveInto(const std::string &name, const std::string &target,
                                        std::optional<FolderEntry> agreed);

    // The staging folder's name in the user's folder.
    const std::string &Name() const { return name_; }

private:
    void Remove();
    // One try of a move: done, blocked by the entry given, the agreed entry gone, or an
    // entry in the way that went before it could be told.
    enum class Step { Done, Blocked, TargetGone, Again };
    Step MoveReplacingNothing(const std::string &name, const std::string &target,
                              std::optional<FolderEntry> &inTheWay);
    Step MoveReplacing(const std::string &name, const std::string &target,
                       const FolderEntry &agreed, std::optional<FolderEntry> &inTheWay);

    std::shared_ptr<const platform::Folder> folder_; // the user's folder
    std::string dir_;                                // its path, for messages
    std::string name_;
#ifdef _WIN32
    void *handle_ = nullptr; // the staging folder, held open while it exists
#else
    int fd_ = -1;
#endif
    std::uint64_t device_ = 0, inode_ = 0;
    // Set when an entry of someone else's could not be put back: the folder then stays.
    bool keep_ = false;
};

namespace detail {
// Makes the moves take the ways of file systems without renameat2's flags, so that tests
// can try them where the file system has the flags (Linux).
void UseRenameFallbacks(bool on);
// A fresh name for a staging folder: hidden, and hard to guess.
std::string StagingName();
// Why a listed file is refused: it is not the entry the list showed.
std::string ReplacedText(const std::string &name);
} // namespace detail

} // namespace app
