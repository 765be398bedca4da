// pcx_peak [--small-pages] FILE: loads FILE once in a fresh process and prints how much
// the peak resident memory grew during the load, next to the bytes of the bitmap it
// made, and the load's wall-clock time and minor page faults: a first load, whose pages
// come from wherever the system has them, as when a picture is shown after a pause.
// --small-pages turns transparent huge pages off for the process, so the pixel buffers
// get small pages whatever the loader asks for: what huge pages change.
//
//   peak_growth_bytes G bitmap_bytes B ms T faults F

#include "ProcStatus.h"

#include "pcx/PCX.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include <sys/prctl.h>

namespace {

// The peak resident size of this program's memory. getrusage's ru_maxrss would also
// count the parent's peak from before exec.
long peakResidentBytes()
{
    return statusBytes("VmHWM:");
}

} // namespace

int main(int argc, char **argv)
{
    const bool smallPages = argc == 3 && std::string_view(argv[1]) == "--small-pages";
    if (argc != 2 && !smallPages) {
        std::fputs("usage: pcx_peak [--small-pages] FILE\n", stderr);
        return 2;
    }
    if (smallPages && ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        std::perror("pcx_peak: turning huge pages off");
        return 1;
    }
    const char *file = argv[argc - 1];
    try {
        platform::Bitmap bitmap;
        const long before = peakResidentBytes();
        const long faultsBefore = minorFaults();
        const auto start = std::chrono::steady_clock::now();
        PCX::LoadPCX(file, bitmap);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const long faults = minorFaults() - faultsBefore;
        const long after = peakResidentBytes();
        std::printf("peak_growth_bytes %ld bitmap_bytes %zu ms %.3f faults %ld\n", after - before,
                    bitmap.PixelBytes(), ms, faults);
    } catch (const std::exception &e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    return 0;
}
