// The file layer with faults injected: every primitive call is counted and recorded (with the
// path it concerns, also for calls on a descriptor), and a rule can make a call fail with an
// error of the test's choice or kill the process at that very call, as a crash would.
//
// Thread safety: calls may come from several threads (a command syncs files side by side).
#pragma once

#include "platform/fs.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace vok::test {

class FaultyOps : public FileOps {
 public:
  struct Call {
    std::string op;    // "open", "read", "write", "sync", "rename", ...
    std::string path;  // the path, or the path the descriptor was opened on
    std::string from;  // link and rename: the path given its new name
  };

  // The calls of op (any op when empty) whose path contains pathPart fail with error, from the
  // nth such call on (count of 0: every one; else that many times).
  void FailWhen(std::string op, std::string pathPart, std::error_code error, int nth = 1,
                int count = 1);
  // The process dies (SIGKILL) at the callNumber-th call (counting from 1), before the call.
  void KillAt(long callNumber) { killAt_ = callNumber; }
  // Runs hook before the call that matches op and pathPart (once).
  void Before(std::string op, std::string pathPart, std::function<void()> hook);

  // Every file system counts as a network share (IsLocalFileSystem says so).
  void ActAsShare() { share_ = true; }

  long CallCount() const;
  std::vector<Call> Log() const;

  std::error_code Open(const std::string& path, unsigned flags, unsigned mode, int& fd) override;
  std::error_code Close(int fd) override;
  std::error_code Read(int fd, char* buffer, std::size_t size, std::size_t& got) override;
  std::error_code ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t size,
                         std::size_t& got) override;
  std::error_code Write(int fd, const char* data, std::size_t size) override;
  std::error_code Sync(int fd) override;
  std::error_code SyncFileSystem(int fd) override;
  std::error_code Status(int fd, FileStatus& status) override;
  std::error_code SetMode(int fd, unsigned mode) override;
  std::error_code SetOwner(int fd, int uid, int gid) override;
  std::error_code CopyAccessControl(int from, int to) override;
  std::error_code LockExclusive(int fd, bool wait) override;
  std::error_code PathStatus(const std::string& path, bool followLinks,
                             FileStatus& status) override;
  std::error_code Link(const std::string& from, const std::string& to) override;
  std::error_code Rename(const std::string& from, const std::string& to, bool replace) override;
  std::error_code Unlink(const std::string& path) override;
  std::error_code ReadLink(const std::string& path, std::string& target) override;
  std::error_code SetPathMode(const std::string& path, unsigned mode) override;
  std::error_code MakeDirectory(const std::string& path, unsigned mode) override;
  std::error_code SetCurrentDirectory(const std::string& path) override;
  std::error_code IsLocalFileSystem(int fd, bool& local) override;
  std::error_code ReadDirectory(const std::string& dir, std::vector<DirEntry>& entries,
                                bool withAttributes) override;
  std::error_code ForEachDirectoryEntry(
      const std::string& dir,
      const std::function<void(std::string_view name, EntryKind kind)>& each) override;

 private:
  struct Rule {
    std::string op, pathPart;
    std::error_code error;
    int nth, count, seen = 0, used = 0;
  };
  struct Hook {
    std::string op, pathPart;
    std::function<void()> run;
    bool done = false;
  };
  // Counts and records the call; the error it must fail with, if any.
  std::error_code Enter(const char* op, const std::string& path, const std::string& from = {});
  std::string PathOf(int fd) const;  // REQUIRES: mutex_ held
  std::string FdPath(int fd) const;

  mutable std::mutex mutex_;
  long calls_ = 0;
  long killAt_ = 0;
  std::vector<Call> log_;
  std::vector<Rule> rules_;
  std::vector<Hook> hooks_;
  std::map<int, std::string> fdPaths_;
  bool share_ = false;
};

}  // namespace vok::test
