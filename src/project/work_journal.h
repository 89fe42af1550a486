// The work-file steps a command still owes after its transaction, written down before the
// transaction so that a command killed in between can be finished (or undone) by the next one.
//
// A check-out records its lock and then replaces the work file with the copy it prepared; a
// check-in records its revisions and then deletes the work files or makes them read-only. A
// process killed between the two halves leaves a journal ".vok-journal-<pid>-<start>.<host>" in
// the work directory's temporary directory (.vok-tmp/). RecoverWorkDirectory, run by every command
// that touches work files and by "vok-cli check --repair", reads the journals of processes that are
// gone and:
//  - check-out: when the project records the lock for that user, and the work file is as the
//    command found it, the prepared copy replaces it; otherwise the copy is removed (the work
//    file is never replaced by a check-out that was not recorded, nor over changes made since);
//  - check-in: when the revision is recorded with this check-in's description, its file holds
//    exactly the work file's bytes, and the work file is as the command copied it, the work file
//    is deleted or made read-only as the user asked; otherwise it stays as it is (nothing is
//    deleted that the archive does not hold). The description tells this check-in's record from
//    the one an overwritten version had: the new revision replaces the old one before its record
//    is written, so a command killed in between leaves the new bytes under the old record.
//    When the version is not recorded at all but its revision file stands with the work file's
//    bytes, the command died between publishing and recording: the revision is taken back (the
//    work file still holds it) and the check-in can simply be run again. When the work file has
//    changed since, the revision is the only copy of the bytes it holds: it stays, unrecorded,
//    and "vok-cli check --repair" records it. An overwrite that died there too (the old record
//    stands, the old revision is kept under its temporary name) is undone: the old revision goes
//    back under its name.
//
// Recovery acts only on journals it can trust to be its own (JudgeJournal): in a work directory
// that a group shares, another member could otherwise plant one.
//
// A check-in's journal is on the disk before its first revision is published, so that a power
// cut too leaves nothing published that the next command cannot take back. A check-out's is
// not synced: losing it leaves the work file as it was and the lock recorded, which loses
// nothing ("vok-cli check" shows the lock).
//
// Format (text, one step a line, fields separated by tabs, "%", tab and line breaks in a field
// written as %25, %09, %0A, %0D):
//   vok-journal 1
//   project <project file path>
//   checkout <temporary name> <work file name> <revision key> <user> <work file identity>
//   checkin <work file name> <revision key> keep|readonly|delete <work file identity>
//           <description as the project file reads it back> [<temporary name of the overwritten
//           revision>]
// A work file identity is "<inode>:<size>:<modification ns>", or "-" for a missing file.
#pragma once

#include "platform/fs.h"
#include "platform/status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vok {

class WorkJournal {
 public:
  enum class CheckInAction { Keep, ReadOnly, Delete };

  WorkJournal(std::string workDir, std::string projectPath);
  // Removes the journal file when it was written.
  ~WorkJournal();
  WorkJournal(const WorkJournal&) = delete;
  WorkJournal& operator=(const WorkJournal&) = delete;

  void AddCheckOut(const std::string& tempName, const std::string& workName,
                   const std::string& revisionKey, const std::string& user,
                   const FileStatus& workFile);
  // description: the revision's description as the project file gives it back once recorded.
  // previousName: the temporary name (no directory) under which an overwritten revision is kept
  // until this check-in's record is durable; empty when no revision is overwritten.
  void AddCheckIn(const std::string& workName, const std::string& revisionKey, CheckInAction action,
                  const FileStatus& workFile, const std::string& description,
                  const std::string& previousName = {});
  bool Empty() const { return steps_ == 0; }

  // Writes the journal file; with durable, it is on the disk (file and name) when this returns.
  // A failure names the journal file and the system's reason.
  Status Write(bool durable = false);
  // Removes the journal file: every step is done.
  void Remove();
  // Lets go of the steps' text once the file holds them for good (nothing is added or written
  // again): a command of a hundred thousand steps need not hold it while it works.
  void ReleaseText() { std::string().swap(text_); }

 private:
  [[nodiscard]] std::error_code WriteFile(bool durable);
  std::string workDir_;
  std::string path_;
  std::string projectPath_;
  // The file's text as it grows: the header lines, then a line for each step (one string, not a
  // string per step: a command may have a hundred thousand steps).
  std::string text_;
  std::size_t steps_ = 0;
  bool written_ = false;
};

// Identity of a work file for the journal: "<device>:<inode>:<size>:<ns>", "-" when missing. Two
// readings of the same identity are the same file (device and inode) with the same size and
// modification time: the work file is unchanged between them.
std::string WorkFileIdentity(const FileStatus& status);

// Whether the work file read as now is the one read before, unchanged (WorkFileIdentity). A file
// missing before is never unchanged.
bool WorkFileUnchanged(const FileStatus& before, const FileStatus& now);

// The most bytes a journal may have: one line for each item of a command. A larger one is
// damaged and is not read.
inline constexpr std::uint64_t kMostJournalBytes = 32u << 20;

// Whether recovery may act on a journal for a command of the project file projectPath. It may
// (refusal empty) only when the journal is a regular file (never read through a link) that
// belongs to the user running the command and that no one else may write, names a project file
// that is projectPath (the same file), and names in its steps only plain names (no "/", no "..",
// no control character) of work files, of the program's temporary files and of revisions
// "<file>@<version>" of those work files. Anything else may have been planted by another user of
// a shared directory to make this user's command act on files of their choosing.
struct JournalJudgement {
  std::string refusal;        // why the journal is left alone, in the user's words; empty: trusted
  bool ownedByUser = false;   // it belongs to the user running the command
  bool otherProject = false;  // the user's own journal of another project (that project's
                              // commands finish it)
};
JournalJudgement JudgeJournal(const std::string& journalPath, const std::string& projectPath);

// What recovery made of a work directory.
struct Recovery {
  std::vector<std::string> done;     // one line for each thing done, in the user's words
  std::vector<std::string> refused;  // one line for each journal left alone: which, and why
};

// Finishes or undoes what gone processes left in workDir for the project file projectPath
// (journals that JudgeJournal trusts, then their temporary files) and removes temporary files
// of gone processes of this host. A journal it does not trust is left as it is (not removed)
// and reported. A temporary directory that must not be used (TempDirectoryRefusal) is not
// looked into. Recovery never takes back the only copy of an edit: a revision that a check-in
// put into the archive without recording it is taken back only while the work file still holds
// its bytes.
Recovery RecoverWorkDirectory(const std::string& workDir, const std::string& projectPath);

// Removes the temporary files that gone processes of this host left in dir's temporary
// directory. Returns their paths.
std::vector<std::string> RemoveLeftoverTemps(const std::string& dir);

}  // namespace vok
