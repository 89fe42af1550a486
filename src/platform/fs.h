// The file layer: every file-system access of the program goes through here.
//
// Linux mapping of the attributes the program relies on:
//  - read-only: none of the three write permission bits is set; setting read-only clears all
//    three, clearing it sets the owner's write bit; other bits are kept;
//  - hidden: the name begins with ".";
//  - system: neither a regular file nor a directory after following symbolic links (sockets,
//    fifos, devices, dangling links).
// Paths are plain UTF-8 byte strings; "/" separates directories.
//
// FileOps has two halves. The virtual primitives are thin wrappers of one system call each
// (open, read, write, fsync, rename, link, ...): a test derives from FileOps, overrides one of
// them to inject a fault (a full disk, an I/O error, a kill at the n-th call), calls the base for
// the rest, and installs the result with ScopedFileOps. The non-virtual operations above them
// (CopyFile, ReplaceFile, SetReadOnly, ...) are built from the primitives of the same object
// only, so a fault injected into a primitive reaches every operation that uses it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace vok {

struct DirEntry {
  std::string name;
  bool directory = false;
  bool hidden = false;
  bool system = false;
  bool readOnly = false;
  // Filled only by a listing with attributes (after following a symbolic link); 0 otherwise.
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;  // the inode's change time (also moved by chmod, never by utime)
};

enum class FileKind { Missing, Regular, Directory, SymbolicLink, Other };

// What a directory's own record says of an entry, before any call on the entry itself. A
// symbolic link is Link whatever it names; Unknown where the file system records nothing.
enum class EntryKind { Unknown, Regular, Directory, Link, Other };

// What the program needs to know of one file.
struct FileStatus {
  FileKind kind = FileKind::Missing;
  unsigned mode = 0;  // permission bits, with setuid, setgid and sticky (07777)
  unsigned uid = 0;
  unsigned gid = 0;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 0;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
  std::int64_t changedNs = 0;   // inode change time, nanoseconds since the epoch

  bool SameFile(const FileStatus& other) const {
    return kind != FileKind::Missing && device == other.device && inode == other.inode;
  }
  bool HasWriteBit() const { return (mode & 0222) != 0; }
};

// Flags of FileOps::Open, independent of the platform's values.
enum OpenFlags : unsigned {
  kOpenRead = 0,
  kOpenWrite = 1u << 0,  // write only
  kOpenReadWrite = 1u << 1,
  kOpenCreate = 1u << 2,
  kOpenExclusive = 1u << 3,  // with kOpenCreate: fails with EEXIST when the name is taken
  kOpenTruncate = 1u << 4,
  kOpenNoFollow = 1u << 5,     // a symbolic link as the last component fails (ELOOP)
  kOpenNonBlocking = 1u << 6,  // a fifo opens at once instead of waiting for a writer
  kOpenDirectory = 1u << 7,    // only a directory opens
  kOpenAppend = 1u << 8,       // every write goes to the end of the file (O_APPEND)
};

class FileOps {
 public:
  virtual ~FileOps() = default;

  // --- primitives: one system call each; every call of the program passes through them ---

  // open(2) with close-on-exec; mode applies to a created file (the umask applies too).
  [[nodiscard]] virtual std::error_code Open(const std::string& path, unsigned flags, unsigned mode,
                                             int& fd);
  [[nodiscard]] virtual std::error_code Close(int fd);
  // One read of at most size bytes (interrupted reads are retried); got == 0 at the end.
  [[nodiscard]] virtual std::error_code Read(int fd, char* buffer, std::size_t size,
                                             std::size_t& got);
  // pread(2): one read of at most size bytes at offset, without moving the file position;
  // got == 0 at or past the end.
  [[nodiscard]] virtual std::error_code ReadAt(int fd, std::uint64_t offset, char* buffer,
                                               std::size_t size, std::size_t& got);
  // Writes all of data (short writes are continued).
  [[nodiscard]] virtual std::error_code Write(int fd, const char* data, std::size_t size);
  // fsync(2): the file's data and metadata are on the disk when it returns without error.
  [[nodiscard]] virtual std::error_code Sync(int fd);
  // syncfs(2): everything written to the file system that holds fd.
  [[nodiscard]] virtual std::error_code SyncFileSystem(int fd);
  [[nodiscard]] virtual std::error_code Status(int fd, FileStatus& status);
  [[nodiscard]] virtual std::error_code SetMode(int fd, unsigned mode);
  // Either id may be -1: left as it is.
  [[nodiscard]] virtual std::error_code SetOwner(int fd, int uid, int gid);
  // Gives to the access control list that from has beyond its permission bits (POSIX ACL); no
  // error when from has none or the file system keeps none.
  [[nodiscard]] virtual std::error_code CopyAccessControl(int from, int to);
  // flock(2), exclusive; without wait it fails at once (EWOULDBLOCK) when held elsewhere.
  [[nodiscard]] virtual std::error_code LockExclusive(int fd, bool wait);
  // stat(2) / lstat(2). A missing file is no error: status.kind is then Missing.
  [[nodiscard]] virtual std::error_code PathStatus(const std::string& path, bool followLinks,
                                                   FileStatus& status);
  // Hard link: fails with EEXIST when to exists (never replaces).
  [[nodiscard]] virtual std::error_code Link(const std::string& from, const std::string& to);
  // rename(2): replaces to. With replace false, renameat2(RENAME_NOREPLACE): fails with EEXIST
  // when to exists, and with EINVAL or ENOSYS where the file system cannot do it.
  [[nodiscard]] virtual std::error_code Rename(const std::string& from, const std::string& to,
                                               bool replace);
  [[nodiscard]] virtual std::error_code Unlink(const std::string& path);
  // readlink(2): what the symbolic link at path names.
  [[nodiscard]] virtual std::error_code ReadLink(const std::string& path, std::string& target);
  // chmod without following a final symbolic link (fails with EOPNOTSUPP on one).
  [[nodiscard]] virtual std::error_code SetPathMode(const std::string& path, unsigned mode);
  [[nodiscard]] virtual std::error_code MakeDirectory(const std::string& path, unsigned mode);
  // rmdir(2): only an empty directory is removed.
  [[nodiscard]] virtual std::error_code RemoveDirectory(const std::string& path);
  [[nodiscard]] virtual std::error_code SetCurrentDirectory(const std::string& path);
  virtual std::string CurrentDirectory();
  // Whether fd lies on a file system of this machine (not a network share): there one syncfs
  // makes everything durable at once, on a share each file is synced by itself.
  [[nodiscard]] virtual std::error_code IsLocalFileSystem(int fd, bool& local);
  // Every entry of dir except "." and "..", unsorted; with its attributes when asked (they cost
  // a call per entry), else with its name and hidden flag only.
  [[nodiscard]] virtual std::error_code ReadDirectory(const std::string& dir,
                                                      std::vector<DirEntry>& entries,
                                                      bool withAttributes = true);
  // Calls each(name, kind) for every entry of dir except "." and "..", unsorted, with what the
  // directory itself records (no call per entry). Keeps no entry: a directory of a million
  // entries costs its caller only what the caller keeps. An error while reading ends the calls
  // and is returned (the entries given so far stand).
  [[nodiscard]] virtual std::error_code ForEachDirectoryEntry(
      const std::string& dir,
      const std::function<void(std::string_view name, EntryKind kind)>& each);

  // --- time: waits and what is recorded read the clock here, so that a test can run a wait of
  // minutes at once ---

  // A monotonic clock, for intervals (how long a wait has lasted).
  virtual std::chrono::steady_clock::time_point SteadyNow();
  // Seconds since the epoch, for what is recorded (the time in a lock file).
  virtual std::int64_t WallSeconds();
  // Pauses the calling thread for at least duration.
  virtual void Sleep(std::chrono::nanoseconds duration);

  // --- operations built on the primitives above ---

  // IsLocalFileSystem of the directory dir, asked once per directory and object: a command asks
  // about the archive directory several times, and its answer does not change while it runs.
  // An error is no answer (the next call asks again).
  [[nodiscard]] std::error_code DirectoryIsLocal(const std::string& dir, bool& local);

  // Every entry of dir; empty when dir cannot be read.
  std::vector<DirEntry> ListDirectory(const std::string& dir);
  bool FileExists(const std::string& path);  // a regular file (after links)
  bool DirectoryExists(const std::string& path);
  // False also when the file does not exist.
  bool IsReadOnly(const std::string& path);
  // Sets or clears the read-only attribute of a regular file, keeping the other bits. Never
  // through a symbolic link: a link fails with ELOOP and the file it names keeps its mode.
  [[nodiscard]] std::error_code SetReadOnly(const std::string& path, bool readOnly);
  [[nodiscard]] std::error_code DeleteFile(const std::string& path);
  [[nodiscard]] std::error_code CreateDirectory(const std::string& path);  // one level
  // Reads the whole regular file at path. Refuses (EINVAL) anything else: a fifo or a device
  // is never waited on or read, and with noFollow a symbolic link fails with ELOOP.
  [[nodiscard]] std::error_code ReadWholeFile(const std::string& path, bool noFollow,
                                              std::string& bytes, FileStatus* status = nullptr);
  // Reads the whole regular file at path (never through a symbolic link) as its file server
  // holds it now, for a writer that will build on the bytes. A network client may keep a
  // file's attributes, its content and the file a name stands for for a second or more
  // (sshfs's and GlusterFS's default caches): a plain read then gives bytes that are older, or
  // cut to an older size. On such a file system the file is read through a hard link under a
  // name that nobody has used before, made in the directory's temporary directory: the client
  // has nothing cached for that name, so the link, the opening and every attribute come from
  // the server. Where links are refused the file is read by its name. On a local file system
  // it is read by its name at once (one extra fstatfs). A reading whose length is not the
  // size the server gives is read again; when it stays so, EIO: such bytes are never written
  // back. A file larger than limit is not read (EFBIG), as in ReadWholeFileAtMost.
  [[nodiscard]] std::error_code ReadFreshly(const std::string& path, std::string& bytes,
                                            FileStatus* status = nullptr,
                                            std::uint64_t limit = UINT64_MAX);
  // Whether path exists as the server holds it (asked as ReadFreshly reads: a network client's
  // cached listing or attributes may still show a file removed, or not yet one made). An error
  // other than the file's absence counts as existing.
  bool OnServer(const std::string& path);
  // ReadWholeFile for a file that another user may write (a lock file, a journal, a cache): at
  // most limit bytes are ever read. A file larger than limit, or one that grows past it while it
  // is read, is damaged: EFBIG, and bytes is empty. status, when given, is what the open file
  // itself was (fstat of the handle that was read, so it belongs to those bytes).
  [[nodiscard]] std::error_code ReadWholeFileAtMost(const std::string& path, bool noFollow,
                                                    std::uint64_t limit, std::string& bytes,
                                                    FileStatus* status = nullptr);
  // Copies the regular file src over dst, replacing dst also when it is read-only (and when dst
  // is a symbolic link: the link is replaced, never the file it names). The new content appears
  // at dst whole or not at all and is on the disk before it appears there. dst gets src's
  // permission bits. src must be a regular file and no symbolic link (ELOOP), so a fifo, a
  // device or a link to them is refused at once.
  [[nodiscard]] std::error_code CopyFile(const std::string& src, const std::string& dst);
  // Replaces (or creates) path with bytes, whole or not at all, durably: temporary file beside
  // it, fsync, rename, fsync of the directory. An existing file keeps its mode, owner and group
  // as far as allowed, and its access control list; a new one gets newMode exactly (the umask
  // does not apply). A symbolic link at path is replaced, never written through. Fails
  // (EACCES) when path exists and is read-only, also for root.
  // beforeRename, when given, runs right before the new file takes the name; its error stops
  // the replacement there (nothing changed) and is returned.
  [[nodiscard]] std::error_code ReplaceFile(
      const std::string& path, const std::string& bytes, unsigned newMode = 0644,
      const std::function<std::error_code()>& beforeRename = {});
  // The same with the new content given as pieces written one after the other (small ones
  // gathered into few writes): a big file changed in a few places is written from where its
  // bytes stand, without first being joined into one copy.
  [[nodiscard]] std::error_code ReplaceFile(
      const std::string& path, const std::vector<std::string_view>& pieces, unsigned newMode = 0644,
      const std::function<std::error_code()>& beforeRename = {});
  // The same through temp, an empty temporary file for path's directory that the caller
  // created earlier (TempFile::Create) and may have named to others: it is written, synced and
  // renamed over path. When temp was removed meanwhile by someone else, the rename fails
  // (ENOENT) and path stays as it was.
  [[nodiscard]] std::error_code ReplaceFileThrough(
      class TempFile& temp, const std::string& path, const std::vector<std::string_view>& pieces,
      unsigned newMode = 0644, const std::function<std::error_code()>& beforeRename = {});
  // Creates (replaces) path holding bytes as ReplaceFile does; a new file gets 0666 less the
  // umask.
  [[nodiscard]] std::error_code WriteNewFile(const std::string& path, const std::string& bytes);
  // fsync of a directory: the names created, renamed or removed in it are on the disk.
  [[nodiscard]] std::error_code SyncDirectory(const std::string& dir);
  // Makes the content of the closed files at paths (all in dir) durable: one syncfs where dir
  // lies on a local file system, else an fsync of each file, several side by side; a single
  // file by its own fsync everywhere.
  [[nodiscard]] std::error_code SyncFiles(const std::vector<std::string>& paths,
                                          const std::string& dir);
  // Copies the regular file src (never through a symbolic link, never a fifo or device) into a
  // new temporary file in dir (mode 0600 until the caller sets another). sourceStatus receives
  // what src was.
  [[nodiscard]] std::error_code CopyToTemp(const std::string& src, const std::string& dir,
                                           class TempFile& temp, FileStatus& sourceStatus);

 private:
  // One listing of dir (ReadDirectory tries again after a stale handle).
  [[nodiscard]] std::error_code ListOnce(const std::string& dir, std::vector<DirEntry>& entries,
                                         bool withAttributes);

  std::mutex localMutex_;
  std::unordered_map<std::string, bool> localDirectories_;  // DirectoryIsLocal's answers
};

// How often an operation that met ESTALE ("Stale file handle": a network client used a handle
// of a file that another client replaced) is tried again before the error is returned, and the
// pause before try attempt + 1 (10 ms, doubling up to 640 ms). A client may keep the stale
// handle under the name for as long as it caches names (a second by default on GlusterFS), so
// the tries span about two seconds.
inline constexpr int kStaleRetries = 8;
void PauseAfterStale(int attempt);

// The operations in force.
//
// Thread safety: Fs() may be called from any thread, and the default operations keep no state
// between calls, so any number of threads may use them at once (the status worker, the live
// refresh, parallel renames and syncs do). Operations installed in their place (ScopedFileOps)
// must be as safe for the threads that will call them, and are installed and removed only while
// no other thread of the process uses Fs(): before the workers start, after they have ended.
FileOps& Fs();

// Installs ops for the lifetime of the object (tests).
class ScopedFileOps {
 public:
  explicit ScopedFileOps(FileOps& ops);
  ~ScopedFileOps();
  ScopedFileOps(const ScopedFileOps&) = delete;
  ScopedFileOps& operator=(const ScopedFileOps&) = delete;

 private:
  FileOps* previous_;
};

// Names to read the files of one directory by that no network client can have cached, for a
// command that copies files which another machine may have replaced under the same name (a
// revision overwritten): a client that still has the old file's size would cut the new bytes
// to it. On a network or FUSE file system each file is read through a hard link under a new
// name in the directory's temporary directory (as ReadFreshly does), removed by Release; the
// temporary directory goes with the object when it is left empty. On a local disk, or where
// links are refused, a file is read by its own name. The file system is asked once per object.
// Take and Release may be called side by side.
class FreshNames {
 public:
  explicit FreshNames(std::string dir);
  ~FreshNames();
  FreshNames(const FreshNames&) = delete;
  FreshNames& operator=(const FreshNames&) = delete;

  // The name to read path (a file of the directory) by: a new link, or path itself. A missing
  // path gives path (reading it then tells that it is missing).
  std::string Take(const std::string& path);
  // Removes a name Take gave, once the file was read and closed.
  void Release(const std::string& name, const std::string& path);

 private:
  std::string dir_;
  bool fresh_ = false;
  std::atomic<bool> used_{false};  // Take is called side by side
};

// A file descriptor that closes itself; Close() reports a failed close (a deferred write error).
class FileHandle {
 public:
  FileHandle() : ops_(&Fs()) {}
  // Takes fd, opened through ops.
  FileHandle(FileOps& ops, int fd) : fd_(fd), ops_(&ops) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_), ops_(other.ops_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens through ops (Fs() in the second form); closes what the handle held before.
  [[nodiscard]] std::error_code Open(FileOps& ops, const std::string& path, unsigned flags,
                                     unsigned mode = 0);
  [[nodiscard]] std::error_code Open(const std::string& path, unsigned flags, unsigned mode = 0);
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  [[nodiscard]] std::error_code Close();
  // Lets go of the descriptor without closing it (the caller closes it).
  void Forget() { fd_ = -1; }

 private:
  int fd_ = -1;
  FileOps* ops_;
};

// A temporary file of the program (NewTempFileName) for a directory, open for writing: it lies
// in that directory's temporary directory (TempDirectory) and is renamed or linked into the
// directory itself. Removed when the object goes unless it was moved to its final name; the
// temporary directory goes with the last such file.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Takes over the existing file at path, in dir's temporary directory, as a temporary
  // (removed unless moved).
  static TempFile Adopt(std::string path, const std::string& dir);
  // Creates the file exclusively in dir's temporary directory with exactly mode (the umask does
  // not apply).
  [[nodiscard]] std::error_code Create(const std::string& dir, unsigned mode);
  int fd() const { return handle_.get(); }
  const std::string& path() const { return path_; }
  bool exists() const { return !path_.empty(); }
  // Closes the file (reporting a deferred write error); the name stays.
  [[nodiscard]] std::error_code CloseFile();
  // Renames the file over target (replacing whatever stands there, a link included).
  [[nodiscard]] std::error_code MoveOver(const std::string& target);
  // Gives the file the name target only where no file of that name exists: EEXIST when one
  // does. Hard link where the file system has them, else renameat2 without replacing, else (on
  // a file system with neither, where the caller must hold the lock that every creator of such
  // names takes) a test and a rename.
  [[nodiscard]] std::error_code MoveToFreeName(const std::string& target);
  // Removes the file now.
  void Discard();
  // Lets go of the file without removing it: it stays under its temporary name.
  void Forget();

 private:
  // Removes the temporary directory when this was its last file.
  void Left();

  FileHandle handle_;
  std::string path_;
  // The directory the file is for is path_'s first dirSize_ bytes (its temporary directory lies
  // in it): a command on thousands of files holds thousands of these.
  std::size_t dirSize_ = 0;
};

// The directory part of path: everything up to and including its last "/"; empty when none.
std::string DirectoryPart(const std::string& path);
// The name part: everything after the last "/".
std::string NamePart(const std::string& path);
// Appends "/" when text is non-empty and does not end with one.
std::string WithTrailingSeparator(const std::string& text);
// Makes a relative path absolute against the current directory; absolute paths stay as they are.
std::string AbsolutePath(const std::string& path);
// The permission bits of a file the program creates in a directory of mode dirMode, whatever
// the umask: the owner may read it (and write it when writable); the group and the others may
// read it where the directory lets them read, and write it (when writable) where the directory
// lets them write. So a group-writable archive gives group-readable revisions and a
// group-writable project file.
unsigned ModeForNewFile(unsigned dirMode, bool writable);
// ModeForNewFile for the directory dir (its mode read through the file layer, once per
// TempDirectoryScope); 0644 or 0444 when it cannot be read.
unsigned ModeForNewFileIn(const std::string& dir, bool writable);
// dir for system calls: "." for the empty text.
std::string DirectoryOrCurrent(const std::string& dir);

}  // namespace vok
