// Two users run `vok-cli checkin` of the same file as the same new version at the same moment,
// many times over, answering No to every question: never are both told "Checked in". The one
// who is refused is told why, and the revision holds the bytes and the description of the one
// who was told it was done.
#include "reliability/process_helpers.h"
#include "store/ini_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <string>

namespace vok {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(CheckInRaceCli, NeverBothToldDone) {
  TempDir tmp;
  const std::string home = tmp.Dir() + "home/";
  const std::string config = tmp.Dir() + "config";
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(config.c_str(), 0755), 0);
  ASSERT_EQ(test::RunCli({{"-w", home, "create", "Demo"}, home, config, tmp / "o", tmp / "e"}), 0)
      << ReadFile(tmp / "e");
  const std::string archive = home + "VOKArchive/";
  const std::string project = archive + "Demo.VOK";

  const std::array<std::string, 2> users = {"ann", "bob"};
  std::array<std::string, 2> workDirs;
  for (int i = 0; i < 2; ++i) {
    workDirs[i] = tmp.Dir() + users[i] + "/";
    ASSERT_EQ(::mkdir(workDirs[i].c_str(), 0755), 0);
  }
  int wins[2] = {0, 0};
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    // A version without trailing zeros, so that no round repeats the number of another, and
    // each later than the last (no round's check-in is one from behind the latest).
    char number[16];
    std::snprintf(number, sizeof number, "v%03dx", round);
    const std::string version = number;
    std::array<pid_t, 2> pids{};
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    for (int i = 0; i < 2; ++i) {
      WriteFile(workDirs[i] + "a.pas", users[i] + " " + version + "\n");
      const std::string tag = tmp.Dir() + users[i];
      pids[i] = test::StartCli({{"-p", project, "-w", workDirs[i], "--no", "checkin", "a.pas", "-r",
                                 version, "-m", "by " + users[i], "--keep-writable"},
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
    std::array<bool, 2> told{};
    for (int i = 0; i < 2; ++i) {
      status[i] = test::WaitFor(pids[i]);
      told[i] = ReadFile(tmp.Dir() + users[i] + ".out").find("Checked in") != std::string::npos;
    }
    ASSERT_FALSE(told[0] && told[1]) << "round " << round << ": both were told done";
    ASSERT_TRUE(told[0] || told[1]) << "round " << round << ": " << ReadFile(tmp.Dir() + "ann.err")
                                    << ReadFile(tmp.Dir() + "bob.err");
    const int winner = told[0] ? 0 : 1, loser = 1 - winner;
    ++wins[winner];
    EXPECT_EQ(status[winner], 0) << "round " << round;
    EXPECT_EQ(status[loser], 1) << "round " << round << ": "
                                << ReadFile(tmp.Dir() + users[loser] + ".err");
    EXPECT_EQ(ReadFile(archive + "a.pas@" + version), users[winner] + " " + version + "\n")
        << "round " << round;
    EXPECT_EQ(IniFile(project).ReadString("a.pas", version, ""), "by " + users[winner])
        << "round " << round;
  }
  // Not a promise of fairness; only a sign that the two really raced.
  RecordProperty("ann_wins", wins[0]);
  RecordProperty("bob_wins", wins[1]);
}

}  // namespace
}  // namespace vok
