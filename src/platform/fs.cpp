/*
 * Wraps the Linux file system calls the program uses in FileOps. Its methods return
 * std::error_code and retry EINTR where the call allows it. On these primitives it builds
 * directory listings, whole-file reads, replacement of a file through a TempFile in the target's
 * directory, and syncs. Fs() gives the FileOps in force: the process default, unless a
 * ScopedFileOps has installed another. Reads in directories not known to be local can go through a
 * fresh hard link made by FreshNames, and stale-handle errors are retried after growing pauses.
 */
#include "platform/fs.h"

#include "platform/program_files.h"
#include "platform/side_by_side.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace vok {

namespace {

[[nodiscard]] std::error_code LastError() {
  // Reads errno, so it must run right after the failing call, before anything else can change
  // errno.
  return std::error_code(errno, std::system_category());
}

[[nodiscard]] std::error_code ErrorOf(int code) {
  return std::error_code(code, std::system_category());
}

bool IsStale(const std::error_code& ec) {
  return ec == std::error_code(ESTALE, std::system_category());
}

// Only the file-type bits decide; FIFOs, sockets and devices all become Other.
FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::SymbolicLink;
  return FileKind::Other;
}

std::int64_t Nanoseconds(const struct timespec& time) {
  // Example: 2 seconds and 5 nanoseconds give 2000000005.
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

void FillStatus(const struct stat& st, FileStatus& status) {
  status.kind = KindOf(st.st_mode);
  // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file-type bits.
  status.mode = st.st_mode & 07777;
  status.uid = st.st_uid;
  status.gid = st.st_gid;
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.device = st.st_dev;
  status.inode = st.st_ino;
  status.links = st.st_nlink;
  status.modifiedNs = Nanoseconds(st.st_mtim);
  status.changedNs = Nanoseconds(st.st_ctim);
}

int SystemFlags(unsigned flags) {
  // Descriptors are never passed on to child processes. Read-write wins over write-only when both
  // flags are given; neither means read-only.
  int f = O_CLOEXEC;
  if (flags & kOpenReadWrite) {
    f |= O_RDWR;
  } else if (flags & kOpenWrite) {
    f |= O_WRONLY;
  } else {
    f |= O_RDONLY;
  }
  if (flags & kOpenCreate) f |= O_CREAT;
  if (flags & kOpenExclusive) f |= O_EXCL;
  if (flags & kOpenTruncate) f |= O_TRUNC;
  if (flags & kOpenNoFollow) f |= O_NOFOLLOW;
  if (flags & kOpenNonBlocking) f |= O_NONBLOCK;
  if (flags & kOpenDirectory) f |= O_DIRECTORY;
  if (flags & kOpenAppend) f |= O_APPEND;
  return f;
}

FileOps& DefaultOps() {
  static FileOps ops;
  return ops;
}

// Holds the FileOps installed by the innermost ScopedFileOps; null means the process default.
FileOps* current = nullptr;

// Fills the attributes of entries[begin, end) from one fstatat each.
void StatEntries(int dirFd, std::vector<DirEntry>& entries, size_t begin, size_t end) {
  // fstatat with no flags follows symbolic links, so a link reports the attributes of what it
  // points to.
  for (size_t i = begin; i < end; ++i) {
    DirEntry& entry = entries[i];
    struct stat st;
    if (::fstatat(dirFd, entry.name.c_str(), &st, 0) == 0) {
      entry.directory = S_ISDIR(st.st_mode);
      // system marks anything that is neither a regular file nor a directory.
      entry.system = !S_ISREG(st.st_mode) && !entry.directory;
      // readOnly means no write bit at all, for owner, group or others.
      entry.readOnly = (st.st_mode & 0222) == 0;
      entry.size = static_cast<std::uint64_t>(st.st_size);
      entry.device = st.st_dev;
      entry.inode = st.st_ino;
      entry.modifiedNs = Nanoseconds(st.st_mtim);
      entry.changedNs = Nanoseconds(st.st_ctim);
    } else {
      // A dangling link or an entry that vanished meanwhile: nothing the program may use.
      entry.system = true;
    }
  }
}

// Below this many entries a listing stats on the calling thread alone.
constexpr size_t kParallelStatThreshold = 4096;

constexpr char kAclAccess[] = "system.posix_acl_access";

// Copies what remains of from into to.
[[nodiscard]] std::error_code CopyContent(FileOps& ops, int from, int to) {
  // Reads 128 KiB at a time; a read of 0 bytes marks the end of from.
  std::vector<char> buffer(1 << 17);
  for (;;) {
    std::size_t got = 0;
    if (auto ec = ops.Read(from, buffer.data(), buffer.size(), got)) return ec;
    if (got == 0) return {};
    if (auto ec = ops.Write(to, buffer.data(), got)) return ec;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Primitives

std::error_code FileOps::Open(const std::string& path, unsigned flags, unsigned mode, int& fd) {
  // The open is repeated while a signal interrupts it.
  do {
    fd = ::open(path.c_str(), SystemFlags(flags), static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? LastError() : std::error_code();
}

std::error_code FileOps::Close(int fd) {
  // Linux releases the descriptor also when close reports an error: never retried.
  return ::close(fd) != 0 && errno != EINTR ? LastError() : std::error_code();
}

// A short read is not repeated, so got may be less than size; 0 means end of file.
std::error_code FileOps::Read(int fd, char* buffer, std::size_t size, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return LastError();
  }
}

std::error_code FileOps::ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t size,
                                std::size_t& got) {
  for (;;) {
    // pread leaves the file offset where it was, so reads at offsets do not disturb sequential
    // Read calls on the same descriptor.
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return LastError();
  }
}

std::error_code FileOps::Write(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    // A write that accepts nothing would loop forever, so it counts as EIO; a short write
    // continues from where it stopped.
    if (n == 0) return ErrorOf(EIO);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code FileOps::Sync(int fd) {
  return ::fsync(fd) != 0 ? LastError() : std::error_code();
}

std::error_code FileOps::SyncFileSystem(int fd) {
  // syncfs flushes the whole file system that fd lives on, not just fd.
  return ::syncfs(fd) != 0 ? LastError() : std::error_code();
}

std::error_code FileOps::Status(int fd, FileStatus& status) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return LastError();
  FillStatus(st, status);
  return {};
}

std::error_code FileOps::SetMode(int fd, unsigned mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode)) != 0 ? LastError() : std::error_code();
}

std::error_code FileOps::SetOwner(int fd, int uid, int gid) {
  return ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0 ? LastError()
                                                                             : std::error_code();
}

std::error_code FileOps::CopyAccessControl(int from, int to) {
  char value[4096];
  // The access list is copied as raw extended-attribute bytes. A list larger than 4096 bytes makes
  // fgetxattr fail with ERANGE, which is returned.
  const ssize_t n = ::fgetxattr(from, kAclAccess, value, sizeof value);
  if (n < 0) {
    // No list beyond the permission bits, or a file system without them: nothing to give.
    if (errno == ENODATA || errno == ENOTSUP || errno == ENOSYS) return {};
    return LastError();
  }
  if (::fsetxattr(to, kAclAccess, value, static_cast<size_t>(n), 0) != 0) return LastError();
  return {};
}

std::error_code FileOps::LockExclusive(int fd, bool wait) {
  for (;;) {
    // With wait false, LOCK_NB is added, so a lock held elsewhere fails at once instead of
    // blocking.
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return {};
    if (errno != EINTR) return LastError();
  }
}

std::error_code FileOps::PathStatus(const std::string& path, bool followLinks, FileStatus& status) {
  struct stat st;
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) {
    status = FileStatus();
    // A path that does not exist, or whose parent is not a directory, is not an error: status is
    // reset to its default and the caller tests its kind.
    return errno == ENOENT || errno == ENOTDIR ? std::error_code() : LastError();
  }
  FillStatus(st, status);
  return {};
}

std::error_code FileOps::Link(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str()) != 0 ? LastError() : std::error_code();
}

std::error_code FileOps::Rename(const std::string& from, const std::string& to, bool replace) {
  // Without replace, RENAME_NOREPLACE makes the rename fail with EEXIST when to exists.
  const int rc = replace
                     ? ::rename(from.c_str(), to.c_str())
                     : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  return rc != 0 ? LastError() : std::error_code();
}

std::error_code FileOps::Unlink(const std::string& path) {
  return ::unlink(path.c_str()) != 0 ? LastError() : std::error_code();
}

std::error_code FileOps::ReadLink(const std::string& path, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return LastError();
    // readlink adds no terminating null and truncates silently, so a result that fills the buffer
    // is read again with twice the room: 256, 512, 1024 and so on.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      target = std::move(buffer);
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::error_code FileOps::SetPathMode(const std::string& path, unsigned mode) {
  // AT_SYMLINK_NOFOLLOW keeps the call from following a symbolic link at path.
  return ::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(mode), AT_SYMLINK_NOFOLLOW) != 0
             ? LastError()
             : std::error_code();
}

std::error_code FileOps::MakeDirectory(const std::string& path, unsigned mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 ? LastError() : std::error_code();
}

std::error_code FileOps::RemoveDirectory(const std::string& path) {
  return ::rmdir(path.c_str()) != 0 ? LastError() : std::error_code();
}

std::error_code FileOps::SetCurrentDirectory(const std::string& path) {
  return ::chdir(path.c_str()) != 0 ? LastError() : std::error_code();
}

std::string FileOps::CurrentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) {
      // The string is cut at its terminating null. Any error other than ERANGE gives the empty
      // string.
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::error_code FileOps::IsLocalFileSystem(int fd, bool& local) {
  struct statfs info;
  if (::fstatfs(fd, &info) != 0) return LastError();
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      local = true;
      break;
    default:
      local = false;  // network shares, FUSE, and whatever is not known to be local
  }
  return {};
}

std::error_code FileOps::ReadDirectory(const std::string& dir, std::vector<DirEntry>& entries,
                                       bool withAttributes) {
  // A listing that met a stale handle (a network client's, of a directory changed by another
  // client) is made again from its start.
  for (int attempt = 0;; ++attempt) {
    // Each attempt rebuilds the list from nothing, because ListOnce clears entries first; after
    // kStaleRetries retries the stale error is returned.
    const std::error_code ec = ListOnce(dir, entries, withAttributes);
    if (!IsStale(ec) || attempt >= kStaleRetries) return ec;
    PauseAfterStale(attempt);
  }
}

std::error_code FileOps::ListOnce(const std::string& dir, std::vector<DirEntry>& entries,
                                  bool withAttributes) {
  entries.clear();
  DIR* handle = ::opendir(DirectoryOrCurrent(dir).c_str());
  if (!handle) return LastError();
  const int dirFd = ::dirfd(handle);
  // errno is cleared because readdir returns null both at the end and on an error, and only errno
  // tells the two apart.
  errno = 0;
  while (struct dirent* e = ::readdir(handle)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    // Names starting with a dot count as hidden; readdir gives no empty names, so name[0] exists.
    entry.hidden = name[0] == '.';
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
  }
  const int readError = errno;
  if (!withAttributes) {
    ::closedir(handle);
    return readError ? ErrorOf(readError) : std::error_code();
  }
  // The attributes cost one system call per entry, which dominates the listing of a big archive
  // directory; spread them over the processors (each thread works on its own slice).
  const size_t threads = std::min<size_t>(entries.size() < kParallelStatThreshold
                                              ? 1
                                              : std::max(1u, std::thread::hardware_concurrency()),
                                          4);
  // Below 4096 entries all stats run on this thread. Example: 10000 entries on 8 processors give
  // min(8, 4) = 4 threads.
  if (threads <= 1) {
    StatEntries(dirFd, entries, 0, entries.size());
  } else {
    std::vector<std::thread> workers;
    // The slice is rounded up so the slices cover every entry: 10000 entries give 2500 each, 10001
    // give 2501. The calling thread takes the first slice and the workers take the rest. The
    // vector is not resized while they run and each thread writes only its own elements.
    const size_t slice = (entries.size() + threads - 1) / threads;
    for (size_t t = 1; t < threads; ++t) {
      const size_t begin = std::min(entries.size(), t * slice);
      const size_t end = std::min(entries.size(), begin + slice);
      workers.emplace_back(StatEntries, dirFd, std::ref(entries), begin, end);
    }
    StatEntries(dirFd, entries, 0, std::min(entries.size(), slice));
    // Every worker is joined before the handle is closed, since all of them use its descriptor.
    for (auto& worker : workers) worker.join();
  }
  ::closedir(handle);
  return readError ? ErrorOf(readError) : std::error_code();
}

std::error_code FileOps::ForEachDirectoryEntry(
    const std::string& dir,
    const std::function<void(std::string_view name, EntryKind kind)>& each) {
  DIR* handle = ::opendir(DirectoryOrCurrent(dir).c_str());
  if (!handle) return LastError();
  errno = 0;
  // The name view points into the directory stream's buffer and is valid only during the callback.
  while (struct dirent* e = ::readdir(handle)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::Other;
    // d_type comes without a stat. File systems that do not fill it give DT_UNKNOWN, which the
    // caller must resolve; FIFOs, sockets and devices become Other.
    switch (e->d_type) {
      case DT_UNKNOWN:
        kind = EntryKind::Unknown;
        break;
      case DT_REG:
        kind = EntryKind::Regular;
        break;
      case DT_DIR:
        kind = EntryKind::Directory;
        break;
      case DT_LNK:
        kind = EntryKind::Link;
        break;
      default:
        break;
    }
    each(name, kind);
    // errno is cleared again because the callback may have set it, and a leftover value would pass
    // for a readdir error.
    errno = 0;
  }
  const int readError = errno;
  ::closedir(handle);
  return readError ? ErrorOf(readError) : std::error_code();
}

// ---------------------------------------------------------------------------------------------
// Operations

std::vector<DirEntry> FileOps::ListDirectory(const std::string& dir) {
  std::vector<DirEntry> entries;
  // Any error gives an empty list, which the caller cannot tell apart from an empty directory.
  if (ReadDirectory(dir, entries)) entries.clear();
  return entries;
}

bool FileOps::FileExists(const std::string& path) {
  FileStatus status;
  // Follows symbolic links, so a link to a regular file counts as a file; DirectoryExists does the
  // same for directories.
  return !PathStatus(path, true, status) && status.kind == FileKind::Regular;
}

bool FileOps::DirectoryExists(const std::string& path) {
  FileStatus status;
  return !PathStatus(path, true, status) && status.kind == FileKind::Directory;
}

bool FileOps::IsReadOnly(const std::string& path) {
  // A missing path, or any error from the stat, counts as not read-only.
  FileStatus status;
  return !PathStatus(path, true, status) && status.kind != FileKind::Missing &&
         !status.HasWriteBit();
}

std::error_code FileOps::SetReadOnly(const std::string& path, bool readOnly) {
  FileStatus status;
  // The path itself is examined without following links: a link gives ELOOP, and anything other
  // than a regular file gives EINVAL.
  if (auto ec = PathStatus(path, false, status)) return ec;
  switch (status.kind) {
    case FileKind::Missing:
      return ErrorOf(ENOENT);
    case FileKind::SymbolicLink:
      return ErrorOf(ELOOP);
    case FileKind::Regular:
      break;
    default:
      return ErrorOf(EINVAL);
  }
  // Read-only clears every write bit, while writable adds only the owner's. Example: 0664 becomes
  // 0444, and 0444 becomes 0644. An unchanged mode makes no call.
  const unsigned mode = readOnly ? (status.mode & ~0222u) : (status.mode | 0200u);
  if (mode == status.mode) return {};
  return SetPathMode(path, mode);
}

std::error_code FileOps::DeleteFile(const std::string& path) {
  return Unlink(path);
}

std::error_code FileOps::CreateDirectory(const std::string& path) {
  // mkdir narrows 0777 further by the process umask.
  return MakeDirectory(path, 0777);
}

namespace {

// One reading of the open file fd to its end; status receives what fstat gave when it began.
// A file larger than limit, or one that grows past it while it is read, is not read: EFBIG.
[[nodiscard]] std::error_code ReadToEnd(FileOps& ops, int fd, std::string& bytes,
                                        FileStatus& status, std::uint64_t limit = UINT64_MAX) {
  bytes.clear();
  if (auto ec = ops.Status(fd, status)) return ec;
  if (status.kind != FileKind::Regular)
    return ErrorOf(status.kind == FileKind::Directory ? EISDIR : EINVAL);
  // A file already over limit is refused before any byte is read.
  if (status.size > limit) return ErrorOf(EFBIG);
  // One byte more than the size (and at most one past the limit), so that the end is seen
  // without growing the buffer. No limit at all must not wrap around to a buffer of nothing.
  const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
  // Example: size 40 with limit 50 gives a 41-byte buffer. If the file grows, the buffer stops at
  // 51 bytes, and filling it shows more than the limit, so EFBIG.
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, status.size + 1)));
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > limit) {
        bytes.clear();
        return ErrorOf(EFBIG);
      }
      // The file grew meanwhile, or gives no size (the files of /proc): a page at least, so that
      // a small file of unknown size takes one more read, not one per doubling.
      bytes.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max<std::uint64_t>(bytes.size() * 2, 4096), cap)));
    }
    std::size_t got = 0;
    if (auto ec = ops.Read(fd, bytes.data() + used, bytes.size() - used, got)) {
      bytes.clear();
      return ec;
    }
    if (got == 0) break;
    used += got;
  }
  if (used > limit) {
    bytes.clear();
    return ErrorOf(EFBIG);
  }
  bytes.resize(used);
  return {};
}

}  // namespace

std::error_code FileOps::ReadWholeFile(const std::string& path, bool noFollow, std::string& bytes,
                                       FileStatus* statusOut) {
  return ReadWholeFileAtMost(path, noFollow, UINT64_MAX, bytes, statusOut);
}

std::error_code FileOps::ReadWholeFileAtMost(const std::string& path, bool noFollow,
                                             std::uint64_t limit, std::string& bytes,
                                             FileStatus* statusOut) {
  for (int attempt = 0;; ++attempt) {
    bytes.clear();
    FileHandle in;
    // O_NONBLOCK keeps the open from waiting on a FIFO; ReadToEnd then refuses anything that is
    // not a regular file.
    std::error_code ec =
        in.Open(*this, path, kOpenRead | kOpenNonBlocking | (noFollow ? kOpenNoFollow : 0u));
    FileStatus status;
    if (!ec) ec = ReadToEnd(*this, in.get(), bytes, status, limit);
    // A stale handle reopens the file by its path and reads it again from the start, up to
    // kStaleRetries times.
    if (IsStale(ec) && attempt < kStaleRetries) {
      PauseAfterStale(attempt);
      continue;
    }
    // statusOut is written only on success.
    if (!ec && statusOut) *statusOut = status;
    return ec;
  }
}

std::error_code FileOps::ReadFreshly(const std::string& path, std::string& bytes,
                                     FileStatus* statusOut, std::uint64_t limit) {
  bytes.clear();
  // In directories not known to be local, Take makes a new hard link to the file and the file is
  // read through that name. Release removes the link after every attempt.
  FreshNames fresh(DirectoryPart(path));
  for (int attempt = 0;; ++attempt) {
    const std::string name = fresh.Take(path);
    // A local disk, a file system without hard links, or a missing file: read by the name.
    if (name == path) return ReadWholeFileAtMost(path, true, limit, bytes, statusOut);
    FileStatus status;
    std::error_code ec;
    {
      FileHandle in;
      ec = in.Open(*this, name, kOpenRead | kOpenNonBlocking | kOpenNoFollow);
      if (!ec) ec = ReadToEnd(*this, in.get(), bytes, status, limit);
    }
    // Closed before it is removed: some clients refuse to remove an open file.
    fresh.Release(name, path);
    // The size fstat gave at the start must equal the bytes read; a difference counts as EIO and
    // is retried like a stale handle.
    if (!ec && bytes.size() != status.size) ec = ErrorOf(EIO);  // cut short: read again
    if (ec && (IsStale(ec) || ec == std::errc::io_error) && attempt < kStaleRetries) {
      PauseAfterStale(attempt);
      continue;
    }
    if (ec) {
      bytes.clear();
      return ec;
    }
    if (statusOut) *statusOut = status;
    return {};
  }
}

bool FileOps::OnServer(const std::string& path) {
  std::string none;
  // With limit 0 nothing is read: an empty file reads without error and a longer one fails with
  // EFBIG, and both count as present. Only ENOENT means absent, so every other error also gives
  // true.
  return ReadFreshly(path, none, nullptr, 0) != std::errc::no_such_file_or_directory;
}

std::error_code FileOps::CopyToTemp(const std::string& src, const std::string& dir, TempFile& temp,
                                    FileStatus& sourceStatus) {
  FileHandle in;
  // The source is opened without following a link and without blocking on a FIFO; only a regular
  // file is copied.
  if (auto ec = in.Open(*this, src, kOpenRead | kOpenNoFollow | kOpenNonBlocking)) return ec;
  if (auto ec = Status(in.get(), sourceStatus)) return ec;
  if (sourceStatus.kind != FileKind::Regular) {
    return ErrorOf(sourceStatus.kind == FileKind::Directory ? EISDIR : EINVAL);
  }
  // The temporary file is created in dir with mode 0600. Its descriptor stays open after the copy
  // for the caller to finish.
  if (auto ec = temp.Create(dir, 0600)) return ec;
  return CopyContent(*this, in.get(), temp.fd());
}

std::error_code FileOps::CopyFile(const std::string& src, const std::string& dst) {
  FileStatus target;
  if (auto ec = PathStatus(dst, false, target)) return ec;
  if (target.kind == FileKind::Directory) return ErrorOf(EISDIR);
  TempFile temp;
  FileStatus source;
  // The temporary file is made in dst's directory, so the final rename stays within one file
  // system and replaces dst in one step. source.mode & 0777 drops setuid, setgid and sticky.
  if (auto ec = CopyToTemp(src, DirectoryPart(dst), temp, source)) return ec;
  if (auto ec = SetMode(temp.fd(), source.mode & 0777)) return ec;
  // The content is flushed before the rename, so dst never names a file whose bytes are not yet on
  // disk.
  if (auto ec = Sync(temp.fd())) return ec;
  if (auto ec = temp.CloseFile()) return ec;
  return temp.MoveOver(dst);
}

std::error_code FileOps::ReplaceFile(const std::string& path, const std::string& bytes,
                                     unsigned newMode,
                                     const std::function<std::error_code()>& beforeRename) {
  return ReplaceFile(path, std::vector<std::string_view>{bytes}, newMode, beforeRename);
}

std::error_code FileOps::ReplaceFile(const std::string& path,
                                     const std::vector<std::string_view>& pieces, unsigned newMode,
                                     const std::function<std::error_code()>& beforeRename) {
  TempFile temp;
  // The temporary file sits in path's directory, so the later rename stays within one file system.
  if (auto ec = temp.Create(DirectoryPart(path), 0600)) return ec;
  return ReplaceFileThrough(temp, path, pieces, newMode, beforeRename);
}

std::error_code FileOps::ReplaceFileThrough(TempFile& temp, const std::string& path,
                                            const std::vector<std::string_view>& pieces,
                                            unsigned newMode,
                                            const std::function<std::error_code()>& beforeRename) {
  FileStatus old;
  // lstat: a symbolic link at path is replaced by the new file, not followed, and the new file
  // gets newMode.
  if (auto ec = PathStatus(path, false, old)) return ec;
  if (old.kind == FileKind::Directory) return ErrorOf(EISDIR);
  // The permission bits refuse nothing to root; a read-only file refuses the write all the same.
  if (old.kind == FileKind::Regular && !old.HasWriteBit()) return ErrorOf(EACCES);
  // Only a regular file being replaced passes on its owner, group, mode and access list; anything
  // else gets newMode.
  const bool keep = old.kind == FileKind::Regular;
  if (!temp.exists() || temp.fd() < 0) return ErrorOf(EBADF);
  if (!keep) {
    if (auto ec = SetMode(temp.fd(), newMode & 07777)) return ec;
  } else {
    // Owner and group first: a change of owner clears the setgid bit, which the mode then sets.
    if (old.uid != static_cast<unsigned>(::geteuid()) ||
        old.gid != static_cast<unsigned>(::getegid())) {
      if (SetOwner(temp.fd(), static_cast<int>(old.uid), static_cast<int>(old.gid))) {
        // Only root may give a file away; keep at least the group when allowed.
        static_cast<void>(SetOwner(temp.fd(), -1, static_cast<int>(old.gid)));
      }
    }
    if (auto ec = SetMode(temp.fd(), old.mode & 07777)) return ec;
    FileHandle oldHandle;
    // If the old file cannot be opened, its access list is simply not copied; a failed copy stops
    // the replacement.
    if (!oldHandle.Open(*this, path, kOpenRead | kOpenNoFollow | kOpenNonBlocking)) {
      if (auto ec = CopyAccessControl(oldHandle.get(), temp.fd())) return ec;
    }
  }
  {
    // Pieces below this size are gathered, so that a file of many small pieces takes few
    // writes; bigger ones are written where they stand.
    constexpr std::size_t kGather = 64 * 1024;
    std::string gathered;
    for (const std::string_view piece : pieces) {
      // Example: pieces of 10, 60 and 100 KiB. The 10 is gathered; the 60 would overflow, so the
      // 10 is written and the 60 gathered; the 100 flushes the 60 and is then written where it
      // stands, three writes in all.
      if (gathered.size() + piece.size() <= kGather) {
        gathered.append(piece);
        continue;
      }
      if (!gathered.empty()) {
        if (auto ec = Write(temp.fd(), gathered.data(), gathered.size())) return ec;
        gathered.clear();
      }
      if (piece.size() >= kGather) {
        if (auto ec = Write(temp.fd(), piece.data(), piece.size())) return ec;
      } else {
        gathered.append(piece);
      }
    }
    if (!gathered.empty()) {
      if (auto ec = Write(temp.fd(), gathered.data(), gathered.size())) return ec;
    }
  }
  // The order matters. The bytes are synced and the file closed before beforeRename runs, the
  // rename then replaces path in one step, and the directory sync makes the new name durable.
  // Until the rename succeeds, path stays as it was, and temp's destructor removes the temporary
  // file.
  if (auto ec = Sync(temp.fd())) return ec;
  if (auto ec = temp.CloseFile()) return ec;
  if (beforeRename) {
    // An error from beforeRename stops the replacement before path is touched.
    if (auto ec = beforeRename()) return ec;
  }
  if (auto ec = temp.MoveOver(path)) return ec;
  return SyncDirectory(DirectoryPart(path));
}

std::error_code FileOps::WriteNewFile(const std::string& path, const std::string& bytes) {
  // The umask can only be read by setting it, so it is set to 0 and restored at once; with a umask
  // of 022 the new file gets 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return ReplaceFile(path, bytes, 0666 & ~static_cast<unsigned>(mask));
}

std::error_code FileOps::SyncDirectory(const std::string& dir) {
  FileHandle handle;
  if (auto ec = handle.Open(*this, DirectoryOrCurrent(dir), kOpenRead | kOpenDirectory)) return ec;
  if (auto ec = Sync(handle.get())) {
    // Some file systems cannot sync a directory; their names are durable by other means.
    if (ec != std::errc::invalid_argument && ec != std::errc::operation_not_supported) return ec;
  }
  return handle.Close();
}

std::error_code FileOps::DirectoryIsLocal(const std::string& dir, bool& local) {
  // Answers are cached per directory text for the life of this FileOps, with "" and "." sharing
  // one key. The mutex is not held during the fstatfs, so two threads may both query and store the
  // same answer.
  const std::string key = DirectoryOrCurrent(dir);
  {
    std::lock_guard<std::mutex> hold(localMutex_);
    if (const auto found = localDirectories_.find(key); found != localDirectories_.end()) {
      local = found->second;
      return {};
    }
  }
  FileHandle dirHandle;
  if (auto ec = dirHandle.Open(*this, key, kOpenRead | kOpenDirectory)) return ec;
  if (auto ec = IsLocalFileSystem(dirHandle.get(), local)) return ec;
  std::lock_guard<std::mutex> hold(localMutex_);
  localDirectories_[key] = local;
  return {};
}

std::error_code FileOps::SyncFiles(const std::vector<std::string>& paths, const std::string& dir) {
  // An empty list syncs nothing.
  if (paths.empty()) return {};
  // One file is synced by itself everywhere: a syncfs would also write out what every other
  // program left unwritten on the file system.
  if (paths.size() == 1) {
    FileHandle handle;
    std::error_code ec = handle.Open(*this, paths[0], kOpenRead | kOpenNoFollow | kOpenNonBlocking);
    if (!ec) ec = Sync(handle.get());
    if (!ec) ec = handle.Close();
    return ec;
  }
  FileHandle dirHandle;
  if (auto ec = dirHandle.Open(*this, DirectoryOrCurrent(dir), kOpenRead | kOpenDirectory))
    return ec;
  bool local = false;
  // If the file system type cannot be read, the files are synced one by one, as on a share.
  if (!IsLocalFileSystem(dirHandle.get(), local) && local) {
    return SyncFileSystem(dirHandle.get());
  }
  // On a share each file is synced by itself; several at once hide the round trips.
  std::vector<std::error_code> errors(paths.size());
  RunSideBySide(
      paths.size(),
      [&](size_t i) {
        FileHandle handle;
        std::error_code& ec = errors[i];
        ec = handle.Open(*this, paths[i], kOpenRead | kOpenNoFollow | kOpenNonBlocking);
        if (!ec) ec = Sync(handle.get());
        if (!ec) ec = handle.Close();
      },
      /*alone=*/2);
  // Every sync runs to its end; the first error in the order of paths is returned.
  for (const std::error_code& ec : errors) {
    if (ec) return ec;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------

TempFile::~TempFile() {
  Discard();
}

TempFile::TempFile(TempFile&& other) noexcept
    : handle_(std::move(other.handle_)), path_(std::move(other.path_)), dirSize_(other.dirSize_) {
  // The moved-from object keeps no path, so its destructor removes nothing.
  other.path_.clear();
  other.dirSize_ = 0;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The file this object held is removed before it takes over other's.
    Discard();
    handle_ = std::move(other.handle_);
    path_ = std::move(other.path_);
    dirSize_ = other.dirSize_;
    other.path_.clear();
    other.dirSize_ = 0;
  }
  return *this;
}

TempFile TempFile::Adopt(std::string path, const std::string& dir) {
  TempFile temp;
  temp.path_ = std::move(path);
  // Elsewhere the file is still removed with the object; its directory is left to the next
  // command's cleaning.
  if (temp.path_.starts_with(TempDirectory(dir))) temp.dirSize_ = dir.size();
  return temp;
}

std::error_code TempFile::Create(const std::string& dir, unsigned mode) {
  Discard();
  // Up to 16 names are tried; each attempt makes sure the temporary directory exists and takes a
  // new name. EEXIST and ENOENT lead to another try, and after 16 tries EEXIST is returned.
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (auto ec = MakeTempDirectory(dir)) return ec;
    std::string candidate = TempDirectory(dir) + NewTempFileName();
    const std::error_code ec =
        handle_.Open(candidate, kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow, 0600);
    // Taken, or the temporary directory was removed by another process as empty meanwhile.
    // Missing twice: this client still shows the directory although the server has none.
    if (ec == std::errc::no_such_file_or_directory) TempDirectoryGone(dir);
    if (ec == std::errc::no_such_file_or_directory && attempt > 0) RenewTempDirectory(dir);
    if (ec == std::errc::file_exists || ec == std::errc::no_such_file_or_directory) continue;
    // Any other open error gives up and removes the temporary directory again if it is empty.
    if (ec) {
      RemoveTempDirectoryIfEmpty(dir);
      return ec;
    }
    path_ = std::move(candidate);
    dirSize_ = dir.size();
    // The mode exactly: the umask must not take the group's bits of a shared directory.
    return Fs().SetMode(handle_.get(), mode);
  }
  return ErrorOf(EEXIST);
}

void TempFile::Left() {
  // The directory is the first dirSize_ characters of path_. A dirSize_ of 0, for an adopted file
  // outside it or when nothing is held, leaves all directories alone.
  const std::string dir = path_.substr(0, dirSize_);
  path_.clear();
  dirSize_ = 0;
  if (!dir.empty()) RemoveTempDirectoryIfEmpty(dir);
}

std::error_code TempFile::CloseFile() {
  // Through the operations in force, like every other call on the file: it may have been
  // created long before (a commit file made when the lock was taken).
  if (!handle_.valid()) return {};
  const int fd = handle_.get();
  handle_.Forget();
  return Fs().Close(fd);
}

std::error_code TempFile::MoveOver(const std::string& target) {
  // Dropping the handle closes the descriptor before the rename. If the rename fails, path_ is
  // kept, so the destructor still removes the file.
  handle_ = FileHandle();
  if (auto ec = Fs().Rename(path_, target, true)) return ec;
  Left();
  return {};
}

std::error_code TempFile::MoveToFreeName(const std::string& target) {
  handle_ = FileHandle();
  FileOps& fs = Fs();
  // A hard link fails with EEXIST when target exists, so no other file is ever replaced; on
  // success the temporary name is unlinked.
  std::error_code ec = fs.Link(path_, target);
  if (!ec) {
    static_cast<void>(fs.Unlink(path_));
    Left();
    return {};
  }
  if (ec == std::errc::file_exists) return ec;
  // No hard links on this file system: a rename that does not replace, where there is one.
  ec = fs.Rename(path_, target, false);
  if (!ec) {
    Left();
    return {};
  }
  if (ec == std::errc::file_exists) return ec;
  // These errors mean neither hard links nor a non-replacing rename are available here. target is
  // then checked to be missing and the file renamed over it with a plain rename.
  if (ec != std::errc::invalid_argument && ec != std::errc::function_not_supported &&
      ec != std::errc::operation_not_supported) {
    return ec;
  }
  FileStatus standing;
  if (auto e = fs.PathStatus(target, false, standing)) return e;
  if (standing.kind != FileKind::Missing) return ErrorOf(EEXIST);
  return MoveOver(target);
}

void TempFile::Forget() {
  // Unlike Discard, the file stays on disk and its directory is not cleaned.
  handle_ = FileHandle();
  path_.clear();
  dirSize_ = 0;
}

void TempFile::Discard() {
  handle_ = FileHandle();
  // The unlink goes through Fs(), the operations in force now, and its error is ignored.
  if (!path_.empty()) static_cast<void>(Fs().Unlink(path_));
  Left();
}

std::chrono::steady_clock::time_point FileOps::SteadyNow() {
  return std::chrono::steady_clock::now();
}

std::int64_t FileOps::WallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void FileOps::Sleep(std::chrono::nanoseconds duration) {
  std::this_thread::sleep_for(duration);
}

// ---------------------------------------------------------------------------------------------

FileOps& Fs() {
  return current ? *current : DefaultOps();
}

// Each scope remembers the FileOps it replaced and restores it when it ends, so scopes nest and
// must end in reverse order of creation. current is one global shared by all threads.
ScopedFileOps::ScopedFileOps(FileOps& ops) : previous_(current) {
  current = &ops;
}

ScopedFileOps::~ScopedFileOps() {
  current = previous_;
}

FileHandle::~FileHandle() {
  // Closed through the FileOps that opened it, not the one in force now.
  if (fd_ >= 0) static_cast<void>(ops_->Close(fd_));
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) static_cast<void>(ops_->Close(fd_));
    fd_ = other.fd_;
    ops_ = other.ops_;
    // After the move, other keeps its ops_ but owns no descriptor.
    other.fd_ = -1;
  }
  return *this;
}

std::error_code FileHandle::Open(FileOps& ops, const std::string& path, unsigned flags,
                                 unsigned mode) {
  if (fd_ >= 0) static_cast<void>(ops_->Close(fd_));
  // The old descriptor is closed and fd_ cleared first, so a failed open leaves the handle empty
  // rather than holding the old file.
  fd_ = -1;
  ops_ = &ops;
  int fd = -1;
  if (auto ec = ops.Open(path, flags, mode, fd)) return ec;
  fd_ = fd;
  return {};
}

std::error_code FileHandle::Open(const std::string& path, unsigned flags, unsigned mode) {
  return Open(Fs(), path, flags, mode);
}

std::error_code FileHandle::Close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  // fd_ is cleared before closing, so a second Close does nothing even when the first one failed.
  fd_ = -1;
  return ops_->Close(fd);
}

std::string DirectoryPart(const std::string& path) {
  const auto slash = path.rfind('/');
  // The slash is kept: "a/b/c.txt" gives "a/b/", and a name without a slash gives "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithTrailingSeparator(const std::string& text) {
  if (text.empty() || text.back() == '/') return text;
  return text + "/";
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  // A relative path is joined to the current directory as getcwd reports it; an empty path stays
  // empty.
  return WithTrailingSeparator(Fs().CurrentDirectory()) + path;
}

unsigned ModeForNewFile(unsigned dirMode, bool writable) {
  // Example: for a 0775 directory, writable gives 0600 | 0044 | 0020 = 0664 and read-only gives
  // 0444. Execute bits never pass on from the directory.
  unsigned mode = writable ? 0600 : 0400;
  mode |= dirMode & 0044;                // read for group and others
  if (writable) mode |= dirMode & 0022;  // write for group and others
  return mode;
}

unsigned ModeForNewFileIn(const std::string& dir, bool writable) {
  FileStatus status;
  // When the directory's status cannot be read or it is not a directory, 0644 or 0444 apply.
  if (DirectoryStatusForNewFiles(dir, status) || status.kind != FileKind::Directory) {
    return writable ? 0644 : 0444;
  }
  return ModeForNewFile(status.mode, writable);
}

std::string DirectoryOrCurrent(const std::string& dir) {
  return dir.empty() ? std::string(".") : dir;
}

FreshNames::FreshNames(std::string dir) : dir_(std::move(dir)) {
  bool local = true;
  // fresh_ is switched on only when the check succeeds and reports a directory that is not local;
  // on an error it keeps its initial value.
  if (!Fs().DirectoryIsLocal(dir_, local)) fresh_ = !local;
}

FreshNames::~FreshNames() {
  // The temporary directory is cleaned only if Take ever used it.
  if (used_) RemoveTempDirectoryIfEmpty(dir_);
}

std::string FreshNames::Take(const std::string& path) {
  // Returning path itself tells the caller that no fresh name was made.
  if (!fresh_) return path;
  for (int attempt = 0;; ++attempt) {
    if (MakeTempDirectory(dir_)) return path;
    used_ = true;
    const std::string name = TempDirectory(dir_) + NewTempFileName();
    const std::error_code ec = Fs().Link(path, name);
    if (!ec) return name;
    if (ec == std::errc::no_such_file_or_directory) {
      // The file is missing, or the temporary directory was removed as empty by another
      // process meanwhile: the name tells which.
      FileStatus named;
      // A missing file, or too many tries, ends with path, so a read by that name then reports the
      // missing file.
      if ((!Fs().PathStatus(path, false, named) && named.kind == FileKind::Missing) ||
          attempt >= kStaleRetries) {
        return path;
      }
      TempDirectoryGone(dir_);
      continue;
    }
    if (IsStale(ec) && attempt < kStaleRetries) {
      PauseAfterStale(attempt);
      continue;
    }
    return path;  // no hard links here (or not for this user): the name is all there is
  }
}

void FreshNames::Release(const std::string& name, const std::string& path) {
  if (name != path) static_cast<void>(Fs().Unlink(name));
}

void PauseAfterStale(int attempt) {
  // The pauses double from 10 ms: 10, 20, 40 and so on, up to 640 ms from attempt 6 on.
  Fs().Sleep(std::chrono::milliseconds(10 << std::min(attempt, 6)));
}

}  // namespace vok
