#include "AppTestSupport.h"

#include "app/Paths.h"

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

void EnsureQtApp()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "app_tests";
    static char *argv[] = {name, nullptr};
    // Kept for the whole run: widgets of every test need it.
    static QApplication *application = new QApplication(argc, argv);
    (void)application;
}

TempDir::TempDir() : previousCwd_(app::GetCurrentDir())
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qovpcx-app-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    if (::chdir(previousCwd_.c_str()) != 0)
        (void)::chdir("/");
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

bool Exists(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::uint8_t> EncodePcx(const PcxPicture &picture)
{
    std::vector<std::uint8_t> bytes(128, 0);
    auto word = [&](int at, int value) {
        bytes[std::size_t(at)] = std::uint8_t(value & 0xFF);
        bytes[std::size_t(at) + 1] = std::uint8_t((value >> 8) & 0xFF);
    };
    bytes[0] = 10;
    bytes[1] = std::uint8_t(picture.version);
    bytes[2] = 1;
    bytes[3] = std::uint8_t(picture.bitsPerPixel);
    word(4, 0);
    word(6, 0);
    word(8, picture.width - 1);
    word(10, picture.height - 1);
    word(12, 72);
    word(14, 72);
    bytes[65] = std::uint8_t(picture.planes);
    word(66, picture.bytesPerLine);
    word(68, 1);
    for (const auto &line : picture.lines)
        for (std::uint8_t b : line) {
            if (b >= 0xC0)
                bytes.push_back(0xC1);
            bytes.push_back(b);
        }
    if (picture.bitsPerPixel == 8 && picture.planes == 1) {
        bytes.push_back(0x0C);
        std::vector<std::uint8_t> palette = picture.palette;
        palette.resize(768, 0);
        bytes.insert(bytes.end(), palette.begin(), palette.end());
    }
    return bytes;
}

PcxPicture Pcx8Bit(int width, int height)
{
    PcxPicture picture;
    picture.width = width;
    picture.height = height;
    picture.bytesPerLine = width + (width & 1);
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> line(std::size_t(picture.bytesPerLine), 0);
        for (int x = 0; x < width; ++x)
            line[std::size_t(x)] = std::uint8_t((x + y) % 256);
        picture.lines.push_back(line);
    }
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            picture.palette.push_back(std::uint8_t(i));
    return picture;
}

app::MsgResult ScriptedDialogs::MessageBox(const app::MessageRequest &request)
{
    log_.push_back(request);
    if (answers_.empty()) {
        // An unscripted question is answered No, so that nothing is destroyed by it.
        return request.buttons == app::MsgButtons::Ok ? app::MsgResult::Ok : app::MsgResult::No;
    }
    const app::MsgResult answer = answers_.front();
    answers_.pop_front();
    return answer;
}

} // namespace testsupport
