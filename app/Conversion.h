#pragma once
// One conversion as a transaction. The converter reads a copy of the selected file in a
// staging folder of the conversion's own and writes its result there; once it has ended
// well, the result is moved into the user's folder, where it replaces nothing but what
// the user agreed to. However it ends, the staging folder goes with the conversion, and
// the user's folder keeps everything but the entry replaced.

#include "app/ConverterStart.h"
#include "app/Listing.h"
#include "app/Staging.h"

#include <functional>
#include <optional>
#include <string>

namespace app {

class Conversion {
public:
    // Stages a copy of source for a result called target beside it, which may replace
    // agreed, what stood at target when the user said Yes (nothing, without it). Raises
    // platform::Exception when the source is not the file listed or cannot be copied.
    Conversion(const ListedEntry &source, std::string target, std::optional<FolderEntry> agreed);

    // Starts the converter on the staged files, source first. Gives why it could not
    // start, or empty; ended follows when it ends.
    std::string Start(ProcessStarter &starter, const StartPlan &plan,
                      std::function<void(const Ending &)> ended);

    // Why an ended converter left no result to move in; empty when it left one.
    std::string Failure(const Ending &ending) const;

    // Moves the result into place; gives the entry that stands in the way instead, with
    // the user's folder as it was.
    std::optional<FolderEntry> MoveIntoPlace();
    // The user said Yes to replacing entry.
    void Agree(const FolderEntry &entry) { agreed_ = entry; }
    bool HasAgreed() const { return agreed_.has_value(); }

    const ListedEntry &Source() const { return source_; }
    const std::string &Target() const { return target_; }

private:
    ListedEntry source_;
    std::string target_;
    std::optional<FolderEntry> agreed_;
    std::string stagedSource_, stagedTarget_;
    std::optional<StagingFolder> staging_;
};

} // namespace app
