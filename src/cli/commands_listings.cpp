// The commands that list: list, files, log, status, journal, locks.
#include "cli/command.h"

#include "cli/listing.h"
#include "cli/text_table.h"
#include "platform/fs.h"
#include "project/archive_rows.h"
#include "project/work_files.h"
#include "project/work_status.h"
#include "store/activity_journal.h"
#include "store/project_keys.h"
#include "store/revision.h"
#include "store/settings_keys.h"
#include "store/sort_order.h"
#include "store/time_text.h"

#include <algorithm>
#include <functional>

namespace vokcli {

namespace {

// Gives the colour's name for the JSON "colour" member. Black, and any value the switch does not
// return from, gives "black".
const char* ColourName(vok::RowColour colour) {
  switch (colour) {
    case vok::RowColour::Red:
      return "red";
    case vok::RowColour::Blue:
      return "blue";
    case vok::RowColour::Black:
      break;
  }
  return "black";
}

// Maps a row colour to the terminal colour. Black, and any value the switch does not return from,
// gives the default colour.
Colour TerminalColour(vok::RowColour colour) {
  switch (colour) {
    case vok::RowColour::Red:
      return Colour::Red;
    case vok::RowColour::Blue:
      return Colour::Blue;
    case vok::RowColour::Black:
      break;
  }
  return Colour::Default;
}

// The journal's details of the locks of a project, read once for a list.
class LockDetails {
 public:
  // Reads the details of all the given locks in one call at construction. A failed read is kept in
  // error_, which callers pass to SayJournalTrouble, and the listing still goes on.
  LockDetails(const std::string& projectPath,
              const std::vector<std::pair<std::string, std::string>>& locks)
      : details_(vok::ReadLockDetails(projectPath, locks, &error_)) {}

  // The details of the lock of key; an unknown one when the journal does not explain it.
  const vok::LockDetail& Of(const std::string& key) const {
    // A key the journal does not explain gives none_, a default LockDetail. Callers therefore
    // always get a reference, valid only while this object lives.
    const auto found = details_.find(key);
    return found == details_.end() ? none_ : found->second;
  }
  const vok::Status& Error() const { return error_; }

 private:
  // error_ is declared before details_, so it is already constructed when its address is passed to
  // ReadLockDetails in the initializer. Moving it below details_ would hand over an unconstructed
  // object.
  vok::Status error_;
  std::unordered_map<std::string, vok::LockDetail> details_;
  vok::LockDetail none_;
};

// How a row of `list` or `log` gives its lock.
template <typename Row>
struct RowLock {
  // Each part is a function because list and log rows keep their lock differently. Both commands
  // then share one set of columns.
  std::function<std::string_view(const Row&)> user;  // the lock's user (JSON locked_by)
  std::function<std::string_view(const Row&)> text;  // as the list shows it ("ann(1.0)")
  std::function<std::string(const Row&)> version;    // the version locked; empty for none
  std::function<vok::RowColour(const Row&)> colour;
  // Returns a pointer into a LockDetails object, so that object must outlive every use of the
  // columns.
  std::function<const vok::LockDetail*(const Row&)> detail;  // nullptr without a lock
};

// The columns of `list` and `log` (docs/json-output.md): a revision's number, file, version,
// lock, description and label, the row's colour and the lock's detail (in the table one "Lock"
// text, in the JSON output its host, time and comment apart).
template <typename Row>
Columns<Row> RevisionColumns(const RowLock<Row>& lock) {
  // Builds the cell function for one string member of LockDetail. That cell shows the member, or
  // empty text for a row without a lock, and serves lock_host, lock_since and lock_comment.
  const auto detailField = [detailOf = lock.detail](std::string vok::LockDetail::*field) {
    return [detailOf, field](const Row& row) {
      const vok::LockDetail* detail = detailOf(row);
      return Cell::Text(detail ? (*detail).*field : std::string());
    };
  };
  // Going by the headings and JSON names here, a column with an empty heading belongs to JSON
  // only, and one with an empty JSON name to the table only. This is how the table shows one
  // "Lock" text while JSON gets host, since and comment apart.
  return {
      {"#", "number", [](const Row& row) { return Cell::Number(row.number); }},
      {"File", "file", [](const Row& row) { return Cell::View(row.fileName); }},
      {"Version", "version", [](const Row& row) { return Cell::View(row.version); }},
      {"", "locked_by", [user = lock.user](const Row& row) { return Cell::View(user(row)); }},
      {"Locked by", "", [text = lock.text](const Row& row) { return Cell::View(text(row)); }},
      {"Description", "description", [](const Row& row) { return Cell::View(row.description); }},
      {"Label", "label", [](const Row& row) { return Cell::View(row.label); }},
      {"", "colour",
       [colour = lock.colour](const Row& row) { return Cell::View(ColourName(colour(row))); }},
      {"", "locked_version",
       [version = lock.version](const Row& row) { return Cell::Text(version(row)); }},
      {"", "lock_text", [text = lock.text](const Row& row) { return Cell::View(text(row)); }},
      {"Lock", "",
       [detailOf = lock.detail](const Row& row) {
         const vok::LockDetail* detail = detailOf(row);
         if (!detail) return Cell::Text(std::string());
         // The detail and the requests are joined with "; " only when both are non-empty. If the
         // detail text is empty, the cell holds the requests alone.
         std::string text = vok::DescribeLockDetail(*detail);
         if (const std::string requests = vok::DescribeLockRequests(*detail); !requests.empty()) {
           text += (text.empty() ? "" : "; ") + requests;
         }
         return Cell::Text(std::move(text));
       }},
      {"", "lock_host", detailField(&vok::LockDetail::host)},
      {"", "lock_since", detailField(&vok::LockDetail::since)},
      {"", "lock_comment", detailField(&vok::LockDetail::comment)},
      {"", "lock_requested_by",
       [detailOf = lock.detail](const Row& row) {
         const vok::LockDetail* detail = detailOf(row);
         return Cell::Text(detail ? vok::LockRequesters(*detail) : std::string());
       }},
      {"", "lock_requests",
       [detailOf = lock.detail](const Row& row) {
         const vok::LockDetail* detail = detailOf(row);
         return Cell::Text(detail ? vok::DescribeLockRequests(*detail) : std::string());
       }},
  };
}

// One lock of `locks`, with what the activity journal knows of it.
struct LockRow {
  // Filled from a "file@version" key split by SplitRevisionName, plus the lock's user.
  std::string file, version, user;
  vok::LockDetail detail;
  std::int64_t since = 0;  // seconds since the epoch; detail.known only
  // now minus since, clamped at zero so a time in the future gives age 0. Like since, it is set
  // only when detail.known.
  std::int64_t age = 0;    // seconds
};

// The order of the checks matters. Writable-not-locked is red even when the user holds a lock, and
// the user's own lock is blue before the state is looked at. An unchanged file is red only when
// another user locks it.
Colour StatusColour(const vok::WorkStatus& status) {
  if (status.writableNotLocked) return Colour::Red;
  if (!status.myLock.empty()) return Colour::Blue;
  switch (status.state) {
    case vok::WorkState::Modified:
    case vok::WorkState::Missing:
    case vok::WorkState::Unreadable:
      return Colour::Red;
    case vok::WorkState::NotArchived:
      return Colour::Blue;
    case vok::WorkState::Unchanged:
      break;
  }
  return status.otherUser.empty() ? Colour::Default : Colour::Red;
}

// Unchanged, held by nobody, and nothing newer: what `status` without names leaves out.
bool PlainlyUnchanged(const vok::WorkStatus& status) {
  // Every condition must hold. A file that is newer-available, locked by anyone, or writable
  // without a lock is still shown.
  return status.state == vok::WorkState::Unchanged && status.myLock.empty() &&
         status.otherUser.empty() && !status.newer && !status.writableNotLocked;
}

}  // namespace

int Command::List() {
  OpenProject();
  std::vector<vok::ArchiveRow> rows = vok::ReadArchiveRows(archiveDir_, *project_);
  // Only the locks the rows show are looked up in the journal, not every lock of the project.
  const LockDetails details(projectPath_, vok::ShownLocks(rows));
  SayJournalTrouble(details.Error());
  using Row = vok::ArchiveRow;
  const Columns<Row> columns = RevisionColumns<Row>({
      .user = [](const Row& row) -> std::string_view {
        // A row without a shown lock gives an empty user rather than a null view.
        const vok::RowLock* shown = vok::ShownLock(row);
        return shown ? std::string_view(shown->user) : std::string_view();
      },
      .text = [](const Row& row) -> std::string_view { return row.lockText; },
      .version = [](const Row& row) { return vok::ShownLockVersion(row); },
      .colour = [](const Row& row) { return vok::ArchiveRowColour(row.lockText); },
      .detail =
          [&details](const Row& row) {
            const vok::RowLock* shown = vok::ShownLock(row);
            // Points into details, which lives until List returns, after every column has been
            // used.
            return shown ? &details.Of(shown->key) : nullptr;
          },
  });
  if (cl_.json) {
    JsonWriter json(jsonOut_);
    json.BeginObject();
    json.Member("project", projectPath_);
    json.Member("name", project_->ReadString(vok::kProjectSection, vok::kProjectNameKey, ""));
    json.Member("archive_dir", archiveDir_);
    WriteJsonRows(json, "rows", columns, rows);
    return EndJson(json, kExitSuccess);
  }
  TextTable table = MakeTable(columns);
  for (Row& row : rows) {
    AddTableRow(table, columns, row, TerminalColour(vok::ArchiveRowColour(row.lockText)));
    row = Row();  // the table holds it now: a list of a big archive is kept once
  }
  // Emptying each row leaves the vector's own storage. Assigning an empty vector releases that as
  // well before the table is written.
  rows = {};
  // No rows means an empty archive. The note goes through prompts_, so standard output stays
  // empty.
  if (table.RowCount() == 0) {
    prompts_.Note("the archive " + archiveDir_ + " holds no revisions");
    return kExitSuccess;
  }
  table.Write(Out(), UseColour());
  return kExitSuccess;
}

int Command::Files() {
  const std::string& workDir = WorkDir();
  // An explicit --mask wins over the current mask stored in the settings. Files opens no project
  // and lists only the work directory.
  const std::string mask = cl_.mask ? *cl_.mask : vok::LoadMasks(Settings()).current;
  const std::vector<vok::WorkRow> rows = vok::ReadWorkRows(workDir, mask);
  using Row = vok::WorkRow;
  const Columns<Row> columns = {
      {"#", "number", [](const Row& row) { return Cell::Number(row.number); }},
      {"File", "file", [](const Row& row) { return Cell::View(row.fileName); }},
      {"Attrib", "read_only", [](const Row& row) { return Cell::Flag(row.readOnly, "R"); }},
  };
  if (cl_.json) {
    JsonWriter json(jsonOut_);
    json.BeginObject();
    json.Member("work_dir", workDir);
    json.Member("mask", mask);
    WriteJsonRows(json, "rows", columns, rows);
    return EndJson(json, kExitSuccess);
  }
  TextTable table = MakeTable(columns);
  for (const Row& row : rows) AddTableRow(table, columns, row);
  if (table.RowCount() == 0) {
    prompts_.Note("no work files in " + workDir + " match the mask " + Quote(mask));
    return kExitSuccess;
  }
  table.Write(Out(), UseColour());
  return kExitSuccess;
}

int Command::Log() {
  OpenProject();
  // Only the file part is used. A version given with the name is ignored.
  const std::string fileName = SplitTarget(cl_.arguments[0]).first;
  const std::vector<vok::MemberRow> rows = vok::ReadMemberRows(fileName, *project_);
  if (rows.empty()) {
    throw UsageError(Quote(fileName) + ": no revisions of this file are recorded in " +
                     projectPath_);
  }
  // Keys are built as "file@version" so that they match the lookup in the detail column below.
  // Only versions that carry a lock are passed to the journal.
  std::vector<std::pair<std::string, std::string>> held;
  for (const vok::MemberRow& row : rows) {
    if (!row.lock.empty()) held.emplace_back(fileName + "@" + row.version, row.lock);
  }
  const LockDetails details(projectPath_, held);
  SayJournalTrouble(details.Error());
  // Keyed by version. A version with no check-in event in the journal shows empty check-in cells.
  const std::unordered_map<std::string, vok::ActivityEvent> checkIns = CheckInsOf(fileName, rows);
  const auto checkInOf = [&](const vok::MemberRow& row) -> const vok::ActivityEvent* {
    const auto found = checkIns.find(row.version);
    return found == checkIns.end() ? nullptr : &found->second;
  };
  using Row = vok::MemberRow;
  Columns<Row> columns = RevisionColumns<Row>({
      .user = [](const Row& row) -> std::string_view { return row.lock; },
      .text = [](const Row& row) -> std::string_view { return row.lock; },
      .version = [](const Row& row) { return row.lock.empty() ? std::string() : row.version; },
      .colour = [](const Row& row) { return vok::MemberRowColour(row.lock); },
      .detail =
          [&](const Row& row) {
            // Must build the same "file@version" key as the held list above; otherwise every lock
            // would show the unknown detail.
            return row.lock.empty() ? nullptr : &details.Of(fileName + "@" + row.version);
          },
  });
  columns.push_back({"Checked in by", "checked_in_by", [&](const Row& row) {
                       const vok::ActivityEvent* checkIn = checkInOf(row);
                       return Cell::View(checkIn ? checkIn->user : std::string_view());
                     }});
  // The table in the user's zone, with how long ago; JSON in UTC.
  const std::int64_t now = vok::NowSeconds();
  columns.push_back({"Checked in at", "", [&, now](const Row& row) {
                       const vok::ActivityEvent* checkIn = checkInOf(row);
                       return Cell::Text(checkIn ? vok::LocalTimeAndAgo(checkIn->time, now)
                                                 : std::string());
                     }});
  // JSON gets the time exactly as the journal keeps it, in UTC, and the table gets local time.
  columns.push_back({"", "checked_in_at", [&](const Row& row) {
                       const vok::ActivityEvent* checkIn = checkInOf(row);
                       return Cell::View(checkIn ? checkIn->time : std::string_view());
                     }});
  if (cl_.json) {
    JsonWriter json(jsonOut_);
    json.BeginObject();
    json.Member("project", projectPath_);
    json.Member("file", fileName);
    WriteJsonRows(json, "rows", columns, rows);
    return EndJson(json, kExitSuccess);
  }
  TextTable table = MakeTable(columns);
  for (const Row& row : rows) {
    AddTableRow(table, columns, row, TerminalColour(vok::MemberRowColour(row.lock)));
  }
  table.Write(Out(), UseColour());
  return kExitSuccess;
}

// The activity journal, newest first, filtered by file, user and time.
int Command::Journal() {
  OpenProject();
  std::optional<std::int64_t> since;
  if (cl_.since) {
    since = vok::ParseSinceText(*cl_.since);
    // A --since text that does not parse is a usage error before the journal is read.
    if (!since) {
      throw UsageError(
          "--since takes a date and time in UTC (2026-12-13 or "
          "2026-12-13T08:00:00): " +
          Quote(*cl_.since));
    }
  }
  // An empty file name turns the file filter off. Any version part of the argument is dropped.
  const std::string file = cl_.arguments.empty() ? "" : SplitTarget(cl_.arguments[0]).first;
  std::vector<vok::ActivityEvent> events;
  // The journal is read from its end, so events arrive newest first. Each filter returns true,
  // which skips the event and keeps reading.
  const vok::Status read =
      vok::ReadActivityBackward(projectPath_, [&](const vok::ActivityEvent& event) {
        if (vok::IsCheckpoint(event.kind)) return true;  // no event
        if (!file.empty() && event.file != file) return true;
        if (cl_.user && event.user != *cl_.user) return true;
        // An event whose time does not parse counts as 0, so any --since leaves it out.
        if (since && vok::ParseUtcTime(event.time).value_or(0) < *since) return true;
        events.push_back(event);
        return true;
      });
  if (!read.ok()) {
    // The events gathered before the failure are dropped, and the command throws instead of
    // printing a partial list.
    throw vok::Error("Unable to read " + vok::ActivityPath(projectPath_), read.code().message());
  }
  using Row = vok::ActivityEvent;
  const Columns<Row> columns = {
      // The table in the user's zone; JSON in UTC, as the journal keeps it.
      {"Time", "", [](const Row& event) { return Cell::Text(vok::LocalTimeOf(event.time)); }},
      {"", "time", [](const Row& event) { return Cell::View(event.time); }},
      {"User", "user", [](const Row& event) { return Cell::View(event.user); }},
      {"Host", "host", [](const Row& event) { return Cell::View(event.host); }},
      {"What", "what",
       [](const Row& event) { return Cell::View(vok::ActivityKindName(event.kind)); }},
      {"File", "file", [](const Row& event) { return Cell::View(event.file); }},
      {"Version", "version", [](const Row& event) { return Cell::View(event.version); }},
      {"Holder", "holder", [](const Row& event) { return Cell::View(event.holder); }},
      {"Text", "text", [](const Row& event) { return Cell::View(event.text); }},
  };
  if (cl_.json) {
    JsonWriter json(jsonOut_);
    json.BeginObject();
    json.Member("project", projectPath_);
    json.Member("journal", vok::ActivityPath(projectPath_));
    WriteJsonRows(json, "events", columns, events);
    return EndJson(json, kExitSuccess);
  }
  TextTable table = MakeTable(columns);
  for (const Row& event : events) AddTableRow(table, columns, event);
  if (table.RowCount() == 0) {
    prompts_.Note("the activity journal holds no such events");
    return kExitSuccess;
  }
  table.Write(Out(), UseColour());
  return kExitSuccess;
}

// Every lock of the project, the oldest first, filtered by holder and age.
int Command::Locks() {
  OpenProject();
  std::optional<std::string> holder;
  if (cl_.mine) holder = UserName();
  // Assigned after --mine, so --user wins when both are given.
  if (cl_.user) holder = *cl_.user;
  std::vector<std::pair<std::string, std::string>> locks;
  for (auto& [key, user] : vok::AllLocks(project_->Snapshot({vok::kLocksSection}))) {
    // Only keys holding '@' are kept, the revision locks written "file@version". Any other lock
    // key is left out of this listing.
    if (key.find('@') == std::string::npos) continue;
    if (holder && user != *holder) continue;
    locks.emplace_back(std::move(key), std::move(user));
  }
  const LockDetails details(projectPath_, locks);
  SayJournalTrouble(details.Error());
  const std::int64_t now = vok::NowSeconds();
  std::vector<LockRow> rows;
  for (const auto& [key, user] : locks) {
    LockRow row;
    vok::RevisionName name = vok::SplitRevisionName(key);
    row.file = std::move(name.fileName);
    row.version = std::move(name.version);
    row.user = user;
    row.detail = details.Of(key);
    if (row.detail.known) {
      // A time that does not parse counts as now, giving the lock age 0.
      row.since = vok::ParseUtcTime(row.detail.since).value_or(now);
      row.age = std::max<std::int64_t>(0, now - row.since);
    }
    // With --older-than-days N, a lock stays only if its age is known and greater than N days. For
    // example, N=2 keeps ages above 172800 seconds and drops exactly 172800. Locks of unknown age
    // are always dropped under this option.
    if (cl_.olderThanDays &&
        (!row.detail.known || row.age <= std::int64_t{*cl_.olderThanDays} * 86400)) {
      continue;
    }
    rows.push_back(std::move(row));
  }
  // The oldest first; the locks the journal cannot explain (no age) after them, by name.
  std::sort(rows.begin(), rows.end(), [](const LockRow& a, const LockRow& b) {
    // Known ages come before unknown ones, and known ones go oldest first. Ties and unknown ages
    // are ordered by file name ignoring case, then by CompareVersions.
    if (a.detail.known != b.detail.known) return a.detail.known;
    if (a.detail.known && a.since != b.since) return a.since < b.since;
    if (a.file != b.file) return vok::LessTextIgnoreCase(a.file, b.file);
    return vok::CompareVersions(a.version, b.version) < 0;
  });
  using Row = LockRow;
  const Columns<Row> columns = {
      {"File", "file", [](const Row& row) { return Cell::View(row.file); }},
      {"Version", "version", [](const Row& row) { return Cell::View(row.version); }},
      {"User", "user", [](const Row& row) { return Cell::View(row.user); }},
      {"Since", "since_local",
       [](const Row& row) {
         return Cell::Text(row.detail.known ? vok::LocalTimeText(row.since) : std::string());
       }},
      {"Age", "age",
       [](const Row& row) {
         return Cell::Text(row.detail.known ? vok::AgeText(row.age) : std::string());
       }},
      {"Host", "host", [](const Row& row) { return Cell::View(row.detail.host); }},
      {"Comment", "comment", [](const Row& row) { return Cell::View(row.detail.comment); }},
      {"", "since", [](const Row& row) { return Cell::View(row.detail.since); }},
      {"", "age_seconds",
       [](const Row& row) { return Cell::Number(row.detail.known ? row.age : -1); }},
  };
  if (cl_.json) {
    JsonWriter json(jsonOut_);
    json.BeginObject();
    json.Member("project", projectPath_);
    WriteJsonRows(json, "locks", columns, rows);
    return EndJson(json, kExitSuccess);
  }
  TextTable table = MakeTable(columns);
  for (const Row& row : rows) AddTableRow(table, columns, row);
  if (table.RowCount() == 0) {
    // With a filter, an empty table may only mean no lock passed it, so the note says "no such
    // locks" instead of "nothing is locked".
    prompts_.Note(holder || cl_.olderThanDays ? "no such locks" : "nothing is locked");
    return kExitSuccess;
  }
  table.Write(Out(), UseColour());
  return kExitSuccess;
}

// The bare name of a file named for status: a name, or a path into the work directory. The
// file need not exist (it may be archived only).
std::string Command::NamedFile(const std::string& argument) {
  std::string name = argument;
  // A name holding '/' is a path. It is made absolute and must lie in the work directory, then is
  // reduced to its last component. A name without '/' is taken as it is.
  if (argument.find('/') != std::string::npos) {
    const std::string path = vok::AbsolutePath(argument);
    if (!SameDirectory(vok::DirectoryPart(path), WorkDir())) {
      throw UsageError(argument + ": not in the work directory " + WorkDir());
    }
    name = vok::NamePart(path);
  }
  // An empty name, such as a path ending in '/', or one holding '@' is refused, because status
  // names files, not revisions.
  if (name.empty() || name.find('@') != std::string::npos) {
    throw UsageError(Quote(argument) + " names no work file");
  }
  return name;
}

int Command::Status() {
  OpenProject();
  const std::string& workDir = WorkDir();
  vok::StatusRequest request;
  request.workDir = workDir;
  request.archiveDir = archiveDir_;
  request.user = UserName();
  const bool named = !cl_.arguments.empty();
  std::string mask;
  std::vector<std::string> names;
  std::vector<vok::DirEntry> listing;
  // Named files: their sections too, so that the archive is asked only about the revisions
  // they record.
  std::vector<std::string> sections = {vok::kLocksSection};
  if (named) {
    for (const std::string& argument : cl_.arguments) {
      const std::string name = NamedFile(argument);
      // Repeats are dropped while the first order is kept. For example, "a.c ./a.c" names a.c
      // once, since the path reduces to the same name.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    // The locks section plus one section per named file, so the snapshot reads only what these
    // files need.
    sections.insert(sections.end(), names.begin(), names.end());
  } else {
    mask = cl_.mask ? *cl_.mask : vok::LoadMasks(Settings()).current;
    // One listing picks the names by the mask and serves the status. A name matching several
    // pieces of the mask is listed once per piece: looked at once.
    listing = vok::Fs().ListDirectory(workDir);
    for (const vok::WorkRow& row : vok::BuildWorkRows(listing, mask)) {
      // Only a repeat of the last name added is dropped.
      if (names.empty() || names.back() != row.fileName) names.push_back(row.fileName);
    }
    request.workListing = &listing;
    request.addMissingLocked = true;
  }
  const vok::IniSnapshot records = project_->Snapshot(sections);
  request.project = &records;
  request.names = std::move(names);
  // With names, the cache is limited to those names; without them, it gets nullptr.
  vok::StatusCache cache(vok::StatusCacheDirectory(), workDir, archiveDir_,
                         named ? &*request.names : nullptr);
  request.cache = &cache;
  request.progress = [this](size_t done, size_t total) {
    // Progress is shown only for 256 or more files, and then only when done is a multiple of 64.
    // Returning true lets the comparison go on.
    if (total >= 256 && done % 64 == 0) prompts_.Progress(done, total, "comparing");
    return true;
  };
  if (!named)
    request.keep = [](const vok::WorkStatus& status) { return !PlainlyUnchanged(status); };
  std::vector<vok::WorkStatus> statuses = vok::ReadWorkStatus(request);
  // Cleared before any output, so the progress line does not mix with the table or JSON.
  prompts_.ClearProgress();
  // Who asks for the user's locks: from the journal, read only when the user locks something.
  std::vector<std::pair<std::string, std::string>> mine;
  // Only the user's own locks are sent to the journal. With none, LockDetails gets an empty list.
  for (const vok::WorkStatus& status : statuses) {
    if (!status.myLock.empty())
      mine.emplace_back(status.fileName + "@" + status.myLock, request.user);
  }
  const LockDetails details(projectPath_, mine);
  SayJournalTrouble(details.Error());
  const auto requestsOf = [&details](const vok::WorkStatus& status) -> const vok::LockDetail* {
    return status.myLock.empty() ? nullptr : &details.Of(status.fileName + "@" + status.myLock);
  };
  if (named) {
    for (const vok::WorkStatus& status : statuses) {
      // Checked only for named files. A name that is missing from the work directory, has no
      // archived version and is locked by nobody is a usage error, not a row.
      if (status.state == vok::WorkState::Missing && status.latestVersion.empty() &&
          status.myLock.empty() && status.otherUser.empty()) {
        throw UsageError(Quote(status.fileName) + ": neither a work file in " + workDir +
                         " nor archived in " + archiveDir_);
      }
    }
  }
  using Row = vok::WorkStatus;
  const Columns<Row> columns = {
      {"File", "file", [](const Row& status) { return Cell::View(status.fileName); }},
      {"", "state", [](const Row& status) { return Cell::View(vok::WorkStateName(status.state)); }},
      {"", "text", [](const Row& status) { return Cell::Text(vok::WorkStatusText(status)); }},
      {"Status", "",
       [](const Row& status) {
         // The table's Status cell adds any error after ": ". JSON keeps the text and the error as
         // separate members.
         std::string text = vok::WorkStatusText(status);
         if (!status.error.empty()) text += ": " + status.error;
         return Cell::Text(std::move(text));
       }},
      {"", "equals", [](const Row& status) { return Cell::View(status.equalVersion); }},
      {"", "base", [](const Row& status) { return Cell::View(status.baseVersion); }},
      {"", "latest", [](const Row& status) { return Cell::View(status.latestVersion); }},
      {"", "checked_out", [](const Row& status) { return Cell::View(status.myLock); }},
      {"", "locked_by", [](const Row& status) { return Cell::View(status.otherUser); }},
      {"", "locked_version", [](const Row& status) { return Cell::View(status.otherVersion); }},
      {"", "newer", [](const Row& status) { return Cell::Flag(status.newer, ""); }},
      {"", "read_only", [](const Row& status) { return Cell::Flag(status.readOnly, ""); }},
      {"", "writable_not_locked",
       [](const Row& status) { return Cell::Flag(status.writableNotLocked, ""); }},
      {"", "error", [](const Row& status) { return Cell::View(status.error); }},
      {"", "lock_requested_by",
       [&requestsOf](const Row& status) {
         const vok::LockDetail* detail = requestsOf(status);
         return Cell::Text(detail ? vok::LockRequesters(*detail) : std::string());
       }},
      {"", "lock_requests",
       [&requestsOf](const Row& status) {
         const vok::LockDetail* detail = requestsOf(status);
         return Cell::Text(detail ? vok::DescribeLockRequests(*detail) : std::string());
       }},
  };
  if (cl_.json) {
    JsonWriter json(jsonOut_);
    json.BeginObject();
    json.Member("project", projectPath_);
    json.Member("work_dir", workDir);
    json.Member("archive_dir", archiveDir_);
    json.Member("user", request.user);
    WriteJsonRows(json, "files", columns, statuses);
    return EndJson(json, kExitSuccess);
  }
  // An empty result after the filtering gives a note instead of an empty table. With names the
  // mask is empty.
  if (statuses.empty()) return NothingToShow(workDir, mask);
  TextTable table = MakeTable(columns);
  for (const Row& status : statuses) AddTableRow(table, columns, status, StatusColour(status));
  table.Write(Out(), UseColour());
  return kExitSuccess;
}

// Always returns success. The note goes through prompts_, so nothing is written to standard
// output.
int Command::NothingToShow(const std::string& workDir, const std::string& mask) {
  prompts_.Note("every work file in " + workDir + " matching " + Quote(mask) +
                " equals its revision");
  return kExitSuccess;
}

}  // namespace vokcli
