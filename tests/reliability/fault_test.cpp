// Faults in the middle of a command: a project file made read-only, an archive directory that
// vanished, a disk that refuses the copy (injected into the file layer, and for real through a
// file size limit that stops the copy half-way). Each time the user gets a clear error, nothing
// is reported as done or recorded that was not done, and no file is left half-written.
#include "platform/fs.h"
#include "project/archive_rows.h"
#include "project/commands.h"
#include "reliability/process_helpers.h"
#include "store/error.h"
#include "store/ini_file.h"
#include "support/faulty_ops.h"
#include "support/test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vok {
namespace {

using test::Exists;
using test::HasWriteBit;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Answers the check-in dialog once with the entries as they stand.
class OnceDialog : public CheckInDialog {
 public:
  bool Execute(CheckInDialogState&) override { return calls_++ == 0; }

 private:
  int calls_ = 0;
};

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A project with a.pas checked in as 1.0 (read-only in the archive) and a work directory that
// holds a changed, writable a.pas.
class FaultTest : public ::testing::Test {
 public:
  void SetUp() override {
    archive_ = tmp_.Dir() + "archive/";
    work_ = tmp_.Dir() + "work/";
    ASSERT_EQ(::mkdir(archive_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(work_.c_str(), 0755), 0);
    project_ = archive_ + "Demo.VOK";
    WriteFile(project_, "[PROJECT]\r\nName=Demo\r\n[LOCKS]\r\n[a.pas]\r\n1.0=Inital revison\r\n");
    WriteFile(archive_ + "a.pas@1.0", std::string(300000, 'o'));
    test::MakeReadOnly(archive_ + "a.pas@1.0");
    WriteFile(work_ + "a.pas", std::string(300000, 'n'));
  }

  ProjectContext Context() { return {archive_, work_, &ini_, "ann", &prompts_}; }

  // What must stay as it was after a failed command.
  struct State {
    std::string project, workFile;
    std::vector<std::string> archiveNames, workNames;
    bool operator==(const State&) const = default;
  };
  State Now() {
    return {ReadFile(project_), ReadFile(work_ + "a.pas"), Names(archive_), Names(work_)};
  }

  Outcome CheckIn() {
    OnceDialog dialog;
    CheckInDialogState state;
    return CheckInFile(Context(), work_ + "a.pas", dialog, state);
  }
  Outcome CheckOut() { return CheckOutRevision(Context(), archive_ + "a.pas@1.0"); }

  TempDir tmp_;
  std::string archive_, work_, project_;
  IniFile ini_{""};
  test::ScriptedPrompts prompts_;

  void InitIni() { ini_ = IniFile(project_); }
};

TEST_F(FaultTest, DiskRefusesTheCopy) {
  InitIni();
  prompts_.confirms = {true, true};
  const State before = Now();
  test::FaultyOps disk;  // every write of a file fails: the disk is full
  disk.FailWhen("write", "", std::make_error_code(std::errc::no_space_on_device), 1, 0);
  ScopedFileOps scoped(disk);

  EXPECT_EQ(CheckIn(), Outcome::Failed);
  EXPECT_EQ(Now(), before) << "a refused check-in changed something";
  EXPECT_TRUE(HasWriteBit(work_ + "a.pas"));

  EXPECT_EQ(CheckOut(), Outcome::Failed);
  EXPECT_EQ(Now(), before) << "a refused check-out changed something";
  EXPECT_EQ(ini_.ReadString("LOCKS", "a.pas@1.0", ""), "") << "lock recorded without a copy";

  const std::string message = std::make_error_code(std::errc::no_space_on_device).message();
  ASSERT_EQ(prompts_.shown.size(), 3u);  // the overwrite question is asked by check-out only
  EXPECT_EQ(prompts_.shown[0], "Error: Unable to write to " + archive_ + "\n" + message);
  EXPECT_EQ(prompts_.shown[2], "Error: " + message);
}

// The real copy stopped half-way by the file size limit of the process: the destination keeps
// its old content whole and no temporary file stays behind.
TEST_F(FaultTest, CopyStoppedHalfWayLeavesNoHalfFile) {
  InitIni();
  const State before = Now();
  const struct {
    const char* name;
    std::function<Outcome(FaultTest&)> run;
  } cases[] = {{"check-in", [](FaultTest& t) { return t.CheckIn(); }},
               {"check-out over the work file", [](FaultTest& t) {
                  t.prompts_.confirms = {true};
                  return t.CheckOut();
                }}};
  for (const auto& c : cases) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{100000, 100000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const Outcome outcome = c.run(*this);
      // A check-in names the archive directory it could not write to.
      const bool toldWhy =
          !prompts_.shown.empty() && prompts_.shown.back().ends_with(
                                         "Error: " +
                                         std::string(c.name == std::string("check-in")
                                                         ? "Unable to write to " + archive_ + "\n"
                                                         : "") +
                                         std::make_error_code(std::errc::file_too_large).message());
      ::_exit(outcome == Outcome::Failed && toldWhy ? 0 : 1);
    }
    EXPECT_EQ(test::WaitFor(child), 0) << c.name << ": not reported as failed with the reason";
    EXPECT_EQ(Now(), before) << c.name;
  }
}

TEST_F(FaultTest, ArchiveDirectoryVanished) {
  // The project file lives elsewhere here, so that only the archive directory goes.
  const std::string elsewhere = tmp_.Dir() + "Demo.VOK";
  ASSERT_EQ(::rename(project_.c_str(), elsewhere.c_str()), 0);
  project_ = elsewhere;
  InitIni();
  ASSERT_EQ(::rename(archive_.c_str(), (tmp_.Dir() + "gone").c_str()), 0);
  const std::string projectBefore = ReadFile(project_);

  EXPECT_EQ(CheckIn(), Outcome::Failed);
  prompts_.confirms = {true};
  EXPECT_EQ(CheckOut(), Outcome::Failed);
  EXPECT_EQ(ReadFile(project_), projectBefore);
  EXPECT_EQ(ReadFile(work_ + "a.pas"), std::string(300000, 'n'));
  EXPECT_TRUE(HasWriteBit(work_ + "a.pas"));
  EXPECT_FALSE(Exists(archive_));
  EXPECT_TRUE(ReadArchiveRows(archive_, ini_).empty());
  ASSERT_EQ(prompts_.shown.size(), 3u);
  const std::string message = std::make_error_code(std::errc::no_such_file_or_directory).message();
  EXPECT_EQ(prompts_.shown[0], "Error: Unable to write to " + archive_ + "\n" + message);
  EXPECT_EQ(prompts_.shown[2], "Error: " + message);
}

TEST_F(FaultTest, ReadOnlyProjectFile) {
  InitIni();
  test::MakeReadOnly(project_);
  const State before = Now();

  try {
    CheckIn();
    ADD_FAILURE() << "check-in into a read-only project file reported no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + project_);
  }
  EXPECT_EQ(Now(), before) << "a check-in refused by the project file left something";
  EXPECT_TRUE(HasWriteBit(work_ + "a.pas"));

  prompts_.confirms = {true};
  try {
    CheckOut();
    ADD_FAILURE() << "check-out from a read-only project file reported no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + project_);
  }
  // The work file is left alone: a check-out that records nothing replaces nothing.
  EXPECT_EQ(Now(), before) << "a check-out refused by the project file left something";
  EXPECT_TRUE(HasWriteBit(work_ + "a.pas"));
}

// The same through the terminal front end: exit status 3, the message, no "Checked in".
TEST(FaultCli, ReadOnlyProjectFile) {
  TempDir tmp;
  const std::string work = tmp.Dir() + "work/";
  const std::string config = tmp.Dir() + "config";
  ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(config.c_str(), 0755), 0);
  ASSERT_EQ(test::RunCli({{"-w", work, "create", "Demo"}, work, config, tmp / "o", tmp / "e"}), 0);
  const std::string project = work + "VOKArchive/Demo.VOK";
  WriteFile(work + "a.pas", "unit a;\n");
  test::MakeReadOnly(project);
  const std::string before = ReadFile(project);

  EXPECT_EQ(
      test::RunCli(
          {{"-p", project, "-w", work, "checkin", "a.pas"}, work, config, tmp / "o", tmp / "e"}),
      3);
  EXPECT_NE(ReadFile(tmp / "e").find("Unable to write to " + project), std::string::npos)
      << ReadFile(tmp / "e");
  EXPECT_EQ(ReadFile(tmp / "o").find("Checked in"), std::string::npos) << ReadFile(tmp / "o");
  EXPECT_EQ(ReadFile(project), before);
  EXPECT_TRUE(HasWriteBit(work + "a.pas"));
  EXPECT_TRUE(ReadArchiveRows(work + "VOKArchive/", IniFile(project)).empty());
}

}  // namespace
}  // namespace vok
