/*
 * Checks how a mount table becomes a list of drives and how each drive keeps a current directory.
 * ParseMountInfo is tested on plain text, so the mounts of the machine do not matter. The fixture
 * then gives Drives a list of scratch folders and changes directory among them. That list and the
 * working directory belong to the whole process, so the order of the calls in SetUp matters and
 * TearDown puts a plain list back.
 */
#include "AppTestSupport.h"

#include "app/Drives.h"
#include "app/Paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace app;
using testsupport::TempDir;

namespace {

// A container's and a desktop's mount table in one: only the root, the volumes under
// /media, /run/media, /mnt and /home from block devices or network shares are drives.
constexpr const char *kMountInfo =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
    "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=1k\n"
    "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "29 28 8:1 / /boot rw,relatime - ext4 /dev/sda1 rw\n"
    "30 28 8:3 / /home rw,relatime - ext4 /dev/sda3 rw\n"
    "31 28 8:17 / /media/ann/USB\\040STICK rw,nosuid shared:9 - vfat /dev/sdb1 rw\n"
    "32 28 254:0 /docker/hosts /etc/hosts rw - ext4 /dev/vda rw\n"
    "33 28 254:0 /srv/data /mnt/bound rw - ext4 /dev/vda rw\n"
    "34 28 0:40 / /mnt/share rw - nfs4 server:/export rw\n"
    "35 28 0:41 / /mnt/scratch rw - tmpfs tmpfs rw\n"
    "36 28 0:42 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "37 28 8:33 / /run/media/ann/CAMERA rw - exfat /dev/sdc1 rw\n"
    "38 28 0:43 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    // A name that is not UTF-8, with a tab and a backslash, and a share's blank.
    "39 28 8:49 / /media/ann/caf\xe9\\011\\134 rw - vfat /dev/sdd1 rw\n"
    "40 28 0:44 / /mnt/my\\040share rw - cifs //server/my\\040share rw\n";

TEST(Drives, MountedVolumesAreTheDrivesWithTheirLabels)
{
    // Labels are looked up by the decoded device name: the table's //server/my\040share finds the
    // label of "//server/my share".
    const auto drives = ParseMountInfo(kMountInfo, {{"/dev/sdb1", "MY STICK"},
                                                    {"/dev/vda", "root"},
                                                    {"/dev/sdd1", "\xe9t\xe9"},
                                                    {"//server/my share", "net"}});
    // The order is by the bytes of the path and not by the table: /mnt/my share comes before
    // /mnt/share, though its line is later, and USB comes before caf because capitals sort first.
    // In the mount points \040 is a blank, \011 a tab and \134 a backslash.
    const std::vector<DriveInfo> expected{{"/", "root"},
                                          {"/home", ""},
                                          {"/media/ann/USB STICK", "MY STICK"},
                                          {"/media/ann/caf\xe9\t\\", "\xe9t\xe9"},
                                          {"/mnt/my share", "net"},
                                          {"/mnt/share", ""},
                                          {"/run/media/ann/CAMERA", ""}};
    EXPECT_EQ(drives, expected);
}

TEST(Drives, TheRootIsADriveEvenWithoutAMountTable)
{
    EXPECT_EQ(ParseMountInfo(""), (std::vector<DriveInfo>{{"/", ""}}));
    EXPECT_EQ(ParseMountInfo("garbage line\n\n1 2 3\n"), (std::vector<DriveInfo>{{"/", ""}}));
}

TEST(Drives, ALineThatCannotBeReadIsLeftOut)
{
    // The middle line stops after its mount point, so it has no file system type or device to
    // judge by. The lines on both sides of it must still be read.
    const auto drives = ParseMountInfo("28 1 254:0 / / rw - ext4 /dev/vda rw\n"
                                       "31 28 8:17 / /media/cut\n"
                                       "37 28 8:33 / /media/CAMERA rw - exfat /dev/sdc1 rw\n");
    EXPECT_EQ(drives, (std::vector<DriveInfo>{{"/", ""}, {"/media/CAMERA", ""}}));
}

TEST(Drives, TheMachinesOwnListStartsWithTheRoot)
{
    const auto drives = ParseMountInfo(kMountInfo);
    // Calling front on an empty vector is undefined, so the test stops here if there is no drive.
    // In the table the root comes only fourth, after /proc, /sys and /dev.
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.front().root, "/");
}

class DriveDirectories : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::MakeDir(dir / "d1");
        testsupport::MakeDir(dir / "d1/sub");
        testsupport::MakeDir(dir / "d2");
        testsupport::MakeDir(dir / "d2/x");
        d1 = NormalizePath(dir / "d1");
        d2 = NormalizePath(dir / "d2");
        // The plain system call changes the directory without telling Drives. It comes before
        // SetList, so that the new list starts with d1/sub as the current directory.
        ASSERT_EQ(::chdir((d1 + "/sub").c_str()), 0);
        Drives::SetList({{"/", ""}, {d1, "one"}, {d2, "two"}});
    }
    // The list outlives the fixture, and later tests must not find drives whose folders are gone.
    void TearDown() override { Drives::SetList({{"/", ""}}); }
    TempDir dir;
    std::string d1, d2;
};

TEST_F(DriveDirectories, AtStartTheDriveOfTheCurrentDirectoryHasItAndTheOthersTheirRoot)
{
    // The current directory d1/sub lies below both d1 and the root, but only the deepest drive
    // gets it. The root drive therefore stays at its own root.
    EXPECT_EQ(Drives::CurrentDirOf(d1), GetCurrentDir());
    EXPECT_EQ(Drives::CurrentDirOf(d2), d2);
    EXPECT_EQ(Drives::CurrentDirOf("/"), "/");
}

TEST_F(DriveDirectories, TheDeepestDriveHoldsAPath)
{
    EXPECT_EQ(Drives::DriveOf(d1 + "/sub"), d1);
    EXPECT_EQ(Drives::DriveOf(d2), d2);
    EXPECT_EQ(Drives::DriveOf(dir.Path()), "/");
    EXPECT_EQ(Drives::DriveOf(d1 + "x"), "/"); // a neighbour whose name starts alike
}

TEST_F(DriveDirectories, EachDriveRemembersItsOwnCurrentDirectory)
{
    // One call changes the directory of the process and records it for the drive that holds it.
    // The entry of d1 keeps the d1/sub from SetUp.
    ASSERT_TRUE(SetCurrentDir(d2 + "/x"));
    EXPECT_EQ(GetCurrentDir(), d2 + "/x");
    EXPECT_EQ(Drives::CurrentDirOf(d2), d2 + "/x");
    EXPECT_EQ(Drives::CurrentDirOf(d1), d1 + "/sub");
}

TEST_F(DriveDirectories, AFailedChangeRecordsNothing)
{
    EXPECT_FALSE(SetCurrentDir(d2 + "/missing"));
    // Checked right after the failed change, because later calls may overwrite errno.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(Drives::CurrentDirOf(d2), d2);
    EXPECT_EQ(GetCurrentDir(), d1 + "/sub");
}

} // namespace
