// 4-bit pictures as netpbm writes and reads them: each source picture goes through
// `ppmtopcx -packed`, and LoadPCX must show what `pcxtoppm` makes of the same file,
// allowing for the loader's 6-bit palette, which shows a 16-colour component v as
// 4·(v div 4) + 3.

#include "PcxFixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

using platform::Bitmap;
using platform::PixelFormat;

namespace {

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
};

// 16 colours whose components differ from each other's in the 6 bits the loader keeps,
// so that a pixel given the wrong palette index cannot pass for the right one.
constexpr Rgb kColours[16] = {{0, 0, 0},       {255, 255, 255}, {200, 16, 40},   {24, 180, 60},
                              {40, 60, 220},   {250, 220, 30},  {140, 70, 20},   {90, 200, 230},
                              {230, 120, 180}, {120, 120, 120}, {60, 30, 110},   {180, 240, 140},
                              {250, 150, 60},  {20, 90, 90},    {170, 170, 230}, {100, 10, 10}};

// A smooth pattern with noise, cut into 16 colours: short runs, as in a photograph.
Picture photo(int width, int height, std::uint32_t seed)
{
    Picture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const double u = double(x) / width, v = double(y) / height;
            const double t =
                0.5 + 0.25 * std::sin(11 * u + 3 * v) + 0.2 * std::cos(9 * v * (1 + u));
            const int index = (int(t * 16) + int(seed >> 30)) & 15;
            p.pixels.push_back(kColours[index]);
        }
    return p;
}

// Bands and blocks of one colour each: long runs, crossing the line's end.
Picture flat(int width, int height)
{
    Picture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int block = (x * 5 / std::max(width, 1) + y / 3) % 16;
            p.pixels.push_back(kColours[x < width / 7 ? (y * 16 / height) % 16 : block]);
        }
    return p;
}

void writePpm(const std::string &path, const Picture &p)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
    for (const Rgb &c : p.pixels)
        out.put(char(c.r)).put(char(c.g)).put(char(c.b));
    ASSERT_TRUE(out.good()) << path;
}

Picture readPpm(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Picture p;
    in >> magic >> p.width >> p.height >> maxValue;
    in.get(); // the one blank after the header
    if (magic != "P6" || maxValue != 255)
        return {};
    p.pixels.resize(std::size_t(p.width) * p.height);
    for (Rgb &c : p.pixels) {
        char bytes[3];
        in.read(bytes, 3);
        c = {std::uint8_t(bytes[0]), std::uint8_t(bytes[1]), std::uint8_t(bytes[2])};
    }
    return in ? p : Picture{};
}

// Runs a netpbm program from the PATH with stdin and stdout redirected to files; the
// exit status, or -1 when it could not start.
int run(const std::vector<std::string> &argv, const std::string &input, const std::string &output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Rgb sixBit(Rgb c)
{
    auto shown = [](std::uint8_t v) { return std::uint8_t(4 * (v / 4) + 3); };
    return {shown(c.r), shown(c.g), shown(c.b)};
}

} // namespace

class PCXAgainstNetpbm : public PcxFixture {};

TEST_F(PCXAgainstNetpbm, FourBitPicturesShowWhatPcxtoppmReads)
{
    struct Case {
        const char *what;
        Picture source;
    };
    const Case cases[] = {
        {"photo 333 x 77", photo(333, 77, 1)}, {"photo 640 x 48", photo(640, 48, 2)},
        {"photo 33 x 9", photo(33, 9, 3)},     {"flat 101 x 31", flat(101, 31)},
        {"flat 1000 x 20", flat(1000, 20)},    {"flat 2 x 40", flat(2, 40)},
        {"photo 1 x 17", photo(1, 17, 4)},     {"photo 4001 x 3", photo(4001, 3, 5)},
    };
    for (const Case &c : cases) {
        const std::string source = (dir_ / "source.ppm").string();
        const std::string pcx = (dir_ / "packed.pcx").string();
        const std::string peer = (dir_ / "peer.ppm").string();
        writePpm(source, c.source);
        ASSERT_EQ(run({"ppmtopcx", "-packed"}, source, pcx), 0)
            << c.what << ": ppmtopcx failed or is missing (netpbm: bash scripts/deps.sh test)";
        ASSERT_EQ(run({"pcxtoppm"}, pcx, peer), 0) << c.what << ": pcxtoppm";
        const Picture expected = readPpm(peer);
        ASSERT_EQ(expected.width, c.source.width) << c.what;
        ASSERT_EQ(expected.height, c.source.height) << c.what;

        Bitmap bmp;
        PCX::LoadPCX(pcx, bmp);
        ASSERT_EQ(PCX::PCXErrorText(), "") << c.what;
        // ppmtopcx -packed chose one plane of 4 bits for 16 colours.
        ASSERT_EQ(PCX::PCXHeaderInfo().BitsPerPixel, 4) << c.what;
        ASSERT_EQ(PCX::PCXHeaderInfo().NPlanes, 1) << c.what;
        ASSERT_EQ(bmp.GetPixelFormat(), PixelFormat::pf8bit) << c.what;
        ASSERT_EQ(bmp.Width(), c.source.width) << c.what;
        ASSERT_EQ(bmp.Height(), c.source.height) << c.what;

        const auto table = bmp.ColourTable();
        int wrong = 0;
        std::ostringstream first;
        for (int y = 0; y < bmp.Height(); ++y) {
            const std::uint8_t *row = static_cast<const Bitmap &>(bmp).ScanLine(y);
            for (int x = 0; x < bmp.Width(); ++x) {
                const std::uint8_t index = row[x];
                const Rgb shown = index < 16
                                      ? Rgb{table[index].red, table[index].green, table[index].blue}
                                      : Rgb{};
                const Rgb want = sixBit(expected.pixels[std::size_t(y) * expected.width + x]);
                if (index >= 16 || !(shown == want)) {
                    if (wrong++ == 0)
                        first << " first at " << x << ", " << y << ": index " << int(index);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << c.what << first.str();
    }
}
