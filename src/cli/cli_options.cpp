/*
 * Turns the argument list into a CommandLine and builds the help texts, both from the same two
 * tables: kOptions for options and kCommands for commands. Parser walks the arguments once.
 * Options may stand before or after the command until "--", or anywhere before "ini" or
 * "__complete" (after which every word is an argument). Values are stored as text while walking,
 * and Check validates them only once the whole line is read, because non-global options and number
 * formats depend on a command that may come later. Unknown names get "did you mean" suggestions
 * from an edit distance, and the help rows are wrapped to 79 columns.
 */
#include "cli/cli_options.h"

#include "cli/command.h"
#include "store/error.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

namespace vokcli {

namespace {

// Apply switches on this id to set the matching CommandLine field. The enum order has no effect on
// the help, which follows kOptions.
enum class Opt {
  Project,
  WorkDir,
  User,
  Yes,
  No,
  Wait,
  Json,
  Quiet,
  Verbose,
  Help,
  Version,
  Archive,
  Mask,
  NewVersion,
  Message,
  Release,
  Delete,
  KeepWritable,
  Repair,
  Context,
  Force,
  Since,
  KeepLock,
  Mine,
  OlderThan,
};

// One row of kOptions: how the option is spelled, whether it takes a value, its help text and
// which commands accept it.
struct OptionSpec {
  Opt id;
  char shortName;              // 0: none
  std::string_view name;       // long name without "--"
  std::string_view valueName;  // empty: takes no value
  std::string_view help;
  // Commands that take it; none: a global option.
  std::array<std::string_view, 4> commands{};

  bool TakesValue() const { return !valueName.empty(); }
  // Only the first slot is tested, so a non-global row must fill commands from the front.
  bool Global() const { return commands[0].empty(); }
  // An empty command would match the empty slots of a non-global row, so the callers pass a real
  // command name or test for empty first.
  bool TakenBy(std::string_view command) const {
    return Global() || std::find(commands.begin(), commands.end(), command) != commands.end();
  }
};

// The options, the commands they belong to, and their help. The order is the order of the help.
const OptionSpec kOptions[] = {
    {Opt::Project, 'p', "project", "PROJECT.VOK",
     "the project file (else $VOK_PROJECT, else the only *.VOK in <workdir>/VOKArchive)"},
    {Opt::WorkDir, 'w', "workdir", "WORKDIR", "the work directory (default: the current one)"},
    {Opt::User, 0, "user", "NAME", "the user name for locks (default: the stored one)"},
    {Opt::Yes, 0, "yes", "", "answer every question Yes"},
    {Opt::No, 0, "no", "",
     "answer every question No (without --yes or --no a terminal is asked, and anything else "
     "answers No)"},
    {Opt::Wait, 0, "wait", "SECONDS",
     "how long to wait for the project lock of another user (default 60)"},
    {Opt::Json, 0, "json", "",
     "write the result, what was done and any error as one JSON object on standard output"},
    {Opt::Quiet, 'q', "quiet", "", "say nothing but errors and questions"},
    {Opt::Verbose, 'v', "verbose", "",
     "also say which project, work directory and user name are used, and why"},
    {Opt::Help, 'h', "help", "", "show the help (of the command, when one is given)"},
    {Opt::Version, 0, "version", "", "show the version"},
    {Opt::Archive,
     0,
     "archive",
     "DIR",
     "the archive directory (default: <workdir>/VOKArchive)",
     {"create"}},
    {Opt::Repair,
     0,
     "repair",
     "",
     "repair what can be repaired without losing anything",
     {"check"}},
    {Opt::Mask,
     0,
     "mask",
     "MASK",
     "the work files to look at (default: the stored mask)",
     {"files", "status"}},
    {Opt::NewVersion,
     'r',
     "revision",
     "VERSION",
     "the version of the new revision (default: the proposed one, 1.0 for a first revision)",
     {"checkin"}},
    {Opt::Message,
     'm',
     "message",
     "TEXT",
     "checkin: the description (default: \"Inital revison\" for a first revision, else "
     "empty); checkout: the comment kept with the lock; unlock: the reason for removing "
     "another user's lock; request: why you need the lock",
     {"checkin", "checkout", "unlock", "request"}},
    {Opt::Release,
     0,
     "release",
     "VERSION",
     "remove the lock on that version of the file (default: no lock is removed)",
     {"checkin"}},
    {Opt::Delete, 0, "delete", "", "delete the work file once it is archived", {"checkin"}},
    {Opt::KeepWritable,
     0,
     "keep-writable",
     "",
     "leave the work file writable (default: it is made read-only)",
     {"checkin"}},
    {Opt::Context, 'U', "unified", "N", "N lines of context (default 3)", {"diff"}},
    {Opt::Force, 0, "force", "", "also remove the locks of other users", {"unlock"}},
    {Opt::Since,
     0,
     "since",
     "DATE",
     "only events from DATE on (UTC: 2026-12-13 or 2026-12-13T08:00:00)",
     {"journal"}},
    {Opt::KeepLock,
     0,
     "keep-lock",
     "",
     "keep the file locked: your lock moves to the new revision and the work file stays "
     "writable",
     {"checkin"}},
    {Opt::Mine, 0, "mine", "", "only your own locks", {"locks"}},
    {Opt::OlderThan, 0, "older-than", "DAYS", "only locks held for more than DAYS days", {"locks"}},
};

struct CommandSpec {
  std::string_view name;
  CommandHandler run;  // nullptr: answered by the parsing (`help`)
  size_t minArgs;
  size_t maxArgs;             // SIZE_MAX: any number
  std::string_view synopsis;  // after "vok-cli "
  std::string_view summary;   // one line in the list of commands
  std::string_view details;   // the text of `help COMMAND`
};

// A maxArgs value meaning the command takes any number of arguments.
constexpr size_t kAny = SIZE_MAX;

// The hidden command the shell completion scripts call (data/completion/).
constexpr std::string_view kCompleteCommand = "__complete";

// The order is both the order of the help list and the order CommandNames returns, which in turn
// decides how equally near suggestions are ordered. minArgs and maxArgs count the words after the
// command name. For ini, Check delegates to CheckIni, so ini's 3 and 5 are not consulted there.
const CommandSpec kCommands[] = {
    {"create", &Command::Create, 1, 1, "create NAME [--archive DIR]", "create a project",
     "Creates the project NAME: the work directory is -w or the current directory,\n"
     "the archive directory DIR or <workdir>/VOKArchive (created when missing, one\n"
     "level deep). NAME holds only the letters A to Z and a to z, digits, blanks and\n"
     "\"-\". Prints the path of the new project file.\n"},
    {"list", &Command::List, 0, 0, "list", "the archived files and their latest versions",
     "One row per archived file: its position in the list, the file, its latest\n"
     "version, who locks it (a lock on an older version is shown as ann(1.0)), the\n"
     "description of the latest version and its label. The latest version is the\n"
     "greatest in version order: versions are compared byte by byte, so 1.9 is later\n"
     "than 1.10.\n"},
    {"files", &Command::Files, 0, 0, "files [--mask MASK]", "the work files",
     "The files of the work directory that match MASK, R marking a read-only one. A\n"
     "mask is a list of pieces separated by \";\"; *.* matches every file. Without\n"
     "--mask the mask last used in a project window, else *.*.\n"},
    {"log", &Command::Log, 1, 1, "log FILE", "every recorded revision of a file",
     "Every recorded revision of FILE, the one added last first, with its lock,\n"
     "description and label.\n"},
    {"status", &Command::Status, 0, kAny, "status [FILE...] [--mask MASK]",
     "what became of the work files",
     "What became of the work files since they left the archive: Not archived,\n"
     "Unchanged (and equal to which revision), Modified, Checked out by you, Locked\n"
     "by another user, Missing, and whether a newer revision is in the archive.\n"
     "Without FILE, the work files matching MASK that are not plainly unchanged, and\n"
     "the files you checked out that are gone.\n"},
    {"diff", &Command::Diff, 1, 2, "diff [-U N] FILE[@VERSION] [FILE[@VERSION]]",
     "the changes of a file",
     "The changes in unified form. FILE alone compares the revision the work file is\n"
     "based on (the version you lock, else the revision it equals, else the latest; a\n"
     "note names it when it is not the latest) with the work file; FILE@VERSION alone\n"
     "that revision with the work file; two arguments the two, FILE without a version\n"
     "naming the work file.\n"
     "Exit status as diff(1): 0 the same, 1 different, 2 trouble.\n"},
    {"cat", &Command::Cat, 1, 1, "cat FILE[@VERSION]", "write a revision to standard output",
     "Writes a revision (default: the latest) to standard output, byte for byte.\n"},
    {"checkin", &Command::CheckIn, 1, kAny,
     "checkin FILE... [-r VERSION] [-m TEXT] [--release VERSION] [--delete | --keep-writable "
     "| --keep-lock]",
     "archive work files as new revisions",
     "Archives work files as new revisions. FILE is a file of the work directory, by\n"
     "name or by path. A version that repeats a described one with trailing zeros\n"
     "added (1.10 after 1.1) is refused. The work file is made read-only unless\n"
     "--delete or --keep-writable.\n"
     "--keep-lock checks in an intermediate state and keeps working: your lock (the\n"
     "one --release names, else your latest lock of the file) moves to the new\n"
     "revision in the same change of the project file, and the work file stays\n"
     "writable.\n"
     "A writable work file that you hold no lock of while another user locks the\n"
     "file (\"Writable, not locked\") is checked in only with --yes: the refusal names\n"
     "the holder.\n"},
    {"checkout", &Command::Revisions, 1, kAny, "checkout FILE[@VERSION]... [-m TEXT]",
     "copy revisions out, writable, and lock them",
     "Copies revisions into the work directory, makes the copies writable and locks\n"
     "the revisions under the user name (--user, else the stored one). Without\n"
     "@VERSION the latest version. A revision locked by anybody is refused, with who\n"
     "holds it, since when, on which host and why on a second line; a work file of\n"
     "the same name is replaced only after \"Overwrite existing file?\" is answered Yes\n"
     "(--yes). TEXT, the comment, is kept with the lock in the project's activity\n"
     "journal and shown with it.\n"},
    {"copyout", &Command::Revisions, 1, kAny, "copyout FILE[@VERSION]...",
     "copy revisions out, read-only",
     "Copies revisions into the work directory, read-only, without a lock. A work\n"
     "file of the same name is replaced.\n"},
    {"unlock", &Command::Revisions, 1, kAny, "unlock FILE[@VERSION]... [--force [-m REASON]]",
     "remove locks",
     "Removes your locks of revisions. The lock of another user is removed only with\n"
     "--force (else the command is refused and removes nothing); that is journalled\n"
     "as a break with REASON, and the holder is told the next time they use the\n"
     "project.\n"},
    {"request", &Command::Revisions, 1, kAny, "request FILE[@VERSION]... [-m REASON]",
     "ask the holders of locks to let them go",
     "Asks the user who locks a revision (default: the latest) for the lock: the\n"
     "request and REASON are kept in the project's activity journal. The holder sees\n"
     "it with the lock (list, status, the windows) and is told the next time they use\n"
     "the project; you are told once the lock is let go. A request blocks nothing and\n"
     "ends with the lock it was made against.\n"},
    {"journal", &Command::Journal, 0, 1, "journal [FILE] [--user NAME] [--since DATE]",
     "who did what and when",
     "The project's activity journal, newest first: time (UTC), user, host, what\n"
     "(create, checkin, checkout, copyout, unlock, break, label, request,\n"
     "break-lock), the revision, whose lock an unlock, break or request concerns, and\n"
     "the comment, reason, description or label.\n"
     "FILE, --user and --since keep only the events of that file, of that user and\n"
     "from that time on.\n"},
    {"locks", &Command::Locks, 0, 0, "locks [--mine | --user NAME] [--older-than DAYS]",
     "who holds which lock",
     "Every lock of the project: the file, the version, the user, since when (local\n"
     "time) and how long, the host and the comment of the check-out, from the\n"
     "activity journal (empty where the journal cannot explain a lock). The oldest\n"
     "lock first; locks the journal cannot explain last. --mine keeps your own\n"
     "locks, --user NAME those of NAME (here --user names whose locks to show),\n"
     "--older-than DAYS those held for more than DAYS days (a lock the journal\n"
     "cannot explain has no age and is left out).\n"},
    {"label", &Command::Revisions, 2, kAny, "label TEXT FILE[@VERSION]...", "label revisions",
     "Gives revisions the label TEXT (at most 255 characters), replacing the label\n"
     "they had; an empty TEXT removes it.\n"},
    {"user", &Command::User, 0, 1, "user [NAME]", "show or store the user name",
     "Shows the stored user name, or stores NAME (shared with the windows' setup).\n"},
    {"check", &Command::Check, 0, 0, "check [--repair]", "check the project and repair it",
     "Checks the project: recorded revisions without a file, revision files without a\n"
     "record, writable revisions, locks on missing revisions, stale project locks,\n"
     "files left by interrupted commands, permissions that lock group members out.\n"
     "--repair fixes what is safe and says what it left. Exit status 0 when nothing\n"
     "is (left) wrong, 1 when something is found and left, 3 when a repair failed.\n"},
    {"break-lock", &Command::BreakLock, 0, 0, "break-lock", "remove a stale project lock",
     "Removes the project lock of a process that is gone. The lock of another\n"
     "machine's process is removed only after a question naming the holder (--yes\n"
     "answers it).\n"},
    {"ini", &Command::Ini, 3, 5,
     "ini get|set|delete|keys|section|erase INIFILE SECTION [KEY [VALUE]]",
     "read or change an INI file",
     "Reads or changes any INI file (a project file, the settings file) by the rules\n"
     "the program itself follows:\n"
     "  ini get INIFILE SECTION KEY [DEFAULT]   print a value (DEFAULT when missing)\n"
     "  ini set INIFILE SECTION KEY VALUE       store a value\n"
     "  ini delete INIFILE SECTION KEY          remove a key\n"
     "  ini keys INIFILE SECTION                print the keys of a section\n"
     "  ini section INIFILE SECTION             print a section's key=value lines\n"
     "  ini erase INIFILE SECTION               remove a section\n"
     "Its arguments are never taken for options.\n"},
    {"help", nullptr, 0, 1, "help [COMMAND]", "show the help of vok-cli or of a command",
     "Shows the commands and options of vok-cli, or what COMMAND does and takes.\n"},
};

// Argument counts for each first word of `ini`. For get, "get INIFILE SECTION KEY" is 4 and an
// optional DEFAULT makes 5.
struct IniVerb {
  std::string_view name;
  size_t minArgs;  // counting the verb
  size_t maxArgs;
  std::string_view synopsis;
};

const IniVerb kIniVerbs[] = {
    {"get", 4, 5, "ini get INIFILE SECTION KEY [DEFAULT]"},
    {"set", 5, 5, "ini set INIFILE SECTION KEY VALUE"},
    {"delete", 4, 4, "ini delete INIFILE SECTION KEY"},
    {"keys", 3, 3, "ini keys INIFILE SECTION"},
    {"section", 3, 3, "ini section INIFILE SECTION"},
    {"erase", 3, 3, "ini erase INIFILE SECTION"},
};

// A linear search that returns null for an unknown name. "__complete" has no row, so it is null
// too.
const CommandSpec* FindCommand(std::string_view name) {
  for (const CommandSpec& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// "-m, --message TEXT"
std::string OptionLabel(const OptionSpec& option) {
  // A short name gets its own "-x, " prefix, and only options that take a value show the value
  // name.
  std::string label;
  if (option.shortName) label = std::string("-") + option.shortName + ", ";
  label += "--" + std::string(option.name);
  if (option.TakesValue()) label += " " + std::string(option.valueName);
  return label;
}

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbours (the usual typing slips) count one each.
size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j characters of b.
  // Row 0 and column 0 count pure insertions and deletions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbours swapped count as one slip. "chekc" against "check" therefore gives 1, not
      // the 2 of two substitutions.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Returns an empty string when no name is near enough. Otherwise it builds " (did you mean A, B or
// C?)" with each name quoted, using ", " between names and " or " before the last.
std::string DidYouMean(std::string_view typed, const std::vector<std::string>& known) {
  const std::vector<std::string> near = NearestNames(typed, known);
  if (near.empty()) return {};
  std::string text = " (did you mean ";
  for (size_t i = 0; i < near.size(); ++i) {
    if (i > 0) text += i + 1 == near.size() ? " or " : ", ";
    text += Quote(near[i]);
  }
  return text + "?)";
}

// With an empty command every long option is offered. Otherwise only the global ones plus those of
// that command, so a suggestion never names an option the command would refuse.
std::vector<std::string> LongOptionNames(std::string_view command) {
  std::vector<std::string> names;
  for (const OptionSpec& option : kOptions) {
    if (command.empty() ? true : option.TakenBy(command)) {
      names.push_back("--" + std::string(option.name));
    }
  }
  return names;
}

// Digits only, with no sign. At most 6 digits (999999) keeps std::stoi in the callers well inside
// int, and empty text is refused.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 6 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Single-use: Run fills cl_ and the flags as it walks, so each Parser handles one argument list.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  ParseResult Run() {
    for (index_ = 0; index_ < args_.size(); ++index_) {
      const std::string& arg = args_[index_];
      // "ini" and "__complete" take all later words literally, including "--" and words that start
      // with a dash. Options before the command are still parsed, and a lone "-" is always an
      // argument.
      const bool optionsOpen =
          !optionsEnded_ && cl_.command != "ini" && cl_.command != kCompleteCommand;
      if (optionsOpen && arg == "--") {
        optionsEnded_ = true;
      } else if (optionsOpen && arg.size() > 1 && arg[0] == '-') {
        if (!ParseOption(arg)) return Fail();
      } else if (cl_.command.empty()) {
        // The first non-option word must be a command. "__complete" is accepted here even though
        // kCommands has no row for it.
        if (!FindCommand(arg) && arg != kCompleteCommand) {
          error_ = "unknown command " + Quote(arg) + DidYouMean(arg, CommandNames());
          return Fail();
        }
        cl_.command = arg;
      } else {
        cl_.arguments.push_back(arg);
      }
    }
    // Checking after the loop makes option order irrelevant: "--yes checkin x --no" fails just
    // like "--yes --no".
    if (!Check()) return Fail();
    ParseResult result;
    result.ok = true;
    result.commandLine = std::move(cl_);
    return result;
  }

 private:
  // The command goes into the result only when it is known and is not help. A failed `help TOPIC`
  // has already cleared cl_.command, so its hint is the general help.
  ParseResult Fail() {
    ParseResult result;
    result.error = error_;
    if (FindCommand(cl_.command) && cl_.command != "help") result.command = cl_.command;
    return result;
  }

  bool ParseOption(const std::string& arg) {
    const OptionSpec* option = nullptr;
    std::optional<std::string> value;
    std::string spelling;  // as typed, for the messages
    // Long form: the value comes either after "=" or, for options that take one, from the next
    // argument.
    if (arg.starts_with("--")) {
      std::string_view body = std::string_view(arg).substr(2);
      const size_t eq = body.find('=');
      const std::string_view name = body.substr(0, eq);
      spelling = "--" + std::string(name);
      for (const OptionSpec& s : kOptions) {
        if (s.name == name) option = &s;
      }
      if (!option) {
        // Suggestions come from the options of the command when it is already known, else from all
        // options.
        error_ = "unknown option " + Quote(spelling) +
                 DidYouMean(spelling, LongOptionNames(FindCommand(cl_.command) ? cl_.command : ""));
        return false;
      }
      // "--json=x" is refused. "--message=" gives an empty but present value, so the next argument
      // is not consumed.
      if (eq != std::string_view::npos) {
        if (!option->TakesValue()) {
          error_ = "option " + Quote(spelling) + " takes no value";
          return false;
        }
        value = std::string(body.substr(eq + 1));
      }
    } else {
      // Short form: the spelling is the dash and one letter. The caller guarantees that arg has at
      // least two characters.
      spelling = arg.substr(0, 2);
      option = FindShort(arg[1]);
      if (!option) {
        error_ = "unknown option " + Quote(spelling);
        return false;
      }
      // If the first letter takes no value, the whole word is a group, so "-qm" fails because -m
      // takes a value. "-mq", by contrast, gives -m the value "q".
      if (arg.size() > 2) {
        // "-mTEXT" gives -m its value; "-qv" is "-q -v".
        if (!option->TakesValue()) return ParseShortGroup(arg);
        value = arg.substr(2);
      }
    }
    if (option->TakesValue() && !value) {
      // The next argument is taken as the value even if it starts with "-": "-m -x" makes the
      // message "-x".
      if (index_ + 1 >= args_.size()) {
        error_ = "option " + Quote(spelling) + " needs a value";
        return false;
      }
      value = args_[++index_];
    }
    // Non-global options are remembered with their spelling, because whether the command takes
    // them is known only once the whole line is read (see Check).
    if (!option->Global()) seen_.emplace_back(option, spelling);
    Apply(*option, value);
    return true;
  }

  static const OptionSpec* FindShort(char name) {
    for (const OptionSpec& s : kOptions) {
      // The test against 0 keeps options that have no short name from matching a zero character.
      if (s.shortName != 0 && s.shortName == name) return &s;
    }
    return nullptr;
  }

  // A group of short options that take no value ("-qv", "-vh"): each applied as if on its own.
  // An option that takes a value is not taken inside a group; it stands on its own or first.
  bool ParseShortGroup(const std::string& arg) {
    // Every letter is validated before any is applied, and each non-global one is then recorded in
    // seen_ like an option standing alone.
    std::vector<const OptionSpec*> group;
    for (size_t i = 1; i < arg.size(); ++i) {
      const std::string spelling = std::string("-") + arg[i];
      const OptionSpec* option = FindShort(arg[i]);
      if (!option) {
        error_ = "unknown option " + Quote(spelling) + " in " + Quote(arg);
        return false;
      }
      if (option->TakesValue()) {
        error_ =
            "option " + Quote(spelling) + " takes a value and cannot be grouped: " + Quote(arg);
        return false;
      }
      group.push_back(option);
    }
    for (const OptionSpec* option : group) {
      if (!option->Global()) seen_.emplace_back(option, std::string("-") + option->shortName);
      Apply(*option, std::nullopt);
    }
    return true;
  }

  // A repeated option keeps its last value ("-m a -m b" gives "b"), and flags only ever become
  // true. *value is valid here because ParseOption always supplies a value for options that take
  // one. The numeric ones stay as text until Check.
  void Apply(const OptionSpec& option, const std::optional<std::string>& value) {
    switch (option.id) {
      case Opt::Project:
        cl_.project = value;
        break;
      case Opt::WorkDir:
        cl_.workDir = value;
        break;
      case Opt::User:
        cl_.user = value;
        break;
      case Opt::Yes:
        yes_ = true;
        break;
      case Opt::No:
        no_ = true;
        break;
      case Opt::Wait:
        waitText_ = *value;
        break;
      case Opt::Json:
        cl_.json = true;
        break;
      case Opt::Quiet:
        quiet_ = true;
        break;
      case Opt::Verbose:
        verbose_ = true;
        break;
      case Opt::Help:
        cl_.help = true;
        break;
      case Opt::Version:
        cl_.version = true;
        break;
      case Opt::Archive:
        cl_.archive = value;
        break;
      case Opt::Mask:
        cl_.mask = value;
        break;
      case Opt::NewVersion:
        cl_.newVersion = value;
        break;
      case Opt::Message:
        cl_.message = value;
        break;
      case Opt::Release:
        cl_.release = value;
        break;
      case Opt::Delete:
        cl_.deleteWorkFile = true;
        break;
      case Opt::KeepWritable:
        cl_.keepWritable = true;
        break;
      case Opt::Repair:
        cl_.repair = true;
        break;
      case Opt::Context:
        contextText_ = *value;
        break;
      case Opt::Force:
        cl_.force = true;
        break;
      case Opt::Since:
        cl_.since = value;
        break;
      case Opt::KeepLock:
        cl_.keepLock = true;
        break;
      case Opt::Mine:
        cl_.mine = true;
        break;
      case Opt::OlderThan:
        olderThanText_ = *value;
        break;
    }
  }

  // The order matters. The Yes/No and Quiet/Verbose conflicts and the --wait and -U numbers are
  // checked first. Then __complete leaves, help is rewritten, and --help or --version leave before
  // the per-command rules.
  bool Check() {
    if (yes_ && no_) {
      error_ = "--yes and --no exclude each other";
      return false;
    }
    if (quiet_ && verbose_) {
      error_ = "--quiet and --verbose exclude each other";
      return false;
    }
    // Neither --yes nor --no means Answer::Ask.
    cl_.answer = yes_ ? Answer::Yes : no_ ? Answer::No : Answer::Ask;
    cl_.verbosity = quiet_ ? Verbosity::Quiet : verbose_ ? Verbosity::Verbose : Verbosity::Normal;
    if (waitText_) {
      if (!AllDigits(*waitText_)) {
        error_ = "--wait takes a number of seconds: " + Quote(*waitText_);
        return false;
      }
      cl_.waitSeconds = std::stoi(*waitText_);
    }
    if (contextText_) {
      if (!AllDigits(*contextText_)) {
        error_ = "-U takes a number of lines: " + Quote(*contextText_);
        return false;
      }
      cl_.contextLines = std::stoi(*contextText_);
    }
    // Completion skips the command-specific checks, because its words are passed to
    // Command::Complete as they stand.
    if (cl_.command == kCompleteCommand) return true;
    if (cl_.command == "help") {
      // `help COMMAND` is `COMMAND --help`.
      if (cl_.arguments.size() > 1) {
        error_ = "usage: vok-cli help [COMMAND]";
        return false;
      }
      cl_.help = true;
      // "help checkin" becomes help=true with command "checkin" and no arguments, the same as
      // "checkin --help". Plain "help" leaves the command empty, which means the general usage
      // text.
      cl_.command.clear();
      if (!cl_.arguments.empty()) {
        const std::string topic = cl_.arguments[0];
        if (!FindCommand(topic)) {
          error_ = "no command " + Quote(topic) + DidYouMean(topic, CommandNames());
          return false;
        }
        cl_.command = topic;
        cl_.arguments.clear();
      }
      return true;
    }
    // A --help or --version line skips the option-per-command, --delete/--keep-writable and
    // argument-count checks, and --older-than is not validated either.
    if (cl_.help || cl_.version) return true;  // shown whatever else stands there
    if (cl_.command.empty()) {
      error_ = "no command given";
      return false;
    }
    // For example, "status --release 1.0" fails with "'--release' is not an option of 'status'",
    // in the spelling the user typed.
    for (const auto& [option, spelling] : seen_) {
      if (!option->TakenBy(cl_.command)) {
        error_ = Quote(spelling) + " is not an option of " + Quote(cl_.command);
        return false;
      }
    }
    if (cl_.deleteWorkFile && cl_.keepWritable) {
      error_ = "--delete and --keep-writable exclude each other";
      return false;
    }
    // --keep-lock and --keep-writable together are not refused here; only --delete conflicts with
    // either of them.
    if (cl_.keepLock && cl_.deleteWorkFile) {
      error_ = "--delete and --keep-lock exclude each other";
      return false;
    }
    if (olderThanText_) {
      if (!AllDigits(*olderThanText_)) {
        error_ = "--older-than takes a number of days: " + Quote(*olderThanText_);
        return false;
      }
      cl_.olderThanDays = std::stoi(*olderThanText_);
    }
    // FindCommand cannot return null here: the command is non-empty, is neither "__complete" nor
    // "help", and Run accepted only known names.
    const CommandSpec& command = *FindCommand(cl_.command);
    const size_t count = cl_.arguments.size();
    // ini is counted per verb by CheckIni, before the range check on the command's row.
    if (command.name == "ini") return CheckIni();
    if (count < command.minArgs || count > command.maxArgs) {
      error_ = "usage: vok-cli " + std::string(command.synopsis);
      return false;
    }
    return true;
  }

  // The first argument is the verb, and counts include it. "ini get A.INI Sect" has count 3, below
  // get's minimum of 4, so the get synopsis is reported.
  bool CheckIni() {
    const size_t count = cl_.arguments.size();
    if (count == 0) {
      error_ = "usage: vok-cli " + std::string(FindCommand("ini")->synopsis);
      return false;
    }
    std::vector<std::string> verbs;
    for (const IniVerb& verb : kIniVerbs) {
      verbs.emplace_back(verb.name);
      if (verb.name != cl_.arguments[0]) continue;
      if (count < verb.minArgs || count > verb.maxArgs) {
        error_ = "usage: vok-cli " + std::string(verb.synopsis);
        return false;
      }
      return true;
    }
    // The loop reaches this line only when no verb matched, so verbs then holds all six names for
    // the suggestion.
    const std::string near = DidYouMean(cl_.arguments[0], verbs);
    error_ = "unknown ini operation " + Quote(cl_.arguments[0]) +
             (near.empty() ? " (get, set, delete, keys, section or erase)" : near);
    return false;
  }

  // A reference to the caller's vector, so the Parser must not outlive it. ParseCommandLine uses
  // it within one expression.
  const std::vector<std::string>& args_;
  size_t index_ = 0;
  bool optionsEnded_ = false;
  bool yes_ = false;
  bool no_ = false;
  bool quiet_ = false;
  bool verbose_ = false;
  std::optional<std::string> waitText_;
  std::optional<std::string> contextText_;
  std::optional<std::string> olderThanText_;
  // Each non-global option seen, with the spelling typed, for the check against the command in
  // Check.
  std::vector<std::pair<const OptionSpec*, std::string>> seen_;
  CommandLine cl_;
  std::string error_;
};

// The help fits a terminal of 80 columns.
constexpr size_t kHelpWidth = 79;

// "  label   text", the texts aligned at column, wrapped lines indented to it.
void AddRow(std::string& out, const std::string& label, std::string_view text, size_t column) {
  // The text starts at column. If two leading spaces, the label and at least two gap spaces do not
  // fit, the text starts on the next line instead. At column 30, "-p, --project PROJECT.VOK" is 25
  // characters, and 25+4=29 fits, so three spaces pad it.
  out += "  " + label;
  if (label.size() + 2 + 2 > column) {
    out += "\n" + std::string(column, ' ');
  } else {
    out += std::string(column - 2 - label.size(), ' ');
  }
  // Wrapped at kHelpWidth columns, between words.
  size_t width = column;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // The first word on a line never wraps, so a word wider than the space left still goes out
    // whole.
    if (!first && width + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(column, ' ');
      width = column;
      first = true;
    }
    if (!first) {
      out += ' ';
      ++width;
    }
    out += word;
    width += word.size();
    first = false;
    // Words are split at single spaces. Stepping past the last space ends the loop once start
    // reaches the text's end.
    start = end + 1;
  }
  out += '\n';
}

constexpr std::string_view kFirstSession =
    "A first session, in the directory of your files:\n"
    "  vok-cli user ann            store the name your locks are recorded under\n"
    "  vok-cli create Demo         make the project (VOKArchive/Demo.VOK here)\n"
    "  vok-cli checkin *.pas       archive the files as 1.0 (they become read-only)\n"
    "  vok-cli checkout Unit1.pas  the latest revision, writable and locked by you\n"
    "                              (it asks before it replaces your read-only copy;\n"
    "                              --yes answers for a script)\n"
    "  vok-cli status              what changed since\n"
    "  vok-cli checkin Unit1.pas -m \"Fixed the totals\" --release 1.0\n"
    "                              archive 1.1 and remove your lock on 1.0\n";

// The general exit statuses, which the usage text appends after the first session example.
constexpr std::string_view kExitStatusText =
    "Exit status:\n"
    "0 done;\n"
    "1 refused, with nothing written for what was refused (a lock, a text the\n"
    "  project file cannot hold, a question answered No, a project lock not freed in\n"
    "  time, an archive on a share whose client cannot hold the lock);\n"
    "2 wrong usage (the command line, or a file, revision or project it names, does\n"
    "  not fit);\n"
    "3 a failure (a file that could not be read or written).\n"
    "check and diff: see their help.\n";

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  return Parser(args).Run();
}

// Used when parsing failed and no CommandLine exists. Like the parser, it stops looking at "--".
bool WantsJson(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--json") return true;
  }
  return false;
}

// Null for an unknown name and for "help", whose row has no handler.
CommandHandler CommandHandlerOf(std::string_view command) {
  const CommandSpec* found = FindCommand(command);
  return found ? found->run : nullptr;
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const CommandSpec& c : kCommands) names.emplace_back(c.name);
  return names;
}

// An empty command yields only the global options; a command yields the global ones plus its own.
// Both short and long spellings are listed.
std::vector<std::string> OptionNames(std::string_view command) {
  std::vector<std::string> names;
  for (const OptionSpec& option : kOptions) {
    if (!command.empty() && !option.TakenBy(command)) continue;
    if (command.empty() && !option.Global()) continue;
    if (option.shortName) names.push_back(std::string("-") + option.shortName);
    names.push_back("--" + std::string(option.name));
  }
  return names;
}

// Only exact spellings match: "--message=x" or an unknown word yields false.
bool OptionTakesValue(std::string_view spelling) {
  for (const OptionSpec& option : kOptions) {
    const bool same = (spelling.size() == 2 && spelling[0] == '-' &&
                       spelling[1] == option.shortName && option.shortName != 0) ||
                      spelling == "--" + std::string(option.name);
    if (same) return option.TakesValue();
  }
  return false;
}

std::vector<std::string> NearestNames(std::string_view typed,
                                      const std::vector<std::string>& known) {
  std::vector<std::pair<size_t, std::string>> scored;
  // Two slips at most, and never more than half the word: "x" is no typo of "ini".
  const size_t limit = std::min<size_t>(2, std::max<size_t>(1, typed.size() / 2));
  for (const std::string& name : known) {
    size_t distance = EditDistance(typed, name);
    // A start of a name ("checko") is nearer than any slip.
    if (typed.size() >= 3 && name.starts_with(typed)) distance = 0;
    if (distance <= limit) scored.emplace_back(distance, name);
  }
  // A stable sort keeps the order of known, that is the table order, among names at the same
  // distance.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (const auto& [distance, name] : scored) {
    // Only names at the best distance are kept, at most three, so a distance-0 prefix match crowds
    // out every typo match.
    if (distance != scored.front().first || names.size() == 3) break;
    names.push_back(name);
  }
  return names;
}

std::string UsageText() {
  std::string out =
      "Usage: vok-cli [OPTIONS] COMMAND [ARGS]\n"
      "       vok-cli help [COMMAND]\n"
      "\n"
      "Keeps the revisions of source files in a Tellvane (VOK) archive, from a\n"
      "terminal.\n"
      "\n"
      "Commands:\n";
  // Commands are aligned at column 14. The general usage lists only global options; the others
  // appear in each command's help.
  for (const CommandSpec& c : kCommands) AddRow(out, std::string(c.name), c.summary, 14);
  out += "\nOptions (before or after the command):\n";
  for (const OptionSpec& option : kOptions) {
    if (option.Global()) AddRow(out, OptionLabel(option), option.help, 30);
  }
  out += "\n";
  out += kFirstSession;
  out += "\n";
  out += kExitStatusText;
  out +=
      "\n'vok-cli help COMMAND' (or 'vok-cli COMMAND --help') shows what a command\n"
      "takes; man vok-cli tells the whole story.\n";
  return out;
}

std::string CommandHelpText(std::string_view name) {
  const CommandSpec* command = FindCommand(name);
  if (!command) return {};
  // Every synopsis begins with its command name, so cutting name.size() characters leaves " ARG
  // ..." with a leading space.
  std::string out = "Usage: vok-cli " + std::string(command->name);
  // A long synopsis goes on under its first argument, broken between arguments (never inside
  // brackets).
  const size_t indent = out.size() + 1;
  size_t width = out.size();
  const std::string_view synopsis = std::string_view(command->synopsis).substr(name.size());
  size_t start = 0;
  // Each piece runs from just after a space to the next space that is outside brackets. "[--delete
  // | --keep-writable | --keep-lock]" therefore stays one piece.
  while (start < synopsis.size()) {
    size_t end = start + 1;
    for (int depth = 0; end < synopsis.size() && (depth > 0 || synopsis[end] != ' '); ++end) {
      if (synopsis[end] == '[') ++depth;
      if (synopsis[end] == ']') --depth;
    }
    const std::string_view argument = synopsis.substr(start + 1, end - start - 1);
    // width > indent stops a break before the first argument and right after a break, so a piece
    // wider than a line still goes out whole.
    if (width + 1 + argument.size() > kHelpWidth && width > indent) {
      out += "\n" + std::string(indent, ' ');
      width = indent;
    } else {
      out += ' ';
      ++width;
    }
    out += argument;
    width += argument.size();
    start = end;
  }
  out += "\n\n";
  out += command->details;
  // The "Options:" heading appears only when the command has options of its own; list, for
  // instance, gets none.
  bool any = false;
  for (const OptionSpec& option : kOptions) {
    if (option.Global() || !option.TakenBy(name)) continue;
    if (!any) out += "\nOptions:\n";
    any = true;
    AddRow(out, OptionLabel(option), option.help, 30);
  }
  out +=
      "\nOptions of every command: -p PROJECT.VOK, -w WORKDIR, --user NAME, --yes, --no,\n"
      "--wait SECONDS, --json, -q, -v ('vok-cli help' says what they do).\n";
  return out;
}

}  // namespace vokcli
