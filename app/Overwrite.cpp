#include "app/Overwrite.h"

#include "app/Paths.h"

namespace app {

QString OverwriteQuestion(const FolderEntry &entry, const std::string &target, AskedWhen when,
                          bool agreedBefore)
{
    using Kind = FolderEntry::Kind;
    const QString name = DisplayName(ExtractFileName(target));
    QString question;
    switch (entry.kind) {
    case Kind::File:
        if (when == AskedWhen::AtTheClick)
            return QStringLiteral("File exists, do you want to overwrite?");
        // Asked without a click of its own: it says which file, and why again.
        question = name + (agreedBefore ? QStringLiteral(" was replaced while the converter ran")
                                        : QStringLiteral(" appeared while the converter ran"));
        break;
    case Kind::Link:
        question = name + QStringLiteral(" is a link to ") + DisplayName(entry.linkTarget);
        break;
    case Kind::Folder: // told by FolderRefusal instead: a folder is never replaced
        question = name + QStringLiteral(" is a folder");
        break;
    case Kind::Other: question = name + QStringLiteral(" is not a plain file"); break;
    }
    return question + QStringLiteral(". Overwrite it?");
}

std::string FolderRefusal(const FolderEntry &entry)
{
    return DisplayName(entry.name).toStdString() +
           " is a folder, which a converted file cannot replace";
}

} // namespace app
