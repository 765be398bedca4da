// The road of a real Windows converter: the stand-in built with mingw-w64 as a 64-bit
// Windows program, started by the window through Wine, in a prefix of the build folder.

#include "AppTestSupport.h"

#include "app/Paths.h"
#include "app/Wine.h"

#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <regex>
#include <set>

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

// "Yes, overwrite" through Wine: the old target is replaced by what the converter wrote.
TEST_F(WineConverter, ReplacesTheTargetAfterAYes)
{
    const std::vector<std::uint8_t> picture = testsupport::Pcx8Bit(4, 2);
    Put("sky.pcx", picture);
    testsupport::WriteFile(pics + "/sky.qov", std::string("old contents, longer than the picture"));
    const std::string record = root + "/record.txt";
    ::setenv("RIRERAV_RECORD", WindowsPathOnZ(record).c_str(), 1);
    StartBesideConverter(QOVPCX_WINDOWS_STANDIN);

    Select(form->FileListPCX, "sky.pcx");
    answers->Answer(MsgResult::Yes);
    form->BtnConvert->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "File exists, do you want to overwrite?");
    testsupport::WaitForContents(pics + "/sky.qov", picture);
    EXPECT_EQ(testsupport::ReadFile(pics + "/sky.qov"), picture);
    EXPECT_EQ(Text(testsupport::ReadFile(record)),
              WindowsPathOnZ(pics + "/sky.pcx") + "\n" + WindowsPathOnZ(pics + "/sky.qov") + "\n");
}

// ---- Wine's short names

// Names as folders copied from cameras, archives and Windows disks hold them.
std::vector<std::string> ManyNames()
{
    std::vector<std::string> names{"victim_longname.qov",
                                   "holiday_photo_2026.pcx",
                                   "a.b.c.d.pcx",
                                   "ab.cdefg",
                                   "ABCDEFGHI.PCX",
                                   "x+y=z[1].qov",
                                   "Mixed Case Name.Pcx",
                                   "scan;2,3.pcx",
                                   "archive.tar.gz",
                                   "IMG_20260101_120000.pcx",
                                   "IMG_20260101_120001.pcx",
                                   "IMG_20260101_120002.pcx",
                                   "Grüße 日本.PCX",
                                   "Ärger.qov",
                                   "çava bien.pcx",
                                   "Ωmega long name.qov",
                                   ".hidden_long.qov",
                                   "...dots.pcx",
                                   "trailing.dots..pcx",
                                   "no_extension_long_name",
                                   "a",
                                   "ab.c",
                                   "abcdefgh.qov",
                                   "abcdefghi",
                                   "UPPER_CASE_LONG.PCX",
                                   "lower_case_long.pcx",
                                   "with~tilde_long.qov",
                                   "DSC~1.PCX",
                                   "x.pcx.qov",
                                   "spaces in the middle.pcx",
                                   "1234567890.pcx",
                                   "emoji \xF0\x9F\x99\x82 face.pcx"};
    for (int i = 0; i < 40; ++i)
        names.push_back("picture number " + std::to_string(i * 37) + (i % 2 ? ".pcx" : ".QOV"));
    return names;
}

// What `dir /x` lists: the short name of each long name it has one for, and every short
// name it shows. Wine's console writes characters outside its code page as '?', so only
// names in ASCII can be paired with their short name.
struct Listing {
    std::map<std::string, std::string> shortOf;
    std::set<std::string> shortNames;
};

Listing DirX(const std::string &folder)
{
    // The scratch folder's path holds no quote.
    const std::string command = "wine cmd /c dir /x '" + WindowsPathOnZ(folder) + "' 2>/dev/null";
    Listing listing;
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return listing;
    // date  time  size  SHORT~1.EXT long name
    const std::regex line(R"(^\S+\s+\S+\s+\S+\s+[0-9,]+\s+(\S*~\S*) (.+?)\r?$)");
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) {
        std::smatch m;
        const std::string text = buffer;
        if (!std::regex_match(text.begin(), text.end() - (text.ends_with('\n') ? 1 : 0), m, line))
            continue;
        listing.shortNames.insert(m[1]);
        listing.shortOf[m[2]] = m[1];
    }
    return listing;
}

TEST(WineShortNames, AreTheOnesWineMakes)
{
    testsupport::TempDir dir;
    const std::string folder = NormalizePath(dir.Path());
    const std::vector<std::string> names = ManyNames();
    for (const std::string &name : names)
        testsupport::WriteFile(folder + "/" + name, std::string("old"));
    const Listing listing = DirX(folder);
    ASSERT_GT(listing.shortNames.size(), names.size() / 2) << "dir /x listed no short names";

    std::size_t paired = 0;
    for (const std::string &name : names) {
        const std::vector<std::string> ours = wine::ShortNames(name);
        if (const auto found = listing.shortOf.find(name); found != listing.shortOf.end()) {
            ++paired;
            EXPECT_NE(std::find(ours.begin(), ours.end(), found->second), ours.end())
                << name << ": Wine lists " << found->second;
        }
    }
    EXPECT_GT(paired, names.size() / 2);
    // Every short name Wine lists is one of ours, for names it cannot show too.
    std::set<std::string> all;
    for (const std::string &name : names)
        for (const std::string &s : wine::ShortNames(name))
            all.insert(s);
    for (const std::string &listed : listing.shortNames)
        EXPECT_TRUE(all.count(listed)) << listed << " is no short name of ours";
}

// The danger itself: a Windows program writing to the short name writes the long-named
// file. The window asks about it first; told No, it starts nothing.
TEST_F(WineConverter, AShortNameOfAnotherFileIsAskedAboutAndNoKeepsThatFile)
{
    Put("victim_longname.qov", std::vector<std::uint8_t>{'o', 'l', 'd'});
    const std::string alias = wine::ShortNames("victim_longname.qov").front();
    const std::string source = alias.substr(0, alias.size() - 3) + "pcx";
    const std::vector<std::uint8_t> picture = testsupport::Pcx8Bit(3, 3);
    Put(source, picture);
    StartBesideConverter(QOVPCX_WINDOWS_STANDIN);

    Select(form->FileListPCX, source);
    answers->Answer(MsgResult::No);
    form->BtnConvert->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QString::fromStdString(alias.substr(0, alias.size() - 3) + "qov") +
                  " is the Windows short name of victim_longname.qov. Overwrite it?");
    // Said Yes this time: the converter writes through the alias, into the long name.
    answers->Answer(MsgResult::Yes);
    form->BtnConvert->click();
    testsupport::WaitForContents(pics + "/victim_longname.qov", picture);
    EXPECT_EQ(testsupport::ReadFile(pics + "/victim_longname.qov"), picture);
    EXPECT_EQ(Names(form->FileListQOV), std::vector<std::string>{"victim_longname.qov"});
}

} // namespace
