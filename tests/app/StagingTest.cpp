// The staging folder on its own: made for its owner only, reached through the program's
// descriptor, removed with whatever a converter left in it, and the one move that puts a
// result in place, with renameat2's flags and in the ways of file systems without them.

#include "AppTestSupport.h"

#include "app/Listing.h"
#include "app/Paths.h"
#include "app/Staging.h"
#include "platform/Exceptions.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace app;

namespace {

using Bytes = std::vector<std::uint8_t>;

// What lies at path: a file's contents, a link's target, or its kind.
std::string Describe(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "nothing";
    if (S_ISLNK(st.st_mode)) {
        char target[4096] = {};
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        return "link to " + std::string(target, std::size_t(n > 0 ? n : 0));
    }
    if (S_ISDIR(st.st_mode))
        return "folder";
    const Bytes bytes = testsupport::ReadFile(path);
    return "file " + std::string(bytes.begin(), bytes.end());
}

class StagingBase : public ::testing::Test {
protected:
    // withoutFlags: the moves take the ways of file systems without renameat2's flags.
    void Prepare(bool withoutFlags)
    {
        detail::UseRenameFallbacks(withoutFlags);
        root = NormalizePath(dir.Path());
        pics = root + "/pics";
        testsupport::MakeDir(pics);
        testsupport::WriteFile(pics + "/a.pcx", std::string("picture"));
        testsupport::WriteFile(root + "/outside.txt", std::string("keep me"));
        source = ListedEntry{platform::Folder::Open(pics), pics, {}};
    }
    void TearDown() override { detail::UseRenameFallbacks(false); }

    // A staging folder holding the result "new" as target.qov.
    std::unique_ptr<StagingFolder> WithResult()
    {
        auto staging = std::make_unique<StagingFolder>(source);
        testsupport::WriteFile(staging->PathFor("target.qov"), std::string("new"));
        return staging;
    }

    testsupport::TempDir dir;
    std::string root, pics;
    ListedEntry source;
};

class StagingTest : public StagingBase, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { Prepare(GetParam()); }
};

TEST_P(StagingTest, IsForItsOwnerOnlyAndGoesWithWhateverIsInIt)
{
    std::string name;
    {
        StagingFolder staging(source);
        name = staging.Name();
        EXPECT_TRUE(name.starts_with(".qovpcx-")) << name;
        struct stat made {
        }, reached{};
        ASSERT_EQ(::lstat((pics + "/" + name).c_str(), &made), 0);
        EXPECT_TRUE(S_ISDIR(made.st_mode));
        EXPECT_EQ(made.st_mode & 07777, 0700u);
        ASSERT_EQ(::stat(staging.PathFor({}).c_str(), &reached), 0);
        EXPECT_EQ(reached.st_ino, made.st_ino);

        // What a converter may leave: files, a folder it took the rights to away from,
        // and the staging folder itself made read-only.
        const std::string inside = staging.PathFor({});
        testsupport::WriteFile(inside + "/left.tmp", std::string("x"));
        testsupport::MakeDir(inside + "/deep");
        testsupport::MakeDir(inside + "/deep/er");
        testsupport::WriteFile(inside + "/deep/er/file", std::string("x"));
        ASSERT_EQ(::symlink("../../outside.txt", (inside + "/deep/link").c_str()), 0);
        ::chmod((inside + "/deep/er").c_str(), 0500);
        ::chmod((inside + "/deep").c_str(), 0500);
        ::chmod(inside.c_str(), 0500);
    }
    EXPECT_EQ(Describe(pics + "/" + name), "nothing");
    EXPECT_EQ(Describe(root + "/outside.txt"), "file keep me");
    EXPECT_EQ(Describe(pics + "/a.pcx"), "file picture");
}

// Renamed away by someone who can write into the folder, it is still the one the
// converter reaches, and it is not mistaken for what took its name.
TEST_P(StagingTest, RenamedAwayItIsStillTheOneReachedAndNothingElseIsRemoved)
{
    auto staging = WithResult();
    const std::string name = staging->Name();
    ASSERT_EQ(::rename((pics + "/" + name).c_str(), (pics + "/moved").c_str()), 0);
    testsupport::MakeDir(pics + "/" + name);
    testsupport::WriteFile(pics + "/" + name + "/theirs", std::string("x"));
    EXPECT_EQ(Describe(staging->PathFor("target.qov")), "file new");
    EXPECT_EQ(staging->MoveInto("target.qov", "a.qov", std::nullopt), std::nullopt);
    staging.reset();
    EXPECT_EQ(Describe(pics + "/a.qov"), "file new");
    EXPECT_EQ(Describe(pics + "/" + name + "/theirs"), "file x");
}

struct MoveCase {
    const char *what;
    // Makes what stands at pics/a.qov when the user is asked; nothing to make for none.
    std::function<void(const std::string &target)> before;
    // Changes it before the move; none for no change.
    std::function<void(const std::string &target)> meanwhile;
    // What pics/a.qov is afterwards, and whether the move gave an entry in its way.
    std::string after;
    bool blocked;
};

void PrintTo(const MoveCase &c, std::ostream *os)
{
    *os << c.what;
}

class Moves : public StagingBase, public ::testing::WithParamInterface<std::tuple<MoveCase, bool>> {
protected:
    void SetUp() override { Prepare(std::get<1>(GetParam())); }
};

TEST_P(Moves, ReplaceOnlyWhatWasAgreedTo)
{
    const MoveCase &c = std::get<0>(GetParam());
    const std::string target = pics + "/a.qov";
    if (c.before)
        c.before(target);
    const std::optional<FolderEntry> agreed = EntryAt(*source.folder, "a.qov");
    if (c.meanwhile)
        c.meanwhile(target);
    auto staging = WithResult();
    const std::optional<FolderEntry> inTheWay = staging->MoveInto("target.qov", "a.qov", agreed);
    EXPECT_EQ(inTheWay.has_value(), c.blocked);
    if (inTheWay) {
        EXPECT_EQ(inTheWay, EntryAt(*source.folder, "a.qov")); // what stands there now
    }
    EXPECT_EQ(staging->HoldsFile("target.qov"), c.blocked);
    EXPECT_EQ(Describe(target), c.after);
    EXPECT_EQ(Describe(root + "/outside.txt"), "file keep me");
}

void AFile(const std::string &path)
{
    testsupport::WriteFile(path, std::string("old"));
}

void ALink(const std::string &path)
{
    ASSERT_EQ(::symlink("../outside.txt", path.c_str()), 0);
}

void Replaced(const std::string &path)
{
    testsupport::WriteFile(path + ".x", std::string("theirs"));
    ASSERT_EQ(::rename((path + ".x").c_str(), path.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Moves,
    ::testing::Combine(
        ::testing::Values(MoveCase{"nothing there", nullptr, nullptr, "file new", false},
                          MoveCase{"a file appeared", nullptr, AFile, "file old", true},
                          MoveCase{"a link appeared", nullptr, ALink, "link to ../outside.txt",
                                   true},
                          MoveCase{"the agreed file", AFile, nullptr, "file new", false},
                          MoveCase{"the agreed file written in place", AFile,
                                   [](const std::string &p) {
                                       testsupport::WriteFile(p, std::string("edit"));
                                   },
                                   "file new", false},
                          MoveCase{"the agreed link, as a link", ALink, nullptr, "file new", false},
                          MoveCase{"the agreed file replaced", AFile, Replaced, "file theirs",
                                   true},
                          MoveCase{"the agreed file swapped for a link", AFile,
                                   [](const std::string &p) {
                                       ::unlink(p.c_str());
                                       ALink(p);
                                   },
                                   "link to ../outside.txt", true},
                          MoveCase{"the agreed file removed", AFile,
                                   [](const std::string &p) { ::unlink(p.c_str()); }, "file new",
                                   false},
                          MoveCase{"a folder",
                                   [](const std::string &p) { testsupport::MakeDir(p); }, nullptr,
                                   "folder", true}),
        ::testing::Bool()),
    [](const auto &info) {
        return testsupport::CaseName(std::string(std::get<0>(info.param).what) +
                                     (std::get<1>(info.param) ? " without flags" : ""));
    });

INSTANTIATE_TEST_SUITE_P(Renames, StagingTest, ::testing::Bool(), [](const auto &info) {
    return std::string(info.param ? "WithoutFlags" : "WithFlags");
});

// A source is read only as the entry listed: what was put in its place is refused before
// anything is made.
TEST(ListedSourceTest, OpensOnlyTheEntryListed)
{
    testsupport::TempDir dir;
    const std::string pics = NormalizePath(dir.Path());
    testsupport::WriteFile(pics + "/a.pcx", std::string("picture"));
    testsupport::WriteFile(pics + "/secret", std::string("secret"));
    ASSERT_EQ(::symlink("a.pcx", (pics + "/link.pcx").c_str()), 0);
    const FolderRead read(pics);
    const std::vector<ListedFile> files = read.Files("*.pcx");
    ASSERT_EQ(files.size(), 2u);
    const auto entry = [&](const ListedFile &file) {
        return ListedEntry{read.Folder(), pics, file};
    };
    for (const ListedFile &file : files) {
        const ListedSource opened(entry(file));
        char buffer[16] = {};
        EXPECT_EQ(::pread(opened.Fd(), buffer, sizeof buffer, 0), 7) << file.name;
        EXPECT_STREQ(buffer, "picture");
    }
    ASSERT_EQ(::unlink((pics + "/link.pcx").c_str()), 0);
    ASSERT_EQ(::symlink("secret", (pics + "/link.pcx").c_str()), 0);
    ASSERT_EQ(::rename((pics + "/secret").c_str(), (pics + "/a.pcx").c_str()), 0);
    for (const ListedFile &file : files)
        EXPECT_THROW(ListedSource{entry(file)}, platform::Exception) << file.name;
}

} // namespace
