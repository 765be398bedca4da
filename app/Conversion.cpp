#include "app/Conversion.h"

#include <cctype>

namespace app {

namespace {

// "source.pcx" or "target.qov": the program's own plain names, with the extension the
// user's file has (in small letters), for a converter that goes by extensions.
std::string StagedName(const char *role, const std::string &name)
{
    std::string staged = std::string(role) + ".";
    for (std::size_t i = name.size() >= 3 ? name.size() - 3 : 0; i < name.size(); ++i)
        staged += char(std::tolower(static_cast<unsigned char>(name[i])));
    return staged;
}

} // namespace

Conversion::Conversion(const ListedEntry &source, std::string target,
                       std::optional<FolderEntry> agreed)
    : source_(source), target_(std::move(target)), agreed_(std::move(agreed)),
      stagedSource_(StagedName("source", source.file.name)),
      stagedTarget_(StagedName("target", target_))
{
    const ListedSource opened(source_); // refused before anything is made
    staging_.emplace(source_);
    staging_->CopyIn(opened, stagedSource_);
}

std::string Conversion::Start(ProcessStarter &starter, const StartPlan &plan,
                              std::function<void(const Ending &)> ended)
{
    return ShellExecute(starter, plan,
                        {staging_->PathFor(stagedSource_), staging_->PathFor(stagedTarget_)},
                        std::move(ended));
}

std::string Conversion::Failure(const Ending &ending) const
{
    if (!ending.Succeeded())
        return ending.Text();
    if (!staging_->HoldsFile(stagedTarget_))
        return "it wrote no file";
    return {};
}

std::optional<FolderEntry> Conversion::MoveIntoPlace()
{
    return staging_->MoveInto(stagedTarget_, target_, agreed_);
}

} // namespace app
