// pcx_peak FILE: loads FILE once in a fresh process and prints how much the peak
// resident memory grew during the load, next to the bytes of the bitmap it made.
//
//   peak_growth_bytes G bitmap_bytes B

#include "ProcStatus.h"

#include "pcx/PCX.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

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
    if (argc != 2) {
        std::fputs("usage: pcx_peak FILE\n", stderr);
        return 2;
    }
    try {
        platform::Bitmap bitmap;
        const long before = peakResidentBytes();
        PCX::LoadPCX(argv[1], bitmap);
        const long after = peakResidentBytes();
        std::printf("peak_growth_bytes %ld bitmap_bytes %zu\n", after - before,
                    bitmap.PixelBytes());
    } catch (const std::exception &e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    return 0;
}
