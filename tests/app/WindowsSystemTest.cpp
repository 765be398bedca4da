// The window's system parts on Windows, and the window itself converting, showing and
// deleting there: run through Wine by the Windows build.
#include "PcxWriter.h"
#include "app/Accessibility.h"
#include "app/Application.h"
#include "app/ConverterStart.h"
#include "app/Drives.h"
#include "app/DrivesSystem.h"
#include "app/Listing.h"
#include "app/MainUnit.h"
#include "app/Paths.h"
#include "app/Staging.h"
#include "app/WinApi.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using app::FolderEntry;

// Gives the whole test process one Qt application, however many tests ask for it. It is never
// deleted, so it outlives each test that shows a window or waits on Qt events.
void EnsureQtApp()
{
    if (QApplication::instance())
        return;
    // QApplication keeps referring to argc and argv for as long as it lives, so both are static;
    // locals would be gone once this function returns.
    static int argc = 1;
    static char name[] = "windows_app_tests";
    static char *argv[] = {name, nullptr};
    static QApplication *application = new QApplication(argc, argv);
    (void)application;
    app::InstallAccessibleFactory();
}

// The name goes through wide characters, so names such as the accented one in the listing test
// don't depend on how the library reads a narrow string.
fs::path PathOf(const std::string &utf8)
{
    return fs::path(app::win::Wide(utf8));
}

std::string Utf8Of(const fs::path &path)
{
    return app::win::Narrow(path.wstring());
}

// The ASSERT here ends only this helper: the test is marked as failed, but its next lines still
// run. A file that could not be opened fails the same check, since the stream is then no longer
// good.
void Write(const std::string &path, const std::string &bytes)
{
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// A file that can't be opened reads as an empty string, just like an empty file. The tests
// therefore compare the result with contents that are not empty.
std::string Read(const std::string &path)
{
    std::ifstream in(PathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Asks for the attributes instead of opening the entry, so it answers for folders as well as
// files; the staging test uses it on a folder.
bool Exists(const std::string &path)
{
    return ::GetFileAttributesW(app::win::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Puts the file from in place of the entry to, in one step: another file at the same
// name, as someone else would do it.
void Swap(const std::string &from, const std::string &to)
{
    ASSERT_TRUE(::MoveFileExW(app::win::Wide(from).c_str(), app::win::Wide(to).c_str(),
                              MOVEFILE_REPLACE_EXISTING));
}

std::string SmallPcx()
{
    const pcxwrite::Header header = pcxwrite::MakeHeader(4, 2, 8, 1);
    // Two rows of bytesPerLine bytes, one for each line of the 4 by 2 picture, with every byte 7.
    // The window test relies on this size when it checks the shown picture.
    pcxwrite::Bytes lines(std::size_t(header.bytesPerLine) * 2, 7);
    const pcxwrite::Bytes file =
        pcxwrite::BuildFile(header, lines, header.bytesPerLine, std::array<std::uint8_t, 768>{});
    return std::string(file.begin(), file.end());
}

// A fresh folder of the test's own.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        // The random number keeps a run apart from folders left by earlier runs or used by another
        // one at the same time.
        const fs::path dir =
            fs::temp_directory_path() / ("qovpcx-test-" + std::to_string(random()));
        fs::create_directories(dir);
        // Kept in normalized form because tests compare it as text with what GetCurrentDir and
        // CurrentDirOf return.
        dir_ = app::NormalizePath(Utf8Of(dir));
    }
    void TearDown() override
    {
        // With an error code remove_all reports instead of throwing, so a folder that can't be
        // deleted, for instance because it is still the process's current one, does not fail the
        // test.
        std::error_code ignored;
        fs::remove_all(PathOf(dir_), ignored);
    }
    std::string In(const std::string &name) const { return app::JoinPath(dir_, name); }
    // The file as a list shows it now.
    app::ListedEntry Listed(const std::string &name) const
    {
        // The folder is read anew on each call, so two calls around a change give the entry before
        // and after it.
        const app::FolderRead read(dir_);
        for (const app::ListedFile &file : read.Files("*.*"))
            if (file.name == name)
                return {read.Folder(), dir_, file};
        // A fatal assertion can't be used in a function that returns a value, so the failure is
        // recorded and an empty entry handed back.
        ADD_FAILURE() << name << " is not listed";
        return {};
    }

    std::string dir_;
};

TEST(WindowsPaths, AreTheSystemsOwn)
{
    const struct {
        std::string got, expected;
    } cases[] = {
        {app::NormalizePath("C:\\a\\b\\..\\c\\"), "C:\\a\\c"},
        {app::NormalizePath("C:/a/./b"), "C:\\a\\b"},
        {app::NormalizePath("C:\\"), "C:\\"},
        {app::JoinPath("C:\\", "x.pcx"), "C:\\x.pcx"},
        {app::JoinPath("C:\\a", "x.pcx"), "C:\\a\\x.pcx"},
        {app::ExtractFileDir("C:\\a\\b.pcx"), "C:\\a"},
        {app::ExtractFileDir("C:\\b.pcx"), "C:\\"},
        {app::ExtractFileName("C:\\a\\b.pcx"), "b.pcx"},
        {app::RootOf("D:\\x\\y"), "D:\\"},
        {app::RootOf("\\\\server\\share\\x"), "\\\\server\\share\\"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.expected);
    EXPECT_TRUE(app::IsUnder("C:\\Pictures", "c:\\PICTURES\\x.pcx"));
    EXPECT_TRUE(app::IsUnder("C:\\", "C:\\x"));
    // "C:\Pic" begins the text of "C:\Pictures" but is no parent of it, so comparing prefixes
    // alone would give the wrong answer.
    EXPECT_FALSE(app::IsUnder("C:\\Pic", "C:\\Pictures"));
    EXPECT_FALSE(app::IsUnder("C:\\", "D:\\x"));
}

TEST_F(WindowsTest, DrivesAreTheVolumesEachWithItsFolder)
{
    app::Drives::SetList(app::ReadSystemDrives());
    const std::vector<app::DriveInfo> drives = app::Drives::List();
    ASSERT_FALSE(drives.empty());
    bool hasC = false;
    for (const app::DriveInfo &drive : drives) {
        EXPECT_EQ(drive.root.size(), 3u) << drive.root;
        EXPECT_EQ(drive.root.substr(1), ":\\") << drive.root;
        hasC = hasC || drive.root == "C:\\";
    }
    EXPECT_TRUE(hasC);
    ASSERT_TRUE(app::SetCurrentDir(dir_));
    // Holds only where the system's temporary folder is on drive C, since dir_ is made there.
    EXPECT_EQ(app::Drives::DriveOf(dir_), "C:\\");
    EXPECT_EQ(app::Drives::CurrentDirOf("C:\\"), dir_);
    EXPECT_EQ(app::GetCurrentDir(), dir_);
}

TEST_F(WindowsTest, ListsShowMatchingFilesAndFoldersWithoutRegardToCase)
{
    for (const char *name : {"b.PCX", "a.pcx", "Z.pcx", "\xc3\xa9t\xc3\xa9.pcx", "x.qov", "h.pcx"})
        Write(In(name), "x");
    ::SetFileAttributesW(app::win::Wide(In("h.pcx")).c_str(), FILE_ATTRIBUTE_HIDDEN);
    // A folder whose name fits the pattern: it must turn up among the folders and not among the
    // files.
    fs::create_directory(PathOf(In("sub.pcx")));

    const app::FolderRead read(dir_);
    std::vector<std::string> names;
    for (const app::ListedFile &file : read.Files("*.pcx")) {
        names.push_back(file.name);
        EXPECT_NE(file.identity, 0u) << file.name;
        EXPECT_FALSE(file.link) << file.name;
    }
    // The order ignores case: by plain byte values "Z.pcx" would come before "a.pcx". The hidden
    // h.pcx and x.qov, which doesn't match, are left out.
    EXPECT_EQ(names,
              (std::vector<std::string>{"a.pcx", "b.PCX", "Z.pcx", "\xc3\xa9t\xc3\xa9.pcx"}));
    EXPECT_EQ(read.Folders(), std::vector<std::string>{"sub.pcx"});

    // Another file put at a name is another entry.
    const std::uint64_t before = Listed("a.pcx").file.identity;
    Write(In("other"), "y");
    Swap(In("other"), In("a.pcx"));
    EXPECT_NE(Listed("a.pcx").file.identity, before);
}

TEST_F(WindowsTest, StagingIsPrivateAndMovesOnlyWhatWasAgreed)
{
    Write(In("a.pcx"), SmallPcx());
    const app::ListedEntry source = Listed("a.pcx");
    std::string stagingName;
    {
        // The inner block ends the staging folder's life before the last check, which expects its
        // destructor to have removed it from the disk.
        app::StagingFolder staging(source);
        stagingName = staging.Name();
        const DWORD attributes = ::GetFileAttributesW(app::win::Wide(In(stagingName)).c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
        EXPECT_TRUE(app::FolderRead(dir_).Folders().empty()); // no list shows it
        EXPECT_TRUE(app::IsUnder(dir_, staging.PathFor("target.qov"))) << staging.PathFor("x");

        const app::ListedSource opened(source);
        staging.CopyIn(opened, "source.pcx");
        EXPECT_EQ(Read(staging.PathFor("source.pcx")), SmallPcx());
        EXPECT_TRUE(staging.HoldsFile("source.pcx"));

        // Into an empty place.
        Write(staging.PathFor("new.qov"), "new");
        // The last argument is the entry agreed to be replaced, here none. An empty result means
        // the file was moved; otherwise the result is the entry that stood in the way.
        EXPECT_EQ(staging.MoveInto("new.qov", "a.qov", std::nullopt), std::nullopt);
        EXPECT_EQ(Read(In("a.qov")), "new");

        // Something there that nobody agreed to replace.
        Write(In("b.qov"), "theirs");
        Write(staging.PathFor("b.qov"), "ours");
        const std::optional<FolderEntry> blocked = staging.MoveInto("b.qov", "b.qov", std::nullopt);
        ASSERT_TRUE(blocked);
        EXPECT_EQ(blocked->kind, FolderEntry::Kind::File);
        EXPECT_EQ(Read(In("b.qov")), "theirs");

        // The agreed entry is replaced.
        const std::optional<FolderEntry> agreed = app::EntryAt(*source.folder, "b.qov");
        // The refused move left the staged b.qov where it was, so the same file can be moved now
        // that the entry is agreed.
        EXPECT_EQ(staging.MoveInto("b.qov", "b.qov", agreed), std::nullopt);
        EXPECT_EQ(Read(In("b.qov")), "ours");

        // Another file put where the agreed one stood is not.
        Write(In("c.qov"), "agreed");
        // Taken before the swap, so it describes the first c.qov. The name stays the same
        // afterwards, and only the entry itself tells the two files apart.
        const std::optional<FolderEntry> agreedC = app::EntryAt(*source.folder, "c.qov");
        Write(In("swap"), "swapped in");
        Swap(In("swap"), In("c.qov"));
        Write(staging.PathFor("c.qov"), "ours");
        const std::optional<FolderEntry> inTheWay = staging.MoveInto("c.qov", "c.qov", agreedC);
        ASSERT_TRUE(inTheWay);
        EXPECT_FALSE(inTheWay->SameAs(*agreedC));
        EXPECT_EQ(Read(In("c.qov")), "swapped in");

        // A folder is never replaced.
        fs::create_directory(PathOf(In("d.qov")));
        Write(staging.PathFor("d.qov"), "ours");
        const std::optional<FolderEntry> folder = app::EntryAt(*source.folder, "d.qov");
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->kind, FolderEntry::Kind::Folder);
        // Refused even though the agreed entry is this very folder, so agreement counts only for
        // files.
        EXPECT_TRUE(staging.MoveInto("d.qov", "d.qov", folder));
        EXPECT_TRUE(fs::is_directory(PathOf(In("d.qov"))));
    }
    EXPECT_FALSE(Exists(In(stagingName))); // gone with everything in it
}

TEST_F(WindowsTest, AFileReplacedSinceTheListIsNotCopiedButOneWrittenToIs)
{
    Write(In("b.pcx"), SmallPcx());
    const app::ListedEntry written = Listed("b.pcx");
    ::Sleep(20); // a later time for any time the system keeps
    // Writing truncates the file in place, so it is still the same file with another size and
    // time. The swap further down puts a different file at the name.
    Write(In("b.pcx"), SmallPcx() + "more");
    EXPECT_NO_THROW(app::ListedSource{written});

    Write(In("a.pcx"), SmallPcx());
    const app::ListedEntry listed = Listed("a.pcx");
    Write(In("planted"), "not the user's");
    Swap(In("planted"), In("a.pcx"));
    // Caught by hand so that the message can be compared too; an exception of another type would
    // escape and fail the test.
    try {
        const app::ListedSource opened(listed);
        FAIL() << "the planted file was opened";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.Message(),
                  "a.pcx was replaced since the list was read; update the list and try again");
    }
}

// The stand-in converter, built for Windows beside the tests.
const std::string kStandIn = QOVPCX_STANDIN;

TEST_F(WindowsTest, TheConverterGetsEachArgumentAsItWasAndItsEndIsTold)
{
    EnsureQtApp();
    fs::create_directory(PathOf(In("my pictures")));
    // Blanks in both the folder and the file name would break the path into several arguments if
    // it were passed on unquoted.
    const std::string from = In("my pictures\\a b.pcx");
    const std::string to = In("my pictures\\a b.qov");
    Write(from, "picture");
    const std::string record = In("record.txt");
    app::WindowsProcessStarter starter;
    // The callback writes to this by reference, so it must live until the converter has ended.
    std::optional<app::Ending> ending;
    const std::string error = starter.Start(
        {app::win::Narrow(PathOf(kStandIn).wstring()), {from, to}, {"RIRERAV_RECORD=" + record}},
        [&](const app::Ending &e) { ending = e; });
    // An empty string means the converter was started. Its end comes later through the callback,
    // while qWaitFor keeps Qt's events running.
    ASSERT_EQ(error, "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ending.has_value(); }, 30000));
    EXPECT_TRUE(ending->Succeeded()) << ending->Text();
    EXPECT_EQ(Read(to), "picture");
    // The record has one argument per line, so a path split at a blank would show up as extra
    // lines.
    EXPECT_EQ(Read(record), from + "\n" + to + "\n");

    // A converter that fails says how it ended.
    ending.reset();
    // The ending was cleared first; otherwise the wait would return at once with the first run's
    // result. With a single argument this converter ends with status 2.
    ASSERT_EQ(starter.Start({kStandIn, {from}, {}}, [&](const app::Ending &e) { ending = e; }), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ending.has_value(); }, 30000));
    EXPECT_FALSE(ending->Succeeded());
    EXPECT_EQ(ending->Text(), "it ended with status 2");
}

TEST_F(WindowsTest, OnlyAWindowsProgramIsPlannedToRun)
{
    Write(In("notes.txt"), "not a program");
    fs::create_directory(PathOf(In("folder.exe")));
    // folder.exe has a program's extension and notes.txt exists as a file, so neither the name nor
    // mere existence is enough to pass.
    const struct {
        std::string file;
        const char *error;
    } cases[] = {
        {kStandIn, ""},
        {In("missing.exe"), "it does not exist"},
        {In("folder.exe"), "it is not a file"},
        {In("notes.txt"), "it is not a Windows program"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(app::PlanShellExecute(c.file).error, c.error) << c.file;
}

// Answers the boxes in turn, and records what each said.
class Answers : public app::Dialogs {
public:
    std::deque<app::MsgResult> answers;
    std::vector<app::MessageRequest> asked;
    app::MsgResult MessageBox(const app::MessageRequest &request) override
    {
        asked.push_back(request);
        // With no answer queued, a box with just an OK button gets Ok and any other gets No, so an
        // unexpected question never agrees to anything.
        if (answers.empty())
            return request.buttons == app::MsgButtons::Ok ? app::MsgResult::Ok : app::MsgResult::No;
        const app::MsgResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

void Select(app::TFileListBox *list, const std::string &name)
{
    for (int i = 0; i < list->Count(); ++i)
        if (list->Name(i) == name) {
            list->setCurrentRow(i);
            return;
        }
    ADD_FAILURE() << name << " is not listed";
}

TEST_F(WindowsTest, TheWindowConvertsBothWaysShowsAndDeletes)
{
    EnsureQtApp();
    const std::string program = In("program");
    fs::create_directory(PathOf(program));
    // The converter goes beside the path the application is given as its own program. No
    // qovpcx.exe is created there; only the path is used.
    fs::copy_file(PathOf(kStandIn), PathOf(app::JoinPath(program, "rirerav.exe")));
    const std::string pictures = In("pictures");
    fs::create_directory(PathOf(pictures));
    Write(app::JoinPath(pictures, "sky.pcx"), SmallPcx());
    // Set before the form is made, so that its lists open on the pictures folder.
    ASSERT_TRUE(app::SetCurrentDir(pictures));

    app::TApplication application(app::JoinPath(program, "qovpcx.exe"));
    auto answers = std::make_unique<Answers>();
    // The application takes ownership of the dialogs, so this plain pointer is kept to queue
    // answers and read what was asked.
    Answers *boxes = answers.get();
    application.SetDialogs(std::move(answers));
    app::TMainForm form(application);
    form.SetLoadProgressDelay(std::chrono::milliseconds(0));
    form.show();

    Select(form.FileListPCX, "sky.pcx");
    form.BtnConvert->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.RunningConversions() == 0; }, 30000));
    // The test converter copies its input, so the .qov holds the same bytes as the PCX file.
    EXPECT_EQ(Read(app::JoinPath(pictures, "sky.qov")), SmallPcx());
    ASSERT_EQ(form.FileListQOV->Count(), 1);

    // Back to PCX over the file that is there, after a Yes.
    Select(form.FileListQOV, "sky.qov");
    boxes->answers = {app::MsgResult::Yes};
    form.BtnLoad->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.RunningConversions() == 0; }, 30000));
    ASSERT_EQ(boxes->asked.size(), 1u);
    EXPECT_EQ(boxes->asked[0].caption, "PCX file exists");

    Select(form.FileListPCX, "sky.pcx");
    form.BtnShow->click();
    EXPECT_EQ(boxes->asked.size(), 1u); // shown, no box instead
    EXPECT_EQ(form.Image->Picture().Width(), 4);
    EXPECT_EQ(form.Image->Picture().Height(), 2);

    // The Yes has to be queued: without it the question would get No and the file would stay.
    boxes->answers = {app::MsgResult::Yes, app::MsgResult::Ok};
    Select(form.FileListPCX, "sky.pcx");
    form.BtnDelete->click();
    EXPECT_FALSE(Exists(app::JoinPath(pictures, "sky.pcx")));
    EXPECT_EQ(form.FileListPCX->Count(), 0);
    ASSERT_TRUE(app::SetCurrentDir(dir_)); // the folder can go
}

} // namespace
