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
//    work file still holds it) and the check-in can simply be run again. An overwrite that died
//    there too (the old record stands, the old revision is kept under its temporary name) is
//    undone: the old revision goes back under its name.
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
  bool Empty() const { return lines_.empty(); }

  // Writes the journal file; with durable, it is on the disk (file and name) when this returns.
  // A failure names the journal file and the system's reason.
  Status Write(bool durable = false);
  // Removes the journal file: every step is done.
  void Remove();

 private:
  std::error_code WriteFile(bool durable);
  std::string workDir_;
  std::string path_;
  std::string projectPath_;
  std::vector<std::string> lines_;
  bool written_ = false;
};

// Identity of a work file for the journal: "<inode>:<size>:<ns>", "-" when missing.
std::string WorkFileIdentity(const FileStatus& status);

// Finishes or undoes what gone processes left in workDir (journals, then their temporary files)
// and removes temporary files of gone processes of this host. Returns one line for each thing
// done, in the user's words.
std::vector<std::string> RecoverWorkDirectory(const std::string& workDir);

// Removes the temporary files that gone processes of this host left in dir's temporary
// directory. Returns their paths.
std::vector<std::string> RemoveLeftoverTemps(const std::string& dir);

}  // namespace vok
