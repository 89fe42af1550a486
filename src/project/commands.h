// The per-item commands of a project window: check in, check out, copy out, unlock, label.
//
// Each works on one item, talks to the user only through Prompts, and throws vok::Error when
// the project file refuses a write (the caller then ends the command: later items are not
// handled and no list is rebuilt).
#pragma once

#include <string>
#include <vector>

namespace vok {

class IniFile;
class Prompts;

// What a project window supplies to its commands.
struct ProjectContext {
  std::string archiveDir;  // the archive directory text, ending with "/"
  std::string workDir;     // the work directory text, ending with "/" once chosen
  IniFile* project = nullptr;
  std::string currentUser;  // written into LOCKS by check-out
  Prompts* prompts = nullptr;
};

enum class Outcome {
  Done,     // the item was handled (messages about attributes may have been shown)
  Skipped,  // nothing to do: the text does not split, or the user cancelled
  Refused,  // a refusal was shown, or a question was answered No
  Failed,   // an operating-system failure was shown; nothing recorded for this item
};

// "<archive dir><file>@<version>" for a row.
std::string RevisionText(const ProjectContext& context, const std::string& fileName,
                         const std::string& version);

// The revision text is split after the archive directory text when it begins with it, so that
// an "@" in the directory's own path does not split the text.
//
// Check-out: refuses a revision that holds a lock ("The file is locked by <user>"), asks before
// replacing a work file, copies, then records the lock in the same step that tests it again:
// when another user's lock appeared meanwhile, that refusal is shown, nothing is written and the
// copied work file stays read-only. Otherwise the lock is flushed and the work file made
// writable. A failed copy is shown with the operating system's message and records nothing.
Outcome CheckOutRevision(const ProjectContext& context, const std::string& revisionText);
Outcome CopyOutRevision(const ProjectContext& context, const std::string& revisionText);
Outcome UnlockRevision(const ProjectContext& context, const std::string& revisionText);
Outcome AddRevisionLabel(const ProjectContext& context, const std::string& revisionText,
                         const std::string& label);

// The check-in dialog's content. One state serves every file of a command: the description and
// the two check boxes carry over from file to file.
struct CheckInDialogState {
  std::string caption = "Dialog";
  std::string version;              // txtVerNb
  std::string description;          // txtDesc
  std::vector<std::string> locks;   // cboVerNbList entries; "No locks" when none
  int lockIndex = 0;                // the selected entry
  bool locksEnabled = false;        // enabled only with more than one entry
  bool keepWorkfile = true;         // chkWorkfile
  bool makeReadOnly = true;         // chkReadOnly
  bool makeReadOnlyEnabled = true;  // chkReadOnly enabled exactly while keepWorkfile
};

// Shows the check-in dialog modally for state. True on OK.
//
// CheckInFile calls Execute again, with the entries as they stand, after it has refused the
// entered version (the same-number rule, or a text the project file cannot record). A dialog
// that cannot ask again (a script, a terminal without a user) answers false then.
class CheckInDialog {
 public:
  virtual ~CheckInDialog() = default;
  virtual bool Execute(CheckInDialogState& state) = 0;
};

extern const char kNoLocks[];          // "No locks"
extern const char kInitialRevision[];  // "Inital revison"

// Checks in the work file at workPath (work dir text + file name).
//
// Done: the revision file is written and read-only, its description recorded, the chosen lock
// removed and the work file kept, made read-only or deleted as the state says. Skipped: the
// dialog was cancelled. Refused: the file name cannot be recorded, the overwrite question was
// answered No, or the dialog was cancelled after a refusal of the entered version. Failed: the
// copy into the archive failed (the operating system's message was shown); nothing was recorded
// and the work file is untouched.
// Throws vok::Error when the version proposal cannot be formed or the project file refuses the
// description; the command then ends.
Outcome CheckInFile(const ProjectContext& context, const std::string& workPath,
                    CheckInDialog& dialog, CheckInDialogState& state);

// Why check-in refuses a file name or version that the project file cannot record faithfully;
// empty when acceptable.
std::string CheckInRefusal(const std::string& fileName, const std::string& version);
// The two halves of CheckInRefusal, and the same test for a description (a line break, or a
// character the project file's code page cannot hold).
std::string CheckInFileNameRefusal(const std::string& fileName);
std::string CheckInVersionRefusal(const std::string& version);
std::string CheckInDescriptionRefusal(const std::string& description);

// Why a revision cannot be copied between the archive and the work directory: a file name or
// version that would name a directory or reach outside the two directories (a project file is
// outside input). Empty when the revision names an ordinary file in each.
std::string RevisionPathRefusal(const std::string& fileName, const std::string& version);

}  // namespace vok
