#include "cli/cli_options.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vokcli {

namespace {

enum class Opt {
  Project,
  WorkDir,
  User,
  Yes,
  No,
  Help,
  Version,
  Archive,
  Json,
  Mask,
  NewVersion,
  Message,
  Release,
  Delete,
  KeepWritable,
  Wait,
  Repair,
  Context,
};

struct OptionSpec {
  Opt id;
  char shortName;         // 0: none
  std::string_view name;  // long name without "--"; empty: none
  bool takesValue;
  // Commands that take it; none: a global option.
  std::array<std::string_view, 6> commands{};

  bool Global() const { return commands[0].empty(); }
  bool TakenBy(std::string_view command) const {
    return std::find(commands.begin(), commands.end(), command) != commands.end();
  }
};

// The options and the commands they belong to.
const OptionSpec kOptions[] = {
    {Opt::Project, 'p', "project", true, {}},
    {Opt::WorkDir, 'w', "workdir", true, {}},
    {Opt::User, 0, "user", true, {}},
    {Opt::Yes, 0, "yes", false, {}},
    {Opt::No, 0, "no", false, {}},
    {Opt::Help, 'h', "help", false, {}},
    {Opt::Version, 0, "version", false, {}},
    {Opt::Archive, 0, "archive", true, {"create"}},
    {Opt::Wait, 0, "wait", true, {}},
    {Opt::Json, 0, "json", false, {"list", "files", "log", "check", "status"}},
    {Opt::Repair, 0, "repair", false, {"check"}},
    {Opt::Mask, 0, "mask", true, {"files", "status"}},
    {Opt::NewVersion, 'v', "", true, {"checkin"}},
    {Opt::Message, 'm', "message", true, {"checkin"}},
    {Opt::Release, 0, "release", true, {"checkin"}},
    {Opt::Delete, 0, "delete", false, {"checkin"}},
    {Opt::KeepWritable, 0, "keep-writable", false, {"checkin"}},
    {Opt::Context, 'U', "unified", true, {"diff"}},
};

struct CommandSpec {
  std::string_view name;
  size_t minArgs;
  size_t maxArgs;             // SIZE_MAX: any number
  std::string_view synopsis;  // shown when the arguments do not fit
};

constexpr size_t kAny = SIZE_MAX;

const CommandSpec kCommands[] = {
    {"create", 1, 1, "create NAME [--archive DIR]"},
    {"list", 0, 0, "list [--json]"},
    {"files", 0, 0, "files [--mask MASK] [--json]"},
    {"log", 1, 1, "log FILE [--json]"},
    {"checkin", 1, kAny,
     "checkin FILE... [-v VERSION] [-m TEXT] [--release VERSION] [--delete | --keep-writable]"},
    {"checkout", 1, kAny, "checkout FILE[@VERSION]..."},
    {"copyout", 1, kAny, "copyout FILE[@VERSION]..."},
    {"unlock", 1, kAny, "unlock FILE[@VERSION]..."},
    {"label", 2, kAny, "label TEXT FILE[@VERSION]..."},
    {"user", 0, 1, "user [NAME]"},
    {"check", 0, 0, "check [--repair] [--json]"},
    {"break-lock", 0, 0, "break-lock"},
    {"ini", 3, 5, "ini get|set|delete|keys|section|erase INIFILE SECTION [KEY [VALUE]]"},
    {"status", 0, kAny, "status [FILE...] [--mask MASK] [--json]"},
    {"diff", 1, 2, "diff [-U N] FILE[@VERSION] [FILE[@VERSION]]"},
    {"cat", 1, 1, "cat FILE[@VERSION]"},
};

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

const CommandSpec* FindCommand(std::string_view name) {
  for (const CommandSpec& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::string Quote(std::string_view text) {
  return "'" + std::string(text) + "'";
}

std::string OptionName(const OptionSpec& option) {
  return option.name.empty() ? std::string("-") + option.shortName
                             : "--" + std::string(option.name);
}

class Parser {
 public:
  explicit Parser(const std::vector<std::string>& args) : args_(args) {}

  ParseResult Run() {
    ParseResult result;
    for (index_ = 0; index_ < args_.size(); ++index_) {
      const std::string& arg = args_[index_];
      const bool optionsOpen = !optionsEnded_ && cl_.command != "ini";
      if (optionsOpen && arg == "--") {
        optionsEnded_ = true;
      } else if (optionsOpen && arg.size() > 1 && arg[0] == '-') {
        if (!ParseOption(arg)) return Fail();
      } else if (cl_.command.empty()) {
        if (!FindCommand(arg)) {
          error_ = "unknown command " + Quote(arg);
          return Fail();
        }
        cl_.command = arg;
      } else {
        cl_.arguments.push_back(arg);
      }
    }
    if (!Check()) return Fail();
    result.ok = true;
    result.commandLine = std::move(cl_);
    return result;
  }

 private:
  ParseResult Fail() {
    ParseResult result;
    result.error = error_;
    return result;
  }

  bool ParseOption(const std::string& arg) {
    const OptionSpec* option = nullptr;
    std::optional<std::string> value;
    if (arg.starts_with("--")) {
      std::string_view body = std::string_view(arg).substr(2);
      const size_t eq = body.find('=');
      const std::string_view name = body.substr(0, eq);
      for (const OptionSpec& s : kOptions) {
        if (!s.name.empty() && s.name == name) option = &s;
      }
      if (!option) {
        error_ = "unknown option " + Quote("--" + std::string(name));
        return false;
      }
      if (eq != std::string_view::npos) {
        if (!option->takesValue) {
          error_ = "option " + Quote(OptionName(*option)) + " takes no value";
          return false;
        }
        value = std::string(body.substr(eq + 1));
      }
    } else {
      for (const OptionSpec& s : kOptions) {
        if (s.shortName != 0 && s.shortName == arg[1]) option = &s;
      }
      if (!option) {
        error_ = "unknown option " + Quote(arg.substr(0, 2));
        return false;
      }
      if (arg.size() > 2) {
        if (!option->takesValue) {
          error_ = "unknown option " + Quote(arg);
          return false;
        }
        value = arg.substr(2);
      }
    }
    if (option->takesValue && !value) {
      if (index_ + 1 >= args_.size()) {
        error_ = "option " + Quote(OptionName(*option)) + " needs a value";
        return false;
      }
      value = args_[++index_];
    }
    Apply(*option, value);
    return true;
  }

  void Apply(const OptionSpec& option, const std::optional<std::string>& value) {
    if (!option.Global()) seen_.push_back(&option);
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
      case Opt::Help:
        cl_.help = true;
        break;
      case Opt::Version:
        cl_.version = true;
        break;
      case Opt::Archive:
        cl_.archive = value;
        break;
      case Opt::Json:
        cl_.json = true;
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
      case Opt::Wait:
        waitText_ = *value;
        break;
      case Opt::Repair:
        cl_.repair = true;
        break;
      case Opt::Context:
        contextText_ = *value;
        break;
    }
  }

  bool Check() {
    if (yes_ && no_) {
      error_ = "--yes and --no exclude each other";
      return false;
    }
    cl_.answer = yes_ ? Answer::Yes : no_ ? Answer::No : Answer::Ask;
    if (waitText_) {
      const std::string& text = *waitText_;
      const bool digits =
          !text.empty() && text.size() <= 6 &&
          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!digits) {
        error_ = "--wait takes a number of seconds: " + Quote(text);
        return false;
      }
      cl_.waitSeconds = std::stoi(text);
    }
    if (contextText_) {
      const std::string& text = *contextText_;
      const bool digits =
          !text.empty() && text.size() <= 6 &&
          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!digits) {
        error_ = "-U takes a number of lines: " + Quote(text);
        return false;
      }
      cl_.contextLines = std::stoi(text);
    }
    if (cl_.help || cl_.version) return true;  // shown whatever else stands there
    if (cl_.command.empty()) {
      error_ = "no command given";
      return false;
    }
    for (const OptionSpec* option : seen_) {
      if (!option->TakenBy(cl_.command)) {
        error_ = Quote(OptionName(*option)) + " is not an option of " + Quote(cl_.command);
        return false;
      }
    }
    if (cl_.deleteWorkFile && cl_.keepWritable) {
      error_ = "--delete and --keep-writable exclude each other";
      return false;
    }
    const CommandSpec& command = *FindCommand(cl_.command);
    const size_t count = cl_.arguments.size();
    if (command.name == "ini") return CheckIni();
    if (count < command.minArgs || count > command.maxArgs) {
      error_ = "usage: vok-cli " + std::string(command.synopsis);
      return false;
    }
    return true;
  }

  bool CheckIni() {
    const size_t count = cl_.arguments.size();
    if (count == 0) {
      error_ = "usage: vok-cli " + std::string(FindCommand("ini")->synopsis);
      return false;
    }
    for (const IniVerb& verb : kIniVerbs) {
      if (verb.name != cl_.arguments[0]) continue;
      if (count < verb.minArgs || count > verb.maxArgs) {
        error_ = "usage: vok-cli " + std::string(verb.synopsis);
        return false;
      }
      return true;
    }
    error_ = "unknown ini operation " + Quote(cl_.arguments[0]) +
             " (get, set, delete, keys, section or erase)";
    return false;
  }

  const std::vector<std::string>& args_;
  size_t index_ = 0;
  bool optionsEnded_ = false;
  bool yes_ = false;
  bool no_ = false;
  std::optional<std::string> waitText_;
  std::optional<std::string> contextText_;
  std::vector<const OptionSpec*> seen_;
  CommandLine cl_;
  std::string error_;
};

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  return Parser(args).Run();
}

std::string UsageText() {
  return R"(Usage: vok-cli [-p PROJECT.VOK] [-w WORKDIR] [--user NAME] [--yes|--no] [--wait SECONDS]
               COMMAND [ARGS]

Keeps the revisions of source files in a Tellvane (VOK) archive, from a terminal.

Commands:
  create NAME [--archive DIR]   create a project; the work directory is -w or the current
                                directory, the archive <workdir>/VOKArchive unless --archive;
                                prints the project file's path
  list [--json]                 the archived files: number, file, latest version, locked by,
                                description, label
  files [--mask MASK] [--json]  the work files matching MASK (default: the stored mask)
  log FILE [--json]             every recorded revision of FILE, newest first
  checkin FILE... [-v VERSION] [-m TEXT] [--release VERSION] [--delete | --keep-writable]
                                archive work files as new revisions; without -v the proposed
                                version; --release names the lock to remove (default: none);
                                the work file is kept read-only unless --delete or
                                --keep-writable
  checkout FILE[@VERSION]...    copy revisions into the work directory, writable, and lock them
                                under the user name (default VERSION: the latest)
  copyout FILE[@VERSION]...     copy revisions into the work directory, read-only, no lock
  unlock FILE[@VERSION]...      remove the locks of revisions
  label TEXT FILE[@VERSION]...  give revisions the label TEXT
  user [NAME]                   show or set the stored user name
  check [--repair] [--json]     check the project: recorded revisions without a file, revision
                                files without a record, writable revisions, locks on missing
                                revisions, stale project locks, files left by interrupted
                                commands, permissions that lock group members out; --repair
                                fixes what is safe and says what it left
  break-lock                    remove the project lock of a process that is gone (asks first,
                                naming the holder; --yes answers)
  ini get|set|delete|keys|section|erase INIFILE SECTION [KEY [VALUE]]
                                read or change any INI file by the profile rules
  status [FILE...] [--mask MASK] [--json]
                                what became of the work files: not archived, unchanged (equal
                                to which revision), modified, checked out by you, locked by
                                another user, a newer revision in the archive; without FILE
                                only the work files matching MASK that are not plainly
                                unchanged, and the files you checked out that are gone
  diff [-U N] FILE[@VERSION] [FILE[@VERSION]]
                                the changes in unified form, N lines of context (default 3):
                                FILE alone is the work file against the revision it is based
                                on (the version you lock, else the latest); FILE@VERSION is
                                that revision, FILE without a version in a pair the work file
  cat FILE[@VERSION]            write a revision (default: the latest) to standard output

Options:
  -p PROJECT.VOK   the project file (else $VOK_PROJECT, else the only *.VOK in
                   <workdir>/VOKArchive)
  -w WORKDIR       the work directory (default: the current directory)
  --user NAME      the user name for locks (default: the stored user name)
  --yes, --no      answer every question Yes or No; without them a terminal is asked and
                   anything else answers No
  --wait SECONDS   how long to wait for the project lock of another user (default 60)
  --help           show this text
  --version        show the version

Exit status: 0 success, 1 a refusal, a question answered No, or a project lock that was not
freed in time, 2 wrong usage, 3 a failure (a file that could not be read or written, or a
change that could not be made durable). check: 0 nothing found (or everything repaired),
1 something found and left, 3 a repair failed. diff: 0 the same, 1 different, 2 trouble.
)";
}

}  // namespace vokcli
