// The commands of a project window: check in, check out, copy out, unlock, label.
//
// One runner serves the windows and the terminal. A command over many items asks its questions
// first (from one reading of the sections of the project file they need), then copies what it must
// into temporary files and makes them durable together, then changes the project file in ONE
// transaction under the project lock (testing again what others may have changed meanwhile), and
// only then touches the work files. So:
//  - a change of N items costs one reading and one writing of the project file;
//  - a revision is on the disk before it appears under its name, it appears read-only and only
//    where no file of that name exists (a name taken meanwhile is a refusal, never an
//    overwrite; only the user's Yes to "Overwrite existing archive version?" replaces one), and
//    it is recorded only after that;
//  - a work file is deleted or made read-only only after its revision and its record are on the
//    disk; a check-out records its lock before it replaces the work file, and a check-out that
//    is refused leaves the work file alone;
//  - a change that could not be made, or not made durable, is reported as a failure;
//  - a process killed at any point leaves nothing that the next command of the work directory
//    (or "vok-cli check --repair") cannot finish or undo: the work-file steps a command still
//    owes are written to a journal in the work directory first.
//
// Messages go through Prompts. vok::Error is thrown when the project file cannot be read for
// the questions, or refuses the transaction (or its lock cannot be had): nothing of the command
// was recorded then, and the caller ends the command (no list is rebuilt).
#pragma once

#include "platform/status.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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
  // The check-out's comment, or the reason for removing another user's lock, for the activity
  // journal (one line).
  std::string comment = {};
  // Check-out without a comment asks for one (an input box that may be left empty).
  bool askComment = false;
  // What unlock does with another user's lock.
  enum class OthersLocks {
    Remove,   // removes it without a question (and journals a break)
    Confirm,  // asks, naming the holder and since when, and asks a reason
    Refuse,   // refuses ("The file is locked by <user>"); nothing is written
  };
  OthersLocks othersLocks = OthersLocks::Remove;
  // How long a command waits for the project lock before it gives up (or asks whether to break
  // the lock of another host).
  std::chrono::milliseconds lockWait = std::chrono::seconds(60);
};

enum class Outcome {
  Done,     // the item was handled (messages about attributes may have been shown)
  Skipped,  // nothing to do: the text does not split, or the user cancelled
  Refused,  // a refusal was shown, or a question was answered No
  Failed,   // an operating-system failure was shown; nothing recorded for this item (but
            // when the work directory could not be written to the disk after a check-out
            // replaced the work file: the lock stays with the work file then)
};

// How many characters a check-out comment or an unlock reason entered in a box may have.
inline constexpr int kMostCommentCharacters = 255;

// The user name that the activity journal gives a command: currentUser, else the login name.
std::string ActingUser(const ProjectContext& context);

// "The file is locked by <user>" and, when the activity journal knows it, the lock's details
// ("since ..., on ..., reason ...") as a second, informative line: shown by check-out's
// refusal.
void ShowLockedRefusal(const ProjectContext& context, const std::string& key,
                       const std::string& holder);

// "<archive dir><file>@<version>" for a row.
std::string RevisionText(const ProjectContext& context, const std::string& fileName,
                         const std::string& version);

// What became of one item of a command.
struct ItemResult {
  Outcome outcome = Outcome::Skipped;
  std::string name;  // the revision key ("<file>@<version>"), or the file name when none
};

// The commands over many items, in one transaction each (see the top of this file). Items are
// handled in the order given; the results are in the same order. The per-item operations below
// are these with one item.
std::vector<ItemResult> CheckOutRevisions(const ProjectContext& context,
                                          const std::vector<std::string>& revisionTexts);
std::vector<ItemResult> CopyOutRevisions(const ProjectContext& context,
                                         const std::vector<std::string>& revisionTexts);
std::vector<ItemResult> UnlockRevisions(const ProjectContext& context,
                                        const std::vector<std::string>& revisionTexts);
// Asks the holders of the locks of revisions to let them go: for each revision that another user
// locks, a request (who, when, and context.comment as the reason; with askComment and no comment
// the reason is asked, Cancel leaving the item Skipped) is journalled, and remembered in the
// user's own settings directory so that the user is told once the lock is let go. Nothing is
// written to the project file and nothing is blocked. Refused (and said): a revision that is not
// locked ("<key> is not locked: it can be checked out"), or that the user locks. Throws like the
// other commands.
std::vector<ItemResult> RequestLocks(const ProjectContext& context,
                                     const std::vector<std::string>& revisionTexts);

// Whether text holds a C0 control character or DEL: such a text cannot stand in one line of
// the project file as it is (a name, a version, a label, a user).
bool HoldsControlCharacter(std::string_view text);

// The most characters a label takes (the windows' label box holds no more).
inline constexpr size_t kMaxLabelLength = 255;

std::vector<ItemResult> AddRevisionLabels(const ProjectContext& context,
                                          const std::vector<std::string>& revisionTexts,
                                          const std::string& label);

// The revision text is split after the archive directory text when it begins with it, so that
// an "@" in the directory's own path does not split the text.
//
// Check-out: refuses a revision that holds a lock ("The file is locked by <user>"; where the
// prompts offer it, the user may ask the holder for the lock from there, see RequestLocks), asks
// before replacing a work file, copies the revision into a temporary file beside the work file,
// then records the lock in the transaction that tests it again: when another user's lock appeared
// meanwhile, that refusal is shown and the work file is left alone. Then the copy replaces the
// work file, writable. A revision that is no regular file (a link, a fifo, a device) or cannot be
// read is refused with the system's message and records nothing.
Outcome CheckOutRevision(const ProjectContext& context, const std::string& revisionText);
// Copy-out: replaces the work file with a read-only copy of the revision, without a question
// unless the work file is writable and holds bytes that no revision of its file in the archive
// holds: then "Overwrite existing file?" is asked first (No leaves it, Refused).
Outcome CopyOutRevision(const ProjectContext& context, const std::string& revisionText);
Outcome UnlockRevision(const ProjectContext& context, const std::string& revisionText);
Outcome AddRevisionLabel(const ProjectContext& context, const std::string& revisionText,
                         const std::string& label);

// The check-in dialog's content. One state serves every file of a command: the description and
// the two check boxes carry over from file to file.
struct CheckInDialogState {
  std::string caption = "Dialog";
  std::string version;                   // txtVerNb
  std::string description;               // txtDesc
  std::vector<std::string> locks;        // cboVerNbList entries; "No locks" when none
  std::vector<std::string> lockHolders;  // the user of each lock (empty for "No locks")
  int lockIndex = 0;                     // the selected entry
  bool locksEnabled = false;             // enabled only with more than one entry
  bool keepWorkfile = true;              // chkWorkfile
  bool makeReadOnly = true;              // chkReadOnly
  bool makeReadOnlyEnabled = true;       // chkReadOnly enabled exactly while keepWorkfile
  // The files of the command after this one (the dialog offers "OK to all" while there are).
  std::size_t filesAfter = 0;
  // "OK to all": the remaining files are checked in with the same description and options
  // without the dialog, each at its proposed version and releasing its first lock; the dialog
  // still shows for a file whose version is refused or whose lock is another user's.
  bool toAll = false;

  // chkKeepLock: the user's lock moves to the new revision and the work file stays as it is
  // (writable); keepWorkfile and makeReadOnly are not looked at then.
  bool keepLock = false;
};

// Whether the lock chosen in state is held by another user than user.
bool ReleasesOthersLock(const CheckInDialogState& state, const std::string& user);

// Shows the check-in dialog modally for state. True on OK.
//
// CheckInFile calls Execute again, with the entries as they stand, after it has refused the
// entered version (the same-number rule, or a text the project file cannot record). A dialog
// that cannot ask again (a script, a terminal without a user) answers false then.
class CheckInDialog {
 public:
  virtual ~CheckInDialog() = default;
  // Called when the command turns to the next file, before the state is filled in for it.
  virtual void BeginFile(CheckInDialogState& state) { (void)state; }
  virtual bool Execute(CheckInDialogState& state) = 0;
  // Whether the dialog offers the proposed next version (ProposeNextVersion). A dialog that is
  // given its version beforehand (the terminal's -r) answers false: no proposal is formed then,
  // so a file whose greatest version no proposal can follow ("2.0rc1") can still be checked in.
  virtual bool OffersProposal() const { return true; }
  // The version the dialog was given beforehand for every file (the terminal's -r); none: the
  // user enters it, or takes the proposal.
  virtual std::optional<std::string> GivenVersion() const { return std::nullopt; }
};

extern const char kNoLocks[];          // "No locks"
extern const char kInitialRevision[];  // "Inital revison"

// Checks in the work files at workPaths (work dir text + file name), one dialog for each, then
// all of them in one transaction.
//
// Per file: Done: the revision file is written and read-only, its description recorded, the
// chosen lock removed and the work file kept, made read-only or deleted as the state says.
// With keepLock the user's lock moves to the new revision in the same transaction (the chosen
// lock, else the user's latest lock of the file, is released, and the new revision is locked
// under the user's name; journalled as a check-out of it that keeps the old lock's comment) and
// the work file is left writable. Refused when the new revision is locked by another user
// (an overwrite), or without a user name the lock could carry.
// A writable work file of a file that another user locks while this user holds no lock of it
// ("Writable, not locked") is checked in only after "Check in over the lock of <user>?" (a
// question that defaults to No, the terminal's --yes answers it).
// A work file that came from an older revision than the latest (where it came from: the
// user's lock on it, else the activity journal) is checked in only after "Check in over newer
// revisions?" (its detail names who checked in which revision since), and the check-in is
// journalled as stale.
//
// Skipped: the dialog was cancelled. Refused: the file name cannot be recorded, the overwrite
// question or the newer-revisions question was answered No, the dialog was cancelled after a
// refusal of the entered version, or the revision (or one it would leave out unasked) was
// checked in by another user meanwhile. Failed: the work file could not be
// copied into the archive (the operating system's message was shown); nothing was recorded for
// it and the work file is untouched.
// Throws vok::Error when the project file cannot be read for the dialogs or refuses the
// transaction (nothing is recorded then and every work file is untouched), and NoProposal when a
// version proposal the dialog offers cannot be formed (the files before it are checked in
// first, later ones are not offered).
std::vector<ItemResult> CheckInFiles(const ProjectContext& context,
                                     const std::vector<std::string>& workPaths,
                                     CheckInDialog& dialog, CheckInDialogState& state);
// CheckInFiles with one file.
Outcome CheckInFile(const ProjectContext& context, const std::string& workPath,
                    CheckInDialog& dialog, CheckInDialogState& state);

// Refused, with the message that says why, when check-in cannot take a file name or version
// that the project file cannot record faithfully; ok when acceptable.
Status CheckInRefusal(const std::string& fileName, const std::string& version);
// The two halves of CheckInRefusal, and the same test for a description (a line break, or a
// character the project file's code page cannot hold).
Status CheckInFileNameRefusal(const std::string& fileName);
Status CheckInVersionRefusal(const std::string& version);
Status CheckInDescriptionRefusal(const std::string& description);
// Refused when a work file cannot be checked in: it is no regular file (a symbolic link, a fifo,
// a directory). Ok when it can (also when it does not exist: the copy then reports that).
Status WorkFileRefusal(const std::string& workPath);

// Refused when a revision cannot be copied between the archive and the work directory: a file
// name or version that would name a directory or reach outside the two directories (a project
// file is outside input). Ok when the revision names an ordinary file in each.
Status RevisionPathRefusal(const std::string& fileName, const std::string& version);

}  // namespace vok
