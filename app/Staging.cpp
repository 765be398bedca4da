/*
 * Holds what both platforms share: the names and refusal text for staging, and the loop that moves
 * a finished file into the user's folder. Each round makes one try through a platform's own step
 * method, and the step returned decides whether to stop or go round again. An empty result means
 * the file was moved.
 */
#include "app/Staging.h"

#include "app/Paths.h"
#include "platform/Exceptions.h"

#include <random>

namespace app {

namespace detail {

std::string StagingName()
{
    // The array also holds a terminating NUL, so the modulus is 36, not 37: a draw of 73 gives
    // index 1, 'b', and no NUL gets into the name.
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = ".qovpcx-";
    for (int i = 0; i < 10; ++i)
        name += kChars[random() % (sizeof kChars - 1)];
    return name;
}

std::string ReplacedText(const std::string &name)
{
    return DisplayName(name).toStdString() +
           " was replaced since the list was read; update the list and try again";
}

} // namespace detail

std::optional<FolderEntry> StagingFolder::MoveInto(const std::string &name,
                                                   const std::string &target,
                                                   std::optional<FolderEntry> agreed)
{
    // Others may keep changing the entry; after a few rounds it is told as it stands.
    for (int round = 0; round < 8; ++round) {
        if (agreed && agreed->kind == FolderEntry::Kind::Folder)
            return EntryAt(*folder_, target);
        std::optional<FolderEntry> inTheWay;
        const Step step = agreed ? MoveReplacing(name, target, *agreed, inTheWay)
                                 : MoveReplacingNothing(name, target, inTheWay);
        switch (step) {
        case Step::Done: return std::nullopt;
        case Step::Blocked: return inTheWay;
        // With the agreement dropped, later rounds use MoveReplacingNothing, so an entry that
        // appears at target from now on blocks the move instead of being replaced.
        case Step::TargetGone: agreed.reset(); break; // nothing to replace any more
        case Step::Again: break;
        }
    }
    if (std::optional<FolderEntry> entry = EntryAt(*folder_, target))
        return entry;
    // Nothing stands at target, yet no round moved the file; returning nullopt here would read as
    // success.
    throw platform::Exception(DisplayName(target).toStdString() + " keeps changing");
}

} // namespace app
