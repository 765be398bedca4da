/*
 * Checks mask matching, the reading of folders, and the three list controls for files, folders and
 * drives against real entries in scratch folders. The lower half of the chain comes first: masks
 * pick names, a folder read turns the names into sorted files with an identity, and a read can be
 * prepared or made ahead and handed over. The control tests then change the disk or the selection
 * and count change events. Drive list and current directory belong to the whole process, so the
 * tests set both before they make a control that starts from them.
 */
#include "AppTestSupport.h"

#include "app/Drives.h"
#include "app/FileLists.h"
#include "app/Paths.h"
#include "platform/Exceptions.h"

#include <QTest>

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace app;
using testsupport::TempDir;

namespace {

// The name is a byte string because a file name need not be valid UTF-8, while the mask is text.
struct MaskCase {
    std::string name;
    QString mask;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in place of a dump of the
// struct's bytes.
void PrintTo(const MaskCase &c, std::ostream *os)
{
    *os << c.name;
}

class MaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, MasksMatchWithoutRegardToCase)
{
    EXPECT_EQ(MatchesMask(GetParam().name, GetParam().mask), GetParam().matches)
        << GetParam().name << " against " << GetParam().mask.toStdString();
}

// A mask has to cover the whole name, so "sky.pcx.bak" fails "*.pcx". A "?" takes exactly one
// character: "a?c.*" accepts "abc.pcx" but not "ac.pcx". A semicolon separates alternatives, so
// "b.QOV" passes by the second one. "*.*" also takes "x", which has no dot.
INSTANTIATE_TEST_SUITE_P(
    Masks, MaskTest,
    ::testing::Values(MaskCase{"PICTURE.PCX", "*.pcx", true}, MaskCase{"sky.pcx", "*.PCX", true},
                      MaskCase{"sky.Pcx", "*.pcx", true}, MaskCase{"sky.pcx.bak", "*.pcx", false},
                      MaskCase{"skypcx", "*.pcx", false}, MaskCase{"sky.qov", "*.pcx", false},
                      MaskCase{"a.b.pcx", "*.pcx", true}, MaskCase{".pcx", "*.pcx", true},
                      MaskCase{"x", "*.*", true}, MaskCase{"abc.pcx", "a?c.*", true},
                      MaskCase{"ac.pcx", "a?c.*", false}, MaskCase{"b.QOV", "*.pcx;*.qov", true},
                      MaskCase{"\xc3\x84RGER.PCX", "*.pcx", true},
                      MaskCase{"bad\xff.PCX", "*.pcx", true},
                      // Wildcards in a name are plain characters there.
                      MaskCase{"*?[a].pcx", "*.pcx", true}, MaskCase{"**.pcx", "*.pcx", true},
                      MaskCase{"*x.qov", "*.pcx", false}, MaskCase{"cx", "*.pcx", false},
                      MaskCase{"ABC.PCX", "a*C.p?x", true}, MaskCase{"ABD.PCX", "a*C.p?x", false},
                      MaskCase{"\xc3\xa4rger.pcx", QString::fromUtf8("\xc3\x84*.PCX"), true},
                      MaskCase{"arger.pcx", QString::fromUtf8("\xc3\x84*.PCX"), false}));

// A.pcx and a.pcx fold to the same name, so their bytes decide: 0x41 comes before 0x61. The
// underscore is 0x5F, which as a plain byte would fall between "B" and "a".
TEST(FolderReadOrder, FoldedNamesFirstThenBytesWhateverTheNamesHoldMayBeShown)
{
    // '_' sorts before letters once they are folded to lower case, though not as bytes.
    const std::vector<std::string> ascii = {"_x.pcx", "A.pcx", "a.pcx", "B.PCX", "b.pcx"};
    // The same names are expected in the same order in both folders, so the two ways of sorting
    // have to agree.
    std::vector<std::string> mixed = ascii;
    mixed.push_back("\xc3\xa4.pcx"); // a non-ASCII name sorts the folder the slow way
    for (const auto &expected : {ascii, mixed}) {
        TempDir dir;
        // The files are made last name first, so a read that merely kept the order of creation
        // would not pass.
        for (auto it = expected.rbegin(); it != expected.rend(); ++it)
            testsupport::WriteFile(dir / *it, std::string("x"));
        std::vector<std::string> names;
        for (const ListedFile &file : FolderRead(dir.Path()).Files("*.pcx"))
            names.push_back(file.name);
        EXPECT_EQ(names, expected);
    }
}

// What was listed can be told from what is put in its place later, even where the new
// entry gets the old one's inode number, as file systems soon give a freed one again.
TEST(FolderReadIdentity, TellsTheEntryListedFromOnePutInItsPlace)
{
    TempDir dir;
    const std::string file = dir / "file.pcx", link = dir / "link.pcx";
    testsupport::WriteFile(file, std::string("x"));
    // The target is relative to the link's own folder, so the link leads to file.pcx beside it and
    // is listed with the plain files.
    ASSERT_EQ(::symlink("file.pcx", link.c_str()), 0);
    const std::vector<ListedFile> listed = FolderRead(dir.Path()).Files("*.pcx");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_FALSE(listed[0].link);
    EXPECT_TRUE(listed[1].link);
    EXPECT_NE(listed[0].identity, 0u);
    EXPECT_NE(listed[0].identity, listed[1].identity); // a link is not what it leads to

    // The contents grow from 1 byte to 16, yet the entry is still the one listed, so the listing
    // must compare equal.
    testsupport::WriteFile(file, std::string("written in place"));
    EXPECT_EQ(FolderRead(dir.Path()).Files("*.pcx"), listed);

    // lstat looks at the link itself; stat would follow it and give the inode of file.pcx for
    // both.
    const auto inode = [](const std::string &path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0);
        return st.st_ino;
    };
    const ino_t fileInode = inode(file), linkInode = inode(link);
    bool inodeCameRound = false;
    // Each round deletes and makes both entries anew and compares them with the first listing, not
    // with the round before. Twenty rounds give the file system chances to hand an old inode
    // number out again.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(::unlink(file.c_str()), 0);
        testsupport::WriteFile(file, std::string("x"));
        ASSERT_EQ(::unlink(link.c_str()), 0);
        ASSERT_EQ(::symlink("file.pcx", link.c_str()), 0);
        inodeCameRound |= inode(file) == fileInode || inode(link) == linkInode;
        const std::vector<ListedFile> again = FolderRead(dir.Path()).Files("*.pcx");
        ASSERT_EQ(again.size(), 2u);
        EXPECT_NE(again[0].identity, listed[0].identity);
        EXPECT_NE(again[1].identity, listed[1].identity);
    }
    // Whether a number came round depends on the file system, so it is only recorded, not
    // required. The record tells whether a run really met the hard case.
    RecordProperty("inode_number_came_round", inodeCameRound ? "yes" : "no");
}

// A read whose files were prepared gives them as they were then; other masks are found
// when asked, among the names read.
TEST(FolderReadPrepared, GivesTheFilesAsPreparedAndFindsOtherMasksWhenAsked)
{
    TempDir dir;
    testsupport::WriteFile(dir / "a.pcx", std::string("first"));
    testsupport::WriteFile(dir / "b.txt", std::string("b"));
    FolderRead read(dir.Path());
    read.Prepare({"*.pcx"});
    const std::vector<ListedFile> prepared = read.Files("*.pcx");
    ASSERT_EQ(prepared.size(), 1u);

    // The same name now belongs to a new entry, and c.txt did not exist when the folder was read.
    ASSERT_EQ(::unlink((dir / "a.pcx").c_str()), 0);
    testsupport::WriteFile(dir / "a.pcx", std::string("put in its place"));
    testsupport::WriteFile(dir / "c.txt", std::string("c"));
    EXPECT_EQ(read.Files("*.pcx"), prepared);
    // A fresh read does see the replacement, which shows that the equality above comes from the
    // prepared files and not from an unchanged folder.
    EXPECT_NE(FolderRead(dir.Path()).Files("*.pcx").at(0).identity, prepared[0].identity);
    // This mask was not prepared. It is matched against the names already read, so b.txt is found
    // and the later c.txt is not.
    const std::vector<ListedFile> texts = read.Files("*.txt");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].name, "b.txt");
    EXPECT_NE(texts[0].identity, 0u);
}

TEST(FolderReadAhead, GivesItsReadOnceAndOnlyForItsOwnFolder)
{
    TempDir dir;
    testsupport::WriteFile(dir / "a.pcx", std::string("a"));
    testsupport::WriteFile(dir / "b.qov", std::string("b"));
    FolderReadAhead ahead(dir.Path(), {"*.pcx", "*.qov"});
    // Asking for another folder first also shows that a refused request does not use up the read.
    EXPECT_FALSE(ahead.Take(dir / "other").has_value());
    const std::optional<FolderRead> read = ahead.Take(dir.Path());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Dir(), dir.Path());
    EXPECT_EQ(read->Files("*.pcx"), FolderRead(dir.Path()).Files("*.pcx"));
    EXPECT_EQ(read->Files("*.qov"), FolderRead(dir.Path()).Files("*.qov"));
    // The read was moved out by the successful call, so the same folder now gets nothing.
    EXPECT_FALSE(ahead.Take(dir.Path()).has_value());
}

class FileListTest : public ::testing::Test, protected testsupport::WithQtApp {
protected:
    // Six of the eleven entries belong in the list. The hidden file, notes.txt, the two folders
    // and the dangling link do not, though folder.pcx and dangling.pcx match the mask by name.
    void SetUp() override
    {
        // Plain files in every spelling, and what a file list leaves out.
        for (const char *name : {"b.pcx", "A.PCX", "c.Pcx", ".hidden.pcx", "notes.txt",
                                 "readonly.pcx", "bad\xff name.pcx"})
            testsupport::WriteFile(dir / name, std::string("x"));
        ::chmod((dir / "readonly.pcx").c_str(), 0444);
        testsupport::MakeDir(dir / "folder.pcx");
        ASSERT_EQ(::symlink("b.pcx", (dir / "link.pcx").c_str()), 0);
        ASSERT_EQ(::symlink("missing.pcx", (dir / "dangling.pcx").c_str()), 0);
        testsupport::MakeDir(dir / "other");
        testsupport::WriteFile(dir / "other/z.pcx", std::string("x"));
        path = NormalizePath(dir.Path());
        Drives::SetList({{"/", ""}});
    }

    // Gives the names as bytes; the items' text could not be compared, since an invalid byte is
    // replaced there.
    std::vector<std::string> Names(const TFileListBox &list)
    {
        std::vector<std::string> names;
        for (int i = 0; i < list.Count(); ++i)
            names.push_back(list.Name(i));
        return names;
    }
    // The handler is attached last, so the first read of the folder is not counted and a test
    // starts from zero changes.
    std::unique_ptr<TFileListBox> ListIn(const std::string &folder)
    {
        auto list = std::make_unique<TFileListBox>();
        list->SetMask("*.pcx");
        list->SetDirectory(folder);
        list->OnChange = [this] { ++changes; };
        return list;
    }

    TempDir dir;
    std::string path;
    // Shared by every list that ListIn makes; tests set it back to 0 after their own preparatory
    // selection.
    int changes = 0;
};

TEST_F(FileListTest, ShowsThePlainFilesMatchingTheMaskSortedWithoutRegardToCase)
{
    auto list = ListIn(path);
    const std::vector<std::string> expected{"A.PCX", "b.pcx",    "bad\xff name.pcx",
                                            "c.Pcx", "link.pcx", "readonly.pcx"};
    EXPECT_EQ(Names(*list), expected);
    ASSERT_EQ(list->count(), 6);
    // The byte 0xFF is not valid UTF-8, so the text shows U+FFFD while the name keeps the byte.
    EXPECT_EQ(list->item(2)->text(), QString("bad") + QChar(0xFFFD) + " name.pcx");
}

TEST_F(FileListTest, AReadHandedOverIsShownAndAReadOfAnotherFolderIsNot)
{
    auto list = ListIn(path);
    const std::vector<std::string> before = Names(*list);
    // Read before new.pcx is written: if the list shows the old names after the update, it used
    // this read and did not go to the disk.
    const FolderRead read(path); // as the window reads a folder once for both lists
    testsupport::WriteFile(dir / "new.pcx", std::string("x"));
    list->Update(&read);
    EXPECT_EQ(Names(*list), before);
    EXPECT_EQ(list->SelectedFile().name, "");
    const FolderRead elsewhere(path + "/other");
    list->Update(&elsewhere); // not of the list's folder: the list reads its own
    const std::vector<std::string> now = Names(*list);
    // Finding new.pcx and no z.pcx proves a read of the list's own folder, neither the foreign
    // read nor the old names.
    EXPECT_EQ(std::count(now.begin(), now.end(), "new.pcx"), 1);
    EXPECT_EQ(std::count(now.begin(), now.end(), "z.pcx"), 0);
}

TEST_F(FileListTest, TheSelectionGivesTheFullPathAsBytes)
{
    auto list = ListIn(path);
    EXPECT_EQ(list->FileName(), "");
    // Row 2 is the name with the invalid byte. A path rebuilt from the displayed text would lead
    // to no file, which the existence check would catch.
    list->SetItemIndex(2);
    EXPECT_EQ(list->FileName(), path + "/bad\xff name.pcx");
    EXPECT_TRUE(testsupport::Exists(list->FileName()));
    EXPECT_EQ(changes, 1); // a new selection raises the change event

    // The root must keep its slash, where other folders are held without one at the end.
    auto root = ListIn("/");
    EXPECT_EQ(root->Directory(), "/");
}

TEST_F(FileListTest, AReReadClearsTheSelectionFollowsTheDiskAndTakesTheCurrentDirectory)
{
    auto list = ListIn(path);
    list->SetItemIndex(0);
    // The selection above raised a change itself; from here only the re-read counts.
    changes = 0;
    // Moves the process elsewhere, so that finding it back in the list's folder is the work of
    // Update.
    ASSERT_EQ(::chdir("/"), 0);
    testsupport::WriteFile(dir / "new.PCX", std::string("x"));
    ::unlink((dir / "c.Pcx").c_str());

    list->Update();

    EXPECT_EQ(list->ItemIndex(), -1);
    EXPECT_EQ(list->FileName(), "");
    EXPECT_EQ(GetCurrentDir(), path);
    // Losing the selection and getting new names together make one event, not two.
    EXPECT_EQ(changes, 1);
    const std::vector<std::string> expected{"A.PCX",    "b.pcx",   "bad\xff name.pcx",
                                            "link.pcx", "new.PCX", "readonly.pcx"};
    EXPECT_EQ(Names(*list), expected);
}

TEST_F(FileListTest, AnotherDirectoryIsReadOnlyWhenItDiffers)
{
    auto list = ListIn(path);
    list->SetItemIndex(1);
    changes = 0;
    // A slash at the end names the same folder, so nothing is read and the selection stays. A
    // re-read would have cleared it.
    list->SetDirectory(path + "/");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(list->ItemIndex(), 1);

    list->SetDirectory(path + "/other");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Names(*list), std::vector<std::string>{"z.pcx"});
    EXPECT_EQ(GetCurrentDir(), path + "/other");
}

// Needs a case-sensitive file system, where both folders can exist side by side. Pics is empty, so
// lower.pcx can only come from pics.
TEST_F(FileListTest, FoldersThatDifferOnlyInCaseAreDifferentFolders)
{
    testsupport::MakeDir(dir / "Pics");
    testsupport::MakeDir(dir / "pics");
    testsupport::WriteFile(dir / "pics/lower.pcx", std::string("x"));
    auto list = ListIn(path + "/Pics");
    list->SetDirectory(path + "/pics");
    EXPECT_EQ(list->Directory(), path + "/pics");
    EXPECT_EQ(Names(*list), std::vector<std::string>{"lower.pcx"});
}

TEST_F(FileListTest, AMissingDirectoryRaisesAndLeavesTheListAsItWas)
{
    auto list = ListIn(path);
    try {
        list->SetDirectory(path + "/missing");
        // FAIL also returns from the test, so the checks below run only after the expected
        // exception.
        FAIL() << "no exception";
    } catch (const platform::EInOutError &e) {
        EXPECT_EQ(std::string(e.what()), "File not found");
    }
    EXPECT_EQ(list->Directory(), path);
    EXPECT_EQ(list->Count(), 6);
}

class DirectoryListTest : public ::testing::Test, protected testsupport::WithQtApp {
protected:
    // The order matters: the list takes its folder from the current directory and its top row from
    // the drive list, so both are set before it is made. It is sized and shown because the mouse
    // tests click at the places of its rows.
    void SetUp() override
    {
        for (const char *folder : {"a", "a/b", "a/b/c", "a/b/D", "a/b/.hidden", "a/b/e f"})
            testsupport::MakeDir(dir / folder);
        testsupport::WriteFile(dir / "a/b/file", std::string("x"));
        root = NormalizePath(dir.Path());
        ASSERT_EQ(::chdir((root + "/a/b").c_str()), 0);
        Drives::SetList({{"/", ""}, {root, "scratch"}});
        list = std::make_unique<TDirectoryListBox>();
        list->OnChange = [this] { ++changes; };
        list->resize(200, 300);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
    // The drive list outlives the test, while the scratch folder it names does not.
    void TearDown() override { Drives::SetList({{"/", ""}}); }

    std::vector<std::string> Paths()
    {
        std::vector<std::string> paths;
        for (int i = 0; i < list->Count(); ++i)
            paths.push_back(list->ItemPath(i));
        return paths;
    }
    // In the viewport's coordinates, which is why the clicks are sent to the viewport and not to
    // the list.
    QPoint Centre(int row) { return list->visualItemRect(list->item(row)).center(); }

    TempDir dir;
    std::string root;
    std::unique_ptr<TDirectoryListBox> list;
    int changes = 0;
};

TEST_F(DirectoryListTest, ShowsTheWayFromTheDriveRootAndTheSubfolders)
{
    EXPECT_EQ(list->Directory(), root + "/a/b");
    // Rows 0 to 2 lead down to the current folder and rows 3 to 5 are its subfolders, sorted
    // without regard to case: c before D. The hidden folder and the plain file are left out.
    const std::vector<std::string> expected{
        root, root + "/a", root + "/a/b", root + "/a/b/c", root + "/a/b/D", root + "/a/b/e f"};
    EXPECT_EQ(Paths(), expected);
    EXPECT_EQ(list->item(0)->text(), DisplayName(root));
    EXPECT_EQ(list->item(4)->text(), "D");
    EXPECT_EQ(list->ItemIndex(), 2); // the current folder
}

TEST_F(DirectoryListTest, ASingleClickOnlySelects)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, Centre(3));
    EXPECT_EQ(list->ItemIndex(), 3);
    EXPECT_EQ(list->Directory(), root + "/a/b");
    EXPECT_EQ(changes, 0);
}

TEST_F(DirectoryListTest, ADoubleClickChangesToTheFolder)
{
    // Row 5 is "e f", which has no subfolders, so afterwards the list ends with it and its former
    // neighbours c and D are gone.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, Centre(5));
    EXPECT_EQ(list->Directory(), root + "/a/b/e f");
    EXPECT_EQ(GetCurrentDir(), root + "/a/b/e f");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Paths(),
              (std::vector<std::string>{root, root + "/a", root + "/a/b", root + "/a/b/e f"}));
}

TEST_F(DirectoryListTest, EnterChangesToTheSelectedFolder)
{
    // Unlike in the file list, selecting a row raises no change event here; only moving to a
    // folder does.
    list->SetItemIndex(1);
    EXPECT_EQ(changes, 0);
    QTest::keyClick(list.get(), Qt::Key_Return);
    EXPECT_EQ(list->Directory(), root + "/a");
    EXPECT_EQ(changes, 1);
}

TEST_F(DirectoryListTest, AnotherDriveMovesToThatDrivesCurrentDirectory)
{
    testsupport::MakeDir(dir / "a/other");
    testsupport::MakeDir(dir / "a/other/deep");
    const std::string other = root + "/a/other";
    // The new drive lies inside the scratch drive, so a path below it could belong to either one.
    Drives::SetList({{"/", ""}, {root, ""}, {other, ""}});
    // The first move leaves "deep" as the last folder used on the other drive, and the second
    // returns to the scratch drive. Switching must then lead to "deep" and not to the drive's
    // root.
    ASSERT_TRUE(SetCurrentDir(other + "/deep"));
    ASSERT_TRUE(SetCurrentDir(root + "/a/b"));

    list->SetDrive(other);
    EXPECT_EQ(list->Directory(), other + "/deep");
    EXPECT_EQ(list->ItemPath(0), other); // the drive's root heads the list
    EXPECT_EQ(changes, 1);
    list->SetDrive(other); // the same drive changes nothing
    EXPECT_EQ(changes, 1);
}

TEST(DriveComboBox, OffersTheDrivesWithTheirLabelsAndChangesOnlyForAnotherDrive)
{
    testsupport::EnsureQtApp();
    TempDir dir;
    testsupport::MakeDir(dir / "usb");
    const std::string usb = NormalizePath(dir / "usb");
    // Done before the box is made, since it picks its first drive from the current directory. That
    // folder lies below "/" too, yet the closer drive is the one chosen.
    ASSERT_EQ(::chdir(usb.c_str()), 0);
    Drives::SetList({{"/", "system"}, {usb, "MY STICK"}});

    TDriveComboBox combo;
    int changes = 0;
    combo.OnChange = [&] { ++changes; };
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), "/ [system]");
    EXPECT_EQ(combo.itemText(1), DisplayName(usb) + " [MY STICK]");
    EXPECT_EQ(combo.Drive(), usb); // the drive of the current directory

    combo.show(); // the control's window is made: one change event
    EXPECT_EQ(changes, 1);
    combo.SetDrive(usb);
    // Still 1: choosing the drive already shown raises nothing.
    EXPECT_EQ(changes, 1);
    combo.SetDrive("/");
    EXPECT_EQ(combo.Drive(), "/");
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(changes, 2);
    // Takes the scratch drive out of the process-wide list again, as this test has no fixture to
    // do it.
    Drives::SetList({{"/", ""}});
}

} // namespace
