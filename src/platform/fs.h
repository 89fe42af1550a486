// The file layer: every file-system access of the program goes through here.
//
// Linux mapping of the attributes the program relies on:
//  - read-only: none of the three write permission bits is set; setting read-only clears all
//    three, clearing it sets the owner's write bit; other bits are kept;
//  - hidden: the name begins with ".";
//  - system: neither a regular file nor a directory after following symbolic links (sockets,
//    fifos, devices, dangling links).
// Paths are plain UTF-8 byte strings; "/" separates directories.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace vok {

struct DirEntry {
  std::string name;
  bool directory = false;
  bool hidden = false;
  bool system = false;
  bool readOnly = false;
};

// The file operations, behind one interface so that a test can inject a fault into a single
// operation while the rest stays real (derive from FileOps, override one method, call the base
// for the others, install with ScopedFileOps).
class FileOps {
 public:
  virtual ~FileOps() = default;
  // Every entry of dir except "." and "..", unsorted. Empty when dir cannot be read.
  virtual std::vector<DirEntry> ListDirectory(const std::string& dir);
  virtual bool FileExists(const std::string& path);  // a regular file (after links)
  virtual bool DirectoryExists(const std::string& path);
  // Copies src over dst, replacing dst also when it is read-only. The new content appears at dst
  // whole or not at all (temporary file + rename), and is on the disk before it appears there, so
  // that a crash never leaves a revision that a flushed project file records but the disk lost.
  // dst gets src's permission bits.
  virtual std::error_code CopyFile(const std::string& src, const std::string& dst);
  virtual std::error_code SetReadOnly(const std::string& path, bool readOnly);
  // False also when the file does not exist.
  virtual bool IsReadOnly(const std::string& path);
  virtual std::error_code DeleteFile(const std::string& path);
  virtual std::error_code CreateDirectory(const std::string& path);  // one level
  virtual std::error_code SetCurrentDirectory(const std::string& path);
  virtual std::string CurrentDirectory();
  // Creates (replaces) path holding bytes, whole or not at all like CopyFile; an existing file
  // keeps its permission bits. Fails when path exists and is read-only (also for root).
  virtual std::error_code WriteNewFile(const std::string& path, const std::string& bytes);
};

// The operations in force.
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

// Gathers the durability of the copies made on this thread while it lives into one point: the
// copies skip their own data sync, and the destructor (or Sync()) syncs every file system they
// wrote to, once. A command that copies many files opens one for its whole row loop, so that a
// thousand copies cost one sync instead of a thousand. Each copy still appears whole or not at
// all; only the moment it is on disk moves to the end of the command.
class SyncBatch {
 public:
  SyncBatch();
  ~SyncBatch();
  SyncBatch(const SyncBatch&) = delete;
  SyncBatch& operator=(const SyncBatch&) = delete;
  // Syncs what was written so far.
  void Sync();
  // Whether a batch is open on this thread (then copies defer their sync to it).
  static bool Active();
  // Records a directory written by a deferred copy.
  static void Note(const std::string& directory);

 private:
  SyncBatch* previous_;
  std::vector<std::string> directories_;
};

// The directory part of path: everything up to and including its last "/"; empty when none.
std::string DirectoryPart(const std::string& path);
// The name part: everything after the last "/".
std::string NamePart(const std::string& path);
// Appends "/" when text is non-empty and does not end with one.
std::string WithTrailingSeparator(const std::string& text);
// Makes a relative path absolute against the current directory; absolute paths stay as they are.
std::string AbsolutePath(const std::string& path);

}  // namespace vok
