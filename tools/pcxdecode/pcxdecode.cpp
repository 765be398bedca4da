// pcxdecode: the loader on the command line, for comparing it with other decoders
// and for timing it.
//
//   pcxdecode [--dump] [--pam OUT] [--time N [--pause S] [--vectors W]] FILE
//
// --time N loads the file N more times in this process, each into a fresh bitmap, and
// prints each load's time ("load_ms X") and their median ("ms_per_load X"). --pause S
// waits S seconds before each of them, as a user looks at one picture before showing
// the next: a load after a pause can meet memory the system has taken back meanwhile.
// --vectors W (scalar, avx2 or avx512) times the fast decoder with at most those vector
// instructions, as on a processor that has no wider ones.

#include "PcxReport.h"
#include "pcx/Decoding.h"
#include "pcx/PCX.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs
#endif

namespace {

constexpr const char *kUsage =
    "usage: pcxdecode [--dump] [--pam OUT] [--time N [--pause S] [--vectors W]] FILE\n";

struct Options {
    std::string file;
    std::string pam;
    bool dump = false;
    int times = 0;
    double pauseSeconds = 0;
    std::optional<PCX::detail::Vectors> widest; // the build's way without it
};

bool parse(int argc, char **argv, Options &o)
{
    bool haveFile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dump") {
            o.dump = true;
        } else if (arg == "--pam" && i + 1 < argc) {
            o.pam = argv[++i];
        } else if (arg == "--time" && i + 1 < argc) {
            char *end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 1000000)
                return false;
            o.times = int(n);
        } else if (arg == "--pause" && i + 1 < argc) {
            char *end = nullptr;
            const double s = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(s >= 0 && s <= 3600))
                return false;
            o.pauseSeconds = s;
        } else if (arg == "--vectors" && i + 1 < argc) {
            const std::string w = argv[++i];
            using PCX::detail::Vectors;
            if (w == "scalar")
                o.widest = Vectors::Scalar;
            else if (w == "avx2")
                o.widest = Vectors::Avx2;
            else if (w == "avx512")
                o.widest = Vectors::Avx512;
            else
                return false;
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            return false;
        } else if (!haveFile) {
            o.file = arg;
            haveFile = true;
        } else {
            return false;
        }
    }
    return haveFile;
}

#ifdef _WIN32
std::wstring widen(const std::string &utf8)
{
    std::wstring out(utf8.size(), L'\0');
    out.resize(std::size_t(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()),
                                                 out.data(), int(out.size()))));
    return out;
}

// The command line's arguments in UTF-8, which the loader takes names in; the narrow
// argv holds them in the ANSI code page.
std::vector<std::string> utf8Arguments()
{
    std::vector<std::string> args;
    int count = 0;
    wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 0; wide && i < count; ++i) {
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(std::size_t(n > 0 ? n : 1), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        arg.pop_back(); // the terminating NUL
        args.push_back(std::move(arg));
    }
    ::LocalFree(wide);
    return args;
}
#endif

bool writePam(const platform::Bitmap &bmp, const std::string &path)
{
#ifdef _WIN32
    std::FILE *f = ::_wfopen(widen(path).c_str(), L"wb");
#else
    std::FILE *f = std::fopen(path.c_str(), "wb");
#endif
    if (!f)
        return false;
    std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
                 bmp.Width(), bmp.Height());
    const auto table = bmp.ColourTable();
    std::vector<std::uint32_t> argb(std::size_t(std::max(bmp.Width(), 1)));
    std::vector<std::uint8_t> rgb(3 * argb.size());
    for (int r = 0; r < bmp.Height() && bmp.Width() > 0; ++r) {
        bmp.RowToArgb(r, 0, bmp.Width(), table, argb.data());
        for (int x = 0; x < bmp.Width(); ++x) {
            rgb[3 * x] = std::uint8_t(argb[x] >> 16);
            rgb[3 * x + 1] = std::uint8_t(argb[x] >> 8);
            rgb[3 * x + 2] = std::uint8_t(argb[x]);
        }
        std::fwrite(rgb.data(), 1, 3 * std::size_t(bmp.Width()), f);
    }
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    // Lines end in "\n" alone, as on Linux, so the two builds' reports compare byte for byte.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    std::vector<std::string> args = utf8Arguments();
    std::vector<char *> pointers;
    for (std::string &arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    argc = int(args.size());
    argv = pointers.data();
#endif
    Options o;
    if (!parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    platform::Bitmap bmp;
    const std::string report = pcxreport::Report(o.file, o.dump, &bmp);
    std::fputs(report.c_str(), stdout);
    if (report.compare(0, 7, "error: ") == 0)
        return 1;
    try {
        if (!o.pam.empty() && PCX::PCXErrorText().empty() && !writePam(bmp, o.pam)) {
            std::fprintf(stderr, "pcxdecode: cannot write %s\n", o.pam.c_str());
            return 1;
        }
        if (o.times > 0) {
            std::vector<double> ms;
            for (int i = 0; i < o.times; ++i) {
                if (o.pauseSeconds > 0)
                    std::this_thread::sleep_for(std::chrono::duration<double>(o.pauseSeconds));
                platform::Bitmap fresh;
                const auto start = std::chrono::steady_clock::now();
                if (o.widest)
                    PCX::detail::LoadPCXWith({PCX::detail::Decoder::Fast, *o.widest}, o.file,
                                             fresh);
                else
                    PCX::LoadPCX(o.file, fresh);
                ms.push_back(std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
                std::printf("load_ms %.3f\n", ms.back());
                std::fflush(stdout);
            }
            std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
            std::printf("ms_per_load %.3f\n", ms[ms.size() / 2]);
        }
    } catch (const std::exception &e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    return 0;
}
