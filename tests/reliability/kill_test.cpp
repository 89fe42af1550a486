// Commands killed at a call of the file layer: the next command, or the repair, finds nothing
// lost and finishes or undoes what the killed one left.
#include "reliability/command_scenarios.h"
#include "reliability/process_helpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vok {
namespace {

using test::Expect;
using test::Fixture;
using test::Joined;
using test::Problems;
using test::Scenario;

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

  RecoverWorkDirectory(f.work);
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

}  // namespace
}  // namespace vok
