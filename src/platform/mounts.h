// Which mount a path lies on, as the kernel lists its mounts (/proc/self/mountinfo).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vok {

struct MountInfo {
  std::string mountPoint;      // where it is mounted, e.g. "/mnt/share"
  std::string fileSystemType;  // e.g. "ext4", "cifs", "fuse.sshfs", "fuse.smbnetfs"
  std::string source;          // what is mounted, e.g. "//server/share", "user@host:/srv"
};

// The mount that holds path (an existing file or directory; symbolic links are resolved):
// the mount with the longest mount point that contains it, the last of them when several are
// stacked on one point. nullopt when path cannot be resolved or the list cannot be read.
std::optional<MountInfo> MountOf(const std::string& path);

// The same over the text of a mountinfo file, for a path already resolved (tests).
std::optional<MountInfo> MountOfIn(std::string_view mountinfo, const std::string& resolvedPath);

}  // namespace vok
