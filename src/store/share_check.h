// Network file systems that cannot hold the project lock, recognised before anything is done.
//
// The lock (store/file_lock.h) rests on two promises of the file system between computers: a
// name created exclusively (a hard link, or an exclusive create) is created by one of them only,
// and a file can be removed, renamed and given permission bits while the program works on it.
// Some FUSE clients break them: smbnetfs creates "exclusively" on two computers at once and
// refuses to remove an open file; gvfs refuses chmod; rclone's exclusive create does not hold
// between computers. An archive on such a mount is refused at the first command, with the mount,
// its file system and what to use instead; nothing is created or changed.
//
// Recognised by the mount's file-system type (/proc/self/mountinfo), which these clients set:
// a probe from one computer cannot show that a create is not exclusive between two. Every other
// file system is accepted (the kernel's NFS and CIFS clients, sshfs, GlusterFS, local disks).
#pragma once

#include "platform/mounts.h"
#include "platform/status.h"

#include <string>

namespace vok {

// Refused, with the whole message, when dir (an archive directory, or the nearest existing
// directory above one still to be made) lies on a mount whose client cannot hold the lock; Ok
// otherwise, also when the mount cannot be told. The answer for a directory is kept for the
// rest of the process.
Status ShareRefusal(const std::string& dir);

// The same for a mount already found.
Status ShareRefusalFor(const std::string& dir, const MountInfo& mount);

}  // namespace vok
