// The commands of a project as small scenarios for the kill and fault tests, and the one checker
// of what may be on the disk at any moment of a command, after its recovery and after its end.
//
// A scenario is a fresh temporary directory with archive/ (the project file Demo.VOK and
// read-only revision files) and work/, and one command over a few items with scripted answers
// (Yes to every question, the check-in dialog filled in from the scenario). Everything here
// reads the disk with plain system calls, never through the file layer under test.
#pragma once

#include "platform/fs.h"
#include "platform/program_files.h"
#include "project/commands.h"
#include "project/project_check.h"
#include "project/work_journal.h"
#include "store/activity_journal.h"
#include "store/error.h"
#include "store/file_lock.h"
#include "store/ini_file.h"
#include "support/faulty_ops.h"
#include "support/test_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace vok::test {

using Texts = std::vector<std::string>;

constexpr char kUser[] = "ann";
constexpr char kLabel[] = "REL1";
constexpr char kProjectName[] = "Demo.VOK";

enum class Command { CheckIn, CheckOut, CopyOut, Unlock, Label };

struct CheckInEntry {
  std::string file, version, description;
};

struct Scenario {
  std::string name;
  Command command = Command::CheckIn;
  std::string project;                         // the project file's bytes at the start
  std::map<std::string, std::string> archive;  // revision files at the start: key -> bytes
  std::map<std::string, std::string> work;     // work files at the start: name -> bytes
  // Check-in: the dialog's entries, one per work file, and its check boxes.
  std::vector<CheckInEntry> checkIns;
  bool keepWorkfile = true, makeReadOnly = true;
  // The other commands: the revision keys they are given.
  Texts revisions;
};

inline void PrintTo(const Scenario& s, std::ostream* out) {
  *out << s.name;
}

// One item of a command: a work file and its revision.
struct Item {
  std::string file;  // the work file's name (check-in, check-out, copy-out)
  std::string key;   // "<file>@<version>"
  std::string version;
  std::string bytes;               // the revision's bytes once the command is done
  std::string description;         // check-in: the description it records
  std::optional<std::string> old;  // check-in over an existing revision: that revision's bytes
};

inline std::vector<Item> Items(const Scenario& s) {
  std::vector<Item> items;
  if (s.command == Command::CheckIn) {
    for (const CheckInEntry& e : s.checkIns) {
      Item item{e.file, e.file + "@" + e.version, e.version, s.work.at(e.file), e.description, {}};
      if (const auto it = s.archive.find(item.key); it != s.archive.end()) item.old = it->second;
      items.push_back(item);
    }
    return items;
  }
  for (const std::string& key : s.revisions) {
    const size_t at = key.find('@');
    const auto it = s.archive.find(key);
    items.push_back({key.substr(0, at),
                     key,
                     key.substr(at + 1),
                     it == s.archive.end() ? std::string() : it->second,
                     "",
                     {}});
  }
  return items;
}

inline bool IsProgramFile(const std::string& name) {
  return name.starts_with(".vok-");
}

// The scenarios. Small, so that a command makes a hundred or so file-layer calls; one work
// file is bigger than the copy buffer, so that a copy is also killed between two of its chunks.
inline std::vector<Scenario> Scenarios() {
  const std::string big = std::string(150 * 1024, 'x') + "\nend.\n";
  const std::string projectHead = "[PROJECT]\r\nName=Demo\r\n";
  const std::map<std::string, std::string> threeRevisions = {{"a.pas@1.0", big + "a 1.0\n"},
                                                             {"b.pas@1.0", "unit b; { 1.0 }\n"},
                                                             {"b.pas@1.1", "unit b; { 1.1 }\n"},
                                                             {"c.pas@1.0", "unit c; { 1.0 }\n"}};
  const std::string threeRecords =
      "[a.pas]\r\n1.0=rev a\r\n[b.pas]\r\n1.0=rev b\r\n1.1=rev b 1.1\r\n[c.pas]\r\n1.0=rev c\r\n";
  const std::pair<const std::string, std::string> bystander = {"notes.txt", "not archived\n"};

  std::vector<Scenario> all;
  {
    Scenario s;
    s.name = "checkin_delete";
    s.command = Command::CheckIn;
    s.project = projectHead + "[LOCKS]\r\na.pas@1.0=ann\r\n[a.pas]\r\n1.0=rev a\r\n";
    s.archive = {{"a.pas@1.0", "unit a; { 1.0 }\n"}};
    s.work = {
        {"a.pas", big + "a new\n"}, {"b.pas", "unit b;\n"}, {"c.pas", "unit c;\n"}, bystander};
    s.checkIns = {
        {"a.pas", "1.1", "change a"}, {"b.pas", "1.0", "first b"}, {"c.pas", "1.0", "first c"}};
    s.keepWorkfile = false;
    all.push_back(s);
    s.name = "checkin_readonly";
    s.keepWorkfile = true;
    s.makeReadOnly = true;
    all.push_back(s);
  }
  {
    Scenario s;
    s.name = "checkin_overwrite";
    s.command = Command::CheckIn;
    s.project = projectHead + "[LOCKS]\r\n[a.pas]\r\n1.0=rev a\r\n";
    s.archive = {{"a.pas@1.0", "unit a; { 1.0 }\n"}};
    s.work = {{"a.pas", big + "a replaced\n"}, {"b.pas", "unit b;\n"}, bystander};
    s.checkIns = {{"a.pas", "1.0", "replaced a"}, {"b.pas", "1.0", "first b"}};
    s.keepWorkfile = false;
    all.push_back(s);
  }
  {
    Scenario s;
    s.name = "checkout";
    s.command = Command::CheckOut;
    s.project = projectHead + "[LOCKS]\r\n" + threeRecords;
    s.archive = threeRevisions;
    s.work = {{"a.pas", "a edited\n"}, {"b.pas", "b edited\n"}, {"c.pas", "c edited\n"}, bystander};
    s.revisions = {"a.pas@1.0", "b.pas@1.1", "c.pas@1.0"};
    all.push_back(s);
    s.name = "copyout";
    s.command = Command::CopyOut;
    s.work.erase("c.pas");  // one copy makes a new work file
    all.push_back(s);
  }
  {
    Scenario s;
    s.name = "unlock";
    s.command = Command::Unlock;
    s.project = projectHead + "[LOCKS]\r\na.pas@1.0=ann\r\nb.pas@1.1=bob\r\nc.pas@1.0=ann\r\n" +
                threeRecords;
    s.archive = threeRevisions;
    s.work = {bystander};
    s.revisions = {"a.pas@1.0", "b.pas@1.1", "c.pas@1.0"};
    all.push_back(s);
    s.name = "label";
    s.command = Command::Label;
    all.push_back(s);
  }
  return all;
}

// Where fixtures live: a memory file system when there is one (a sync there costs nothing, and
// the order of the calls is what the tests look at), else $TMPDIR.
inline std::string FixtureBase() {
  struct stat st;
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return {};
}

// A scenario on the disk.
class Fixture {
 public:
  explicit Fixture(const Scenario& s)
      : tmp_(FixtureBase()),
        root(tmp_.Dir()),
        archive(root + "archive/"),
        work(root + "work/"),
        projectPath(archive + kProjectName),
        project(projectPath) {
    ::mkdir(archive.c_str(), 0755);
    ::mkdir(work.c_str(), 0755);
    WriteFile(projectPath, s.project);
    for (const auto& [key, bytes] : s.archive) {
      WriteFile(archive + key, bytes);
      MakeReadOnly(archive + key);
    }
    for (const auto& [name, bytes] : s.work) WriteFile(work + name, bytes);
  }

  ProjectContext Context(Prompts& prompts) const {
    ProjectContext context{archive, work, const_cast<IniFile*>(&project), kUser, &prompts};
    // A lock that is not taken over at once fails the test quickly instead of waiting a minute.
    context.lockWait = std::chrono::seconds(3);
    return context;
  }

 private:
  TempDir tmp_;

 public:
  const std::string root, archive, work, projectPath;
  IniFile project;
};

// Waits for a lock for a moment only.
class QuickWaiter : public LockWaiter {
 public:
  std::chrono::milliseconds Limit() override { return std::chrono::milliseconds(300); }
};

// Fills the check-in dialog from the scenario; a second showing for the same file (after a
// refusal) is cancelled.
class EntryDialog : public CheckInDialog {
 public:
  explicit EntryDialog(const Scenario& s) : s_(s) {}
  bool Execute(CheckInDialogState& state) override {
    const std::string file = NamePart(state.caption);
    if (!asked_.insert(file).second) return false;
    for (const CheckInEntry& e : s_.checkIns) {
      if (e.file != file) continue;
      state.version = e.version;
      state.description = e.description;
      return true;
    }
    return false;
  }

 private:
  const Scenario& s_;
  std::set<std::string> asked_;
};

// What became of one run of a command.
struct RunResult {
  std::vector<ItemResult> results;
  bool threw = false;
  std::string error;
  Texts messages;  // every box shown except the questions
};

// Runs the scenario's command on the fixture, answering Yes to every question.
inline RunResult RunCommand(const Scenario& s, const Fixture& f) {
  ScriptedPrompts prompts;
  prompts.confirms.assign(32, true);
  const ProjectContext context = f.Context(prompts);
  Texts texts;
  for (const std::string& key : s.revisions) texts.push_back(f.archive + key);
  RunResult run;
  try {
    switch (s.command) {
      case Command::CheckIn: {
        EntryDialog dialog(s);
        CheckInDialogState state;
        state.keepWorkfile = s.keepWorkfile;
        state.makeReadOnly = s.makeReadOnly;
        Texts paths;
        for (const CheckInEntry& e : s.checkIns) paths.push_back(f.work + e.file);
        run.results = CheckInFiles(context, paths, dialog, state);
        break;
      }
      case Command::CheckOut:
        run.results = CheckOutRevisions(context, texts);
        break;
      case Command::CopyOut:
        run.results = CopyOutRevisions(context, texts);
        break;
      case Command::Unlock:
        run.results = UnlockRevisions(context, texts);
        break;
      case Command::Label:
        run.results = AddRevisionLabels(context, texts, kLabel);
        break;
    }
  } catch (const Error& e) {
    run.threw = true;
    run.error = e.what();
  }
  for (const std::string& shown : prompts.shown) {
    if (!shown.starts_with("Confirm: ")) run.messages.push_back(shown);
  }
  return run;
}

inline bool AllDone(const RunResult& run) {
  return !run.threw && std::all_of(run.results.begin(), run.results.end(),
                                   [](const ItemResult& r) { return r.outcome == Outcome::Done; });
}

struct Entry {
  std::string name;
  bool regular = false;
  bool writable = false;
};

inline std::vector<Entry> Entries(const std::string& dir) {
  std::vector<Entry> entries;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      Entry entry{name};
      if (::lstat((dir + name).c_str(), &st) == 0) {
        entry.regular = S_ISREG(st.st_mode);
        entry.writable = (st.st_mode & 0222) != 0;
      }
      entries.push_back(entry);
    }
    ::closedir(d);
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

inline std::optional<Entry> Find(const std::string& dir, const std::string& name) {
  for (const Entry& e : Entries(dir)) {
    if (e.name == name) return e;
  }
  return std::nullopt;
}

// What the checker demands of a moment.
struct Expect {
  // The command, or its recovery, is over: no work-file step is owed (locks and work files
  // agree, a recorded check-in has its work file deleted or read-only as asked).
  bool over = false;
  // The whole change of the command is in place (the project file holds the new content).
  bool complete = false;
  enum class Leftovers { Any, InArchive, None } leftovers = Leftovers::Any;
  // Program files that may stay all the same: their removal was the call that failed.
  std::set<std::string> mayStay;
  // A message was shown, so an attribute (read-only, writable, a work file not deleted) may
  // differ from what was asked.
  bool attributesExcused = false;
  // CheckProject(context, false) reports nothing that a command or its recovery should have
  // cleaned up; with complete, nothing at all.
  bool checkReport = false;
  // Some items may have failed while others went through: the project file is then checked key
  // by key (each key holds its old value or its new one) instead of as the old or new bytes.
  bool partial = false;
};

inline Expect AfterKill() {
  return {};
}
inline Expect AfterRecovery() {
  return {true, false, Expect::Leftovers::None, {}, false, true, false};
}
inline Expect AfterRunAgain() {
  return {true, true, Expect::Leftovers::InArchive, {}, false, false, false};
}
inline Expect AfterAll() {
  return {true, true, Expect::Leftovers::None, {}, false, true, false};
}

// The keys of an INI file's bytes: "<section> <key>" -> value.
inline std::map<std::string, std::string> Keys(const std::string& bytes) {
  const IniSnapshot ini = IniSnapshot::Parse(bytes);
  std::map<std::string, std::string> keys;
  for (const std::string& section : ini.SectionNames()) {
    for (const std::string& line : ini.ReadSectionValues(section)) {
      const size_t eq = line.find('=');
      keys["[" + section + "] " + line.substr(0, eq)] =
          eq == std::string::npos ? std::string() : line.substr(eq + 1);
    }
  }
  return keys;
}

// The project file of a command whose items went through or failed one by one: every key holds
// its old value or its new one (a missing key counts as a value), all new when complete, and a
// check-in's record and the release of its lock are one change.
inline Texts PartialProjectProblems(const Scenario& s, const std::string& project,
                                    const std::string& projectAfter, bool complete) {
  Texts bad;
  const auto now = Keys(project), old = Keys(s.project), all = Keys(projectAfter);
  std::set<std::string> names;
  for (const auto* keys : {&now, &old, &all}) {
    for (const auto& [name, value] : *keys) names.insert(name);
  }
  auto value = [](const std::map<std::string, std::string>& keys, const std::string& name) {
    const auto it = keys.find(name);
    return it == keys.end() ? std::optional<std::string>() : it->second;
  };
  for (const std::string& name : names) {
    const auto v = value(now, name);
    if (complete ? v != value(all, name) : v != value(old, name) && v != value(all, name)) {
      bad.push_back("the project file's key " + name + " holds " + v.value_or("nothing"));
    }
  }
  if (s.command == Command::CheckIn) {
    for (const CheckInEntry& entry : s.checkIns) {
      for (const auto& [name, v] : old) {
        if (!name.starts_with("[LOCKS] " + entry.file + "@")) continue;
        const bool recorded = value(now, "[" + entry.file + "] " + entry.version) ==
                              std::optional<std::string>(entry.description);
        if (recorded == value(now, name).has_value()) {
          bad.push_back("the record of " + entry.file + "@" + entry.version +
                        " and the release of its lock went apart");
        }
      }
    }
  }
  return bad;
}

// The invariants of the store, for every command and every moment. Returns what is wrong, in
// words; what each rule would have caught in a store that did things in another order is said
// at the rule.
inline Texts Problems(const Scenario& s, const Fixture& f, const std::string& projectAfter,
                      const Expect& e) {
  Texts bad;
  const std::vector<Item> items = Items(s);

  // Nothing outside the two directories (a temporary beside the archive, a lock file of the
  // wrong directory).
  const std::vector<Entry> rootEntries = Entries(f.root);
  if (rootEntries.size() != 2 || rootEntries[0].name != "archive" ||
      rootEntries[1].name != "work") {
    bad.push_back("files appeared beside the archive and work directories");
  }

  // The project file is always whole: the old content or the new, never a mixture of the two
  // and never a file cut short (a project file written in place, or a temporary renamed over
  // it before it was written whole).
  const std::string project = ReadFile(f.projectPath);
  if (e.partial) {
    for (std::string& p : PartialProjectProblems(s, project, projectAfter, e.complete)) {
      bad.push_back(std::move(p));
    }
  } else if (e.complete ? project != projectAfter
                        : project != s.project && project != projectAfter) {
    bad.push_back("the project file is neither the old nor the new content:\n" + project);
  }
  const IniSnapshot records = IniSnapshot::Parse(project);
  if (records.ReadString("PROJECT", "Name", "") != "Demo") {
    bad.push_back("the project file lost its [PROJECT] section");
  }

  // The program's own files: any while a command may be at work, none once it or its
  // recovery is over (a journal nobody finishes, a temporary of a gone process, the project
  // lock of a dead process that nobody takes over).
  // They live in each directory's temporary directory .vok-tmp/ (the lock file beside the
  // project file); the temporary directory itself is judged by what it holds: an empty one
  // must go with its last file.
  for (const std::string& top : {f.archive, f.work}) {
    for (const std::string& dir : {top, top + ".vok-tmp/"}) {
      for (const Entry& entry : Entries(dir)) {
        if (!IsProgramFile(entry.name)) continue;
        if (dir == top && entry.name == ActivityFileName(kProjectName)) continue;  // it stays
        if (dir == top && entry.name == ".vok-tmp" && !Entries(top + ".vok-tmp/").empty()) {
          continue;
        }
        if (e.leftovers == Expect::Leftovers::Any || e.mayStay.count(dir + entry.name)) continue;
        if (e.leftovers == Expect::Leftovers::InArchive && top == f.archive) continue;
        bad.push_back("left over: " + dir + entry.name);
      }
    }
  }

  // Revision files: read-only from the moment they have their name, and whole: the bytes of
  // the version they name (a revision created under its name and then written, or renamed into
  // place before its mode was set, or overwritten in place).
  for (const Entry& entry : Entries(f.archive)) {
    if (entry.name == kProjectName || IsProgramFile(entry.name)) continue;
    std::set<std::string> allowed;
    if (const auto it = s.archive.find(entry.name); it != s.archive.end()) {
      allowed.insert(it->second);
    }
    const Item* item = nullptr;
    for (const Item& i : items) {
      if (s.command == Command::CheckIn && i.key == entry.name) item = &i;
    }
    if (item) allowed.insert(item->bytes);
    if (allowed.empty()) {
      bad.push_back("a file appeared in the archive: " + entry.name);
      continue;
    }
    if (!entry.regular || entry.writable) {
      bad.push_back("the revision " + entry.name + " is writable or no regular file");
    }
    const std::string bytes = ReadFile(f.archive + entry.name);
    if (!allowed.count(bytes)) {
      bad.push_back("the revision " + entry.name + " holds bytes of no version (" +
                    std::to_string(bytes.size()) + " bytes)");
    }
    // An overwritten revision is published before its record (so its old description may
    // stand for a moment over the new bytes), but its new description never over the old
    // bytes (a replacement taken back after its record was written).
    if (item && item->old &&
        records.ReadString(item->file, item->version, "") == item->description &&
        bytes != item->bytes) {
      bad.push_back("the new record of " + entry.name + " stands over the old bytes");
    }
    // Once over (recovery included), an overwrite is whole or undone: the old bytes under the
    // old record, or the new under the new (an overwrite killed before its record, whose old
    // revision was removed as a leftover instead of being put back).
    if (e.over && item && item->old &&
        records.ReadString(item->file, item->version, "") != item->description &&
        bytes == item->bytes) {
      bad.push_back("the new bytes of " + entry.name + " stand under the old record");
    }
  }
  // Nothing recorded without its revision (a record written before the revision had its name,
  // or a revision taken back after its record was written).
  for (const std::string& section : records.SectionNames()) {
    if (section == "PROJECT" || section == "LOCKS" || section == "LABELS") continue;
    for (const std::string& version : records.ReadSection(section)) {
      if (!Find(f.archive, section + "@" + version)) {
        bad.push_back(section + "@" + version + " is recorded without its revision file");
      }
    }
  }

  // The activity journal: every line read as an event is a change that is on the disk (it is
  // appended only after the project file's durable replacement). A revision checked in is
  // recorded; a lock checked out stands, unless a later event of the journal removed it.
  std::vector<ActivityEvent> events;
  if (const Status read = ReadActivityBackward(f.projectPath,
                                               [&](const ActivityEvent& event) {
                                                 events.push_back(event);
                                                 return true;
                                               });
      !read.ok()) {
    bad.push_back(read.message());
  }
  std::set<std::string> released;              // keys whose lock a later event removed
  for (const ActivityEvent& event : events) {  // newest first
    const std::string key = event.Key();
    const std::vector<std::string> versions = records.ReadSection(event.file);
    if (event.kind == ActivityKind::CheckIn &&
        std::find(versions.begin(), versions.end(), event.version) == versions.end()) {
      bad.push_back("the journal holds a check-in of " + key + " that is not recorded");
    }
    if (event.kind == ActivityKind::CheckOut && !released.count(key) &&
        records.ReadString("LOCKS", key, "") != event.user) {
      bad.push_back("the journal holds a check-out of " + key + " by " + event.user +
                    " whose lock is not recorded");
    }
    if (event.kind == ActivityKind::Unlock || event.kind == ActivityKind::Break) {
      released.insert(key);
    }
  }

  // Work files.
  std::set<std::string> names;
  for (const auto& [name, bytes] : s.work) names.insert(name);
  for (const Item& item : items) {
    if (!item.file.empty() && s.command != Command::Unlock && s.command != Command::Label) {
      names.insert(item.file);
    }
  }
  for (const Entry& entry : Entries(f.work)) {
    if (!IsProgramFile(entry.name) && !names.count(entry.name)) {
      bad.push_back("a file appeared in the work directory: " + entry.name);
    }
  }
  for (const std::string& name : names) {
    const auto beforeIt = s.work.find(name);
    const std::optional<std::string> before =
        beforeIt == s.work.end() ? std::nullopt : std::optional<std::string>(beforeIt->second);
    const std::optional<Entry> now = Find(f.work, name);
    const std::string bytes = now ? ReadFile(f.work + name) : std::string();
    const Item* item = nullptr;
    for (const Item& i : items) {
      if (i.file == name && s.command != Command::Unlock && s.command != Command::Label) item = &i;
    }
    const std::string where = "the work file " + name + ": ";
    if (!item) {
      if (!now || bytes != *before || !now->writable) {
        bad.push_back(where + "changed, though the command does not concern it");
      }
      continue;
    }
    if (s.command == Command::CheckIn) {
      // Nothing lost: a work file is deleted or made read-only only once its bytes are in a
      // revision whose record is written (a work file deleted before the record was on the
      // disk, or after a record that was then taken back).
      const bool recorded = records.ReadString(item->file, item->version, "") == item->description;
      const bool inRevision = recorded && ReadFile(f.archive + item->key) == item->bytes;
      const bool deleteIt = !s.keepWorkfile, readOnly = s.keepWorkfile && s.makeReadOnly;
      if (now && bytes != *before) bad.push_back(where + "check-in changed its bytes");
      if (!now && !(deleteIt && inRevision)) {
        bad.push_back(where + "deleted, but its bytes are in no recorded revision");
      }
      if (now && !now->writable && !(readOnly && inRevision)) {
        bad.push_back(where + "made read-only, but its bytes are in no recorded revision");
      }
      // Once over, a recorded check-in has its work-file step done (a journal that recovery
      // does not finish).
      if (e.over && inRevision && !e.attributesExcused) {
        if (deleteIt && now) bad.push_back(where + "checked in, but not deleted");
        if (readOnly && now && now->writable) bad.push_back(where + "checked in, but writable");
      }
    } else {
      // Check-out and copy-out: the work file is its old bytes or the revision's, never a part.
      const bool holds = now && bytes == item->bytes;
      const bool old = before ? now && bytes == *before : !now;
      if (!holds && !old) bad.push_back(where + "neither its old bytes nor the revision's");
      if (s.command == Command::CheckOut) {
        // The lock first: a work file never holds a check-out whose lock is not recorded (a
        // work file replaced before the transaction, or a check-out refused after it).
        const bool locked = records.ReadString("LOCKS", item->key, "") == kUser;
        if (holds && !locked) bad.push_back(where + "replaced, but the lock is not recorded");
        // Once over, the lock and the work file agree (a lock recorded while the work file
        // was not replaced: a journal not finished, a failure that kept the lock).
        if (e.over && locked && !holds) {
          bad.push_back(where + "the lock of " + item->key + " is recorded, the file not replaced");
        }
        if (e.over && holds && !now->writable && !e.attributesExcused) {
          bad.push_back(where + "checked out, but read-only");
        }
      } else if (holds && now->writable && !e.attributesExcused) {
        bad.push_back(where + "copied out, but writable");
      }
      if (e.complete && !holds) bad.push_back(where + "does not hold " + item->key);
    }
  }
  if (e.complete && s.command == Command::CheckIn) {
    for (const Item& item : items) {
      const std::optional<Entry> now = Find(f.work, item.file);
      if (!s.keepWorkfile && now) bad.push_back(item.file + " is not deleted");
      if (s.keepWorkfile && (!now || now->writable != !s.makeReadOnly)) {
        bad.push_back(item.file + " does not have the mode asked for");
      }
    }
  }

  if (e.checkReport) {
    ScriptedPrompts prompts;
    const CheckReport report = CheckProject(f.Context(prompts), false);
    for (const CheckFinding& finding : report.findings) {
      // Notes leave the project consistent (the fixture's locks were taken without a journal).
      if (finding.note) continue;
      // A revision published but never recorded is taken back by the recovery.
      static const std::set<std::string> never = {"leftover",
                                                  "interrupted",
                                                  "writable-revision",
                                                  "recorded-without-file",
                                                  "file-without-record",
                                                  "project-lock"};
      if (e.complete || never.count(finding.kind)) {
        bad.push_back("check: " + finding.kind + " " + finding.path + ": " + finding.detail);
      }
    }
  }
  return bad;
}

// Whether item i's change is in place after a run; why not in words. Attributes (the work
// file's write bits, the deletion of a checked-in work file) count only when no message was
// shown about them.
inline std::string NotInPlace(const Scenario& s, const Fixture& f, const Item& item,
                              bool attributesExcused) {
  const IniSnapshot records = IniSnapshot::Parse(ReadFile(f.projectPath));
  const std::optional<Entry> work = Find(f.work, item.file);
  const std::string workBytes = work ? ReadFile(f.work + item.file) : std::string();
  switch (s.command) {
    case Command::CheckIn: {
      const std::optional<Entry> revision = Find(f.archive, item.key);
      if (!revision || revision->writable || ReadFile(f.archive + item.key) != item.bytes) {
        return "the revision " + item.key + " is not in place";
      }
      if (records.ReadString(item.file, item.version, "") != item.description) {
        return item.key + " is not recorded";
      }
      for (const std::string& line : records.ReadSectionValues("LOCKS")) {
        if (line.starts_with(item.file + "@")) return "the lock " + line + " was not released";
      }
      if (!attributesExcused) {
        if (!s.keepWorkfile && work) return item.file + " was not deleted";
        if (s.keepWorkfile && s.makeReadOnly && (!work || work->writable)) {
          return item.file + " was not made read-only";
        }
      }
      return {};
    }
    case Command::CheckOut:
      if (records.ReadString("LOCKS", item.key, "") != kUser) return "no lock for " + item.key;
      if (!work || workBytes != item.bytes) return item.file + " does not hold " + item.key;
      if (!attributesExcused && !work->writable) return item.file + " is not writable";
      return {};
    case Command::CopyOut:
      if (!work || workBytes != item.bytes) return item.file + " does not hold " + item.key;
      if (!attributesExcused && work->writable) return item.file + " is writable";
      return {};
    case Command::Unlock:
      if (!records.ReadString("LOCKS", item.key, "").empty()) return item.key + " still locked";
      return {};
    case Command::Label:
      if (records.ReadString("LABELS", item.key, "") != kLabel) return item.key + " unlabelled";
      return {};
  }
  return {};
}

inline std::string Joined(const Texts& texts) {
  std::string out;
  for (const std::string& t : texts) out += "\n  " + t;
  return out;
}

inline std::string Describe(const FaultyOps::Call& call) {
  return call.op + " " + call.path + (call.from.empty() ? "" : " from " + call.from);
}

}  // namespace vok::test
