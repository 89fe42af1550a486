// Eight users check in 200 different files each into one project at the same time, through
// vok-cli, while a ninth lists the archive throughout; at the end every file is there with its
// description. The profile service's own test covers
// raw keys; this one covers the whole path: commands, revision copies, flushes and the list.
#include "project/archive_rows.h"
#include "reliability/process_helpers.h"
#include "store/ini_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

namespace vok {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ConcurrentCheckIn, EightUsersLoseNothingAndEveryListingIsWhole) {
  constexpr int kUsers = 8;
  constexpr int kFiles = 200;
  TempDir tmp;
  const std::string config = tmp.Dir() + "config";
  const std::string home = tmp.Dir() + "home/";
  ASSERT_EQ(::mkdir(config.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(test::RunCli({{"-w", home, "create", "Demo"}, home, config, tmp / "o", tmp / "e"}), 0)
      << ReadFile(tmp / "e");
  const std::string project = home + "VOKArchive/Demo.VOK";

  std::vector<pid_t> writers;
  for (int u = 0; u < kUsers; ++u) {
    const std::string work = tmp.Dir() + "user" + std::to_string(u) + "/";
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    test::CliCall call{{"-p", project, "-w", work, "--user", "u" + std::to_string(u), "checkin",
                        "-m", "from user " + std::to_string(u)},
                       work,
                       config,
                       work + "out",
                       work + "err"};
    for (int f = 0; f < kFiles; ++f) {
      const std::string name = "u" + std::to_string(u) + "_" + std::to_string(f) + ".pas";
      WriteFile(work + name, "unit " + name + ";\n");
      call.args.push_back(name);
    }
    writers.push_back(test::StartCli(call));
  }

  // The reader: each listing is a whole JSON text whose row count never goes down.
  std::size_t lastRows = 0;
  int listings = 0;
  std::vector<int> exits(kUsers, -1);
  bool writing = true;
  while (writing || listings < 3) {
    writing = false;
    for (int u = 0; u < kUsers; ++u) {
      if (exits[u] >= 0) continue;
      int status = 0;
      if (::waitpid(writers[u], &status, WNOHANG) == writers[u]) {
        exits[u] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        writing = true;
      }
    }
    const int status = test::RunCli(
        {{"-p", project, "-w", home, "list", "--json"}, home, config, tmp / "lo", tmp / "le"});
    ASSERT_EQ(status, 0) << ReadFile(tmp / "le");
    const std::string json = ReadFile(tmp / "lo");
    ASSERT_TRUE(json.size() > 2 && json.substr(json.size() - 2) == "}\n") << "torn listing";
    const std::size_t rows = Count(json, "\"number\":");
    EXPECT_GE(rows, lastRows) << "rows disappeared";
    // A revision appears on the disk before its record (so that nothing is ever recorded without
    // its bytes): for a moment a row may show no description, but never a wrong one.
    EXPECT_EQ(Count(json, "\"description\": \"from user ") + Count(json, "\"description\": \"\""),
              rows)
        << "a row with a wrong text";
    lastRows = rows;
    ++listings;
  }
  for (int u = 0; u < kUsers; ++u) {
    EXPECT_EQ(exits[u], 0) << "user " << u << ": "
                           << ReadFile(tmp.Dir() + "user" + std::to_string(u) + "/err");
  }
  IniFile ini(project);
  const std::vector<ArchiveRow> rows = ReadArchiveRows(home + "VOKArchive/", ini);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kUsers * kFiles));
  std::set<std::string> names;
  for (const ArchiveRow& row : rows) {
    names.insert(row.fileName);
    EXPECT_EQ(row.version, "1.0") << row.fileName;
    const std::string user = row.fileName.substr(1, row.fileName.find('_') - 1);
    EXPECT_EQ(row.description, "from user " + user) << row.fileName;
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kUsers * kFiles));
  RecordProperty("listings", listings);
}

}  // namespace
}  // namespace vok
