// Two users run `vok-cli checkout` of one revision at the same moment, many times over: every
// time exactly one of them holds the lock, the other is told who does, and the loser's work
// file is left as it was (here: not there at all).
#include "reliability/process_helpers.h"
#include "store/ini_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>

namespace vok {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(CheckOutRaceCli, ExactlyOneLockHolderEveryTime) {
  TempDir tmp;
  const std::string work = tmp.Dir() + "work/";
  const std::string config = tmp.Dir() + "config";
  ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(config.c_str(), 0755), 0);
  ASSERT_EQ(test::RunCli({{"-w", work, "create", "Demo"}, work, config, tmp / "o", tmp / "e"}), 0)
      << ReadFile(tmp / "e");
  const std::string project = work + "VOKArchive/Demo.VOK";
  WriteFile(work + "a.pas", "unit a;\n");
  ASSERT_EQ(
      test::RunCli(
          {{"-p", project, "-w", work, "checkin", "a.pas"}, work, config, tmp / "o", tmp / "e"}),
      0)
      << ReadFile(tmp / "e");

  const std::array<std::string, 2> users = {"ann", "bob"};
  int wins[2] = {0, 0};
  for (int round = 0; round < 30; ++round) {
    std::array<std::string, 2> workDirs;
    std::array<pid_t, 2> pids{};
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    for (int i = 0; i < 2; ++i) {
      workDirs[i] = tmp.Dir() + "r" + std::to_string(round) + users[i] + "/";
      ASSERT_EQ(::mkdir(workDirs[i].c_str(), 0755), 0);
      const std::string tag = tmp.Dir() + users[i];
      pids[i] = test::StartCli(
          {{"-p", project, "-w", workDirs[i], "--user", users[i], "--yes", "checkout", "a.pas@1.0"},
           workDirs[i],
           config,
           tag + ".out",
           tag + ".err"},
          go[0]);
    }
    ::close(go[0]);
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    ::close(go[1]);
    std::array<int, 2> status{};
    for (int i = 0; i < 2; ++i) status[i] = test::WaitFor(pids[i]);

    const std::string holder = IniFile(project).ReadString("LOCKS", "a.pas@1.0", "");
    ASSERT_TRUE(holder == "ann" || holder == "bob") << "round " << round << ": " << holder;
    const int winner = holder == "ann" ? 0 : 1;
    const int loser = 1 - winner;
    ++wins[winner];
    EXPECT_EQ(status[winner], 0) << "round " << round << ": "
                                 << ReadFile(tmp.Dir() + users[winner] + ".err");
    EXPECT_EQ(status[loser], 1) << "round " << round;
    EXPECT_NE(ReadFile(tmp.Dir() + users[loser] + ".err").find("The file is locked by " + holder),
              std::string::npos)
        << "round " << round << ": " << ReadFile(tmp.Dir() + users[loser] + ".err");
    EXPECT_TRUE(test::HasWriteBit(workDirs[winner] + "a.pas")) << "round " << round;
    EXPECT_FALSE(test::Exists(workDirs[loser] + "a.pas")) << "round " << round;

    ASSERT_EQ(test::RunCli({{"-p", project, "-w", work, "unlock", "--force", "a.pas@1.0"},
                            work,
                            config,
                            tmp / "o",
                            tmp / "e"}),
              0)
        << ReadFile(tmp / "e");
  }
  // Not a promise of fairness; only a sign that the two really raced.
  RecordProperty("ann_wins", wins[0]);
  RecordProperty("bob_wins", wins[1]);
}

}  // namespace
}  // namespace vok
