// Every command with a fault at every call of the file layer, and the order of its calls.
//
// For each scenario (command_scenarios.h) the command runs once under FaultyOps to count its
// calls N; then for every k in 1..N it runs in this process on a fresh fixture with call k
// failing (EIO, and separately ENOSPC). It must report success with everything done, or report
// the failure (a vok::Error, a message, an outcome other than Done); an item is never Done when
// its change is not in place, or not durable (a failed sync, syncfs or directory sync counts as
// not durable). Afterwards the disk passes the same checker as after a kill, this process left
// no program file behind (but the one whose removal was the failed call), and the same command
// run again completes the change.
//
// The kill and fault loops cannot see a sync that is missing or late: the page cache keeps what
// a killed process wrote. DurableOrder reads the order of the calls of a whole run instead.
#include "platform/program_files.h"
#include "reliability/command_scenarios.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>

namespace vok {
namespace {

using test::Fixture;
using test::Joined;
using test::Problems;
using test::Scenario;
using test::Texts;
using Call = test::FaultyOps::Call;

// The file layer of a network share: each file is synced by itself, several side by side on
// threads, instead of by one syncfs.
class ShareOps : public test::FaultyOps {
 public:
  std::error_code IsLocalFileSystem(int fd, bool& local) override {
    const std::error_code ec = FaultyOps::IsLocalFileSystem(fd, local);
    local = false;
    return ec;
  }
};

std::unique_ptr<test::FaultyOps> Ops(bool share) {
  if (share) return std::make_unique<ShareOps>();
  return std::make_unique<test::FaultyOps>();
}

// The calls of a whole run of the scenario's command, and the project file it leaves.
struct WholeRun {
  std::vector<Call> calls;
  std::string projectAfter;
};

WholeRun RunWhole(const Scenario& s, Fixture& f, bool share) {
  ThisProcess();  // learnt once, before counting: no later run repeats those calls
  const std::unique_ptr<test::FaultyOps> ops = Ops(share);
  test::RunResult run;
  {
    ScopedFileOps scoped(*ops);
    run = test::RunCommand(s, f);
  }
  EXPECT_TRUE(test::AllDone(run)) << s.name << Joined(run.messages) << run.error;
  return {ops->Log(), test::ReadFile(f.projectPath)};
}

using FaultParam = std::tuple<Scenario, int, bool>;  // scenario, error number, on a share

std::string ParamName(const ::testing::TestParamInfo<FaultParam>& param) {
  return std::get<0>(param.param).name + "_" +
         (std::get<1>(param.param) == EIO ? "EIO" : "ENOSPC") +
         (std::get<2>(param.param) ? "_share" : "");
}

class FaultAtEveryCall : public ::testing::TestWithParam<FaultParam> {};

TEST_P(FaultAtEveryCall, ReportedAndNothingHalfDone) {
  const Scenario& s = std::get<0>(GetParam());
  const std::error_code error(std::get<1>(GetParam()), std::system_category());
  const bool share = std::get<2>(GetParam());
  WholeRun whole;
  {
    Fixture f(s);
    whole = RunWhole(s, f, share);
    ASSERT_EQ(Joined(Problems(s, f, whole.projectAfter, test::AfterAll())), "") << s.name;
  }
  const long n = static_cast<long>(whole.calls.size());
  RecordProperty("calls", static_cast<int>(n));
  const std::vector<test::Item> items = test::Items(s);

  int failures = 0;
  for (long k = 1; k <= n && failures < 5; ++k) {
    const std::string where = s.name + ", call " + std::to_string(k) + " (" +
                              test::Describe(whole.calls[static_cast<size_t>(k - 1)]) +
                              ") fails with " + error.message();
    Fixture f(s);
    const std::unique_ptr<test::FaultyOps> ops = Ops(share);
    ops->FailWhen("", "", error, static_cast<int>(k), 1);
    test::RunResult run;
    {
      ScopedFileOps scoped(*ops);
      run = test::RunCommand(s, f);
    }
    std::string problems;
    const std::vector<Call> log = ops->Log();
    // On a share the files are synced on several threads, so the calls of that stretch come in
    // any order: the call that failed is this run's k-th.
    if (log.size() < static_cast<size_t>(k) ||
        (!share &&
         log[static_cast<size_t>(k - 1)].op != whole.calls[static_cast<size_t>(k - 1)].op)) {
      ADD_FAILURE() << where << ": the run took another course before that call";
      ++failures;
      continue;
    }
    const Call& failed = log[static_cast<size_t>(k - 1)];

    // What the run says. A sync that failed leaves its item not durable: never Done (a
    // revision or a copy synced after its name was given and the failure ignored; a work
    // directory whose sync failed after the copies were put in place, reported done).
    // The activity journal's syncs (of the journal, and of the directory that a new journal
    // entered) come after the change is durable: their failure is said, never a failure of the
    // command.
    const bool journalSaid =
        std::any_of(run.messages.begin(), run.messages.end(), [](const auto& m) {
          return m.find("The activity journal ") != std::string::npos &&
                 m.find(" could not be written") != std::string::npos;
        });
    const bool syncFailed = (failed.op == "sync" || failed.op == "syncfs") && !journalSaid;
    const bool reported = run.threw || !run.messages.empty() || !test::AllDone(run);
    for (size_t i = 0; i < run.results.size() && i < items.size(); ++i) {
      if (run.results[i].outcome != Outcome::Done) continue;
      if (syncFailed) problems += "\n  " + items[i].key + " Done, but a sync failed";
      if (const std::string why = NotInPlace(s, f, items[i], !run.messages.empty()); !why.empty()) {
        problems += "\n  " + items[i].key + " Done, but " + why;
      }
    }

    // What is on the disk: the checker of a killed command, with the command over; nothing of
    // this process left but what the failed call should have removed. Unreported, the whole
    // change must be in place.
    test::Expect after = test::AfterRecovery();
    after.complete = !reported;
    after.attributesExcused = !run.messages.empty();
    after.partial = true;
    // The program file that the failed call concerned may stay while this process runs: the
    // unlink that failed, or the reading that decides whether a lock file is still this
    // process's (the lock knows itself by the bytes it wrote).
    const bool decides = failed.op == "unlink" || failed.op == "stat" || failed.op == "open" ||
                         failed.op == "fstat" || failed.op == "read";
    if (decides && test::IsProgramFile(NamePart(failed.path))) {
      after.mayStay.insert(failed.path);
    }
    problems += Joined(Problems(s, f, whole.projectAfter, after));

    // The same command again, without a fault, completes the change: nothing this run left
    // (a lock file, a journal) stands in its way.
    const test::RunResult again = test::RunCommand(s, f);
    if (again.threw) problems += "\n  run again: " + again.error;
    // A project lock this process could not remove is taken over by its next lock at once (a
    // command that takes none, as one that refuses every item, leaves it for the next); a
    // temporary of this process stays until the process is gone.
    try {
      test::QuickWaiter quick;
      FileLock::Acquire(f.projectPath, &quick).Release();
    } catch (const Error& e) {
      problems += std::string("\n  the project lock cannot be taken: ") + e.what();
    }
    test::Expect complete = test::AfterAll();
    complete.mayStay = after.mayStay;
    complete.mayStay.erase(FileLock::LockPathFor(f.projectPath));
    complete.partial = true;
    if (const std::string p = Joined(Problems(s, f, whole.projectAfter, complete)); !p.empty()) {
      problems += "\n  after running again:" + p + Joined(again.messages);
    }

    if (!problems.empty()) {
      ADD_FAILURE() << where << (run.threw ? "\n  threw: " + run.error : "") << Joined(run.messages)
                    << problems;
      ++failures;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultAtEveryCall,
                         ::testing::Combine(::testing::ValuesIn(test::Scenarios()),
                                            ::testing::Values(EIO, ENOSPC), ::testing::Bool()),
                         ParamName);

// The order that makes a command durable, read from the calls of a whole run:
//  - a name is given (link, rename) only to a file whose bytes and mode are synced (a revision
//    renamed into place before its data was synced; a project file replaced by a temporary
//    that was never synced);
//  - the project file is replaced only when the names it records are on the disk (a record
//    written while its revision's name could still vanish in a power cut);
//  - a work file is deleted, made read-only or replaced only after the project file was
//    replaced, and once that is on the disk (a work file deleted before its revision's record
//    was durable; a lock recorded after the work file was replaced); the work files themselves
//    go in place one after the other before one sync of their directory;
//  - the command ends with every name it gave on the disk (a check-out reported done whose
//    work directory was never synced).
Texts OrderProblems(const Scenario& s, const Fixture& f, const std::vector<Call>& log) {
  Texts bad;
  std::set<std::string> unsynced;  // files written or given a mode since their last sync
  Texts unsyncedNames;             // names given since their directory's last sync
  bool recorded = false;
  const bool recordsFirst =
      s.command == test::Command::CheckIn || s.command == test::Command::CheckOut;
  auto workStep = [&](const Call& call) {
    if (recordsFirst && !recorded) {
      bad.push_back(test::Describe(call) + " before the project file was replaced");
    }
    for (const std::string& name : unsyncedNames) {
      if (DirectoryPart(name) == f.work) continue;  // work files go in place as one batch
      bad.push_back(test::Describe(call) + " before the name " + name + " was on the disk");
    }
  };
  for (const Call& call : log) {
    const std::string name = NamePart(call.path), dir = DirectoryPart(call.path);
    if (call.op == "write" || call.op == "fchmod") {
      unsynced.insert(call.path);
    } else if (call.op == "sync") {
      unsynced.erase(call.path);
      std::erase_if(unsyncedNames,
                    [&](const std::string& n) { return DirectoryPart(n) == call.path; });
    } else if (call.op == "syncfs") {
      unsynced.clear();
      unsyncedNames.clear();
    } else if ((call.op == "link" || call.op == "rename") && !test::IsProgramFile(name)) {
      if (unsynced.count(call.from)) {
        bad.push_back(call.path + " got its name before its bytes were synced");
      }
      if (call.path == f.projectPath) {
        for (const std::string& n : unsyncedNames) {
          bad.push_back("the project file replaced before the name " + n + " was on the disk");
        }
        recorded = true;
      } else if (dir == f.work) {
        workStep(call);
      }
      unsyncedNames.push_back(call.path);
    } else if ((call.op == "unlink" || call.op == "chmod") && dir == f.work &&
               !test::IsProgramFile(name)) {
      workStep(call);
    }
  }
  for (const std::string& name : unsyncedNames) {
    bad.push_back("the command ended before the name " + name + " was on the disk");
  }
  return bad;
}

using OrderParam = std::tuple<Scenario, bool>;  // scenario, on a share

class DurableOrder : public ::testing::TestWithParam<OrderParam> {};

TEST_P(DurableOrder, NamesOnlyWhatIsOnTheDisk) {
  const Scenario& s = std::get<0>(GetParam());
  Fixture f(s);
  const WholeRun whole = RunWhole(s, f, std::get<1>(GetParam()));
  EXPECT_EQ(Joined(OrderProblems(s, f, whole.calls)), "") << s.name;
}

std::string OrderName(const ::testing::TestParamInfo<OrderParam>& param) {
  return std::get<0>(param.param).name + (std::get<1>(param.param) ? "_share" : "");
}

INSTANTIATE_TEST_SUITE_P(Commands, DurableOrder,
                         ::testing::Combine(::testing::ValuesIn(test::Scenarios()),
                                            ::testing::Bool()),
                         OrderName);

}  // namespace
}  // namespace vok
