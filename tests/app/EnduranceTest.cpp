// The window in long use: every fixture previewed many times over, between moves from
// folder to folder and refreshes. Memory must not grow: no leaks under LeakSanitizer,
// and in a build without sanitizers the resident size stays flat after a warm-up.

#include "AppTestSupport.h"
#include "PcxSeeds.h"

#include "app/MainUnit.h"

#include "TestProcess.h"

#include <QApplication>

#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>

using namespace app;

namespace {

// How one preview ended: the error box's text (empty for none) and the picture shown.
struct Outcome {
    std::string name;
    QString box;
    int width = 0;
    int height = 0;
    bool operator==(const Outcome &) const = default;
};

void PrintTo(const Outcome &o, std::ostream *os)
{
    *os << o.name << ": " << (o.box.isEmpty() ? "no box" : o.box.toStdString()) << ", " << o.width
        << "x" << o.height;
}

// The window over two folders of the scratch folder: "pics" holds the fixtures of every
// picture kind and the malformed ones, and a picture of a megabyte, so that a preview that
// is never freed shows at once; "b" holds every file that once broke the loader.
class Endurance : public testsupport::FormFixture {
protected:
    Endurance() : FormFixture({}) {}
    void SetUp() override
    {
        FormFixture::SetUp();
        for (const auto &seed : pcxseeds::Seeds())
            Put(seed.name, seed.bytes);
        Put("big.pcx", testsupport::Pcx8Bit(1024, 1024));
        testsupport::MakeDir(dir / "b");
        for (const auto &entry : std::filesystem::directory_iterator(QOVPCX_REGRESSIONS_DIR))
            if (entry.path().extension() == ".pcx")
                std::filesystem::copy_file(entry.path(),
                                           dir / ("b/" + entry.path().filename().string()));
        Start();
        form->show();
    }

    // Both folders in turn: move there, refresh every way, preview each file.
    std::vector<Outcome> Round()
    {
        std::vector<Outcome> outcomes;
        for (const std::string &folder : {pics, root + "/b"}) {
            form->DirList->SetDirectory(folder);
            form->BtnUpdateQOV->click();
            form->BtnUpdatePCX->click();
            application->ApplicationStateChanged(Qt::ApplicationInactive);
            application->ApplicationStateChanged(Qt::ApplicationActive);
            for (int i = 0; i < form->FileListPCX->Count(); ++i) {
                form->FileListPCX->SetItemIndex(i);
                form->BtnShow->click();
                QApplication::processEvents(); // paints the preview
                const platform::Bitmap &shown = form->Image->Picture();
                outcomes.push_back({form->FileListPCX->Name(i),
                                    boxes.empty() ? QString() : boxes.back().text, shown.Width(),
                                    shown.Height()});
                boxes.clear();
            }
        }
        return outcomes;
    }
};

TEST_F(Endurance, PreviewingEveryFixtureOverAndOverDoesNotGrowMemory)
{
    constexpr int kWarmUpRounds = 5;
    constexpr int kRounds = 40;
    Round(); // the first preview may keep the picture of none before it
    const std::vector<Outcome> first = Round();
    ASSERT_GT(first.size(), 40u);
    for (int i = 2; i < kWarmUpRounds; ++i)
        ASSERT_EQ(Round(), first);
    const std::size_t warm = testprocess::ResidentBytes();
    for (int i = 0; i < kRounds; ++i)
        ASSERT_EQ(Round(), first) << "round " << i; // each round ends as the first did
    const std::size_t after = testprocess::ResidentBytes();
    EXPECT_TRUE(starter.starts.empty());

    if (testprocess::kAddressSanitizer) {
        // AddressSanitizer keeps freed memory in quarantine, so the resident size says
        // nothing here; LeakSanitizer looks for memory nobody points to any more.
        EXPECT_EQ(testprocess::LeakCheck(), 0);
    } else {
        // Far above what allocators and Qt's caches wander by, far below the 40 MiB that
        // one megabyte picture kept per round would add.
        constexpr std::size_t kMargin = 16u << 20;
        EXPECT_LT(after, warm + kMargin) << "resident " << warm << " bytes after warm-up, " << after
                                         << " bytes after " << kRounds << " more rounds";
    }
}

} // namespace
