/*
 * Wraps each FileOps primitive so that it first passes through Enter, which under mutex_ counts
 * the call, logs it, may kill the process, picks at most one pending hook and at most one failing
 * rule, and only then lets the real call run. Calls on a descriptor are logged under the path it
 * was opened on, which Open records in fdPaths_ and Close drops. Rules and hooks may be added
 * while other threads are calling, since every shared field is read or changed only with mutex_
 * held.
 */
#include "support/faulty_ops.h"

#include <signal.h>
#include <unistd.h>

namespace vok::test {

void FaultyOps::FailWhen(std::string op, std::string pathPart, std::error_code error, int nth,
                         int count) {
  std::lock_guard<std::mutex> hold(mutex_);
  rules_.push_back({std::move(op), std::move(pathPart), error, nth, count});
}

void FaultyOps::Before(std::string op, std::string pathPart, std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(mutex_);
  hooks_.push_back({std::move(op), std::move(pathPart), std::move(hook)});
}

long FaultyOps::CallCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

std::vector<FaultyOps::Call> FaultyOps::Log() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return log_;
}

// Callers must hold mutex_. Gives an empty string when the descriptor is neither recorded nor
// resolvable through /proc.
std::string FaultyOps::PathOf(int fd) const {
  const auto it = fdPaths_.find(fd);
  if (it != fdPaths_.end()) return it->second;
  // Opened before these operations were installed (a file the code under test prepared
  // earlier): the kernel knows its path.
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink does not add a terminating zero, so only the n bytes it reports make up the path.
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

std::error_code FaultyOps::Enter(const char* op, const std::string& path, const std::string& from) {
  std::function<void()> hook;
  std::error_code error;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++calls_;
    log_.push_back({op, path, from});
    // The kill comes before the call is made, so the test sees the state as it was just before
    // that call.
    if (killAt_ > 0 && calls_ == killAt_) ::kill(::getpid(), SIGKILL);
    // The first hook not yet run whose op matches and whose pathPart occurs in the path is taken.
    // An empty pathPart is found in every path, so it matches all calls.
    for (Hook& h : hooks_) {
      if (!h.done && (h.op.empty() || h.op == op) && path.find(h.pathPart) != std::string::npos) {
        h.done = true;
        hook = h.run;
        break;
      }
    }
    // Only calls matching a rule's op and path advance its seen count. The first rule allowing the
    // failure wins, and later rules do not count this call. Example: FailWhen("write", "log", ec,
    // 2, 1) lets the first write on a path containing "log" pass, fails the second, and lets the
    // third and later pass because used has reached count.
    for (Rule& rule : rules_) {
      if (!rule.op.empty() && rule.op != op) continue;
      if (path.find(rule.pathPart) == std::string::npos) continue;
      if (++rule.seen < rule.nth) continue;
      if (rule.count > 0 && rule.used >= rule.count) continue;
      ++rule.used;
      error = rule.error;
      break;
    }
  }
  // The hook runs after the lock is released, since it may itself call these operations and
  // re-enter Enter, which would otherwise block on mutex_.
  if (hook) hook();
  return error;
}

std::error_code FaultyOps::Open(const std::string& path, unsigned flags, unsigned mode, int& fd) {
  if (auto ec = Enter("open", path)) return ec;
  auto ec = FileOps::Open(path, flags, mode, fd);
  // Only a successful open has a descriptor whose path is worth recording.
  if (!ec) {
    std::lock_guard<std::mutex> hold(mutex_);
    fdPaths_[fd] = path;
  }
  return ec;
}

std::error_code FaultyOps::Close(int fd) {
  std::string path;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    path = PathOf(fd);
    fdPaths_.erase(fd);
  }
  if (auto ec = Enter("close", path)) {
    static_cast<void>(FileOps::Close(fd));  // a failed close still releases the descriptor
    return ec;
  }
  return FileOps::Close(fd);
}

std::string FaultyOps::FdPath(int fd) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return PathOf(fd);
}

std::error_code FaultyOps::Read(int fd, char* buffer, std::size_t size, std::size_t& got) {
  if (auto ec = Enter("read", FdPath(fd))) return ec;
  return FileOps::Read(fd, buffer, size, got);
}

std::error_code FaultyOps::ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t size,
                                  std::size_t& got) {
  if (auto ec = Enter("read", FdPath(fd))) return ec;
  return FileOps::ReadAt(fd, offset, buffer, size, got);
}

std::error_code FaultyOps::Write(int fd, const char* data, std::size_t size) {
  if (auto ec = Enter("write", FdPath(fd))) return ec;
  return FileOps::Write(fd, data, size);
}

std::error_code FaultyOps::Sync(int fd) {
  if (auto ec = Enter("sync", FdPath(fd))) return ec;
  return FileOps::Sync(fd);
}

std::error_code FaultyOps::SyncFileSystem(int fd) {
  if (auto ec = Enter("syncfs", FdPath(fd))) return ec;
  return FileOps::SyncFileSystem(fd);
}

std::error_code FaultyOps::Status(int fd, FileStatus& status) {
  if (auto ec = Enter("fstat", FdPath(fd))) return ec;
  return FileOps::Status(fd, status);
}

std::error_code FaultyOps::SetMode(int fd, unsigned mode) {
  if (auto ec = Enter("fchmod", FdPath(fd))) return ec;
  return FileOps::SetMode(fd, mode);
}

std::error_code FaultyOps::SetOwner(int fd, int uid, int gid) {
  if (auto ec = Enter("fchown", FdPath(fd))) return ec;
  return FileOps::SetOwner(fd, uid, gid);
}

std::error_code FaultyOps::CopyAccessControl(int from, int to) {
  // Logged under the destination, the descriptor whose attributes change.
  if (auto ec = Enter("acl", FdPath(to))) return ec;
  return FileOps::CopyAccessControl(from, to);
}

std::error_code FaultyOps::LockExclusive(int fd, bool wait) {
  if (auto ec = Enter("flock", FdPath(fd))) return ec;
  return FileOps::LockExclusive(fd, wait);
}

std::error_code FaultyOps::PathStatus(const std::string& path, bool followLinks,
                                      FileStatus& status) {
  if (auto ec = Enter("stat", path)) return ec;
  return FileOps::PathStatus(path, followLinks, status);
}

std::error_code FaultyOps::Link(const std::string& from, const std::string& to) {
  // The new name is logged as the path and the existing one as from, so a rule on pathPart matches
  // the name being created.
  if (auto ec = Enter("link", to, from)) return ec;
  return FileOps::Link(from, to);
}

std::error_code FaultyOps::Rename(const std::string& from, const std::string& to, bool replace) {
  if (auto ec = Enter("rename", to, from)) return ec;
  return FileOps::Rename(from, to, replace);
}

std::error_code FaultyOps::Unlink(const std::string& path) {
  if (auto ec = Enter("unlink", path)) return ec;
  return FileOps::Unlink(path);
}

std::error_code FaultyOps::ReadLink(const std::string& path, std::string& target) {
  if (auto ec = Enter("readlink", path)) return ec;
  return FileOps::ReadLink(path, target);
}

std::error_code FaultyOps::SetPathMode(const std::string& path, unsigned mode) {
  if (auto ec = Enter("chmod", path)) return ec;
  return FileOps::SetPathMode(path, mode);
}

std::error_code FaultyOps::MakeDirectory(const std::string& path, unsigned mode) {
  if (auto ec = Enter("mkdir", path)) return ec;
  return FileOps::MakeDirectory(path, mode);
}

std::error_code FaultyOps::SetCurrentDirectory(const std::string& path) {
  if (auto ec = Enter("chdir", path)) return ec;
  return FileOps::SetCurrentDirectory(path);
}

std::error_code FaultyOps::IsLocalFileSystem(int fd, bool& local) {
  if (auto ec = Enter("statfs", FdPath(fd))) return ec;
  // Enter still runs first, so a rule can make this call fail even when acting as a share.
  if (share_) {
    local = false;
    return {};
  }
  return FileOps::IsLocalFileSystem(fd, local);
}

std::error_code FaultyOps::ReadDirectory(const std::string& dir, std::vector<DirEntry>& entries,
                                         bool withAttributes) {
  // Both directory readers log as "readdir", so one rule covers either.
  if (auto ec = Enter("readdir", dir)) return ec;
  return FileOps::ReadDirectory(dir, entries, withAttributes);
}

std::error_code FaultyOps::ForEachDirectoryEntry(
    const std::string& dir,
    const std::function<void(std::string_view name, EntryKind kind)>& each) {
  if (auto ec = Enter("readdir", dir)) return ec;
  return FileOps::ForEachDirectoryEntry(dir, each);
}

}  // namespace vok::test
