#include "project/work_journal.h"

#include "platform/program_files.h"
#include "store/field_line.h"
#include "store/ini_file.h"

#include <optional>

namespace vok {

namespace {

constexpr char kHeader[] = "vok-journal 1";

// The fields of a line, unescaped; a damaged field is taken as it stands.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  for (const std::string_view field : SplitFields(line)) {
    fields.push_back(UnescapeField(field).value_or(std::string(field)));
  }
  return fields;
}

std::string Line(std::initializer_list<std::string> fields) {
  std::string line;
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) line += '\t';  // by position: an empty first field still gets its tab
    first = false;
    line += EscapeField(field);
  }
  return line;
}

bool SameIdentity(const std::string& recorded, const FileStatus& now) {
  return recorded == WorkFileIdentity(now);
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::string x, y;
  return !Fs().ReadWholeFile(a, true, x) && !Fs().ReadWholeFile(b, true, y) && x == y;
}

// Carries out the steps of one journal of a gone process.
void Recover(const std::string& workDir, const std::string& journalPath,
             std::vector<std::string>& done) {
  std::string text;
  if (Fs().ReadWholeFile(journalPath, true, text)) return;
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // a line cut short is no step
    lines.push_back(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
  }
  if (lines.empty() || lines[0] != kHeader) return;

  std::string projectPath;
  std::optional<IniSnapshot> project;
  auto records = [&]() -> const IniSnapshot& {
    if (!project) {
      std::string bytes;
      Fs().ReadWholeFile(projectPath, false, bytes);
      project = IniSnapshot::Parse(bytes);
    }
    return *project;
  };

  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = Fields(lines[i]);
    if (f[0] == "project" && f.size() == 2) {
      projectPath = f[1];
      project.reset();
    } else if (f[0] == "checkout" && f.size() == 6 && !projectPath.empty()) {
      const std::string temp = TempDirectory(workDir) + f[1], work = workDir + f[2];
      const std::string& key = f[3];
      const std::string& user = f[4];
      FileStatus tempStatus, workStatus;
      if (Fs().PathStatus(temp, false, tempStatus) || tempStatus.kind != FileKind::Regular) {
        continue;  // replaced already, or never prepared
      }
      Fs().PathStatus(work, false, workStatus);
      const bool locked = !user.empty() && records().ReadString("LOCKS", key, "") == user;
      if (locked && SameIdentity(f[5], workStatus) && !Fs().Rename(temp, work, true)) {
        done.push_back("finished the interrupted check-out of " + key + " into " + work);
        continue;
      }
      Fs().Unlink(temp);
      done.push_back(locked ? "left " + work + " as it is: it changed after the check-out of " +
                                  key + " was interrupted (the lock stays recorded)"
                            : "undid the interrupted check-out of " + key +
                                  " (its lock was not recorded)");
    } else if (f[0] == "checkin" && (f.size() == 6 || f.size() == 7) && !projectPath.empty()) {
      const std::string work = workDir + f[1];
      const std::string& key = f[2];
      const std::string& action = f[3];
      FileStatus workStatus;
      if (Fs().PathStatus(work, false, workStatus) || workStatus.kind != FileKind::Regular ||
          !SameIdentity(f[4], workStatus)) {
        continue;  // changed since: its bytes may be in no revision, it is left as it is
      }
      const size_t at = key.find('@');
      if (at == std::string::npos) continue;
      const std::string revision = DirectoryPart(projectPath) + key;
      const std::string file = key.substr(0, at), version = key.substr(at + 1);
      bool versionRecorded = false;
      for (const std::string& v : records().ReadSection(file)) {
        versionRecorded = versionRecorded || v == version;
      }
      if (!versionRecorded) {
        // Published but never recorded: the check-in did not happen. The work file still holds
        // the bytes, so the revision is taken back, and the check-in can simply be run again.
        FileStatus standing;
        if (!Fs().PathStatus(revision, false, standing) && standing.kind == FileKind::Regular &&
            SameBytes(revision, work) && !Fs().Unlink(revision)) {
          done.push_back("took back " + key + ", which an interrupted check-in put into the " +
                         "archive without recording it (" + work + " still holds it)");
        }
        continue;
      }
      // An overwritten version is recorded already, with its old description.
      const bool recorded = records().ReadString(file, version, "") == f[5];
      if (!recorded && f.size() == 7) {
        // The overwrite died before its record: the old revision goes back under its name.
        const std::string previous = TempDirectory(DirectoryPart(projectPath)) + f[6];
        FileStatus kept;
        if (!Fs().PathStatus(previous, false, kept) && kept.kind == FileKind::Regular &&
            !Fs().Rename(previous, revision, true)) {
          done.push_back("put the old " + key + " back, which an interrupted check-in had " +
                         "replaced without recording it (" + work + " still holds the new one)");
        }
        continue;
      }
      if (action == "keep" || !recorded || !SameBytes(revision, work)) continue;
      if (action == "delete" && !Fs().DeleteFile(work)) {
        done.push_back("deleted " + work + ", checked in as " + key + " before an interruption");
      } else if (action == "readonly" && !Fs().SetReadOnly(work, true)) {
        done.push_back("made " + work + " read-only, checked in as " + key +
                       " before an interruption");
      }
    }
  }
}

}  // namespace

std::string WorkFileIdentity(const FileStatus& status) {
  if (status.kind == FileKind::Missing) return "-";
  return std::to_string(status.inode) + ":" + std::to_string(status.size) + ":" +
         std::to_string(status.modifiedNs);
}

WorkJournal::WorkJournal(std::string workDir, std::string projectPath)
    : workDir_(std::move(workDir)),
      path_(TempDirectory(workDir_) + JournalFileName()),
      projectPath_(std::move(projectPath)) {}

WorkJournal::~WorkJournal() {
  Remove();
}

void WorkJournal::AddCheckOut(const std::string& tempName, const std::string& workName,
                              const std::string& revisionKey, const std::string& user,
                              const FileStatus& workFile) {
  lines_.push_back(
      Line({"checkout", tempName, workName, revisionKey, user, WorkFileIdentity(workFile)}));
}

void WorkJournal::AddCheckIn(const std::string& workName, const std::string& revisionKey,
                             CheckInAction action, const FileStatus& workFile,
                             const std::string& description, const std::string& previousName) {
  const char* word = action == CheckInAction::Delete     ? "delete"
                     : action == CheckInAction::ReadOnly ? "readonly"
                                                         : "keep";
  std::string line =
      Line({"checkin", workName, revisionKey, word, WorkFileIdentity(workFile), description});
  if (!previousName.empty()) {
    line += '\t';
    line += EscapeField(previousName);
  }
  lines_.push_back(std::move(line));
}

Status WorkJournal::Write(bool durable) {
  if (const std::error_code error = WriteFile(durable)) return Status::SystemFailure(path_, error);
  return Status::Ok();
}

std::error_code WorkJournal::WriteFile(bool durable) {
  std::string text = std::string(kHeader) + "\n" + Line({"project", projectPath_}) + "\n";
  for (const std::string& line : lines_) text += line + "\n";
  if (auto ec = MakeTempDirectory(workDir_)) return ec;
  FileHandle handle;
  // Written in place under the process's own name: a journal cut short by a kill reads as the
  // steps it holds whole (a line without its end is no step).
  if (auto ec =
          handle.Open(path_, kOpenWrite | kOpenCreate | kOpenTruncate | kOpenNoFollow, 0600)) {
    RemoveTempDirectoryIfEmpty(workDir_);
    return ec;
  }
  written_ = true;
  if (auto ec = Fs().Write(handle.get(), text.data(), text.size())) return ec;
  if (durable) {
    if (auto ec = Fs().Sync(handle.get())) return ec;
  }
  if (auto ec = handle.Close()) return ec;
  return durable ? Fs().SyncDirectory(DirectoryPart(path_)) : std::error_code();
}

void WorkJournal::Remove() {
  if (!written_) return;
  Fs().Unlink(path_);
  RemoveTempDirectoryIfEmpty(workDir_);
  written_ = false;
}

std::vector<std::string> RemoveLeftoverTemps(const std::string& dir) {
  std::vector<std::string> removed;
  std::vector<DirEntry> entries;
  const std::string temps = TempDirectory(dir);
  if (Fs().ReadDirectory(temps, entries, false)) return removed;
  for (const DirEntry& entry : entries) {
    if (const auto owner = TempFileOwner(entry.name); owner && OwnerGone(*owner)) {
      if (!Fs().Unlink(temps + entry.name)) removed.push_back(temps + entry.name);
    }
  }
  RemoveTempDirectoryIfEmpty(dir);
  return removed;
}

std::vector<std::string> RecoverWorkDirectory(const std::string& workDir) {
  std::vector<std::string> done;
  std::vector<DirEntry> entries;
  const std::string temps = TempDirectory(workDir);
  if (Fs().ReadDirectory(temps, entries, false)) return done;  // none: nothing was left
  for (const DirEntry& entry : entries) {
    const auto owner = JournalOwner(entry.name);
    if (!owner || !OwnerGone(*owner)) continue;
    Recover(workDir, temps + entry.name, done);
    Fs().Unlink(temps + entry.name);
  }
  for (const std::string& path : RemoveLeftoverTemps(workDir)) {
    done.push_back("removed the temporary file " + path + " of an interrupted command");
  }
  return done;
}

}  // namespace vok
