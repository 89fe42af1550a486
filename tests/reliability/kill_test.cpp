// Every command killed at every call of the file layer.
//
// For each scenario (command_scenarios.h) the command first runs to its end in a child under
// FaultyOps, which counts its calls N. Then for every k in 1..N a child on a fresh fixture is
// killed (SIGKILL) just before its k-th call, and the parent checks the disk right after the
// kill, and after each of the two ways back:
//  - run again: the same command with the same answers runs in this process (its own recovery
//    of the work directory, a take-over of the dead child's project lock) and must leave the
//    whole change in place; "vok-cli check --repair" then finds only leftovers to remove;
//  - repair: CheckProject(repair) and RecoverWorkDirectory must leave a consistent state with
//    nothing left over, and the command run after that completes it.
#include "reliability/command_scenarios.h"
#include "reliability/process_helpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace vok {
namespace {

using test::Expect;
using test::Fixture;
using test::Joined;
using test::Problems;
using test::Scenario;
using test::Texts;

// Runs the scenario's command in a child under FaultyOps, killed before call killAt (0: not
// killed). Only _exit paths in the child. With logPath the child writes its calls there, one
// "op<TAB>path" a line, when it was not killed. Returns the child's exit status.
int RunInChild(const Scenario& s, const Fixture& f, long killAt, const std::string& logPath = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    test::FaultyOps ops;
    ops.KillAt(killAt);
    ScopedFileOps scoped(ops);
    const test::RunResult run = test::RunCommand(s, f);
    if (!logPath.empty()) {
      std::ofstream out(logPath);
      for (const test::FaultyOps::Call& call : ops.Log())
        out << call.op << '\t' << call.path << '\n';
    }
    ::_exit(test::AllDone(run) ? 0 : 1);
  }
  return test::WaitFor(pid, std::chrono::seconds(30));
}

// Runs the scenario's command in a child killed just before its first call of op on a path
// that holds pathPart. Returns the child's exit status.
int KillBefore(const Scenario& s, const Fixture& f, const std::string& op,
               const std::string& pathPart) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    test::FaultyOps ops;
    ops.Before(op, pathPart, [] { ::kill(::getpid(), SIGKILL); });
    ScopedFileOps scoped(ops);
    test::RunCommand(s, f);
    ::_exit(0);
  }
  return test::WaitFor(pid, std::chrono::seconds(30));
}

const Scenario& Named(const std::string& name) {
  static const std::vector<Scenario> all = test::Scenarios();
  for (const Scenario& s : all) {
    if (s.name == name) return s;
  }
  throw std::logic_error("no scenario " + name);
}

// An overwrite puts the new revision in place of the old one before its record is written. A
// check-in killed in between left the version recorded (with its old description) over the new
// bytes, and the recovery took that for this check-in's record and deleted the work file: the
// check-in was never recorded and could not be run again.
TEST(KilledCommand, OverwriteKilledBeforeItsRecordKeepsTheWorkFile) {
  const Scenario& s = Named("checkin_overwrite");
  Fixture f(s);
  ASSERT_EQ(KillBefore(s, f, "rename", test::kProjectName), 128 + SIGKILL);
  ASSERT_TRUE(test::ReadFile(f.archive + "a.pas@1.0") == s.work.at("a.pas")) << "not replaced";

  RecoverWorkDirectory(f.work, f.projectPath);
  EXPECT_TRUE(test::ReadFile(f.work + "a.pas") == s.work.at("a.pas")) << "the work file is gone";
  EXPECT_TRUE(test::HasWriteBit(f.work + "a.pas"));

  const test::RunResult again = test::RunCommand(s, f);
  EXPECT_TRUE(test::AllDone(again)) << Joined(again.messages);
  EXPECT_EQ(IniFile(f.projectPath).ReadString("a.pas", "1.0", ""), "replaced a");
  EXPECT_FALSE(test::Exists(f.work + "a.pas"));
}

// Copy-out did not recover the work directory, so the copy of a killed copy-out stayed beside
// the work files after the next one.
TEST(KilledCommand, CopyOutRemovesWhatAKilledCopyOutLeft) {
  const Scenario& s = Named("copyout");
  Fixture f(s);
  ASSERT_EQ(KillBefore(s, f, "rename", f.work + "a.pas"), 128 + SIGKILL);
  ASSERT_EQ(Joined(Problems(s, f, s.project, test::AfterKill())), "");

  EXPECT_TRUE(test::AllDone(test::RunCommand(s, f)));
  for (const test::Entry& entry : test::Entries(f.work)) {
    EXPECT_FALSE(test::IsProgramFile(entry.name)) << entry.name;
  }
}

class KillAtEveryCall : public ::testing::TestWithParam<Scenario> {};

TEST_P(KillAtEveryCall, NothingLostAndRecovered) {
  const Scenario& s = GetParam();

  // The calls of a whole run, counted in a child so that the child's own start-up calls (it
  // learns its process identity through the file layer) count too.
  std::string projectAfter;
  std::vector<std::string> calls;
  {
    const test::TempDir logDir;
    Fixture f(s);
    ASSERT_EQ(RunInChild(s, f, 0, logDir / "log"), 0) << s.name << ": the command did not succeed";
    projectAfter = test::ReadFile(f.projectPath);
    ASSERT_EQ(Joined(Problems(s, f, projectAfter, test::AfterAll())), "") << s.name;
    std::istringstream log(test::ReadFile(logDir / "log"));
    for (std::string line; std::getline(log, line);) calls.push_back(line);
  }
  const long n = static_cast<long>(calls.size());
  ASSERT_GT(n, 0);
  RecordProperty("calls", static_cast<int>(n));
  std::cout << "[ calls    ] " << s.name << ": " << n << " file-layer calls\n";

  int failures = 0;
  for (long k = 1; k <= n && failures < 5; ++k) {
    for (const bool repairFirst : {false, true}) {
      const std::string where = s.name + ", killed before call " + std::to_string(k) + " (" +
                                calls[static_cast<size_t>(k - 1)] + ")" +
                                (repairFirst ? ", repaired" : ", run again");
      Fixture f(s);
      const int status = RunInChild(s, f, k);
      ASSERT_EQ(status, 128 + SIGKILL) << where << ": the child was not killed at that call";

      std::string problems = Joined(Problems(s, f, projectAfter, test::AfterKill()));
      if (!problems.empty()) problems = "\n right after the kill:" + problems;

      if (repairFirst) {
        test::ScriptedPrompts prompts;
        const CheckReport report = CheckProject(f.Context(prompts), /*repair=*/true);
        RecoverWorkDirectory(f.work, f.projectPath);
        if (!report.failures.empty()) problems += "\n repair failed:" + Joined(report.failures);
        if (const std::string p = Joined(Problems(s, f, projectAfter, test::AfterRecovery()));
            !p.empty()) {
          problems += "\n after the repair:" + p;
        }
      }
      // The same command again: it completes what was done, or refuses cleanly what is done
      // already, and says why whenever an item is not done.
      const test::RunResult again = test::RunCommand(s, f);
      if (again.threw) problems += "\n run again: " + again.error;
      if (!test::AllDone(again) && again.messages.empty()) {
        problems += "\n run again: an item was not done and nothing was said";
      }
      const Expect afterRun = repairFirst ? test::AfterAll() : test::AfterRunAgain();
      if (const std::string p = Joined(Problems(s, f, projectAfter, afterRun)); !p.empty()) {
        problems += "\n after running again:" + p + Joined(again.messages);
      }
      if (!repairFirst) {
        test::ScriptedPrompts prompts;
        CheckProject(f.Context(prompts), /*repair=*/true);
        if (const std::string p = Joined(Problems(s, f, projectAfter, test::AfterAll()));
            !p.empty()) {
          problems += "\n after running again and the repair:" + p;
        }
      }
      if (!problems.empty()) {
        ADD_FAILURE() << where << problems;
        ++failures;
      }
    }
  }
}

// The bytes of every regular file of dir (its temporary directory left out).
std::set<std::string> BytesIn(const std::string& dir) {
  std::set<std::string> all;
  for (const test::Entry& entry : test::Entries(dir)) {
    if (entry.regular) all.insert(test::ReadFile(dir + entry.name));
  }
  return all;
}

// What the user does after a check-in was killed, with the terminal's answers (No to every
// question, as without --yes).
enum class Then { CopyOut, CheckOut, EditAndCheckIn };

// A check-in killed at every call, then a copy-out, a check-out, or an edit and a check-in: the
// bytes the check-in was given, and the edit, are still in the work directory or the archive
// (a revision published but not recorded was taken back while the work file was then replaced
// without a question). "check --repair" then leaves "check" clean, and loses nothing either.
class KilledCheckIn : public ::testing::TestWithParam<Scenario> {};

TEST_P(KilledCheckIn, NoEditLostByWhatFollows) {
  const Scenario& s = GetParam();
  long n = 0;
  {
    const test::TempDir logDir;
    Fixture f(s);
    ASSERT_EQ(RunInChild(s, f, 0, logDir / "log"), 0) << s.name;
    std::istringstream log(test::ReadFile(logDir / "log"));
    for (std::string line; std::getline(log, line);) ++n;
  }
  const std::string edit = "\n{ edited after the kill }\n";
  int failures = 0;
  for (long k = 1; k <= n && failures < 5; ++k) {
    for (const Then then : {Then::CopyOut, Then::CheckOut, Then::EditAndCheckIn}) {
      const std::string where = s.name + ", killed before call " + std::to_string(k) + ", then " +
                                (then == Then::CopyOut    ? "copy-out"
                                 : then == Then::CheckOut ? "check-out"
                                                          : "an edit and a check-in");
      Fixture f(s);
      ASSERT_EQ(RunInChild(s, f, k), 128 + SIGKILL) << where;

      std::vector<std::string> kept;  // bytes that must survive
      for (const test::Item& item : test::Items(s)) kept.push_back(item.bytes);
      test::ScriptedPrompts prompts;  // No to every question
      const ProjectContext context = f.Context(prompts);
      try {
        if (then == Then::EditAndCheckIn) {
          // The edit replaces the bytes given to the check-in, which must survive only where
          // the killed check-in had put them into the archive.
          kept.clear();
          const std::set<std::string> archived = BytesIn(f.archive);
          Texts paths;
          for (const test::Item& item : test::Items(s)) {
            const std::optional<test::Entry> work = test::Find(f.work, item.file);
            if (work && work->writable) {
              const std::string edited = test::ReadFile(f.work + item.file) + edit;
              test::WriteFile(f.work + item.file, edited);
              kept.push_back(edited);
              if (archived.count(item.bytes)) kept.push_back(item.bytes);
            } else {
              kept.push_back(item.bytes);
            }
            paths.push_back(f.work + item.file);
          }
          test::EntryDialog dialog(s);
          CheckInDialogState state;
          state.keepWorkfile = s.keepWorkfile;
          state.makeReadOnly = s.makeReadOnly;
          CheckInFiles(context, paths, dialog, state);
        } else {
          Texts revisions;
          for (const test::Item& item : test::Items(s)) {
            // The latest revision file of the file, recorded or not (what "list" shows).
            std::string latest;
            for (const test::Entry& entry : test::Entries(f.archive)) {
              if (entry.name.starts_with(item.file + "@") && entry.name > latest) {
                latest = entry.name;
              }
            }
            if (!latest.empty()) revisions.push_back(f.archive + latest);
          }
          if (then == Then::CopyOut) {
            CopyOutRevisions(context, revisions);
          } else {
            CheckOutRevisions(context, revisions);
          }
        }
      } catch (const Error& e) {
        ADD_FAILURE() << where << ": " << e.what();
      }

      std::string problems;
      auto lost = [&](const std::string& when) {
        std::set<std::string> all = BytesIn(f.work);
        all.merge(BytesIn(f.archive));
        for (const std::string& bytes : kept) {
          if (!all.count(bytes)) {
            problems += "\n " + when + ": lost " + std::to_string(bytes.size()) + " bytes";
          }
        }
      };
      lost("after what followed");
      const CheckReport repair = CheckProject(context, /*repair=*/true);
      if (!repair.failures.empty()) problems += "\n repair failed:" + Joined(repair.failures);
      lost("after check --repair");
      for (const CheckFinding& finding : CheckProject(context, false).findings) {
        if (!finding.note) {
          problems += "\n check after the repair: " + finding.kind + " " + finding.path + ": " +
                      finding.detail;
        }
      }
      if (!problems.empty()) {
        ADD_FAILURE() << where << problems << Joined(prompts.shown);
        ++failures;
      }
    }
  }
}

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Commands, KillAtEveryCall, ::testing::ValuesIn(test::Scenarios()),
                         ScenarioName);

std::vector<Scenario> CheckIns() {
  std::vector<Scenario> checkIns;
  for (const Scenario& s : test::Scenarios()) {
    if (s.command == test::Command::CheckIn) checkIns.push_back(s);
  }
  return checkIns;
}

INSTANTIATE_TEST_SUITE_P(Commands, KilledCheckIn, ::testing::ValuesIn(CheckIns()), ScenarioName);

}  // namespace
}  // namespace vok
