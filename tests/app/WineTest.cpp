// The road of a real Windows converter: the stand-in built with mingw-w64 as a 64-bit
// Windows program, started by the window through Wine, in a prefix of the build folder.

#include "AppTestSupport.h"

#include "app/Paths.h"

#include <QTest>

#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>

using namespace app;
using testsupport::WindowsPathOnZ;

namespace {

std::string Text(const std::vector<std::uint8_t> &bytes)
{
    return {bytes.begin(), bytes.end()};
}

struct WineCase {
    const char *what;
    std::string folder; // below the scratch folder
    std::string name;   // of the PCX file
    std::string target;
};

void PrintTo(const WineCase &c, std::ostream *os)
{
    *os << c.what;
}

class WineConverter : public testsupport::FormFixture,
                      public ::testing::WithParamInterface<WineCase> {
protected:
    WineConverter() : FormFixture({}) {}
    void TearDown() override
    {
        ::unsetenv("RIRERAV_RECORD");
        FormFixture::TearDown();
    }
};

TEST_P(WineConverter, WritesTheTargetFromWindowsPathsAndTheListShowsIt)
{
    const WineCase &c = GetParam();
    pics = NormalizePath(dir / c.folder);
    testsupport::MakeDir(pics);
    const std::vector<std::uint8_t> picture = testsupport::Pcx8Bit(5, 3);
    Put(c.name, picture);
    const std::string record = root + "/record.txt";
    ::setenv("RIRERAV_RECORD", WindowsPathOnZ(record).c_str(), 1);
    StartBesideConverter(QOVPCX_WINDOWS_STANDIN);

    Select(form->FileListPCX, c.name);
    form->BtnConvert->click();
    // No "Update": the converter's end reads the lists again.
    const bool listed = QTest::qWaitFor(
        [&] { return Names(form->FileListQOV) == std::vector<std::string>{c.target}; }, 120000);
    ASSERT_TRUE(listed) << "the converter's output was not listed";
    EXPECT_EQ(testsupport::ReadFile(pics + "/" + c.target), picture);
    EXPECT_EQ(Text(testsupport::ReadFile(record)), WindowsPathOnZ(pics + "/" + c.name) + "\n" +
                                                       WindowsPathOnZ(pics + "/" + c.target) +
                                                       "\n");
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, WineConverter,
    ::testing::Values(WineCase{"blanks", "my pics", "blue sky.pcx", "blue sky.qov"},
                      WineCase{"quotes", "it's", "say 'hi' & go.pcx", "say 'hi' & go.qov"},
                      WineCase{"not ascii", "Bilder ř", "Grüße 日本.PCX", "Grüße 日本.qov"}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

} // namespace
