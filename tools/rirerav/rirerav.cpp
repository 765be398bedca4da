// rirerav.exe SOURCE TARGET: a stand-in for the real QOV <-> PCX converter, so that the
// program can be tried and tested without it. It writes TARGET as a byte-for-byte copy
// of SOURCE; it knows nothing of the QOV format.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::cerr << "usage: rirerav.exe SOURCE TARGET\n"
                     "Stand-in converter: writes TARGET as a copy of SOURCE.\n";
        return 2;
    }
    const char *source = argv[1];
    const char *target = argv[2];
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << "rirerav.exe: cannot read " << source << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "rirerav.exe: cannot write " << target << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    out << in.rdbuf();
    out.flush();
    if (in.bad() || !out) {
        std::cerr << "rirerav.exe: copying " << source << " to " << target << " failed\n";
        return 1;
    }
    return 0;
}
