#include "project/commands.h"

#include "platform/fs.h"
#include "platform/program_files.h"
#include "platform/side_by_side.h"
#include "project/archive_rows.h"
#include "project/project_transaction.h"
#include "project/prompts.h"
#include "project/work_journal.h"
#include "store/activity_journal.h"
#include "store/codepage.h"
#include "store/error.h"
#include "store/ini_document.h"
#include "store/ini_file.h"
#include "store/ini_rules.h"
#include "store/ini_transaction.h"
#include "store/project_keys.h"
#include "store/revision.h"
#include "store/sort_order.h"
#include "store/time_text.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace vok {

const char kNoLocks[] = "No locks";
const char kInitialRevision[] = "Inital revison";

namespace {

constexpr std::string_view kFirstVersion = "1.0";

bool BeginsOrEndsWithBlank(std::string_view text) {
  return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

std::string Quoted(std::string_view text) {
  return QuotedText(text, '"');
}

// The part of a row's text that names the revision. The archive directory text is left out: an
// "@" in the directory's own path must not cut the name.
std::string_view BareRevisionText(const ProjectContext& context, const std::string& revisionText) {
  const std::string& dir = context.archiveDir;
  if (!dir.empty() && revisionText.starts_with(dir)) {
    return std::string_view(revisionText).substr(dir.size());
  }
  return revisionText;
}

RevisionName SplitRevisionText(const ProjectContext& context, const std::string& revisionText) {
  return SplitRevisionName(BareRevisionText(context, revisionText));
}

// Why the revision of a row's text must not be copied (see RevisionPathRefusal). The version is
// everything after the first "@", so a version holding "/" is seen here whatever the split
// makes of it.
Status CopyRefusal(const ProjectContext& context, const std::string& revisionText) {
  const RevisionName revision = SplitRevisionName(BareRevisionText(context, revisionText));
  if (!revision.valid) return Status::Ok();
  return RevisionPathRefusal(revision.fileName, revision.version);
}

std::string RevisionKey(const RevisionName& revision) {
  return revision.fileName + "@" + revision.version;
}

std::string WorkPath(const ProjectContext& context, const RevisionName& revision) {
  return context.workDir + revision.fileName;
}

// The versions of fileName's locks, in the order of LOCKS; kNoLocks alone when there is none.
std::vector<std::string> LockedVersions(const IniReader& project, const std::string& fileName,
                                        bool& none, std::vector<std::string>& holders) {
  std::vector<std::string> versions;
  holders.clear();
  for (const std::string& line :
       project.ReadSectionValuesWithPrefix(kLocksSection, fileName + "@")) {
    const size_t equals = line.find('=');
    const std::string key = line.substr(0, equals);
    const std::optional<RevisionKeyParts> parts = SplitRevisionKey(key);
    if (!parts || parts->file != fileName) continue;
    versions.emplace_back(parts->version);
    holders.push_back(equals == std::string::npos ? std::string() : line.substr(equals + 1));
  }
  none = versions.empty();
  if (none) {
    versions.push_back(kNoLocks);
    holders.emplace_back();
  }
  return versions;
}

// Of the versions and holders of LockedVersions, the latest version that user locks; empty when
// user locks none (kNoLocks has no holder).
std::string UsersLatestLock(const std::vector<std::string>& versions,
                            const std::vector<std::string>& holders, const std::string& user) {
  std::string latest;
  for (size_t i = 0; i < versions.size() && i < holders.size(); ++i) {
    if (!holders[i].empty() && holders[i] == user &&
        (latest.empty() || CompareVersions(versions[i], latest) > 0)) {
      latest = versions[i];
    }
  }
  return latest;
}

}  // namespace

Status CheckInFileNameRefusal(const std::string& fileName) {
  const std::string start = "The file name " + Quoted(fileName) + " cannot be checked in: ";
  if (fileName.empty()) return Status::Refused("A file without a name cannot be checked in");
  if (IsProgramFileName(fileName))
    return Status::Refused(start + "it is a file of the program's own");
  if (fileName.find('@') != std::string::npos) return Status::Refused(start + "it holds \"@\"");
  if (fileName.find('[') != std::string::npos || fileName.find(']') != std::string::npos) {
    return Status::Refused(start + "it holds \"[\" or \"]\"");
  }
  if (fileName.find('=') != std::string::npos) return Status::Refused(start + "it holds \"=\"");
  if (HoldsControlCharacter(fileName))
    return Status::Refused(start + "it holds a control character");
  if (BeginsOrEndsWithBlank(fileName))
    return Status::Refused(start + "it begins or ends with a blank");
  for (const char* reserved : {kProjectSection, kLocksSection, kLabelsSection}) {
    if (SameTextIgnoreCase(fileName, reserved)) {
      return Status::Refused(start + "it names the project file's own section " + reserved);
    }
  }
  if (!Utf8ToCp1252(fileName)) return Status::Refused(NotRepresentableMessage(fileName));
  return Status::Ok();
}

Status CheckInVersionRefusal(const std::string& version) {
  const std::string start = "The version " + Quoted(version) + " cannot be used: ";
  if (version.empty()) return Status::Refused("The version must not be empty");
  if (version.find_first_not_of('0') == std::string::npos) {
    return Status::Refused(start + "it is made only of the digit 0");
  }
  if (version.find('/') != std::string::npos) return Status::Refused(start + "it holds \"/\"");
  if (version.find('=') != std::string::npos) return Status::Refused(start + "it holds \"=\"");
  if (HoldsControlCharacter(version))
    return Status::Refused(start + "it holds a control character");
  if (BeginsOrEndsWithBlank(version))
    return Status::Refused(start + "it begins or ends with a blank");
  if (!Utf8ToCp1252(version)) return Status::Refused(NotRepresentableMessage(version));
  return Status::Ok();
}

Status CheckInDescriptionRefusal(const std::string& description) {
  if (description.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return Status::Refused("The description cannot be recorded: it holds a line break");
  }
  if (!Utf8ToCp1252(description)) return Status::Refused(NotRepresentableMessage(description));
  return Status::Ok();
}

Status CheckInRefusal(const std::string& fileName, const std::string& version) {
  Status refusal = CheckInFileNameRefusal(fileName);
  if (refusal.ok()) refusal = CheckInVersionRefusal(version);
  return refusal;
}

Status RevisionPathRefusal(const std::string& fileName, const std::string& version) {
  const std::string start =
      "The revision " + Quoted(fileName + "@" + version) + " cannot be copied: ";
  if (fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos) {
    return Status::Refused(start + "its file name would name a directory");
  }
  if (version.find('/') != std::string::npos) {
    return Status::Refused(start +
                           "its version holds \"/\" and would name a file outside the archive");
  }
  if (fileName.find('\0') != std::string::npos || version.find('\0') != std::string::npos) {
    return Status::Refused(start + "it holds a zero byte");
  }
  return Status::Ok();
}

Status WorkFileRefusal(const std::string& workPath) {
  const std::string name = NamePart(workPath);
  FileStatus status;
  if (Fs().PathStatus(workPath, false, status) || status.kind == FileKind::Missing)
    return Status::Ok();
  if (status.kind == FileKind::SymbolicLink) {
    return Status::Refused(
        "The file " + Quoted(name) +
        " cannot be checked in: it is a symbolic link (only regular files are checked in)");
  }
  if (status.kind != FileKind::Regular) {
    return Status::Refused("The file " + Quoted(name) +
                           " cannot be checked in: it is no regular file");
  }
  return Status::Ok();
}

std::string RevisionText(const ProjectContext& context, const std::string& fileName,
                         const std::string& version) {
  return context.archiveDir + fileName + "@" + version;
}

std::string ActingUser(const ProjectContext& context) {
  return context.currentUser.empty() ? ThisProcess().user : context.currentUser;
}

// What the activity journal knows of holder's lock on key (unknown where it knows nothing).
static LockDetail DetailOfLock(const ProjectContext& context, const std::string& key,
                               const std::string& holder) {
  auto details = ReadLockDetails(context.project->FileName(), {{key, holder}});
  const auto found = details.find(key);
  return found == details.end() ? LockDetail() : std::move(found->second);
}

void ShowLockedRefusal(const ProjectContext& context, const std::string& key,
                       const std::string& holder) {
  context.prompts->ShowErrorWithDetail("The file is locked by " + holder,
                                       DescribeLockDetail(DetailOfLock(context, key, holder)));
}

namespace {

// Refuses the command (vok::Error) when a temporary directory it would write into is not one
// this program may use (a link, or another user's where no group shares the directory).
void RequireTrustedTempDirectories(const ProjectContext& context) {
  for (const std::string* dir : {&context.archiveDir, &context.workDir}) {
    if (dir->empty()) continue;
    if (const Status refusal = TempDirectoryRefusal(*dir); !refusal.ok()) {
      throw Error(refusal.message());
    }
  }
}

// Finishes or undoes what an interrupted command left in the work directory, and says so; says
// too which journals it left alone because it cannot trust them.
void Recover(const ProjectContext& context) {
  RequireTrustedTempDirectories(context);
  const Recovery recovery = RecoverWorkDirectory(context.workDir, context.project->FileName());
  if (!recovery.refused.empty()) {
    std::string text = "Not trusted, so not acted on: ";
    for (size_t i = 0; i < recovery.refused.size(); ++i) {
      text += (i ? "; " : "") + recovery.refused[i];
    }
    context.prompts->Item("");
    context.prompts->ShowInformation(text);
  }
  if (recovery.done.empty()) return;
  std::string text = "An interrupted command was finished or undone first: ";
  for (size_t i = 0; i < recovery.done.size(); ++i) text += (i ? "; " : "") + recovery.done[i];
  context.prompts->Item("");
  context.prompts->ShowInformation(text);
}

// The sections of the project file that a command's questions read, as they are now (see
// ReadIniSections): reads and changes of those sections give what they give on the whole file,
// and a command on a few files of a big project reads no further than their sections stand. A
// missing file reads as empty. One that cannot be read ends the command (vok::Error): questions
// asked from an empty reading would offer no locks to release and propose versions that exist.
IniDocument ReadProject(const IniFile& project, const std::vector<std::string>& sections) {
  std::string bytes;
  if (const Status read = ReadIniSections(project.FileName(), sections, bytes); !read.ok()) {
    throw Error("Unable to read " + project.FileName(), read.code().message());
  }
  return IniDocument(std::move(bytes));
}

// An event of the activity journal about revision (time, user and host come with Record).
ActivityEvent Event(ActivityKind kind, const RevisionName& revision, std::string text = {}) {
  ActivityEvent event;
  event.kind = kind;
  event.file = revision.fileName;
  event.version = revision.version;
  event.text = std::move(text);
  return event;
}

std::vector<ItemResult> Results(size_t count) {
  return std::vector<ItemResult>(count);
}

// The items of revisionTexts that name a revision, in order; each one's result is named by its
// key ("file@version"). The others are passed over, their results left as they are.
std::vector<size_t> RevisionItems(const ProjectContext& context,
                                  const std::vector<std::string>& revisionTexts,
                                  std::vector<ItemResult>& results) {
  std::vector<size_t> items;
  for (size_t i = 0; i < revisionTexts.size(); ++i) {
    const RevisionName revision = SplitRevisionText(context, revisionTexts[i]);
    if (!revision.valid) continue;
    results[i].name = RevisionKey(revision);
    items.push_back(i);
  }
  return items;
}

Outcome FirstOutcome(const std::vector<ItemResult>& results) {
  return results.empty() ? Outcome::Skipped : results.front().outcome;
}

// Appends events that go with no change of the project file (copy-out), under the project lock
// all the same so that no other writer's line is torn. A failure is said once, as information.
void JournalUnderLock(const ProjectContext& context, const ActivityLines& events) {
  if (events.empty()) return;
  std::string why;
  try {
    PromptsWaiter waiter(*context.prompts, context.lockWait);
    const std::string target = IniWriteTarget(context.project->FileName());
    FileLock lock = FileLock::Acquire(target, &waiter);
    if (const Status appended = AppendActivity(target, events); !appended.ok()) {
      why = appended.code().message();
    }
  } catch (const Error& e) {
    why = e.what();
  }
  if (why.empty()) return;
  context.prompts->Item("");
  context.prompts->ShowInformation("The activity journal " +
                                   ActivityPath(context.project->FileName()) +
                                   " could not be written: " + why);
}

// --- check-out and copy-out ---

struct CopyPlan {
  size_t item = 0;
  RevisionName revision;
  std::string key;
  std::string workPath;
  FileStatus workBefore;  // the work file when the question was asked
  std::string comment;    // check-out: the comment journalled with the lock
  TempFile staged;        // the revision's bytes beside the work file
};

// The plan of item i of a check-out or copy-out: its revision and work file. None when the text
// names no revision (passed over silently) or one that must not be copied (refused, said).
// The plan of item i of revisionTexts, said nothing of: none for a text that names no revision
// that may be copied. Safe side by side (the looks before the questions).
std::optional<CopyPlan> QuietPlan(const ProjectContext& context,
                                  const std::vector<std::string>& revisionTexts, size_t i) {
  if (!CopyRefusal(context, revisionTexts[i]).ok()) return std::nullopt;
  CopyPlan plan;
  plan.item = i;
  plan.revision = SplitRevisionText(context, revisionTexts[i]);
  if (!plan.revision.valid) return std::nullopt;
  plan.key = RevisionKey(plan.revision);
  plan.workPath = WorkPath(context, plan.revision);
  return plan;
}

std::optional<CopyPlan> PlanCopy(const ProjectContext& context,
                                 const std::vector<std::string>& revisionTexts, size_t i,
                                 std::vector<ItemResult>& results) {
  const std::string& text = revisionTexts[i];
  context.prompts->Item(std::string(BareRevisionText(context, text)));
  if (const Status refusal = CopyRefusal(context, text); !refusal.ok()) {
    context.prompts->ShowError(refusal.message());
    results[i].outcome = Outcome::Refused;
    return std::nullopt;
  }
  std::optional<CopyPlan> plan = QuietPlan(context, revisionTexts, i);
  if (!plan) return std::nullopt;
  results[i].name = plan->key;
  context.prompts->Item(plan->key);
  return plan;
}

// Moves plan, an element of plans at or after index at, to that index: the way a filter keeps
// the plans that go on in the one vector they came in (thousands of plans are common).
template <class Plan>
void KeepAt(std::vector<Plan>& plans, size_t at, Plan& plan) {
  if (&plans[at] != &plan) plans[at] = std::move(plan);
}

// What staging one plan has to say: said once it is done, in the plans' order, since plans are
// staged side by side.
struct StageReport {
  std::string error;   // the plan failed: why
  std::string detail;  // the error's second line; may be empty
  std::string notice;  // something the user is told that does not fail the plan
};

// The staging that check-out and check-in begin with. For each plan, until the user cancels (the
// rest are skipped), stage(plan, report) copies its bytes into plan.staged, closed, or says in
// report.error why it could not (after discarding the copy) and gives false: that plan fails and
// is dropped. Plans are staged side by side in rounds (over a share each copy waits on round
// trips of its own), and said in order, each with its progress step; a cancel during a round
// discards the copies of the round's later plans. stage must be safe to call side by side for
// different plans. Then the staged files of dir are made durable together; when that fails,
// every plan fails (which of them reached the disk is unknown) and is dropped. name(plan) is
// what the progress shows of a plan.
template <class Plan, class Name, class Stage>
void StagePlans(const ProjectContext& context, const std::string& dir, std::vector<Plan>& plans,
                std::vector<ItemResult>& results, const Name& name, const Stage& stage) {
  Prompts& prompts = *context.prompts;
  size_t staged = 0;  // the plans kept so far, moved to the front: one vector of plans, not two
  // A few plans one at a time, as they were asked for; many in rounds big enough to keep eight
  // calls under way and small enough for a cancel to take effect soon.
  const size_t round = plans.size() < kSideBySideAlone ? 1 : 4 * kSideBySideAlone;
  size_t done = 0;
  bool cancelled = false;
  for (size_t first = 0; first < plans.size(); first += round) {
    const size_t count = std::min(round, plans.size() - first);
    cancelled = cancelled || prompts.Cancelled();
    std::vector<StageReport> reports(count);
    std::vector<char> copied(count, 0);
    if (!cancelled) {
      if (count == 1) {
        // Its progress before its copy, as one file at a time shows it.
        prompts.Item(name(plans[first]));
        prompts.Progress(done + 1, plans.size(), "copying " + name(plans[first]));
      }
      RunSideBySide(count,
                    [&](size_t i) { copied[i] = stage(plans[first + i], reports[i]) ? 1 : 0; });
    }
    for (size_t i = 0; i < count; ++i) {
      Plan& plan = plans[first + i];
      if (!cancelled && count > 1) {
        cancelled = prompts.Cancelled();
        if (!cancelled) {
          prompts.Item(name(plan));
          prompts.Progress(done + 1, plans.size(), "copying " + name(plan));
        }
      }
      if (cancelled) {
        if (copied[i]) plan.staged.Discard();
        results[plan.item].outcome = Outcome::Skipped;
        continue;
      }
      ++done;
      if (!reports[i].notice.empty()) prompts.ShowPlain(reports[i].notice);
      if (!copied[i]) {
        if (reports[i].detail.empty()) {
          prompts.ShowError(reports[i].error);
        } else {
          prompts.ShowErrorWithDetail(reports[i].error, reports[i].detail);
        }
        results[plan.item].outcome = Outcome::Failed;
        continue;
      }
      KeepAt(plans, staged++, plan);
    }
  }
  plans.erase(plans.begin() + static_cast<std::ptrdiff_t>(staged), plans.end());
  std::vector<std::string> paths;
  for (const Plan& plan : plans) paths.push_back(plan.staged.path());
  if (paths.empty()) return;
  if (const std::error_code error = Fs().SyncFiles(paths, dir)) {
    prompts.ShowError("The copies could not be written to the disk: " + error.message());
    for (Plan& plan : plans) {
      plan.staged.Discard();
      results[plan.item].outcome = Outcome::Failed;
    }
    plans.clear();
  }
}

// Copies each plan's revision into a temporary file in the work directory with the mode that
// modeOf gives for the revision's mode; a plan whose revision cannot be read fails (the
// system's message) and is dropped.
void StageRevisions(const ProjectContext& context, std::vector<CopyPlan>& plans,
                    std::vector<ItemResult>& results,
                    const std::function<unsigned(unsigned)>& modeOf, const char* modeFailure) {
  // A revision replaced (overwritten) from another machine may still have its old size in this
  // client's cache.
  FreshNames fresh(context.archiveDir);
  const auto key = [](const CopyPlan& plan) -> const std::string& { return plan.key; };
  StagePlans(
      context, context.workDir, plans, results, key, [&](CopyPlan& plan, StageReport& report) {
        FileStatus source;
        const std::string revision = context.archiveDir + plan.key;
        const std::string readBy = fresh.Take(revision);
        const std::error_code error = Fs().CopyToTemp(readBy, context.workDir, plan.staged, source);
        fresh.Release(readBy, revision);
        if (error) {
          plan.staged.Discard();
          report.error = error == std::errc::invalid_argument
                             ? "The revision " + plan.key + " is no regular file: it is not copied"
                         : error == std::errc::too_many_symbolic_link_levels
                             ? "The revision " + plan.key + " is a symbolic link: it is not copied"
                             : error.message();
          return false;
        }
        if (Fs().SetMode(plan.staged.fd(), modeOf(source.mode & 0777))) {
          report.notice = modeFailure;
        }
        if (const std::error_code closing = plan.staged.CloseFile()) {
          plan.staged.Discard();
          report.error = closing.message();
          return false;
        }
        return true;
      });
}

// The second line of "Overwrite existing file?" for a check-out: the work file, and whether
// replacing it loses anything (its bytes differ from the revision's, or cannot be compared).
// *lossless: set when the work file holds the revision's bytes already, so that the question has
// nothing to ask.
std::string OverwriteWorkFileDetail(const ProjectContext& context, const CopyPlan& plan,
                                    bool planned, bool* lossless) {
  *lossless = false;
  const std::string head =
      "The work file " + plan.workPath + " would be replaced by revision " + plan.key + ": ";
  if (planned) return head + "an earlier item of this command writes it too.";
  const std::string differs =
      head + "it differs from the revision, so the changes in it would be lost.";
  const std::string unknown =
      head + "it could not be compared, so any changes in it would be lost.";
  // Sizes first: files of different sizes are not read.
  FileStatus workStatus, revisionStatus;
  if (Fs().PathStatus(plan.workPath, true, workStatus) ||
      Fs().PathStatus(context.archiveDir + plan.key, false, revisionStatus)) {
    return unknown;
  }
  if (workStatus.size != revisionStatus.size) return differs;
  std::string work, revision;
  if (Fs().ReadWholeFile(plan.workPath, false, work) ||
      Fs().ReadWholeFile(context.archiveDir + plan.key, true, revision)) {
    return unknown;
  }
  if (work == revision) {
    *lossless = true;
    return head + "it holds the same content, nothing would be lost.";
  }
  return differs;
}

// What the question before a check-out needs of a work file.
struct WorkFileFacts {
  bool exists = false;    // a regular file (after links) stands at the work path
  bool lossless = false;  // and holds the revision's bytes already
  std::string detail;     // the question's second line, when it exists
  FileStatus before;      // the work path as it stood (links not followed)
};

WorkFileFacts LookAtWorkFile(const ProjectContext& context, const CopyPlan& plan) {
  WorkFileFacts facts;
  facts.exists = Fs().FileExists(plan.workPath);
  if (facts.exists) facts.detail = OverwriteWorkFileDetail(context, plan, false, &facts.lossless);
  static_cast<void>(Fs().PathStatus(plan.workPath, false, facts.before));
  return facts;
}

// The facts of the work files of the revisions that the check-out may copy (those that name a
// revision not locked in seen), looked at side by side before the first question: over a share
// each look waits on round trips of its own. Empty for the others.
std::vector<std::optional<WorkFileFacts>> LookAtWorkFiles(
    const ProjectContext& context, const std::vector<std::string>& revisionTexts,
    const IniDocument& seen) {
  std::vector<std::optional<WorkFileFacts>> facts(revisionTexts.size());
  RunSideBySide(revisionTexts.size(), [&](size_t i) {
    const std::optional<CopyPlan> plan = QuietPlan(context, revisionTexts, i);
    if (plan && seen.ReadString(kLocksSection, plan->key, "").empty()) {
      facts[i] = LookAtWorkFile(context, *plan);
    }
  });
  return facts;
}

// The archive's listing with attributes, read once, by the first that asks (side by side too).
class ArchiveListing {
 public:
  const std::vector<DirEntry>& Entries(const std::string& archiveDir) {
    std::call_once(read_, [&] { entries_ = Fs().ListDirectory(archiveDir); });
    return entries_;
  }
  // Lets the listing go (read or not) once no look needs it any more.
  void Release() { std::vector<DirEntry>().swap(entries_); }

 private:
  std::once_flag read_;
  std::vector<DirEntry> entries_;
};

// Whether the writable work file of plan holds bytes that no revision of its file in the archive
// holds, so that replacing it would lose them. archive: the archive's listing with attributes,
// read once for the whole command, by the first item whose work file is writable. A work file
// that cannot be read counts as holding such bytes.
bool HoldsUnarchivedBytes(const ProjectContext& context, const CopyPlan& plan,
                          ArchiveListing& listing) {
  FileStatus work;
  if (Fs().PathStatus(plan.workPath, false, work) || work.kind != FileKind::Regular ||
      !work.HasWriteBit()) {
    return false;
  }
  const std::vector<DirEntry>& archive = listing.Entries(context.archiveDir);
  const std::string prefix = plan.revision.fileName + "@";
  std::string workBytes;
  bool workRead = false;
  for (const DirEntry& entry : archive) {
    if (!entry.name.starts_with(prefix) || entry.directory || entry.system ||
        entry.size != work.size) {
      continue;
    }
    if (!workRead) {
      if (Fs().ReadWholeFile(plan.workPath, true, workBytes)) return true;
      workRead = true;
    }
    std::string revision;
    if (!Fs().ReadWholeFile(context.archiveDir + entry.name, true, revision) &&
        revision == workBytes) {
      return false;
    }
  }
  return true;
}

// Puts the staged copies in place of the work files; a plan that cannot fails and is dropped.
// When the work directory cannot be synced, the copies stand but may not survive a power cut:
// every plan fails then and is kept (a check-out keeps its lock, since its work file holds the
// revision).
void PublishWorkFiles(const ProjectContext& context, std::vector<CopyPlan>& plans,
                      std::vector<ItemResult>& results) {
  // The renames side by side: replacing a file frees the old one's blocks, which costs a
  // journal round trip of its own on many file systems (about a millisecond each on ext4), and
  // several of them at once share those round trips. Each rename is whole by itself and names its
  // own file, so their order does not matter; a killed command leaves what the journal of the
  // work directory (check-out) or the next command (copy-out) finishes.
  // Two items of one work file (two versions of a file checked out by one command) keep their
  // order, so that the later one stands, as the journal and the locks expect: side by side only
  // when every work file is another.
  std::unordered_set<std::string> targets;
  for (const CopyPlan& plan : plans) targets.insert(plan.workPath);
  std::vector<std::error_code> errors(plans.size());
  auto move = [&](size_t i) { errors[i] = plans[i].staged.MoveOver(plans[i].workPath); };
  if (targets.size() == plans.size()) {
    RunSideBySide(plans.size(), move);
  } else {
    for (size_t i = 0; i < plans.size(); ++i) move(i);
  }
  size_t published = 0;
  for (size_t i = 0; i < plans.size(); ++i) {
    CopyPlan& plan = plans[i];
    if (errors[i]) {
      context.prompts->Item(plan.key);
      context.prompts->ShowError(errors[i].message());
      results[plan.item].outcome = Outcome::Failed;
      continue;
    }
    results[plan.item].outcome = Outcome::Done;
    KeepAt(plans, published++, plan);
  }
  plans.erase(plans.begin() + static_cast<std::ptrdiff_t>(published), plans.end());
  if (!plans.empty()) {
    if (const std::error_code error = Fs().SyncDirectory(context.workDir)) {
      context.prompts->ShowError("The work directory could not be written to the disk: " +
                                 error.message());
      for (const CopyPlan& plan : plans) results[plan.item].outcome = Outcome::Failed;
    }
  }
}

}  // namespace

// The refusal of a check-out of a locked revision; true when the user asks the holder for the
// lock from it (never for the user's own lock).
static bool RefuseLockedCheckOut(const ProjectContext& context, const std::string& key,
                                 const std::string& holder) {
  if (holder == context.currentUser) {
    ShowLockedRefusal(context, key, holder);
    return false;
  }
  const LockDetail lock = DetailOfLock(context, key, holder);
  std::string detail = DescribeLockDetail(lock);
  if (const std::string requests = DescribeLockRequests(lock); !requests.empty()) {
    detail += (detail.empty() ? "" : "; ") + requests;
  }
  return context.prompts->ShowLockedRefusal("The file is locked by " + holder, detail);
}

// CheckOutRevisions; requested receives the texts of the refused revisions whose holder the user
// chose to ask for the lock.
static std::vector<ItemResult> CheckOutRevisionsAsking(
    const ProjectContext& context, const std::vector<std::string>& revisionTexts,
    std::vector<std::string>& requested) {
  Prompts& prompts = *context.prompts;
  std::vector<ItemResult> results = Results(revisionTexts.size());
  Recover(context);

  // The questions, from one reading of the project file's LOCKS; each plan is applied to that
  // reading so that a later item sees the earlier ones (a second check-out of one revision is
  // locked).
  IniDocument seen = ReadProject(*context.project, {std::string(kLocksSection)});
  std::vector<std::optional<WorkFileFacts>> looked = LookAtWorkFiles(context, revisionTexts, seen);
  std::vector<CopyPlan> plans;
  plans.reserve(revisionTexts.size());  // held to the end: no slack of a doubling vector
  std::unordered_set<std::string> plannedWorkPaths;  // a set: thousands of items are common
  for (size_t i = 0; i < revisionTexts.size(); ++i) {
    std::optional<CopyPlan> next = PlanCopy(context, revisionTexts, i, results);
    if (!next) continue;
    CopyPlan& plan = *next;
    if (const std::string holder = seen.ReadString(kLocksSection, plan.key, ""); !holder.empty()) {
      if (RefuseLockedCheckOut(context, plan.key, holder)) requested.push_back(revisionTexts[i]);
      results[i].outcome = Outcome::Refused;
      continue;
    }
    // Refuse a user name the project file cannot hold before the work file is replaced.
    if (!Utf8ToCp1252(context.currentUser)) {
      prompts.ShowError(NotRepresentableMessage(context.currentUser));
      results[i].outcome = Outcome::Refused;
      continue;
    }
    const bool planned = plannedWorkPaths.count(plan.workPath) != 0;
    if (!looked[i]) looked[i] = LookAtWorkFile(context, plan);
    const WorkFileFacts& work = *looked[i];
    plan.workBefore = work.before;
    if (planned || work.exists) {
      // A work file that holds the revision's bytes already is replaced without a question:
      // nothing of it would be lost.
      bool lossless = !planned && work.lossless;
      const std::string detail =
          planned ? OverwriteWorkFileDetail(context, plan, planned, &lossless) : work.detail;
      if (!lossless) {
        if (!prompts.ConfirmLoss("Overwrite existing file?", detail, revisionTexts.size() > 1)) {
          results[i].outcome = Outcome::Refused;
          continue;
        }
        // As it stands after the answer, which may have taken the user a while.
        static_cast<void>(Fs().PathStatus(plan.workPath, false, plan.workBefore));
      }
    }
    plan.comment = context.comment;
    if (plan.comment.empty() && context.askComment) {
      // Optional: OK with an empty entry, and Cancel, both check out without a comment.
      std::string entry;
      if (prompts.InputText("Check out", "Reason for the check-out of " + plan.key + ":",
                            kMostCommentCharacters, entry)) {
        plan.comment = entry;
      }
    }
    seen.WriteString(kLocksSection, plan.key, context.currentUser);
    plannedWorkPaths.insert(plan.workPath);
    plans.push_back(std::move(plan));
  }
  // The questions' reading, names and looks at the work files are not needed any more: let them
  // go before the copies.
  seen = IniDocument();
  plannedWorkPaths = std::unordered_set<std::string>();
  looked = std::vector<std::optional<WorkFileFacts>>();
  if (plans.empty()) return results;

  StageRevisions(
      context, plans, results, [](unsigned mode) { return mode | 0200u; },
      "Cant make file writable");
  if (plans.empty()) return results;

  // The work-file steps owed after the transaction, for the next command should this one be
  // killed in between.
  WorkJournal journal(context.workDir, context.project->FileName());
  for (const CopyPlan& plan : plans) {
    journal.AddCheckOut(NamePart(plan.staged.path()), NamePart(plan.workPath), plan.key,
                        context.currentUser, plan.workBefore);
  }
  // Without its journal a check-out killed from here on leaves its lock recorded and the work
  // file as it was, which the user sees and mends by checking out again: no reason to refuse.
  static_cast<void>(journal.Write());
  journal.ReleaseText();

  {
    ProjectTransaction transaction(context);
    IniDocument& project = transaction.Document();
    size_t recorded = 0;
    for (CopyPlan& plan : plans) {
      prompts.Item(plan.key);
      // The test again, in the step that writes: of two users checking out at once exactly one
      // records the lock, and the other's work file stays as it was.
      if (const std::string holder = project.ReadString(kLocksSection, plan.key, "");
          !holder.empty()) {
        if (RefuseLockedCheckOut(context, plan.key, holder)) {
          requested.push_back(revisionTexts[plan.item]);
        }
        results[plan.item].outcome = Outcome::Refused;
        continue;
      }
      project.WriteString(kLocksSection, plan.key, context.currentUser);
      transaction.Record(Event(ActivityKind::CheckOut, plan.revision, plan.comment));
      KeepAt(plans, recorded++, plan);
    }
    plans.erase(plans.begin() + static_cast<std::ptrdiff_t>(recorded), plans.end());
    transaction.Commit();
  }

  std::vector<size_t> recorded;
  for (const CopyPlan& plan : plans) recorded.push_back(plan.item);
  PublishWorkFiles(context, plans, results);  // plans: now those whose work file was replaced
  // A recorded lock whose work file could not be replaced is taken back: nothing half done. (A
  // work file that was replaced but not made durable keeps its lock: the two agree.)
  std::vector<bool> replaced(results.size(), false);
  for (const CopyPlan& plan : plans) replaced[plan.item] = true;
  std::vector<std::string> undo;
  for (size_t item : recorded) {
    if (!replaced[item]) undo.push_back(results[item].name);
  }
  if (!undo.empty()) {
    try {
      ProjectTransaction transaction(context);
      for (const std::string& key : undo) {
        if (transaction.Document().ReadString(kLocksSection, key, "") == context.currentUser) {
          transaction.Document().DeleteKey(kLocksSection, key);
          ActivityEvent event = Event(ActivityKind::Unlock, SplitRevisionName(key),
                                      "the work file could not be replaced");
          event.holder = context.currentUser;
          transaction.Record(std::move(event));
        }
      }
      transaction.Commit();
    } catch (const Error& e) {
      prompts.ShowError(e.what());
    }
  }
  return results;
}

std::vector<ItemResult> CheckOutRevisions(const ProjectContext& context,
                                          const std::vector<std::string>& revisionTexts) {
  std::vector<std::string> requested;
  std::vector<ItemResult> results = CheckOutRevisionsAsking(context, revisionTexts, requested);
  if (!requested.empty()) {
    ProjectContext asking = context;
    asking.comment.clear();
    asking.askComment = true;
    static_cast<void>(RequestLocks(asking, requested));
  }
  return results;
}

std::vector<ItemResult> RequestLocks(const ProjectContext& context,
                                     const std::vector<std::string>& revisionTexts) {
  Prompts& prompts = *context.prompts;
  std::vector<ItemResult> results = Results(revisionTexts.size());
  const std::vector<size_t> items = RevisionItems(context, revisionTexts, results);
  if (items.empty()) return results;
  const std::string user = ActingUser(context);
  // The reasons, asked before the project lock is taken.
  IniDocument seen = ReadProject(*context.project, {std::string(kLocksSection)});
  std::vector<std::string> reasons(revisionTexts.size(), context.comment);
  std::vector<size_t> asked;
  for (size_t i : items) {
    const std::string& key = results[i].name;
    const std::string holder = seen.ReadString(kLocksSection, key, "");
    if (holder.empty() || holder == user || !context.comment.empty() || !context.askComment) {
      asked.push_back(i);  // refused below, under the lock, or no reason to ask
      continue;
    }
    prompts.Item(key);
    if (!prompts.InputText("Request",
                           "Reason for asking " + holder + " for the lock on " + key + ":",
                           kMostCommentCharacters, reasons[i])) {
      results[i].outcome = Outcome::Skipped;
      continue;
    }
    asked.push_back(i);
  }
  if (asked.empty()) return results;

  std::vector<std::pair<size_t, std::string>> made;  // item, holder
  {
    ProjectTransaction transaction(context);
    for (size_t i : asked) {
      const std::string& key = results[i].name;
      const std::string holder = transaction.Document().ReadString(kLocksSection, key, "");
      prompts.Item(key);
      if (holder.empty()) {
        prompts.ShowError(key + " is not locked: it can be checked out");
        results[i].outcome = Outcome::Refused;
        continue;
      }
      if (holder == user) {
        prompts.ShowError("You hold the lock on " + key + " yourself");
        results[i].outcome = Outcome::Refused;
        continue;
      }
      ActivityEvent event = Event(ActivityKind::Request, SplitRevisionName(key), reasons[i]);
      event.holder = holder;
      transaction.Record(std::move(event));
      made.emplace_back(i, holder);
    }
    if (made.empty()) return results;
    // The project file is not changed: only the journal is written.
    transaction.Commit();
    // Still under the lock: every release of these locks comes after this size.
    FileStatus journal;
    std::uint64_t size = 0;
    if (!Fs().PathStatus(ActivityPath(context.project->FileName()), false, journal)) {
      size = journal.size;
    }
    for (const auto& [i, holder] : made) {
      RememberLockRequest(context.project->FileName(), user, results[i].name, holder, size);
      results[i].outcome = Outcome::Done;
    }
  }
  return results;
}

std::vector<ItemResult> CopyOutRevisions(const ProjectContext& context,
                                         const std::vector<std::string>& revisionTexts) {
  std::vector<ItemResult> results = Results(revisionTexts.size());
  Recover(context);
  // A writable work file whose bytes no revision holds (changes never checked in, or a check-in
  // that was interrupted before it was recorded) is replaced only when the user says so.
  // Looked at side by side before the first question: over a share each look waits on round
  // trips of its own.
  ArchiveListing archive;
  std::vector<char> unarchived(revisionTexts.size(), 0);
  RunSideBySide(revisionTexts.size(), [&](size_t i) {
    const std::optional<CopyPlan> plan = QuietPlan(context, revisionTexts, i);
    unarchived[i] = plan && HoldsUnarchivedBytes(context, *plan, archive) ? 1 : 0;
  });
  std::unordered_set<std::string> plannedWorkPaths;
  std::vector<CopyPlan> plans;
  plans.reserve(revisionTexts.size());  // held to the end: no slack of a doubling vector
  for (size_t i = 0; i < revisionTexts.size(); ++i) {
    std::optional<CopyPlan> plan = PlanCopy(context, revisionTexts, i, results);
    if (!plan) continue;
    if (plannedWorkPaths.insert(plan->workPath).second) {
      if (unarchived[i] &&
          !context.prompts->ConfirmLoss(
              "Overwrite existing file?",
              "The work file " + plan->workPath + " would be replaced by revision " + plan->key +
                  ": it holds changes that no revision in the archive holds, so they would be "
                  "lost.",
              revisionTexts.size() > 1)) {
        results[i].outcome = Outcome::Refused;
        continue;
      }
    }
    plans.push_back(std::move(*plan));
  }
  // The archive's listing and the names are not needed any more: let them go before the copies.
  archive.Release();
  plannedWorkPaths = std::unordered_set<std::string>();
  unarchived = std::vector<char>();
  if (plans.empty()) return results;
  StageRevisions(
      context, plans, results, [](unsigned mode) { return mode & ~0222u; },
      "Cant make file readonly");
  PublishWorkFiles(context, plans, results);
  ActivityLines events;
  for (const CopyPlan& plan : plans) {
    if (results[plan.item].outcome != Outcome::Done) continue;
    ActivityEvent event = Event(ActivityKind::CopyOut, plan.revision);
    event.time = NowUtcText();
    event.user = ActingUser(context);
    event.host = ThisProcess().host;
    events.Add(event);
  }
  std::vector<CopyPlan>().swap(plans);
  JournalUnderLock(context, events);
  return results;
}

std::vector<ItemResult> UnlockRevisions(const ProjectContext& context,
                                        const std::vector<std::string>& revisionTexts) {
  Prompts& prompts = *context.prompts;
  std::vector<ItemResult> results = Results(revisionTexts.size());
  std::vector<size_t> items = RevisionItems(context, revisionTexts, results);
  if (items.empty()) return results;

  // The questions about other users' locks, from one reading of LOCKS, before the lock is taken;
  // the reason is asked once and is that of every lock the command removes.
  std::vector<std::string> reasons(revisionTexts.size(), context.comment);
  std::optional<std::string> commandReason;
  if (!context.comment.empty()) commandReason = context.comment;
  if (context.othersLocks == ProjectContext::OthersLocks::Confirm) {
    IniDocument seen = ReadProject(*context.project, {std::string(kLocksSection)});
    std::vector<std::pair<std::string, std::string>> others;
    for (size_t i : items) {
      const std::string holder = seen.ReadString(kLocksSection, results[i].name, "");
      if (!holder.empty() && holder != context.currentUser) {
        others.emplace_back(results[i].name, holder);
      }
    }
    const auto details = ReadLockDetails(context.project->FileName(), others);
    // Found by key: an unlock of thousands of other users' locks is common.
    const std::unordered_map<std::string, std::string> holders(others.begin(), others.end());
    std::vector<size_t> kept;
    for (size_t i : items) {
      const std::string& key = results[i].name;
      const auto other = holders.find(key);
      if (other == holders.end()) {
        kept.push_back(i);
        continue;
      }
      prompts.Item(key);
      const auto found = details.find(key);
      const std::string since = found != details.end() && found->second.known
                                    ? " since " + LocalTimeAndAgo(found->second.since, NowSeconds())
                                    : std::string();
      if (!prompts.Confirm("Remove the lock of " + other->second + " on " + key + since + "?")) {
        results[i].outcome = Outcome::Refused;
        continue;
      }
      std::string reason;
      if (commandReason) {
        reason = *commandReason;
      } else if (prompts.InputText("Unlock",
                                   "Reason for removing the lock of " + other->second + ":",
                                   kMostCommentCharacters, reason)) {
        commandReason = reason;
      } else {
        results[i].outcome = Outcome::Skipped;
        continue;
      }
      reasons[i] = reason;
      kept.push_back(i);
    }
    items = std::move(kept);
    if (items.empty()) return results;
  }

  ProjectTransaction transaction(context);
  IniDocument& project = transaction.Document();
  std::vector<size_t> done;
  for (size_t i : items) {
    const std::string& key = results[i].name;
    const std::string holder = project.ReadString(kLocksSection, key, "");
    const bool others = !holder.empty() && holder != context.currentUser;
    if (others && context.othersLocks == ProjectContext::OthersLocks::Refuse) {
      prompts.Item(key);
      ShowLockedRefusal(context, key, holder);
      results[i].outcome = Outcome::Refused;
      continue;
    }
    done.push_back(i);
    project.DeleteKey(kLocksSection, key);
    if (holder.empty()) continue;  // nothing was removed: nothing to journal
    ActivityEvent event = Event(others ? ActivityKind::Break : ActivityKind::Unlock,
                                SplitRevisionName(key), reasons[i]);
    event.holder = holder;
    transaction.Record(std::move(event));
  }
  // A refusal writes nothing at all: a command that removes nobody else's lock by mistake.
  if (done.size() != items.size()) return results;
  transaction.Commit();
  for (size_t i : done) results[i].outcome = Outcome::Done;
  return results;
}

std::vector<ItemResult> AddRevisionLabels(const ProjectContext& context,
                                          const std::vector<std::string>& revisionTexts,
                                          const std::string& label) {
  std::vector<ItemResult> results = Results(revisionTexts.size());
  const std::vector<size_t> items = RevisionItems(context, revisionTexts, results);
  if (items.empty()) return results;
  ProjectTransaction transaction(context);
  for (size_t i : items) {
    transaction.Document().WriteString(kLabelsSection, results[i].name, label);
    transaction.Record(Event(ActivityKind::Label, SplitRevisionName(results[i].name), label));
  }
  transaction.Commit();
  for (size_t i : items) results[i].outcome = Outcome::Done;
  return results;
}

Outcome CheckOutRevision(const ProjectContext& context, const std::string& revisionText) {
  return FirstOutcome(CheckOutRevisions(context, {revisionText}));
}

Outcome CopyOutRevision(const ProjectContext& context, const std::string& revisionText) {
  return FirstOutcome(CopyOutRevisions(context, {revisionText}));
}

Outcome UnlockRevision(const ProjectContext& context, const std::string& revisionText) {
  return FirstOutcome(UnlockRevisions(context, {revisionText}));
}

Outcome AddRevisionLabel(const ProjectContext& context, const std::string& revisionText,
                         const std::string& label) {
  return FirstOutcome(AddRevisionLabels(context, {revisionText}, label));
}

// --- check-in ---

namespace {

// A command on thousands of files holds its plans from the questions to the end: what only a
// few check-ins need stands apart (Rare), and the work file's path is the caller's.
struct CheckInPlan {
  struct Rare {
    TempFile previous;                 // an overwritten revision, kept until the record is durable
    std::string previousName;          // the temporary name it is kept under (overwrites only)
    std::vector<std::string> leftOut;  // newer revisions the user agreed to leave out of it
    std::string leftOutText;           // the same with who checked them in
    std::string keptComment;           // the comment of the lock that moves
    // The description as the project file gives it back, where that is not the description.
    std::optional<std::string> recordedAs;
  };

  size_t item = 0;
  std::string fileName;
  const std::string* workPath = nullptr;  // in the command's list, which outlives the plans
  std::string version;
  std::string description;
  std::string lockVersion;  // of the lock released, when releases
  std::string base;        // the revision the work file came from, when known
  bool overwrite = false;  // the user said Yes to replacing the revision
  bool published = false;
  bool keepLock = false;  // the user's lock moves to the new revision
  bool releases = false;  // a lock is released (LockKey)
  WorkJournal::CheckInAction action = WorkJournal::CheckInAction::Keep;
  FileStatus workStaged;       // the work file as it was copied
  TempFile staged;             // its bytes in the archive directory, read-only
  std::unique_ptr<Rare> rare;  // through Rarely() and Seldom()

  // "<file name>@<version>": made when needed, not held for each of thousands of plans.
  std::string Key() const { return fileName + "@" + version; }
  // The lock released; empty when none.
  std::string LockKey() const { return releases ? fileName + "@" + lockVersion : std::string(); }
  // The description as the project file gives it back.
  const std::string& RecordedAs() const {
    return rare && rare->recordedAs ? *rare->recordedAs : description;
  }
  // The rare part to be written, made on first need.
  Rare& Rarely() {
    if (!rare) rare = std::make_unique<Rare>();
    return *rare;
  }
  // The rare part to be read: empty when never written.
  const Rare& Seldom() const {
    static const Rare kNone;
    return rare ? *rare : kNone;
  }
};

// The question before a check-in over another user's lock: its second line names the work file
// and the lock with what the activity journal knows of it.
bool ConfirmOverOthersLock(const ProjectContext& context, const std::string& workPath,
                           const std::string& fileName, const std::string& holder,
                           const std::string& version, bool repeats) {
  const std::string key = fileName + "@" + version;
  const std::string since = DescribeLockDetail(DetailOfLock(context, key, holder));
  return context.prompts->ConfirmLoss(
      "Check in over the lock of " + holder + "?",
      workPath + " is writable, not locked by you; " + holder + " holds the lock on " + key +
          (since.empty() ? std::string() : " (" + since + ")") +
          ": a check-in competes with what " + holder + " is changing.",
      repeats);
}

// The versions of fileName that project records after base and before version: what a revision
// version made from base leaves out of the latest revision. None when base is not known.
std::vector<std::string> LeftOutVersions(const IniReader& project, const std::string& fileName,
                                         const std::string& base, const std::string& version) {
  std::vector<std::string> versions;
  if (base.empty()) return versions;
  for (const std::string& recorded : project.ReadSection(fileName)) {
    if (CompareVersions(recorded, base) > 0 && CompareVersions(recorded, version) < 0) {
      versions.push_back(recorded);
    }
  }
  return versions;
}

// Where the work files of a check-in came from: the user's own lock on the file (the latest of
// them), else what the activity journal tells (the lock may have been broken since, or the file
// checked in and edited again). The journal is read once for every file that needs it, and only
// for files with more than one revision: a file of a single revision cannot be behind.
class WorkBases {
 public:
  // workPaths: the command's, which outlive this.
  WorkBases(const ProjectContext& context, const std::vector<std::string>& workPaths)
      : context_(context), workPaths_(workPaths) {}

  // locked and holders: the file's locks as the dialog offers them (LockedVersions).
  std::string BaseOf(const IniReader& project, const std::string& fileName,
                     const std::vector<std::string>& locked,
                     const std::vector<std::string>& holders) {
    const std::string user = ActingUser(context_);
    if (std::string latestLock = UsersLatestLock(locked, holders, user); !latestLock.empty()) {
      return latestLock;
    }
    if (project.ReadSection(fileName).size() < 2) return {};
    if (!journalRead_) {
      journalRead_ = true;
      std::vector<std::string> wanted;
      for (const std::string& workPath : workPaths_) {
        std::string name = NamePart(workPath);
        if (project.ReadSection(name).size() >= 2) wanted.push_back(std::move(name));
      }
      // A journal that cannot be read tells nothing: the check-in goes on as it would without.
      fromJournal_ = ReadWorkBases(context_.project->FileName(), user, wanted);
    }
    const auto found = fromJournal_.find(fileName);
    return found == fromJournal_.end() ? std::string() : found->second;
  }

 private:
  const ProjectContext& context_;
  const std::vector<std::string>& workPaths_;
  bool journalRead_ = false;
  std::unordered_map<std::string, std::string> fromJournal_;
};

// "1.1 (bob), 1.2 (carol)": the versions with who checked them in, where the journal knows.
std::string DescribeCheckIns(const ProjectContext& context, const std::string& fileName,
                             const std::vector<std::string>& versions) {
  const auto checkIns = ReadCheckIns(context.project->FileName(), fileName, versions);
  std::string text;
  for (const std::string& version : versions) {
    if (!text.empty()) text += ", ";
    text += version;
    const auto found = checkIns.find(version);
    if (found != checkIns.end() && !found->second.user.empty()) {
      text += " (" + found->second.user + ")";
    }
  }
  return text;
}

// The mode of a revision: read-only, readable as the archive directory is, executable where the
// work file was and may be read.
unsigned RevisionMode(unsigned archiveNewMode, unsigned workMode) {
  unsigned mode = archiveNewMode;
  if (workMode & 0100) mode |= 0100;
  mode |= (workMode & 0011) & ((mode & 0044) >> 2);
  return mode;
}

// Puts a staged revision under its name; Refused when the name was taken meanwhile (and the user
// did not agree to replace it), Failed on a system error, either said in said. An overwritten
// revision is kept under a temporary name until the record is durable. Safe side by side for
// revisions of different files.
Outcome PublishRevision(const ProjectContext& context, CheckInPlan& plan, std::string& said) {
  const std::string path = context.archiveDir + plan.Key();
  // A new name is asked about only by taking it (below): on a share, every question about a
  // name in the archive directory waits for the others.
  FileStatus standing;
  if (plan.overwrite) {
    if (const std::error_code error = Fs().PathStatus(path, false, standing)) {
      said = error.message();
      return Outcome::Failed;
    }
  }
  if (standing.kind != FileKind::Missing) {
    if (standing.kind != FileKind::Regular) {
      said = "The revision " + plan.Key() + " is no regular file: it is not replaced";
      return Outcome::Refused;
    }
    // Keep the old revision reachable until the new record is on the disk, under the name the
    // journal gave it.
    const std::string keep = TempDirectory(context.archiveDir) + plan.Seldom().previousName;
    std::error_code error = MakeTempDirectory(context.archiveDir);
    if (!error) error = Fs().Link(path, keep);
    bool movedAside = false;  // taken from its name (no hard links here), not linked
    if (error && error != std::errc::file_exists) {
      error = Fs().Rename(path, keep, false);
      movedAside = !error;
    }
    if (!error) plan.Rarely().previous = TempFile::Adopt(keep, context.archiveDir);
    if (error) {
      said = error.message();
      return Outcome::Failed;
    }
    if (const std::error_code moved = plan.staged.MoveOver(path)) {
      said = moved.message();
      // The old revision goes back under its name. Should that fail too, it stays where the
      // check-in's journal names it, for the next command to put back: never removed with the
      // failed plan.
      if (movedAside && plan.Rarely().previous.MoveOver(path)) plan.Rarely().previous.Forget();
      return Outcome::Failed;
    }
  } else if (const std::error_code error = plan.staged.MoveToFreeName(path)) {
    if (error == std::errc::file_exists) {
      said = "The revision " + plan.Key() +
             " was checked in meanwhile by another user: " + plan.fileName + " was not checked in";
      return Outcome::Refused;
    }
    said = error.message();
    return Outcome::Failed;
  }
  plan.published = true;
  return Outcome::Done;
}

// Takes back a published revision whose record could not be made durable: the revision it
// replaced goes back under its name, or the name is removed. The system's error when that fails
// (the new revision then stays under its name, unrecorded).
[[nodiscard]] std::error_code UnpublishRevision(const ProjectContext& context, CheckInPlan& plan) {
  if (!plan.published) return {};
  plan.published = false;
  const std::string path = context.archiveDir + plan.Key();
  if (plan.Seldom().previous.exists()) return plan.Rarely().previous.MoveOver(path);
  const std::error_code error = Fs().Unlink(path);
  return error == std::errc::no_such_file_or_directory ? std::error_code() : error;
}

}  // namespace

bool ReleasesOthersLock(const CheckInDialogState& state, const std::string& user) {
  if (state.lockIndex < 0 || static_cast<std::size_t>(state.lockIndex) >= state.lockHolders.size())
    return false;
  const std::string& holder = state.lockHolders[static_cast<std::size_t>(state.lockIndex)];
  return !holder.empty() && holder != user;
}

namespace {

// --- check-in, one function for each phase ---
//
// Each phase takes the plans that the one before it left and drops those it refuses or fails,
// with their outcome in results; what a phase says to the user goes through context.prompts.

// What the questions of one check-in share across its files.
struct CheckInQuestions {
  CheckInQuestions(const ProjectContext& context, const std::vector<std::string>& workPaths,
                   CheckInDialog& dialog, CheckInDialogState& state,
                   std::vector<ItemResult>& results)
      : context(context),
        prompts(*context.prompts),
        workPaths(workPaths),
        dialog(dialog),
        state(state),
        results(results),
        bases(context, workPaths) {}

  const ProjectContext& context;
  Prompts& prompts;
  const std::vector<std::string>& workPaths;
  CheckInDialog& dialog;
  CheckInDialogState& state;
  std::vector<ItemResult>& results;
  // One reading of the project file (LOCKS and the files' sections) to which every accepted file
  // is applied, so that a later file sees the earlier ones. The section of a file named once is
  // read by no other item: its new version is written to a document of its own (the same
  // refusals, the same description read back), so that a command on thousands of files does not
  // hold every file section split out twice.
  IniDocument seen;
  // Per item: its file name (as the project file folds it) is named by another item too.
  std::vector<bool> namedAgain;
  // Whose locks each file has, for the question before a check-in over another user's lock.
  std::unordered_map<std::string, std::vector<VersionLock>> locksOfFiles;
  // The revisions planned for file names named again (a set: thousands of files are common).
  std::unordered_set<std::string> plannedKeys;
  WorkBases bases;
  // The error that ended the questions, kept as thrown (a refusal stays one).
  std::exception_ptr endedBy;
  // WorkFileRefusal of each work path, looked at side by side before the first question; null
  // where the work file is fine.
  std::vector<std::unique_ptr<Status>> workRefusals;
  // What stands at the name of each item's proposed (or given) revision, looked at side by side
  // before the first question.
  struct ProposedName {
    std::string version;  // empty where nothing was proposed or looked at
    FileKind kind = FileKind::Missing;
  };
  std::vector<ProposedName> proposedNames;

  bool Many() const { return workPaths.size() > 1; }
};

// Fills the dialog's version proposal and locks for the file; false (q.endedBy set) when no
// version can be proposed, which ends the questions. noLocks: the file has no locks.
bool PrepareCheckInDialog(CheckInQuestions& q, const std::string& fileName, bool& noLocks) {
  CheckInDialogState& state = q.state;
  // A file without revisions starts at 1.0 with the standard text.
  const std::vector<std::string> versions = q.seen.ReadSection(fileName);
  if (versions.empty()) {
    state.version = kFirstVersion;
    // "OK to all" gave the description of every remaining file.
    if (!state.toAll) state.description = kInitialRevision;
  } else if (q.dialog.OffersProposal()) {
    try {
      state.version = ProposeNextVersion(versions);
    } catch (const Error&) {
      q.endedBy = std::current_exception();
      return false;
    }
  } else {
    state.version.clear();
  }
  state.locks = LockedVersions(q.seen, fileName, noLocks, state.lockHolders);
  state.lockIndex = 0;
  state.locksEnabled = state.locks.size() > 1;
  return true;
}

// A writable work file that another user's lock covers and no lock of this user's ("Writable,
// not locked", the latest version of several): asked before anything else, and No by default.
// False when the user says No.
bool ConfirmWritableUnderOthersLock(CheckInQuestions& q, const std::string& workPath,
                                    const std::string& fileName) {
  const std::string& user = q.context.currentUser;
  const auto fileLocks = q.locksOfFiles.find(fileName);
  const std::vector<VersionLock>* locks =
      fileLocks == q.locksOfFiles.end() ? nullptr : &fileLocks->second;
  const VersionLock* other = LatestLock(locks, false, user);
  if (!other || LatestLock(locks, true, user)) return true;
  FileStatus work;
  return Fs().PathStatus(workPath, false, work) || work.kind != FileKind::Regular ||
         !work.HasWriteBit() ||
         ConfirmOverOthersLock(q.context, workPath, fileName, other->user, other->version,
                               q.Many());
}

// Shows the dialog until its entries can be recorded (Done) or the user gives up: Refused after
// a refused entry, Skipped otherwise. After "OK to all" the dialog shows only for a file whose
// proposed version is refused or whose first lock is another user's (OK would release it).
Outcome AskCheckInEntries(CheckInQuestions& q, const std::string& fileName) {
  CheckInDialogState& state = q.state;
  bool refusedOnce = false;
  for (;;) {
    const bool ask =
        !state.toAll || refusedOnce || ReleasesOthersLock(state, ActingUser(q.context));
    if (ask && !q.dialog.Execute(state)) break;
    std::string why = CheckInVersionRefusal(state.version).message();
    if (why.empty()) why = CheckInDescriptionRefusal(state.description).message();
    if (why.empty()) {
      const std::string same = FindSameVersionNumber(state.version, q.seen, fileName);
      if (!same.empty()) why = SameVersionMessage(state.version, same);
    }
    if (why.empty()) return Outcome::Done;
    q.prompts.ShowError(why);
    refusedOnce = true;
  }
  return refusedOnce ? Outcome::Refused : Outcome::Skipped;
}

// The plan of item i from the dialog's entries; nothing (the refusal said) when the lock cannot
// be kept as asked.
std::optional<CheckInPlan> PlanCheckIn(CheckInQuestions& q, size_t i, const std::string& fileName,
                                       bool noLocks) {
  const CheckInDialogState& state = q.state;
  const std::string& user = q.context.currentUser;
  CheckInPlan plan;
  plan.item = i;
  plan.fileName = fileName;
  plan.workPath = &q.workPaths[i];
  plan.version = state.version;
  plan.description = state.description;
  q.results[i].name = plan.Key();
  if (!noLocks && state.lockIndex >= 0 &&
      static_cast<size_t>(state.lockIndex) < state.locks.size()) {
    plan.releases = true;
    plan.lockVersion = state.locks[static_cast<size_t>(state.lockIndex)];
  }
  plan.action = !state.keepWorkfile  ? WorkJournal::CheckInAction::Delete
                : state.makeReadOnly ? WorkJournal::CheckInAction::ReadOnly
                                     : WorkJournal::CheckInAction::Keep;
  if (!state.keepLock) return plan;
  // The work file stays as it is, writable, under the lock that moves to the new revision.
  plan.keepLock = true;
  plan.action = WorkJournal::CheckInAction::Keep;
  if (user.empty()) {
    q.prompts.ShowError("The lock cannot be kept without a user name: " + plan.Key() +
                        " was not checked in");
    return std::nullopt;
  }
  if (!Utf8ToCp1252(user)) {
    q.prompts.ShowError(NotRepresentableMessage(user));
    return std::nullopt;
  }
  // Without a chosen lock, the user's own (the latest of several) is the one that moves.
  if (!plan.releases) {
    const std::string latest = UsersLatestLock(state.locks, state.lockHolders, user);
    if (!latest.empty()) {
      plan.releases = true;
      plan.lockVersion = latest;
    }
  }
  if (const std::string holder = q.seen.ReadString(kLocksSection, plan.Key(), "");
      !holder.empty() && holder != user && plan.Key() != plan.LockKey()) {
    ShowLockedRefusal(q.context, plan.Key(), holder);
    return std::nullopt;
  }
  return plan;
}

// The questions before what a check-in would lose: a revision planned twice is refused, an
// existing revision is replaced only on Yes, and so is one that leaves newer revisions out.
// False when the plan is refused.
bool ConfirmCheckInLosses(CheckInQuestions& q, CheckInPlan& plan) {
  const ProjectContext& context = q.context;
  if (q.namedAgain[plan.item] && q.plannedKeys.count(plan.Key()) != 0) {
    q.prompts.ShowError("The revision " + plan.Key() +
                        " is checked in once by this command already");
    return false;
  }
  FileStatus standing;
  // Unknown reads as free: publishing tests the name again and never replaces unasked.
  if (const auto& looked = q.proposedNames[plan.item];
      !looked.version.empty() && looked.version == plan.version) {
    standing.kind = looked.kind;
  } else {
    static_cast<void>(Fs().PathStatus(context.archiveDir + plan.Key(), false, standing));
  }
  if (standing.kind != FileKind::Missing) {
    if (!q.prompts.ConfirmLoss("Overwrite existing archive version?",
                               "The revision file " + context.archiveDir + plan.Key() +
                                   " would be replaced by " + *plan.workPath +
                                   ": the revision's content would be lost.",
                               q.Many())) {
      return false;
    }
    plan.overwrite = true;
  }
  plan.base = q.bases.BaseOf(q.seen, plan.fileName, q.state.locks, q.state.lockHolders);
  std::vector<std::string> leftOut =
      LeftOutVersions(q.seen, plan.fileName, plan.base, plan.version);
  if (leftOut.empty()) return true;
  CheckInPlan::Rare& rare = plan.Rarely();
  rare.leftOut = std::move(leftOut);
  const bool one = rare.leftOut.size() == 1;
  rare.leftOutText = DescribeCheckIns(context, plan.fileName, rare.leftOut);
  return q.prompts.ConfirmLoss(
      "Check in over newer revisions?",
      *plan.workPath + " came from " + plan.base + "; since then " + rare.leftOutText +
          (one ? " was" : " were") + " checked in. As " + plan.version + " it would leave " +
          (one ? "that change" : "those changes") + " out of the latest revision.",
      q.Many());
}

// The dialogs and questions for item i; its plan, applied to q.seen, or nothing (its outcome in
// q.results, or q.endedBy set).
std::optional<CheckInPlan> AskAboutCheckIn(CheckInQuestions& q, size_t i) {
  const std::string& workPath = q.workPaths[i];
  const std::string fileName = NamePart(workPath);
  ItemResult& result = q.results[i];
  result.name = fileName;
  q.prompts.Item(fileName);
  q.dialog.BeginFile(q.state);
  q.state.caption = workPath;
  q.state.filesAfter = q.workPaths.size() - i - 1;
  Status refusal = CheckInFileNameRefusal(fileName);
  if (refusal.ok() && q.workRefusals[i]) refusal = *q.workRefusals[i];
  if (!refusal.ok()) {
    q.prompts.ShowError(refusal.message());
    result.outcome = Outcome::Refused;
    return std::nullopt;
  }
  bool noLocks = false;
  if (!PrepareCheckInDialog(q, fileName, noLocks)) return std::nullopt;
  if (!ConfirmWritableUnderOthersLock(q, workPath, fileName)) {
    result.outcome = Outcome::Refused;
    return std::nullopt;
  }
  if (const Outcome asked = AskCheckInEntries(q, fileName); asked != Outcome::Done) {
    result.outcome = asked;
    return std::nullopt;
  }
  std::optional<CheckInPlan> plan = PlanCheckIn(q, i, fileName, noLocks);
  if (!plan || !ConfirmCheckInLosses(q, *plan)) {
    result.outcome = Outcome::Refused;
    return std::nullopt;
  }
  IniDocument own;
  IniDocument& section = q.namedAgain[i] ? q.seen : own;
  section.WriteString(fileName, plan->version, plan->description);
  if (std::string recorded = section.ReadString(fileName, plan->version, "");
      recorded != plan->description) {
    plan->Rarely().recordedAs = std::move(recorded);
  }
  // LOCKS is read within the key-list limit: a lock released here lets a later one into it.
  if (plan->releases) q.seen.DeleteKey(kLocksSection, plan->LockKey());
  if (plan->keepLock) q.seen.WriteString(kLocksSection, plan->Key(), q.context.currentUser);
  if (q.namedAgain[i]) q.plannedKeys.insert(plan->Key());
  return plan;
}

// Per work path: its file name, as the project file folds it, is that of another path too.
std::vector<bool> NamedAgain(const std::vector<std::string>& workPaths) {
  std::vector<std::string> names;
  names.reserve(workPaths.size());
  for (const std::string& workPath : workPaths) {
    const std::string name = NamePart(workPath);
    // A name the file cannot hold is refused at its question.
    names.push_back(ini_rules::FoldedName(name).value_or(name));
  }
  std::unordered_map<std::string_view, size_t> counts;
  counts.reserve(names.size());
  for (const std::string& name : names) ++counts[name];
  std::vector<bool> again(workPaths.size());
  for (size_t i = 0; i < names.size(); ++i) again[i] = counts[names[i]] > 1;
  return again;
}

// Phase 1: the dialogs and questions, file by file. An error that ends them (no version can be
// proposed) is kept in endedBy as thrown; the files before it go on.
std::vector<CheckInPlan> AskCheckInQuestions(const ProjectContext& context,
                                             const std::vector<std::string>& workPaths,
                                             CheckInDialog& dialog, CheckInDialogState& state,
                                             std::vector<ItemResult>& results,
                                             std::exception_ptr& endedBy) {
  CheckInQuestions q(context, workPaths, dialog, state, results);
  {
    std::vector<std::string> sections = {std::string(kLocksSection)};
    for (const std::string& workPath : workPaths) sections.push_back(NamePart(workPath));
    q.seen = ReadProject(*context.project, sections);
  }
  q.namedAgain = NamedAgain(workPaths);
  q.locksOfFiles = LocksByFile(q.seen);
  // Over a share each look waits a round trip of its own: the work files, and the names the
  // revisions would take as proposed (the answers change the proposal only now and then).
  q.workRefusals.resize(workPaths.size());
  q.proposedNames.resize(workPaths.size());
  const std::optional<std::string> given = dialog.GivenVersion();
  for (size_t i = 0; i < workPaths.size() && (given || dialog.OffersProposal()); ++i) {
    const std::string fileName = NamePart(workPaths[i]);
    const std::vector<std::string> versions = q.seen.ReadSection(fileName);
    try {
      const std::string version = given              ? *given
                                  : versions.empty() ? std::string(kFirstVersion)
                                                     : ProposeNextVersion(versions);
      q.proposedNames[i].version = version;
    } catch (const Error&) {
      // Said when its question comes.
    }
  }
  RunSideBySide(workPaths.size(), [&](size_t i) {
    if (Status refusal = WorkFileRefusal(workPaths[i]); !refusal.ok()) {
      q.workRefusals[i] = std::make_unique<Status>(std::move(refusal));
    }
    if (auto& proposed = q.proposedNames[i]; !proposed.version.empty()) {
      FileStatus standing;
      if (Fs().PathStatus(context.archiveDir + NamePart(workPaths[i]) + "@" + proposed.version,
                          false, standing)) {
        proposed.version.clear();  // asked again when its question comes
      } else {
        proposed.kind = standing.kind;
      }
    }
  });
  std::vector<CheckInPlan> plans;
  plans.reserve(workPaths.size());  // held to the end: no slack of a doubling vector
  for (size_t i = 0; i < workPaths.size() && !q.endedBy; ++i) {
    if (std::optional<CheckInPlan> plan = AskAboutCheckIn(q, i)) plans.push_back(std::move(*plan));
  }
  endedBy = q.endedBy;
  return plans;
}

// The comments of the user's locks that move, read from the journal once for all of them.
void ReadKeptComments(const ProjectContext& context, std::vector<CheckInPlan>& plans) {
  std::vector<std::pair<std::string, std::string>> moving;
  for (const CheckInPlan& plan : plans) {
    if (plan.keepLock && plan.releases) {
      moving.emplace_back(plan.LockKey(), context.currentUser);
    }
  }
  if (moving.empty()) return;
  const auto details = ReadLockDetails(context.project->FileName(), moving);
  for (CheckInPlan& plan : plans) {
    if (!plan.keepLock || !plan.releases) continue;
    const auto found = details.find(plan.LockKey());
    if (found != details.end() && found->second.known && !found->second.comment.empty()) {
      plan.Rarely().keptComment = found->second.comment;
    }
  }
}

// Phase 2: the revisions' bytes into read-only temporary files of the archive directory, made
// durable together.
void StageCheckIns(const ProjectContext& context, std::vector<CheckInPlan>& plans,
                   std::vector<ItemResult>& results) {
  const unsigned archiveMode = ModeForNewFileIn(context.archiveDir, false);
  const auto fileName = [](const CheckInPlan& plan) -> const std::string& { return plan.fileName; };
  StagePlans(context, context.archiveDir, plans, results, fileName,
             [&](CheckInPlan& plan, StageReport& report) {
               std::error_code error = Fs().CopyToTemp(*plan.workPath, context.archiveDir,
                                                       plan.staged, plan.workStaged);
               if (!error) {
                 error = Fs().SetMode(plan.staged.fd(),
                                      RevisionMode(archiveMode, plan.workStaged.mode));
               }
               if (!error) error = plan.staged.CloseFile();
               if (!error) return true;
               plan.staged.Discard();
               // Whose fault: a work file that opens for reading leaves the archive directory
               // (its rights, its disk).
               FileHandle work;
               if (work.Open(Fs(), *plan.workPath, kOpenRead | kOpenNoFollow | kOpenNonBlocking)) {
                 report.error = error.message();
               } else {
                 report.error = UnableToWriteMessage(context.archiveDir);
                 report.detail = error.message();
               }
               return false;
             });
}

// Phase 3: every revision this command may put into the archive, on the disk before the first
// one is published: should the command die before its record is durable, the next one takes
// back what it published (see work_journal.h). False, every plan failed, when the journal
// cannot be written.
bool WriteCheckInJournal(const ProjectContext& context, std::vector<CheckInPlan>& plans,
                         std::vector<ItemResult>& results, WorkJournal& journal) {
  for (CheckInPlan& plan : plans) {
    if (plan.overwrite) plan.Rarely().previousName = NewTempFileName();
    journal.AddCheckIn(plan.fileName, plan.Key(), plan.action, plan.workStaged, plan.RecordedAs(),
                       plan.Seldom().previousName);
  }
  const Status written = journal.Write(/*durable=*/true);
  journal.ReleaseText();
  if (written.ok()) return true;
  context.prompts->Item("");
  context.prompts->ShowError("The journal of this check-in could not be written to " +
                             context.workDir + ": " + written.code().message());
  for (CheckInPlan& plan : plans) results[plan.item].outcome = Outcome::Failed;
  return false;
}

// Whether the plan still holds against the project file as the transaction reads it; the
// refusal is said when not.
bool CheckInStillAllowed(const ProjectContext& context, const IniDocument& project,
                         const CheckInPlan& plan) {
  Prompts& prompts = *context.prompts;
  // Another user may have recorded a number that this one repeats meanwhile.
  if (const std::string same = FindSameVersionNumber(plan.version, project, plan.fileName);
      !same.empty()) {
    prompts.ShowError(SameVersionMessage(plan.version, same));
    return false;
  }
  // Nor may a revision have come meanwhile that this one would leave out unasked.
  const CheckInPlan::Rare& rare = plan.Seldom();
  std::vector<std::string> leftOut =
      LeftOutVersions(project, plan.fileName, plan.base, plan.version);
  std::erase_if(leftOut, [&](const std::string& version) {
    return std::find(rare.leftOut.begin(), rare.leftOut.end(), version) != rare.leftOut.end();
  });
  if (!leftOut.empty()) {
    prompts.ShowError(plan.fileName + " " + DescribeCheckIns(context, plan.fileName, leftOut) +
                      (leftOut.size() == 1 ? " was" : " were") +
                      " checked in by another user meanwhile; " + plan.Key() +
                      " was not checked in: check it in again to decide");
    return false;
  }
  // Nor may another user have locked the revision that this one's lock would move to.
  if (plan.keepLock) {
    const std::string holder = project.ReadString(kLocksSection, plan.Key(), "");
    if (!holder.empty() && holder != context.currentUser && plan.Key() != plan.LockKey()) {
      ShowLockedRefusal(context, plan.Key(), holder);
      return false;
    }
  }
  return true;
}

// The records of a published revision: its description, the lock it releases, the lock it
// keeps, each with its activity event.
void RecordCheckIn(const ProjectContext& context, ProjectTransaction& transaction,
                   const CheckInPlan& plan) {
  IniDocument& project = transaction.Document();
  project.WriteString(plan.fileName, plan.version, plan.description);
  transaction.Record(
      Event(ActivityKind::CheckIn, {true, plan.fileName, plan.version}, plan.description));
  if (const CheckInPlan::Rare& rare = plan.Seldom(); !rare.leftOut.empty()) {
    transaction.Record(Event(ActivityKind::Stale, {true, plan.fileName, plan.version},
                             "came from " + plan.base + "; leaves out " + rare.leftOutText));
  }
  if (plan.releases) {
    const std::string lockKey = plan.LockKey();
    const std::string holder = project.ReadString(kLocksSection, lockKey, "");
    project.DeleteKey(kLocksSection, lockKey);
    if (!holder.empty()) {
      ActivityEvent event =
          Event(holder == context.currentUser ? ActivityKind::Unlock : ActivityKind::Break,
                SplitRevisionName(lockKey),
                "checked in as " + plan.Key() + (plan.keepLock ? ", the lock kept" : ""));
      event.holder = holder;
      transaction.Record(std::move(event));
    }
  }
  if (plan.keepLock) {
    // The lock on the new revision, explained to the journal's readers (since when, where, why)
    // as a check-out of it by the user.
    project.WriteString(kLocksSection, plan.Key(), context.currentUser);
    transaction.Record(Event(ActivityKind::CheckOut, {true, plan.fileName, plan.version},
                             plan.Seldom().keptComment));
  }
}

// Phase 4: under the project lock, each revision under its name (only where the name is free,
// or replacing the one the user agreed to replace), its names on the disk, then the records in
// one durable replacement of the project file. Throws as the transaction does, after taking
// back what it published.
void RecordCheckIns(const ProjectContext& context, std::vector<CheckInPlan>& plans,
                    std::vector<ItemResult>& results) {
  {
    ProjectTransaction transaction(context);
    size_t published = 0;  // the plans published so far, moved to the front
    // Revisions of different files are published side by side (over a share each waits on
    // round trips of its own, under the project lock), each tested against the project file
    // before and recorded after, in order. Two revisions of one file go one after the other, so
    // that the later sees the earlier's record.
    size_t round = plans.size();
    {
      std::unordered_set<std::string_view> files;
      files.reserve(plans.size());
      for (const CheckInPlan& plan : plans) files.insert(plan.fileName);
      if (files.size() != plans.size()) round = 1;
    }
    for (size_t first = 0; first < plans.size(); first += round) {
      const size_t count = std::min(round, plans.size() - first);
      std::vector<Outcome> outcomes(count, Outcome::Refused);
      std::vector<std::string> said(count);
      for (size_t i = 0; i < count; ++i) {
        CheckInPlan& plan = plans[first + i];
        context.prompts->Item(plan.Key());
        if (CheckInStillAllowed(context, transaction.Document(), plan)) {
          outcomes[i] = Outcome::Done;
        }
      }
      RunSideBySide(count, [&](size_t i) {
        if (outcomes[i] == Outcome::Done) {
          outcomes[i] = PublishRevision(context, plans[first + i], said[i]);
        }
      });
      for (size_t i = 0; i < count; ++i) {
        CheckInPlan& plan = plans[first + i];
        if (outcomes[i] != Outcome::Done) {
          if (!said[i].empty()) {
            context.prompts->Item(plan.Key());
            context.prompts->ShowError(said[i]);
          }
          results[plan.item].outcome = outcomes[i];
          continue;
        }
        RecordCheckIn(context, transaction, plan);
        KeepAt(plans, published++, plan);
      }
    }
    plans.erase(plans.begin() + static_cast<std::ptrdiff_t>(published), plans.end());
    try {
      if (!plans.empty()) {
        if (const std::error_code error = Fs().SyncDirectory(context.archiveDir)) {
          throw Error(UnableToWriteMessage(context.archiveDir), error.message());
        }
      }
      transaction.Commit();
    } catch (...) {
      for (CheckInPlan& plan : plans) {
        if (const std::error_code error = UnpublishRevision(context, plan)) {
          context.prompts->Item(plan.Key());
          context.prompts->ShowError("The revision " + plan.Key() +
                                     " could not be taken back: " + error.message());
        }
      }
      throw;
    }
  }
  for (CheckInPlan& plan : plans) {
    if (plan.rare) plan.rare->previous.Discard();
  }
}

// Phase 5: the work files, now that their revisions and records are durable. A work file that
// changed since it was copied is left as it is: its new bytes are in no revision.
void FinishCheckedInWorkFiles(const ProjectContext& context, std::vector<CheckInPlan>& plans,
                              std::vector<ItemResult>& results) {
  Prompts& prompts = *context.prompts;
  // Side by side (each names its own work file), said afterwards in order.
  struct Finish {
    std::string information;
    std::string plain;
  };
  std::vector<Finish> said(plans.size());
  RunSideBySide(plans.size(), [&](size_t i) {
    const CheckInPlan& plan = plans[i];
    if (plan.action == WorkJournal::CheckInAction::Keep) return;
    FileStatus now;
    // A work file that cannot be looked at reads as gone: changed.
    static_cast<void>(Fs().PathStatus(*plan.workPath, false, now));
    if (!WorkFileUnchanged(plan.workStaged, now)) {
      said[i].information =
          plan.fileName + " changed while it was checked in: it was left as it is";
      return;
    }
    if (plan.action == WorkJournal::CheckInAction::ReadOnly) {
      if (Fs().SetReadOnly(*plan.workPath, true)) said[i].plain = "Cant set workfile readonly";
    } else if (const std::error_code error = Fs().DeleteFile(*plan.workPath)) {
      said[i].plain = "Cant delete workfile: " + error.message();
    }
  });
  for (size_t i = 0; i < plans.size(); ++i) {
    const CheckInPlan& plan = plans[i];
    results[plan.item].outcome = Outcome::Done;
    if (plan.action == WorkJournal::CheckInAction::Keep) continue;
    prompts.Item(plan.Key());
    if (!said[i].information.empty()) prompts.ShowInformation(said[i].information);
    if (!said[i].plain.empty()) prompts.ShowPlain(said[i].plain);
  }
}

}  // namespace

std::vector<ItemResult> CheckInFiles(const ProjectContext& context,
                                     const std::vector<std::string>& workPaths,
                                     CheckInDialog& dialog, CheckInDialogState& state) {
  std::vector<ItemResult> results = Results(workPaths.size());
  Recover(context);
  std::exception_ptr endedBy;
  std::vector<CheckInPlan> plans =
      AskCheckInQuestions(context, workPaths, dialog, state, results, endedBy);
  if (!plans.empty()) ReadKeptComments(context, plans);
  if (!plans.empty()) StageCheckIns(context, plans, results);
  if (!plans.empty()) {
    WorkJournal journal(context.workDir, context.project->FileName());
    if (WriteCheckInJournal(context, plans, results, journal)) {
      RecordCheckIns(context, plans, results);
      FinishCheckedInWorkFiles(context, plans, results);
      journal.Remove();
    }
  }
  // The files before an error that ended the questions are done; the error is still the
  // command's answer, as thrown.
  if (endedBy) std::rethrow_exception(endedBy);
  return results;
}

Outcome CheckInFile(const ProjectContext& context, const std::string& workPath,
                    CheckInDialog& dialog, CheckInDialogState& state) {
  return FirstOutcome(CheckInFiles(context, {workPath}, dialog, state));
}

bool HoldsControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace vok
