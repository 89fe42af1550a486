// The terminal front end killed with SIGKILL at random moments of a big check-in: a revision
// file is whole or absent, a recorded revision exists, and vok-cli run again completes the work
// at once (a dead process leaves no lock behind).
//
// The project layer killed before each of its file-layer calls, for every command, is
// kill_test.cpp; this test adds the real process (vok-cli and its answers from --yes) and copies
// long enough to be killed between their chunks.
#include "project/archive_rows.h"
#include "reliability/process_helpers.h"
#include "store/ini_file.h"
#include "support/test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace vok {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::vector<std::string> VisibleNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    ::closedir(d);
  }
  return names;
}

// Kills a check-in of many files at random moments. Every revision file in the archive is a whole
// copy of its work file, every recorded revision has its file, the project file reads, and the
// check-in run again completes the work.
TEST(KilledWriter, CheckInLeavesWholeRevisionsOnly) {
  constexpr int kFiles = 30;
  std::mt19937 random(7);
  std::chrono::microseconds fullRun{0};
  for (int round = 0; round < 8; ++round) {
    TempDir tmp;
    const std::string work = tmp.Dir() + "work/";
    const std::string config = tmp.Dir() + "config";
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(config.c_str(), 0755), 0);
    test::CliCall create{{"-w", work, "create", "Demo"}, work, config, tmp / "out", tmp / "err"};
    ASSERT_EQ(test::RunCli(create), 0) << ReadFile(tmp / "err");
    const std::string archive = work + "VOKArchive/";
    const std::string project = archive + "Demo.VOK";

    std::vector<std::string> names;
    for (int f = 0; f < kFiles; ++f) {
      names.push_back("unit" + std::to_string(f) + ".pas");
      WriteFile(work + names.back(), std::string(256 * 1024, static_cast<char>('A' + f % 26)));
    }
    test::CliCall checkin{
        {"-p", project, "-w", work, "--yes", "checkin"}, work, config, tmp / "out", tmp / "err"};
    checkin.args.insert(checkin.args.end(), names.begin(), names.end());

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = test::StartCli(checkin);
    if (round == 0) {
      ASSERT_EQ(test::WaitFor(pid), 0) << ReadFile(tmp / "err");
      fullRun = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (fullRun.count() + 1)));
    ::kill(pid, SIGKILL);
    test::WaitFor(pid);

    IniFile ini(project);
    for (const std::string& entry : VisibleNames(archive)) {
      if (entry == "Demo.VOK") continue;
      const auto at = entry.find('@');
      ASSERT_NE(at, std::string::npos) << entry;
      EXPECT_EQ(ReadFile(archive + entry), ReadFile(work + entry.substr(0, at)))
          << "round " << round << ": " << entry << " is not a whole copy";
    }
    for (const std::string& name : names) {
      for (const std::string& version : ini.ReadSection(name)) {
        EXPECT_TRUE(test::Exists(archive + name + "@" + version))
            << "round " << round << ": " << name << "@" << version << " recorded, not written";
      }
    }

    // Running the command again finishes the work without waiting for the dead process.
    ASSERT_EQ(test::WaitFor(test::StartCli(checkin), std::chrono::seconds(120)), 0)
        << "round " << round << ": " << ReadFile(tmp / "err");
    const std::vector<ArchiveRow> rows = ReadArchiveRows(archive, ini);
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kFiles)) << "round " << round;
  }
}

}  // namespace
}  // namespace vok
