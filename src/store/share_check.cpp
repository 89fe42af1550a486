#include "store/share_check.h"

#include <map>
#include <mutex>
#include <string_view>

namespace vok {

namespace {

struct UnsafeClient {
  std::string_view type;  // as mountinfo names it
  std::string_view name;  // as users know it
  std::string_view why;
  std::string_view instead;
};

constexpr UnsafeClient kUnsafeClients[] = {
    {"fuse.smbnetfs", "smbnetfs",
     "two computers can both create the lock file at once, and it refuses to remove a file "
     "that is open",
     "the kernel's SMB client (mount -t cifs //SERVER/SHARE DIR)"},
    {"fuse.gvfsd-fuse", "gvfs (the desktop's network places)",
     "it cannot set a file's permission bits, and two computers can both create the lock file "
     "at once",
     "the kernel's SMB client (mount -t cifs //SERVER/SHARE DIR) for a Windows share, or sshfs "
     "for an SSH server"},
    {"fuse.rclone", "rclone", "two computers can both create the lock file at once",
     "sshfs, or the kernel's NFS or SMB client"},
};

}  // namespace

Status ShareRefusalFor(const std::string& dir, const MountInfo& mount) {
  for (const UnsafeClient& client : kUnsafeClients) {
    if (mount.fileSystemType != client.type) continue;
    return Status::Refused(
        "The archive " + dir + " lies on " + mount.mountPoint + " (" + mount.source +
        ", mounted with " + std::string(client.name) + ", file system " + mount.fileSystemType +
        "), which cannot hold the project's lock: " + std::string(client.why) +
        ". Nothing was changed. Mount the share with " + std::string(client.instead) +
        " instead (see \"Sharing an archive\" in the user guide).");
  }
  return Status::Ok();
}

Status ShareRefusal(const std::string& dir) {
  // Asked by the opening of a project, its transaction and its lock, once each in a command:
  // the mounts do not change meanwhile, so the mount list is read once per directory.
  static std::mutex mutex;
  static std::map<std::string, Status> known;
  std::lock_guard<std::mutex> hold(mutex);
  if (const auto it = known.find(dir); it != known.end()) return it->second;
  const std::optional<MountInfo> mount = MountOf(dir);
  return known.emplace(dir, mount ? ShareRefusalFor(dir, *mount) : Status::Ok()).first->second;
}

}  // namespace vok
