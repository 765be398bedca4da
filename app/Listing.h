#pragma once
// What the window's lists show of a folder, apart from the widgets: the plain files whose
// names match a mask, or the folders, hidden entries left out, in the lists' order.
//
// The program lists folders itself, with readdir over the bytes of each name, because a
// name need not be valid UTF-8 and Qt's own listing would pass it through QString and
// lose it (on Windows: through the folder's handle, names as UTF-16 kept as WTF-8).
// QString serves only to compare non-ASCII names without regard to case: Qt has the
// Unicode tables that the standard library lacks.

#include "platform/FileIO.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// True when name matches one of the ';'-separated masks ('*' any run, '?' one
// character), without regard to case. "*.*" matches every name.
bool MatchesMask(const std::string &name, const QString &mask);

// Orders names by their shown text without regard to case; equal texts by their bytes.
bool NameLess(std::string_view a, std::string_view b);

// Who an entry of a folder is, apart from its name: a link's own identity, not what it
// leads to. On Linux it is the file system's handle of the entry where it gives one (the
// inode and its generation, so that a new entry never passes for an old one even where
// its inode number comes round again), else its inode with its birth or change time; on
// Windows its file id, whose upper bits NTFS counts up each time it hands the id out
// again (a file's times are no help: Wine's creation time changes with every write).
// Zero when the entry cannot be asked.
#ifdef _WIN32
// Of an open entry (a HANDLE).
std::uint64_t EntryIdentity(void *handle);
#else
std::uint64_t EntryIdentity(int dirFd, const char *name);
// The same of an open descriptor, O_PATH ones included.
std::uint64_t EntryIdentity(int fd);
#endif

// A file as a list read it: its name, and who the entry was at that moment, so that an
// action can tell the entry the user saw from one put in its place since.
struct ListedFile {
    std::string name;
    std::uint64_t identity = 0;
    bool link = false;
    bool operator==(const ListedFile &) const = default;
};

// A listed file with the folder it was listed in, held open, and that folder's path.
struct ListedEntry {
    std::shared_ptr<const platform::Folder> folder;
    std::string dir;
    ListedFile file;
};

// One read of a folder, to be handed to every list that shows it at the same moment.
// The folder stays open while a list holds it, so that the entries the user saw can be
// acted on even if the folder is renamed or swapped for another afterwards.
class FolderRead {
public:
    // What an entry is, as the folder tells it; Unknown where it does not.
    enum class Type : unsigned char { Unknown, File, Folder, Link, Other };

    // Reads dir (a full path); a folder that cannot be opened or read lists nothing.
    explicit FolderRead(std::string dir);

    const std::string &Dir() const { return dir_; }
    // The folder held open; null when it could not be opened.
    const std::shared_ptr<const platform::Folder> &Folder() const { return folder_; }

    // The plain files (symbolic links to plain files count) whose names match mask: as
    // Prepare() found them for that mask, else found now.
    std::vector<ListedFile> Files(const QString &mask) const;
    // The folders (symbolic links to folders count).
    std::vector<std::string> Folders() const;

    // Finds the files of each mask now, identities included, for Files() to give later.
    void Prepare(const std::vector<QString> &masks);

private:
    struct Entry {
        std::size_t offset; // of the name in names_, which ends it with a NUL
        std::size_t length;
        Type type;
        std::uint64_t identity; // where the listing tells it (Windows), else 0
    };
    std::string_view Name(const Entry &e) const { return {names_.data() + e.offset, e.length}; }
    // The entries for which wanted(entry) holds, sorted by name.
    template <class Wanted> std::vector<const Entry *> Select(Wanted wanted) const;
    // The type of the entry a link or an untold entry names; Unknown when it names
    // nothing.
    Type Resolve(std::string_view name) const;
    // The entry's identity, asked of the folder where the listing did not tell it.
    std::uint64_t IdentityOf(const Entry &entry) const;

    std::string dir_;
    std::shared_ptr<const platform::Folder> folder_;
    std::string names_;
    std::vector<Entry> entries_;
    std::vector<std::pair<QString, std::vector<ListedFile>>> prepared_;
};

// A read of a folder, with the files of each mask prepared, begun on a thread of its own:
// the folder the program starts in is read while Qt starts instead of after it, which
// in a folder of many files is most of the wait for the window.
class FolderReadAhead {
public:
    FolderReadAhead(std::string dir, std::vector<QString> masks);
    // The read, when it is of dir and was not taken before: waits for it to end.
    std::optional<FolderRead> Take(const std::string &dir);

private:
    std::string dir_;
    std::future<FolderRead> read_; // its destructor waits for a read nobody took
};

} // namespace app
