// The lock of a shared file (the project file, the settings file): one writer at a time, on
// every file system the archive may live on, from any number of processes, users and machines.
//
// The lock is the file ".vok-lock.<file name>" beside the guarded file. It appears whole (written
// under a temporary name, then hard-linked to its name, which fails when the name is taken; on a
// file system without hard links it is created exclusively) and holds who holds it:
//
//   user=<login name>\n host=<host>\n pid=<process>\n start=<start ticks>\n boot=<boot id>\n
//   time=<seconds since the epoch>\n token=<random>\n [machine=<machine id>\n]
//   [commit=<name of the holder's commit file>\n]
//
// A holder that will replace the guarded file creates its commit file (an empty temporary file
// in the temporary directory beside it) before the lock file appears, names it in the lock
// file, writes the new content into it and renames it over the guarded file. Whoever removes
// a lock that is not its own (a break, a take-over of a gone holder) first removes that commit
// file: a holder stopped for a while (a request stalled on a network share) can then no
// longer put its file in place after the lock was broken, since its rename finds no file. The
// removal of a lock file moves it aside under a new name first and reads it there: the server,
// not a client's cache, tells which lock file was moved, and a lock that turns out to be
// another's is put back.
//
// Every decision on a lock file reads it as the server holds it (FileOps::ReadFreshly where
// the decision is the holder's own), never only by its cached name.
//
// A holder knows its lock by these bytes (the token makes them unique), never by the lock file's
// inode number: on a network file system the number can differ between the name the file was
// created under and the name it was linked to (sshfs numbers files per name).
//
// It is removed when the holder is done. flock() is not relied on (it does not reach across
// machines on many network file systems); the holder keeps one on the lock file all the same
// (taken before the file appears under its name), which tells other processes of its host that
// it still runs.
//
// A waiting process retries with a growing pause, tells its waiter after a moment who holds the
// lock and since when, and gives up at the waiter's limit. A lock whose holder ran on this host
// and is gone (no such process, another boot, no flock held) is taken over at once, and so is a
// lock file naming this very process without its flock held (a lock of this process whose
// removal failed); a lock of another host is broken only when the waiter says so (the user
// asked for it). "This host" means the same host name and, where both lock files name one,
// the same machine identity: two machines given the same host name never take each other's
// locks for gone. A lock file that stays unreadable (a holder killed while creating it on a file
// system without hard links) counts as gone after a few seconds.
//
// Thread safety: a FileLock belongs to one thread; any number of processes may contend.
#pragma once

#include "platform/fs.h"
#include "store/error.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vok {

// The wait for a lock ended without it. what() names the holder and says what that means for
// the command, in the words both front ends show: "<file> is locked by <holder>; nothing was
// changed: try again later".
class LockTimeout : public Error {
 public:
  // holderMessage: "<file> is locked by <holder>".
  explicit LockTimeout(const std::string& holderMessage)
      : Error(holderMessage + "; nothing was changed: try again later") {}
};

// Who holds a lock, as its file says.
struct LockHolder {
  bool known = false;  // the file could be read and parsed
  std::string user;
  std::string host;
  long pid = 0;
  unsigned long long start = 0;
  std::string bootId;
  std::int64_t since = 0;  // seconds since the epoch
  std::string machineId;   // empty when the file names none (a lock of an older release)
  std::string commitName;  // the holder's commit file in the temporary directory, if any
  std::string raw;         // the file's bytes
};

// "ann on host ws1 (process 1234) since 2026-12-13 14:02:11", local time; for an unknown holder
// "an unknown process (the lock file <path> cannot be read)".
std::string DescribeHolder(const LockHolder& holder, const std::string& lockPath);

// Reads the holder of the lock file at lockPath as the server holds it (a network client may
// still show a lock released a moment ago); nullopt when there is none.
std::optional<LockHolder> ReadLockHolder(const std::string& lockPath);

// Whether holder is known to be gone: it ran on this host and its process no longer runs (or
// the machine was started again since).
bool HolderGone(const LockHolder& holder);

// Whether the lock file at lockPath names no holder (it is empty or cut short) and stays exactly
// as it is for the time a waiter gives such a file before it takes it over: the file of a holder
// killed while creating it, or one that a power cut left without its bytes. Watches the file for
// that time (5 seconds) when it finds one; false at once for a lock file that names its holder,
// that this process may not read, or none.
bool UnreadableLockAbandoned(const std::string& lockPath);

// How long a lock file that names no holder may stay as it is before it counts as abandoned (a
// holder that died while creating it, or a power cut that kept the name but not its bytes).
inline constexpr std::chrono::seconds kUnreadableLockGrace{5};

// How a waiting process talks to its user. Every method may be called on the waiting thread
// only.
class LockWaiter {
 public:
  virtual ~LockWaiter() = default;
  // Called about every 200 ms while waiting, from the first second on. message names the holder.
  // False gives up at once (the user cancelled the wait).
  virtual bool Waiting(const std::string& message) {
    (void)message;
    return true;
  }
  // Called when the wait ends (acquired or given up) after Waiting was called.
  virtual void DoneWaiting() {}
  // How long to wait before giving up.
  virtual std::chrono::milliseconds Limit() { return std::chrono::seconds(60); }
  // How long a lock file that cannot be parsed may stay unchanged before it counts as left by
  // a holder that died while creating it.
  virtual std::chrono::milliseconds UnreadableGrace() { return kUnreadableLockGrace; }
  // Called at the limit: true breaks the lock of that holder (the user's explicit choice), false
  // gives up.
  virtual bool BreakAtLimit(const LockHolder& holder, const std::string& description) {
    (void)holder;
    (void)description;
    return false;
  }
};

// Whether this process has taken the lock of a file in directory dir (its lock file came and
// went there, so the directory's listing changed by this process's own hand).
bool LockTakenIn(const std::string& dir);

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // The lock file of guardedPath.
  static std::string LockPathFor(const std::string& guardedPath);

  // Takes the lock of guardedPath, waiting as the waiter says (nullptr: silently, 60 seconds).
  // commitName: the name (in the temporary directory beside guardedPath) of the file that
  // this holder will rename over guardedPath, created before this call; empty when the holder
  // replaces nothing. Throws vok::Error when the lock file cannot be created (with the system's
  // reason), and LockTimeout when the wait ends without the lock ("<file> is locked by
  // <holder>").
  static FileLock Acquire(const std::string& guardedPath, LockWaiter* waiter,
                          const std::string& commitName = {});

  bool held() const { return handle_.valid(); }
  const std::string& path() const { return lockPath_; }

  // Whether the lock file at its name still holds the bytes this object wrote: false when
  // another user broke the lock meanwhile (and when someone took it again since).
  bool StillHeld();

  // Removes the lock file (when it is still ours) and lets go. Reports nothing, except that a
  // lock file of ours that stays (its removal failed) is named in Leftover().
  void Release();

  // The lock file that the last Release could not remove although it was ours; empty when
  // none. The next command of this process or of this host takes it over; another host's
  // needs "vok-cli break-lock".
  const std::string& Leftover() const { return leftover_; }

 private:
  std::string lockPath_;
  FileHandle handle_;  // open on the lock file, with a flock held
  std::string text_;   // the bytes written into the lock file
  std::string leftover_;
};

// Breaks the lock of guardedPath when its file still holds expected (the holder the user was
// shown). Returns false when the lock changed meanwhile or is gone; throws vok::Error when it
// cannot be removed.
bool BreakLock(const std::string& guardedPath, const LockHolder& expected);

}  // namespace vok
