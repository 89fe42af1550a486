/*
 * Checks that MountOfIn finds, in text laid out like /proc/self/mountinfo, the mount holding a
 * path, and that MountOf does the same for the live system, including for paths not yet created.
 */
#include "platform/mounts.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

// Fields run: mount id, parent id, device, root, mount point, options, optional fields, "-", type,
// source. "\040" is the escaped space in "/mnt/team share", the two /mnt/team lines stack with the
// later one on top, and the last line lacks fields and must be skipped.
constexpr char kMountInfo[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:26 / /mnt rw shared:2 - tmpfs tmpfs rw\n"
    "41 30 0:40 / /mnt/team\\040share rw,nosuid - fuse.smbnetfs smbnetfs rw,user_id=0\n"
    "42 30 0:41 / /mnt/team rw - fuse.sshfs ann@server:/srv/vok rw\n"
    "43 42 0:42 / /mnt/team rw - fuse.glusterfs 127.0.0.2:vokgv rw\n"
    "cut short without its fields\n";

TEST(MountsTest, TheLongestMountPointThatHoldsThePathAndTheLastOfAStack) {
  struct Case {
    const char* path;
    const char* mountPoint;
    const char* type;
  } const cases[] = {
      {"/home/ann/work", "/", "ext4"},
      {"/mnt", "/mnt", "tmpfs"},
      {"/mnt/teams", "/mnt", "tmpfs"},  // a name that merely begins like a mount point
      {"/mnt/team share/arch", "/mnt/team share", "fuse.smbnetfs"},
      {"/mnt/team/arch", "/mnt/team", "fuse.glusterfs"},  // mounted over the sshfs mount
  };
  for (const Case& c : cases) {
    const std::optional<MountInfo> mount = MountOfIn(kMountInfo, c.path);
    ASSERT_TRUE(mount) << c.path;
    EXPECT_EQ(mount->mountPoint, c.mountPoint) << c.path;
    EXPECT_EQ(mount->fileSystemType, c.type) << c.path;
  }
  // Empty text gives no mount at all.
  EXPECT_FALSE(MountOfIn("", "/x"));
}

TEST(MountsTest, MountOfAnExistingAndAStillMissingDirectory) {
  const std::optional<MountInfo> root = MountOf("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->mountPoint, "/");
  // A directory still to be made lies where its nearest existing parent does.
  const std::optional<MountInfo> missing = MountOf("/proc/no/such/dir/");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->fileSystemType, "proc");
}

}  // namespace
}  // namespace vok
