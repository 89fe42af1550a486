/*
 * Tests the refusal of archives on mounts whose file system type cannot hold the lock.
 * ShareRefusalFor judges the mount it is given, while ShareRefusal takes only the path, and local
 * or not-yet-existing paths are accepted.
 */
#include "store/share_check.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

TEST(ShareCheckTest, OnlyClientsThatCannotHoldTheLockAreRefused) {
  struct Case {
    const char* type;
    bool refused;
  } const cases[] = {
      {"fuse.smbnetfs", true}, {"fuse.gvfsd-fuse", true}, {"fuse.rclone", true},
      {"fuse.sshfs", false},   {"fuse.glusterfs", false}, {"nfs4", false},
      {"nfs", false},          {"cifs", false},           {"smb3", false},
      {"ext4", false},         {"tmpfs", false},
  };
  for (const Case& c : cases) {
    // The mount point, file system type and source are given directly, so no real share is needed.
    const MountInfo mount{"/mnt/team", c.type, "//server/vok"};
    const Status status = ShareRefusalFor("/mnt/team/arch/", mount);
    EXPECT_EQ(status.refused(), c.refused) << c.type;
    if (!c.refused) continue;
    // One message: the archive, the mount, its file system, that nothing changed, what to use.
    for (const std::string part : {"/mnt/team/arch/", "/mnt/team (//server/vok", c.type,
                                   "Nothing was changed", "Mount the share with"}) {
      EXPECT_NE(status.message().find(part), std::string::npos) << c.type << ": " << part;
    }
  }
}

TEST(ShareCheckTest, ALocalDirectoryIsAccepted) {
  EXPECT_TRUE(ShareRefusal("/tmp/").ok());
  // A path that does not exist yet is accepted as well.
  EXPECT_TRUE(ShareRefusal("/no/such/archive/yet/").ok());
}

}  // namespace
}  // namespace vok
