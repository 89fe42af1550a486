// Check in, check out, copy out, unlock and labels on real directories.
#include "project/commands.h"

#include "platform/fs.h"
#include "platform/program_files.h"
#include "project/archive_rows.h"
#include "store/activity_journal.h"
#include "store/error.h"
#include "store/ini_file.h"
#include "store/ini_rules.h"
#include "store/revision.h"
#include "support/faulty_ops.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <set>

namespace vok {
namespace {

using test::Exists;
using test::HasWriteBit;
using test::MakeReadOnly;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Texts = std::vector<std::string>;

// Answers the check-in dialog from a script: each answer may change the entries and says OK
// (true) or Cancel (false). Records the state it was shown with. Cancel when the script is out.
class ScriptedDialog : public CheckInDialog {
 public:
  using Answer = std::function<bool(CheckInDialogState&)>;
  std::deque<Answer> answers;
  std::vector<CheckInDialogState> shown;
  bool offersProposal = true;

  bool OffersProposal() const override { return offersProposal; }
  bool Execute(CheckInDialogState& state) override {
    shown.push_back(state);
    if (answers.empty()) return false;
    Answer answer = std::move(answers.front());
    answers.pop_front();
    return answer(state);
  }
  void Ok() {
    answers.push_back([](CheckInDialogState&) { return true; });
  }
  void Cancel() {
    answers.push_back([](CheckInDialogState&) { return false; });
  }
  void Enter(std::string version, std::string description = "") {
    answers.push_back([=](CheckInDialogState& s) {
      s.version = version;
      if (!description.empty()) s.description = description;
      return true;
    });
  }
};

// A project in a temporary directory: archive/ with Demo.VOK, work/ for the work files.
class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() : project(tmp.Dir() + "archive/Demo.VOK") {
    ::mkdir((tmp / "archive").c_str(), 0755);
    ::mkdir((tmp / "work").c_str(), 0755);
    project.WriteString("PROJECT", "Name", "Demo");
    context.archiveDir = tmp.Dir() + "archive/";
    context.workDir = tmp.Dir() + "work/";
    context.project = &project;
    context.currentUser = "ann";
    context.prompts = &prompts;
  }

  std::string Work(const std::string& name) const { return context.workDir + name; }
  std::string Arch(const std::string& name) const { return context.archiveDir + name; }
  std::string Rev(const std::string& file, const std::string& version) const {
    return RevisionText(context, file, version);
  }
  // An archived revision as check-in leaves it: read-only file and a described version key.
  void Archived(const std::string& file, const std::string& version,
                const std::string& content = "") {
    WriteFile(Arch(file + "@" + version), content.empty() ? file + " " + version : content);
    MakeReadOnly(Arch(file + "@" + version));
    project.WriteString(file, version, "rev " + version);
  }
  Outcome CheckIn(const std::string& name) {
    return CheckInFile(context, Work(name), dialog, state);
  }

  TempDir tmp;
  IniFile project;
  test::ScriptedPrompts prompts;
  ProjectContext context;
  ScriptedDialog dialog;
  CheckInDialogState state;
};

// A project of its own in a fresh directory, for one case of a table: a copy of a context (its
// user and prompts) pointed at it.
struct OwnProject {
  explicit OwnProject(const ProjectContext& base) : ini(dir.Dir() + "archive/Demo.VOK"), ctx(base) {
    ::mkdir((dir / "archive").c_str(), 0755);
    ::mkdir((dir / "work").c_str(), 0755);
    ctx.archiveDir = dir.Dir() + "archive/";
    ctx.workDir = dir.Dir() + "work/";
    ctx.project = &ini;
  }
  OwnProject(const OwnProject&) = delete;
  OwnProject& operator=(const OwnProject&) = delete;

  // Read-only revisions of file, each holding its version as its bytes, described "d".
  void Revisions(const std::string& file, std::initializer_list<const char*> versions) {
    for (const char* version : versions) {
      WriteFile(ctx.archiveDir + file + "@" + version, version);
      MakeReadOnly(ctx.archiveDir + file + "@" + version);
      ini.WriteString(file, version, "d");
    }
  }

  TempDir dir;
  IniFile ini;
  ProjectContext ctx;
};

// The names in dir that are not hidden (the profile service keeps a hidden lock file).
Texts VisibleEntries(const std::string& dir) {
  Texts names;
  for (const DirEntry& entry : Fs().ListDirectory(dir)) {
    if (!entry.hidden) names.push_back(entry.name);
  }
  return names;
}

// ---------------------------------------------------------------------------------------------
// Check in

TEST_F(CommandsTest, FirstCheckIn) {
  WriteFile(Work("Unit1.pas"), "first");
  dialog.Ok();
  EXPECT_EQ(CheckIn("Unit1.pas"), Outcome::Done);

  ASSERT_EQ(dialog.shown.size(), 1u);
  const CheckInDialogState& shown = dialog.shown[0];
  EXPECT_EQ(shown.caption, Work("Unit1.pas"));
  EXPECT_EQ(shown.version, "1.0");
  EXPECT_EQ(shown.description, "Inital revison");
  EXPECT_EQ(shown.locks, (Texts{"No locks"}));
  EXPECT_EQ(shown.lockIndex, 0);
  EXPECT_FALSE(shown.locksEnabled);

  EXPECT_EQ(ReadFile(Arch("Unit1.pas@1.0")), "first");
  EXPECT_FALSE(HasWriteBit(Arch("Unit1.pas@1.0")));
  EXPECT_EQ(project.ReadString("Unit1.pas", "1.0", ""), "Inital revison");
  EXPECT_TRUE(Exists(Work("Unit1.pas")));
  EXPECT_FALSE(HasWriteBit(Work("Unit1.pas")));
  EXPECT_TRUE(prompts.shown.empty());
  // The new section follows the skeleton: key line directly under its header.
  EXPECT_NE(ReadFile(Arch("Demo.VOK")).find("[Unit1.pas]\r\n1.0=Inital revison\r\n"),
            std::string::npos);
}

TEST_F(CommandsTest, SameNumberRefusedThenAnotherVersionAccepted) {
  for (int i = 1; i <= 9; ++i) Archived("Unit1.pas", "1." + std::to_string(i));
  WriteFile(Work("Unit1.pas"), "new");
  dialog.Ok();           // 1.10 as proposed: the same number as 1.1
  dialog.Enter("1.11");  // shown again with 1.10 still entered
  EXPECT_EQ(CheckIn("Unit1.pas"), Outcome::Done);

  ASSERT_EQ(dialog.shown.size(), 2u);
  EXPECT_EQ(dialog.shown[0].version, "1.10");
  EXPECT_EQ(dialog.shown[1].version, "1.10");
  EXPECT_EQ(prompts.shown, (Texts{"Error: Version 1.10 is the same versionnumber as 1.1"}));
  EXPECT_EQ(ReadFile(Arch("Unit1.pas@1.11")), "new");
  EXPECT_FALSE(Exists(Arch("Unit1.pas@1.10")));

  // 1.9 stays the greatest: 1.10 is proposed again.
  WriteFile(Work("Unit1.pas"), "newer");
  MakeReadOnly(Work("Unit1.pas"), false);
  dialog.Cancel();
  EXPECT_EQ(CheckIn("Unit1.pas"), Outcome::Skipped);
  EXPECT_EQ(dialog.shown.back().version, "1.10");
}

TEST_F(CommandsTest, LocksOfTheFileOfferedInSectionOrderAndTheChosenOneReleased) {
  Archived("Unit1.pas", "1.3");
  project.WriteString("LOCKS", "Unit1.pas@1.2", "ann");
  project.WriteString("LOCKS", "Unit1.pas.bak@1.0", "ann");
  project.WriteString("LOCKS", "MyUnit1.pas@1.0", "ann");
  project.WriteString("LOCKS", "Unit1.pas@1.3", "bob");
  project.WriteString("LOCKS", "Unit1.pas@1.1", "");  // no lock: not offered
  WriteFile(Work("Unit1.pas"), "x");
  dialog.answers.push_back([](CheckInDialogState& s) {
    s.lockIndex = 1;
    return true;
  });
  prompts.confirms.push_back(true);  // ann's work file came from 1.2: over 1.3, Yes
  EXPECT_EQ(CheckIn("Unit1.pas"), Outcome::Done);
  EXPECT_EQ(prompts.shown, Texts{"Confirm: Check in over newer revisions?"});
  EXPECT_EQ(dialog.shown[0].locks, (Texts{"1.2", "1.3"}));
  EXPECT_EQ(dialog.shown[0].lockIndex, 0);
  EXPECT_TRUE(dialog.shown[0].locksEnabled);
  EXPECT_EQ(project.ReadString("LOCKS", "Unit1.pas@1.3", ""), "");
  EXPECT_EQ(project.ReadString("LOCKS", "Unit1.pas@1.2", ""), "ann");
  EXPECT_EQ(project.ReadSection("LOCKS").size(), 4u);
}

TEST_F(CommandsTest, OneLockOfferedDisabledAndReleased) {
  Archived("a.pas", "1.0");
  project.WriteString("LOCKS", "a.pas@1.0", "bob");
  WriteFile(Work("a.pas"), "x");
  prompts.confirms.push_back(true);  // "Check in over the lock of bob?"
  dialog.Ok();
  EXPECT_EQ(CheckIn("a.pas"), Outcome::Done);
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_EQ(dialog.shown[0].locks, (Texts{"1.0"}));
  EXPECT_FALSE(dialog.shown[0].locksEnabled);
  EXPECT_TRUE(project.ReadSection("LOCKS").empty());
}

TEST_F(CommandsTest, DescriptionAndBoxesCarryOverCancelLeavesTheFile) {
  Archived("b.pas", "1.0");
  WriteFile(Work("a.pas"), "a");
  WriteFile(Work("b.pas"), "b");
  WriteFile(Work("c.pas"), "c");
  dialog.answers.push_back([](CheckInDialogState& s) {
    s.description = "typed for a";
    s.makeReadOnly = false;
    return false;  // Cancel on the first file
  });
  dialog.Ok();
  EXPECT_EQ(CheckIn("a.pas"), Outcome::Skipped);
  EXPECT_EQ(CheckIn("b.pas"), Outcome::Done);

  EXPECT_FALSE(Exists(Arch("a.pas@1.0")));
  EXPECT_EQ(project.ReadSection("a.pas"), Texts{});
  EXPECT_TRUE(HasWriteBit(Work("a.pas")));
  ASSERT_EQ(dialog.shown.size(), 2u);
  EXPECT_EQ(dialog.shown[1].caption, Work("b.pas"));
  EXPECT_EQ(dialog.shown[1].version, "1.1");
  EXPECT_EQ(dialog.shown[1].description, "typed for a");
  EXPECT_FALSE(dialog.shown[1].makeReadOnly);
  EXPECT_EQ(project.ReadString("b.pas", "1.1", ""), "typed for a");
  EXPECT_TRUE(HasWriteBit(Work("b.pas")));  // "Make readonly" unchecked: left as it was

  // A new file always gets the standard text.
  dialog.Ok();
  EXPECT_EQ(CheckIn("c.pas"), Outcome::Done);
  EXPECT_EQ(dialog.shown[2].description, "Inital revison");
}

TEST_F(CommandsTest, WorkFileKeptReadOnlyKeptAsItIsOrDeleted) {
  const struct {
    bool keep, readOnly;
    bool exists, writable;
  } cases[] = {{true, true, true, false},
               {true, false, true, true},
               {false, true, false, false},
               {false, false, false, false}};
  int i = 0;
  for (const auto& c : cases) {
    const std::string name = "f" + std::to_string(i++) + ".pas";
    WriteFile(Work(name), name);
    state.keepWorkfile = c.keep;
    state.makeReadOnly = c.readOnly;
    dialog.Ok();
    EXPECT_EQ(CheckIn(name), Outcome::Done) << name;
    EXPECT_EQ(Exists(Work(name)), c.exists) << name;
    if (c.exists) {
      EXPECT_EQ(HasWriteBit(Work(name)), c.writable) << name;
    }
    EXPECT_EQ(ReadFile(Arch(name + "@1.0")), name);
  }
}

TEST_F(CommandsTest, OverwriteExistingArchiveVersion) {
  for (bool yes : {true, false}) {
    const std::string name = yes ? "yes.pas" : "no.pas";
    Archived(name, "1.0", "old");
    WriteFile(Work(name), "new");
    prompts.confirms.push_back(yes);
    dialog.Enter("1.0", "replaced");
    EXPECT_EQ(CheckIn(name), yes ? Outcome::Done : Outcome::Refused);
    EXPECT_EQ(prompts.shown.back(), "Confirm: Overwrite existing archive version?");
    EXPECT_EQ(ReadFile(Arch(name + "@1.0")), yes ? "new" : "old");
    EXPECT_FALSE(HasWriteBit(Arch(name + "@1.0")));
    EXPECT_EQ(project.ReadString(name, "1.0", ""), yes ? "replaced" : "rev 1.0");
    EXPECT_EQ(project.ReadSection(name), Texts{"1.0"});
    EXPECT_EQ(HasWriteBit(Work(name)), !yes);
  }
}

// The failure is a refusal (no file failed), also where the files before it are checked in.
TEST_F(CommandsTest, ProposalFailureEndsBeforeTheDialog) {
  Archived("a.pas", "1.0a");
  WriteFile(Work("a.pas"), "x");
  WriteFile(Work("b.pas"), "y");
  dialog.Ok();
  try {
    CheckInFiles(context, {Work("b.pas"), Work("a.pas")}, dialog, state);
    FAIL() << "no error";
  } catch (const NoProposal& e) {
    EXPECT_EQ(std::string(e.what()), "'0a' is not a valid integer value");
    EXPECT_EQ(e.detail(), "no next version can be proposed after 1.0a");
  }
  EXPECT_EQ(dialog.shown.size(), 1u);
  EXPECT_EQ(project.ReadSection("b.pas"), Texts{"1.0"});
  EXPECT_EQ(project.ReadSection("a.pas"), Texts{"1.0a"});
}

// A dialog given its version beforehand needs no proposal: the file is checked in.
TEST_F(CommandsTest, NoProposalWhereTheDialogOffersNone) {
  Archived("a.pas", "2.0rc1");
  WriteFile(Work("a.pas"), "x");
  dialog.offersProposal = false;
  dialog.Enter("2.0", "final");
  EXPECT_EQ(CheckIn("a.pas"), Outcome::Done);
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_EQ(dialog.shown[0].version, "");
  EXPECT_EQ(project.ReadSection("a.pas"), (Texts{"2.0rc1", "2.0"}));
}

TEST_F(CommandsTest, RefusedFileNamesNothingWritten) {
  const Texts names = {"a@b.pas", "a[1].pas", "b].pas", " a.pas",  "a.pas ",  "LOCKS",
                       "locks",   "Project",  "LaBeLs", "a=b.pas", "a\tb.pas"};
  const std::string before = ReadFile(Arch("Demo.VOK"));
  for (const std::string& name : names) {
    WriteFile(Work(name), "x");
    prompts.shown.clear();
    dialog.Ok();
    EXPECT_EQ(CheckIn(name), Outcome::Refused) << name;
    ASSERT_EQ(prompts.shown.size(), 1u) << name;
    EXPECT_EQ(prompts.shown[0].rfind("Error: ", 0), 0u) << name;
    dialog.answers.clear();
  }
  EXPECT_TRUE(dialog.shown.empty());
  EXPECT_EQ(ReadFile(Arch("Demo.VOK")), before);
  EXPECT_EQ(VisibleEntries(context.archiveDir), Texts{"Demo.VOK"});
}

TEST_F(CommandsTest, RefusedVersionsAskAgainAndWriteNothing) {
  const Texts versions = {"", "0", "000", "1/2", "../x", "1=2", "1.0\t", "1\n0", " 1.0", "1.0 "};
  WriteFile(Work("a.pas"), "x");
  const std::string before = ReadFile(Arch("Demo.VOK"));
  for (const std::string& version : versions) {
    prompts.shown.clear();
    dialog.shown.clear();
    dialog.Enter(version);
    dialog.Cancel();
    EXPECT_EQ(CheckIn("a.pas"), Outcome::Refused) << version;
    ASSERT_EQ(prompts.shown.size(), 1u) << version;
    EXPECT_EQ(prompts.shown[0].rfind("Error: ", 0), 0u) << version;
    ASSERT_EQ(dialog.shown.size(), 2u) << version;
    EXPECT_EQ(dialog.shown[1].version, version);  // shown again as entered
  }
  EXPECT_EQ(ReadFile(Arch("Demo.VOK")), before);
  EXPECT_EQ(VisibleEntries(context.archiveDir), Texts{"Demo.VOK"});
  EXPECT_TRUE(HasWriteBit(Work("a.pas")));

  EXPECT_EQ(CheckInRefusal("a.pas", "1.0").message(), "");
  EXPECT_EQ(CheckInRefusal("a.pas", "1.0@x").message(), "");
  EXPECT_NE(CheckInRefusal("a.pas", "00").message(), "");
  EXPECT_NE(CheckInRefusal("LOCKS", "1.0").message(), "");
}

TEST_F(CommandsTest, FailedCopyIntoTheArchiveRecordsNothing) {
  Archived("a.pas", "1.0");
  project.WriteString("LOCKS", "a.pas@1.0", "ann");
  WriteFile(Work("a.pas"), "x");
  const std::string before = ReadFile(Arch("Demo.VOK"));
  {
    test::FaultyOps failing;  // every write fails, as on a full disk
    failing.FailWhen("write", "", std::make_error_code(std::errc::no_space_on_device), 1, 0);
    ScopedFileOps scoped(failing);
    state.keepWorkfile = false;  // even a delete request leaves the work file
    dialog.Ok();
    EXPECT_EQ(CheckIn("a.pas"), Outcome::Failed);
  }
  EXPECT_EQ(prompts.shown, Texts{"Error: Unable to write to " + context.archiveDir + "\n" +
                                 std::make_error_code(std::errc::no_space_on_device).message()});
  EXPECT_EQ(ReadFile(Arch("Demo.VOK")), before);
  EXPECT_FALSE(Exists(Arch("a.pas@1.1")));
  EXPECT_EQ(ReadFile(Work("a.pas")), "x");
  EXPECT_TRUE(HasWriteBit(Work("a.pas")));

  // A work file that vanished before its turn: the system's own message.
  prompts.shown.clear();
  dialog.Ok();
  EXPECT_EQ(CheckIn("gone.pas"), Outcome::Failed);
  EXPECT_EQ(
      prompts.shown,
      Texts{"Error: " + std::make_error_code(std::errc::no_such_file_or_directory).message()});
  EXPECT_EQ(ReadFile(Arch("Demo.VOK")), before);
}

TEST_F(CommandsTest, RefusedDescriptionWriteEndsTheCommand) {
  WriteFile(Work("a.pas"), "x");
  MakeReadOnly(Arch("Demo.VOK"));
  dialog.Ok();
  EXPECT_THROW(CheckIn("a.pas"), Error);
  // Nothing stands in the archive that the project file does not record; the work file is
  // untouched.
  EXPECT_EQ(VisibleEntries(context.archiveDir), Texts{"Demo.VOK"});
  EXPECT_TRUE(HasWriteBit(Work("a.pas")));
}

// ---------------------------------------------------------------------------------------------
// Check out, copy out, unlock, labels

TEST_F(CommandsTest, CheckOutWithoutWorkFile) {
  Archived("Unit1.pas", "1.0", "content");
  EXPECT_EQ(CheckOutRevision(context, Rev("Unit1.pas", "1.0")), Outcome::Done);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(ReadFile(Work("Unit1.pas")), "content");
  EXPECT_TRUE(HasWriteBit(Work("Unit1.pas")));
  EXPECT_EQ(project.ReadString("LOCKS", "Unit1.pas@1.0", ""), "ann");
  const std::vector<ArchiveRow> rows = ReadArchiveRows(context.archiveDir, project);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].lockText, "ann");
  EXPECT_EQ(ArchiveRowColour(rows[0].lockText), RowColour::Red);
}

TEST_F(CommandsTest, CheckOutOverAnExistingWorkFile) {
  Archived("Unit1.pas", "1.0", "content");
  for (bool yes : {false, true}) {
    WriteFile(Work("Unit1.pas"), "local");
    MakeReadOnly(Work("Unit1.pas"));
    prompts.confirms.push_back(yes);
    EXPECT_EQ(CheckOutRevision(context, Rev("Unit1.pas", "1.0")),
              yes ? Outcome::Done : Outcome::Refused);
    EXPECT_EQ(prompts.shown.back(), "Confirm: Overwrite existing file?");
    EXPECT_EQ(ReadFile(Work("Unit1.pas")), yes ? "content" : "local");
    EXPECT_EQ(HasWriteBit(Work("Unit1.pas")), yes);
    EXPECT_EQ(project.ReadString("LOCKS", "Unit1.pas@1.0", ""), yes ? "ann" : "");
  }
}

TEST_F(CommandsTest, AnItemRepeatedInOneCommandMeetsTheEarlierOne) {
  // One revision twice in one check-in: recorded once, the second is refused.
  WriteFile(Work("Unit1.pas"), "first");
  WriteFile(Work("Unit2.pas"), "second");
  dialog.Enter("1.0");
  dialog.Ok();
  dialog.Enter("1.0");
  const std::vector<ItemResult> in = CheckInFiles(
      context, {Work("Unit1.pas"), Work("Unit2.pas"), Work("Unit1.pas")}, dialog, state);
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(in[0].outcome, Outcome::Done);
  EXPECT_EQ(in[1].outcome, Outcome::Done);
  EXPECT_EQ(in[2].outcome, Outcome::Refused);
  EXPECT_EQ(project.ReadSection("Unit1.pas"), Texts{"1.0"});
  // Two work files whose names differ in case only share their section: the later one's
  // proposal follows the earlier one's revision.
  WriteFile(Work("Unit4.pas"), "first");
  WriteFile(Work("UNIT4.PAS"), "second");
  dialog.Ok();
  dialog.Ok();
  const std::vector<ItemResult> cased =
      CheckInFiles(context, {Work("Unit4.pas"), Work("UNIT4.PAS")}, dialog, state);
  ASSERT_EQ(cased.size(), 2u);
  EXPECT_EQ(cased[0].name, "Unit4.pas@1.0");
  EXPECT_EQ(cased[1].name, "UNIT4.PAS@1.1");
  EXPECT_EQ(project.ReadSection("unit4.pas"), (Texts{"1.0", "1.1"}));

  // Two versions of one file into one work file: the second asks before it replaces the
  // first, though no work file existed when the command began; No keeps the first.
  Archived("Unit3.pas", "1.0", "old");
  Archived("Unit3.pas", "1.1", "new");
  prompts.shown.clear();
  prompts.confirms.push_back(false);
  const std::vector<ItemResult> out =
      CheckOutRevisions(context, {Rev("Unit3.pas", "1.1"), Rev("Unit3.pas", "1.0")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].outcome, Outcome::Done);
  EXPECT_EQ(out[1].outcome, Outcome::Refused);
  EXPECT_EQ(prompts.shown, Texts{"Confirm: Overwrite existing file?"});
  EXPECT_EQ(ReadFile(Work("Unit3.pas")), "new");
  EXPECT_EQ(project.ReadSectionValues("LOCKS"), Texts{"Unit3.pas@1.1=ann"});
}

// More locks than LOCKS shows within the key-list limit, each released by its file's check-in:
// a lock comes into view as the ones before it go, so every file finds its own.
TEST_F(CommandsTest, CheckInOfFilesWhoseLocksLieBeyondTheKeyListLimit) {
  std::string bytes = "[PROJECT]\r\nName=Demo\r\n[LOCKS]\r\n";
  std::string sections;
  Texts paths;
  for (int i = 0; i < 1500; ++i) {
    const std::string name = "F" + std::to_string(1000 + i) + ".pas";
    bytes += name + "@1.0=ann\r\n";
    sections += "[" + name + "]\r\n1.0=first\r\n";
    WriteFile(Arch(name + "@1.0"), "old");
    MakeReadOnly(Arch(name + "@1.0"));
    WriteFile(Work(name), "new");
    paths.push_back(Work(name));
  }
  ASSERT_GT(bytes.size(), ini_rules::kKeyListBytes);
  WriteFile(project.FileName(), bytes + sections);
  for (size_t i = 0; i < paths.size(); ++i) dialog.Ok();
  const std::vector<ItemResult> in = CheckInFiles(context, paths, dialog, state);
  for (const ItemResult& result : in) ASSERT_EQ(result.outcome, Outcome::Done) << result.name;
  EXPECT_EQ(in.back().name, "F2499.pas@1.1");
  EXPECT_TRUE(project.ReadSection("LOCKS").empty());
  EXPECT_EQ(project.ReadSection("F2499.pas"), (Texts{"1.0", "1.1"}));
}

TEST_F(CommandsTest, ManyWorkFilesReplacedAtOnceAndOneFileTwiceInOrder) {
  // Enough items for the work files to be replaced side by side: every one replaced. With one
  // work file named twice, the later item stands, as when they are replaced one by one.
  Texts texts;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "F" + std::to_string(i) + ".pas";
    Archived(name, "1.0", "rev " + name);
    WriteFile(Work(name), "local");
    MakeReadOnly(Work(name));  // left by an earlier copy-out: replaced without a question
    texts.push_back(Rev(name, "1.0"));
  }
  for (bool twice : {false, true}) {
    Texts items = texts;
    if (twice) {
      Archived("F0.pas", "1.1", "newer");
      items.push_back(Rev("F0.pas", "1.1"));
    }
    const std::vector<ItemResult> out = CopyOutRevisions(context, items);
    for (const ItemResult& result : out) EXPECT_EQ(result.outcome, Outcome::Done) << result.name;
    for (int i = 1; i < 40; ++i) {
      const std::string name = "F" + std::to_string(i) + ".pas";
      EXPECT_EQ(ReadFile(Work(name)), "rev " + name);
    }
    EXPECT_EQ(ReadFile(Work("F0.pas")), twice ? "newer" : "rev F0.pas");
  }
  EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(CommandsTest, CheckOutRefusedByAnyLockOnThatRevisionOnly) {
  Archived("Unit1.pas", "1.0");
  Archived("Unit1.pas", "1.1");
  project.WriteString("LOCKS", "Unit1.pas@1.1", "ann");  // the user's own lock
  EXPECT_EQ(CheckOutRevision(context, Rev("Unit1.pas", "1.1")), Outcome::Refused);
  EXPECT_EQ(prompts.shown, Texts{"Error: The file is locked by ann"});
  EXPECT_FALSE(Exists(Work("Unit1.pas")));

  // An older revision, while the latest is locked by somebody else, goes ahead.
  project.WriteString("LOCKS", "Unit1.pas@1.1", "bob");
  EXPECT_EQ(CheckOutRevision(context, Rev("Unit1.pas", "1.0")), Outcome::Done);
  EXPECT_EQ(project.ReadSectionValues("LOCKS"), (Texts{"Unit1.pas@1.1=bob", "Unit1.pas@1.0=ann"}));
}

TEST_F(CommandsTest, CheckOutWithAnEmptyUserNameRecordsNoLock) {
  Archived("a.pas", "1.0");
  context.currentUser = "";
  EXPECT_EQ(CheckOutRevision(context, Rev("a.pas", "1.0")), Outcome::Done);
  EXPECT_NE(ReadFile(Arch("Demo.VOK")).find("[LOCKS]\r\na.pas@1.0=\r\n"), std::string::npos);
  EXPECT_TRUE(project.ReadSectionValues("LOCKS").empty());
  EXPECT_EQ(ReadArchiveRows(context.archiveDir, project)[0].lockText, "");
  // An empty entry is no lock: the next check-out passes the test.
  prompts.confirms.push_back(true);
  context.currentUser = "bob";
  EXPECT_EQ(CheckOutRevision(context, Rev("a.pas", "1.0")), Outcome::Done);
  EXPECT_EQ(project.ReadString("LOCKS", "a.pas@1.0", ""), "bob");
}

// Another user's check-out lands between this check-out's test and its write: the loser
// records nothing and its work file stays as it was.
TEST_F(CommandsTest, CheckOutLosingTheRaceWritesNothingAndLeavesTheWorkFileAlone) {
  Archived("a.pas", "1.0", "content");
  WriteFile(Work("a.pas"), "mine");
  test::FaultyOps racing;
  racing.Before("open", "a.pas@1.0",
                [&] { IniFile(project.FileName()).WriteString("LOCKS", "a.pas@1.0", "bob"); });
  prompts.confirms.push_back(true);
  {
    ScopedFileOps scoped(racing);
    EXPECT_EQ(CheckOutRevision(context, Rev("a.pas", "1.0")), Outcome::Refused);
  }
  EXPECT_EQ(prompts.shown,
            (Texts{"Confirm: Overwrite existing file?", "Error: The file is locked by bob"}));
  EXPECT_EQ(project.ReadString("LOCKS", "a.pas@1.0", ""), "bob");
  EXPECT_EQ(ReadFile(Work("a.pas")), "mine");
  EXPECT_TRUE(HasWriteBit(Work("a.pas")));
  EXPECT_EQ(VisibleEntries(context.workDir), Texts{"a.pas"});
}

TEST_F(CommandsTest, FailedCopiesOutOfTheArchiveRecordNothing) {
  // The revision file was removed by hand; its row may still be offered by the history.
  project.WriteString("a.pas", "1.0", "gone");
  const std::string message =
      "Error: " + std::make_error_code(std::errc::no_such_file_or_directory).message();
  EXPECT_EQ(CheckOutRevision(context, Rev("a.pas", "1.0")), Outcome::Failed);
  EXPECT_EQ(CopyOutRevision(context, Rev("a.pas", "1.0")), Outcome::Failed);
  EXPECT_EQ(prompts.shown, (Texts{message, message}));
  EXPECT_TRUE(project.ReadSection("LOCKS").empty());
  EXPECT_FALSE(Exists(Work("a.pas")));
}

// Prompts that put the item before each error, so that the order of the items' messages shows.
class ItemPrompts : public test::ScriptedPrompts {
 public:
  std::size_t cancelAfter = 0;  // Cancel once this many progress steps were shown (0: never)
  std::size_t steps = 0;        // the last progress step shown

  void Item(const std::string& name) override { item_ = name; }
  void ShowError(const std::string& text) override { shown.push_back(item_ + ": " + text); }
  void Progress(std::size_t done, std::size_t total, const std::string& what) override {
    (void)total;
    (void)what;
    steps = done;
  }
  bool Cancelled() override { return cancelAfter != 0 && steps >= cancelAfter; }

 private:
  std::string item_;
};

// Many items are copied and published side by side; what each says comes in the items' order,
// a failing item fails alone, and a cancel skips every item after it, leaving none of their
// copies behind.
TEST_F(CommandsTest, ManyItemsSideBySideSayEachInOrder) {
  ItemPrompts said;
  context.prompts = &said;
  std::vector<std::string> revisions, works;
  for (int i = 0; i < 40; ++i) {
    const std::string file = "f" + std::to_string(10 + i) + ".pas";
    Archived(file, "1.0");
    revisions.push_back(Rev(file, "1.0"));
    works.push_back(Work(file));
  }
  for (const char* gone : {"f15.pas@1.0", "f27.pas@1.0", "f43.pas@1.0"}) {
    ASSERT_EQ(::unlink(Arch(gone).c_str()), 0);
  }
  WriteFile(Work("f30.pas"), "mine");  // asked about, and replaced on Yes
  said.confirms.push_back(true);
  const std::string gone = std::make_error_code(std::errc::no_such_file_or_directory).message();

  const std::vector<ItemResult> out = CheckOutRevisions(context, revisions);
  ASSERT_EQ(out.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    const bool fails = i == 5 || i == 17 || i == 33;
    EXPECT_EQ(out[i].outcome, fails ? Outcome::Failed : Outcome::Done) << i;
  }
  EXPECT_EQ(said.shown, (Texts{"Confirm: Overwrite existing file?", "f15.pas@1.0: " + gone,
                               "f27.pas@1.0: " + gone, "f43.pas@1.0: " + gone}));
  EXPECT_EQ(project.ReadSection("LOCKS").size(), 37u);
  EXPECT_EQ(ReadFile(Work("f30.pas")), "f30.pas 1.0");
  EXPECT_EQ(VisibleEntries(context.workDir).size(), 37u);

  // The check-in of them all, one of which cannot be published: it alone fails and keeps its
  // lock and its work file.
  for (const std::string& work : works) {
    if (Exists(work)) WriteFile(work, "edited");
  }
  works.erase(works.begin() + 33);
  works.erase(works.begin() + 17);
  works.erase(works.begin() + 5);
  test::FaultyOps faulty;
  for (const char* op : {"link", "rename"}) {
    faulty.FailWhen(op, "f20.pas@1.1", std::error_code(EIO, std::system_category()), 1, 0);
  }
  said.shown.clear();
  dialog.answers.push_back([](CheckInDialogState& s) {
    s.toAll = true;
    return true;
  });
  std::vector<ItemResult> in;
  {
    ScopedFileOps scoped(faulty);
    in = CheckInFiles(context, works, dialog, state);
  }
  ASSERT_EQ(in.size(), 37u);
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(in[i].outcome, i == 9 ? Outcome::Failed : Outcome::Done) << i;
  }
  EXPECT_EQ(said.shown,
            Texts{"f20.pas@1.1: " + std::error_code(EIO, std::system_category()).message()});
  EXPECT_EQ(project.ReadSectionValues("LOCKS"), Texts{"f20.pas@1.0=ann"});
  EXPECT_FALSE(Exists(Arch("f20.pas@1.1")));
  EXPECT_TRUE(HasWriteBit(Work("f20.pas")));
  EXPECT_EQ(ReadFile(Arch("f49.pas@1.1")), "edited");
  EXPECT_FALSE(HasWriteBit(Work("f49.pas")));

  // A cancel at the 20th item: the 20 before it are checked out, the rest are not.
  for (const std::string& work : works) ::unlink(work.c_str());
  ::unlink(Work("f20.pas").c_str());
  project.EraseSection("LOCKS");
  said.shown.clear();
  said.steps = 0;
  said.cancelAfter = 20;
  revisions.erase(revisions.begin() + 33);
  revisions.erase(revisions.begin() + 17);
  revisions.erase(revisions.begin() + 5);
  const std::vector<ItemResult> cancelled = CheckOutRevisions(context, revisions);
  ASSERT_EQ(cancelled.size(), 37u);
  for (size_t i = 0; i < cancelled.size(); ++i) {
    EXPECT_EQ(cancelled[i].outcome, i < 20 ? Outcome::Done : Outcome::Skipped) << i;
  }
  EXPECT_TRUE(said.shown.empty());
  EXPECT_EQ(project.ReadSection("LOCKS").size(), 20u);
  EXPECT_EQ(Fs().ListDirectory(context.workDir).size(), 20u);  // no copies left, hidden or not
}

// The questions come from one reading of the project file. A file that cannot be read ends the
// command before them: read as empty, it offered no lock to release and proposed versions that
// exist, and the check-in was reported done with the user's lock still standing.
TEST_F(CommandsTest, UnreadableProjectEndsTheCommandBeforeItsQuestions) {
  Archived("a.pas", "1.0");
  project.WriteString("LOCKS", "a.pas@1.0", "ann");
  WriteFile(Work("a.pas"), "new");
  const std::string before = ReadFile(Arch("Demo.VOK"));
  const std::error_code failure(EIO, std::system_category());
  test::FaultyOps unreadable;
  unreadable.FailWhen("read", "Demo.VOK", failure, 1, 0);
  ScopedFileOps scoped(unreadable);
  dialog.Ok();
  prompts.confirms.push_back(true);
  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {{"check-in", [&] { CheckIn("a.pas"); }},
               {"check-out", [&] { CheckOutRevision(context, Rev("a.pas", "1.0")); }}};
  for (const auto& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to read " + Arch("Demo.VOK")) << c.name;
      EXPECT_EQ(e.detail(), failure.message()) << c.name;
    }
  }
  EXPECT_TRUE(dialog.shown.empty());
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(ReadFile(Arch("Demo.VOK")), before);
  EXPECT_EQ(ReadFile(Work("a.pas")), "new");
  EXPECT_TRUE(HasWriteBit(Work("a.pas")));
}

// A file layer whose fsync of one directory fails.
class DirectorySyncFails : public FileOps {
 public:
  explicit DirectorySyncFails(std::string dir) : dir_(std::move(dir)) {}
  std::error_code Open(const std::string& path, unsigned flags, unsigned mode, int& fd) override {
    const std::error_code ec = FileOps::Open(path, flags, mode, fd);
    if (!ec && path == dir_) fds_.insert(fd);
    return ec;
  }
  std::error_code Close(int fd) override {
    fds_.erase(fd);
    return FileOps::Close(fd);
  }
  std::error_code Sync(int fd) override {
    if (fds_.count(fd)) return std::error_code(EIO, std::system_category());
    return FileOps::Sync(fd);
  }

 private:
  std::string dir_;
  std::set<int> fds_;
};

// The copies stand in the work directory, but their names may not survive a power cut: no item
// is done (they were reported done with a plain message). A check-out keeps its lock, since its
// work file holds the revision.
TEST_F(CommandsTest, WorkDirectoryNotOnTheDiskIsNoDoneCopy) {
  Archived("a.pas", "1.0", "a content");
  Archived("b.pas", "1.0", "b content");
  DirectorySyncFails failing(context.workDir);
  ScopedFileOps scoped(failing);
  EXPECT_EQ(CheckOutRevision(context, Rev("a.pas", "1.0")), Outcome::Failed);
  EXPECT_EQ(project.ReadString("LOCKS", "a.pas@1.0", ""), "ann");
  EXPECT_EQ(ReadFile(Work("a.pas")), "a content");
  EXPECT_TRUE(HasWriteBit(Work("a.pas")));
  EXPECT_EQ(CopyOutRevision(context, Rev("b.pas", "1.0")), Outcome::Failed);
  EXPECT_EQ(ReadFile(Work("b.pas")), "b content");
  const std::string message = "Error: The work directory could not be written to the disk: " +
                              std::error_code(EIO, std::system_category()).message();
  EXPECT_EQ(prompts.shown, (Texts{message, message}));
}

TEST_F(CommandsTest, VersionsThatWouldLeaveTheArchiveAreRefused) {
  // Keys of a project file are outside input: a version may hold "/".
  WriteFile(tmp / "secret", "s");
  MakeReadOnly(tmp / "secret");
  // With this directory in place, "a.pas@../../../secret" would name <tmp>/secret.
  ::mkdir((tmp / "archive/a.pas@..").c_str(), 0755);
  const Texts texts = {Rev("a.pas", "../../../secret"), Rev("a.pas", "x/../../secret"),
                       Arch("..@1.0")};
  for (const std::string& text : texts) {
    prompts.shown.clear();
    EXPECT_EQ(CheckOutRevision(context, text), Outcome::Refused) << text;
    EXPECT_EQ(CopyOutRevision(context, text), Outcome::Refused) << text;
    ASSERT_EQ(prompts.shown.size(), 2u) << text;
    EXPECT_EQ(prompts.shown[0].rfind("Error: ", 0), 0u) << text;
  }
  EXPECT_TRUE(project.ReadSection("LOCKS").empty());
  EXPECT_TRUE(Fs().ListDirectory(context.workDir).empty());
}

TEST_F(CommandsTest, ArchiveDirectoryHoldingAnAt) {
  ::mkdir((tmp / "arch@ive").c_str(), 0755);
  context.archiveDir = tmp.Dir() + "arch@ive/";
  WriteFile(Arch("a.pas@1.0"), "content");
  MakeReadOnly(Arch("a.pas@1.0"));
  EXPECT_EQ(CheckOutRevision(context, Rev("a.pas", "1.0")), Outcome::Done);
  EXPECT_EQ(project.ReadString("LOCKS", "a.pas@1.0", ""), "ann");
  EXPECT_EQ(ReadFile(Work("a.pas")), "content");
}

TEST_F(CommandsTest, TextsThatDoNotSplitAreSkippedSilently) {
  for (const std::string& text : {Arch("Demo.VOK"), Arch("a.pas@"), Arch("@1.0")}) {
    EXPECT_EQ(CheckOutRevision(context, text), Outcome::Skipped) << text;
    EXPECT_EQ(CopyOutRevision(context, text), Outcome::Skipped) << text;
    EXPECT_EQ(UnlockRevision(context, text), Outcome::Skipped) << text;
    EXPECT_EQ(AddRevisionLabel(context, text, "x"), Outcome::Skipped) << text;
  }
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_TRUE(project.ReadSection("LOCKS").empty());
  EXPECT_TRUE(project.ReadSection("LABELS").empty());
}

TEST_F(CommandsTest, CopyOutReplacesLocalChangesAndLeavesLocksAlone) {
  Archived("a.pas", "1.0", "content");
  project.WriteString("LOCKS", "a.pas@1.0", "bob");
  WriteFile(Work("a.pas"), "local changes");
  // Changes that no revision holds are replaced only on Yes; No leaves them.
  prompts.confirms = {false, true};
  EXPECT_EQ(CopyOutRevision(context, Rev("a.pas", "1.0")), Outcome::Refused);
  EXPECT_EQ(ReadFile(Work("a.pas")), "local changes");
  EXPECT_EQ(CopyOutRevision(context, Rev("a.pas", "1.0")), Outcome::Done);
  EXPECT_EQ(prompts.shown, Texts(2, "Confirm: Overwrite existing file?"));
  EXPECT_EQ(ReadFile(Work("a.pas")), "content");
  EXPECT_FALSE(HasWriteBit(Work("a.pas")));
  EXPECT_EQ(project.ReadString("LOCKS", "a.pas@1.0", ""), "bob");
}

TEST_F(CommandsTest, UnlockRemovesAnyonesLockQuietly) {
  project.WriteString("LOCKS", "a.pas@1.0", "bob");
  project.WriteString("LOCKS", "a.pas@1.1", "ann");
  EXPECT_EQ(UnlockRevision(context, Rev("a.pas", "1.0")), Outcome::Done);
  EXPECT_EQ(UnlockRevision(context, Rev("a.pas", "2.0")), Outcome::Done);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(project.ReadSectionValues("LOCKS"), Texts{"a.pas@1.1=ann"});
}

// The events the activity journal holds, newest first.
std::vector<ActivityEvent> Journal(const IniFile& project) {
  std::vector<ActivityEvent> events;
  EXPECT_TRUE(ReadActivityBackward(project.FileName(), [&](const ActivityEvent& event) {
                events.push_back(event);
                return true;
              }).ok());
  return events;
}

// A check-in made from an older revision than the latest would leave the newer ones out of the
// latest revision: asked first, the question naming who checked in what since, and journalled
// when let through. Where the work file came from: the user's lock, else the journal (a lock
// broken meanwhile).
TEST_F(CommandsTest, CheckInFromAnOlderRevisionAsksFirst) {
  Archived("a.pas", "1.0");
  ASSERT_EQ(CheckOutRevision(context, Rev("a.pas", "1.0")), Outcome::Done);
  // bob breaks ann's lock and checks in 1.1 from his own work directory.
  ::mkdir((tmp / "bob").c_str(), 0755);
  test::ScriptedPrompts bobPrompts;
  ProjectContext bob = context;
  bob.currentUser = "bob";
  bob.workDir = tmp.Dir() + "bob/";
  bob.prompts = &bobPrompts;
  ASSERT_EQ(UnlockRevision(bob, Rev("a.pas", "1.0")), Outcome::Done);
  WriteFile(bob.workDir + "a.pas", "bob's change");
  ScriptedDialog bobDialog;
  bobDialog.Enter("1.1", "bob's");
  CheckInDialogState bobState;
  ASSERT_EQ(CheckInFile(bob, bob.workDir + "a.pas", bobDialog, bobState), Outcome::Done);

  WriteFile(Work("a.pas"), "ann's edit of 1.0");
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    prompts.shown.clear();
    prompts.details.clear();
    prompts.confirms.push_back(yes);
    dialog.Enter("1.2", "ann's");
    EXPECT_EQ(CheckIn("a.pas"), yes ? Outcome::Done : Outcome::Refused);
    EXPECT_EQ(prompts.shown, Texts{"Confirm: Check in over newer revisions?"});
    ASSERT_EQ(prompts.details.size(), 1u);
    EXPECT_EQ(prompts.details[0], Work("a.pas") +
                                      " came from 1.0; since then 1.1 (bob) was checked in. As "
                                      "1.2 it would leave that change out of the latest revision.");
    EXPECT_EQ(Exists(Arch("a.pas@1.2")), yes);
    EXPECT_EQ(project.ReadSection("a.pas").size(), yes ? 3u : 2u);
  }
  const std::vector<ActivityEvent> events = Journal(project);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].kind, ActivityKind::Stale);
  EXPECT_EQ(events[0].Key(), "a.pas@1.2");
  EXPECT_EQ(events[0].user, "ann");
  EXPECT_EQ(events[0].text, "came from 1.0; leaves out 1.1 (bob)");
  EXPECT_EQ(events[1].kind, ActivityKind::CheckIn);

  // Now based on 1.2, the latest: no question.
  prompts.shown.clear();
  WriteFile(Work("a.pas"), "ann goes on");
  dialog.Enter("1.3");
  EXPECT_EQ(CheckIn("a.pas"), Outcome::Done);
  EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(CommandsTest, CheckInAsksOnlyWhereTheWorkFileIsKnownToBeBehind) {
  struct Case {
    const char* name;
    const char* lock;  // ann's lock; nullptr: none
    const char* version;
    bool asked;
  };
  const Case cases[] = {
      {"lock on the latest", "1.1", "1.2", false},
      {"lock on an older one", "1.0", "1.2", true},
      {"lock on an older one, a side version below the latest", "1.0", "1.0.1", false},
      {"no lock, nothing journalled", nullptr, "1.2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string("f") + std::to_string(&c - cases) + ".pas";
    Archived(file, "1.0");
    Archived(file, "1.1");
    if (c.lock) project.WriteString("LOCKS", file + "@" + c.lock, "ann");
    WriteFile(Work(file), "edit");
    prompts.shown.clear();
    prompts.confirms.push_back(true);
    dialog.Enter(c.version);
    EXPECT_EQ(CheckIn(file), Outcome::Done);
    EXPECT_EQ(prompts.shown, c.asked ? Texts{"Confirm: Check in over newer revisions?"} : Texts{});
    prompts.confirms.clear();
  }
}

// Three other users' locks removed by one command: each is confirmed, the reason is asked once
// and journalled with every break.
TEST_F(CommandsTest, BreakReasonAskedOncePerCommand) {
  TempDir dir;
  ::mkdir((dir / "archive").c_str(), 0755);
  IniFile own(dir.Dir() + "archive/Demo.VOK");
  for (const char* key : {"a.pas@1.0", "b.pas@1.0", "c.pas@1.0"})
    own.WriteString("LOCKS", key, "bob");
  ProjectContext ctx = context;
  ctx.archiveDir = dir.Dir() + "archive/";
  ctx.project = &own;
  ctx.othersLocks = ProjectContext::OthersLocks::Confirm;
  test::ScriptedPrompts answers;
  answers.confirms = {true, false, true};
  answers.inputs = {"bob is away", "asked twice"};
  ctx.prompts = &answers;
  const std::vector<ItemResult> results =
      UnlockRevisions(ctx, {RevisionText(ctx, "a.pas", "1.0"), RevisionText(ctx, "b.pas", "1.0"),
                            RevisionText(ctx, "c.pas", "1.0")});
  EXPECT_EQ(answers.shown, (Texts{"Confirm: Remove the lock of bob on a.pas@1.0?",
                                  "Input: Unlock: Reason for removing the lock of bob:",
                                  "Confirm: Remove the lock of bob on b.pas@1.0?",
                                  "Confirm: Remove the lock of bob on c.pas@1.0?"}));
  EXPECT_EQ(results[1].outcome, Outcome::Refused);
  EXPECT_EQ(own.ReadSectionValues("LOCKS"), (Texts{"b.pas@1.0=bob"}));
  const std::vector<ActivityEvent> events = Journal(own);
  ASSERT_EQ(events.size(), 2u);
  for (const ActivityEvent& event : events) EXPECT_EQ(event.text, "bob is away") << event.file;
}

// Another user's lock: removed quietly by default (and journalled as a break), confirmed and
// given a reason when asked for, refused without anything written when refused.
TEST_F(CommandsTest, UnlockOfAnotherUsersLockFollowsThePolicy) {
  using Policy = ProjectContext::OthersLocks;
  struct Case {
    const char* name;
    Policy policy;
    std::deque<bool> confirms;
    std::deque<std::string> inputs;
    Outcome outcome;
    Texts shown;
    const char* reason;  // of the break journalled; nullptr: nothing journalled
  };
  const Case cases[] = {
      {"remove", Policy::Remove, {}, {}, Outcome::Done, {}, ""},
      {"confirm, No",
       Policy::Confirm,
       {false},
       {},
       Outcome::Refused,
       {"Confirm: Remove the lock of bob on a.pas@1.0?"},
       nullptr},
      {"confirm, Yes, reason",
       Policy::Confirm,
       {true},
       {"bob is away"},
       Outcome::Done,
       {"Confirm: Remove the lock of bob on a.pas@1.0?",
        "Input: Unlock: Reason for removing the lock of bob:"},
       "bob is away"},
      {"confirm, Yes, reason cancelled",
       Policy::Confirm,
       {true},
       {},
       Outcome::Skipped,
       {"Confirm: Remove the lock of bob on a.pas@1.0?",
        "Input: Unlock: Reason for removing the lock of bob:"},
       nullptr},
      {"refuse",
       Policy::Refuse,
       {},
       {},
       Outcome::Refused,
       {"Error: The file is locked by bob"},
       nullptr},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ::mkdir((dir / "archive").c_str(), 0755);
    IniFile own(dir.Dir() + "archive/Demo.VOK");
    own.WriteString("LOCKS", "a.pas@1.0", "bob");
    own.WriteString("LOCKS", "b.pas@1.0", "ann");
    ProjectContext ctx = context;
    ctx.archiveDir = dir.Dir() + "archive/";
    ctx.project = &own;
    ctx.othersLocks = c.policy;
    test::ScriptedPrompts answers;
    answers.confirms = c.confirms;
    answers.inputs = c.inputs;
    ctx.prompts = &answers;
    const std::vector<ItemResult> results = UnlockRevisions(
        ctx, {RevisionText(ctx, "a.pas", "1.0"), RevisionText(ctx, "b.pas", "1.0")});
    EXPECT_EQ(results[0].outcome, c.outcome) << c.name;
    EXPECT_EQ(answers.shown, c.shown) << c.name;
    const std::vector<ActivityEvent> events = Journal(own);
    if (c.policy == Policy::Refuse) {
      // Nothing written at all, not even the user's own lock in the same command.
      EXPECT_EQ(own.ReadSectionValues("LOCKS"), (Texts{"a.pas@1.0=bob", "b.pas@1.0=ann"}))
          << c.name;
      EXPECT_TRUE(events.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(own.ReadString("LOCKS", "a.pas@1.0", ""), c.reason ? "" : "bob") << c.name;
    EXPECT_EQ(own.ReadString("LOCKS", "b.pas@1.0", ""), "") << c.name;
    ASSERT_EQ(events.size(), c.reason ? 2u : 1u) << c.name;
    EXPECT_EQ(events.back().kind, c.reason ? ActivityKind::Break : ActivityKind::Unlock) << c.name;
    if (c.reason) {
      EXPECT_EQ(events.back().holder, "bob") << c.name;
      EXPECT_EQ(events.back().user, "ann") << c.name;
      EXPECT_EQ(events.back().text, c.reason) << c.name;
      EXPECT_EQ(events.front().kind, ActivityKind::Unlock) << c.name;  // ann's own lock
    }
  }
}

// The comment of a check-out (given, or asked for when that is wanted) goes with the lock, and
// another user's refusal shows it on a second line; a check-in that releases another user's
// lock journals a break.
TEST_F(CommandsTest, CheckOutCommentShownWithTheRefusalAndCheckInReleasingABreak) {
  Archived("a.pas", "1.0");
  context.askComment = true;
  prompts.inputs = {"fixing totals"};
  ASSERT_EQ(CheckOutRevision(context, Rev("a.pas", "1.0")), Outcome::Done);
  EXPECT_EQ(prompts.shown, Texts{"Input: Check out: Reason for the check-out of a.pas@1.0:"});

  test::ScriptedPrompts bobs;
  ProjectContext bob = context;
  bob.currentUser = "bob";
  bob.prompts = &bobs;
  EXPECT_EQ(CheckOutRevision(bob, Rev("a.pas", "1.0")), Outcome::Refused);
  ASSERT_EQ(bobs.shown.size(), 1u);
  const std::string expected = "Error: The file is locked by ann\nsince ";
  EXPECT_EQ(bobs.shown[0].substr(0, expected.size()), expected) << bobs.shown[0];
  EXPECT_TRUE(bobs.shown[0].ends_with(", on " + ThisProcess().host + ", reason: fixing totals"))
      << bobs.shown[0];

  WriteFile(Work("a.pas"), "bob's version");
  dialog.answers.push_back([](CheckInDialogState& s) {
    s.version = "1.1";
    s.lockIndex = 0;  // ann's lock on 1.0
    return true;
  });
  bobs.confirms.push_back(true);  // "Check in over the lock of ann?"
  ASSERT_EQ(CheckInFile(bob, Work("a.pas"), dialog, state), Outcome::Done);
  const std::vector<ActivityEvent> events = Journal(project);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, ActivityKind::Break);
  EXPECT_EQ(events[0].holder, "ann");
  EXPECT_EQ(events[0].Key(), "a.pas@1.0");
  EXPECT_EQ(events[1].kind, ActivityKind::CheckIn);
  EXPECT_EQ(events[1].Key(), "a.pas@1.1");
  EXPECT_EQ(events[1].user, "bob");
  EXPECT_EQ(events[2].kind, ActivityKind::CheckOut);
  EXPECT_EQ(events[2].text, "fixing totals");
}

// Keep lock: the check-in records the revision and moves the user's lock onto it in one change
// of the project file; the work file stays writable whatever the two boxes say, the journal
// explains the new lock with the old one's comment, and the next check-in and the unlock work
// as on any lock.
TEST_F(CommandsTest, KeepLockMovesTheLockToTheNewRevision) {
  Archived("a.pas", "1.0");
  Archived("a.pas", "0.9");
  context.comment = "fixing totals";
  ASSERT_EQ(CheckOutRevision(context, Rev("a.pas", "1.0")), Outcome::Done);
  context.comment.clear();
  project.WriteString("LOCKS", "a.pas@0.9", "bob");  // another user's lock stays as it is

  WriteFile(Work("a.pas"), "half done");
  state.keepLock = true;
  state.keepWorkfile = false;  // not looked at with keepLock
  dialog.answers.push_back([](CheckInDialogState& s) {
    s.version = "1.1";
    s.lockIndex = 0;  // ann's lock on 1.0 (bob's on 0.9 follows it)
    return true;
  });
  ASSERT_EQ(CheckIn("a.pas"), Outcome::Done) << ::testing::PrintToString(prompts.shown);
  EXPECT_EQ(dialog.shown[0].locks, (Texts{"1.0", "0.9"}));
  EXPECT_EQ(project.ReadSectionValues("LOCKS"), (Texts{"a.pas@0.9=bob", "a.pas@1.1=ann"}));
  EXPECT_EQ(ReadFile(Arch("a.pas@1.1")), "half done");
  EXPECT_TRUE(HasWriteBit(Work("a.pas")));
  std::vector<ActivityEvent> events = Journal(project);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].kind, ActivityKind::CheckOut);
  EXPECT_EQ(events[0].Key(), "a.pas@1.1");
  EXPECT_EQ(events[1].kind, ActivityKind::Unlock);
  EXPECT_EQ(events[1].Key(), "a.pas@1.0");
  EXPECT_EQ(events[2].kind, ActivityKind::CheckIn);
  const auto details = ReadLockDetails(project.FileName(), {{"a.pas@1.1", "ann"}});
  ASSERT_TRUE(details.at("a.pas@1.1").known);
  EXPECT_EQ(details.at("a.pas@1.1").comment, "fixing totals");

  // Again, with no lock chosen (the terminal without --release): ann's own lock moves.
  WriteFile(Work("a.pas"), "more done");
  dialog.answers.push_back([](CheckInDialogState& s) {
    s.version = "1.2";
    s.lockIndex = -1;
    return true;
  });
  ASSERT_EQ(CheckIn("a.pas"), Outcome::Done);
  EXPECT_EQ(project.ReadSectionValues("LOCKS"), (Texts{"a.pas@0.9=bob", "a.pas@1.2=ann"}));
  EXPECT_TRUE(HasWriteBit(Work("a.pas")));
  EXPECT_EQ(ReadLockDetails(project.FileName(), {{"a.pas@1.2", "ann"}}).at("a.pas@1.2").comment,
            "fixing totals");

  ASSERT_EQ(UnlockRevision(context, Rev("a.pas", "1.2")), Outcome::Done);
  EXPECT_EQ(project.ReadSectionValues("LOCKS"), Texts{"a.pas@0.9=bob"});
  events = Journal(project);
  EXPECT_EQ(events[0].kind, ActivityKind::Unlock);
  EXPECT_EQ(events[0].Key(), "a.pas@1.2");
  EXPECT_FALSE(ReadLockDetails(project.FileName(), {{"a.pas@1.2", "ann"}}).at("a.pas@1.2").known);
}

// A lock that cannot be kept refuses the check-in, and nothing is written for it.
TEST_F(CommandsTest, KeepLockRefusedWhereTheLockCannotBeKept) {
  struct Case {
    const char* name;
    const char* user;
    bool overwriteBobsRevision;  // check in as 1.1, which bob locks
    const char* message;
  };
  const Case cases[] = {
      {"no user name", "", false,
       "Error: The lock cannot be kept without a user name: a.pas@1.2 was not checked in"},
      {"the new revision locked by bob", "ann", true, "Error: The file is locked by bob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnProject own(context);
    ProjectContext& ctx = own.ctx;
    IniFile& ini = own.ini;
    ctx.currentUser = c.user;
    prompts.shown.clear();
    own.Revisions("a.pas", {"1.0", "1.1"});
    ini.WriteString("LOCKS", "a.pas@1.1", "bob");
    WriteFile(ctx.workDir + "a.pas", "mine");
    MakeReadOnly(ctx.workDir + "a.pas");  // no question about bob's lock
    prompts.confirms = {true};            // Overwrite existing archive version? Yes
    ScriptedDialog keep;
    keep.answers.push_back([&](CheckInDialogState& s) {
      s.version = c.overwriteBobsRevision ? "1.1" : "1.2";
      s.lockIndex = -1;  // bob's lock is not released
      return true;
    });
    CheckInDialogState st;
    st.keepLock = true;
    EXPECT_EQ(CheckInFile(ctx, ctx.workDir + "a.pas", keep, st), Outcome::Refused);
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().substr(0, std::string(c.message).size()), c.message)
        << prompts.shown.back();
    EXPECT_EQ(ReadFile(ctx.archiveDir + "a.pas@1.1"), "1.1");
    EXPECT_FALSE(Exists(ctx.archiveDir + "a.pas@1.2"));
    EXPECT_EQ(ini.ReadSectionValues("LOCKS"), Texts{"a.pas@1.1=bob"});
    EXPECT_FALSE(HasWriteBit(ctx.workDir + "a.pas"));
  }
}

// The journal's checkpoint of the locks, written by a command whose append crosses a MiB of
// journal, names every lock of a project whose key list outgrows 16,384 bytes: a reader that
// meets it looks no further back, so a lock left out of it lost its details (since when, where).
TEST_F(CommandsTest, TheLocksCheckpointNamesEveryLock) {
  const auto key = [](int i) { return "file" + std::to_string(1000 + i) + ".pas@1.0"; };
  std::vector<ActivityEvent> checkOuts;
  std::string locks = "[PROJECT]\r\nName=Demo\r\n\r\n[LOCKS]\r\n";
  for (int i = 0; i < 1200; ++i) {
    locks += key(i) + "=ann\r\n";
    ActivityEvent event;
    event.time = "2026-12-13T08:00:00Z";
    event.user = "ann";
    event.host = "ws1";
    event.kind = ActivityKind::CheckOut;
    event.file = key(i).substr(0, 12);
    event.version = "1.0";
    checkOuts.push_back(event);
  }
  WriteFile(project.FileName(), locks);
  ASSERT_TRUE(AppendActivity(project.FileName(), checkOuts).ok());
  // Other files' labels up to just before the first MiB; the next command crosses it.
  ActivityEvent filler = checkOuts[0];
  filler.kind = ActivityKind::Label;
  filler.file = "other.pas";
  filler.text = std::string(900, 'x');
  const std::string journal = ActivityPath(project.FileName());
  for (std::size_t size = ReadFile(journal).size(); size + 2000 < kCheckpointBytes;
       size = ReadFile(journal).size()) {
    const std::size_t count = std::max<std::size_t>(1, (kCheckpointBytes - size - 2000) / 1000);
    ASSERT_TRUE(AppendActivity(project.FileName(), std::vector<ActivityEvent>(count, filler)).ok());
  }
  Archived("z.pas", "1.0");
  const std::vector<ItemResult> labelled =
      AddRevisionLabels(context, {Rev("z.pas", "1.0")}, std::string(3000, 'y'));
  ASSERT_EQ(labelled[0].outcome, Outcome::Done);
  ASSERT_GT(ReadFile(journal).size(), kCheckpointBytes);
  // Newer events after the checkpoint, so that a reader meets it before the check-outs.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(AppendActivity(project.FileName(), {filler}).ok());

  const auto details = ReadLockDetails(project.FileName(), {{key(0), "ann"}, {key(1199), "ann"}});
  EXPECT_TRUE(details.at(key(0)).known);
  EXPECT_TRUE(details.at(key(1199)).known);
  EXPECT_EQ(details.at(key(1199)).host, "ws1");
}

// An agreed overwrite on a file system without hard links moves the old revision aside; when
// the new copy cannot take its name, the old one goes back, and where even that fails it stays
// in the temporary directory, where the check-in's journal names it: never removed.
TEST_F(CommandsTest, AnOverwriteThatCannotTakeTheNameKeepsTheOldRevision) {
  const struct {
    const char* name;
    int failedRenames;  // onto the revision's name
    bool oldUnderItsName;
  } cases[] = {{"put back", 1, true}, {"put back fails too", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnProject own(context);
    own.Revisions("a.pas", {"1.0"});
    WriteFile(own.ctx.workDir + "a.pas", "new");
    test::FaultyOps faulty;
    faulty.FailWhen("link", "/.vok-tmp/", std::error_code(EPERM, std::system_category()), 1, 0);
    faulty.FailWhen("rename", "a.pas@1.0", std::error_code(EIO, std::system_category()), 1,
                    c.failedRenames);
    prompts.confirms = {true};  // Overwrite existing archive version? Yes
    ScriptedDialog same;
    same.Enter("1.0");
    CheckInDialogState st;
    Outcome outcome;
    {
      ScopedFileOps scoped(faulty);
      outcome = CheckInFile(own.ctx, own.ctx.workDir + "a.pas", same, st);
    }
    EXPECT_EQ(outcome, Outcome::Failed);
    EXPECT_EQ(own.ini.ReadString("a.pas", "1.0", ""), "d");
    EXPECT_EQ(ReadFile(own.ctx.workDir + "a.pas"), "new");
    if (c.oldUnderItsName) {
      EXPECT_EQ(ReadFile(own.ctx.archiveDir + "a.pas@1.0"), "1.0");
      continue;
    }
    EXPECT_FALSE(Exists(own.ctx.archiveDir + "a.pas@1.0"));
    Texts kept;
    for (const DirEntry& entry : Fs().ListDirectory(own.ctx.archiveDir + ".vok-tmp")) {
      if (ReadFile(own.ctx.archiveDir + ".vok-tmp/" + entry.name) == "1.0") kept.push_back("1.0");
    }
    EXPECT_EQ(kept, Texts{"1.0"});
  }
}

// A writable work file of a file bob locks and ann does not ("Writable, not locked"): ann's
// check-in asks first, naming bob, and No (the default) leaves everything as it was. A
// read-only work file, or one ann holds a lock of, is checked in without that question.
TEST_F(CommandsTest, CheckInOfAWritableFileOverAnotherUsersLockAsksFirst) {
  struct Case {
    const char* name;
    bool writable;
    Texts locks;               // "version=user" of a.pas
    std::deque<bool> answers;  // to the question, when asked
    bool asked;
    Outcome outcome;
  };
  const Case cases[] = {
      {"writable, bob locks, No", true, {"1.0=bob"}, {false}, true, Outcome::Refused},
      {"writable, bob locks, unanswered", true, {"1.0=bob"}, {}, true, Outcome::Refused},
      {"writable, bob locks, Yes", true, {"1.0=bob"}, {true}, true, Outcome::Done},
      {"read-only, bob locks", false, {"1.0=bob"}, {}, false, Outcome::Done},
      {"writable, ann locks too", true, {"0.9=bob", "1.0=ann"}, {}, false, Outcome::Done},
      {"writable, no locks", true, {}, {}, false, Outcome::Done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnProject own(context);
    ProjectContext& ctx = own.ctx;
    IniFile& ini = own.ini;
    own.Revisions("a.pas", {"0.9", "1.0"});
    for (const std::string& lock : c.locks) {
      const size_t eq = lock.find('=');
      ini.WriteString("LOCKS", "a.pas@" + lock.substr(0, eq), lock.substr(eq + 1));
    }
    WriteFile(ctx.workDir + "a.pas", "edited by hand");
    if (!c.writable) MakeReadOnly(ctx.workDir + "a.pas");
    prompts.shown.clear();
    prompts.details.clear();
    prompts.confirms = c.answers;
    ScriptedDialog one;
    one.answers.push_back([](CheckInDialogState& s) {
      s.version = "1.1";
      s.lockIndex = -1;  // no lock released
      return true;
    });
    CheckInDialogState st;
    EXPECT_EQ(CheckInFile(ctx, ctx.workDir + "a.pas", one, st), c.outcome);
    const bool asked =
        !prompts.shown.empty() && prompts.shown[0] == "Confirm: Check in over the lock of bob?";
    EXPECT_EQ(asked, c.asked) << ::testing::PrintToString(prompts.shown);
    if (asked) {
      ASSERT_FALSE(prompts.details.empty());
      EXPECT_TRUE(prompts.details[0].starts_with(ctx.workDir +
                                                 "a.pas is writable, not locked "
                                                 "by you; bob holds the lock on a.pas@1.0"))
          << prompts.details[0];
      // Asked before the dialog: a No shows no dialog at all.
      EXPECT_EQ(one.shown.size(), c.outcome == Outcome::Done ? 1u : 0u);
    }
    EXPECT_EQ(Exists(ctx.archiveDir + "a.pas@1.1"), c.outcome == Outcome::Done);
    EXPECT_EQ(ini.ReadSectionValues("LOCKS").size(), c.locks.size()) << "bob's lock stays";
  }
}

// A journal that cannot be written never fails the command: it is said once.
TEST_F(CommandsTest, JournalThatCannotBeWrittenIsSaidOnceAndTheCommandIsDone) {
  Archived("a.pas", "1.0");
  Archived("b.pas", "1.0");
  ASSERT_EQ(::mkdir(Arch(".vok-activity.Demo.VOK").c_str(), 0755), 0);
  const std::vector<ItemResult> results =
      AddRevisionLabels(context, {Rev("a.pas", "1.0"), Rev("b.pas", "1.0")}, "L");
  EXPECT_EQ(results[0].outcome, Outcome::Done);
  EXPECT_EQ(results[1].outcome, Outcome::Done);
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_TRUE(prompts.shown[0].starts_with("Information: The activity journal "))
      << prompts.shown[0];
  EXPECT_EQ(project.ReadString("LABELS", "b.pas@1.0", ""), "L");
}

TEST_F(CommandsTest, LabelsReplaceAndTheEmptyLabelShowsNone) {
  for (const char* file : {"a.pas", "b.pas", "c.dfm"}) Archived(file, "1.0");
  for (const char* file : {"a.pas", "b.pas", "c.dfm"}) {
    EXPECT_EQ(AddRevisionLabel(context, Rev(file, "1.0"), "release 1"), Outcome::Done);
  }
  for (const ArchiveRow& row : ReadArchiveRows(context.archiveDir, project)) {
    EXPECT_EQ(row.label, "release 1") << row.fileName;
  }
  EXPECT_EQ(AddRevisionLabel(context, Rev("a.pas", "1.0"), ""), Outcome::Done);
  EXPECT_NE(ReadFile(Arch("Demo.VOK")).find("a.pas@1.0=\r\n"), std::string::npos);
  EXPECT_EQ(ReadArchiveRows(context.archiveDir, project)[0].label, "");
  EXPECT_EQ(project.ReadSection("LABELS").size(), 3u);
}

TEST_F(CommandsTest, RefusedLockWriteEndsTheCommandWithoutTouchingTheWorkFile) {
  Archived("a.pas", "1.0", "content");
  MakeReadOnly(Arch("Demo.VOK"));
  EXPECT_THROW(CheckOutRevision(context, Rev("a.pas", "1.0")), Error);
  EXPECT_FALSE(Exists(Work("a.pas")));
  EXPECT_TRUE(Fs().ListDirectory(context.workDir).empty()) << "a temporary file stayed";
  EXPECT_THROW(AddRevisionLabel(context, Rev("a.pas", "1.0"), "x"), Error);
}

}  // namespace
}  // namespace vok
