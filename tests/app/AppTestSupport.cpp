/*
 * Builds the world a window test runs in and plays the parts around the program: its folders, its
 * user and its converter. SetUp lays out a scratch folder, a Start function moves into its
 * pictures folder and builds application and form through MakeForm, and TearDown takes them down.
 * Message boxes go to ScriptedDialogs. After a plain Start, converter launches go to
 * RecordingStarter, which keeps their arguments and callbacks until the test ends them by hand.
 */
#include "AppTestSupport.h"

#include "PcxWriter.h"
#include "app/Accessibility.h"
#include "app/Paths.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace testsupport {

void EnsureQtApp()
{
    if (QApplication::instance())
        return;
    // QApplication keeps using argc and argv for its whole life, so they are static like the
    // application itself.
    static int argc = 1;
    static char name[] = "app_tests";
    static char *argv[] = {name, nullptr};
    // Kept for the whole run: widgets of every test need it.
    static QApplication *application = new QApplication(argc, argv);
    (void)application;
    // As the program's start does.
    app::InstallAccessibleFactory();
}

TempDir::TempDir() : previousCwd_(app::GetCurrentDir())
{
    // mkdtemp puts the unique name in place of the X's within this very string, so path_ is taken
    // from it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "qovpcx-app-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    if (::chdir(previousCwd_.c_str()) != 0) {
        // (void) does not silence a fortified chdir; "/" is always there.
        [[maybe_unused]] const int atRoot = ::chdir("/");
    }
    // A test may have left a folder without rights, which would stop its contents from being
    // removed. The walk reaches a folder before descending into it, so the rights added here also
    // open the way down. Errors land in this variable instead of being thrown from a destructor.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        std::filesystem::permissions(
            it->path(), std::filesystem::perms::owner_all,
            std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, error);
    std::filesystem::remove_all(path_, error);
}

void WriteFile(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string &path, const std::string &text)
{
    WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened reads as empty instead of throwing, which lets WaitForContents poll
// for a file before it exists.
std::vector<std::uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void MakeDir(const std::string &path)
{
    if (::mkdir(path.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + path);
}

// lstat looks at the link itself, so a link whose target is gone still counts as existing.
bool Exists(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Empty bytes match a missing file at once, because ReadFile gives the same result for both.
void WaitForContents(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    // The event loop runs meanwhile: the program learns of the converter's end from it.
    (void)QTest::qWaitFor([&] { return ReadFile(path) == bytes; }, 60000); // the caller checks
}

void WriteExecutable(const std::string &path, const std::string &content)
{
    WriteFile(path, content);
    ::chmod(path.c_str(), 0755);
}

std::string PeProgram(std::uint16_t machine)
{
    std::string bytes(0x40, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The offset at 0x3C is little-endian, so its low byte alone gives 0x40, the position just
    // after this header.
    bytes[0x3C] = 0x40;
    bytes += std::string("PE\0\0", 4);
    bytes += char(machine & 0xFF);
    bytes += char(machine >> 8);
    bytes += std::string(18, '\0');
    return bytes;
}

std::string WindowsPathOnZ(const std::string &path)
{
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

// GoogleTest needs unique names within a suite, so two descriptions that differ just in
// punctuation would clash. The cast matters because isalnum is undefined for a negative char.
std::string CaseName(const std::string &what)
{
    std::string name = what;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

std::vector<std::uint8_t> Pcx8Bit(int width, int height)
{
    const pcxwrite::Header header = pcxwrite::MakeHeader(width, height, 8, 1);
    pcxwrite::Bytes lines(std::size_t(header.bytesPerLine) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            lines[std::size_t(y) * header.bytesPerLine + std::size_t(x)] =
                std::uint8_t((x + y) % 256);
    // 256 entries of three bytes: i / 3 gives bytes 300, 301 and 302 the value 100, so entry 100
    // is (100, 100, 100).
    std::array<std::uint8_t, 768> grey{};
    for (int i = 0; i < 768; ++i)
        grey[std::size_t(i)] = std::uint8_t(i / 3);
    return pcxwrite::BuildFile(header, lines, header.bytesPerLine, grey);
}

std::vector<std::uint8_t> PcxFlatTrueColour(int width, int height)
{
    const pcxwrite::Header header = pcxwrite::MakeHeader(width, height, 8, 3);
    const std::size_t lineSize = 3 * std::size_t(header.bytesPerLine);
    return pcxwrite::BuildFile(header, pcxwrite::Bytes(lineSize * std::size_t(height), 0x40),
                               lineSize);
}

std::vector<std::uint8_t> Pcx4Bit(int width, int height)
{
    pcxwrite::Header header = pcxwrite::MakeHeader(width, height, 4, 1);
    for (int i = 0; i < 16; ++i) {
        header.colorMap[std::size_t(3 * i)] = std::uint8_t(17 * i);
        header.colorMap[std::size_t(3 * i + 1)] = std::uint8_t(255 - 17 * i);
    }
    // Two pixels share a byte, the even x in the high half. The halves are joined with |=, so the
    // bytes must start at 0. In row 3, pixels 0 and 1 have the values 3 and 4 and give 0x34.
    pcxwrite::Bytes lines(std::size_t(header.bytesPerLine) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            lines[std::size_t(y) * header.bytesPerLine + std::size_t(x / 2)] |=
                std::uint8_t((x + y) % 16 << (x % 2 ? 0 : 4));
    return pcxwrite::BuildFile(header, lines, header.bytesPerLine);
}

std::vector<std::uint8_t> PcxOfDepth(int bitsPerPixel, int planes)
{
    const pcxwrite::Header header = pcxwrite::MakeHeader(8, 4, bitsPerPixel, planes);
    const std::size_t lineSize = std::size_t(header.bytesPerLine) * header.nPlanes;
    return pcxwrite::BuildFile(header, pcxwrite::Bytes(lineSize * 4, 0x21), lineSize);
}

app::MsgResult ScriptedDialogs::MessageBox(const app::MessageRequest &request)
{
    log_.push_back(request);
    // The callback is taken out before it runs, so it runs once, and it may set another for the
    // next box without that being lost.
    if (whileOpen_)
        std::exchange(whileOpen_, {})();
    // The answers are looked at only now, so the callback can still supply the one for this box.
    if (answers_.empty()) {
        // An unscripted question is answered No, so that nothing is destroyed by it.
        return request.buttons == app::MsgButtons::Ok ? app::MsgResult::Ok : app::MsgResult::No;
    }
    const app::MsgResult answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void PrintTo(const StartRecord &record, std::ostream *os)
{
    *os << record.program;
    for (const auto &arg : record.args)
        *os << " [" << arg << "]";
}

void FormFixture::SetUp()
{
    MakeDir(dir / "tools dir");
    WriteExecutable(dir / "tools dir/rirerav.exe", "#!/bin/sh\n");
    MakeDir(dir / "pics");
    root = app::NormalizePath(dir.Path());
    pics = root + "/pics";
    converter = root + "/tools dir/rirerav.exe";
}

void FormFixture::TearDown()
{
    // The form was built on a reference to the application, so it goes first.
    form.reset();
    application.reset();
    // The drive list is shared by the whole process and would otherwise carry over into the next
    // test.
    app::Drives::SetList({{"/", ""}});
}

void FormFixture::Put(const std::string &name, const std::vector<std::uint8_t> &bytes)
{
    WriteFile(pics + "/" + name, bytes);
}

void FormFixture::Start(std::vector<app::DriveInfo> drives)
{
    ASSERT_EQ(::chdir(pics.c_str()), 0);
    MakeForm(std::move(drives), root + "/tools dir/QOVPCX.EXE");
    form->SetProcessStarter(&starter);
}

std::string RecordingStarter::Start(const app::Command &command,
                                    std::function<void(const app::Ending &)> ended)
{
    starts.push_back({command.program, command.args});
    // This list grows together with starts, so one index fits both. The source is read at once,
    // because the staged file may change or vanish later.
    stagedSources.push_back(command.args.size() >= 2
                                ? ReadFile(command.args[command.args.size() - 2])
                                : std::vector<std::uint8_t>{});
    running_.push_back(std::move(ended));
    return {};
}

void RecordingStarter::Write(std::size_t index, const std::vector<std::uint8_t> &bytes) const
{
    ASSERT_LT(index, starts.size());
    ASSERT_FALSE(starts[index].args.empty());
    WriteFile(starts[index].args.back(), bytes);
}

void RecordingStarter::EndAll(app::Ending ending)
{
    // A callback may start another converter, which appends to running_ and would upset a loop
    // over it. With two running and a third started by a callback, this call ends the two and
    // Running() is then 1.
    std::vector<std::function<void(const app::Ending &)>> ending_;
    ending_.swap(running_);
    for (const auto &ended : ending_)
        ended(ending);
}

QString LastAnnouncement(QWidget *window)
{
    for (QObject *child : window->children())
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(child))
            if (iface->role() == QAccessible::Notification)
                return iface->text(QAccessible::Name);
    return {};
}

std::string StagingOf(const StartRecord &record)
{
    const std::size_t n = record.args.size();
    if (n < 2) {
        ADD_FAILURE() << "fewer than two arguments";
        return {};
    }
    const std::string folder = app::ExtractFileDir(record.args[n - 1]);
    EXPECT_EQ(app::ExtractFileDir(record.args[n - 2]), folder);
    const std::string prefix = "/proc/" + std::to_string(::getpid()) + "/fd/";
    EXPECT_TRUE(folder.starts_with(prefix)) << folder;
    // min keeps substr from throwing when the folder is shorter than the prefix. From
    // /proc/42/fd/7 this leaves 7.
    const std::string fd = folder.substr(std::min(prefix.size(), folder.size()));
    EXPECT_TRUE(!fd.empty() && std::all_of(fd.begin(), fd.end(), ::isdigit)) << folder;
    return folder;
}

std::vector<std::string> StagingFoldersIn(const std::string &folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().starts_with(".qovpcx-"))
            found.push_back(entry.path().filename().string());
    return found;
}

void FormFixture::StartWithTheRealConverter()
{
    // No process starter is set here, so starter records nothing and ExpectStaged cannot be used.
    ASSERT_EQ(::chdir(pics.c_str()), 0);
    MakeForm({{"/", ""}}, {}); // no name: the test program's own folder
}

void FormFixture::StartBesideConverter(const std::string &converterFile)
{
    // Writing over the script from SetUp keeps its mode 0755, so the copy is executable without a
    // chmod.
    WriteFile(converter, ReadFile(converterFile));
    ASSERT_EQ(::chdir(pics.c_str()), 0);
    MakeForm({{"/", ""}}, root + "/tools dir/QOVPCX.EXE");
}

void FormFixture::StartBesideScript(const std::string &script)
{
    WriteExecutable(converter, "#!/bin/sh\n" + script);
    ASSERT_EQ(::chdir(pics.c_str()), 0);
    MakeForm({{"/", ""}}, root + "/tools dir/QOVPCX.EXE");
}

void FormFixture::MakeForm(std::vector<app::DriveInfo> drives, const std::string &exeName)
{
    // Drives and dialogs are in place before the form is built, so they already apply to whatever
    // its constructor does.
    app::Drives::SetList(std::move(drives));
    application = std::make_unique<app::TApplication>(exeName);
    auto dialogs = std::make_unique<ScriptedDialogs>(boxes);
    answers = dialogs.get();
    application->SetDialogs(std::move(dialogs));
    form = std::make_unique<app::TMainForm>(*application);
}

void FormFixture::ExpectStaged(std::size_t index, const std::string &sourceName,
                               const std::string &targetName) const
{
    ASSERT_LT(index, starter.starts.size());
    // The descriptor number in the folder's name can differ from run to run, so the folder is
    // taken from the record itself.
    const std::string staging = StagingOf(starter.starts[index]);
    EXPECT_EQ(starter.starts[index],
              (StartRecord{converter, {staging + "/" + sourceName, staging + "/" + targetName}}));
}

void FormFixture::Select(app::TFileListBox *list, const std::string &name)
{
    for (int i = 0; i < list->Count(); ++i)
        if (list->Name(i) == name) {
            list->SetItemIndex(i);
            return;
        }
    ADD_FAILURE() << "not listed: " << name;
}

std::vector<std::string> FormFixture::Names(const app::TFileListBox *list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list->Count(); ++i)
        names.push_back(list->Name(i));
    return names;
}

int FormFixture::DirRow(const std::string &path) const
{
    for (int i = 0; i < form->DirList->Count(); ++i)
        if (form->DirList->ItemPath(i) == path)
            return i;
    return -1;
}

void FormFixture::Open(const std::string &path)
{
    const int row = DirRow(path);
    if (row < 0) {
        ADD_FAILURE() << "no folder entry " << path;
        return;
    }
    // The key press is meant for the current row, so the row is set first.
    form->DirList->SetItemIndex(row);
    QTest::keyClick(form->DirList, Qt::Key_Return);
}

void FormFixture::ExpectBox(std::size_t index, const QString &text, const QString &caption,
                            app::MsgButtons buttons, app::MsgIcon icon)
{
    ASSERT_GT(boxes.size(), index);
    EXPECT_EQ(boxes[index].text, text);
    EXPECT_EQ(boxes[index].caption, caption);
    EXPECT_EQ(boxes[index].buttons, buttons);
    EXPECT_EQ(boxes[index].icon, icon);
    if (buttons == app::MsgButtons::YesNo) {
        EXPECT_EQ(boxes[index].defaultButton, app::MsgResult::Yes);
    }
}

} // namespace testsupport
