#pragma once
// What the window's lists show of a folder, apart from the widgets: the plain files whose
// names match a mask, or the folders, hidden entries left out, in the lists' order.
//
// The program lists folders itself, with readdir over the bytes of each name, because a
// name need not be valid UTF-8 and Qt's own listing would pass it through QString and
// lose it. QString serves only to compare non-ASCII names without regard to case: Qt has
// the Unicode tables that the standard library lacks.

#include "platform/FileIO.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// True when name matches one of the ';'-separated masks ('*' any run, '?' one
// character), without regard to case. "*.*" matches every name.
bool MatchesMask(const std::string &name, const QString &mask);

// Orders names by their shown text without regard to case; equal texts by their bytes.
bool NameLess(const std::string &a, const std::string &b);

// One read of a folder, to be handed to every list that shows it at the same moment.
// The folder stays open while a list holds it, so that the entries the user saw can be
// acted on even if the folder is renamed or swapped for another afterwards.
class FolderRead {
public:
    // Reads dir (a full path); a folder that cannot be opened or read lists nothing.
    explicit FolderRead(std::string dir);

    const std::string &Dir() const { return dir_; }
    // The folder held open; null when it could not be opened.
    const std::shared_ptr<const platform::Folder> &Folder() const { return folder_; }

    // The plain files (symbolic links to plain files count) whose names match mask.
    std::vector<std::string> Files(const QString &mask) const;
    // The folders (symbolic links to folders count).
    std::vector<std::string> Folders() const;

private:
    struct Entry {
        std::size_t offset; // of the name in names_, which ends it with a NUL
        std::size_t length;
        unsigned char type; // as the folder tells it: DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN...
    };
    std::string_view Name(const Entry &e) const { return {names_.data() + e.offset, e.length}; }
    // The entries for which wanted(name, type) holds, sorted.
    template <class Wanted> std::vector<std::string> Select(Wanted wanted) const;
    // The type of the entry a link or an untold entry names; 0 when it names nothing.
    unsigned char Resolve(std::string_view name) const;

    std::string dir_;
    std::shared_ptr<const platform::Folder> folder_;
    std::string names_;
    std::vector<Entry> entries_;
};

} // namespace app
