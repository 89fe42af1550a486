// Two processes check out one revision at the same moment: exactly one of them holds the lock.
#include "project/commands.h"

#include "store/ini_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

namespace vok {
namespace {

using test::TempDir;

// Runs in a child: waits for the start signal, checks out, and exits with the outcome.
[[noreturn]] void CheckOutInChild(int startFd, const std::string& archiveDir,
                                  const std::string& workDir, const std::string& user) {
  char go = 0;
  // Blocks until the parent writes; 90 marks a failed read.
  if (::read(startFd, &go, 1) != 1) ::_exit(90);
  // ::_exit ends the child without running atexit handlers or static destructors, so the forked
  // copy of the test runner does not report or clean up a second time.
  int status = 91;
  try {
    IniFile project(archiveDir + "Demo.VOK");
    test::ScriptedPrompts prompts;
    ProjectContext context{archiveDir, workDir, &project, user, &prompts};
    const Outcome outcome = CheckOutRevision(context, RevisionText(context, "a.pas", "1.0"));
    status = static_cast<int>(outcome);
  } catch (...) {
    // 92 marks an exception; like 90 and 91, it fails the Done/Refused check in the parent.
    status = 92;
  }
  ::_exit(status);
}

TEST(CheckOutRace, ExactlyOneLockHolder) {
  for (int round = 0; round < 25; ++round) {
    TempDir tmp;
    const std::string archiveDir = tmp.Dir() + "archive/";
    ASSERT_EQ(::mkdir(archiveDir.c_str(), 0755), 0);
    test::WriteFile(archiveDir + "a.pas@1.0", "content");
    test::MakeReadOnly(archiveDir + "a.pas@1.0");
    IniFile(archiveDir + "Demo.VOK").WriteString("PROJECT", "Name", "Demo");

    const std::array<std::string, 2> users = {"ann", "bob"};
    std::array<std::string, 2> workDirs;
    std::array<pid_t, 2> pids{};
    int pipeFds[2];
    // Both children read from one pipe, so neither starts before the parent has forked both of
    // them and written.
    ASSERT_EQ(::pipe(pipeFds), 0);
    for (int i = 0; i < 2; ++i) {
      workDirs[i] = tmp.Dir() + users[i] + "/";
      ASSERT_EQ(::mkdir(workDirs[i].c_str(), 0755), 0);
      pids[i] = ::fork();
      ASSERT_GE(pids[i], 0);
      if (pids[i] == 0) {
        ::close(pipeFds[1]);
        CheckOutInChild(pipeFds[0], archiveDir, workDirs[i], users[i]);
      }
    }
    ::close(pipeFds[0]);
    // One byte per child, written together, so both checkouts start as close together as the
    // scheduler allows.
    ASSERT_EQ(::write(pipeFds[1], "gg", 2), 2);  // both start at once
    ::close(pipeFds[1]);

    std::array<int, 2> outcome{};
    for (int i = 0; i < 2; ++i) {
      int status = 0;
      ASSERT_EQ(::waitpid(pids[i], &status, 0), pids[i]);
      ASSERT_TRUE(WIFEXITED(status));
      outcome[i] = WEXITSTATUS(status);
    }
    const int done = static_cast<int>(Outcome::Done);
    const int refused = static_cast<int>(Outcome::Refused);
    ASSERT_TRUE((outcome[0] == done && outcome[1] == refused) ||
                (outcome[0] == refused && outcome[1] == done))
        << "round " << round << ": " << outcome[0] << ", " << outcome[1];
    const int winner = outcome[0] == done ? 0 : 1;
    const int loser = 1 - winner;
    IniFile project(archiveDir + "Demo.VOK");
    // LOCKS must hold a single entry naming the winner; any other content means both checkouts
    // acted.
    EXPECT_EQ(project.ReadSectionValues("LOCKS"),
              std::vector<std::string>{"a.pas@1.0=" + users[winner]})
        << "round " << round;
    // The winner's working copy is writable, the result of a checkout that took the lock.
    EXPECT_TRUE(test::HasWriteBit(workDirs[winner] + "a.pas")) << "round " << round;
    // The loser either stopped at the first test or holds a read-only copy.
    const std::string loserCopy = workDirs[loser] + "a.pas";
    EXPECT_TRUE(!test::Exists(loserCopy) || !test::HasWriteBit(loserCopy)) << "round " << round;
  }
}

}  // namespace
}  // namespace vok
