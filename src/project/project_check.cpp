#include "project/project_check.h"

#include "platform/fs.h"
#include "platform/program_files.h"
#include "project/commands.h"
#include "project/project_transaction.h"
#include "project/work_journal.h"
#include "store/activity_journal.h"
#include "store/error.h"
#include "store/file_lock.h"
#include "store/ini_file.h"
#include "store/project_keys.h"
#include "store/revision.h"
#include "store/sort_order.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace vok {

namespace {

// The description of a revision that a repair records.
constexpr char kUnrecordedDescription[] =
    "Recorded by check --repair: its check-in was interrupted before recording it";
// Temporary files of an older release carry no host: they count as left over after this long.
constexpr std::int64_t kOldTempAgeNs = std::int64_t(3600) * 1000000000;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Folded(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool OwnedByMe(const FileStatus& status) {
  return status.uid == static_cast<unsigned>(::geteuid());
}

class Checker {
 public:
  Checker(const ProjectContext& context, bool repair)
      : context_(context),
        repair_(repair),
        archive_(context.archiveDir),
        work_(context.workDir),
        projectPath_(context.project->FileName()) {}

  CheckReport Run() {
    Interrupted();
    Leftovers(archive_);
    if (!work_.empty() && work_ != archive_) Leftovers(work_);
    ProjectLock();
    Records();
    Journal();
    Permissions();
    return std::move(report_);
  }

 private:
  void Add(std::string kind, std::string path, std::string detail, bool repairable,
           bool repaired = false) {
    report_.findings.push_back(
        {std::move(kind), std::move(path), std::move(detail), repaired, repairable});
  }

  // Runs a repair: marks the finding repaired, or records the failure.
  void Repair(CheckFinding& finding, std::error_code error) {
    if (error) {
      report_.failures.push_back(finding.path + ": " + error.message());
    } else {
      finding.repaired = true;
    }
  }

  void Interrupted() {
    TempDirectories();
    if (work_.empty() || !TempDirectoryRefusal(work_).ok()) return;
    std::vector<DirEntry> entries;
    const std::string temps = TempDirectory(work_);
    if (Fs().ReadDirectory(temps, entries, false)) return;
    bool any = false;
    for (const DirEntry& entry : entries) {
      const auto owner = JournalOwner(entry.name);
      if (!owner) continue;
      const std::string path = temps + entry.name;
      if (OwnerGone(*owner)) {
        // A journal that recovery cannot trust is reported and never acted on; the user's own
        // may be removed (it names nothing that recovery would do), another user's stays.
        const JournalJudgement judgement = JudgeJournal(path, projectPath_);
        if (!judgement.refusal.empty()) {
          const bool removable = judgement.ownedByUser && !judgement.otherProject;
          Add("untrusted-journal", path,
              "a journal that recovery does not act on: " + judgement.refusal +
                  (removable ? "" : " (left as it is)"),
              removable);
          if (repair_ && removable) Repair(report_.findings.back(), Fs().Unlink(path));
          continue;
        }
        any = true;
        if (!repair_) {
          Add("interrupted", path, "an interrupted command left work-file steps to finish", true);
        }
      } else if (owner->host != ThisProcess().host) {
        Add("leftover", path,
            "a journal of a command on host " + owner->host + " (it may still run there)", false);
      }
    }
    if (any && repair_) {
      for (const std::string& line : RecoverWorkDirectory(work_, projectPath_).done) {
        Add("interrupted", work_, line, true, true);
      }
    }
  }

  // Temporary directories that the program must not use: reported, never repaired (another
  // user's choice of where this user's files would go).
  void TempDirectories() {
    for (const std::string* dir : {&archive_, &work_}) {
      if (dir->empty() || (dir == &work_ && work_ == archive_)) continue;
      if (const Status refusal = TempDirectoryRefusal(*dir); !refusal.ok()) {
        Add("temp-directory", TempDirectory(*dir), refusal.message(), false);
      }
    }
  }

  // What interrupted commands left in dir: in its temporary directory, and beside the files
  // where older releases kept their temporaries and lock companions.
  void Leftovers(const std::string& dir) {
    if (TempDirectoryRefusal(dir).ok()) LeftoversIn(TempDirectory(dir));
    LeftoversIn(dir);
    if (repair_) RemoveTempDirectoryIfEmpty(dir);
  }

  void LeftoversIn(const std::string& dir) {
    std::vector<DirEntry> entries;
    if (Fs().ReadDirectory(dir, entries, false)) return;
    // A network client's listing may still show a file its command removed a moment ago: an
    // open goes to the server, which tells.
    const auto gone = [](const std::string& path) {
      FileHandle file;
      return file.Open(Fs(), path, kOpenRead | kOpenNoFollow | kOpenNonBlocking) ==
             std::errc::no_such_file_or_directory;
    };
    for (const DirEntry& entry : entries) {
      const std::string path = dir + entry.name;
      bool repairable = false;
      std::string detail;
      if (const auto owner = TempFileOwner(entry.name)) {
        if (OwnerGone(*owner)) {
          repairable = true;
          detail = "a temporary file of an interrupted command";
        } else if (owner->host != ThisProcess().host) {
          if (gone(path)) continue;
          detail = "a temporary file of a command on host " + owner->host +
                   " (removed there once that command is gone)";
        } else {
          continue;  // a command of this host at work
        }
      } else if (IsTempFileName(entry.name) && !JournalOwner(entry.name)) {
        FileStatus status;
        if (Fs().PathStatus(path, false, status) || status.kind != FileKind::Regular ||
            NowNs() - status.modifiedNs < kOldTempAgeNs) {
          continue;
        }
        repairable = true;
        detail = "a temporary file of an interrupted command of an older release";
      } else if (IsOldLockFileName(entry.name)) {
        FileStatus status;
        if (Fs().PathStatus(path, false, status) || status.kind != FileKind::Regular ||
            status.size != 0) {
          continue;
        }
        repairable = true;
        detail = "the empty lock companion of an older release";
      } else {
        continue;
      }
      Add("leftover", path, detail, repairable);
      if (repair_ && repairable) Repair(report_.findings.back(), Fs().Unlink(path));
    }
  }

  void ProjectLock() {
    const std::string lockPath = FileLock::LockPathFor(projectPath_);
    const auto holder = ReadLockHolder(lockPath);
    if (!holder) return;
    const std::string who = DescribeHolder(*holder, lockPath);
    if (HolderGone(*holder)) {
      Add("project-lock", lockPath, "the project lock of " + who + ", which is gone", true);
      if (repair_) {
        try {
          if (BreakLock(projectPath_, *holder)) report_.findings.back().repaired = true;
        } catch (const Error& e) {
          report_.failures.push_back(e.what());
        }
      }
    } else if (!holder->known && UnreadableLockAbandoned(lockPath)) {
      // What a waiting command would take over after the same wait: a power cut leaves the
      // lock file of the command it stopped without its bytes.
      Add("project-lock", lockPath,
          "a project lock file that names no holder and stays so (left by a command that was "
          "killed or stopped by a power cut)",
          true);
      if (repair_) {
        try {
          if (BreakLock(projectPath_, *holder)) report_.findings.back().repaired = true;
        } catch (const Error& e) {
          report_.failures.push_back(e.what());
        }
      }
    } else if (!holder->known || holder->host != ThisProcess().host) {
      Add("project-lock", lockPath,
          "the project is locked by " + who +
              "; once that process is gone, 'vok-cli break-lock' removes the lock",
          false);
    }
  }

  // The project file is read as the server holds it (not as a client caches it) in every
  // finding below.
  void Records() {
    std::vector<DirEntry> listing;
    if (Fs().ReadDirectory(archive_, listing)) return;
    std::string bytes;
    if (Fs().ReadFreshly(projectPath_, bytes))
      static_cast<void>(Fs().ReadWholeFile(projectPath_, false, bytes));
    const IniSnapshot project = IniSnapshot::Parse(bytes);

    // Revision files by folded file name (a file section matches names without regard to
    // case), and every name in the archive.
    struct RevisionFile {
      std::string name, version;
      bool writable;
    };
    std::map<std::string, std::vector<RevisionFile>> files;
    std::set<std::string> names;
    for (const DirEntry& entry : listing) {
      names.insert(entry.name);
      if (entry.hidden || entry.system || entry.directory) continue;
      const RevisionName split = SplitRevisionName(entry.name);
      if (!split.valid) continue;
      files[Folded(split.fileName)].push_back({entry.name, split.version, !entry.readOnly});
    }

    // A finding is confirmed by the server before it is reported: the listing may be a
    // network client's cached one, and it was read before the project file, while others may
    // publish and record.

    std::set<std::string> recorded;  // folded "file@version" of every recorded version
    std::vector<std::pair<size_t, std::string>> unrecorded;  // finding, revision file name
    for (const std::string& section : project.SectionNames()) {
      if (IsReservedSection(section)) continue;
      const auto found = files.find(Folded(section));
      for (const std::string& version : project.ReadSection(section)) {
        recorded.insert(Folded(section) + "@" + Folded(version));
        const bool present =
            found != files.end() &&
            std::any_of(found->second.begin(), found->second.end(), [&](const RevisionFile& f) {
              return Folded(f.version) == Folded(version);
            });
        if (!present && !Fs().OnServer(archive_ + section + "@" + version)) {
          Add("recorded-without-file", archive_ + section + "@" + version,
              "version " + version + " of " + section +
                  " is recorded but its revision file is "
                  "missing",
              false);
        }
      }
    }
    for (const auto& [folded, revisions] : files) {
      for (const RevisionFile& f : revisions) {
        const bool isRecorded = recorded.count(folded + "@" + Folded(f.version)) > 0;
        const std::string path = archive_ + f.name;
        if (!isRecorded && !f.writable && Fs().OnServer(path)) {
          // Most often a check-in that was interrupted between publishing the revision and
          // recording it, after its work file changed: the revision may be the only copy of
          // its bytes, so a repair records it rather than removing it.
          const bool recordable =
              CheckInRefusal(SplitRevisionName(f.name).fileName, f.version).ok();
          Add("file-without-record", path,
              "a revision file that the project file does not record (listed without a "
              "description)",
              recordable);
          if (recordable) unrecorded.push_back({report_.findings.size() - 1, f.name});
        } else if (isRecorded && f.writable) {
          Add("writable-revision", path,
              "a recorded revision that is writable, so the archive list does not show it", true);
          if (repair_) Repair(report_.findings.back(), Fs().SetReadOnly(path, true));
        }
      }
    }

    RecordUnrecorded(unrecorded);

    std::vector<std::string> orphanLocks;
    for (const std::string& line : project.ReadSectionValues(kLocksSection)) {
      const std::string key = line.substr(0, line.find('='));
      if (!SplitRevisionKey(key) || names.count(key) || Fs().OnServer(archive_ + key)) {
        continue;
      }
      Add("lock-without-revision", archive_ + key,
          "a lock (" + line.substr(line.find('=') + 1) + ") on a revision that has no file", true);
      orphanLocks.push_back(key);
    }
    if (repair_ && !orphanLocks.empty()) {
      const size_t first = report_.findings.size() - orphanLocks.size();
      try {
        ProjectTransaction transaction(context_);
        for (const std::string& key : orphanLocks) {
          // Only while the revision is still missing: a check-in may have brought it meanwhile.
          if (Fs().OnServer(archive_ + key)) continue;
          const std::string holder = transaction.Document().ReadString(kLocksSection, key, "");
          transaction.Document().DeleteKey(kLocksSection, key);
          const RevisionName revision = SplitRevisionName(key);
          ActivityEvent event;
          event.kind = holder == context_.currentUser ? ActivityKind::Unlock : ActivityKind::Break;
          event.file = revision.fileName;
          event.version = revision.version;
          event.holder = holder;
          event.text = "the revision has no file (check --repair)";
          transaction.Record(std::move(event));
        }
        transaction.Commit();
        for (size_t i = first; i < report_.findings.size(); ++i) {
          report_.findings[i].repaired = true;
        }
      } catch (const Error& e) {
        report_.failures.push_back(e.what());
      }
    }
  }

  // Records the revision files of findings that the project file does not record, in one
  // transaction, each with a description that says how it came to be recorded. A file is
  // recorded only while it is still a read-only regular file without a record.
  void RecordUnrecorded(const std::vector<std::pair<size_t, std::string>>& unrecorded) {
    if (!repair_ || unrecorded.empty()) return;
    try {
      ProjectTransaction transaction(context_);
      IniDocument& project = transaction.Document();
      std::vector<size_t> done;
      for (const auto& [finding, name] : unrecorded) {
        const RevisionName revision = SplitRevisionName(name);
        FileStatus status;
        if (Fs().PathStatus(archive_ + name, false, status) || status.kind != FileKind::Regular ||
            status.HasWriteBit()) {
          continue;
        }
        bool isRecorded = false;
        for (const std::string& version : project.ReadSection(revision.fileName)) {
          isRecorded = isRecorded || Folded(version) == Folded(revision.version);
        }
        if (isRecorded) continue;
        project.WriteString(revision.fileName, revision.version, kUnrecordedDescription);
        ActivityEvent event;
        event.kind = ActivityKind::CheckIn;
        event.file = revision.fileName;
        event.version = revision.version;
        event.text = kUnrecordedDescription;
        transaction.Record(std::move(event));
        done.push_back(finding);
      }
      transaction.Commit();
      for (size_t finding : done) report_.findings[finding].repaired = true;
    } catch (const Error& e) {
      report_.failures.push_back(e.what());
    }
  }

  // What the activity journal says that the project file and the archive do not: locks it
  // cannot explain, events of revisions that are gone. Notes only; the journal is never changed.
  void Journal() {
    std::string bytes;
    if (Fs().ReadFreshly(projectPath_, bytes))
      static_cast<void>(Fs().ReadWholeFile(projectPath_, false, bytes));
    const IniSnapshot project = IniSnapshot::Parse(bytes);
    std::vector<std::pair<std::string, std::string>> locks;
    for (const std::string& line : project.ReadSectionValues(kLocksSection)) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos || eq + 1 == line.size()) continue;
      locks.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    const std::string journal = ActivityPath(projectPath_);
    Status read;
    const auto details = ReadLockDetails(projectPath_, locks, &read);
    std::map<std::string, size_t> gone;  // key -> events about it
    if (read.ok()) {
      std::map<std::string, bool> exists;
      read = ReadActivityBackward(projectPath_, [&](const ActivityEvent& event) {
        if (event.kind == ActivityKind::Create || event.version.empty()) return true;
        const std::string key = event.Key();
        auto found = exists.find(key);
        if (found == exists.end()) {
          // A key that could name a path elsewhere is no revision of this archive.
          const bool safe = RevisionPathRefusal(event.file, event.version).ok();
          found = exists.emplace(key, safe && Fs().FileExists(archive_ + key)).first;
        }
        if (!found->second) ++gone[key];
        return true;
      });
    }
    if (!read.ok()) {
      Add("journal", journal,
          "the activity journal cannot be read (" + read.code().message() +
              "): lock details and notices are missing",
          false);
      report_.findings.back().note = true;
      return;
    }
    for (const auto& [key, user] : locks) {
      const auto found = details.find(key);
      if (found != details.end() && found->second.known) continue;
      Add("unexplained-lock", archive_ + key,
          "the lock of " + user +
              " has no check-out in the activity journal (taken by a program that keeps no "
              "journal, or before the journal began)",
          false);
      report_.findings.back().note = true;
    }
    for (const auto& [key, count] : gone) {
      Add("journal-without-revision", journal,
          std::to_string(count) + (count == 1 ? " event" : " events") +
              " of the activity journal name " + key + ", which no longer exists",
          false);
      report_.findings.back().note = true;
    }
  }

  void Permissions() {
    FileStatus dir;
    if (Fs().PathStatus(DirectoryOrCurrent(archive_), true, dir) ||
        dir.kind != FileKind::Directory || !(dir.mode & 0020)) {
      return;  // not shared by a group: nothing to keep open
    }
    if (dir.mode & 01000) {
      Add("permissions", archive_,
          "the archive directory has the sticky bit: a user cannot replace the project file "
          "or a revision that another user created (remove it with chmod -t)",
          false);
    }
    if (!(dir.mode & 02000)) {
      Add("permissions", archive_,
          "the archive directory is group-writable without the setgid bit: new files get each "
          "user's own group instead of the directory's (set it with chmod g+s)",
          false);
    }
    auto needs = [&](const std::string& path, unsigned bits, const std::string& what) {
      FileStatus status;
      if (Fs().PathStatus(path, false, status) || status.kind != FileKind::Regular) return;
      const bool wrongGroup = (dir.mode & 02000) && status.gid != dir.gid;
      if ((status.mode & bits) == bits && !wrongGroup) return;
      const bool mine = OwnedByMe(status);
      std::string detail = what;
      if (wrongGroup) detail += "; it belongs to another group than the archive directory";
      if (!mine) detail += " (ask its owner, user number " + std::to_string(status.uid) + ")";
      Add("permissions", path, detail, mine && (status.mode & bits) != bits);
      if (repair_ && mine && (status.mode & bits) != bits) {
        Repair(report_.findings.back(), Fs().SetPathMode(path, status.mode | bits));
      }
    };
    needs(projectPath_, 0060, "the project file is not readable and writable by the group");
    // Every member's command appends its events to the journal: one the group cannot write
    // loses them.
    needs(ActivityPath(projectPath_), 0060,
          "the activity journal is not readable and writable by the group (their commands' "
          "events would be lost)");
    FileStatus temp;
    const std::string tempDir = TempDirectory(archive_);
    if (!Fs().PathStatus(tempDir, false, temp) && temp.kind == FileKind::Directory &&
        (temp.mode & 0070) != 0070) {
      const bool mine = OwnedByMe(temp);
      Add("permissions", tempDir,
          "the temporary directory is not open to the group, so their commands cannot work" +
              std::string(mine ? ""
                               : " (ask its owner, user number " + std::to_string(temp.uid) + ")"),
          mine);
      if (repair_ && mine) {
        Repair(report_.findings.back(),
               Fs().SetPathMode(tempDir, temp.mode | 0070 | (dir.mode & 02000)));
      }
    }
    std::vector<DirEntry> listing;
    if (Fs().ReadDirectory(archive_, listing)) return;
    for (const DirEntry& entry : listing) {
      if (entry.hidden || entry.system || entry.directory) continue;
      if (!SplitRevisionName(entry.name).valid) continue;
      needs(archive_ + entry.name, 0040, "a revision that the group cannot read");
    }
  }

  const ProjectContext& context_;
  bool repair_;
  std::string archive_;
  std::string work_;
  std::string projectPath_;
  CheckReport report_;
};

}  // namespace

bool CheckReport::Clean() const {
  return failures.empty() && std::all_of(findings.begin(), findings.end(),
                                         [](const CheckFinding& f) { return f.note; });
}

bool CheckReport::AllRepaired() const {
  return failures.empty() &&
         std::all_of(findings.begin(), findings.end(),
                     [](const CheckFinding& f) { return f.repaired || f.note; });
}

CheckReport CheckProject(const ProjectContext& context, bool repair) {
  return Checker(context, repair).Run();
}

}  // namespace vok
