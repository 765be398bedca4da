// rirerav.exe SOURCE TARGET: a stand-in for the real QOV <-> PCX converter, so that the
// program can be tried and tested without it. It writes TARGET as a byte-for-byte copy
// of SOURCE; it knows nothing of the QOV format.
//
// The same source builds a Linux program and, with mingw-w64, a Windows program that
// runs through Wine like the real converter. With RIRERAV_RECORD naming a file, it
// first appends the arguments it received to that file, one line each in UTF-8, so that
// a test sees exactly what reached a converter.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
using Char = wchar_t;

std::string Utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(std::size_t(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.pop_back(); // the terminating NUL
    return bytes;
}

const wchar_t *RecordFile()
{
    return _wgetenv(L"RIRERAV_RECORD");
}
#else
using Char = char;

std::string Utf8(const char *text)
{
    return text;
}

const char *RecordFile()
{
    return std::getenv("RIRERAV_RECORD");
}
#endif

void Record(int argc, Char **argv)
{
    const Char *file = RecordFile();
    if (!file || !*file)
        return;
    std::ofstream out(std::filesystem::path(file), std::ios::binary | std::ios::app);
    for (int i = 1; i < argc; ++i)
        out << Utf8(argv[i]) << '\n';
}

int Failed(Char **argv, const char *why)
{
    std::cerr << "rirerav.exe: copying " << Utf8(argv[1]) << " to " << Utf8(argv[2])
              << " failed: " << why << '\n';
    return 1;
}

int Convert(int argc, Char **argv)
{
    Record(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: rirerav.exe SOURCE TARGET\n"
                     "Stand-in converter: writes TARGET as a copy of SOURCE.\n";
        return 2;
    }
    // Read whole, then written over whatever the target holds, as a converter does. (A
    // filesystem copy_file refuses to overwrite under mingw-w64, whose files have no
    // inode numbers to tell them apart.)
    std::ifstream in(std::filesystem::path(argv[1]), std::ios::binary);
    if (!in)
        return Failed(argv, "the source cannot be read");
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::ofstream out(std::filesystem::path(argv[2]), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        return Failed(argv, "the target cannot be written");
    return 0;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t **argv)
{
    return Convert(argc, argv);
}
#else
int main(int argc, char **argv)
{
    return Convert(argc, argv);
}
#endif
