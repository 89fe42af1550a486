// The run of one vok-cli command, shared by the files that hold the commands: what every
// command needs (the project, the work directory, the user name, the answer on stdout and in
// JSON) and what it may throw. Internal to vok-cli; cli_app.h is the program's face.
//
// The command table (cli_options.cpp) gives each command its handler, a member of Command
// defined in the file of its group:
//   commands_changes.cpp   checkin, checkout, copyout, unlock, request, label
//   commands_listings.cpp  list, files, log, status, journal, locks
//   commands_compare.cpp   diff, cat
//   commands_admin.cpp     create, check, break-lock, user, ini
// command.cpp holds the rest: running a command and answering its errors, finding the
// project, the work directory and the user, naming files and revisions, and completion.
#pragma once

#include "cli/cli_app.h"
#include "cli/cli_options.h"
#include "cli/cli_prompts.h"
#include "cli/console.h"
#include "cli/json_writer.h"
#include "platform/system.h"
#include "project/archive_rows.h"
#include "project/commands.h"
#include "project/project_search.h"
#include "store/activity_journal.h"
#include "store/error.h"
#include "store/ini_file.h"

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vok {
struct CheckReport;
}  // namespace vok

namespace vokcli {

// Wrong usage found after the command line was parsed: a name that does not fit (no such
// file, revision or project). Nothing has been changed when it is thrown.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A refusal of the whole command before it touched anything is a vok::Refusal.
using vok::Refusal;

// 'text', as messages name a file or a value.
std::string Quote(std::string_view text);

// Characters in a text that goes into one line of an INI file as it is.
void RequireOneLine(const std::string& text, const std::string& what);

// Whether a and b name the same directory.
bool SameDirectory(const std::string& a, const std::string& b);

// Standard output for bytes that are no text of the program's: a revision's content, a diff's
// lines, JSON. What was written to console.out before stays before it.
std::ostream& RawOut(Console& console);

// One run of a command.
class Command {
 public:
  // typed: the arguments converted from the locale's character set, with their bytes as typed.
  Command(const CommandLine& commandLine, CliEnvironment& environment,
          std::map<std::string, std::string> typed = {})
      : cl_(commandLine),
        env_(environment),
        console_(environment.console),
        prompts_(console_, commandLine.answer, commandLine.verbosity),
        typed_(std::move(typed)) {}

  // Runs the command through its handler in the command table. An error ends it where it
  // stands, as in the windows; it is said on stderr (the error box's text without the full
  // stop the box adds) and, with --json, given as the "error" member of the answer.
  int Run();

  // Candidates for the last of the words (the command line being typed, after "vok-cli"), one
  // per line, for the shell completion scripts. Two lines stand for what the shell completes
  // itself: "__files__" (file names) and "__dirs__" (directories). Says nothing on errors: a
  // project that cannot be found has no revisions to offer.
  int Complete(const std::vector<std::string>& words);

  // The handlers of the command table; each returns the exit status.
  // commands_changes.cpp:
  int CheckIn();
  int Revisions();  // checkout, copyout, unlock, request, label
  // commands_listings.cpp:
  int List();
  int Files();
  int Log();
  int Status();
  int Journal();
  int Locks();
  // commands_compare.cpp:
  int Diff();
  int Cat();
  // commands_admin.cpp:
  int Create();
  int Check();
  int BreakLock();
  int User();
  int Ini();

 private:
  // Run without what follows every command: the handler, and the error said as it ends.
  int RunHandler();

  // --- answering (command.cpp) ---
  std::ostream& Out();
  std::ostream& RawOut();
  int EndJson(JsonWriter& json, int status);
  int ReportItems(const std::vector<vok::ItemResult>& results, const char* done);
  // diff answers as diff(1) does: 1 means "different", so every trouble is 2.
  int Trouble(int status) const { return cl_.command == "diff" ? kExitDiffTrouble : status; }
  static constexpr int kExitDiffTrouble = 2;
  bool UseColour() const { return console_.colour; }

  // --- completion (command.cpp) ---
  std::vector<std::string> CompletionCandidates(const std::vector<std::string>& words);
  static bool FindCommandName(const std::string& name);

  // --- where things are (command.cpp) ---
  std::string PathArgument(const std::string& argument) const;
  const std::string& WorkDir();
  std::string ProjectPath();
  std::string SearchProject();
  void OpenProject();
  void ShowNotices(const std::string& user);
  void SayJournalTrouble(const vok::Status& read);
  std::unordered_map<std::string, vok::ActivityEvent> CheckInsOf(
      const std::string& fileName, const std::vector<vok::MemberRow>& rows);
  vok::IniFile Settings() const { return vok::IniFile(vok::SettingsFilePath()); }
  const std::string& UserName();
  vok::ProjectContext Context(const std::string& user = "");

  // --- files and revisions named on the command line (command.cpp) ---
  std::string WorkFileName(const std::string& converted);
  static std::pair<std::string, std::string> SplitTarget(const std::string& argument);
  std::vector<std::pair<std::string, std::string>> ResolveRevisions(
      const std::vector<std::string>& arguments);
  std::pair<std::string, std::string> ResolveRevision(const std::string& argument);

  // --- for status (commands_listings.cpp) ---
  std::string NamedFile(const std::string& argument);
  int NothingToShow(const std::string& workDir, const std::string& mask);

  // --- for diff and cat (commands_compare.cpp) ---
  // One side of a comparison: a revision (FILE@VERSION) or a work file (FILE).
  struct Side {
    std::string label;
    std::string bytes;
  };
  Side RevisionSide(const std::string& fileName, const std::string& version);
  Side WorkSide(const std::string& argument);
  Side ArgumentSide(const std::string& argument);

  // --- for check and break-lock (commands_admin.cpp) ---
  int CheckStatus(const vok::CheckReport& report) const;
  void JournalProjectLockBreak(const std::string& holderUser, const std::string& who);

  const CommandLine& cl_;
  CliEnvironment& env_;
  Console& console_;
  CliPrompts prompts_;
  std::string workDir_;
  std::string projectPath_;
  std::string archiveDir_;
  vok::ProjectSearchAnswer searched_;    // what the project search found, to carry it over
  std::optional<std::string> userName_;  // UserName(), once read
  bool completing_ = false;              // answering the shell completion: no notices
  bool journalTroubleSaid_ = false;      // the unreadable journal was said
  std::unique_ptr<vok::IniFile> project_;
  std::ostringstream jsonOut_;                // the JSON answer until EndJson sends it
  std::map<std::string, std::string> typed_;  // converted arguments -> as typed
};

}  // namespace vokcli
