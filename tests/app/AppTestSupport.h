#pragma once
// Helpers shared by the window's tests: a Qt application on the offscreen platform, a
// scratch folder per test, PCX files written by tools/pcxwrite, Windows programs and paths
// as Wine sees them, a message-box answerer, a recording converter starter and a fixture
// of the main window over a folder of pictures.

#include "app/ConverterStart.h"
#include "app/Dialogs.h"
#include "app/Drives.h"
#include "app/MainUnit.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

// Makes sure a QApplication exists (created once per test program).
void EnsureQtApp();
// A base for fixtures whose members need the QApplication already.
struct WithQtApp {
    WithQtApp() { EnsureQtApp(); }
};

// A fresh folder, removed with everything in it at the end; the process's current
// directory is put back as it was.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // The folder's path (bytes, no trailing separator).
    const std::string &Path() const { return path_; }
    // path + "/" + name.
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string previousCwd_;
};

void WriteFile(const std::string &path, const std::vector<std::uint8_t> &bytes);
void WriteFile(const std::string &path, const std::string &text);
std::vector<std::uint8_t> ReadFile(const std::string &path);
void MakeDir(const std::string &path);
bool Exists(const std::string &path);
// Waits up to a minute for the file at path to hold bytes (a converter started on its
// own writes it meanwhile), with the event loop running.
void WaitForContents(const std::string &path, const std::vector<std::uint8_t> &bytes);

// Writes content to path and makes it executable by everyone (mode 0755).
void WriteExecutable(const std::string &path, const std::string &content);

// Windows programs.
constexpr std::uint16_t kI386 = 0x014C, kAmd64 = 0x8664, kArm64 = 0xAA64;
// The smallest file that reads as a Windows program for machine: a DOS header whose
// last field points at a PE signature and the machine field.
std::string PeProgram(std::uint16_t machine);
// The Windows form of an absolute path under Wine's default mapping of Z: to /.
std::string WindowsPathOnZ(const std::string &path);

// A parameterised case's test name: its description with every character but a letter
// or digit made '_'.
std::string CaseName(const std::string &what);

// PCX files, written by the project's one PCX writer (tools/pcxwrite).
// An 8-bit palette picture of the given size, every pixel value (x + y) % 256, with a
// grey-ramp palette.
std::vector<std::uint8_t> Pcx8Bit(int width, int height);
// A true-colour (three-plane) picture in one flat colour: a small file for a large bitmap.
std::vector<std::uint8_t> PcxFlatTrueColour(int width, int height);
// A 16-colour picture of 4 bits a pixel in one plane, every pixel value (x + y) % 16;
// header colour i is (17 × i, 255 − 17 × i, 0).
std::vector<std::uint8_t> Pcx4Bit(int width, int height);
// A picture of bitsPerPixel and planes with a line of pixel data, whatever the loader
// makes of it.
std::vector<std::uint8_t> PcxOfDepth(int bitsPerPixel, int planes);

// Answers the program's message boxes from a script and records every box asked.
class ScriptedDialogs : public app::Dialogs {
public:
    explicit ScriptedDialogs(std::vector<app::MessageRequest> &log) : log_(log) {}
    void Answer(app::MsgResult answer) { answers_.push_back(answer); }
    // Runs what while the next box is open, before it is answered: the world going on
    // while the user reads the question.
    void WhileOpen(std::function<void()> what) { whileOpen_ = std::move(what); }
    app::MsgResult MessageBox(const app::MessageRequest &request) override;

private:
    std::vector<app::MessageRequest> &log_;
    std::deque<app::MsgResult> answers_;
    std::function<void()> whileOpen_;
};

struct StartRecord {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const StartRecord &) const = default;
};
void PrintTo(const StartRecord &record, std::ostream *os);

// Records what would be started instead of starting it; the programs "run" until they
// are ended. A recorded converter's arguments are the staged source and target: a test
// plays the converter by writing the target (Write) before ending it.
class RecordingStarter : public app::ProcessStarter {
public:
    std::string Start(const app::Command &command,
                      std::function<void(const app::Ending &)> ended) override;
    // The converter of the index-th start writes bytes as its target (its last argument).
    void Write(std::size_t index, const std::vector<std::uint8_t> &bytes) const;
    // Every program started so far and still running ends so, one after the other.
    void EndAll(app::Ending ending = {});
    int Running() const { return int(running_.size()); }

    std::vector<StartRecord> starts;
    // What the staged source held when each converter started.
    std::vector<std::vector<std::uint8_t>> stagedSources;

private:
    std::vector<std::function<void(const app::Ending &)>> running_;
};

// What the program last announced to assistive technology over window (the name of the
// notification it brought into view), or empty.
QString LastAnnouncement(QWidget *window);

// The staging folder of a recorded start: the folder its two arguments lead to, as
// /proc/<pid>/fd/<n> names it. Fails the test when the arguments are not two names in
// one such folder.
std::string StagingOf(const StartRecord &record);
// The entries of folder whose names start with ".qovpcx-": staging folders left there.
std::vector<std::string> StagingFoldersIn(const std::string &folder);

// The window over the folder "pics" of a scratch folder. The program's own folder "tools
// dir" holds an executable rirerav.exe; the starter records what would be started instead
// of starting it, and the message boxes are answered from a script.
class FormFixture : public ::testing::Test, protected WithQtApp {
protected:
    // putContent: what Put writes when given no bytes.
    explicit FormFixture(std::vector<std::uint8_t> putContent) : putContent_(std::move(putContent))
    {
    }
    void SetUp() override;
    void TearDown() override;

    // Writes a file into the pictures folder.
    void Put(const std::string &name) { Put(name, putContent_); }
    void Put(const std::string &name, const std::vector<std::uint8_t> &bytes);
    // Starts the program in the pictures folder, as from a shell standing there.
    void Start(std::vector<app::DriveInfo> drives = {{"/", ""}});
    // Starts it there from the test program's own folder instead, so that a click on a
    // convert button starts the real stand-in converter beside the test program.
    void StartWithTheRealConverter();
    // Starts it in the pictures folder with a copy of the program file converterFile as
    // its converter, started for real.
    void StartBesideConverter(const std::string &converterFile);
    // Starts it in the pictures folder with a shell script for a converter, started for
    // real.
    void StartBesideScript(const std::string &script);
    void Select(app::TFileListBox *list, const std::string &name);
    // The index-th start ran the converter on staged files: its arguments are sourceName
    // and then targetName in one staging folder.
    void ExpectStaged(std::size_t index, const std::string &sourceName,
                      const std::string &targetName) const;
    static std::vector<std::string> Names(const app::TFileListBox *list);
    // The directory list's row of path, or -1.
    int DirRow(const std::string &path) const;
    // Opens a folder of the directory list as Enter does.
    void Open(const std::string &path);
    bool DirListHas(const std::string &path) const { return DirRow(path) >= 0; }
    // The message box asked index-th, with the default button Yes for a question.
    void ExpectBox(std::size_t index, const QString &text, const QString &caption,
                   app::MsgButtons buttons, app::MsgIcon icon);

    TempDir dir;
    std::string root, pics, converter; // normalised
    std::vector<app::MessageRequest> boxes;
    ScriptedDialogs *answers = nullptr;
    RecordingStarter starter;
    std::unique_ptr<app::TApplication> application;
    std::unique_ptr<app::TMainForm> form;

private:
    void MakeForm(std::vector<app::DriveInfo> drives, const std::string &exeName);

    std::vector<std::uint8_t> putContent_;
};

} // namespace testsupport
