// app_bench [benchmark flags] [PICTURE...]: the window's costs under Google Benchmark,
// on Qt's offscreen platform. For each PICTURE (NAME is its file name):
//
//   Preview/Memory/NAME      what loading and showing the picture adds to the
//                            program's resident memory, against the bitmap's bytes
//                            (the target is at most 1.1 times them)
//   Preview/Repaint/NAME/P%  painting a 1200 x 900 visible area at P % of the scroll
//                            range, with the minor page faults of one paint; its CPU
//                            time is the whole process's, since Qt may spread a paint
//                            over threads of its own
//   Show/NAME                the window's "Show": from the click until the picture is
//                            painted (a fresh bitmap, loaded, copied into the picture
//                            control, which takes its size and paints what is visible;
//                            the picture shown before is released on the way)
//   Load/NAME                LoadPCX alone into a fresh bitmap, to compare Show with
//
// and once:
//
//   Lists/Reread/N           re-reading both file lists, as activation does, in a
//                            folder of N files (a third .pcx, a third .qov, the rest
//                            other)
//   Window/Start/10000       making and showing the main window in a folder of 10,000
//                            files
//   Conversion/Stage/100     what a conversion costs before its converter starts, for
//                            a source of 100 MB: the listed file opened and checked, the
//                            staging folder made, the copy, and the folder removed
//
// Without PICTURE, an 8000 x 8000 256-colour picture is written to a temporary folder.
// A PICTURE of the form device:WIDTHxHEIGHT is a picture of the display's 32-bit format,
// made in memory (the loader never makes one); it has only the Preview figures.
// bench/window.py turns the JSON output into the README's table.

#include "ProcStatus.h"

#include "PcxWriter.h"
#include "app/Application.h"
#include "app/FileLists.h"
#include "app/MainUnit.h"
#include "app/PictureView.h"
#include "app/Staging.h"
#include "pcx/PCX.h"
#include "platform/PixelMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPushButton>
#include <QRegion>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path scratch;

long residentBytes()
{
    return statusBytes("VmRSS:");
}

constexpr char kDevicePrefix[] = "device:";

bool isDevicePicture(const std::string &path)
{
    return path.starts_with(kDevicePrefix);
}

// Fills bitmap as the picture path names: a PCX file, or device:WIDTHxHEIGHT, a
// gradient in the display's format.
void makePicture(const std::string &path, platform::Bitmap &bitmap)
{
    if (!isDevicePicture(path)) {
        PCX::LoadPCX(path, bitmap);
        return;
    }
    int width = 0, height = 0;
    if (std::sscanf(path.c_str() + sizeof kDevicePrefix - 1, "%dx%d", &width, &height) != 2)
        throw std::invalid_argument("app_bench: not a device picture: " + path);
    bitmap.SetPixelFormat(platform::PixelFormat::pfDevice);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t *row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            row[4 * x] = std::uint8_t(x);
            row[4 * x + 1] = std::uint8_t(y);
            row[4 * x + 2] = std::uint8_t((x + y) >> 4);
        }
    }
}

// A photo-like 8000 x 8000 picture of 256 colours: a gradient with a little noise.
std::string writePicture()
{
    constexpr int kSide = 8000;
    const pcxwrite::Header header = pcxwrite::MakeHeader(kSide, kSide, 8, 1);
    const std::size_t lineSize = header.bytesPerLine;
    pcxwrite::Bytes raw(lineSize * kSide);
    std::uint32_t seed = 1;
    for (std::size_t y = 0; y < kSide; ++y)
        for (std::size_t x = 0; x < lineSize; ++x) {
            seed = seed * 1664525u + 1013904223u;
            raw[y * lineSize + x] = std::uint8_t((x + y) * 255 / (2 * kSide) + (seed >> 30));
        }
    std::array<std::uint8_t, 768> trailer{};
    for (std::size_t i = 0; i < trailer.size(); ++i)
        trailer[i] = std::uint8_t(i / 3);
    const std::string path = (scratch / "preview256.pcx").string();
    pcxwrite::WriteFile(path, pcxwrite::BuildFile(header, raw, lineSize, trailer));
    return path;
}

struct Preview {
    std::unique_ptr<app::TImage> image;
    int width = 0, height = 0;
    std::size_t bitmapBytes = 0;
    long added = 0;
};

// Shows the picture as the window's Show button does: loaded into a bitmap that the
// picture control copies (sharing its pixels) and that then goes away. What the
// program holds afterwards, against what it held before, is what showing it added.
Preview &preview(const std::string &path)
{
    static std::map<std::string, Preview> made;
    auto found = made.find(path);
    if (found != made.end())
        return found->second;
    Preview p;
    // Stands for the window's backing store, which is there with or without a picture.
    QImage target(1200, 900, QImage::Format_RGB32);
    target.fill(Qt::white);
    // The memory an earlier picture left for the next is given back first: what a
    // picture adds is measured against a program that keeps none.
    platform::PixelMemory::ReleaseSpare();
    const long before = residentBytes();
    p.image = std::make_unique<app::TImage>();
    {
        platform::Bitmap bitmap;
        makePicture(path, bitmap);
        p.image->SetPicture(bitmap);
        p.bitmapBytes = bitmap.PixelBytes();
        p.width = bitmap.Width();
        p.height = bitmap.Height();
    }
    // Paint every corner and the middle once, as scrolling around would.
    const int w = p.width, h = p.height;
    for (QPoint at : {QPoint(0, 0), QPoint(w - 1200, 0), QPoint((w - 1200) / 2, (h - 900) / 2),
                      QPoint(0, h - 900), QPoint(w - 1200, h - 900)})
        p.image->render(&target, QPoint(), QRegion(QRect(at, QSize(1200, 900))));
    p.added = residentBytes() - before;
    return made[path] = std::move(p);
}

void previewMemory(benchmark::State &state, const std::string &path)
{
    Preview &p = preview(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(p.added);
    state.counters["bitmap_MiB"] = double(p.bitmapBytes) / (1 << 20);
    state.counters["added_MiB"] = double(p.added) / (1 << 20);
    state.counters["added_per_bitmap"] = double(p.added) / double(p.bitmapBytes);
}

// Repaints the 1200 x 900 area whose top-left corner is at the given fraction of the
// scroll range.
void previewRepaint(benchmark::State &state, const std::string &path, double fraction)
{
    Preview &p = preview(path);
    const QPoint at(int((p.width - 1200) * fraction), int((p.height - 900) * fraction));
    QImage target(1200, 900, QImage::Format_RGB32);
    const long faults = minorFaults();
    for (auto _ : state)
        p.image->render(&target, QPoint(), QRegion(QRect(at, QSize(1200, 900))));
    state.counters["faults"] =
        benchmark::Counter(double(minorFaults() - faults), benchmark::Counter::kAvgIterations);
}

// Notes when a widget has been sent a paint event.
struct PaintWatch : QObject {
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Answers every message box at once, so that a failed load cannot block the run.
struct NoDialogs : app::Dialogs {
    int shown = 0;
    app::MsgResult MessageBox(const app::MessageRequest &request) override
    {
        ++shown;
        return request.defaultButton;
    }
};

void showInWindow(benchmark::State &state, const std::string &path)
{
    const fs::path file = fs::absolute(path);
    const std::string previous = fs::current_path().string();
    fs::current_path(file.parent_path()); // the window opens in the current folder
    {
        app::TApplication application;
        auto dialogs = std::make_unique<NoDialogs>();
        NoDialogs &boxes = *dialogs;
        application.SetDialogs(std::move(dialogs));
        app::TMainForm form(application);
        form.show();
        QApplication::processEvents();
        for (int i = 0; i < form.FileListPCX->Count(); ++i)
            if (form.FileListPCX->Name(i) == file.filename().string())
                form.FileListPCX->SetItemIndex(i);
        PaintWatch watch;
        form.Image->installEventFilter(&watch);
        if (!form.BtnShow->isEnabled())
            state.SkipWithError("the picture is not in the window's list");
        for (auto _ : state) {
            form.BtnShow->click();
            // What was painted while the load let the window paint showed the picture
            // before; the new one is painted once the click's handler has returned.
            watch.painted = false;
            QElapsedTimer waited;
            waited.start();
            while (!watch.painted && waited.elapsed() < 5000)
                QApplication::processEvents();
            if (!watch.painted || boxes.shown != 0) {
                state.SkipWithError("the picture was not shown");
                break;
            }
        }
        state.counters["MP"] =
            double(form.Image->Picture().Width()) * form.Image->Picture().Height() / 1e6;
    }
    fs::current_path(previous);
}

void loadAlone(benchmark::State &state, const std::string &path)
{
    for (auto _ : state) {
        platform::Bitmap bitmap;
        PCX::LoadPCX(path, bitmap);
        benchmark::DoNotOptimize(bitmap.ScanLine(0));
    }
}

// A folder of count empty files: a third .pcx, a third .qov, the rest .txt.
std::string folderOf(int count)
{
    static std::map<int, std::string> made;
    auto found = made.find(count);
    if (found != made.end())
        return found->second;
    const fs::path dir = scratch / ("files" + std::to_string(count));
    fs::create_directories(dir);
    static const char *kExtensions[] = {".pcx", ".qov", ".txt"};
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "picture%06d%s", i, kExtensions[i % 3]);
        std::ofstream(dir / name);
    }
    return made[count] = dir.string();
}

void listsReread(benchmark::State &state)
{
    const int count = int(state.range(0));
    const std::string dir = folderOf(count);
    app::TFileListBox qov, pcx;
    qov.SetMask("*.qov");
    pcx.SetMask("*.pcx");
    qov.SetDirectory(dir);
    pcx.SetDirectory(dir);
    for (auto _ : state) {
        const app::FolderRead read(dir); // as activation re-reads both lists
        qov.Update(&read);
        pcx.Update(&read);
    }
    state.counters["listed"] = double(qov.Count() + pcx.Count());
    state.counters["us_per_file"] = benchmark::Counter(
        double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void windowStart(benchmark::State &state)
{
    const std::string dir = folderOf(int(state.range(0)));
    const std::string previous = fs::current_path().string();
    fs::current_path(dir);
    for (auto _ : state) {
        app::TApplication application;
        app::TMainForm form(application);
        form.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(form.FileListPCX->Count());
    }
    fs::current_path(previous);
}

void conversionStage(benchmark::State &state)
{
    const std::size_t megabytes = std::size_t(state.range(0));
    const fs::path dir = scratch / "stage";
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "big.pcx", std::ios::binary);
        const std::vector<char> block(1 << 20, '\x5a');
        for (std::size_t i = 0; i < megabytes; ++i)
            out.write(block.data(), std::streamsize(block.size()));
    }
    const app::FolderRead read(dir.string());
    const app::ListedEntry source{read.Folder(), dir.string(), read.Files("*.pcx").at(0)};
    for (auto _ : state) {
        const app::ListedSource opened(source);
        app::StagingFolder staging(source);
        staging.CopyIn(opened, "source.pcx");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(megabytes << 20));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication qt(argc, argv);
    scratch = fs::temp_directory_path() / ("app_bench." + std::to_string(::getpid()));
    fs::create_directories(scratch);
    std::vector<std::string> pictures(argv + 1, argv + argc);
    if (pictures.empty())
        pictures.push_back(writePicture());

    for (const std::string &path : pictures) {
        const std::string name = fs::path(path).filename().string();
        benchmark::RegisterBenchmark(("Preview/Memory/" + name).c_str(), previewMemory, path)
            ->Iterations(1);
        for (double fraction : {0.0, 0.25, 0.5, 0.75, 1.0})
            benchmark::RegisterBenchmark(
                ("Preview/Repaint/" + name + "/" + std::to_string(int(fraction * 100)) + "%")
                    .c_str(),
                previewRepaint, path, fraction)
                ->Unit(benchmark::kMillisecond)
                ->MeasureProcessCPUTime()
                ->UseRealTime();
        if (isDevicePicture(path))
            continue;
        benchmark::RegisterBenchmark(("Show/" + name).c_str(), showInWindow, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Load/" + name).c_str(), loadAlone, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("Lists/Reread", listsReread)
        ->Arg(1000)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Window/Start", windowStart)
        ->Arg(10000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Conversion/Stage", conversionStage)
        ->Arg(100)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(scratch);
    return 0;
}
