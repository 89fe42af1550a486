// The status of work files: the rules as a table, and the cache that spares the readings.
#include "project/work_status.h"

#include "platform/fs.h"
#include "store/ini_file.h"
#include "support/faulty_ops.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <optional>
#include <set>

namespace {

using vok::WorkState;
using vok::test::MakeReadOnly;
using vok::test::TempDir;
using vok::test::WriteFile;

// Long after every file of a test was written: the cache records what the test compares.
constexpr std::int64_t kLater = std::int64_t{4'000'000'000} * 1'000'000'000;

class Project {
 public:
  Project() {
    ::mkdir((dir_ / "work").c_str(), 0755);
    ::mkdir((dir_ / "archive").c_str(), 0755);
    ::mkdir((dir_ / "cache").c_str(), 0700);
  }
  std::string Work() const { return dir_.Dir() + "work/"; }
  std::string Archive() const { return dir_.Dir() + "archive/"; }
  std::string CacheDir() const { return dir_.Dir() + "cache"; }
  vok::IniFile Ini() const { return vok::IniFile(Archive() + "Demo.VOK"); }

  void Revision(const std::string& file, const std::string& version, const std::string& bytes) {
    const std::string path = Archive() + file + "@" + version;
    WriteFile(path, bytes);
    MakeReadOnly(path);
    Ini().WriteString(file, version, "d");
  }
  void Lock(const std::string& file, const std::string& version, const std::string& user) {
    Ini().WriteString("LOCKS", file + "@" + version, user);
  }

  std::vector<vok::WorkStatus> Status(std::optional<std::vector<std::string>> names,
                                      vok::StatusCache* cache = nullptr, bool missing = false) {
    const vok::IniSnapshot snapshot = Ini().Snapshot();
    vok::StatusRequest request;
    request.workDir = Work();
    request.archiveDir = Archive();
    request.user = "ann";
    request.project = &snapshot;
    request.names = std::move(names);
    request.addMissingLocked = missing;
    request.cache = cache;
    request.nowNs = kLater;
    return vok::ReadWorkStatus(request);
  }

 private:
  TempDir dir_;
};

struct Case {
  const char* name;
  std::map<std::string, std::string> revisions;  // version -> bytes of a.pas
  std::map<std::string, std::string> locks;      // version -> user
  std::optional<std::string> work;               // a.pas in the work directory
  bool readOnly;
  WorkState state;
  std::string equal;
  std::string text;
};

TEST(WorkStatus, Rules) {
  const std::map<std::string, std::string> two = {{"1.0", "first"}, {"1.1", "second"}};
  const Case cases[] = {
      {"not archived", {}, {}, "x", false, WorkState::NotArchived, "", "Not archived"},
      {"equal to the latest",
       two,
       {},
       "second",
       true,
       WorkState::Unchanged,
       "1.1",
       "Unchanged (1.1)"},
      {"equal to an older revision",
       two,
       {},
       "first",
       true,
       WorkState::Unchanged,
       "1.0",
       "Unchanged (1.0), 1.1 is newer"},
      {"modified, another size", two, {}, "changed!", true, WorkState::Modified, "", "Modified"},
      {"modified, the size of a revision",
       two,
       {},
       "firsT",
       true,
       WorkState::Modified,
       "",
       "Modified"},
      {"read-only and modified", two, {}, "edited", true, WorkState::Modified, "", "Modified"},
      {"checked out and unchanged",
       two,
       {{"1.1", "ann"}},
       "second",
       false,
       WorkState::Unchanged,
       "1.1",
       "Checked out 1.1, unchanged"},
      {"checked out and modified",
       two,
       {{"1.1", "ann"}},
       "second!",
       false,
       WorkState::Modified,
       "",
       "Checked out 1.1, modified"},
      {"checked out an older one",
       two,
       {{"1.0", "ann"}},
       "first",
       false,
       WorkState::Unchanged,
       "1.0",
       "Checked out 1.0, unchanged, 1.1 is newer"},
      {"locked by another user",
       two,
       {{"1.1", "bob"}},
       "second",
       true,
       WorkState::Unchanged,
       "1.1",
       "Locked by bob (1.1), unchanged"},
      {"locked by another user, equal to an older one",
       two,
       {{"1.1", "bob"}},
       "first",
       true,
       WorkState::Unchanged,
       "1.0",
       "Locked by bob (1.1), unchanged (1.0), 1.1 is newer"},
      // Two revisions with the same bytes: the one the user locks is named.
      {"equal to two, one locked",
       {{"1.0", "same"}, {"1.1", "same"}},
       {{"1.0", "ann"}},
       "same",
       false,
       WorkState::Unchanged,
       "1.0",
       "Checked out 1.0, unchanged, 1.1 is newer"},
      {"archived, not in the work directory",
       two,
       {},
       std::nullopt,
       false,
       WorkState::Missing,
       "",
       "Missing"},
      // Writable without a lock of the user's: made writable by hand, or kept writable.
      {"writable, not locked, modified",
       two,
       {},
       "second!",
       false,
       WorkState::Modified,
       "",
       "Writable, not locked, modified"},
      {"writable, not locked, equal to an older one",
       two,
       {},
       "first",
       false,
       WorkState::Unchanged,
       "1.0",
       "Writable, not locked, unchanged (1.0), 1.1 is newer"},
      {"writable over another user's lock",
       two,
       {{"1.1", "bob"}},
       "edited",
       false,
       WorkState::Modified,
       "",
       "Writable, not locked; locked by bob (1.1), modified"},
  };
  for (const Case& c : cases) {
    Project project;
    for (const auto& [version, bytes] : c.revisions) project.Revision("a.pas", version, bytes);
    for (const auto& [version, user] : c.locks) project.Lock("a.pas", version, user);
    if (c.work) {
      WriteFile(project.Work() + "a.pas", *c.work);
      if (c.readOnly) MakeReadOnly(project.Work() + "a.pas");
    }
    const auto statuses = project.Status(std::vector<std::string>{"a.pas"});
    ASSERT_EQ(statuses.size(), 1u) << c.name;
    const vok::WorkStatus& s = statuses[0];
    EXPECT_EQ(s.state, c.state) << c.name;
    EXPECT_EQ(s.equalVersion, c.equal) << c.name;
    EXPECT_EQ(vok::WorkStatusText(s), c.text) << c.name;
    EXPECT_EQ(s.readOnly, c.readOnly) << c.name;
    EXPECT_EQ(s.writableNotLocked, c.text.starts_with("Writable")) << c.name;
    EXPECT_EQ(s.latestVersion, c.revisions.empty() ? "" : c.revisions.rbegin()->first) << c.name;
  }
}

// A lock beyond the 16 KB a key list of the project file holds still counts: the user's own
// checked-out file is not taken for one made writable without a lock.
TEST(WorkStatus, EveryLockCountsHoweverLongTheKeyList) {
  Project project;
  project.Revision("a.pas", "1.0", "first");
  {
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "Other" + std::to_string(i) + ".pas@1.0=bob\r\n";
    const std::string path = project.Archive() + "Demo.VOK";
    std::string text = vok::test::ReadFile(path) + "[LOCKS]\r\n" + many + "a.pas@1.0=ann\r\n";
    WriteFile(path, text);
  }
  WriteFile(project.Work() + "a.pas", "edited");
  const auto statuses = project.Status(std::vector<std::string>{"a.pas"});
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].myLock, "1.0");
  EXPECT_FALSE(statuses[0].writableNotLocked);
  EXPECT_EQ(vok::WorkStatusText(statuses[0]), "Checked out 1.0, modified");
}

TEST(WorkStatus, EveryWorkFileAndTheGoneCheckOuts) {
  Project project;
  project.Revision("a.pas", "1.0", "a");
  project.Revision("gone.pas", "1.0", "g");
  project.Revision("theirs.pas", "1.0", "t");
  project.Lock("gone.pas", "1.0", "ann");
  project.Lock("theirs.pas", "1.0", "bob");
  WriteFile(project.Work() + "a.pas", "a");
  WriteFile(project.Work() + "B.txt", "b");
  WriteFile(project.Work() + ".vok-lock.Demo.VOK", "");  // the program's own: never listed
  ::mkdir((project.Work() + "sub").c_str(), 0755);

  const auto statuses = project.Status(std::nullopt, nullptr, true);
  std::vector<std::string> names;
  for (const auto& s : statuses) names.push_back(s.fileName + ":" + vok::WorkStateName(s.state));
  EXPECT_EQ(names, (std::vector<std::string>{"a.pas:unchanged", "B.txt:not_archived",
                                             "gone.pas:missing"}));
  EXPECT_EQ(vok::WorkStatusText(statuses[2]), "Checked out 1.0, missing");
}

// Counts the files opened below a directory.
class CountingOps : public vok::FileOps {
 public:
  explicit CountingOps(std::vector<std::string> dirs) : dirs_(std::move(dirs)) {}
  std::error_code Open(const std::string& path, unsigned flags, unsigned mode, int& fd) override {
    for (const std::string& dir : dirs_) {
      // The project file is read for its locks; the files compared are what counts.
      if (path.starts_with(dir) && path.size() > dir.size() && !path.ends_with(".VOK")) {
        ++opened;
        if (flags & (vok::kOpenWrite | vok::kOpenReadWrite | vok::kOpenCreate)) ++written;
      }
    }
    return FileOps::Open(path, flags, mode, fd);
  }
  std::atomic<int> opened = 0;  // files are looked at side by side
  std::atomic<int> written = 0;

 private:
  std::vector<std::string> dirs_;
};

TEST(WorkStatus, TheCacheSparesTheReadingsAndSeesEveryChange) {
  Project project;
  project.Revision("a.pas", "1.0", "alpha");
  project.Revision("b.pas", "1.0", "bravo");
  WriteFile(project.Work() + "a.pas", "alpha");
  WriteFile(project.Work() + "b.pas", "brav0");  // the size of its revision, other bytes

  CountingOps ops({project.Work(), project.Archive()});
  vok::ScopedFileOps scoped(ops);
  auto run = [&] {
    vok::StatusCache cache(project.CacheDir(), project.Work(), project.Archive());
    return project.Status(std::nullopt, &cache);
  };
  auto states = [](const std::vector<vok::WorkStatus>& statuses) {
    std::string text;
    for (const auto& s : statuses) text += s.fileName + ":" + vok::WorkStateName(s.state) + " ";
    return text;
  };

  EXPECT_EQ(states(run()), "a.pas:unchanged b.pas:modified ");
  EXPECT_EQ(ops.opened, 4) << "two files compared with one revision each";
  ops.opened = 0;
  EXPECT_EQ(states(run()), "a.pas:unchanged b.pas:modified ");
  EXPECT_EQ(ops.opened, 0) << "the second look reads no work file and no revision";
  EXPECT_EQ(ops.written, 0) << "nothing is written to the work directory or the archive";

  // Changed in place to the same size, its time put back: the change time still tells.
  struct stat before {};
  ASSERT_EQ(::stat((project.Work() + "a.pas").c_str(), &before), 0);
  WriteFile(project.Work() + "a.pas", "alphA");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (project.Work() + "a.pas").c_str(), times, 0), 0);
  EXPECT_EQ(states(run()), "a.pas:modified b.pas:modified ");

  // Written back to its revision's bytes: seen at once.
  WriteFile(project.Work() + "b.pas", "bravo");
  EXPECT_EQ(states(run()), "a.pas:modified b.pas:unchanged ");
}

// A directory of many files is looked at in rounds, side by side: each file has its own status,
// in order, the cache keeps every comparison, and a stop leaves out exactly the files after it.
TEST(WorkStatus, ManyFilesSideBySideEachInItsPlace) {
  Project project;
  const WorkState expected[] = {WorkState::Unchanged, WorkState::Modified, WorkState::NotArchived,
                                WorkState::Unchanged};
  std::string want;
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.pas", i);
    switch (i % 4) {
      case 0:  // the latest revision's bytes
        project.Revision(name, "1.0", "same");
        WriteFile(project.Work() + name, "same");
        break;
      case 1:  // other bytes of the same size
        project.Revision(name, "1.0", "same");
        WriteFile(project.Work() + name, "diff");
        break;
      case 2:  // never archived
        WriteFile(project.Work() + name, "new");
        break;
      default:  // an older revision's bytes
        project.Revision(name, "1.0", "old");
        project.Revision(name, "1.1", "newer");
        WriteFile(project.Work() + name, "old");
    }
    want += std::string(name) + ":" + vok::WorkStateName(expected[i % 4]) + " ";
  }
  CountingOps ops({project.Work(), project.Archive()});
  vok::ScopedFileOps scoped(ops);
  auto states = [](const std::vector<vok::WorkStatus>& statuses) {
    std::string text;
    for (const auto& s : statuses) text += s.fileName + ":" + vok::WorkStateName(s.state) + " ";
    return text;
  };
  for (const int opened : {450, 0}) {  // the second look reads nothing: all is in the cache
    ops.opened = 0;
    vok::StatusCache cache(project.CacheDir(), project.Work(), project.Archive());
    const std::vector<vok::WorkStatus> statuses = project.Status(std::nullopt, &cache);
    EXPECT_EQ(states(statuses), want);
    EXPECT_EQ(ops.opened, opened);
    ASSERT_EQ(statuses.size(), 300u);
    EXPECT_EQ(statuses[3].equalVersion, "1.0");
    EXPECT_TRUE(statuses[3].newer);
  }

  const vok::IniSnapshot snapshot = project.Ini().Snapshot();
  vok::StatusRequest request;
  request.workDir = project.Work();
  request.archiveDir = project.Archive();
  request.project = &snapshot;
  request.progress = [](std::size_t done, std::size_t) { return done < 270; };
  const std::vector<vok::WorkStatus> stopped = vok::ReadWorkStatus(request);
  ASSERT_EQ(stopped.size(), 270u);
  EXPECT_EQ(states(stopped), want.substr(0, want.find("f270.pas")));
}

// A look at named files asks the archive only about them (their recorded revisions, or a
// listing of names for files whose records name none) and must say what the look at every work
// file says of each, with a project reader holding their sections or LOCKS alone.
TEST(WorkStatus, ANamedFileHasTheStatusTheWholeLookGivesIt) {
  Project project;
  project.Revision("older.pas", "1.0", "first");
  project.Revision("older.pas", "1.1", "second");
  project.Revision("older.pas", "1.10", "third");
  WriteFile(project.Work() + "older.pas", "second");
  project.Revision("edited.pas", "1.0", "e");
  WriteFile(project.Work() + "edited.pas", "edited");
  project.Revision("mine.pas", "1.0", "m0");
  project.Revision("mine.pas", "1.1", "m1");
  project.Lock("mine.pas", "1.0", "ann");
  WriteFile(project.Work() + "mine.pas", "m1");
  project.Revision("theirs.pas", "1.0", "t");
  project.Lock("theirs.pas", "1.0", "bob");
  WriteFile(project.Work() + "theirs.pas", "t");
  project.Revision("gone.pas", "1.0", "g");
  project.Lock("gone.pas", "1.0", "ann");
  WriteFile(project.Work() + "new.pas", "n");
  // Revision files put into the archive by hand, without records; a writable one is none.
  for (const char* version : {"2.0", "2.1"}) {
    WriteFile(project.Archive() + "byhand.pas@" + version, version);
    MakeReadOnly(project.Archive() + "byhand.pas@" + version);
  }
  WriteFile(project.Archive() + "byhand.pas@2.2", "2.2");
  WriteFile(project.Work() + "byhand.pas", "2.0");
  // A recorded version whose revision file is gone is no revision.
  project.Ini().WriteString("edited.pas", "1.1", "lost");

  const auto all = project.Status(std::nullopt, nullptr, true);
  ASSERT_EQ(all.size(), 7u);
  const vok::IniSnapshot full = project.Ini().Snapshot();
  const vok::IniSnapshot locksOnly = project.Ini().Snapshot({"LOCKS"});
  for (const vok::WorkStatus& whole : all) {
    for (const vok::IniSnapshot* reader : {&full, &locksOnly}) {
      const char* which = reader == &full ? "full" : "LOCKS only";
      const vok::WorkStatus one = vok::ReadWorkFileStatus(project.Work(), project.Archive(),
                                                          *reader, "ann", whole.fileName);
      EXPECT_EQ(one.state, whole.state) << whole.fileName << ", " << which;
      EXPECT_EQ(vok::WorkStatusText(one), vok::WorkStatusText(whole))
          << whole.fileName << ", " << which;
      EXPECT_EQ(one.latestVersion, whole.latestVersion) << whole.fileName << ", " << which;
      EXPECT_EQ(one.baseVersion, whole.baseVersion) << whole.fileName << ", " << which;
      EXPECT_EQ(one.equalVersion, whole.equalVersion) << whole.fileName << ", " << which;
      EXPECT_EQ(one.readOnly, whole.readOnly) << whole.fileName << ", " << which;
    }
  }
  // byhand.pas, written by the test: writable without a lock
  EXPECT_EQ(vok::WorkStatusText(all[0]), "Writable, not locked, unchanged (2.0), 2.1 is newer");
  // Names that are no bare file name of the work directory name nothing there.
  for (const char* name : {"", ".", "..", "../elsewhere/older.pas"}) {
    EXPECT_EQ(vok::ReadWorkFileStatus(project.Work(), project.Archive(), full, "ann", name).state,
              WorkState::Missing)
        << name;
  }
}

// A look at named files asks about each of their revision files once at most: finding the
// files whose records name none must not cost the look a second question per file.
TEST(WorkStatus, ANamedFilesRevisionsAreAskedAboutOnce) {
  Project project;
  project.Revision("a.pas", "1.0", "first");
  project.Revision("a.pas", "1.1", "second");
  WriteFile(project.Work() + "a.pas", "first");  // equals the older revision: both are asked
  project.Revision("b.pas", "1.0", "b");
  WriteFile(project.Work() + "b.pas", "b");
  vok::test::FaultyOps ops;
  std::vector<vok::WorkStatus> statuses;
  {
    vok::ScopedFileOps scoped(ops);
    statuses = project.Status(std::vector<std::string>{"a.pas", "b.pas"});
  }
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].equalVersion, "1.0");
  EXPECT_EQ(statuses[1].equalVersion, "1.0");
  std::map<std::string, int> asked;
  for (const auto& call : ops.Log()) {
    if (call.op == "stat" && call.path.starts_with(project.Archive())) ++asked[call.path];
  }
  for (const char* revision : {"a.pas@1.0", "a.pas@1.1", "b.pas@1.0"}) {
    EXPECT_EQ(asked[project.Archive() + revision], 1) << revision;
  }
}

// A cache read for some files only keeps what it holds of the others when it is written back.
TEST(WorkStatus, ACacheReadForSomeFilesKeepsTheOthers) {
  Project project;
  project.Revision("a.pas", "1.0", "alpha");
  project.Revision("b.pas", "1.0", "bravo");
  WriteFile(project.Work() + "a.pas", "alpha");
  WriteFile(project.Work() + "b.pas", "bravo");
  {
    vok::StatusCache cache(project.CacheDir(), project.Work(), project.Archive());
    project.Status(std::nullopt, &cache);
  }
  WriteFile(project.Work() + "a.pas", "alphA");  // a new comparison, written back
  const std::vector<std::string> only = {"a.pas"};
  {
    vok::StatusCache cache(project.CacheDir(), project.Work(), project.Archive(), &only);
    EXPECT_EQ(project.Status(only, &cache)[0].state, WorkState::Modified);
  }
  CountingOps ops({project.Work(), project.Archive()});
  vok::ScopedFileOps scoped(ops);
  vok::StatusCache cache(project.CacheDir(), project.Work(), project.Archive());
  const auto statuses = project.Status(std::nullopt, &cache);
  EXPECT_EQ(statuses[0].state, WorkState::Modified);
  EXPECT_EQ(statuses[1].state, WorkState::Unchanged);
  EXPECT_EQ(ops.opened, 0) << "both comparisons are still in the cache";
}

TEST(WorkStatus, ACacheThatCannotBeTrustedOrWrittenIsPassedOver) {
  Project project;
  project.Revision("a.pas", "1.0", "alpha");
  WriteFile(project.Work() + "a.pas", "alpha");
  vok::StatusCache first(project.CacheDir(), project.Work(), project.Archive());
  project.Status(std::nullopt, &first);
  const std::string path = first.FilePath();
  ASSERT_TRUE(vok::test::Exists(path));

  // A cache whose entries claim the opposite for another file's identity, and garbage lines.
  std::string text = vok::test::ReadFile(path);
  WriteFile(path, text + "a.pas\t5\t1\t1\t1\t1\ta.pas@1.0\t5\t1\t1\t1\t1\t0\nnonsense\n");
  vok::StatusCache second(project.CacheDir(), project.Work(), project.Archive());
  EXPECT_EQ(project.Status(std::nullopt, &second)[0].state, WorkState::Unchanged);

  // Another work directory's cache under the same name is not taken for this one's.
  WriteFile(path, "VOK-STATUS-CACHE 1\n/elsewhere/\n/archive/\n");
  vok::StatusCache third(project.CacheDir(), project.Work(), project.Archive());
  EXPECT_EQ(project.Status(std::nullopt, &third)[0].state, WorkState::Unchanged);

  // A cache directory that cannot be made: the status is the same, only slower.
  vok::StatusCache nowhere(project.Work() + "a.pas/cache", project.Work(), project.Archive());
  EXPECT_EQ(project.Status(std::nullopt, &nowhere)[0].state, WorkState::Unchanged);
}

TEST(WorkStatus, AFileChangedJustNowIsNotRecorded) {
  Project project;
  project.Revision("a.pas", "1.0", "alpha");
  WriteFile(project.Work() + "a.pas", "alpha");
  const vok::IniSnapshot snapshot = project.Ini().Snapshot();
  vok::StatusCache cache(project.CacheDir(), project.Work(), project.Archive());
  vok::StatusRequest request;
  request.workDir = project.Work();
  request.archiveDir = project.Archive();
  request.project = &snapshot;
  request.cache = &cache;  // the clock's time: the work file is younger than two seconds
  EXPECT_EQ(vok::ReadWorkStatus(request)[0].state, WorkState::Unchanged);
  EXPECT_FALSE(vok::test::Exists(cache.FilePath()));
}

TEST(WorkStatus, BaseRevisionIsTheUsersLockElseTheLatest) {
  Project project;
  project.Revision("a.pas", "1.0", "x");
  project.Revision("a.pas", "1.2", "y");
  project.Revision("a.pas", "1.10", "z");
  project.Lock("a.pas", "1.0", "bob");
  const vok::IniSnapshot before = project.Ini().Snapshot();
  EXPECT_EQ(vok::BaseRevision(project.Archive(), before, "ann", "a.pas"), "1.2");
  project.Lock("a.pas", "1.0", "ann");
  const vok::IniSnapshot after = project.Ini().Snapshot();
  EXPECT_EQ(vok::BaseRevision(project.Archive(), after, "ann", "a.pas"), "1.0");
  EXPECT_EQ(vok::BaseRevision(project.Archive(), after, "ann", "b.pas"), "");
}

// The base of a comparison is the work file's own revision where it is known: the version the
// user checked out, else the one it equals (also an older one), else the latest.
TEST(WorkStatus, TheBaseIsTheWorkFilesOwnRevision) {
  struct BaseCase {
    const char* name;
    std::map<std::string, std::string> locks;
    std::optional<std::string> work;
    std::string base;
    std::string reason;
  };
  const BaseCase cases[] = {
      {"equal to the latest", {}, "second", "1.1", ""},
      {"equal to an older revision", {}, "first", "1.0", "the revision it equals"},
      {"modified", {}, "edited", "1.1", ""},
      {"checked out older, modified",
       {{"1.0", "ann"}},
       "edited",
       "1.0",
       "the version you checked out"},
      {"checked out older, equal to the latest",
       {{"1.0", "ann"}},
       "second",
       "1.0",
       "the version you checked out"},
      {"another's lock, equal to an older one",
       {{"1.1", "bob"}},
       "first",
       "1.0",
       "the revision it equals"},
      {"checked out and gone",
       {{"1.0", "ann"}},
       std::nullopt,
       "1.0",
       "the version you checked out"},
      {"gone", {}, std::nullopt, "1.1", ""},
  };
  for (const BaseCase& c : cases) {
    Project project;
    project.Revision("a.pas", "1.0", "first");
    project.Revision("a.pas", "1.1", "second");
    for (const auto& [version, user] : c.locks) project.Lock("a.pas", version, user);
    if (c.work) WriteFile(project.Work() + "a.pas", *c.work);
    const vok::IniSnapshot snapshot = project.Ini().Snapshot();
    const vok::WorkStatus status =
        vok::ReadWorkFileStatus(project.Work(), project.Archive(), snapshot, "ann", "a.pas");
    EXPECT_EQ(status.fileName, "a.pas") << c.name;
    EXPECT_EQ(status.baseVersion, c.base) << c.name;
    EXPECT_EQ(vok::BaseVersionReason(status), c.reason) << c.name;
    // The same as the status of the whole directory.
    const auto all = project.Status(std::vector<std::string>{"a.pas"});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].baseVersion, c.base) << c.name;
  }
}

TEST(WorkStatus, GoneCheckedOutFilesAreTheUsersLocksWithoutAWorkFile) {
  Project project;
  project.Revision("a.pas", "1.0", "a");
  project.Revision("Gone.pas", "1.0", "g");
  project.Revision("b.txt", "1.0", "b");
  project.Revision("theirs.pas", "1.0", "t");
  project.Revision("dir.pas", "1.0", "d");
  project.Lock("a.pas", "1.0", "ann");
  project.Lock("Gone.pas", "1.0", "ann");
  project.Lock("b.txt", "1.0", "ann");
  project.Lock("theirs.pas", "1.0", "bob");
  project.Lock("dir.pas", "1.0", "ann");
  WriteFile(project.Work() + "a.pas", "a");
  ::mkdir((project.Work() + "dir.pas").c_str(), 0755);  // a name in use is not gone
  const vok::IniSnapshot snapshot = project.Ini().Snapshot();
  const std::vector<vok::DirEntry> listing = vok::Fs().ListDirectory(project.Work());
  EXPECT_EQ(vok::GoneCheckedOutFiles(listing, snapshot, "ann"),
            (std::vector<std::string>{"b.txt", "Gone.pas"}));
  EXPECT_EQ(vok::GoneCheckedOutFiles(listing, snapshot, "bob"),
            (std::vector<std::string>{"theirs.pas"}));
  EXPECT_TRUE(vok::GoneCheckedOutFiles(listing, snapshot, "").empty());
}

}  // namespace
