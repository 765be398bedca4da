#pragma once
// What a converter writing a file would replace, and the question asked about it. The
// window asks before the converter may start, and looks again after the answer, since the
// question may stay open for long while others can write into the folder.

#include <QString>

#include <optional>
#include <string>
#include <sys/types.h>

namespace app {

// An entry of a folder, as a program writing to it by name would meet it.
struct FolderEntry {
    enum class Kind { File, Link, Folder, Other };
    // How the entry answers to the name written: by that very name, by the same name in
    // other case, or as the Windows short name that Wine makes up for a long name.
    enum class Match { SameName, OtherCase, ShortName };

    std::string name; // as it stands in the folder
    Kind kind = Kind::File;
    Match match = Match::SameName;
    std::string linkTarget; // what a link holds, dangling or not
    dev_t device = 0;
    ino_t inode = 0;

    // The same entry as far as a writer can tell: name, kind, identity and link target.
    bool operator==(const FolderEntry &) const = default;
};

// The entry that a program writing path would replace: the entry of that very name,
// whatever it is (a link counts, dangling or not). For a Windows program (through Wine),
// which does not tell capitals from small letters and opens a long name by its short
// name, also the first entry in the folder's order whose name differs only in case or
// whose short name path names, as Wine itself looks them up.
std::optional<FolderEntry> EntryReplacedBy(const std::string &path, bool windowsProgram);

// The question asked before a converter may replace entry with the file target.
QString OverwriteQuestion(const FolderEntry &entry, const std::string &target);

} // namespace app
