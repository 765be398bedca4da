// qt5_decode FILE N [OUT.ppm]: decodes FILE N times with Qt 5's QImageReader, which
// reads PCX through the KImageFormats plugin, as KDE's and other Qt image viewers do,
// and prints the medians as "wall X cpu Y" (milliseconds). With OUT it writes the
// last picture as a binary PPM, for the pixel check.
//
// Qt 5 is a peer, not a dependency: scripts/bench.sh builds this with g++ and
// pkg-config, outside the program's Qt 6 build.

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double msOf(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool writePpm(const QImage &decoded, const char *path)
{
    const QImage rgb = decoded.convertToFormat(QImage::Format_RGB888);
    FILE *out = std::fopen(path, "wb");
    if (!out)
        return false;
    std::fprintf(out, "P6\n%d %d\n255\n", rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        std::fwrite(rgb.constScanLine(y), 1, std::size_t(rgb.width()) * 3, out);
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if ((argc != 3 && argc != 4) || std::atoi(argv[2]) < 1) {
        std::fputs("usage: qt5_decode FILE N [OUT.ppm]\n", stderr);
        return 2;
    }
    QCoreApplication app(argc, argv); // where Qt looks for its image plugins
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int n = std::atoi(argv[2]);
    std::vector<double> wall, cpu;
    QImage decoded;
    for (int i = 0; i < n; ++i) {
        decoded = QImage(); // the last picture is freed outside the timing
        const double wallStart = msOf(CLOCK_MONOTONIC), cpuStart = msOf(CLOCK_PROCESS_CPUTIME_ID);
        QImageReader reader(path, "pcx");
        decoded = reader.read();
        cpu.push_back(msOf(CLOCK_PROCESS_CPUTIME_ID) - cpuStart);
        wall.push_back(msOf(CLOCK_MONOTONIC) - wallStart);
        if (decoded.isNull()) {
            std::printf("error: %s\n", qPrintable(reader.errorString()));
            return 1;
        }
    }
    if (argc == 4 && !writePpm(decoded, argv[3])) {
        std::printf("error: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("wall %.3f cpu %.3f\n", median(wall), median(cpu));
    return 0;
}
