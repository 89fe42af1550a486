#include "store/file_lock.h"

#include "platform/program_files.h"
#include "store/error.h"
#include "store/share_check.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <random>
#include <vector>

namespace vok {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFirstMessageAfter = std::chrono::seconds(1);
constexpr auto kMessageEvery = std::chrono::milliseconds(200);
constexpr auto kLongestPause = std::chrono::milliseconds(100);
// The most a lock file can hold: its few lines. A bigger one (a 2 GB sparse file another user
// put there) is damaged and never read whole.
constexpr std::uint64_t kMostLockBytes = 64 * 1024;

// The directories in which this process has taken a lock (see LockTakenIn): few, one or two.
std::mutex lockedDirectoriesMutex;
std::vector<std::string> lockedDirectories;

void NoteLockTakenIn(const std::string& dir) {
  const std::lock_guard<std::mutex> guard(lockedDirectoriesMutex);
  if (std::find(lockedDirectories.begin(), lockedDirectories.end(), dir) ==
      lockedDirectories.end()) {
    lockedDirectories.push_back(dir);
  }
}

// The bytes of a new lock file of this process: unique to this taking of the lock.
std::string HolderText(const ProcessIdentity& self, const std::string& commitName) {
  static std::mt19937_64 tokens{std::random_device{}()};
  static std::mutex tokensMutex;
  unsigned long long token;
  {
    std::lock_guard<std::mutex> hold(tokensMutex);
    token = tokens();
  }
  return "user=" + self.user + "\nhost=" + self.host + "\npid=" + std::to_string(self.pid) +
         "\nstart=" + std::to_string(self.start) + "\nboot=" + self.bootId +
         "\ntime=" + std::to_string(static_cast<long long>(Fs().WallSeconds())) +
         "\ntoken=" + std::to_string(token) + "\n" +
         (self.machineId.empty() ? std::string() : "machine=" + self.machineId + "\n") +
         (commitName.empty() ? std::string() : "commit=" + commitName + "\n");
}

// Whether name may be the holder's commit file in the temporary directory: a plain temporary
// name of the program, so that a lock file can never make a breaker remove anything else.
bool PlainTempName(const std::string& name) {
  return TempFileOwner(name).has_value() && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

template <typename Number>
bool ParseNumber(const std::string& text, Number& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

LockHolder ParseHolder(const std::string& bytes) {
  LockHolder holder;
  holder.raw = bytes;
  bool hasPid = false, hasHost = false;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) return holder;  // cut short: still being written
    const std::string line = bytes.substr(pos, end - pos);
    pos = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "user") holder.user = value;
    if (key == "host") hasHost = !(holder.host = value).empty();
    if (key == "pid") hasPid = ParseNumber(value, holder.pid);
    if (key == "start") ParseNumber(value, holder.start);
    if (key == "boot") holder.bootId = value;
    if (key == "time") ParseNumber(value, holder.since);
    if (key == "machine") holder.machineId = value;
    if (key == "commit" && PlainTempName(value)) holder.commitName = value;
  }
  holder.known = hasPid && hasHost;
  return holder;
}

std::string LocalTime(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  if (!::localtime_r(&t, &local)) return "?";
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Readable by whoever may read the directory, so that a waiting user learns who holds it.
unsigned LockFileMode(const std::string& dir) {
  return ModeForNewFileIn(dir, false) | 0200;
}

// Writes the holder text under a temporary name and links it to lockPath. Returns EEXIST when
// the lock is held. On a file system without hard links the lock file is created exclusively
// and written in place. The identity of the file and its flock are taken before it appears
// under lockPath, so that a lock file of this host whose flock is free is never one that is
// just being taken.
std::error_code TryCreate(const std::string& lockPath, const std::string& text, FileHandle& held,
                          bool& lostAtOnce) {
  lostAtOnce = false;
  FileOps& fs = Fs();
  const std::string dir = DirectoryPart(lockPath);
  const unsigned mode = LockFileMode(dir);
  const std::string temp = TempDirectory(dir) + NewTempFileName();
  FileHandle handle;
  for (int attempt = 0;; ++attempt) {
    if (auto ec = MakeTempDirectory(dir)) return ec;
    const std::error_code ec =
        handle.Open(temp, kOpenReadWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow, 0600);
    if (!ec) break;
    // The temporary directory removed as empty by another process meanwhile: made again (and
    // where this client still shows it although the server has none, made anew).
    if (ec != std::errc::no_such_file_or_directory || attempt >= 16) {
      RemoveTempDirectoryIfEmpty(dir);
      return ec;
    }
    TempDirectoryGone(dir);
    if (attempt > 0) RenewTempDirectory(dir);
  }
  // The flock before the name exists: from its first moment the lock tells this host's
  // processes that its holder runs.
  static_cast<void>(fs.LockExclusive(handle.get(), false));
  std::error_code ec = fs.SetMode(handle.get(), mode);
  if (!ec) ec = fs.Write(handle.get(), text.data(), text.size());
  if (!ec) ec = fs.Link(temp, lockPath);
  if (ec == std::errc::file_exists) {
    // Over NFS a link whose reply was lost is sent again and then fails although the first one
    // made the name: the temporary file's link count tells.
    FileStatus linked;
    if (!fs.Status(handle.get(), linked) && linked.links == 2) ec = {};
  }
  if (!ec) {
    // The lock is this process's from here on. It is held open by its own name, and the first
    // name goes only once closed: a network client keeps a file removed while open under a
    // hidden name (sshfs: ".fuse_hidden..."), and some refuse to remove it at all. Between the
    // two flocks none is held, but this process runs, so no waiter of this host takes the lock
    // for gone.
    FileHandle byName;
    const std::error_code opened =
        byName.Open(lockPath, kOpenRead | kOpenNoFollow | kOpenNonBlocking);
    handle = FileHandle();
    static_cast<void>(fs.Unlink(temp));
    RemoveTempDirectoryIfEmpty(dir);
    if (opened) {
      lostAtOnce = true;  // broken by another user the moment it appeared
      return opened;
    }
    static_cast<void>(fs.LockExclusive(byName.get(), false));
    held = std::move(byName);
    return {};
  }
  handle = FileHandle();
  static_cast<void>(fs.Unlink(temp));
  RemoveTempDirectoryIfEmpty(dir);
  if (ec == std::errc::file_exists) return ec;
  if (ec != std::errc::operation_not_permitted && ec != std::errc::operation_not_supported &&
      ec != std::errc::function_not_supported && ec != std::errc::too_many_links &&
      ec != std::errc::cross_device_link) {
    return ec;
  }
  // No hard links here: create the name exclusively and write it at once.
  handle = FileHandle();
  if (auto e = handle.Open(lockPath, kOpenReadWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow,
                           0600)) {
    return e;
  }
  static_cast<void>(fs.LockExclusive(handle.get(), false));
  ec = fs.SetMode(handle.get(), mode);
  if (!ec) ec = fs.Write(handle.get(), text.data(), text.size());
  if (ec) {
    static_cast<void>(fs.Unlink(lockPath));
    return ec;
  }
  held = std::move(handle);
  return {};
}

// What a waiter sees of the current lock file.
struct Observation {
  bool present = false;
  bool readable = false;  // false: a file this process may not read (its holder is unknown)
  FileStatus status;
  LockHolder holder;
};

Observation Observe(const std::string& lockPath) {
  Observation seen;
  FileStatus status;
  if (Fs().PathStatus(lockPath, false, status) || status.kind == FileKind::Missing) return seen;
  seen.present = true;
  seen.status = status;
  std::string bytes;
  if (status.kind == FileKind::Regular &&
      !Fs().ReadWholeFileAtMost(lockPath, true, kMostLockBytes, bytes)) {
    seen.readable = true;
    seen.holder = ParseHolder(bytes);
  }
  return seen;
}

// Removes the lock file at lockPath when it holds exactly expected. The file is moved aside
// under a new name first and read there, so that the server decides which file moved and its
// bytes cannot come from a client's cache; a file that turns out to hold other bytes (a lock
// taken meanwhile) is put back under its name. Returns whether it was removed; throws
// vok::Error when it cannot be moved or removed for another reason than its absence.
bool RemoveIfHolds(const std::string& lockPath, const std::string& expected) {
  FileOps& fs = Fs();
  const std::string dir = DirectoryPart(lockPath);
  const auto failed = [&](const std::error_code& ec) {
    throw Error("Cannot remove the lock file " + lockPath + ": " + ec.message() +
                "; 'vok-cli break-lock' removes it once nobody works on the project");
  };
  std::string aside;
  std::error_code ec;
  for (int attempt = 0;; ++attempt) {
    if ((ec = MakeTempDirectory(dir))) break;
    aside = TempDirectory(dir) + NewTempFileName();
    ec = fs.Rename(lockPath, aside, true);
    // The temporary directory removed as empty by another process meanwhile: made again.
    if (ec == std::errc::no_such_file_or_directory && fs.FileExists(lockPath) && attempt < 16) {
      TempDirectoryGone(dir);
      continue;
    }
    break;
  }
  if (ec == std::errc::no_such_file_or_directory) {
    RemoveTempDirectoryIfEmpty(dir);
    return false;
  }
  if (ec) {
    // No moving aside here: compared by its name, then removed by it.
    RemoveTempDirectoryIfEmpty(dir);
    std::string bytes;
    if (fs.ReadFreshly(lockPath, bytes, nullptr, kMostLockBytes) || bytes != expected) return false;
    if (auto e = fs.Unlink(lockPath)) {
      if (e == std::errc::no_such_file_or_directory) return false;
      failed(e);
    }
    return true;
  }
  std::string bytes;
  // Read a second time after a failure: a lock put back for nothing would stand in the way.
  std::error_code read = fs.ReadWholeFileAtMost(aside, true, kMostLockBytes, bytes);
  if (read) read = fs.ReadWholeFileAtMost(aside, true, kMostLockBytes, bytes);
  const bool ours = !read && bytes == expected;
  // Another's lock goes back; when its name was taken again meanwhile, that lock stands and the
  // one moved is lost to its holder, who then finds its lock gone and records nothing.
  if (!ours) static_cast<void>(fs.Link(aside, lockPath));
  if (auto e = fs.Unlink(aside); e && e != std::errc::no_such_file_or_directory) {
    if (ours) failed(e);
  }
  RemoveTempDirectoryIfOnlyHidden(dir);
  return ours;
}

// Removes the lock file seen when it is still that file with that content. With local true the
// removal also needs the flock that a running holder keeps: a holder of this host that still
// runs is never broken. Other processes of this host that break at the same moment wait for
// each other on that flock, and only the first removes anything. The holder's commit file goes
// first: once its lock is gone, the holder can no longer put its file in place.
bool RemoveIfUnchanged(const std::string& lockPath, const Observation& seen, bool local) {
  FileOps& fs = Fs();
  if (seen.status.kind != FileKind::Regular) {
    // Not a file this program made (a link, a directory, a fifo): removed by name.
    FileStatus now;
    if (fs.PathStatus(lockPath, false, now) || !now.SameFile(seen.status)) return false;
    if (auto ec = fs.Unlink(lockPath)) {
      if (ec == std::errc::no_such_file_or_directory) return false;
      throw Error("Cannot remove the lock file " + lockPath + ": " + ec.message());
    }
    return true;
  }
  FileHandle handle;
  if (handle.Open(lockPath, kOpenRead | kOpenNoFollow | kOpenNonBlocking)) return false;
  FileStatus opened;
  if (fs.Status(handle.get(), opened) || !opened.SameFile(seen.status)) return false;
  if (fs.LockExclusive(handle.get(), false)) {
    if (local) return false;  // its holder runs (or another process is breaking it)
  }
  // The same number does not make it the same lock: sshfs numbers files per name, so a lock
  // taken since by the next holder shows the number of the one seen. Moved aside, even to be
  // put back at once, that live lock would be missing for a moment, and its holder, checking
  // it then, would give up its command. Only a lock file that still holds the bytes seen, as
  // the server holds them, is moved.
  std::string now;
  if (fs.ReadFreshly(lockPath, now, nullptr, kMostLockBytes) || now != seen.holder.raw) {
    return false;
  }
  if (!seen.holder.commitName.empty()) {
    static_cast<void>(fs.Unlink(TempDirectory(DirectoryPart(lockPath)) + seen.holder.commitName));
  }
  // Closed before the file is moved: some clients refuse to move or remove an open file. The
  // flock of another process of this host breaking at the same moment is lost with it, but
  // only one of them can move the file aside.
  handle = FileHandle();
  return RemoveIfHolds(lockPath, seen.holder.raw);
}

}  // namespace

std::string DescribeHolder(const LockHolder& holder, const std::string& lockPath) {
  if (!holder.known) return "an unknown process (the lock file " + lockPath + " cannot be read)";
  std::string text = (holder.user.empty() ? std::string("an unnamed user") : holder.user) +
                     " on host " + holder.host + " (process " + std::to_string(holder.pid) + ")";
  if (holder.since > 0) text += " since " + LocalTime(holder.since);
  return text;
}

std::optional<LockHolder> ReadLockHolder(const std::string& lockPath) {
  const Observation seen = Observe(lockPath);
  if (!seen.present) return std::nullopt;
  if (!seen.readable) return seen.holder;
  // What a network client shows may be a lock released (or replaced) a moment ago: the holder
  // named is the one the server holds.
  std::string bytes;
  const std::error_code ec = Fs().ReadFreshly(lockPath, bytes, nullptr, kMostLockBytes);
  if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
  if (ec) return seen.holder;
  return ParseHolder(bytes);
}

bool HolderGone(const LockHolder& holder) {
  if (!holder.known || holder.host != ThisProcess().host) return false;
  // Another machine that was given the same host name: whether its process runs is not known
  // here.
  const std::string& machine = ThisProcess().machineId;
  if (!holder.machineId.empty() && holder.machineId != machine) return false;
  const std::string& boot = ThisProcess().bootId;
  if (!holder.bootId.empty() && !boot.empty() && holder.bootId != boot) return true;
  return !ProcessAlive(holder.pid, holder.start);
}

bool UnreadableLockAbandoned(const std::string& lockPath) {
  const Observation first = Observe(lockPath);
  if (!first.present || !first.readable || first.holder.known) return false;
  const auto end = Fs().SteadyNow() + kUnreadableLockGrace;
  while (Fs().SteadyNow() < end) {
    Fs().Sleep(kLongestPause);
    const Observation now = Observe(lockPath);
    if (!now.present || !now.readable || !now.status.SameFile(first.status) ||
        now.status.size != first.status.size || now.status.modifiedNs != first.status.modifiedNs ||
        now.holder.raw != first.holder.raw) {
      return false;
    }
  }
  return true;
}

namespace {

// Whether holder names this very process (this boot, this host, this process number and start).
bool HolderIsThisProcess(const LockHolder& holder) {
  const ProcessIdentity& self = ThisProcess();
  return holder.known && holder.host == self.host && holder.pid == self.pid &&
         holder.start == self.start && holder.bootId == self.bootId &&
         (holder.machineId.empty() || holder.machineId == self.machineId);
}

}  // namespace

FileLock::~FileLock() {
  Release();
}

FileLock::FileLock(FileLock&& other) noexcept
    : lockPath_(std::move(other.lockPath_)),
      handle_(std::move(other.handle_)),
      text_(std::move(other.text_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    lockPath_ = std::move(other.lockPath_);
    handle_ = std::move(other.handle_);
    text_ = std::move(other.text_);
  }
  return *this;
}

bool LockTakenIn(const std::string& dir) {
  const std::lock_guard<std::mutex> guard(lockedDirectoriesMutex);
  return std::find(lockedDirectories.begin(), lockedDirectories.end(),
                   WithTrailingSeparator(dir)) != lockedDirectories.end();
}

std::string FileLock::LockPathFor(const std::string& guardedPath) {
  return DirectoryPart(guardedPath) + LockFileName(NamePart(guardedPath));
}

FileLock FileLock::Acquire(const std::string& guardedPath, LockWaiter* waiter,
                           const std::string& commitName) {
  if (const Status share = ShareRefusal(DirectoryPart(guardedPath)); !share.ok()) {
    throw Refusal(share.message());
  }
  LockWaiter silent;
  if (!waiter) waiter = &silent;
  FileLock lock;
  lock.lockPath_ = LockPathFor(guardedPath);
  const std::string text = HolderText(ThisProcess(), commitName);

  const auto begin = Fs().SteadyNow();
  auto pause = std::chrono::milliseconds(2);
  auto nextMessage = begin + kFirstMessageAfter;
  bool told = false;
  // The unreadable lock file seen last, and since when it stays as it is.
  FileStatus unreadable;
  Clock::time_point unreadableSince;
  std::minstd_rand jitter(static_cast<unsigned>(ThisProcess().pid));
  int staleTries = 0;

  for (;;) {
    bool lostAtOnce = false;
    const std::error_code ec = TryCreate(lock.lockPath_, text, lock.handle_, lostAtOnce);
    if (lostAtOnce) {
      if (told) waiter->DoneWaiting();
      throw Error("its lock " + lock.lockPath_ + " was removed by another user meanwhile");
    }
    if (!ec) {
      lock.text_ = text;
      if (told) waiter->DoneWaiting();
      NoteLockTakenIn(DirectoryPart(lock.lockPath_));
      return lock;
    }
    if (ec == std::error_code(ESTALE, std::system_category()) && staleTries < kStaleRetries) {
      PauseAfterStale(staleTries++);
      continue;
    }
    if (ec != std::errc::file_exists) {
      if (told) waiter->DoneWaiting();
      throw Error("Cannot create the lock file " + lock.lockPath_ + ": " + ec.message());
    }

    const Observation seen = Observe(lock.lockPath_);
    if (!seen.present) continue;  // released meanwhile
    const auto now = Fs().SteadyNow();
    if (seen.holder.known) {
      // A lock file of this very process whose flock is free is one that a lock of this process
      // let go without removing it (its removal failed): no lock of this process holds it.
      if ((HolderGone(seen.holder) || HolderIsThisProcess(seen.holder)) &&
          RemoveIfUnchanged(lock.lockPath_, seen, true)) {
        continue;
      }
      unreadable = FileStatus();
    } else if (seen.readable) {
      if (!unreadable.SameFile(seen.status) || unreadable.size != seen.status.size ||
          unreadable.modifiedNs != seen.status.modifiedNs) {
        unreadable = seen.status;
        unreadableSince = now;
      } else if (now - unreadableSince > waiter->UnreadableGrace() &&
                 RemoveIfUnchanged(lock.lockPath_, seen, true)) {
        continue;
      }
    }

    const std::string description = DescribeHolder(seen.holder, lock.lockPath_);
    if (now - begin >= waiter->Limit()) {
      if (waiter->BreakAtLimit(seen.holder, description)) {
        RemoveIfUnchanged(lock.lockPath_, seen, false);
        continue;
      }
      if (told) waiter->DoneWaiting();
      throw LockTimeout(NamePart(guardedPath) + " is locked by " + description);
    }
    if (now >= nextMessage) {
      told = true;
      nextMessage = now + kMessageEvery;
      if (!waiter->Waiting("waiting for " + NamePart(guardedPath) + ", locked by " + description)) {
        waiter->DoneWaiting();
        throw LockTimeout(NamePart(guardedPath) + " is locked by " + description);
      }
    }
    const auto sleep =
        pause + std::chrono::milliseconds(jitter() % static_cast<unsigned>(pause.count() + 1));
    Fs().Sleep(sleep);
    pause = std::min(pause * 2, kLongestPause);
  }
}

bool FileLock::StillHeld() {
  if (!handle_.valid()) return false;
  std::string bytes;
  return !Fs().ReadFreshly(lockPath_, bytes, nullptr, kMostLockBytes) && bytes == text_;
}

void FileLock::Release() {
  leftover_.clear();
  if (!handle_.valid()) return;
  // Closed first: some clients refuse to move or remove an open file. Until the file is gone
  // it names this process, which runs: no waiter takes it for gone meanwhile.
  handle_ = FileHandle();
  try {
    RemoveIfHolds(lockPath_, text_);
  } catch (const Error&) {
    leftover_ = lockPath_;
  }
  // Some network file systems keep a file that is removed while open under a hidden name until
  // it is closed (sshfs: ".fuse_hidden..."): the temporary directory goes only now.
  RemoveTempDirectoryIfOnlyHidden(DirectoryPart(lockPath_));
}

bool BreakLock(const std::string& guardedPath, const LockHolder& expected) {
  const std::string lockPath = FileLock::LockPathFor(guardedPath);
  const Observation seen = Observe(lockPath);
  if (!seen.present || seen.holder.raw != expected.raw) return false;
  return RemoveIfUnchanged(lockPath, seen, false);
}

}  // namespace vok
