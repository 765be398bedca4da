// The road of a real Windows converter: the stand-in built with mingw-w64 as a 64-bit
// Windows program, started by the window through Wine, in a prefix of the build folder.
// Wine never sees a name of the user's: whatever the folder holds, only the target
// changes.

#include "AppTestSupport.h"

#include "app/Paths.h"

#include <QTest>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>

using namespace app;
using testsupport::WindowsPathOnZ;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every entry of a folder with its contents.
std::map<std::string, Bytes> Contents(const std::string &folder)
{
    std::map<std::string, Bytes> contents;
    std::unique_ptr<DIR, int (*)(DIR *)> stream(::opendir(folder.c_str()), ::closedir);
    while (const dirent *entry = stream ? ::readdir(stream.get()) : nullptr) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            contents[name] = testsupport::ReadFile(folder + "/" + name);
    }
    return contents;
}

// The short (8.3) names Wine gives the files of folder, as `dir /x` lists them.
std::set<std::string> ShortNames(const std::string &folder)
{
    // The scratch folder's path holds no quote.
    const std::string command = "wine cmd /c dir /x '" + WindowsPathOnZ(folder) + "' 2>/dev/null";
    std::set<std::string> names;
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return names;
    // date  time  size  SHORT~1.EXT long name
    const std::regex line(R"(^\S+\s+\S+\s+\S+\s+[0-9,]+\s+(\S*~\S*) .+$)");
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) {
        std::string text = buffer;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        std::smatch m;
        if (std::regex_match(text, m, line))
            names.insert(m[1]);
    }
    return names;
}

class WineConverter : public testsupport::FormFixture {
protected:
    WineConverter() : FormFixture({}) {}
    void TearDown() override
    {
        ::unsetenv("RIRERAV_RECORD");
        FormFixture::TearDown();
    }
    bool WaitUntilDone() const
    {
        return QTest::qWaitFor([&] { return form->RunningConversions() == 0; }, 120000);
    }
};

struct LookAlike {
    const char *what;
    std::string folder; // below the scratch folder
    // Another file of the folder, which a name resolved by Wine might have reached.
    std::string victim;
    // The PCX file converted; "ALIAS" stands for the victim's Windows short name.
    std::string name;
};

void PrintTo(const LookAlike &c, std::ostream *os)
{
    *os << c.what;
}

class WineLookAlikes : public WineConverter, public ::testing::WithParamInterface<LookAlike> {};

TEST_P(WineLookAlikes, OnlyTheTargetChanges)
{
    const LookAlike &c = GetParam();
    pics = NormalizePath(dir / c.folder);
    testsupport::MakeDir(pics);
    std::string name = c.name;
    if (!c.victim.empty()) {
        testsupport::WriteFile(pics + "/" + c.victim, std::string("victim"));
        if (const auto at = name.find("ALIAS"); at != std::string::npos) {
            const std::set<std::string> aliases = ShortNames(pics);
            ASSERT_EQ(aliases.size(), 1u) << "Wine gives " << c.victim << " no short name";
            const std::string alias = *aliases.begin();
            name.replace(at, 5, alias.substr(0, alias.rfind('.')));
        }
    }
    const Bytes picture = testsupport::Pcx8Bit(5, 3);
    Put(name, picture);
    const std::string target = name.substr(0, name.size() - 3) + "qov";
    std::map<std::string, Bytes> expected = Contents(pics);
    expected[target] = picture;
    const std::string record = root + "/record.txt";
    ::setenv("RIRERAV_RECORD", WindowsPathOnZ(record).c_str(), 1);
    StartBesideConverter(QOVPCX_WINDOWS_STANDIN);

    Select(form->FileListPCX, name);
    form->BtnConvert->click();
    ASSERT_TRUE(WaitUntilDone());
    EXPECT_EQ(Contents(pics), expected);
    EXPECT_TRUE(boxes.empty());
    // What reached the converter: the staged files by the program's own names.
    const Bytes got = testsupport::ReadFile(record);
    const std::regex staged(
        R"(Z:\\proc\\)" + std::to_string(::getpid()) +
        R"(\\fd\\[0-9]+\\source\.pcx\nZ:\\proc\\[0-9]+\\fd\\[0-9]+\\target\.qov\n)");
    EXPECT_TRUE(std::regex_match(std::string(got.begin(), got.end()), staged))
        << std::string(got.begin(), got.end());
    // No "Update": the converter's end reads the lists again.
    const std::vector<std::string> listed = Names(form->FileListQOV);
    EXPECT_NE(std::find(listed.begin(), listed.end(), target), listed.end());
}

INSTANTIATE_TEST_SUITE_P(
    Names, WineLookAlikes,
    ::testing::Values(
        LookAlike{"short name", "p", "victim_longname.qov", "ALIAS.pcx"},
        // Wine's case table and Qt's differ for these: KELVIN SIGN, ANGSTROM SIGN, OHM SIGN.
        LookAlike{"kelvin sign", "p", "Kelvin_\u212a_long.qov", "ALIAS.pcx"},
        LookAlike{"angstrom sign", "p", "\u212b_unit_long.qov", "ALIAS.pcx"},
        LookAlike{"ohm sign", "p", "\u2126hm_long_name.qov", "ALIAS.pcx"},
        LookAlike{"other case", "p", "A.QOV", "a.pcx"},
        // Wine reads "\xE2\x82" as one U+FFFD, as the name below holds.
        LookAlike{"invalid utf-8", "p", "\xE2\x82_trunc.qov", "\xEF\xBF\xBD_trunc.pcx"},
        LookAlike{"device name", "p", "", "CON.pcx"},
        LookAlike{"device with a number", "p", "", "com1.pcx"},
        LookAlike{"characters windows forbids", "p", "", "say \"hi\" a?b.pcx"},
        LookAlike{"folder ending in a dot", "v1.", "", "a.pcx"},
        LookAlike{"folder not utf-8", "bad\xff", "", "b.pcx"},
        LookAlike{"blanks and quotes", "it's my pics", "", "say 'hi' & go.pcx"},
        LookAlike{"not ascii", "Bilder \u0159", "", "Gr\u00fc\u00dfe \u65e5\u672c.PCX"}),
    [](const auto &info) { return testsupport::CaseName(info.param.what); });

// "Yes, overwrite" through Wine: the old target is replaced by what the converter wrote.
TEST_F(WineConverter, ReplacesTheTargetAfterAYes)
{
    const Bytes picture = testsupport::Pcx8Bit(4, 2);
    Put("sky.pcx", picture);
    testsupport::WriteFile(pics + "/sky.qov", std::string("old contents"));
    StartBesideConverter(QOVPCX_WINDOWS_STANDIN);

    Select(form->FileListPCX, "sky.pcx");
    answers->Answer(MsgResult::Yes);
    form->BtnConvert->click();
    ASSERT_TRUE(WaitUntilDone());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "File exists, do you want to overwrite?");
    EXPECT_EQ(testsupport::ReadFile(pics + "/sky.qov"), picture);
    EXPECT_TRUE(testsupport::StagingFoldersIn(pics).empty());
}

} // namespace
