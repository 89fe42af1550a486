// Recovery of a work directory: which journals it trusts, and that it never loses an edit.
#include "project/work_journal.h"

#include "platform/fs.h"
#include "platform/program_files.h"
#include "project/commands.h"
#include "project/project_check.h"
#include "store/error.h"
#include "store/ini_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

namespace vok {
namespace {

using test::ReadFile;
using test::WriteFile;

constexpr char kVictim[] = "the victim's own file\n";

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string Identity(const std::string& path) {
  FileStatus status;
  static_cast<void>(Fs().PathStatus(path, false, status));
  return WorkFileIdentity(status);
}

// An archive with a.pas 1.0 recorded, a work directory, and a directory outside both that holds
// a file of the user's that a planted journal would like changed.
struct Layout {
  Layout() {
    ::mkdir(archive.c_str(), 0755);
    ::mkdir(work.c_str(), 0755);
    ::mkdir(outside.c_str(), 0755);
    WriteFile(projectPath, "[PROJECT]\r\nName=Demo\r\n[LOCKS]\r\n[a.pas]\r\n1.0=rev a\r\n");
    WriteFile(archive + "a.pas@1.0", "unit a; { 1.0 }\n");
    test::MakeReadOnly(archive + "a.pas@1.0");
    WriteFile(victim, kVictim);
    ::chmod(victim.c_str(), 0644);
  }

  ProjectContext Context() {
    ProjectContext context{archive, work, &project, "ann", &prompts};
    context.lockWait = std::chrono::seconds(3);
    return context;
  }

  // The name of a journal of a process that is gone: this process's number with another start.
  std::string JournalPath() const {
    return TempDirectory(work) + ".vok-journal-" + std::to_string(::getpid()) + "-1." +
           ThisProcess().host;
  }

  void Plant(const std::string& steps, unsigned mode = 0600) {
    ::mkdir(TempDirectory(work).c_str(), 0700);
    WriteFile(JournalPath(), "vok-journal 1\nproject\t" + projectPath + "\n" + steps);
    ::chmod(JournalPath().c_str(), mode);
  }

  bool Untrusted(const CheckReport& report) const {
    for (const CheckFinding& finding : report.findings) {
      if (finding.kind == "untrusted-journal" && finding.path == JournalPath()) return true;
    }
    return false;
  }

  test::TempDir tmp;
  const std::string root = tmp.Dir(), archive = root + "archive/", work = root + "work/",
                    outside = root + "outside/", projectPath = archive + "Demo.VOK",
                    victim = outside + "victim";
  IniFile project{projectPath};
  test::ScriptedPrompts prompts;
};

class RecoveryTest : public ::testing::Test, public Layout {};

// Journals another user could plant in a shared work directory, or that name files outside the
// project's directories: left alone, reported by the command and by check, never acted on.
// The one rule both check-in and recovery judge a work file by: the same file on the same
// device, with the same size and modification time.
TEST(WorkFileUnchangedTest, SameFileSameSizeSameTime) {
  FileStatus before;
  before.kind = FileKind::Regular;
  before.device = 2049;
  before.inode = 77;
  before.size = 10;
  before.modifiedNs = 123456789;
  const struct {
    const char* change;
    std::function<void(FileStatus&)> apply;
    bool unchanged;
  } cases[] = {
      {"nothing", [](FileStatus&) {}, true},
      {"another device, same inode", [](FileStatus& s) { s.device = 2050; }, false},
      {"another inode", [](FileStatus& s) { s.inode = 78; }, false},
      {"another size", [](FileStatus& s) { s.size = 11; }, false},
      {"another time", [](FileStatus& s) { s.modifiedNs += 1; }, false},
      {"gone", [](FileStatus& s) { s = FileStatus(); }, false},
  };
  for (const auto& c : cases) {
    FileStatus now = before;
    c.apply(now);
    EXPECT_EQ(WorkFileUnchanged(before, now), c.unchanged) << c.change;
    EXPECT_EQ(WorkFileIdentity(before) == WorkFileIdentity(now), c.unchanged) << c.change;
  }
  EXPECT_FALSE(WorkFileUnchanged(FileStatus(), FileStatus())) << "missing before";
}

TEST_F(RecoveryTest, HostileJournalsAreLeftAloneAndReported) {
  struct Case {
    std::string name;
    std::function<void(Layout&)> plant;
    bool removedByRepair;  // the user's own, of this project: a repair removes it
    bool needsRoot = false;
  };
  // A temporary of a process that still runs: recovery leaves it where it is.
  const std::string temp = ".vok-tmp-" + std::to_string(::getpid()) + "-" +
                           std::to_string(ThisProcess().start) + "-99." + ThisProcess().host;
  const std::vector<Case> cases = {
      {"another user's",
       [](Layout& r) {
         r.Plant("checkin\ta.pas\ta.pas@1.0\tdelete\t-\trev a\n");
         ASSERT_EQ(::chown(r.JournalPath().c_str(), 47199, 47199), 0);
       },
       false, true},
      {"group-writable",
       [&](Layout& r) { r.Plant("checkin\ta.pas\ta.pas@1.0\tdelete\t-\trev a\n", 0620); }, true},
      {"a work file in ../",
       [](Layout& r) {
         r.Plant("checkin\t../outside/victim\t../outside/victim@1.0\tdelete\t" +
                 Identity(r.victim) + "\trev a\n");
       },
       true},
      {"an absolute work file",
       [](Layout& r) {
         r.Plant("checkin\t" + r.victim + "\t" + r.victim + "@1.0\treadonly\t" +
                 Identity(r.victim) + "\trev a\n");
       },
       true},
      {"a check-out renamed onto ../",
       [&](Layout& r) {
         r.Plant("checkout\t" + temp + "\t../outside/victim\ta.pas@1.0\tann\t" +
                 Identity(r.victim) + "\n");
         WriteFile(TempDirectory(r.work) + temp, "planted\n");
       },
       true},
      {"a revision outside the archive",
       [](Layout& r) {
         WriteFile(r.work + "a.pas", kVictim);
         r.Plant("checkin\ta.pas\ta.pas@../../outside/victim\tkeep\t" + Identity(r.work + "a.pas") +
                 "\tx\n");
       },
       true},
      {"another project",
       [](Layout& r) {
         WriteFile(r.outside + "Other.VOK", "[PROJECT]\r\nName=Other\r\n");
         ::mkdir(TempDirectory(r.work).c_str(), 0700);
         WriteFile(r.JournalPath(), "vok-journal 1\nproject\t" + r.outside + "Other.VOK\n" +
                                        "checkin\ta.pas\ta.pas@1.0\tdelete\t-\trev a\n");
         ::chmod(r.JournalPath().c_str(), 0600);
       },
       false},
      {"a symbolic link",
       [](Layout& r) {
         WriteFile(r.outside + "journal", "vok-journal 1\nproject\t" + r.projectPath + "\n");
         ::mkdir(TempDirectory(r.work).c_str(), 0700);
         ASSERT_EQ(::symlink((r.outside + "journal").c_str(), r.JournalPath().c_str()), 0);
       },
       true},
      {"larger than a journal can be",
       [](Layout& r) {
         r.Plant("");
         ASSERT_EQ(::truncate(r.JournalPath().c_str(), kMostJournalBytes + 1), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && ::geteuid() != 0) {
      std::cout << "[ skipped  ] " << c.name << ": needs root to plant another user's file\n";
      continue;
    }
    Layout r;
    c.plant(r);
    if (HasFatalFailure()) return;

    const vok::Recovery recovery = RecoverWorkDirectory(r.work, r.projectPath);
    EXPECT_TRUE(recovery.done.empty()) << c.name << ": " << recovery.done.front();
    ASSERT_EQ(recovery.refused.size(), 1u) << c.name;
    EXPECT_NE(recovery.refused[0].find(r.JournalPath()), std::string::npos) << c.name;
    EXPECT_TRUE(test::Exists(r.JournalPath()) || IsLink(r.JournalPath())) << c.name;

    // The command says what it left alone, and goes on.
    r.prompts.confirms = {true};
    EXPECT_EQ(CopyOutRevision(r.Context(), r.archive + "a.pas@1.0"), Outcome::Done) << c.name;
    ASSERT_FALSE(r.prompts.shown.empty()) << c.name;
    EXPECT_EQ(r.prompts.shown[0].rfind("Information: Not trusted, so not acted on: ", 0), 0u)
        << c.name << ": " << r.prompts.shown[0];

    const CheckReport check = CheckProject(r.Context(), false);
    EXPECT_TRUE(r.Untrusted(check)) << c.name;
    EXPECT_FALSE(check.Clean()) << c.name;
    CheckProject(r.Context(), true);
    EXPECT_EQ(test::Exists(r.JournalPath()) || IsLink(r.JournalPath()), !c.removedByRepair)
        << c.name;

    EXPECT_EQ(ReadFile(r.victim), kVictim) << c.name;
    EXPECT_EQ(ModeOf(r.victim), 0644u) << c.name;
    EXPECT_EQ(ReadFile(r.archive + "a.pas@1.0"), "unit a; { 1.0 }\n") << c.name;
    EXPECT_EQ(ReadFile(r.outside + "journal").empty(), c.name != "a symbolic link") << c.name;
  }
}

// A journal of the user's own whose work file has become a symbolic link: recovery does nothing
// through it.
TEST_F(RecoveryTest, WorkFileThatIsALinkIsLeftAlone) {
  ASSERT_EQ(::symlink(victim.c_str(), (work + "a.pas").c_str()), 0);
  const std::string temp = ".vok-tmp-" + std::to_string(::getpid()) + "-1-0." + ThisProcess().host;
  project.WriteString("LOCKS", "a.pas@1.0", "ann");
  Plant("checkout\t" + temp + "\ta.pas\ta.pas@1.0\tann\t" + Identity(work + "a.pas") + "\n" +
        "checkin\ta.pas\ta.pas@1.0\treadonly\t" + Identity(work + "a.pas") + "\trev a\n");
  WriteFile(TempDirectory(work) + temp, "unit a; { 1.0 }\n");

  const vok::Recovery recovery = RecoverWorkDirectory(work, projectPath);
  EXPECT_TRUE(recovery.refused.empty());
  EXPECT_TRUE(IsLink(work + "a.pas"));
  EXPECT_EQ(ReadFile(victim), kVictim);
  EXPECT_EQ(ModeOf(victim), 0644u);
  EXPECT_FALSE(test::Exists(JournalPath()));
}

// A temporary directory that is a link: no command writes through it, check reports it.
TEST_F(RecoveryTest, TemporaryDirectoryThatIsALinkIsRefused) {
  ASSERT_EQ(::symlink(outside.c_str(), (work + ".vok-tmp").c_str()), 0);
  EXPECT_EQ(MakeTempDirectory(work), TempDirectoryUntrusted());
  EXPECT_NE(TempDirectoryRefusal(work).message().find("symbolic link"), std::string::npos);
  try {
    CopyOutRevision(Context(), archive + "a.pas@1.0");
    ADD_FAILURE() << "copy-out went on";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(TempDirectory(work)), std::string::npos) << e.what();
  }
  const CheckReport check = CheckProject(Context(), true);
  EXPECT_FALSE(check.AllRepaired());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside),
                          std::filesystem::directory_iterator()),
            1)
      << "only the victim stays outside";
  EXPECT_FALSE(test::Exists(work + "a.pas"));
}

// A check-in killed after it put a.pas@1.1 into the archive and before it recorded it.
class LostEdit : public RecoveryTest {
 protected:
  void KilledCheckIn(const std::string& checkedIn) {
    WriteFile(work + "a.pas", checkedIn);
    WriteFile(archive + "a.pas@1.1", checkedIn);
    test::MakeReadOnly(archive + "a.pas@1.1");
    Plant("checkin\ta.pas\ta.pas@1.1\treadonly\t" + Identity(work + "a.pas") + "\tchange a\n");
  }
};

TEST_F(LostEdit, UnrecordedRevisionTakenBackWhileTheWorkFileHoldsIt) {
  KilledCheckIn("unit a; { 1.1 }\n");
  const vok::Recovery recovery = RecoverWorkDirectory(work, projectPath);
  ASSERT_EQ(recovery.done.size(), 1u);
  EXPECT_EQ(recovery.done[0].rfind("took back a.pas@1.1", 0), 0u) << recovery.done[0];
  EXPECT_FALSE(test::Exists(archive + "a.pas@1.1"));
  EXPECT_EQ(ReadFile(work + "a.pas"), "unit a; { 1.1 }\n");
  EXPECT_TRUE(test::HasWriteBit(work + "a.pas"));
  // The edit is now only in the work file: copy-out asks, and No keeps it.
  EXPECT_EQ(CopyOutRevision(Context(), archive + "a.pas@1.0"), Outcome::Refused);
  EXPECT_EQ(ReadFile(work + "a.pas"), "unit a; { 1.1 }\n");
  EXPECT_TRUE(CheckProject(Context(), false).Clean());
}

// The journal of a release that named no device in the identity is read alike: the work file
// still holds the revision, which goes back.
TEST_F(LostEdit, AJournalWithoutTheDeviceIsReadAlike) {
  WriteFile(work + "a.pas", "unit a; { 1.1 }\n");
  WriteFile(archive + "a.pas@1.1", "unit a; { 1.1 }\n");
  test::MakeReadOnly(archive + "a.pas@1.1");
  FileStatus status;
  ASSERT_FALSE(Fs().PathStatus(work + "a.pas", false, status));
  const std::string older = std::to_string(status.inode) + ":" + std::to_string(status.size) +
                            ":" + std::to_string(status.modifiedNs);
  Plant("checkin\ta.pas\ta.pas@1.1\treadonly\t" + older + "\tchange a\n");
  const vok::Recovery recovery = RecoverWorkDirectory(work, projectPath);
  ASSERT_EQ(recovery.done.size(), 1u);
  EXPECT_EQ(recovery.done[0].rfind("took back a.pas@1.1", 0), 0u) << recovery.done[0];
  EXPECT_FALSE(test::Exists(archive + "a.pas@1.1"));
}

TEST_F(LostEdit, UnrecordedRevisionKeptWhenTheWorkFileChangedAndRecordedByRepair) {
  KilledCheckIn("unit a; { 1.1 }\n");
  WriteFile(work + "a.pas", "unit a; { 1.1, edited after }\n");
  // The copy-out's recovery keeps the revision and says so; the copy-out asks and No keeps the
  // work file.
  EXPECT_EQ(CopyOutRevision(Context(), archive + "a.pas@1.1"), Outcome::Refused);
  ASSERT_GE(prompts.shown.size(), 2u);
  EXPECT_NE(prompts.shown[0].find("kept a.pas@1.1"), std::string::npos) << prompts.shown[0];
  EXPECT_EQ(prompts.shown[1], "Confirm: Overwrite existing file?");
  EXPECT_EQ(ReadFile(archive + "a.pas@1.1"), "unit a; { 1.1 }\n");
  EXPECT_EQ(ReadFile(work + "a.pas"), "unit a; { 1.1, edited after }\n");

  const CheckReport check = CheckProject(Context(), false);
  ASSERT_FALSE(check.Clean());
  const CheckReport repair = CheckProject(Context(), true);
  EXPECT_TRUE(repair.AllRepaired()) << (repair.failures.empty() ? "" : repair.failures[0]);
  IniFile reread(projectPath);
  EXPECT_EQ(reread.ReadString("a.pas", "1.1", ""),
            "Recorded by check --repair: its check-in was interrupted before recording it");
  EXPECT_TRUE(CheckProject(Context(), false).Clean());
  EXPECT_EQ(ReadFile(archive + "a.pas@1.1"), "unit a; { 1.1 }\n");
}

// An overwrite of a.pas@1.0 killed after the new bytes took the name and before the record:
// the old revision goes back, and the new bytes, which the changed work file no longer holds,
// are kept beside it.
TEST_F(LostEdit, InterruptedOverwriteKeepsTheNewBytesWhenTheWorkFileChanged) {
  const std::string previous =
      ".vok-tmp-" + std::to_string(::getpid()) + "-1-7." + ThisProcess().host;
  ::mkdir(TempDirectory(archive).c_str(), 0755);
  ASSERT_EQ(::rename((archive + "a.pas@1.0").c_str(), (TempDirectory(archive) + previous).c_str()),
            0);
  WriteFile(archive + "a.pas@1.0", "replaced a\n");
  test::MakeReadOnly(archive + "a.pas@1.0");
  WriteFile(work + "a.pas", "replaced a\n");
  Plant("checkin\ta.pas\ta.pas@1.0\tdelete\t" + Identity(work + "a.pas") + "\treplaced\t" +
        previous + "\n");
  WriteFile(work + "a.pas", "replaced a, edited after\n");

  const vok::Recovery recovery = RecoverWorkDirectory(work, projectPath);
  ASSERT_EQ(recovery.done.size(), 1u);
  EXPECT_EQ(ReadFile(archive + "a.pas@1.0"), "unit a; { 1.0 }\n");
  EXPECT_EQ(ReadFile(work + "a.pas@1.0.unrecorded"), "replaced a\n") << recovery.done[0];
  EXPECT_EQ(ReadFile(work + "a.pas"), "replaced a, edited after\n");
}

}  // namespace
}  // namespace vok
