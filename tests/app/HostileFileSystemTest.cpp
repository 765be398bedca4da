// The window against a file system that changes under it and names that try to be
// something else: every case ends in a clear message or a quiet, correct list, the
// next action works, and no file but the one deleted on purpose is touched.

#include "AppTestSupport.h"

#include "app/MainUnit.h"
#include "app/Paths.h"

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <ostream>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace app;

// Readable texts in failure messages.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// ---- Snapshots of a folder tree: what each path is, its size and its contents.

using Snapshot = std::map<std::string, std::string>;

// Reduces an entry to one text, so that comparing two snapshots compares kind, link target, size
// and contents at once. The st must come from lstat, or a link would be described as its target.
// Owner, mode and times are left out, so handing the tree to another user does not by itself count
// as a change.
std::string Describe(const std::string &path, const struct stat &st)
{
    if (S_ISLNK(st.st_mode)) {
        // readlink writes no terminating zero and returns the number of bytes written, so the
        // string is cut to that number. A failed call returns -1 and leaves an empty target.
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        target.resize(n < 0 ? 0 : std::size_t(n));
        return "link -> " + target;
    }
    if (S_ISDIR(st.st_mode))
        return "folder";
    // Devices, sockets and FIFOs are named but never opened, since opening or reading one could
    // wait or have effects of its own.
    if (!S_ISREG(st.st_mode))
        return "special";
    // The path may have become something else since the lstat; O_NONBLOCK keeps open from waiting
    // if it is now a FIFO without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return "file of " + std::to_string(st.st_size) + " bytes, unreadable";
    // FNV-1a mixes in each byte by XOR first and multiplies afterwards, and relies on the unsigned
    // product wrapping at 64 bits. An empty file keeps this starting value.
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    unsigned char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        for (ssize_t i = 0; i < n; ++i)
            hash = (hash ^ buffer[i]) * 1099511628211ull;
    ::close(fd);
    return "file of " + std::to_string(st.st_size) + " bytes, hash " + std::to_string(hash);
}

// Adds the entry at relative and, for a folder, everything below it. With root "/t" and relative
// "pics/a.pcx" the path is "/t/pics/a.pcx" and the key stays "pics/a.pcx"; the root itself gets
// the key ".".
void Walk(const std::string &root, const std::string &relative, Snapshot &out)
{
    const std::string path = relative.empty() ? root : root + "/" + relative;
    struct stat st {};
    // lstat does not follow links, so a link is recorded but never walked into, and a link that
    // points back up the tree cannot cause endless recursion. An entry that has vanished simply
    // gets no key.
    if (::lstat(path.c_str(), &st) != 0)
        return;
    out[relative.empty() ? "." : relative] = Describe(path, st);
    if (!S_ISDIR(st.st_mode))
        return;
    // A folder that cannot be read keeps its own "folder" entry but adds no children. Two
    // snapshots are therefore comparable only when both were taken with the same rights.
    DIR *stream = ::opendir(path.c_str());
    if (!stream)
        return;
    while (const dirent *entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        // readdir also returns the folder itself and its parent; following them would never end.
        if (name != "." && name != "..")
            Walk(root, relative.empty() ? name : relative + "/" + name, out);
    }
    ::closedir(stream);
}

Snapshot TakeSnapshot(const std::string &root)
{
    Snapshot snapshot;
    Walk(root, "", snapshot);
    return snapshot;
}

// Builds the expected state after one deletion. The snapshot is taken by value, so the caller's
// copy stays whole. erase returns 0 for an unknown key, and the check then fails; without it, a
// misspelt path would make a deletion that never happened look correct.
Snapshot Without(Snapshot snapshot, const std::string &relative)
{
    EXPECT_EQ(snapshot.erase(relative), 1u) << relative << " was not there to begin with";
    return snapshot;
}

// ---- Files one cannot read, also for root

// Root reads every file whatever its mode. Where a case needs a file or folder that
// cannot be read, a root test runs the window's file operations under an ordinary
// user's file-system identity (setfsuid: this thread only, and undone at the end) on a
// tree handed to that user, so that modes bite as they do for anybody else.
class OrdinaryUser {
public:
    static constexpr uid_t kUid = 65534;
    static constexpr gid_t kGid = 65534;

    // Hands the tree to the ordinary user when running as root; false with a reason
    // when that cannot be done.
    static bool Prepare(const std::string &tree, std::string &why)
    {
        // For any other user the modes already apply and the tree already has a suitable owner, so
        // nothing is changed.
        if (::geteuid() != 0)
            return true;
        // The paths are all collected before the first owner changes, with the root of the tree
        // among them as ".".
        Snapshot all = TakeSnapshot(tree);
        for (const auto &[relative, kind] : all) {
            const std::string path = relative == "." ? tree : tree + "/" + relative;
            // lchown changes a link itself, never what it points to, which might lie outside the
            // tree.
            if (::lchown(path.c_str(), kUid, kGid) != 0) {
                why = "running as root, and cannot hand " + path + " to an ordinary user";
                return false;
            }
        }
        return true;
    }

    // Only the file-system identity changes; the effective user stays root. That is why geteuid
    // still returns 0 afterwards, and why Holds needs active_ to tell whether the switch worked.
    OrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        ::setfsgid(kGid);
        ::setfsuid(kUid);
        // setfsuid reports the identity before the call: asking again tells whether it held.
        active_ = ::setfsuid(kUid) == int(kUid);
    }
    // Runs on every way out of the scope, including the early returns of GTEST_SKIP and the ASSERT
    // macros, so later tests on this thread get root's file access back.
    ~OrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    // A second copy would restore root's identity as soon as the first of the two ended, while the
    // other still counted on the ordinary user's.
    OrdinaryUser(const OrdinaryUser &) = delete;
    OrdinaryUser &operator=(const OrdinaryUser &) = delete;

    // True when the process is not privileged, or is no longer on this thread.
    bool Holds() const { return ::geteuid() != 0 || active_; }

private:
    // Stays false for a process that is not root; Holds answers true there from geteuid alone.
    bool active_ = false;
};

// True when path cannot be opened for reading by the identity in force.
bool Unreadable(const std::string &path)
{
    // Opening for reading works on folders as well as files, so one probe serves a file of mode 0
    // and a folder of mode 0111, which may be entered but not read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
    return fd < 0;
}

// The tests use the size as a picture's identity: files that could be mistaken for each other get
// different sizes, and the geometry of the preview then tells which one was read.
std::vector<std::uint8_t> Picture(int width, int height)
{
    return testsupport::Pcx8Bit(width, height);
}

// The window over a folder of pictures, beside a folder of files it must never touch; Put
// writes a picture of 6 by 5 pixels.
class HostileFileSystemTest : public testsupport::FormFixture {
protected:
    HostileFileSystemTest() : FormFixture(Picture(6, 5)) {}
    void SetUp() override
    {
        FormFixture::SetUp();
        // The folder lies beside the pictures but inside the tree that Snap walks, so a change to
        // precious.pcx shows up when two snapshots are compared.
        testsupport::MakeDir(dir / "elsewhere");
        testsupport::WriteFile(dir / "elsewhere/precious.pcx", Picture(9, 8));
    }

    std::vector<QString> BoxTexts() const
    {
        std::vector<QString> texts;
        for (const auto &box : boxes)
            texts.push_back(box.text);
        return texts;
    }
    // The one box of the default exception handler, with text.
    void ExpectErrorBox(const QString &text)
    {
        // ASSERT_EQ leaves only this helper; the calling test goes on. Exactly one box is
        // required, so a test that expects further boxes calls this before causing them, or clears
        // boxes first.
        ASSERT_EQ(boxes.size(), 1u) << boxes.back().text.toStdString();
        ExpectBox(0, text, "Qovpcx", MsgButtons::Ok, MsgIcon::Stop);
    }
    Snapshot Snap() const { return TakeSnapshot(root); }

    // Makes the folder at path unreadable (its mode set to mode) for an ordinary user, to
    // whom the tree is handed when running as root; takes the snapshot before; then runs
    // act under that user's identity. Skips the test where root cannot take it: the
    // caller returns when IsSkipped() or HasFatalFailure().
    void WithoutReading(const std::string &path, mode_t mode, Snapshot &before,
                        const std::function<void()> &act)
    {
        // The order matters: the owner changes first, then the mode, then the snapshot is taken,
        // and only then is the identity switched. The snapshot thus has the rights the caller has
        // again afterwards, and the two can be compared.
        std::string why;
        // GTEST_SKIP returns from this helper only, which is why each caller has to test
        // IsSkipped() and HasFatalFailure() and return by itself.
        if (!OrdinaryUser::Prepare(root, why))
            GTEST_SKIP() << why;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        before = Snap();
        // Lives until the end of this method, so act and the probe before it run as the ordinary
        // user, and the caller's checks run as the process itself.
        OrdinaryUser user;
        if (!user.Holds())
            GTEST_SKIP() << "running as root without the right to take an ordinary user's "
                            "file-system identity, so no folder can be made unreadable";
        // Proves that the mode really bites. Otherwise act would run on a readable folder and the
        // case would not test what it is meant to.
        ASSERT_TRUE(Unreadable(path));
        act();
    }

    // The program goes on: a new picture in the PCX list's folder is listed, previewed
    // and converted without a word.
    void ExpectTheProgramGoesOn()
    {
        // Asked from the list rather than taken from pics, because some tests end in another
        // folder. The folder has to be writable by now, as next.pcx is written into it.
        const std::string folder = form->FileListPCX->Directory();
        testsupport::WriteFile(folder + "/next.pcx", Picture(11, 7));
        // Counted from here, so boxes and conversions left over from the case itself do not
        // matter.
        const std::size_t boxesBefore = boxes.size();
        const std::size_t startsBefore = starter.starts.size();
        // next.pcx was written after the list was last read, so it cannot be selected before this
        // update.
        form->BtnUpdatePCX->click();
        Select(form->FileListPCX, "next.pcx");
        EXPECT_TRUE(form->BtnShow->isEnabled());
        form->BtnShow->click();
        EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 11, 7));
        form->BtnConvert->click();
        ASSERT_EQ(starter.starts.size(), startsBefore + 1);
        ExpectStaged(startsBefore, "source.pcx", "target.qov");
        EXPECT_EQ(starter.stagedSources.back(), Picture(11, 7));
        // The test plays the converter: it writes the single byte 'n' as the result and ends the
        // run. next.qov must then hold exactly that byte, under the picture's own name instead of
        // the staged one.
        starter.Write(startsBefore, {'n'});
        starter.EndAll();
        EXPECT_EQ(testsupport::ReadFile(JoinPath(folder, "next.qov")),
                  std::vector<std::uint8_t>{'n'});
        EXPECT_EQ(boxes.size(), boxesBefore);
    }
};

// ---- The selected file changes between listing and action

enum class Change { Removed, Unreadable, BecameFolder, BecameLinkOut };
// Expected only from Convert, when victim.pcx exists but has become a folder or a link; a file
// that is gone or unreadable gives the ordinary file error instead.
const QString kReplaced = QStringLiteral(
    "victim.pcx was replaced since the list was read; update the list and try again.");
enum class Action { Show, Convert, Delete };

// One row of the table: box is read only for Show and Convert, deleted only for Delete. The field
// that does not apply is left empty or false.
struct ChangeCase {
    const char *what;
    Change change;
    Action action;
    QString box;  // the error box of Show or Convert, or empty
    bool deleted; // Delete removes the entry and says so
};

// GoogleTest finds this overload through the argument's namespace and prints the case's text
// instead of the raw bytes of the struct.
void PrintTo(const ChangeCase &c, std::ostream *os)
{
    *os << c.what;
}

class SelectedFileChanges : public HostileFileSystemTest,
                            public ::testing::WithParamInterface<ChangeCase> {};

// The list is read while victim.pcx is still an ordinary picture, the file is then changed behind
// the window's back, and one button is clicked without an update in between.
TEST_P(SelectedFileChanges, EndsInAClearMessageOrQuietlyAndTouchesNothingElse)
{
    const ChangeCase &c = GetParam();
    // The sizes differ on purpose: 6 by 5 for the victim, 3 by 2 for the other picture and 9 by 8
    // for precious.pcx, so the preview's geometry tells which was drawn last.
    Put("victim.pcx", Picture(6, 5));
    Put("other.pcx", Picture(3, 2));
    Start();
    Select(form->FileListPCX, "other.pcx");
    form->BtnShow->click(); // a preview to keep
    ASSERT_EQ(form->Image->geometry(), QRect(0, 224, 3, 2));
    Select(form->FileListPCX, "victim.pcx");
    ASSERT_TRUE(form->BtnShow->isEnabled());

    const std::string victim = pics + "/victim.pcx";
    std::string why;
    switch (c.change) {
    case Change::Removed: ASSERT_EQ(::unlink(victim.c_str()), 0); break;
    case Change::Unreadable:
        // As root, the tree has to belong to the ordinary user before the mode is taken away:
        // deleting the victim later needs that user's right to write in the folder.
        if (!OrdinaryUser::Prepare(root, why))
            GTEST_SKIP() << why;
        ASSERT_EQ(::chmod(victim.c_str(), 0), 0);
        break;
    case Change::BecameFolder:
        ASSERT_EQ(::unlink(victim.c_str()), 0);
        testsupport::MakeDir(victim);
        // Gives the new folder contents, so a deletion that emptied or removed it would show in
        // the snapshot.
        testsupport::WriteFile(victim + "/inside.pcx", Picture(2, 2));
        break;
    case Change::BecameLinkOut:
        ASSERT_EQ(::unlink(victim.c_str()), 0);
        ASSERT_EQ(::symlink((root + "/elsewhere/precious.pcx").c_str(), victim.c_str()), 0);
        break;
    }
    // Taken after the change and before the click, so any difference found later comes from the
    // action alone.
    const Snapshot before = Snap();
    answers->Answer(MsgResult::Yes);
    {
        // The identity is needed only in the unreadable case, hence the optional. The inner block
        // ends it before the checks, so both snapshots are read with the same rights.
        std::optional<OrdinaryUser> user;
        if (c.change == Change::Unreadable) {
            user.emplace();
            if (!user->Holds())
                GTEST_SKIP() << "running as root without the right to take an ordinary user's "
                                "file-system identity, so no file can be made unreadable";
            ASSERT_TRUE(Unreadable(victim));
        }
        switch (c.action) {
        case Action::Show: form->BtnShow->click(); break;
        case Action::Convert: form->BtnConvert->click(); break;
        case Action::Delete: form->BtnDelete->click(); break;
        }
    }

    switch (c.action) {
    case Action::Show:
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
            // With the link, Show reads through to precious.pcx, 9 by 8.
            EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 9, 8)); // what the link names
        } else {
            ExpectErrorBox(c.box);
            // A failed Show keeps the earlier preview of other.pcx, 3 by 2, rather than clearing
            // it.
            EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 3, 2));
        }
        EXPECT_EQ(Snap(), before);
        break;
    case Action::Convert:
        // Only the file listed goes to the converter: anything else is refused first.
        ExpectErrorBox(c.box);
        EXPECT_TRUE(starter.starts.empty());
        EXPECT_EQ(Snap(), before);
        break;
    case Action::Delete:
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Are you sure you want to delete the file?");
        if (c.deleted) {
            // The texts are compared as a whole list, so an extra box, a missing one or a wrong
            // order fails as well.
            EXPECT_EQ(BoxTexts(),
                      (std::vector<QString>{boxes[0].text, "File succesfully deleted"}));
            EXPECT_EQ(Snap(), Without(before, "pics/victim.pcx"));
        } else {
            EXPECT_EQ(boxes.size(), 1u); // a failed deletion says nothing
            EXPECT_EQ(Snap(), before);
        }
        // This holds whether or not the deletion worked: the name is gone from the folder, or it
        // now names a folder, and folders are not listed as pictures.
        EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"other.pcx"});
        // Show is disabled although other.pcx is still listed: after Delete, a picture has to be
        // selected again first.
        EXPECT_FALSE(form->BtnShow->isEnabled());
        break;
    }
    ExpectTheProgramGoesOn();
}

// Each of the four changes meets each of the three actions, which gives twelve rows. A new Change
// or Action needs its rows here as well as its branch in the switches.
INSTANTIATE_TEST_SUITE_P(
    BetweenListingAndAction, SelectedFileChanges,
    ::testing::Values(
        ChangeCase{"removed then Show", Change::Removed, Action::Show, "File not found.", false},
        ChangeCase{"removed then Convert", Change::Removed, Action::Convert, "File not found.",
                   false},
        ChangeCase{"removed then Delete", Change::Removed, Action::Delete, {}, false},
        ChangeCase{"unreadable then Show", Change::Unreadable, Action::Show, "File access denied.",
                   false},
        ChangeCase{"unreadable then Convert", Change::Unreadable, Action::Convert,
                   "File access denied.", false},
        // Removing a file needs the right to write its folder, not to read the file.
        ChangeCase{"unreadable then Delete", Change::Unreadable, Action::Delete, {}, true},
        ChangeCase{"folder then Show", Change::BecameFolder, Action::Show, "File access denied.",
                   false},
        ChangeCase{"folder then Convert", Change::BecameFolder, Action::Convert, kReplaced, false},
        ChangeCase{"folder then Delete", Change::BecameFolder, Action::Delete, {}, false},
        ChangeCase{"link out then Show", Change::BecameLinkOut, Action::Show, {}, false},
        ChangeCase{"link out then Convert", Change::BecameLinkOut, Action::Convert, kReplaced,
                   false},
        ChangeCase{"link out then Delete", Change::BecameLinkOut, Action::Delete, {}, true}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

// ---- The shown folder goes away

enum class FolderChange { Removed, Renamed, RenamedAndReplaced };

struct FolderCase {
    const char *what;
    FolderChange change;
};

void PrintTo(const FolderCase &c, std::ostream *os)
{
    *os << c.what;
}

class ShownFolderChanges : public HostileFileSystemTest,
                           public ::testing::WithParamInterface<FolderCase> {};

// The folder is changed while both lists show it. The Update buttons and then a return to the
// program have to show what its path names now, without a box and without touching a file.
TEST_P(ShownFolderChanges, UpdateAndActivationShowWhatIsThereQuietly)
{
    const FolderChange change = GetParam().change;
    Put("a.pcx");
    Put("a.qov");
    Start();
    Select(form->FileListQOV, "a.qov");
    Select(form->FileListPCX, "a.pcx");
    ASSERT_TRUE(form->BtnShow->isEnabled());

    if (change == FolderChange::Removed) {
        std::filesystem::remove_all(pics);
    } else {
        // The old folder keeps a.pcx and a.qov under the name moved, which the end of the test
        // opens to find them again.
        ASSERT_EQ(::rename(pics.c_str(), (root + "/moved").c_str()), 0);
    }
    std::vector<std::string> expected; // what the folder's path names now
    if (change == FolderChange::RenamedAndReplaced) {
        testsupport::MakeDir(pics);
        Put("new.pcx");
        expected = {"new.pcx"};
    }
    const Snapshot before = Snap();

    // The QOV list has to end up empty in all three cases, since even the replacement folder holds
    // only new.pcx.
    form->BtnUpdateQOV->click();
    EXPECT_TRUE(Names(form->FileListQOV).empty());
    EXPECT_EQ(form->FileListQOV->ItemIndex(), -1);
    form->BtnUpdatePCX->click();
    EXPECT_EQ(Names(form->FileListPCX), expected);
    // An index of -1 means that nothing is selected; the old selection must not pass to whichever
    // entry now has its place.
    EXPECT_EQ(form->FileListPCX->ItemIndex(), -1);
    // An empty list disables Show; a list with entries leaves it as it was.
    EXPECT_EQ(form->BtnShow->isEnabled(), !expected.empty());
    EXPECT_EQ(Snap(), before);

    if (change == FolderChange::RenamedAndReplaced) {
        Put("late.pcx", Picture(2, 2)); // written meanwhile: the activation shows it
        // Inserted at the front because the list is sorted and late.pcx comes before new.pcx.
        expected.insert(expected.begin(), "late.pcx");
    }
    // late.pcx has changed the tree since the last snapshot, so the activation needs a new one to
    // compare with.
    const Snapshot beforeActivation = Snap();
    // Going inactive and active again stands for leaving the program and coming back. No Update
    // button is clicked, so the new contents can only come from the activation.
    application->ApplicationStateChanged(Qt::ApplicationInactive);
    application->ApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(Names(form->FileListQOV).empty());
    EXPECT_EQ(Names(form->FileListPCX), expected);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_EQ(Snap(), beforeActivation);

    // Back up to the parent folder and on: the lists follow.
    Open(root);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->FileListPCX->Directory(), root);
    // When the folder was removed there is no moved folder to open, and the last check then works
    // in root.
    if (change != FolderChange::Removed) {
        EXPECT_TRUE(DirListHas(root + "/moved"));
        Open(root + "/moved");
        EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"a.pcx"});
        EXPECT_EQ(Names(form->FileListQOV), std::vector<std::string>{"a.qov"});
    }
    ExpectTheProgramGoesOn();
}

// These names hold only letters and underscores, which GoogleTest accepts as they are; the texts
// with blanks in the other suites go through CaseName.
INSTANTIATE_TEST_SUITE_P(WhileShown, ShownFolderChanges,
                         ::testing::Values(FolderCase{"removed", FolderChange::Removed},
                                           FolderCase{"renamed", FolderChange::Renamed},
                                           FolderCase{"renamed_and_replaced",
                                                      FolderChange::RenamedAndReplaced}),
                         [](const auto &info) { return std::string(info.param.what); });

// ---- The folder the user saw

enum class Swap { Renamed, SwappedForALink, RenamedAndReplaced };

struct SwapCase {
    const char *what;
    Swap swap;
};

void PrintTo(const SwapCase &c, std::ostream *os)
{
    *os << c.what;
}

class ShownFolderSwapped : public HostileFileSystemTest,
                           public ::testing::WithParamInterface<SwapCase> {};

// Unlike the tests of ShownFolderChanges, nothing updates the list between the swap and the
// clicks. Show and Delete must still reach the folder that was listed, wherever it has been moved,
// and not whatever its old path names now.
TEST_P(ShownFolderSwapped, ShowAndDeleteActOnTheFolderTheUserSaw)
{
    Put("x.pcx"); // 6 by 5
    // Each folder that could be reached has its own x.pcx: 6 by 5 in the one listed, 9 by 8 behind
    // the link and 3 by 3 in the replacement. A wrong folder therefore shows as a wrong size.
    testsupport::WriteFile(dir / "elsewhere/x.pcx", Picture(9, 8));
    Start();
    Select(form->FileListPCX, "x.pcx");
    // Someone else moves the folder away, and maybe puts another in its place.
    ASSERT_EQ(::rename(pics.c_str(), (root + "/pics.old").c_str()), 0);
    if (GetParam().swap == Swap::SwappedForALink) {
        ASSERT_EQ(::symlink((root + "/elsewhere").c_str(), pics.c_str()), 0);
    } else if (GetParam().swap == Swap::RenamedAndReplaced) {
        testsupport::MakeDir(pics);
        Put("x.pcx", Picture(3, 3));
    }
    const Snapshot before = Snap();

    form->BtnShow->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 6, 5)); // the picture the user saw
    answers->Answer(MsgResult::Yes);
    form->BtnDelete->click();
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{"Are you sure you want to delete the file?",
                                                "File succesfully deleted"}));
    // Only the file in the renamed folder is gone. An x.pcx reachable through the old path has to
    // survive, which the comparison of the whole tree covers.
    EXPECT_EQ(Snap(), Without(before, "pics.old/x.pcx"));
}

INSTANTIATE_TEST_SUITE_P(AfterListing, ShownFolderSwapped,
                         ::testing::Values(SwapCase{"renamed", Swap::Renamed},
                                           SwapCase{"swapped for a link", Swap::SwappedForALink},
                                           SwapCase{"renamed and replaced",
                                                    Swap::RenamedAndReplaced}),
                         [](const auto &info) { return testsupport::CaseName(info.param.what); });

// The counterpart to a renamed folder: there the file can still be reached, here it is gone. Show
// reports it, while Delete still asks first and then ends without a further box.
TEST_F(HostileFileSystemTest, ShowAndDeleteInAFolderThatWasRemovedEndAsForAMissingFile)
{
    Put("a.pcx");
    Start();
    Select(form->FileListPCX, "a.pcx");
    std::filesystem::remove_all(pics);
    const Snapshot before = Snap();
    form->BtnShow->click();
    ExpectErrorBox("File not found.");
    answers->Answer(MsgResult::Yes);
    form->BtnDelete->click();
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{"File not found.",
                                                "Are you sure you want to delete the file?"}));
    EXPECT_TRUE(Names(form->FileListPCX).empty());
    EXPECT_FALSE(form->BtnShow->isEnabled());
    EXPECT_EQ(Snap(), before);
}

// ---- Folders that cannot be read

TEST_F(HostileFileSystemTest, AFolderThatCannotBeEnteredIsReportedAndTheListsStay)
{
    testsupport::MakeDir(pics + "/locked");
    testsupport::WriteFile(pics + "/locked/in.pcx", Picture(2, 2));
    Put("a.pcx");
    Start();
    Snapshot before;
    // Mode 0 takes away the right to enter as well as to read, so opening the folder fails
    // outright.
    WithoutReading(pics + "/locked", 0, before, [&] { Open(pics + "/locked"); });
    if (IsSkipped() || HasFatalFailure())
        return;
    ExpectErrorBox("File access denied.");
    // The failed change must leave the folder list and the picture list where they were, both
    // still on pics.
    EXPECT_EQ(form->DirList->Directory(), pics);
    EXPECT_EQ(form->FileListPCX->Directory(), pics);
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"a.pcx"});
    EXPECT_EQ(Snap(), before);
    boxes.clear();
    ExpectTheProgramGoesOn();
}

TEST_F(HostileFileSystemTest, AFolderThatCanBeEnteredButNotReadListsNothingQuietly)
{
    testsupport::MakeDir(pics + "/blind");
    testsupport::WriteFile(pics + "/blind/in.pcx", Picture(2, 2));
    testsupport::MakeDir(pics + "/blind/sub");
    Put("a.pcx");
    Start();
    Snapshot before;
    // Mode 0111 allows entering the folder and opening a name one already knows, but not reading
    // the names in it. The checks stand inside act because they hold only under the ordinary
    // user's identity.
    WithoutReading(pics + "/blind", 0111, before, [&] {
        Open(pics + "/blind");
        EXPECT_EQ(form->DirList->Directory(), pics + "/blind");
        // sub exists, but its name cannot be learned from a folder that cannot be read.
        EXPECT_FALSE(DirListHas(pics + "/blind/sub"));
        EXPECT_TRUE(Names(form->FileListPCX).empty());
        EXPECT_FALSE(form->BtnShow->isEnabled());
        application->ApplicationStateChanged(Qt::ApplicationActive);
        EXPECT_TRUE(Names(form->FileListPCX).empty());
        Open(pics);
        EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"a.pcx"});
    });
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Snap(), before);
    ExpectTheProgramGoesOn();
}

TEST_F(HostileFileSystemTest, TheShownFolderMadeUnreadableReadsAsEmptyQuietly)
{
    Put("a.pcx");
    Put("a.qov");
    Start();
    Select(form->FileListPCX, "a.pcx");
    Snapshot before;
    // Here the folder already on display loses its rights, so it is a reread that meets the
    // failure and not a change of folder. It counts as an empty list, not as an error.
    WithoutReading(pics, 0, before, [&] {
        form->BtnUpdatePCX->click();
        EXPECT_TRUE(Names(form->FileListPCX).empty());
        EXPECT_FALSE(form->BtnShow->isEnabled());
        application->ApplicationStateChanged(Qt::ApplicationActive);
        EXPECT_TRUE(Names(form->FileListQOV).empty());
        EXPECT_TRUE(Names(form->FileListPCX).empty());
    });
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Snap(), before);
    // Must come after the snapshot comparison, because a process that is not root sees no children
    // of pics until now. It must come before the last check, which writes into pics. One Update
    // then brings the list back.
    ASSERT_EQ(::chmod(pics.c_str(), 0755), 0);
    form->BtnUpdatePCX->click();
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"a.pcx"});
    ExpectTheProgramGoesOn();
}

TEST_F(HostileFileSystemTest, AFolderEntryThatBecameAFileIsReported)
{
    // Also for root: a path through a file is no folder, whatever the rights.
    testsupport::MakeDir(pics + "/sub");
    Put("a.pcx");
    Start();
    // rmdir needs an empty folder, which sub is. The folder list still shows it, so opening it
    // below meets a plain file of the same name.
    ASSERT_EQ(::rmdir((pics + "/sub").c_str()), 0);
    testsupport::WriteFile(pics + "/sub", std::string("not a folder"));
    const Snapshot before = Snap();
    Open(pics + "/sub");
    ExpectErrorBox("Invalid filename.");
    EXPECT_EQ(form->DirList->Directory(), pics);
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"a.pcx"});
    EXPECT_EQ(Snap(), before);
    boxes.clear();
    ExpectTheProgramGoesOn();
}

// ---- Names that try to be something else

struct NameCase {
    const char *what;
    // The ending is a precondition: the test cuts the last three bytes off to build the name of
    // the result.
    std::string name; // ends in .pcx
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.what;
}

class HostileNames : public HostileFileSystemTest,
                     public ::testing::WithParamInterface<NameCase> {};

TEST_P(HostileNames, AreListedPreviewedConvertedAndDeletedByTheirExactBytes)
{
    const std::string name = GetParam().name;
    // Keeps the dot: "-rf.pcx" becomes "-rf.", and appending "qov" gives "-rf.qov".
    const std::string stem = name.substr(0, name.size() - 3);
    Put(name, Picture(5, 4));
    Put("plain.pcx", Picture(3, 3));
    Start();
    std::vector<std::string> listed = Names(form->FileListPCX);
    // Both sides are sorted, so this checks which names are listed and not their order, which
    // would differ from case to case.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected{name, "plain.pcx"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    Select(form->FileListPCX, name);
    EXPECT_EQ(form->FileListPCX->FileName(), pics + "/" + name);
    EXPECT_TRUE(form->BtnShow->isEnabled());
    form->BtnShow->click();
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 5, 4));

    Snapshot before = Snap();
    form->BtnConvert->click();
    // The converter gets its staged files by the program's own names; the result goes to
    // the name's exact bytes, and nothing else changes.
    ASSERT_EQ(starter.starts.size(), 1u);
    // The staged files have fixed names, so the hostile name is no part of what the converter is
    // given.
    ExpectStaged(0, "source.pcx", "target.qov");
    EXPECT_EQ(starter.stagedSources[0], Picture(5, 4));
    starter.Write(0, Picture(2, 2));
    starter.EndAll();
    EXPECT_EQ(testsupport::ReadFile(pics + "/" + stem + "qov"), Picture(2, 2));
    // Removing the result by hand brings the tree back to the earlier snapshot, so the comparison
    // shows that the conversion left nothing else behind.
    ASSERT_EQ(::unlink((pics + "/" + stem + "qov").c_str()), 0);
    EXPECT_EQ(Snap(), before);

    Select(form->FileListPCX, name);
    answers->Answer(MsgResult::Yes);
    form->BtnDelete->click();
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{"Are you sure you want to delete the file?",
                                                "File succesfully deleted"}));
    // The key is built from the same raw bytes, so a name changed by a conversion to text and back
    // would not match.
    EXPECT_EQ(Snap(), Without(before, "pics/" + name));
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"plain.pcx"});
    boxes.clear();
    ExpectTheProgramGoesOn();
}

// None of the names holds a slash or a zero byte, the two that a file name cannot contain.
// "\xc0\xaf" is an overlong UTF-8 form: a lenient decoder computes 0 * 64 + 0x2f, which is a
// slash, and would see a path separator. "\xe2\x82" is a three-byte sequence without its last
// byte.
INSTANTIATE_TEST_SUITE_P(
    Names, HostileNames,
    ::testing::Values(NameCase{"blanks", " blue  sky .pcx"}, NameCase{"tab", "tab\there.pcx"},
                      NameCase{"quotes", "it's \"x\".pcx"},
                      NameCase{"command substitution", "$(touch pwned).pcx"},
                      NameCase{"backquotes and pipes", "`touch pwned` | & > x.pcx"},
                      NameCase{"semicolon", "a;touch pwned;.pcx"},
                      NameCase{"leading dash", "-rf.pcx"}, NameCase{"long option", "--help=x.pcx"},
                      NameCase{"newline", "two\nlines.pcx"}, NameCase{"leading newline", "\n.pcx"},
                      NameCase{"latin 1", "caf\xe9.pcx"}, NameCase{"invalid bytes", "\xff\xfe.pcx"},
                      NameCase{"cut utf 8", "half\xe2\x82.pcx"},
                      NameCase{"overlong slash", "\xc0\xaf.pcx"},
                      NameCase{"wildcards", "*?[a].pcx"}, NameCase{"backslash", "a\\b.pcx"}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

// A TEST_F on the parameterised fixture runs without a parameter, so GetParam must not be called
// here.
TEST_F(HostileNames, NamesThatLookAlikeAreKeptApartByTheirBytes)
{
    // Both show as "\uFFFD.pcx"; the two capitalisations differ only in case.
    Put("\xfe.pcx", Picture(2, 2));
    Put("\xff.pcx", Picture(3, 3));
    Put("Same.pcx", Picture(4, 4));
    Put("same.pcx", Picture(5, 5));
    Start();
    EXPECT_EQ(form->FileListPCX->Count(), 4);
    const Snapshot before = Snap();
    struct Expect {
        std::string name;
        int width;
    };
    // The widths 2, 3, 4 and 5 are unique, so each selection has to lead to its own file and not
    // to its twin.
    for (const Expect &e : {Expect{"\xfe.pcx", 2}, Expect{"\xff.pcx", 3}, Expect{"Same.pcx", 4},
                            Expect{"same.pcx", 5}}) {
        Select(form->FileListPCX, e.name);
        form->BtnShow->click();
        EXPECT_EQ(form->Image->Picture().Width(), e.width) << e.name;
    }
    Select(form->FileListPCX, "\xff.pcx");
    answers->Answer(MsgResult::Yes);
    form->BtnDelete->click();
    Select(form->FileListPCX, "same.pcx");
    answers->Answer(MsgResult::Yes);
    form->BtnDelete->click();
    // One file of each pair is deleted and its twin has to stay. The nested calls also check that
    // both names were there before.
    EXPECT_EQ(Snap(), Without(Without(before, "pics/\xff.pcx"), "pics/same.pcx"));
    EXPECT_EQ(Names(form->FileListPCX), (std::vector<std::string>{"Same.pcx", "\xfe.pcx"}));
}

// Puts a leading dash, a command substitution, a semicolon, a newline and an invalid byte into one
// name and starts the real converter instead of the recording one.
TEST_F(HostileNames, TheRealConverterGetsAHostileNameWhole)
{
    const std::string name = "-n $(x);\n\xff.pcx";
    const std::vector<std::uint8_t> bytes = Picture(3, 2);
    Put(name, bytes);
    StartWithTheRealConverter();

    Select(form->FileListPCX, name);
    form->BtnConvert->click();
    // The converter runs on its own; wait for its copy to be complete.
    const std::string target = pics + "/-n $(x);\n\xff.qov";
    // The target may exist before it is complete, so the wait is for its contents and not for its
    // name. The read afterwards makes the test fail with both values if the wait ended without
    // them.
    testsupport::WaitForContents(target, bytes);
    EXPECT_EQ(testsupport::ReadFile(target), bytes);
    EXPECT_TRUE(boxes.empty());
}

// ---- Symbolic links

TEST_F(HostileFileSystemTest, ALinkIsListedPreviewedAndDeletedItselfNeverItsTarget)
{
    Put("real.pcx", Picture(4, 3));
    // A relative target is resolved from the link's own folder, so this leads from pics to
    // elsewhere. The other link stays within pics, so both kinds are covered.
    ASSERT_EQ(::symlink("../elsewhere/precious.pcx", (pics + "/out.pcx").c_str()), 0);
    ASSERT_EQ(::symlink("real.pcx", (pics + "/alias.pcx").c_str()), 0);
    Start();
    EXPECT_EQ(Names(form->FileListPCX),
              (std::vector<std::string>{"alias.pcx", "out.pcx", "real.pcx"}));
    const Snapshot before = Snap();
    Select(form->FileListPCX, "out.pcx");
    form->BtnShow->click();
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 9, 8));
    answers->Answer(MsgResult::Yes);
    form->BtnDelete->click();
    Select(form->FileListPCX, "alias.pcx");
    answers->Answer(MsgResult::Yes);
    form->BtnDelete->click();
    EXPECT_EQ(BoxTexts(), (std::vector<QString>{
                              "Are you sure you want to delete the file?",
                              "File succesfully deleted",
                              "Are you sure you want to delete the file?",
                              "File succesfully deleted",
                          }));
    // The targets precious.pcx and real.pcx are still in the expected snapshot with size and hash,
    // so deleting or changing either through its link would fail here.
    EXPECT_EQ(Snap(), Without(Without(before, "pics/out.pcx"), "pics/alias.pcx"));
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"real.pcx"});
}

TEST_F(HostileFileSystemTest, LinksThatNameNoFileAreNotListed)
{
    Put("a.pcx");
    // Three ways for a link to lead to no file: its target does not exist, it points to itself and
    // can never be resolved, or it leads to a folder.
    ASSERT_EQ(::symlink("nowhere.pcx", (pics + "/dangling.pcx").c_str()), 0);
    ASSERT_EQ(::symlink("loop.pcx", (pics + "/loop.pcx").c_str()), 0);
    ASSERT_EQ(::symlink("../elsewhere", (pics + "/folder.pcx").c_str()), 0);
    Start();
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"a.pcx"});
    // The list is read at the start, on Update and on activation; each way has to leave the links
    // out.
    form->BtnUpdatePCX->click();
    application->ApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"a.pcx"});
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HostileFileSystemTest, ALinkWhoseTargetWentAwayIsReportedOnShowAndDeletedItself)
{
    testsupport::WriteFile(root + "/elsewhere/brief.pcx", Picture(2, 2));
    ASSERT_EQ(::symlink("../elsewhere/brief.pcx", (pics + "/l.pcx").c_str()), 0);
    Put("a.pcx");
    Start();
    Select(form->FileListPCX, "l.pcx");
    // Removed after the list was read: a link that was already dangling would not be listed and
    // could not be selected.
    ASSERT_EQ(::unlink((root + "/elsewhere/brief.pcx").c_str()), 0);
    const Snapshot before = Snap();
    form->BtnShow->click();
    ExpectErrorBox("File not found.");
    answers->Answer(MsgResult::Yes);
    form->BtnDelete->click();
    EXPECT_EQ(BoxTexts(),
              (std::vector<QString>{"File not found.", "Are you sure you want to delete the file?",
                                    "File succesfully deleted"}));
    // The link still exists even though its target does not, so this deletion succeeds and says
    // so, unlike that of a file which is gone itself.
    EXPECT_EQ(Snap(), Without(before, "pics/l.pcx"));
    boxes.clear();
    ExpectTheProgramGoesOn();
}

// ---- Files and folders named like each other

TEST_F(HostileFileSystemTest, AFolderNamedLikeAPictureIsAFolderAndAFileNamedLikeAFolderAFile)
{
    // The names cross on purpose: folders that end in .pcx or .qov, and a plain file called sub
    // without an ending. Only the kind of an entry may decide which list it belongs to.
    testsupport::MakeDir(pics + "/x.pcx");
    testsupport::WriteFile(pics + "/x.pcx/inner.pcx", Picture(2, 2));
    testsupport::MakeDir(pics + "/sub.pcx");
    testsupport::WriteFile(pics + "/sub", std::string("a file"));
    testsupport::MakeDir(pics + "/real.qov");
    Put("real.pcx");
    Put("y.qov");
    Start();
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"real.pcx"});
    EXPECT_EQ(Names(form->FileListQOV), std::vector<std::string>{"y.qov"});
    EXPECT_TRUE(DirListHas(pics + "/x.pcx"));
    EXPECT_TRUE(DirListHas(pics + "/sub.pcx"));
    EXPECT_FALSE(DirListHas(pics + "/sub"));
    const Snapshot before = Snap();

    // The QOV target is a folder, which no conversion replaces: that is said, and nothing
    // starts.
    Select(form->FileListPCX, "real.pcx");
    form->BtnConvert->click();
    // The target's name comes from the picture's, real.pcx to real.qov, and a folder already has
    // that name. The refusal has to come before a converter starts, so starts stays empty.
    ExpectErrorBox("real.qov is a folder, which a converted file cannot replace.");
    EXPECT_TRUE(starter.starts.empty());
    EXPECT_EQ(Snap(), before);
    boxes.clear();

    // The folder x.pcx has to open like any other. The last check then writes its next.pcx in
    // there, where the picture list now is.
    Open(pics + "/x.pcx");
    EXPECT_EQ(Names(form->FileListPCX), std::vector<std::string>{"inner.pcx"});
    Select(form->FileListPCX, "inner.pcx");
    form->BtnShow->click();
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 2, 2));
    EXPECT_TRUE(boxes.empty());
    ExpectTheProgramGoesOn();
}

} // namespace
