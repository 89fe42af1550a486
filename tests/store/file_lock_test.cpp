// The lock of a shared file under faults of the file layer: a lock that could never be released
// is not taken, and a lock file this process failed to remove does not lock this process out,
// while a lock it holds is never taken from it.
#include "store/file_lock.h"

#include "store/error.h"
#include "support/faulty_ops.h"
#include "support/test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vok {
namespace {

using test::TempDir;
using Texts = std::vector<std::string>;

// Gives up after a moment instead of a minute.
class QuickWaiter : public LockWaiter {
 public:
  std::chrono::milliseconds Limit() override { return std::chrono::milliseconds(300); }
};

Texts Names(const std::string& dir) {
  Texts names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::error_code kFailure(EIO, std::system_category());

// Without the identity of its file, a lock could not be told from one that replaced it, so its
// holder would never remove it: it is given back at once.
TEST(FileLockFault, LockWithoutItsIdentityIsNotTaken) {
  TempDir dir;
  const std::string path = dir / "p.VOK";
  test::WriteFile(path, "");
  test::FaultyOps ops;
  ops.FailWhen("fstat", ".vok-tmp-", kFailure);  // the lock file before it has its name
  {
    ScopedFileOps scoped(ops);
    EXPECT_THROW(FileLock::Acquire(path, nullptr), Error);
  }
  EXPECT_EQ(Names(dir.Path()), Texts{"p.VOK"});
}

// A lock file that this process failed to remove (its unlink, or the test that it is still this
// process's, failed) named a process that runs: every later lock of this process waited for it
// and gave up. Now the next lock of this process takes it over at once.
TEST(FileLockFault, LockFileThisProcessFailedToRemoveIsTakenOver) {
  for (const char* op : {"unlink", "stat"}) {
    TempDir dir;
    const std::string path = dir / "p.VOK";
    test::WriteFile(path, "");
    FileLock lock = FileLock::Acquire(path, nullptr);
    {
      test::FaultyOps ops;
      ops.FailWhen(op, ".vok-lock.", kFailure);
      ScopedFileOps scoped(ops);
      lock.Release();
    }
    ASSERT_TRUE(test::Exists(FileLock::LockPathFor(path))) << op;
    QuickWaiter quick;
    EXPECT_NO_THROW(FileLock::Acquire(path, &quick).Release()) << op;
    EXPECT_EQ(Names(dir.Path()), Texts{"p.VOK"}) << op;
  }
}

// The other side of the take-over: a lock that this process holds (another thread's, say) names
// this process too, and is never taken from it.
TEST(FileLockFault, LockThisProcessHoldsIsNotTakenOver) {
  TempDir dir;
  const std::string path = dir / "p.VOK";
  test::WriteFile(path, "");
  FileLock held = FileLock::Acquire(path, nullptr);
  QuickWaiter quick;
  EXPECT_THROW(FileLock::Acquire(path, &quick), LockTimeout);
  EXPECT_TRUE(held.StillHeld());
}

}  // namespace
}  // namespace vok
