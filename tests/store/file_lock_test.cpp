// The project lock on file systems that number files oddly: a holder must know its lock by what
// the lock file holds, since a network file system may show the name the lock was linked to
// under another inode number than the file it created (sshfs numbers files per name).
#include "store/file_lock.h"

#include "platform/fs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace vok {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A file system that numbers files per name, as sshfs does: a file shows the number of the name
// it was looked up or opened under, so two names of one file show two numbers.
class NumberedPerName : public FileOps {
 public:
  std::error_code Open(const std::string& path, unsigned flags, unsigned mode, int& fd) override {
    const std::error_code error = FileOps::Open(path, flags, mode, fd);
    if (!error) openedAs_[fd] = path;
    return error;
  }
  std::error_code Close(int fd) override {
    openedAs_.erase(fd);
    return FileOps::Close(fd);
  }
  std::error_code Status(int fd, FileStatus& status) override {
    const std::error_code error = FileOps::Status(fd, status);
    status.inode = std::hash<std::string>()(openedAs_[fd]);
    return error;
  }
  std::error_code PathStatus(const std::string& path, bool followLinks,
                             FileStatus& status) override {
    const std::error_code error = FileOps::PathStatus(path, followLinks, status);
    status.inode = std::hash<std::string>()(path);
    return error;
  }

 private:
  std::map<int, std::string> openedAs_;
};

TEST(FileLockNumberedPerName, HolderKeepsAndReleasesItsLockAndNoticesABreak) {
  NumberedPerName ops;
  ScopedFileOps scoped(ops);
  TempDir tmp;
  const std::string guarded = tmp / "Demo.VOK";
  WriteFile(guarded, "[PROJECT]\r\n");
  const std::string lockPath = FileLock::LockPathFor(guarded);

  FileLock lock = FileLock::Acquire(guarded, nullptr);
  EXPECT_TRUE(lock.StillHeld());
  lock.Release();
  EXPECT_FALSE(Exists(lockPath)) << "the holder left its own lock behind";

  // Broken by another user, who took it at once: the old holder must not take it for its own.
  FileLock first = FileLock::Acquire(guarded, nullptr);
  const std::string firstBytes = ReadFile(lockPath);
  const auto holder = ReadLockHolder(lockPath);
  ASSERT_TRUE(holder && holder->known);
  ASSERT_TRUE(BreakLock(guarded, *holder));
  EXPECT_FALSE(first.StillHeld());
  FileLock second = FileLock::Acquire(guarded, nullptr);
  EXPECT_NE(ReadFile(lockPath), firstBytes) << "two takings of the lock wrote the same bytes";
  EXPECT_FALSE(first.StillHeld());
  first.Release();
  EXPECT_TRUE(Exists(lockPath)) << "a broken holder removed the lock of the next one";
  EXPECT_TRUE(second.StillHeld());
}

}  // namespace
}  // namespace vok
