/*
 * Pins down the path helpers with literal paths, mostly ones that need not exist, because
 * normalising, joining, splitting and IsUnder are expected to work on the text alone. The
 * current-directory and FindOnPath tests do touch the disk, each inside its own TempDir.
 */
#include "AppTestSupport.h"

#include "app/Paths.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace app;

namespace {

struct NormalizeCase {
    std::string in, out;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NormalizeCase; without it a failing case would be shown as raw bytes.
void PrintTo(const NormalizeCase &c, std::ostream *os)
{
    *os << c.in;
}

class NormalizePathTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizePathTest, GivesTheAbsolutePathByName)
{
    EXPECT_EQ(NormalizePath(GetParam().in), GetParam().out);
}

// In "/a/../.." the first ".." cancels "a" and the second, already at the root, is dropped. The
// last case holds bytes that are not UTF-8, which must come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Paths, NormalizePathTest,
    ::testing::Values(NormalizeCase{"/", "/"}, NormalizeCase{"//", "/"},
                      NormalizeCase{"/a/b/", "/a/b"}, NormalizeCase{"/a//b/./c", "/a/b/c"},
                      NormalizeCase{"/a/b/../c", "/a/c"}, NormalizeCase{"/..", "/"},
                      NormalizeCase{"/a/../..", "/"}, NormalizeCase{"/my pics/x", "/my pics/x"},
                      NormalizeCase{"/bad\xff/\xfe", "/bad\xff/\xfe"}));

TEST(Paths, RelativePathsStartAtTheCurrentDirectory)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    const std::string here = GetCurrentDir();
    EXPECT_EQ(NormalizePath("x/y/.."), here + "/x");
    EXPECT_EQ(NormalizePath(""), here);
}

TEST(Paths, JoinAndSplitKeepOneSeparator)
{
    EXPECT_EQ(JoinPath("/pics", "a.pcx"), "/pics/a.pcx");
    EXPECT_EQ(JoinPath("/", "a.pcx"), "/a.pcx");
    EXPECT_EQ(ExtractFileDir("/pics/a.pcx"), "/pics");
    EXPECT_EQ(ExtractFileDir("/a.pcx"), "/");
    EXPECT_EQ(ExtractFileName("/pics/a b.pcx"), "a b.pcx");
}

TEST(Paths, IsUnderComparesWholeFolderNames)
{
    EXPECT_TRUE(IsUnder("/", "/anything"));
    EXPECT_TRUE(IsUnder("/media/usb", "/media/usb"));
    EXPECT_TRUE(IsUnder("/media/usb", "/media/usb/x"));
    // "/media/usb" is a plain string prefix of "/media/usb2", so a bare prefix comparison would
    // fail here.
    EXPECT_FALSE(IsUnder("/media/usb", "/media/usb2"));
    EXPECT_FALSE(IsUnder("/media/usb", "/media"));
}

TEST(Paths, DisplayNameReplacesBytesThatAreNotUtf8)
{
    EXPECT_EQ(DisplayName("caf\xc3\xa9.pcx"), QString::fromUtf8("café.pcx"));
    const QString shown = DisplayName("bad\xff.pcx");
    EXPECT_EQ(shown, QString("bad") + QChar(0xFFFD) + ".pcx");
}

TEST(Paths, FindOnPathTakesTheFirstExecutableInAnAbsoluteFolder)
{
    testsupport::TempDir dir;
    for (const char *folder : {"bin", "later", "prog dir"})
        testsupport::MakeDir(dir / folder);
    testsupport::WriteExecutable(dir / "bin/wine", "#!/bin/sh\n");
    testsupport::WriteExecutable(dir / "later/wine", "#!/bin/sh\n");
    testsupport::WriteFile(dir / "prog dir/wine", "not executable");
    const std::string bin = dir / "bin";
    // "/" binds tighter than "+", so each folder is joined before the list is built. The file in
    // "prog dir" is passed over as not executable, then "bin" wins over "later" by order.
    EXPECT_EQ(FindOnPath("wine", dir / "prog dir:" + bin + ":" + dir / "later"), bin + "/wine");
    EXPECT_EQ(FindOnPath("wine", "relative:" + dir / "later"), dir / "later/wine");
    EXPECT_EQ(FindOnPath("wine", ""), "");
}

} // namespace
