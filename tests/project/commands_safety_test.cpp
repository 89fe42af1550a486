// The commands against what other users and hostile files do to a shared archive: a revision
// name taken meanwhile, revisions and work files that are no regular files, a work file changed
// during its check-in, a user's umask, and refusals reported as such.
#include "platform/program_files.h"
#include "project/commands.h"
#include "project/work_files.h"
#include "store/error.h"
#include "store/ini_file.h"
#include "store/revision.h"
#include "support/faulty_ops.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace vok {
namespace {

using test::Exists;
using test::HasWriteBit;
using test::MakeReadOnly;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Texts = std::vector<std::string>;

// OK on the first showing, with the entries as they stand.
class OkDialog : public CheckInDialog {
 public:
  bool Execute(CheckInDialogState&) override { return true; }
};

unsigned ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class CommandsSafetyTest : public ::testing::Test {
 protected:
  CommandsSafetyTest() : project(tmp.Dir() + "archive/Demo.VOK") {
    ::mkdir((tmp / "archive").c_str(), 0755);
    ::mkdir((tmp / "work").c_str(), 0755);
    project.WriteString("PROJECT", "Name", "Demo");
    context = {tmp.Dir() + "archive/", tmp.Dir() + "work/", &project, "ann", &prompts};
  }
  std::string Work(const std::string& name) const { return context.workDir + name; }
  std::string Arch(const std::string& name) const { return context.archiveDir + name; }
  Outcome CheckIn(const std::string& name, bool keep = true) {
    state.keepWorkfile = keep;
    return CheckInFile(context, Work(name), dialog, state);
  }
  void Archived(const std::string& file, const std::string& version, const std::string& bytes) {
    WriteFile(Arch(file + "@" + version), bytes);
    MakeReadOnly(Arch(file + "@" + version));
    project.WriteString(file, version, "rev " + version);
  }

  TempDir tmp;
  IniFile project;
  test::ScriptedPrompts prompts;
  ProjectContext context;
  OkDialog dialog;
  CheckInDialogState state;
};

// Another user's check-in of the same version lands after this one's questions: never an
// overwrite, never "done" for both.
TEST_F(CommandsSafetyTest, ARevisionNameTakenMeanwhileIsRefusedNotOverwritten) {
  WriteFile(Work("a.pas"), "mine");
  test::FaultyOps racing;
  racing.Before("open", Work("a.pas"), [&] {
    WriteFile(Arch("a.pas@1.0"), "theirs");
    MakeReadOnly(Arch("a.pas@1.0"));
    IniFile(project.FileName()).WriteString("a.pas", "1.0", "their text");
  });
  {
    ScopedFileOps scoped(racing);
    EXPECT_EQ(CheckIn("a.pas", /*keep=*/false), Outcome::Refused);
  }
  EXPECT_EQ(prompts.shown, Texts{"Error: The revision a.pas@1.0 was checked in meanwhile by "
                                 "another user: a.pas was not checked in"});
  EXPECT_EQ(ReadFile(Arch("a.pas@1.0")), "theirs");
  EXPECT_EQ(project.ReadString("a.pas", "1.0", ""), "their text");
  EXPECT_EQ(ReadFile(Work("a.pas")), "mine") << "the work file went although it was refused";
  EXPECT_TRUE(Fs().ListDirectory(context.archiveDir).size() == 2u) << "a temporary file stayed";
}

// A number recorded by another user meanwhile that the entered one repeats is refused under the
// lock, as the dialog would have refused it.
TEST_F(CommandsSafetyTest, TheSameNumberRuleIsTestedAgainUnderTheLock) {
  Archived("a.pas", "1.0", "old");
  WriteFile(Work("a.pas"), "mine");
  dialog = OkDialog();
  test::FaultyOps racing;
  racing.Before("open", Work("a.pas"), [&] {
    IniFile(project.FileName()).WriteString("a.pas", "1.1", "theirs, without a file yet");
  });
  {
    ScopedFileOps scoped(racing);
    // The proposal is 1.1; make it 1.10, which repeats the 1.1 recorded meanwhile.
    struct TenDialog : CheckInDialog {
      bool Execute(CheckInDialogState& s) override {
        s.version = "1.10";
        return true;
      }
    } ten;
    EXPECT_EQ(CheckInFile(context, Work("a.pas"), ten, state), Outcome::Refused);
  }
  EXPECT_EQ(prompts.shown, Texts{"Error: Version 1.10 is the same versionnumber as 1.1"});
  EXPECT_FALSE(Exists(Arch("a.pas@1.10")));
}

// Revisions that are no regular files: refused at once (a fifo is never waited on, a link is
// never followed, a device never read), nothing recorded, the work directory unchanged.
TEST_F(CommandsSafetyTest, RevisionsThatAreNoRegularFilesAreRefusedAtOnce) {
  WriteFile(tmp / "private", "secret of another user");
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0444), 0); }},
      {"link to /dev/zero",
       [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
      {"link to a file elsewhere",
       [&](const std::string& p) {
         ASSERT_EQ(::symlink((tmp / "private").c_str(), p.c_str()), 0);
       }},
      {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0555), 0); }},
  };
  for (const auto& c : cases) {
    const std::string name = std::string("x") + std::to_string(&c - cases) + ".pas";
    c.make(Arch(name + "@1.0"));
    project.WriteString(name, "1.0", c.name);
    prompts.shown.clear();
    const auto begin = std::chrono::steady_clock::now();
    const Outcome out = CheckOutRevision(context, RevisionText(context, name, "1.0"));
    const Outcome copy = CopyOutRevision(context, RevisionText(context, name, "1.0"));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << c.name;
    EXPECT_EQ(out, Outcome::Failed) << c.name;
    EXPECT_EQ(copy, Outcome::Failed) << c.name;
    EXPECT_EQ(prompts.shown.size(), 2u) << c.name;
    EXPECT_EQ(project.ReadString("LOCKS", name + "@1.0", ""), "") << c.name;
    EXPECT_TRUE(Fs().ListDirectory(context.workDir).empty()) << c.name;
  }
  EXPECT_EQ(ReadFile(tmp / "private"), "secret of another user");
}

// A work file that is no regular file is not checked in: a link's target (maybe a file of the
// user's outside the work directory) is neither copied into the shared archive nor made
// read-only.
TEST_F(CommandsSafetyTest, WorkFilesThatAreNoRegularFilesAreNotCheckedIn) {
  WriteFile(tmp / "outside", "key material");
  ::chmod((tmp / "outside").c_str(), 0600);
  ASSERT_EQ(::symlink((tmp / "outside").c_str(), Work("link.pas").c_str()), 0);
  ASSERT_EQ(::mkfifo(Work("fifo.pas").c_str(), 0644), 0);
  for (const char* name : {"link.pas", "fifo.pas"}) {
    prompts.shown.clear();
    EXPECT_EQ(CheckIn(name), Outcome::Refused) << name;
    ASSERT_EQ(prompts.shown.size(), 1u) << name;
    EXPECT_NE(prompts.shown[0].find("cannot be checked in"), std::string::npos) << prompts.shown[0];
  }
  EXPECT_EQ(ModeOf(tmp / "outside"), 0600u);
  EXPECT_EQ(Fs().ListDirectory(context.archiveDir).size(), 1u);
}

// The program's own files are never work files.
TEST_F(CommandsSafetyTest, TheProgramsOwnFilesAreNeitherListedNorCheckedIn) {
  const Texts own = {".vok-lock.Demo.VOK", ".vok-tmp-12-34-0.host", ".vok-journal-12-34.host",
                     ".Demo.VOK.lock",     ".VOK.INI.lock",         ".Demo.VOK.123.4.567.tmp"};
  std::vector<DirEntry> listing;
  for (const std::string& name : own) listing.push_back({name, false, true, false, false});
  listing.push_back({".profile", false, true, false, false});
  listing.push_back({"a.pas", false, false, false, false});
  Texts shown;
  for (const WorkRow& row : BuildWorkRows(listing, "*.*")) shown.push_back(row.fileName);
  EXPECT_EQ(shown, (Texts{".profile", "a.pas"}));

  WriteFile(Work(".vok-lock.Demo.VOK"), "user=x\n");
  EXPECT_EQ(CheckIn(".vok-lock.Demo.VOK"), Outcome::Refused);
  EXPECT_FALSE(Exists(Arch(".vok-lock.Demo.VOK@1.0")));
}

// The work file changed between its copy into the archive and the end of the check-in: its new
// bytes are in no revision, so it is neither deleted nor made read-only.
TEST_F(CommandsSafetyTest, AWorkFileChangedDuringItsCheckInIsLeftAsItIs) {
  WriteFile(Work("a.pas"), "first");
  test::FaultyOps editing;
  editing.Before("link", Arch("a.pas@1.0"), [&] { WriteFile(Work("a.pas"), "second, longer"); });
  {
    ScopedFileOps scoped(editing);
    EXPECT_EQ(CheckIn("a.pas", /*keep=*/false), Outcome::Done);
  }
  EXPECT_EQ(ReadFile(Arch("a.pas@1.0")), "first");
  EXPECT_EQ(ReadFile(Work("a.pas")), "second, longer");
  EXPECT_EQ(prompts.shown,
            Texts{"Information: a.pas changed while it was checked in: it was left as it is"});
}

// Files the program creates in a group-shared archive take the group's bits from the directory,
// whatever the user's umask; a check-out's work file gets the revision's bits and the owner's
// write bit.
TEST_F(CommandsSafetyTest, GroupBitsComeFromTheArchiveDirectoryNotTheUmask) {
  ::chmod(context.archiveDir.c_str(), 02770);
  const mode_t old = ::umask(077);
  WriteFile(Work("a.pas"), "unit a;");
  ::chmod(Work("a.pas").c_str(), 0700);  // an executable script keeps its execute bit
  EXPECT_EQ(CheckIn("a.pas"), Outcome::Done);
  EXPECT_EQ(ModeOf(Arch("a.pas@1.0")), 0540u);
  prompts.confirms.push_back(true);
  EXPECT_EQ(CheckOutRevision(context, RevisionText(context, "a.pas", "1.0")), Outcome::Done);
  EXPECT_EQ(ModeOf(Work("a.pas")), 0740u);
  ::umask(old);
}

// A check-out whose copy cannot be put in place of the work file after its lock was recorded
// takes the lock back: a failure, nothing half done.
TEST_F(CommandsSafetyTest, ALockWhoseWorkFileCannotBeReplacedIsTakenBack) {
  Archived("a.pas", "1.0", "revision");
  Archived("b.pas", "1.0", "revision b");
  WriteFile(Work("a.pas"), "mine");
  prompts.confirms = {true};
  test::FaultyOps failing;
  failing.FailWhen("rename", Work("a.pas"), std::make_error_code(std::errc::io_error));
  std::vector<ItemResult> results;
  {
    ScopedFileOps scoped(failing);
    results = CheckOutRevisions(
        context, {RevisionText(context, "a.pas", "1.0"), RevisionText(context, "b.pas", "1.0")});
  }
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].outcome, Outcome::Failed);
  EXPECT_EQ(results[1].outcome, Outcome::Done);
  EXPECT_EQ(project.ReadString("LOCKS", "a.pas@1.0", ""), "");
  EXPECT_EQ(project.ReadString("LOCKS", "b.pas@1.0", ""), "ann");
  EXPECT_EQ(ReadFile(Work("a.pas")), "mine");
  EXPECT_EQ(ReadFile(Work("b.pas")), "revision b");
  EXPECT_EQ(Fs().ListDirectory(context.workDir).size(), 2u) << "a temporary file stayed";
}

// One command on many files where some fail at each step (the copy, the name, the race under
// the lock, the work file's replacement): every other file is done with its own bytes, its own
// description and its own lock, as though it had been alone.
TEST_F(CommandsSafetyTest, FailuresAmongManyItemsLeaveTheOthersWhole) {
  const auto name = [](int i) { return "f" + std::to_string(i) + ".pas"; };
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    WriteFile(Work(name(i)), "work " + std::to_string(i));
    paths.push_back(Work(name(i)));
  }
  const auto eio = std::make_error_code(std::errc::io_error);
  test::FaultyOps failing;
  failing.FailWhen("open", Work(name(1)), eio);           // its copy into the archive
  failing.FailWhen("link", Arch(name(3) + "@1.0"), eio);  // its revision's name
  failing.FailWhen("rename", Arch(name(3) + "@1.0"), eio);
  failing.Before("open", Work(name(4)), [&] {  // another user's revision meanwhile
    WriteFile(Arch(name(4) + "@1.0"), "theirs");
    MakeReadOnly(Arch(name(4) + "@1.0"));
  });
  std::vector<ItemResult> in;
  {
    ScopedFileOps scoped(failing);
    in = CheckInFiles(context, paths, dialog, state);
  }
  const Outcome checkedIn[] = {Outcome::Done,   Outcome::Failed,  Outcome::Done,
                               Outcome::Failed, Outcome::Refused, Outcome::Done};
  ASSERT_EQ(in.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    const std::string rev = Arch(name(i) + "@1.0");
    EXPECT_EQ(in[i].outcome, checkedIn[i]) << name(i);
    if (checkedIn[i] == Outcome::Done) {
      EXPECT_EQ(ReadFile(rev), "work " + std::to_string(i)) << name(i);
      EXPECT_EQ(project.ReadString(name(i), "1.0", ""), "Inital revison") << name(i);
    } else {
      EXPECT_EQ(Exists(rev), i == 4) << name(i);
      EXPECT_EQ(project.ReadString(name(i), "1.0", ""), "") << name(i);
    }
  }
  std::vector<std::string> archive;
  for (const DirEntry& entry : Fs().ListDirectory(context.archiveDir))
    archive.push_back(entry.name);
  std::sort(archive.begin(), archive.end());
  EXPECT_EQ(archive, (Texts{".vok-activity.Demo.VOK", "Demo.VOK", "f0.pas@1.0", "f2.pas@1.0",
                            "f4.pas@1.0", "f5.pas@1.0"}))
      << "a temporary file stayed";

  // Check-out of the three revisions and two more: one copy cannot be read, one work file
  // cannot be replaced (its lock is taken back).
  Archived("g0.pas", "1.0", "rev g0");
  Archived("g1.pas", "1.0", "rev g1");
  std::vector<std::string> texts;
  for (const std::string& file :
       {name(0), std::string("g0.pas"), name(2), std::string("g1.pas"), name(5)}) {
    texts.push_back(RevisionText(context, file, "1.0"));
  }
  prompts.confirms = {true, true, true};
  test::FaultyOps failingOut;
  failingOut.FailWhen("open", Arch("g0.pas@1.0"), eio);
  failingOut.FailWhen("rename", Work(name(2)), eio);
  std::vector<ItemResult> out;
  {
    ScopedFileOps scoped(failingOut);
    out = CheckOutRevisions(context, texts);
  }
  const Outcome checkedOut[] = {Outcome::Done, Outcome::Failed, Outcome::Failed, Outcome::Done,
                                Outcome::Done};
  const char* bytes[] = {"work 0", nullptr, "work 2", "rev g1", "work 5"};
  ASSERT_EQ(out.size(), 5u);
  for (size_t i = 0; i < out.size(); ++i) {
    const RevisionName revision = SplitRevisionName(out[i].name);
    EXPECT_EQ(out[i].outcome, checkedOut[i]) << out[i].name;
    EXPECT_EQ(project.ReadString("LOCKS", out[i].name, ""),
              checkedOut[i] == Outcome::Done ? "ann" : "")
        << out[i].name;
    if (bytes[i]) {
      EXPECT_EQ(ReadFile(Work(revision.fileName)), bytes[i]) << out[i].name;
    } else {
      EXPECT_FALSE(Exists(Work(revision.fileName))) << out[i].name;
    }
  }
}

// A check-in whose record cannot be written takes its revision back; where even that fails, the
// user is told which revision stays unrecorded, and the command still ends with its failure.
TEST_F(CommandsSafetyTest, ARevisionThatCannotBeTakenBackIsSaid) {
  WriteFile(Work("a.pas"), "mine");
  test::FaultyOps failing;
  failing.FailWhen("rename", "Demo.VOK", std::make_error_code(std::errc::io_error));
  failing.FailWhen("unlink", Arch("a.pas@1.0"), std::make_error_code(std::errc::permission_denied));
  {
    ScopedFileOps scoped(failing);
    EXPECT_THROW(CheckIn("a.pas"), Error);
  }
  EXPECT_NE(std::find(prompts.shown.begin(), prompts.shown.end(),
                      "Error: The revision a.pas@1.0 could not be taken back: " +
                          std::make_error_code(std::errc::permission_denied).message()),
            prompts.shown.end())
      << testing::PrintToString(prompts.shown);
  EXPECT_TRUE(Exists(Arch("a.pas@1.0"))) << "stays, unrecorded";
  EXPECT_EQ(project.ReadSection("a.pas"), Texts{});
  EXPECT_EQ(ReadFile(Work("a.pas")), "mine");
}

// Unlock and label that cannot be recorded are failures, not "done".
TEST_F(CommandsSafetyTest, RefusedProjectWritesAreFailures) {
  Archived("a.pas", "1.0", "x");
  project.WriteString("LOCKS", "a.pas@1.0", "bob");
  MakeReadOnly(project.FileName());
  EXPECT_THROW(UnlockRevision(context, RevisionText(context, "a.pas", "1.0")), Error);
  EXPECT_THROW(AddRevisionLabel(context, RevisionText(context, "a.pas", "1.0"), "L"), Error);
  EXPECT_EQ(project.ReadString("LOCKS", "a.pas@1.0", ""), "bob");

  // A full disk at the replacement of the project file.
  MakeReadOnly(project.FileName(), false);
  test::FaultyOps full;
  full.FailWhen("write", ".vok-tmp-", std::make_error_code(std::errc::no_space_on_device), 2, 0);
  ScopedFileOps scoped(full);
  EXPECT_THROW(UnlockRevision(context, RevisionText(context, "a.pas", "1.0")), Error);
  EXPECT_EQ(project.ReadString("LOCKS", "a.pas@1.0", ""), "bob");
}

}  // namespace
}  // namespace vok
