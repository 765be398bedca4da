#include "app/Overwrite.h"

#include "app/Paths.h"
#include "app/Wine.h"

#include <QString>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace app {

namespace {

std::optional<FolderEntry> Entry(const std::string &folder, const std::string &name,
                                 FolderEntry::Match match)
{
    const std::string path = JoinPath(folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    FolderEntry entry{name, FolderEntry::Kind::Other, match, {}, st.st_dev, st.st_ino};
    if (S_ISREG(st.st_mode)) {
        entry.kind = FolderEntry::Kind::File;
    } else if (S_ISDIR(st.st_mode)) {
        entry.kind = FolderEntry::Kind::Folder;
    } else if (S_ISLNK(st.st_mode)) {
        entry.kind = FolderEntry::Kind::Link;
        std::error_code error; // a link that cannot be read leaves its target unsaid
        entry.linkTarget = std::filesystem::read_symlink(path, error).string();
    }
    return entry;
}

// True when Wine may take name for the short name of entry.
bool IsShortNameOf(const QString &name, const std::string &entry)
{
    const std::vector<std::string> shortNames = wine::ShortNames(entry);
    return std::any_of(shortNames.begin(), shortNames.end(), [&](const std::string &s) {
        return name.compare(QString::fromLatin1(s), Qt::CaseInsensitive) == 0;
    });
}

} // namespace

std::optional<FolderEntry> EntryReplacedBy(const std::string &path, bool windowsProgram)
{
    const std::string folder = ExtractFileDir(path);
    const std::string name = ExtractFileName(path);
    if (auto entry = Entry(folder, name, FolderEntry::Match::SameName); entry || !windowsProgram)
        return entry;
    const QString shown = DisplayName(name);
    // Every short name Wine makes holds a '~'; no other name is looked up as one.
    const bool shortNameForm = name.find('~') != std::string::npos;
    std::unique_ptr<DIR, int (*)(DIR *)> stream(::opendir(folder.c_str()), ::closedir);
    if (!stream)
        return std::nullopt;
    while (const dirent *found = ::readdir(stream.get())) {
        const std::string candidate = found->d_name;
        if (candidate == "." || candidate == "..")
            continue;
        std::optional<FolderEntry::Match> match;
        if (shown.compare(DisplayName(candidate), Qt::CaseInsensitive) == 0)
            match = FolderEntry::Match::OtherCase;
        else if (shortNameForm && IsShortNameOf(shown, candidate))
            match = FolderEntry::Match::ShortName;
        if (match)
            if (auto entry = Entry(folder, candidate, *match))
                return entry;
    }
    return std::nullopt;
}

QString OverwriteQuestion(const FolderEntry &entry, const std::string &target)
{
    using Kind = FolderEntry::Kind;
    using Match = FolderEntry::Match;
    if (entry.kind == Kind::File && entry.match == Match::SameName)
        return QStringLiteral("File exists, do you want to overwrite?");
    const QString targetName = DisplayName(ExtractFileName(target));
    const QString name = DisplayName(entry.name);
    QString question;
    if (entry.match == Match::ShortName) {
        // The target's name leads to the entry, which is then told in a clause of its own.
        question = targetName + QStringLiteral(" is the Windows short name of ") + name;
        switch (entry.kind) {
        case Kind::File: break;
        case Kind::Link:
            question += QStringLiteral(", a link to ") + DisplayName(entry.linkTarget);
            break;
        case Kind::Folder: question += QStringLiteral(", a folder"); break;
        case Kind::Other: question += QStringLiteral(", which is not a plain file"); break;
        }
    } else {
        question = name;
        switch (entry.kind) {
        case Kind::File: question += QStringLiteral(" exists"); break;
        case Kind::Link:
            question += QStringLiteral(" is a link to ") + DisplayName(entry.linkTarget);
            break;
        case Kind::Folder: question += QStringLiteral(" is a folder"); break;
        case Kind::Other: question += QStringLiteral(" is not a plain file"); break;
        }
        if (entry.match == Match::OtherCase)
            question += QStringLiteral(", and a Windows converter takes it for ") + targetName;
    }
    return question + QStringLiteral(". Overwrite it?");
}

} // namespace app
