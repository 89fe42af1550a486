// The command line of vok-cli: global options, one command, its options and arguments, and the
// help texts made from the same tables.
//
//   vok-cli [GLOBAL OPTIONS] COMMAND [OPTIONS] [ARGS]
//
// Global options may stand before or after the command. "--" ends the options: every argument
// after it is an argument of the command, also when it begins with "-". The arguments of `ini`
// are never taken for options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vokcli {

class Command;

// How questions ("Overwrite existing file?") are answered.
enum class Answer {
  Ask,  // a terminal is asked; anything else gets No
  Yes,  // --yes
  No,   // --no
};

// How much is said on stderr besides errors and questions.
enum class Verbosity {
  Quiet,  // -q: errors and questions only; no progress, no "Checked in ..." lines
  Normal,
  Verbose,  // -v: also where the project, work directory and user name came from
};

struct CommandLine {
  // Global options.
  std::optional<std::string> project;  // -p
  std::optional<std::string> workDir;  // -w
  std::optional<std::string> user;     // --user
  Answer answer = Answer::Ask;
  Verbosity verbosity = Verbosity::Normal;
  int waitSeconds = 60;  // --wait: how long to wait for the project lock
  bool json = false;     // --json: results, what was done and errors as one JSON object
  bool help = false;     // --help, or the command `help`
  bool version = false;

  std::string command;                 // empty with --help / --version alone
  std::vector<std::string> arguments;  // positional arguments of the command

  // Command options.
  std::optional<std::string> archive;     // create --archive
  bool repair = false;                    // check --repair
  std::optional<std::string> mask;        // files, status --mask
  std::optional<std::string> newVersion;  // checkin -r
  std::optional<std::string> message;     // checkin, checkout, unlock -m
  bool force = false;                     // unlock --force
  std::optional<std::string> since;       // journal --since
  std::optional<std::string> release;     // checkin --release
  bool deleteWorkFile = false;            // checkin --delete
  bool keepWritable = false;              // checkin --keep-writable
  int contextLines = 3;                   // diff -U
  bool keepLock = false;                  // checkin --keep-lock
  bool mine = false;                      // locks --mine
  std::optional<int> olderThanDays;       // locks --older-than
};

struct ParseResult {
  bool ok = false;
  CommandLine commandLine;
  std::string error;  // why the command line is wrong usage, when !ok
  // The command the error is about (for "Try 'vok-cli help COMMAND'"), when one was recognised.
  std::string command;
};

// What runs a command: a member of the run of one command line (cli/command.h), given to each
// command by the command table. Returns the exit status.
using CommandHandler = int (Command::*)();

// The handler of a command; nullptr for a name that is no command and for `help`, which the
// parsing turns into --help.
CommandHandler CommandHandlerOf(std::string_view command);

// Parses the arguments after the program name. Checks the options each command takes and the
// number of its arguments; does not look at files. A mistyped command or option is answered
// with the nearest known names ("did you mean 'checkout'?").
ParseResult ParseCommandLine(const std::vector<std::string>& args);

// Whether the arguments ask for JSON (--json before any "--"), so that even a command line that
// does not parse can be answered in JSON.
bool WantsJson(const std::vector<std::string>& args);

// The text of --help and `help`: every command and the global options.
std::string UsageText();
// The text of `help COMMAND` and `COMMAND --help`; empty for an unknown command.
std::string CommandHelpText(std::string_view command);

// The names known to the command line, for completion: every command, and the options a
// command takes (its own and the global ones; every spelling, "-m" and "--message").
std::vector<std::string> CommandNames();
std::vector<std::string> OptionNames(std::string_view command);
// Whether an option of that spelling takes a value (the next argument).
bool OptionTakesValue(std::string_view spelling);

// The known names nearest to a mistyped one (at most two edits, or a start of it), nearest
// first; empty when none is near.
std::vector<std::string> NearestNames(std::string_view typed,
                                      const std::vector<std::string>& known);

}  // namespace vokcli
