// The lock of a shared file: who holds it, waiting and giving up, taking over the lock of a
// process that is gone, and never breaking a live holder or another host's lock on its own; on
// file systems that number files oddly a holder still knows its lock by what the file holds
// (sshfs shows the name the lock was linked to under another inode number than the file it
// created).
#include "store/file_lock.h"

#include "platform/program_files.h"
#include "store/error.h"
#include "support/faulty_ops.h"
#include "support/test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace vok {
namespace {

using namespace std::chrono_literals;
using test::Exists;
using test::ReadFile;
using test::TempDir;
using Texts = std::vector<std::string>;
using test::WriteFile;

// A waiter with a short limit that records what it was told and answers the break question.
class TestWaiter : public LockWaiter {
 public:
  std::chrono::milliseconds limit = 300ms;
  bool breakAtLimit = false;
  std::vector<std::string> messages;
  std::vector<std::string> asked;  // descriptions given to BreakAtLimit

  bool Waiting(const std::string& message) override {
    messages.push_back(message);
    return true;
  }
  std::chrono::milliseconds Limit() override { return limit; }
  std::chrono::milliseconds UnreadableGrace() override { return 100ms; }
  bool BreakAtLimit(const LockHolder&, const std::string& description) override {
    asked.push_back(description);
    return breakAtLimit;
  }
};

std::string HolderFile(const std::string& user, const std::string& host, long pid,
                       unsigned long long start = 0) {
  return "user=" + user + "\nhost=" + host + "\npid=" + std::to_string(pid) +
         "\nstart=" + std::to_string(start) + "\nboot=" + ThisProcess().bootId +
         "\ntime=1765000000\n";
}

// The number of a process that has ended.
long GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Gives up after a moment instead of a minute.
class QuickWaiterForLock : public LockWaiter {
 public:
  std::chrono::milliseconds Limit() override { return std::chrono::milliseconds(300); }
};

class FileLockTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string guarded_ = dir_ / "Demo.VOK";
  std::string lockPath_ = dir_ / ".vok-lock.Demo.VOK";
  TestWaiter waiter_;
};

TEST_F(FileLockTest, TheLockFileNamesItsHolderAndGoesWithTheLock) {
  {
    FileLock lock = FileLock::Acquire(guarded_, &waiter_);
    EXPECT_EQ(lock.path(), lockPath_);
    const auto holder = ReadLockHolder(lockPath_);
    ASSERT_TRUE(holder);
    EXPECT_TRUE(holder->known);
    EXPECT_EQ(holder->pid, ThisProcess().pid);
    EXPECT_EQ(holder->host, ThisProcess().host);
    EXPECT_EQ(holder->user, ThisProcess().user);
    EXPECT_FALSE(HolderGone(*holder));
    EXPECT_TRUE(lock.StillHeld());
  }
  EXPECT_FALSE(Exists(lockPath_));
  EXPECT_TRUE(waiter_.messages.empty());
  // Nothing else was left in the directory (the lock is written under a temporary name first).
  EXPECT_TRUE(Fs().ListDirectory(dir_.Path()).empty());
}

// A command takes and lets go of locks several times with one temporary directory, also when
// another process removed it as empty in between, and leaves none behind.
TEST_F(FileLockTest, LocksOfOneCommandShareItsTemporaryDirectory) {
  const std::string temp = TempDirectory(dir_.Dir());
  {
    const TempDirectoryScope command;
    for (int round = 0; round < 3; ++round) {
      FileLock lock = FileLock::Acquire(guarded_, &waiter_);
      EXPECT_TRUE(lock.StillHeld()) << round;
      if (round == 1) {
        ASSERT_EQ(::rmdir(temp.c_str()), 0);
      }
      lock.Release();
      EXPECT_FALSE(Exists(lockPath_)) << round;
      EXPECT_TRUE(lock.Leftover().empty()) << round;
      if (round == 0) {
        ASSERT_EQ(::rmdir(temp.c_str()), 0);
      }
    }
  }
  EXPECT_FALSE(Exists(temp));
}

TEST_F(FileLockTest, ASecondProcessWaitsWhileTheHolderRunsAndTakesOverWhenItIsGone) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    FileLock lock = FileLock::Acquire(guarded_, nullptr);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    std::this_thread::sleep_for(1500ms);
    ::_exit(0);  // dies holding it: the lock file stays
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  waiter_.limit = 20s;
  const auto begin = std::chrono::steady_clock::now();
  FileLock lock = FileLock::Acquire(guarded_, &waiter_);
  // The holder ended without removing its lock file (and was not even waited for): its process
  // is gone, so the lock was taken over.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 1s);
  ASSERT_FALSE(waiter_.messages.empty()) << "the wait was silent";
  EXPECT_NE(waiter_.messages[0].find("locked by " + ThisProcess().user + " on host " +
                                     ThisProcess().host + " (process " + std::to_string(holder)),
            std::string::npos)
      << waiter_.messages[0];
  ::waitpid(holder, nullptr, 0);
}

TEST_F(FileLockTest, TheLockOfAGoneProcessOfThisHostIsTakenOverAtOnce) {
  WriteFile(lockPath_, HolderFile("ann", ThisProcess().host, GonePid()));
  FileLock lock = FileLock::Acquire(guarded_, &waiter_);
  EXPECT_TRUE(lock.StillHeld());
  EXPECT_TRUE(waiter_.messages.empty());
  EXPECT_EQ(ReadLockHolder(lockPath_)->pid, ThisProcess().pid);
}

// A machine given the same host name is another machine all the same: its lock of a process
// number that does not run here, from another boot, is not taken for gone.
TEST_F(FileLockTest, OnlyALockOfThisVeryMachineIsTakenForGone) {
  if (ThisProcess().machineId.empty()) GTEST_SKIP() << "this machine has no machine identity";
  const std::string otherBoot = "user=ann\nhost=" + ThisProcess().host +
                                "\npid=" + std::to_string(GonePid()) +
                                "\nstart=1\nboot=another-boot" + "\ntime=1765000000\n";
  WriteFile(lockPath_, otherBoot + "machine=0123456789abcdef0123456789abcdef\n");
  QuickWaiterForLock quick;
  EXPECT_THROW(FileLock::Acquire(guarded_, &quick), LockTimeout) << "another machine's lock";
  // The same lock written on this machine (or by an older release, which names none) is gone.
  for (const std::string& machine : {"machine=" + ThisProcess().machineId + "\n", std::string()}) {
    WriteFile(lockPath_, otherBoot + machine);
    EXPECT_NO_THROW(FileLock::Acquire(guarded_, &quick).Release()) << machine;
  }
}

TEST_F(FileLockTest, ALockThatNeverGetsAHolderIsTakenOverAfterTheGrace) {
  WriteFile(lockPath_, "user=ann\nho");  // a holder killed while writing it
  FileLock lock = FileLock::Acquire(guarded_, &waiter_);
  EXPECT_EQ(ReadLockHolder(lockPath_)->pid, ThisProcess().pid);
}

// A clock that only moves when the program sleeps: the waits at their real lengths (a minute, the
// grace of a lock file without a holder) pass at once.
class ManualClock : public FileOps {
 public:
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::chrono::nanoseconds slept{0};
  std::chrono::steady_clock::time_point SteadyNow() override { return now; }
  std::int64_t WallSeconds() override { return 1765000000; }
  void Sleep(std::chrono::nanoseconds duration) override {
    now += duration;
    slept += duration;
  }
};

TEST_F(FileLockTest, WaitsLastTheirFullLengthsOnTheClock) {
  ManualClock clock;
  ScopedFileOps installed(clock);

  // A waiter without limits of its own: a minute for another host's holder, told all along.
  WriteFile(lockPath_, HolderFile("bob", "elsewhere", GonePid()));
  struct CountingWaiter : LockWaiter {
    int told = 0;
    bool Waiting(const std::string&) override { return ++told > 0; }
  } patient;
  EXPECT_THROW(FileLock::Acquire(guarded_, &patient), LockTimeout);
  EXPECT_GE(clock.slept, std::chrono::seconds(60));
  EXPECT_LT(clock.slept, std::chrono::seconds(61));
  EXPECT_GE(patient.told, 150);  // a few times a second, from the first second to the last

  // A lock file that never names its holder stays exactly as it is for the whole grace.
  WriteFile(lockPath_, "user=ann\nho");
  clock.slept = {};
  EXPECT_TRUE(UnreadableLockAbandoned(lockPath_));
  EXPECT_GE(clock.slept, kUnreadableLockGrace);

  // The time a new lock file records is the clock's.
  ::unlink(lockPath_.c_str());
  FileLock lock = FileLock::Acquire(guarded_, nullptr);
  EXPECT_EQ(ReadLockHolder(lockPath_)->since, 1765000000);
}

// Locks that must never be broken without the user: a live holder of this host, another host's
// holder, a lock file this process cannot read, a symbolic link in place of the lock file.
TEST_F(FileLockTest, LocksNotKnownToBeGoneWaitForTheLimitAndTheUser) {
  // A live process of this host that holds the lock (it may be stopped, or just slow).
  const pid_t live = ::fork();
  if (live == 0) {
    ::pause();
    ::_exit(0);
  }
  const struct {
    const char* name;
    std::string content;  // empty: a symbolic link
    const char* said;
  } cases[] = {
      {"live holder here", HolderFile("bob", ThisProcess().host, live, ProcessStart(live)),
       "bob on host"},
      {"another host", HolderFile("bob", "elsewhere", GonePid()), "bob on host elsewhere"},
      {"a link", "", "an unknown process"},
  };
  for (const auto& c : cases) {
    ::unlink(lockPath_.c_str());
    if (c.content.empty()) {
      WriteFile(dir_ / "target", HolderFile("eve", "x", 1));
      ASSERT_EQ(::symlink((dir_ / "target").c_str(), lockPath_.c_str()), 0);
    } else {
      WriteFile(lockPath_, c.content);
    }
    TestWaiter waiter;
    try {
      FileLock::Acquire(guarded_, &waiter);
      ADD_FAILURE() << c.name << ": acquired";
    } catch (const LockTimeout& e) {
      EXPECT_NE(std::string(e.what()).find("Demo.VOK is locked by"), std::string::npos)
          << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos)
          << c.name << ": " << e.what();
    }
    ASSERT_EQ(waiter.asked.size(), 1u) << c.name;
    struct stat st;
    EXPECT_EQ(::lstat(lockPath_.c_str(), &st), 0) << c.name << ": broken without the user";
    if (c.content.empty()) {
      EXPECT_EQ(ReadFile(dir_ / "target"), HolderFile("eve", "x", 1)) << "written through a link";
    }

    // The user's explicit Yes breaks it.
    TestWaiter yes;
    yes.breakAtLimit = true;
    FileLock lock = FileLock::Acquire(guarded_, &yes);
    EXPECT_EQ(ReadLockHolder(lockPath_)->pid, ThisProcess().pid) << c.name;
  }
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
}

TEST_F(FileLockTest, ABrokenLockIsNoLongerHeldAndOnlyTheHolderShownIsBroken) {
  FileLock lock = FileLock::Acquire(guarded_, &waiter_);
  const LockHolder mine = *ReadLockHolder(lockPath_);
  LockHolder other = mine;
  other.raw += "x";
  EXPECT_FALSE(BreakLock(guarded_, other)) << "a holder that changed meanwhile was broken";
  EXPECT_TRUE(lock.StillHeld());
  EXPECT_TRUE(BreakLock(guarded_, mine));
  EXPECT_FALSE(lock.StillHeld());
  // Another process takes it; the first one's release must not remove the new lock.
  WriteFile(lockPath_, HolderFile("bob", "elsewhere", 1));
  lock.Release();
  EXPECT_EQ(ReadLockHolder(lockPath_)->user, "bob");
}

TEST_F(FileLockTest, ALockFileThatCannotBeCreatedIsAnErrorNotAWait) {
  if (::geteuid() == 0) {
    // Root passes every permission: a missing directory refuses instead.
    guarded_ = dir_ / "missing/Demo.VOK";
  } else {
    ::chmod(dir_.Path().c_str(), 0555);
  }
  EXPECT_THROW(FileLock::Acquire(guarded_, &waiter_), Error);
  EXPECT_TRUE(waiter_.messages.empty());
}

TEST_F(FileLockTest, TheLockFileIsReadableWhereTheDirectoryIs) {
  const mode_t old = ::umask(077);
  ::chmod(dir_.Path().c_str(), 02770);
  {
    FileLock lock = FileLock::Acquire(guarded_, &waiter_);
    struct stat st;
    ASSERT_EQ(::stat(lockPath_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << std::oct << (st.st_mode & 0777);
  }
  ::umask(old);
}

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

 protected:
  std::string OpenedAs(int fd) const {
    const auto found = openedAs_.find(fd);
    return found == openedAs_.end() ? std::string() : found->second;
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

// The holder seen goes and the next one takes the lock between the look at the lock file and
// the take-over: under the same number (sshfs numbers per name) the new lock must not be moved
// aside, not even to be put back, or its holder finds it missing for that moment.
class LockTakenAgainAfterTheLook : public NumberedPerName {
 public:
  std::string lockPath;
  std::string nextHolder;
  int renamesOfTheLock = 0;

  std::error_code Close(int fd) override {
    const bool theLook = !taken_ && OpenedAs(fd) == lockPath;
    const std::error_code error = NumberedPerName::Close(fd);
    if (theLook) {
      taken_ = true;
      ::unlink(lockPath.c_str());
      WriteFile(lockPath, nextHolder);
    }
    return error;
  }
  std::error_code Rename(const std::string& from, const std::string& to, bool replace) override {
    if (from == lockPath) ++renamesOfTheLock;
    return NumberedPerName::Rename(from, to, replace);
  }

 private:
  bool taken_ = false;
};

TEST(FileLockNumberedPerName, ALockTakenAgainUnderTheSameNumberIsNotMovedAside) {
  TempDir tmp;
  const std::string guarded = tmp / "Demo.VOK";
  LockTakenAgainAfterTheLook ops;
  ops.lockPath = FileLock::LockPathFor(guarded);
  ops.nextHolder = HolderFile("bob", "elsewhere", 7) + "token=1\n";
  WriteFile(ops.lockPath, HolderFile("ann", ThisProcess().host, GonePid()));
  ScopedFileOps scoped(ops);

  QuickWaiterForLock quick;
  EXPECT_THROW(FileLock::Acquire(guarded, &quick), LockTimeout) << "bob's lock was taken";
  EXPECT_EQ(ops.renamesOfTheLock, 0) << "bob's live lock was moved aside";
  EXPECT_EQ(ReadFile(ops.lockPath), ops.nextHolder);
}

// --- under faults of the file layer ---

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

// A lock file that this process failed to remove (its unlink, or the reading that tells it is
// still this process's, failed) named a process that runs: every later lock of this process waited
// for it and gave up. Now the next lock of this process takes it over at once.
TEST(FileLockFault, LockFileThisProcessFailedToRemoveIsTakenOver) {
  // The lock file is moved aside to be removed; where that fails, it is removed by its name.
  for (const char* op : {"unlink", "open"}) {
    TempDir dir;
    const std::string path = dir / "p.VOK";
    test::WriteFile(path, "");
    FileLock lock = FileLock::Acquire(path, nullptr);
    {
      test::FaultyOps ops;
      ops.FailWhen("rename", "/.vok-tmp/", kFailure);
      ops.FailWhen(op, ".vok-lock.", kFailure);
      ScopedFileOps scoped(ops);
      lock.Release();
    }
    EXPECT_EQ(lock.Leftover(), op == std::string("unlink") ? FileLock::LockPathFor(path) : "")
        << op;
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
