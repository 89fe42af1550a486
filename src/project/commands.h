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
  std::string archiveDir;   // the archive directory text, ending with "/"
  std::string workDir;      // the work directory text, ending with "/" once chosen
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

Outcome CheckOutRevision(const ProjectContext& context, const std::string& revisionText);
Outcome CopyOutRevision(const ProjectContext& context, const std::string& revisionText);
Outcome UnlockRevision(const ProjectContext& context, const std::string& revisionText);
Outcome AddRevisionLabel(const ProjectContext& context, const std::string& revisionText,
                         const std::string& label);

// The check-in dialog's content. One state serves every file of a command: the description and
// the two check boxes carry over from file to file.
struct CheckInDialogState {
  std::string caption = "Dialog";
  std::string version;                // txtVerNb
  std::string description;            // txtDesc
  std::vector<std::string> locks;     // cboVerNbList entries; "No locks" when none
  int lockIndex = 0;                  // the selected entry
  bool locksEnabled = false;          // enabled only with more than one entry
  bool keepWorkfile = true;           // chkWorkfile
  bool makeReadOnly = true;           // chkReadOnly
  bool makeReadOnlyEnabled = true;    // chkReadOnly enabled exactly while keepWorkfile
};

// Shows the check-in dialog modally for state. True on OK.
class CheckInDialog {
 public:
  virtual ~CheckInDialog() = default;
  virtual bool Execute(CheckInDialogState& state) = 0;
};

extern const char kNoLocks[];          // "No locks"
extern const char kInitialRevision[];  // "Inital revison"

// Checks in the work file at workPath (work dir text + file name).
Outcome CheckInFile(const ProjectContext& context, const std::string& workPath,
                    CheckInDialog& dialog, CheckInDialogState& state);

// Why check-in refuses a file name or version that the project file cannot record faithfully;
// empty when acceptable.
std::string CheckInRefusal(const std::string& fileName, const std::string& version);

}  // namespace vok
