#include "project/work_journal.h"

#include "platform/program_files.h"
#include "store/field_line.h"
#include "store/ini_file.h"
#include "store/project_keys.h"

#include <unistd.h>

#include <algorithm>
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
  if (recorded == WorkFileIdentity(now)) return true;
  // A journal left by a release that named no device: "<inode>:<size>:<ns>".
  if (now.kind == FileKind::Missing || std::count(recorded.begin(), recorded.end(), ':') != 2) {
    return false;
  }
  return recorded == std::to_string(now.inode) + ":" + std::to_string(now.size) + ":" +
                         std::to_string(now.modifiedNs);
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::string x, y;
  return !Fs().ReadWholeFile(a, true, x) && !Fs().ReadWholeFile(b, true, y) && x == y;
}

bool HoldsControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// A name that stays inside the directory it is joined to: not empty, no "/", not "." or "..",
// no control character.
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         !HoldsControl(name);
}

// A revision key "<file>@<version>" of the work file workName that names a file of the archive.
bool PlainKey(const std::string& key, const std::string& workName) {
  const std::optional<RevisionKeyParts> parts = SplitRevisionKey(key);
  return parts && parts->file == workName && PlainName(parts->version) &&
         parts->version.find('@') == std::string_view::npos;
}

// A temporary file name of the program (the journal names only its own temporaries).
bool PlainTempName(const std::string& name) {
  return PlainName(name) && TempFileOwner(name).has_value();
}

// Whether a and b name the same project file: the same file when both exist, else the same
// absolute path.
bool SameProjectFile(const std::string& a, const std::string& b) {
  FileStatus x, y;
  const bool statusA = !Fs().PathStatus(a, true, x), statusB = !Fs().PathStatus(b, true, y);
  if (statusA && statusB && x.kind != FileKind::Missing && y.kind != FileKind::Missing) {
    return x.SameFile(y);
  }
  return AbsolutePath(a) == AbsolutePath(b);
}

// Why a step of a journal is not one this program writes; empty when it is.
std::string StepRefusal(const std::vector<std::string>& f) {
  if (f[0] == "checkout" && f.size() == 6) {
    if (!PlainTempName(f[1])) return "it names a temporary file that is not the program's";
    if (!PlainName(f[2])) return "it names a work file outside the work directory";
    if (!PlainKey(f[3], f[2])) return "it names a revision outside the archive";
    return {};
  }
  if (f[0] == "checkin" && (f.size() == 6 || f.size() == 7)) {
    if (!PlainName(f[1])) return "it names a work file outside the work directory";
    if (!PlainKey(f[2], f[1])) return "it names a revision outside the archive";
    if (f[3] != "keep" && f[3] != "readonly" && f[3] != "delete") {
      return "it holds a step this program does not write";
    }
    if (f.size() == 7 && !PlainTempName(f[6])) {
      return "it names a temporary file that is not the program's";
    }
    return {};
  }
  return "it holds a step this program does not write";
}

// The steps of a journal that recovery may act on.
struct TrustedJournal {
  std::vector<std::vector<std::string>> steps;  // "checkout" and "checkin" lines, as fields
};

// Reads the journal at path (never through a link, at most kMostJournalBytes) and judges it for
// a command of the project file projectPath. Empty when it is this user's own journal of that
// project, which no one else could have written, and every step names only plain names inside
// the work directory and the archive; journal then holds its steps.
JournalJudgement Judge(const std::string& path, const std::string& projectPath,
                       TrustedJournal& journal) {
  JournalJudgement judgement;
  std::string text;
  FileStatus status;
  if (const std::error_code error =
          Fs().ReadWholeFileAtMost(path, true, kMostJournalBytes, text, &status)) {
    FileStatus entry;  // the name itself: a link of this user's may be removed
    judgement.ownedByUser = !Fs().PathStatus(path, false, entry) &&
                            entry.kind != FileKind::Missing &&
                            entry.uid == static_cast<unsigned>(::geteuid());
    judgement.refusal =
        error == std::errc::too_many_symbolic_link_levels ? "it is a symbolic link"
        : error == std::errc::file_too_large
            ? "it is larger than a journal can be (" + std::to_string(kMostJournalBytes) + " bytes)"
        : error == std::errc::invalid_argument || error == std::errc::is_a_directory
            ? "it is no regular file"
            : "it cannot be read (" + error.message() + ")";
    return judgement;
  }
  judgement.ownedByUser = status.uid == static_cast<unsigned>(::geteuid());
  if (!judgement.ownedByUser) {
    judgement.refusal = "it belongs to user number " + std::to_string(status.uid) + ", not to you";
    return judgement;
  }
  if (status.mode & 0022) {
    judgement.refusal = "others may write it";
    return judgement;
  }
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // a line cut short is no step
    lines.push_back(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
  }
  if (lines.empty()) return judgement;  // killed before its first line: nothing to do
  if (lines[0] != kHeader) {
    judgement.refusal = "it is no journal of this program";
    return judgement;
  }
  bool projectSeen = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f = Fields(lines[i]);
    if (f[0] == "project" && f.size() == 2 && !projectSeen) {
      projectSeen = true;
      if (!SameProjectFile(f[1], projectPath)) {
        judgement.otherProject = true;
        judgement.refusal = "it belongs to the project " + f[1] + ", not to " + projectPath;
        return judgement;
      }
      continue;
    }
    if (!projectSeen) {
      judgement.refusal = "it names no project file";
      return judgement;
    }
    if (std::string why = StepRefusal(f); !why.empty()) {
      judgement.refusal = std::move(why);
      return judgement;
    }
    journal.steps.push_back(std::move(f));
  }
  return judgement;
}

// Copies the file at from to the first free name of base, base-2, ... base-9 (never replacing a
// file). Returns the name used, empty when none could be.
std::string KeepAside(const std::string& from, const std::string& base) {
  for (int n = 1; n <= 9; ++n) {
    const std::string to = n == 1 ? base : base + "-" + std::to_string(n);
    FileStatus standing;
    if (Fs().PathStatus(to, false, standing) || standing.kind != FileKind::Missing) continue;
    if (!Fs().CopyFile(from, to)) return to;
  }
  return {};
}

// Carries out the steps of a journal of a gone process, judged trustworthy for the project file
// projectPath. Nothing is done through a symbolic link: a work file, revision or temporary that
// is one is left as it is.
void Recover(const std::string& workDir, const std::string& projectPath,
             const TrustedJournal& journal, std::vector<std::string>& done) {
  std::optional<IniSnapshot> project;
  auto records = [&]() -> const IniSnapshot& {
    if (!project) {
      // As the server holds it: a decision on a revision must not rest on a client's cache.
      std::string bytes;
      if (Fs().ReadFreshly(projectPath, bytes))
        static_cast<void>(Fs().ReadWholeFile(projectPath, false, bytes));
      project = IniSnapshot::Parse(bytes);
    }
    return *project;
  };
  const std::string archiveDir = DirectoryPart(projectPath);
  const unsigned me = static_cast<unsigned>(::geteuid());

  for (const std::vector<std::string>& f : journal.steps) {
    if (f[0] == "checkout") {
      const std::string temp = TempDirectory(workDir) + f[1], work = workDir + f[2];
      const std::string& key = f[3];
      const std::string& user = f[4];
      FileStatus tempStatus, workStatus;
      if (Fs().PathStatus(temp, false, tempStatus) || tempStatus.kind != FileKind::Regular) {
        continue;  // replaced already, or never prepared
      }
      static_cast<void>(Fs().PathStatus(work, false, workStatus));
      if (workStatus.kind != FileKind::Missing && workStatus.kind != FileKind::Regular) {
        static_cast<void>(Fs().Unlink(temp));
        done.push_back("left " + work + " as it is: it is no regular file (the check-out of " +
                       key + " was interrupted)");
        continue;
      }
      // Only a copy this user made, which no one else could have changed, becomes the work file.
      const bool ownCopy = tempStatus.uid == me && !(tempStatus.mode & 0022);
      const bool locked = !user.empty() && records().ReadString(kLocksSection, key, "") == user;
      if (ownCopy && locked && SameIdentity(f[5], workStatus) && !Fs().Rename(temp, work, true)) {
        done.push_back("finished the interrupted check-out of " + key + " into " + work);
        continue;
      }
      static_cast<void>(Fs().Unlink(temp));
      done.push_back(locked ? "left " + work + " as it is: it changed after the check-out of " +
                                  key + " was interrupted (the lock stays recorded)"
                            : "undid the interrupted check-out of " + key +
                                  " (its lock was not recorded)");
    } else if (f[0] == "checkin") {
      const std::string work = workDir + f[1];
      const std::string& key = f[2];
      const std::string& action = f[3];
      FileStatus workStatus;
      if (Fs().PathStatus(work, false, workStatus)) continue;
      const bool workUnchanged =
          workStatus.kind == FileKind::Regular && SameIdentity(f[4], workStatus);
      const RevisionKeyParts parts = *SplitRevisionKey(key);  // a plain key: StepRefusal
      const std::string revision = archiveDir + key;
      const std::string file(parts.file), version(parts.version);
      bool versionRecorded = false;
      for (const std::string& v : records().ReadSection(file)) {
        versionRecorded = versionRecorded || v == version;
      }
      if (!versionRecorded) {
        // Published but never recorded: the check-in did not happen. While the work file still
        // holds the bytes the revision is taken back, and the check-in can simply be run again.
        // Otherwise the revision may be the only copy of those bytes: it stays, and is said.
        FileStatus standing;
        if (Fs().PathStatus(revision, false, standing) || standing.kind != FileKind::Regular) {
          continue;
        }
        if (workUnchanged && SameBytes(revision, work)) {
          if (!Fs().Unlink(revision)) {
            done.push_back("took back " + key + ", which an interrupted check-in put into the " +
                           "archive without recording it (" + work + " still holds it)");
          }
          continue;
        }
        done.push_back("kept " + key + ", which an interrupted check-in put into the archive " +
                       "without recording it: " + work + " no longer holds its bytes, so it " +
                       "is their only copy ('vok-cli check --repair' records it)");
        continue;
      }
      // An overwritten version is recorded already, with its old description.
      const bool recorded = records().ReadString(file, version, "") == f[5];
      if (!recorded && f.size() == 7) {
        // The overwrite died before its record: the old revision goes back under its name. The
        // new bytes stay in the work file; when it changed since, they are kept beside it first.
        const std::string previous = TempDirectory(archiveDir) + f[6];
        FileStatus kept;
        if (Fs().PathStatus(previous, false, kept) || kept.kind != FileKind::Regular) continue;
        std::string aside;
        // (Killed before the new bytes took the name, the revision still holds the old ones.)
        if (!(workUnchanged && SameBytes(revision, work)) && !SameBytes(revision, previous)) {
          aside = KeepAside(revision, work + "@" + version + ".unrecorded");
          if (aside.empty()) continue;  // nowhere to keep them: all stays as it is
        }
        if (!Fs().Rename(previous, revision, true)) {
          done.push_back("put the old " + key + " back, which an interrupted check-in had " +
                         "replaced without recording it (" +
                         (aside.empty() ? work + " still holds the new one)"
                                        : "the new one is kept as " + aside + ")"));
        }
        continue;
      }
      if (!workUnchanged) continue;  // changed since: its bytes may be in no revision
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
  return std::to_string(status.device) + ":" + std::to_string(status.inode) + ":" +
         std::to_string(status.size) + ":" + std::to_string(status.modifiedNs);
}

bool WorkFileUnchanged(const FileStatus& before, const FileStatus& now) {
  return before.kind != FileKind::Missing && WorkFileIdentity(before) == WorkFileIdentity(now);
}

WorkJournal::WorkJournal(std::string workDir, std::string projectPath)
    : workDir_(std::move(workDir)),
      path_(TempDirectory(workDir_) + JournalFileName()),
      projectPath_(std::move(projectPath)),
      text_(std::string(kHeader) + "\n" + Line({"project", projectPath_}) + "\n") {}

WorkJournal::~WorkJournal() {
  Remove();
}

void WorkJournal::AddCheckOut(const std::string& tempName, const std::string& workName,
                              const std::string& revisionKey, const std::string& user,
                              const FileStatus& workFile) {
  text_ += Line({"checkout", tempName, workName, revisionKey, user, WorkFileIdentity(workFile)});
  text_ += '\n';
  ++steps_;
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
  text_ += line;
  text_ += '\n';
  ++steps_;
}

Status WorkJournal::Write(bool durable) {
  if (const std::error_code error = WriteFile(durable)) return Status::SystemFailure(path_, error);
  return Status::Ok();
}

std::error_code WorkJournal::WriteFile(bool durable) {
  FileHandle handle;
  // Written in place under the process's own name: a journal cut short by a kill reads as the
  // steps it holds whole (a line without its end is no step). A temporary directory that was
  // removed as empty by another process meanwhile is made again once.
  for (int attempt = 0;; ++attempt) {
    if (auto ec = MakeTempDirectory(workDir_)) return ec;
    const std::error_code ec =
        handle.Open(path_, kOpenWrite | kOpenCreate | kOpenTruncate | kOpenNoFollow, 0600);
    if (!ec) break;
    if (ec == std::errc::no_such_file_or_directory && attempt == 0) {
      TempDirectoryGone(workDir_);
      continue;
    }
    RemoveTempDirectoryIfEmpty(workDir_);
    return ec;
  }
  written_ = true;
  if (auto ec = Fs().Write(handle.get(), text_.data(), text_.size())) return ec;
  if (durable) {
    if (auto ec = Fs().Sync(handle.get())) return ec;
  }
  if (auto ec = handle.Close()) return ec;
  return durable ? Fs().SyncDirectory(DirectoryPart(path_)) : std::error_code();
}

void WorkJournal::Remove() {
  if (!written_) return;
  static_cast<void>(Fs().Unlink(path_));
  RemoveTempDirectoryIfEmpty(workDir_);
  written_ = false;
}

std::vector<std::string> RemoveLeftoverTemps(const std::string& dir) {
  std::vector<std::string> removed;
  std::vector<DirEntry> entries;
  if (!TempDirectoryRefusal(dir).ok()) return removed;  // not this program's to clean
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

JournalJudgement JudgeJournal(const std::string& journalPath, const std::string& projectPath) {
  TrustedJournal journal;
  return Judge(journalPath, projectPath, journal);
}

Recovery RecoverWorkDirectory(const std::string& workDir, const std::string& projectPath) {
  Recovery recovery;
  std::vector<DirEntry> entries;
  if (!TempDirectoryRefusal(workDir).ok()) return recovery;  // said by the command
  const std::string temps = TempDirectory(workDir);
  if (Fs().ReadDirectory(temps, entries, false)) return recovery;  // none: nothing was left
  for (const DirEntry& entry : entries) {
    const auto owner = JournalOwner(entry.name);
    if (!owner || !OwnerGone(*owner)) continue;
    TrustedJournal journal;
    const JournalJudgement judgement = Judge(temps + entry.name, projectPath, journal);
    if (!judgement.refusal.empty()) {
      recovery.refused.push_back("left the journal " + temps + entry.name +
                                 " alone: " + judgement.refusal);
      continue;
    }
    Recover(workDir, projectPath, journal, recovery.done);
    static_cast<void>(Fs().Unlink(temps + entry.name));
  }
  for (const std::string& path : RemoveLeftoverTemps(workDir)) {
    recovery.done.push_back("removed the temporary file " + path + " of an interrupted command");
  }
  return recovery;
}

}  // namespace vok
