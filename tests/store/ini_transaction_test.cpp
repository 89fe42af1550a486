// Transactions on an INI file: one durable replacement for many changes, the file's mode, group
// and access control list kept, a new file shared as its directory says, no write through
// another user's link, and no commit after the lock was broken.
#include "store/ini_transaction.h"

#include "store/error.h"
#include "support/faulty_ops.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

namespace vok {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(IniTransactionTest, ManyChangesOneReadingOneDurableReplacement) {
  TempDir dir;
  const std::string path = dir / "Demo.VOK";
  WriteFile(path, "[PROJECT]\r\nName=Demo\r\n[LOCKS]\r\n\r\n[LABELS]\r\n\r\n");
  test::FaultyOps ops;
  {
    ScopedFileOps scoped(ops);
    IniTransaction transaction(path);
    for (int i = 0; i < 100; ++i) {
      transaction.Document().WriteString("LOCKS", "f" + std::to_string(i) + "@1.0", "ann");
    }
    transaction.Commit();
  }
  int reads = 0, renames = 0, syncs = 0;
  for (const auto& call : ops.Log()) {
    if (call.op == "read" && call.path == path) ++reads;
    if (call.op == "rename" && call.path == path) ++renames;
    if (call.op == "sync") ++syncs;
  }
  EXPECT_LE(reads, 2) << "one reading: the bytes, then the end of the file";
  EXPECT_EQ(renames, 1);
  EXPECT_EQ(syncs, 2) << "the new file and its directory";
  EXPECT_NE(ReadFile(path).find("[LOCKS]\r\nf0@1.0=ann\r\n"), std::string::npos);
  EXPECT_EQ(Fs().ListDirectory(dir.Path()).size(), 1u) << "a lock or temporary file stayed";
}

TEST(IniTransactionTest, ANewFileTakesTheGroupsBitsFromItsDirectoryWhateverTheUmask) {
  const struct {
    unsigned dirMode;
    unsigned fileMode;
  } cases[] = {{02770, 0660}, {0750, 0640}, {0700, 0600}, {0775, 0664}};
  const mode_t old = ::umask(077);
  for (const auto& c : cases) {
    TempDir dir;
    ::chmod(dir.Path().c_str(), c.dirMode);
    const std::string path = dir / "new.ini";
    IniTransaction transaction(path);
    transaction.Document().WriteString("A", "k", "v");
    transaction.Commit();
    EXPECT_EQ(ModeOf(path), c.fileMode) << std::oct << c.dirMode;
  }
  ::umask(old);
}

TEST(IniTransactionTest, AReplacementKeepsModeAndAccessControlList) {
  TempDir dir;
  const std::string path = dir / "Demo.VOK";
  WriteFile(path, "[A]\r\n");
  ::chmod(path.c_str(), 0640);
  // A named-user entry (user 4242: read and write) and the mask, as setfacl writes them.
  const unsigned char acl[] = {2,    0, 0, 0,                           // version
                               1,    0, 6, 0, 0xff, 0xff, 0xff, 0xff,   // user::rw-
                               2,    0, 6, 0, 0x92, 0x10, 0,    0,      // user:4242:rw-
                               4,    0, 4, 0, 0xff, 0xff, 0xff, 0xff,   // group::r--
                               0x10, 0, 6, 0, 0xff, 0xff, 0xff, 0xff,   // mask::rw-
                               0x20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};  // other::---
  if (::setxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no access control lists";
  }
  const auto before = [&] {
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
  };
  const std::string aclBefore = before();
  const unsigned modeBefore = ModeOf(path);
  IniTransaction transaction(path);
  transaction.Document().WriteString("A", "k", "v");
  transaction.Commit();
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=v\r\n");
  EXPECT_EQ(ModeOf(path), modeBefore);
  EXPECT_EQ(before(), aclBefore);
}

TEST(IniTransactionTest, LinksOfThisUserAreFollowedOthersRefused) {
  TempDir dir;
  const std::string real = dir / "real.ini";
  const std::string link = dir / "Demo.VOK";
  WriteFile(real, "[A]\r\n");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  {
    IniTransaction transaction(link);
    transaction.Document().WriteString("A", "k", "1");
    transaction.Commit();
  }
  EXPECT_EQ(ReadFile(real), "[A]\r\nk=1\r\n");
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";

  // The same link made by another user: never written through.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link away needs root";
  ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0);
  try {
    IniTransaction transaction(link);
    ADD_FAILURE() << "another user's link was accepted";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + link);
  }
  EXPECT_EQ(ReadFile(real), "[A]\r\nk=1\r\n");
}

TEST(IniTransactionTest, NoCommitOnceTheLockWasBroken) {
  TempDir dir;
  const std::string path = dir / "Demo.VOK";
  WriteFile(path, "[A]\r\n");
  IniTransaction transaction(path);
  transaction.Document().WriteString("A", "k", "v");
  // Another user broke the lock (and may hold a new one).
  ::unlink((dir / ".vok-lock.Demo.VOK").c_str());
  try {
    transaction.Commit();
    ADD_FAILURE() << "committed without the lock";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    EXPECT_NE(e.detail().find("removed by another user"), std::string::npos) << e.detail();
  }
  EXPECT_EQ(ReadFile(path), "[A]\r\n");
}

// The holder was stopped after its last test and another user broke its lock and recorded a
// change meanwhile: the late holder must not write over that change.
TEST(IniTransactionTest, ALockBrokenWhileTheNewFileIsWrittenStopsTheReplacement) {
  TempDir dir;
  const std::string path = dir / "Demo.VOK";
  WriteFile(path, "[A]\r\n");
  IniTransaction transaction(path);
  transaction.Document().WriteString("A", "mine", "1");
  test::FaultyOps slow;
  slow.Before("sync", ".vok-tmp-", [&] {
    ::unlink((dir / ".vok-lock.Demo.VOK").c_str());
    WriteFile(path, "[A]\r\ntheirs=1\r\n");
  });
  {
    ScopedFileOps scoped(slow);
    try {
      transaction.Commit();
      ADD_FAILURE() << "committed over another user's change";
    } catch (const Error& e) {
      EXPECT_NE(e.detail().find("removed by another user"), std::string::npos) << e.detail();
    }
  }
  EXPECT_EQ(ReadFile(path), "[A]\r\ntheirs=1\r\n");
  EXPECT_EQ(Fs().ListDirectory(dir.Path()).size(), 1u) << "a temporary file stayed";
}

// The holder is held up in its very last step, the rename that puts its file in place (a
// request stalled on a network share), while another user breaks its lock and records a
// change: the late rename lands nowhere, and the other user's change stays.
TEST(IniTransactionTest, AHolderHeldUpInItsRenameCannotReplaceAfterABreak) {
  TempDir dir;
  const std::string path = dir / "Demo.VOK";
  WriteFile(path, "[A]\r\n");
  IniTransaction transaction(path);
  transaction.Document().WriteString("A", "mine", "1");
  test::FaultyOps stalled;
  bool broke = false;
  stalled.Before("rename", "Demo.VOK", [&] {
    const std::optional<LockHolder> holder = ReadLockHolder(FileLock::LockPathFor(path));
    ASSERT_TRUE(holder);
    broke = BreakLock(path, *holder);
    IniTransaction theirs(path);
    theirs.Document().WriteString("A", "theirs", "1");
    theirs.Commit();
  });
  {
    ScopedFileOps scoped(stalled);
    try {
      transaction.Commit();
      ADD_FAILURE() << "the late holder replaced the file";
    } catch (const Error& e) {
      EXPECT_NE(e.detail().find("removed by another user"), std::string::npos) << e.detail();
    }
  }
  EXPECT_TRUE(broke);
  EXPECT_EQ(ReadFile(path), "[A]\r\ntheirs=1\r\n");
  transaction.Release();
  EXPECT_EQ(Fs().ListDirectory(dir.Path()).size(), 1u) << "something stayed";
}

// Every failure of the replacement leaves the old file whole and nothing beside it.
TEST(IniTransactionTest, AFailedReplacementLeavesTheOldFile) {
  const char* ops[] = {"write", "sync", "close", "rename", "fchmod"};
  for (const char* op : ops) {
    TempDir dir;
    const std::string path = dir / "Demo.VOK";
    WriteFile(path, "[A]\r\nold=1\r\n");
    test::FaultyOps faulty;
    faulty.FailWhen(op, "", std::make_error_code(std::errc::io_error), 1, 0);
    {
      IniTransaction transaction(path);
      transaction.Document().WriteString("A", "new", "2");
      ScopedFileOps scoped(faulty);  // the replacement's calls fail, not the lock's
      EXPECT_THROW(transaction.Commit(), Error) << op;
    }
    EXPECT_EQ(ReadFile(path), "[A]\r\nold=1\r\n") << op;
    EXPECT_EQ(Fs().ListDirectory(dir.Path()).size(), 1u) << op << ": something stayed";
  }
}

}  // namespace
}  // namespace vok
