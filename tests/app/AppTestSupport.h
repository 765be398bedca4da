#pragma once
// Helpers shared by the window's tests: a Qt application on the offscreen platform, a
// scratch folder per test, PCX files written byte by byte, a message-box answerer and a
// recording converter starter.

#include "app/Dialogs.h"
#include "app/ShellApi.h"

#include <cstdint>
#include <deque>
#include <filesystem>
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

// PCX files: the 128-byte header, then every byte of every line run-length encoded
// (a byte of 0xC0 or more is written as a run of one), then for 8-bit one-plane
// pictures the 0x0C marker and the 768-byte palette.
struct PcxPicture {
    int version = 5;
    int bitsPerPixel = 8;
    int planes = 1;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    std::vector<std::vector<std::uint8_t>> lines; // each line: all planes, bytesPerLine each
    std::vector<std::uint8_t> palette;            // 768 bytes for 8-bit one-plane pictures
};
std::vector<std::uint8_t> EncodePcx(const PcxPicture &picture);

// An 8-bit palette picture of the given size, every pixel value (x + y) % 256, with a
// grey-ramp palette.
PcxPicture Pcx8Bit(int width, int height);

// Answers the program's message boxes from a script and records every box asked.
class ScriptedDialogs : public app::Dialogs {
public:
    explicit ScriptedDialogs(std::vector<app::MessageRequest> &log) : log_(log) {}
    void Answer(app::MsgResult answer) { answers_.push_back(answer); }
    app::MsgResult MessageBox(const app::MessageRequest &request) override;

private:
    std::vector<app::MessageRequest> &log_;
    std::deque<app::MsgResult> answers_;
};

struct StartRecord {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const StartRecord &) const = default;
};

class RecordingStarter : public app::ProcessStarter {
public:
    void StartDetached(const std::string &program, const std::vector<std::string> &args) override
    {
        starts.push_back({program, args});
    }
    std::vector<StartRecord> starts;
};

} // namespace testsupport
