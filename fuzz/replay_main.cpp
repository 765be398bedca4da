// pcx_fuzz_replay: the fuzz target without libFuzzer. Replays the files and folders
// given, each file once, so a crash the fuzzer found can be rerun under any compiler
// and sanitizer. With --write-seeds DIR it writes the fuzzer's seed corpus instead.
//
//   pcx_fuzz_replay FILE|DIR ...
//   pcx_fuzz_replay --write-seeds DIR

#include "PcxSeeds.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Feeds files to the fuzz target one after another, or writes the seeds to a folder. Each argument
// becomes a list of files, and replay() reads each one whole and hands it to the target. A file
// that cannot be opened only makes the exit code 1, while a difference found by the target aborts
// the process at that file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace fs = std::filesystem;

namespace {

bool replay(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pcx_fuzz_replay: cannot read %s\n", file.string().c_str());
        return false;
    }
    // Stream-buffer iterators keep whitespace bytes, and the extra parentheses keep this from
    // being parsed as a function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "--write-seeds") {
            fs::create_directories(args[1]);
            for (const auto &seed : pcxseeds::Seeds())
                pcxwrite::WriteFile((fs::path(args[1]) / seed.name).string(), seed.bytes);
            return 0;
        }
        // This also catches --write-seeds without its folder, so that a mistyped first option is
        // not taken for a file name.
        if (args.empty() || args[0].starts_with("--")) {
            std::fputs("usage: pcx_fuzz_replay FILE|DIR ...\n"
                       "       pcx_fuzz_replay --write-seeds DIR\n",
                       stderr);
            return 2;
        }
        int replayed = 0;
        bool ok = true;
        for (const auto &arg : args) {
            std::vector<fs::path> files;
            if (fs::is_directory(arg)) {
                for (const auto &entry : fs::directory_iterator(arg))
                    if (entry.is_regular_file() && entry.path().extension() != ".expected")
                        files.push_back(entry.path());
                // Directory order is unspecified; sorting makes the order of replay repeatable.
                std::sort(files.begin(), files.end());
            } else {
                files.push_back(arg);
            }
            for (const auto &file : files) {
                // replay() stands first so that it still runs after an earlier failure.
                ok = replay(file) && ok;
                ++replayed;
            }
        }
        std::printf("replayed %d files\n", replayed);
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pcx_fuzz_replay: %s\n", e.what());
        return 1;
    }
}
