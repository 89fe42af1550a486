#include "platform/program_files.h"

#include "platform/fs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vok {
namespace {

// The number of a process that has ended.
long GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A temporary file's name tells which process of which machine made it; a later command
// removes it only when that process is gone for certain: the same host name on another
// machine is not this machine.
TEST(ProgramFilesTest, ATemporaryOfAGoneProcessIsGoneOnlyOnItsOwnMachine) {
  const ProcessIdentity& self = ThisProcess();
  const std::optional<NameOwner> mine = TempFileOwner(NewTempFileName());
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->pid, self.pid);
  EXPECT_EQ(mine->host, self.host);
  EXPECT_EQ(mine->machine, self.machineId.substr(0, mine->machine.size()));
  EXPECT_FALSE(OwnerGone(*mine));  // this process runs

  const std::string gone = ".vok-tmp-" + std::to_string(GonePid()) + "-1-0." + self.host;
  struct Case {
    std::string suffix;
    bool gone;
  } const cases[] = {
      {"", true},  // an older release's name: the host name alone decides
      {"~" + self.machineId.substr(0, 12), !self.machineId.empty()},
      {"~0123456789ab", false},  // another machine with the same host name
  };
  for (const Case& c : cases) {
    const std::optional<NameOwner> owner = TempFileOwner(gone + c.suffix);
    ASSERT_TRUE(owner) << c.suffix;
    EXPECT_EQ(owner->host, self.host) << c.suffix;
    EXPECT_EQ(OwnerGone(*owner), c.gone) << c.suffix;
  }
  const std::optional<NameOwner> journal = JournalOwner(
      ".vok-journal-" + std::to_string(GonePid()) + "-1." + self.host + "~0123456789ab");
  ASSERT_TRUE(journal);
  EXPECT_FALSE(OwnerGone(*journal));
}

// The files a network client kept for files removed while open do not keep the temporary
// directory; anything else does.
TEST(ProgramFilesTest, HiddenFilesOfAClientDoNotKeepTheTemporaryDirectory) {
  test::TempDir dir;
  const std::string temp = TempDirectory(dir.Dir());
  struct Case {
    std::vector<std::string> names;
    bool removed;
  } const cases[] = {
      {{}, true},
      {{".fuse_hidden0000013600000004", ".fuse_hidden0000102800000007"}, true},
      {{".fuse_hidden0000013600000004", ".vok-tmp-1-2-3.host"}, false},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(MakeTempDirectory(dir.Dir()));
    for (const std::string& name : c.names) test::WriteFile(temp + name, "x");
    RemoveTempDirectoryIfOnlyHidden(dir.Dir());
    EXPECT_EQ(!Fs().DirectoryExists(temp), c.removed) << c.names.size();
    for (const std::string& name : c.names) ::unlink((temp + name).c_str());
    ::rmdir(temp.c_str());
  }
}

// Within a command's scope the temporary directory is made once and removed at the end of the
// outermost scope; one that another process removed meanwhile (it was empty) is made again.
TEST(ProgramFilesTest, AScopeMakesTheTemporaryDirectoryOnceAndRemovesItAtItsEnd) {
  test::TempDir dir;
  const std::string temp = TempDirectory(dir.Dir());
  {
    const TempDirectoryScope command;
    {
      const TempDirectoryScope transaction;
      TempFile first;
      ASSERT_FALSE(first.Create(dir.Dir(), 0600));
      first.Discard();
    }
    EXPECT_TRUE(Fs().DirectoryExists(temp)) << "held back until the outermost scope ends";
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(::rmdir(temp.c_str()), 0) << "another process removes it as empty";
      TempFile again;
      ASSERT_FALSE(again.Create(dir.Dir(), 0600)) << round;
      EXPECT_TRUE(Fs().FileExists(again.path())) << round;
      again.Discard();
    }
  }
  EXPECT_FALSE(Fs().DirectoryExists(temp));

  // Another process's file keeps it; without a scope it goes at once.
  {
    const TempDirectoryScope command;
    ASSERT_FALSE(MakeTempDirectory(dir.Dir()));
    test::WriteFile(temp + ".vok-tmp-1-2-3.host", "x");
    RemoveTempDirectoryIfEmpty(dir.Dir());
  }
  EXPECT_TRUE(Fs().DirectoryExists(temp));
  ASSERT_EQ(::unlink((temp + ".vok-tmp-1-2-3.host").c_str()), 0);
  TempFile alone;
  ASSERT_FALSE(alone.Create(dir.Dir(), 0600));
  alone.Discard();
  EXPECT_FALSE(Fs().DirectoryExists(temp));
}

}  // namespace
}  // namespace vok
