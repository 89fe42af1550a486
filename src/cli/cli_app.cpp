#include "cli/cli_app.h"

#include "cli/cli_options.h"
#include "cli/cli_prompts.h"
#include "cli/json_writer.h"
#include "cli/listing.h"
#include "cli/locale_text.h"
#include "cli/text_table.h"
#include "platform/fs.h"
#include "platform/program_files.h"
#include "platform/system.h"
#include "project/archive_rows.h"
#include "project/commands.h"
#include "project/compare_files.h"
#include "project/project_check.h"
#include "project/project_create.h"
#include "project/text_diff.h"
#include "project/work_files.h"
#include "project/work_status.h"
#include "store/activity_journal.h"
#include "store/error.h"
#include "store/file_lock.h"
#include "store/ini_file.h"
#include "store/project_keys.h"
#include "store/revision.h"
#include "store/settings_keys.h"
#include "store/share_check.h"
#include "store/text_compare.h"
#include "store/time_text.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace vokcli {

namespace {

constexpr char kProjectEnvironment[] = "VOK_PROJECT";

// Wrong usage found after the command line was parsed: a name that does not fit (no such
// file, revision or project). Nothing has been changed when it is thrown.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A refusal of the whole command before it touched anything is a vok::Refusal.
using vok::Refusal;

std::string Quote(const std::string& text) {
  return vok::QuotedText(text, '\'');
}

// Characters in a text that goes into one line of an INI file as it is.
void RequireOneLine(const std::string& text, const std::string& what) {
  if (vok::HoldsControlCharacter(text))
    throw Refusal(what + " must not hold a line break or other control character");
}

size_t CharacterCount(const std::string& utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A text of at most most characters.
void RequireAtMost(const std::string& text, size_t most, const std::string& what) {
  if (CharacterCount(text) > most) {
    throw Refusal(what + " holds at most " + std::to_string(most) + " characters");
  }
}

bool EndsWithVokExtension(std::string_view name) {
  return name.size() > 4 && vok::SameTextIgnoreCase(name.substr(name.size() - 4), ".vok");
}

bool SameDirectory(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

const char* ColourName(vok::RowColour colour) {
  switch (colour) {
    case vok::RowColour::Red:
      return "red";
    case vok::RowColour::Blue:
      return "blue";
    case vok::RowColour::Black:
      break;
  }
  return "black";
}

const char* OutcomeName(vok::Outcome outcome) {
  switch (outcome) {
    case vok::Outcome::Done:
      return "done";
    case vok::Outcome::Skipped:
      return "skipped";
    case vok::Outcome::Refused:
      return "refused";
    case vok::Outcome::Failed:
      break;
  }
  return "failed";
}

Colour TerminalColour(vok::RowColour colour) {
  switch (colour) {
    case vok::RowColour::Red:
      return Colour::Red;
    case vok::RowColour::Blue:
      return Colour::Blue;
    case vok::RowColour::Black:
      break;
  }
  return Colour::Default;
}

// The journal's details of the locks of a project, read once for a list.
class LockDetails {
 public:
  LockDetails(const std::string& projectPath,
              const std::vector<std::pair<std::string, std::string>>& locks)
      : details_(vok::ReadLockDetails(projectPath, locks, &error_)) {}

  // The details of the lock of key; an unknown one when the journal does not explain it.
  const vok::LockDetail& Of(const std::string& key) const {
    const auto found = details_.find(key);
    return found == details_.end() ? none_ : found->second;
  }
  const vok::Status& Error() const { return error_; }

 private:
  vok::Status error_;
  std::unordered_map<std::string, vok::LockDetail> details_;
  vok::LockDetail none_;
};

// How a row of `list` or `log` gives its lock.
template <typename Row>
struct RowLock {
  std::function<std::string_view(const Row&)> user;  // the lock's user (JSON locked_by)
  std::function<std::string_view(const Row&)> text;  // as the list shows it ("ann(1.0)")
  std::function<std::string(const Row&)> version;    // the version locked; empty for none
  std::function<vok::RowColour(const Row&)> colour;
  std::function<const vok::LockDetail*(const Row&)> detail;  // nullptr without a lock
};

// The columns of `list` and `log` (docs/json-output.md): a revision's number, file, version,
// lock, description and label, the row's colour and the lock's detail (in the table one "Lock"
// text, in the JSON output its host, time and comment apart).
template <typename Row>
Columns<Row> RevisionColumns(const RowLock<Row>& lock) {
  const auto detailField = [detailOf = lock.detail](std::string vok::LockDetail::*field) {
    return [detailOf, field](const Row& row) {
      const vok::LockDetail* detail = detailOf(row);
      return Cell::Text(detail ? (*detail).*field : std::string());
    };
  };
  return {
      {"#", "number", [](const Row& row) { return Cell::Number(row.number); }},
      {"File", "file", [](const Row& row) { return Cell::View(row.fileName); }},
      {"Version", "version", [](const Row& row) { return Cell::View(row.version); }},
      {"", "locked_by", [user = lock.user](const Row& row) { return Cell::View(user(row)); }},
      {"Locked by", "", [text = lock.text](const Row& row) { return Cell::View(text(row)); }},
      {"Description", "description", [](const Row& row) { return Cell::View(row.description); }},
      {"Label", "label", [](const Row& row) { return Cell::View(row.label); }},
      {"", "colour",
       [colour = lock.colour](const Row& row) { return Cell::View(ColourName(colour(row))); }},
      {"", "locked_version",
       [version = lock.version](const Row& row) { return Cell::Text(version(row)); }},
      {"", "lock_text", [text = lock.text](const Row& row) { return Cell::View(text(row)); }},
      {"Lock", "",
       [detailOf = lock.detail](const Row& row) {
         const vok::LockDetail* detail = detailOf(row);
         if (!detail) return Cell::Text(std::string());
         std::string text = vok::DescribeLockDetail(*detail);
         if (const std::string requests = vok::DescribeLockRequests(*detail); !requests.empty()) {
           text += (text.empty() ? "" : "; ") + requests;
         }
         return Cell::Text(std::move(text));
       }},
      {"", "lock_host", detailField(&vok::LockDetail::host)},
      {"", "lock_since", detailField(&vok::LockDetail::since)},
      {"", "lock_comment", detailField(&vok::LockDetail::comment)},
      {"", "lock_requested_by",
       [detailOf = lock.detail](const Row& row) {
         const vok::LockDetail* detail = detailOf(row);
         return Cell::Text(detail ? vok::LockRequesters(*detail) : std::string());
       }},
      {"", "lock_requests",
       [detailOf = lock.detail](const Row& row) {
         const vok::LockDetail* detail = detailOf(row);
         return Cell::Text(detail ? vok::DescribeLockRequests(*detail) : std::string());
       }},
  };
}

// One run of a command.
// Standard output for bytes that are no text of the program's: a revision's content, a diff's
// lines, JSON. What was written to console.out before stays before it.
std::ostream& RawOut(Console& console) {
  if (!console.rawOut) return *console.out;
  console.out->flush();
  return *console.rawOut;
}

// The arguments as UTF-8, the program's texts, where the locale's character set is another;
// typed keeps each converted argument's bytes as typed, for the paths among them.
std::vector<std::string> ArgumentsAsUtf8(const std::vector<std::string>& args,
                                         const Console& console,
                                         std::map<std::string, std::string>& typed) {
  if (!console.text || !console.text->Converts()) return args;
  std::vector<std::string> converted;
  converted.reserve(args.size());
  for (const std::string& argument : args) {
    converted.push_back(console.text->ToUtf8(argument));
    if (converted.back() != argument) typed.emplace(converted.back(), argument);
  }
  return converted;
}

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

  // Runs the command. An error ends it where it stands, as in the windows; it is said on
  // stderr (the error box's text without the full stop the box adds) and, with --json, given
  // as the "error" member of the answer.
  // Candidates for the last of the words (the command line being typed, after "vok-cli"), one
  // per line, for the shell completion scripts. Two lines stand for what the shell completes
  // itself: "__files__" (file names) and "__dirs__" (directories). Says nothing on errors: a
  // project that cannot be found has no revisions to offer.
  int Complete(const std::vector<std::string>& words) {
    completing_ = true;
    try {
      for (const std::string& candidate : CompletionCandidates(words)) Out() << candidate << '\n';
    } catch (const std::exception&) {
    }
    return kExitSuccess;
  }

  int Run() {
    const char* kind = "failure";
    std::string message, detail;
    int status;
    try {
      return Dispatch();
    } catch (const UsageError& e) {
      kind = "usage", message = e.what(), status = kExitUsage;
    } catch (const vok::LockTimeout& e) {
      kind = "refused", status = kExitRefused;
      message = std::string(e.what()) +
                ", or if that process is gone for good, 'vok-cli break-lock' removes its lock";
    } catch (const Refusal& e) {
      kind = "refused", message = e.what(), detail = e.detail(), status = kExitRefused;
    } catch (const vok::Error& e) {
      message = e.what(), detail = e.detail(), status = kExitFailure;
    } catch (const std::exception& e) {
      message = e.what(), status = kExitFailure;
    }
    prompts_.Say(message);
    if (!detail.empty()) prompts_.Say("(" + detail + ")");
    status = Trouble(status);
    if (cl_.json) {
      jsonOut_.str({});  // what a command had begun to answer is not sent
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Key("error");
      json.BeginObject();
      json.Member("kind", kind);
      json.Member("message", message);
      json.Member("detail", detail);
      json.EndObject();
      EndJson(json, status);
    }
    return status;
  }

 private:
  int Dispatch() {
    const std::string& c = cl_.command;
    if (c == "create") return Create();
    if (c == "list") return List();
    if (c == "files") return Files();
    if (c == "log") return Log();
    if (c == "checkin") return CheckIn();
    if (c == "user") return User();
    if (c == "ini") return Ini();
    if (c == "check") return Check();
    if (c == "break-lock") return BreakLock();
    if (c == "status") return Status();
    if (c == "diff") return Diff();
    if (c == "cat") return Cat();
    if (c == "journal") return Journal();
    if (c == "locks") return Locks();
    return Revisions();  // checkout, copyout, unlock, label
  }

  std::ostream& Out() {
    prompts_.ClearProgress();
    return *console_.out;
  }
  std::ostream& RawOut() {
    prompts_.ClearProgress();
    return vokcli::RawOut(console_);
  }

  // A path from the command line. The file system's names are bytes: where the locale's
  // character set is not UTF-8, a path that exists as it was typed is taken so (a directory
  // named in that set), else as UTF-8 text, the way the program names what it makes.
  std::string PathArgument(const std::string& argument) const {
    const auto found = typed_.find(argument);
    if (found == typed_.end()) return argument;
    vok::FileStatus status;
    const bool converted =
        !vok::Fs().PathStatus(argument, true, status) && status.kind != vok::FileKind::Missing;
    const bool asTyped =
        !vok::Fs().PathStatus(found->second, true, status) && status.kind != vok::FileKind::Missing;
    return asTyped && !converted ? found->second : argument;
  }

  // The members every JSON answer ends with, and the end of its object: the command, its exit
  // status and every message it gave (docs/json-output.md).
  int EndJson(JsonWriter& json, int status) {
    json.Member("command", cl_.command);
    json.Member("exit_status", static_cast<std::int64_t>(status));
    json.Key("messages");
    json.BeginArray();
    for (const CliPrompts::Message& message : prompts_.Messages()) {
      json.BeginObject();
      json.Member("item", message.item);
      json.Member("kind", message.kind);
      json.Member("text", message.text);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    // Sent whole, once the command is over: an error half-way through never leaves half an
    // answer on stdout.
    RawOut() << jsonOut_.str();
    jsonOut_.str({});
    return status;
  }

  // What a command over many items did to each: "Checked in a.pas@1.1" lines on stdout (none
  // with -q), or with --json the "items" of the answer.
  int ReportItems(const std::vector<vok::ItemResult>& results, const char* done) {
    prompts_.ClearProgress();
    const int status = prompts_.CommandStatus(results);
    if (cl_.json) {
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Member("project", projectPath_);
      json.Key("items");
      json.BeginArray();
      for (const vok::ItemResult& result : results) {
        const auto parts = vok::SplitRevisionKey(result.name);
        json.BeginObject();
        json.Member("item", result.name);
        json.Member("file", parts ? parts->file : std::string_view(result.name));
        json.Member("version", parts ? parts->version : std::string_view());
        json.Member("outcome", OutcomeName(result.outcome));
        json.EndObject();
      }
      json.EndArray();
      return EndJson(json, status);
    }
    if (!prompts_.Quiet()) {
      for (const vok::ItemResult& result : results) {
        if (result.outcome == vok::Outcome::Done) Out() << done << Printable(result.name) << '\n';
      }
    }
    return status;
  }

  // --- completion ---

  std::vector<std::string> CompletionCandidates(const std::vector<std::string>& words) {
    const std::string current = words.empty() ? "" : words.back();
    std::string command;
    size_t positional = 0;  // arguments of the command before the current word
    bool optionsEnded = false;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      const std::string& word = words[i];
      if (!optionsEnded && command != "ini" && word == "--") {
        optionsEnded = true;
      } else if (!optionsEnded && command != "ini" && word.size() > 1 && word[0] == '-') {
        if (word.find('=') == std::string::npos && OptionTakesValue(word)) ++i;
      } else if (command.empty()) {
        command = word;
      } else {
        ++positional;
      }
    }
    const std::string previous = words.size() >= 2 ? words[words.size() - 2] : "";
    std::vector<std::string> candidates;
    const auto offer = [&](const std::vector<std::string>& names) {
      for (const std::string& name : names) {
        if (name.starts_with(current)) candidates.push_back(name);
      }
    };
    if (!previous.empty() && previous[0] == '-' && OptionTakesValue(previous) && command != "ini") {
      if (previous == "-p" || previous == "--project") return {"__files__"};
      if (previous == "-w" || previous == "--workdir" || previous == "--archive") {
        return {"__dirs__"};
      }
      // `locks --user NAME`: the users who hold locks.
      if (previous == "--user" && command == "locks") {
        OpenProject();
        std::set<std::string> holders;
        for (const auto& [key, user] : vok::AllLocks(project_->Snapshot({vok::kLocksSection}))) {
          holders.insert(user);
        }
        offer({holders.begin(), holders.end()});
        return candidates;
      }
      return {};
    }
    if (!optionsEnded && command != "ini" && current.starts_with("-")) {
      offer(OptionNames(FindCommandName(command) ? command : ""));
      return candidates;
    }
    if (command.empty()) {
      offer(CommandNames());
      return candidates;
    }
    if (command == "help") {
      if (positional == 0) offer(CommandNames());
      return candidates;
    }
    if (command == "ini") {
      if (positional == 0) offer({"get", "set", "delete", "keys", "section", "erase"});
      if (positional == 1) return {"__files__"};
      return candidates;
    }
    if (command == "checkin" || command == "status") return {"__files__"};
    const bool revisions = command == "checkout" || command == "copyout" || command == "unlock" ||
                           command == "request" || command == "cat" || command == "log" ||
                           command == "diff" || (command == "label" && positional > 0);
    if (!revisions) return candidates;
    OpenProject();
    const auto typed = vok::SplitRevisionKey(current);
    if (!typed) {
      std::vector<std::string> names;
      for (const vok::ArchiveRow& row : vok::ReadArchiveRows(archiveDir_, *project_)) {
        names.push_back(row.fileName);
      }
      offer(names);
      if (command == "diff") candidates.push_back("__files__");
    } else if (command != "log") {
      const std::string fileName(typed->file);
      std::vector<std::string> names;
      for (const vok::MemberRow& row : vok::ReadMemberRows(fileName, *project_)) {
        names.push_back(fileName + "@" + row.version);
      }
      offer(names);
    }
    return candidates;
  }

  static bool FindCommandName(const std::string& name) {
    const std::vector<std::string> names = CommandNames();
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  // --- where things are ---

  // The work directory text: -w, else the current directory; absolute, ending with "/".
  const std::string& WorkDir() {
    if (!workDir_.empty()) return workDir_;
    std::string dir;
    if (cl_.workDir) {
      if (cl_.workDir->empty()) throw UsageError("the work directory given with -w is empty");
      dir = vok::AbsolutePath(PathArgument(*cl_.workDir));
    } else {
      dir = vok::Fs().CurrentDirectory();
    }
    dir = vok::WithTrailingSeparator(dir);
    if (!vok::Fs().DirectoryExists(dir)) throw UsageError("work directory not found: " + dir);
    workDir_ = dir;
    prompts_.Detail("work directory " + dir +
                    (cl_.workDir ? " (from -w)" : " (the current directory)"));
    return workDir_;
  }

  // The project file: -p, else $VOK_PROJECT, else the only project file in
  // <workdir>/VOKArchive. It must exist: a mistyped name would otherwise show an empty project,
  // and a command that writes would start a new project file under that name.
  std::string ProjectPath() {
    std::string path;
    const char* from;
    if (cl_.project) {
      if (cl_.project->empty()) throw UsageError("the project file given with -p is empty");
      path = vok::AbsolutePath(PathArgument(*cl_.project));
      from = " (from -p)";
    } else if (auto fromEnvironment =
                   env_.getEnv ? env_.getEnv(kProjectEnvironment) : std::optional<std::string>();
               fromEnvironment && !fromEnvironment->empty()) {
      path = vok::AbsolutePath(*fromEnvironment);
      from = " (from VOK_PROJECT)";
    } else {
      path = SearchProject();
      from = " (the only one in the work directory's VOKArchive)";
    }
    if (!vok::Fs().FileExists(path)) throw UsageError("project file not found: " + path);
    prompts_.Detail("project " + path + from);
    return path;
  }

  // The archive may hold a million revision files: its names are looked at as they are read,
  // none is kept but the project files', and only those are asked for their kind.
  std::string SearchProject() {
    const std::string archive = WorkDir() + vok::kDefaultArchiveFolder + "/";
    std::vector<std::string> found;
    const std::error_code error =
        vok::Fs().ForEachDirectoryEntry(archive, [&](std::string_view name, vok::EntryKind kind) {
          // A hidden name is never a project's (a project name cannot begin with "."): the lock
          // file ".vok-lock.<name>.VOK" stands beside the project file while a command of
          // another user runs, and after a crash until the next command takes it over.
          if (kind == vok::EntryKind::Directory || kind == vok::EntryKind::Other) return;
          if (name.starts_with('.') || !EndsWithVokExtension(name)) return;
          found.emplace_back(name);
        });
    if (error) found.clear();  // an archive that cannot be read holds no project file
    // A project file is a regular file, or a link to one.
    std::erase_if(found, [&](const std::string& name) {
      vok::FileStatus status;
      return vok::Fs().PathStatus(archive + name, true, status) ||
             status.kind != vok::FileKind::Regular;
    });
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
      return vok::LessTextIgnoreCase(a, b);
    });
    if (found.size() == 1) return archive + found[0];
    if (found.empty()) {
      throw UsageError("no project file given and none in " + archive +
                       ": name one with -p PROJECT.VOK or VOK_PROJECT, or create one with "
                       "'vok-cli create NAME'");
    }
    std::string names;
    for (const std::string& name : found) names += (names.empty() ? "" : ", ") + name;
    throw UsageError("several project files in " + archive + " (" + names +
                     "): choose one with -p PROJECT.VOK or VOK_PROJECT");
  }

  void OpenProject() {
    projectPath_ = ProjectPath();
    archiveDir_ = vok::DirectoryPart(projectPath_);
    if (const vok::Status share = vok::ShareRefusal(archiveDir_); !share.ok()) {
      throw Refusal(share.message());
    }
    project_ = std::make_unique<vok::IniFile>(projectPath_);
    // `journal --user NAME` and `locks --user NAME` name the user to look for, not the one who
    // runs the command.
    const bool userIsFilter = cl_.command == "journal" || (cl_.command == "locks" && cl_.user);
    if (!completing_ && !userIsFilter) ShowNotices(UserName());
  }

  // The notices since the user last used the project, once: their locks that others removed,
  // the requests for their locks, and the locks they asked for that are free now. The mark of
  // what was shown is kept in the user's own settings directory.
  void ShowNotices(const std::string& user) {
    const vok::BreakNotices notices = vok::PendingBreakNotices(projectPath_, user);
    for (const auto* texts : {&notices.texts, &notices.requested, &notices.freed}) {
      for (const std::string& text : *texts) prompts_.Notice(text);
    }
    vok::MarkNoticesShown(projectPath_, user, notices);
  }

  // A journal that cannot be read gives lists without lock details; said once.
  void SayJournalTrouble(const vok::Status& read) {
    if (read.ok() || journalTroubleSaid_) return;
    journalTroubleSaid_ = true;
    prompts_.Note("the activity journal " + vok::ActivityPath(projectPath_) + " cannot be read (" +
                  read.code().message() + "): lock details are not shown");
  }

  // The latest check-in event of each of a file's first rows (the history's newest), by version.
  std::unordered_map<std::string, vok::ActivityEvent> CheckInsOf(
      const std::string& fileName, const std::vector<vok::MemberRow>& rows) {
    std::vector<std::string> versions;
    for (const vok::MemberRow& row : rows) versions.push_back(row.version);
    vok::Status read;
    auto found = vok::ReadCheckIns(projectPath_, fileName, versions, &read);
    SayJournalTrouble(read);
    return found;
  }

  vok::IniFile Settings() const { return vok::IniFile(vok::SettingsFilePath()); }

  // --user, else SETUP/User of the settings file. Read once per command, so that -v says where
  // it came from once.
  const std::string& UserName() {
    if (userName_) return *userName_;
    if (cl_.user) {
      RequireOneLine(*cl_.user, "the user name");
      prompts_.Detail("user name " + *cl_.user + " (from --user)");
      return userName_.emplace(*cl_.user);
    }
    const vok::IniFile settings = Settings();
    std::string name = vok::LoadUserName(settings);
    prompts_.Detail(name.empty()
                        ? "no user name stored in " + settings.FileName()
                        : "user name " + name + " (stored in " + settings.FileName() + ")");
    return userName_.emplace(std::move(name));
  }

  vok::ProjectContext Context(const std::string& user = "") {
    vok::ProjectContext context;
    context.archiveDir = archiveDir_;
    context.workDir = WorkDir();
    context.project = project_.get();
    context.currentUser = user;
    context.prompts = &prompts_;
    context.lockWait = std::chrono::seconds(cl_.waitSeconds);
    return context;
  }

  bool UseColour() const { return console_.colour; }

  // --- commands ---

  int Create() {
    const std::string& name = cl_.arguments[0];
    vok::NewProjectRequest request;
    request.projectName = name;
    request.workDir = cl_.workDir ? PathArgument(*cl_.workDir) : vok::Fs().CurrentDirectory();
    request.archiveDir =
        cl_.archive ? PathArgument(*cl_.archive)
                    : vok::WithTrailingSeparator(request.workDir) + vok::kDefaultArchiveFolder;
    vok::ThrowIfFailed(vok::RefuseNewProject(request));
    prompts_.BeginItem(name);
    const vok::NewProjectResult result = vok::CreateProjectFiles(request, prompts_);
    const int status = result.created          ? kExitSuccess
                       : prompts_.PlainShown() ? kExitFailure
                                               : kExitRefused;
    if (cl_.json) {
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Member("project", result.created ? result.projectPath : "");
      json.Member("name", name);
      json.MemberBool("created", result.created);
      return EndJson(json, status);
    }
    if (result.created) Out() << result.projectPath << '\n';
    return status;
  }

  int List() {
    OpenProject();
    std::vector<vok::ArchiveRow> rows = vok::ReadArchiveRows(archiveDir_, *project_);
    const LockDetails details(projectPath_, vok::ShownLocks(rows));
    SayJournalTrouble(details.Error());
    using Row = vok::ArchiveRow;
    const Columns<Row> columns = RevisionColumns<Row>({
        .user = [](const Row& row) -> std::string_view {
          const vok::RowLock* shown = vok::ShownLock(row);
          return shown ? std::string_view(shown->user) : std::string_view();
        },
        .text = [](const Row& row) -> std::string_view { return row.lockText; },
        .version = [](const Row& row) { return vok::ShownLockVersion(row); },
        .colour = [](const Row& row) { return vok::ArchiveRowColour(row.lockText); },
        .detail =
            [&details](const Row& row) {
              const vok::RowLock* shown = vok::ShownLock(row);
              return shown ? &details.Of(shown->key) : nullptr;
            },
    });
    if (cl_.json) {
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Member("project", projectPath_);
      json.Member("name", project_->ReadString(vok::kProjectSection, vok::kProjectNameKey, ""));
      json.Member("archive_dir", archiveDir_);
      WriteJsonRows(json, "rows", columns, rows);
      return EndJson(json, kExitSuccess);
    }
    TextTable table = MakeTable(columns);
    for (Row& row : rows) {
      AddTableRow(table, columns, row, TerminalColour(vok::ArchiveRowColour(row.lockText)));
      row = Row();  // the table holds it now: a list of a big archive is kept once
    }
    rows = {};
    if (table.RowCount() == 0) {
      prompts_.Note("the archive " + archiveDir_ + " holds no revisions");
      return kExitSuccess;
    }
    table.Write(Out(), UseColour());
    return kExitSuccess;
  }

  int Files() {
    const std::string& workDir = WorkDir();
    const std::string mask = cl_.mask ? *cl_.mask : vok::LoadMasks(Settings()).current;
    const std::vector<vok::WorkRow> rows = vok::ReadWorkRows(workDir, mask);
    using Row = vok::WorkRow;
    const Columns<Row> columns = {
        {"#", "number", [](const Row& row) { return Cell::Number(row.number); }},
        {"File", "file", [](const Row& row) { return Cell::View(row.fileName); }},
        {"Attrib", "read_only", [](const Row& row) { return Cell::Flag(row.readOnly, "R"); }},
    };
    if (cl_.json) {
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Member("work_dir", workDir);
      json.Member("mask", mask);
      WriteJsonRows(json, "rows", columns, rows);
      return EndJson(json, kExitSuccess);
    }
    TextTable table = MakeTable(columns);
    for (const Row& row : rows) AddTableRow(table, columns, row);
    if (table.RowCount() == 0) {
      prompts_.Note("no work files in " + workDir + " match the mask " + Quote(mask));
      return kExitSuccess;
    }
    table.Write(Out(), UseColour());
    return kExitSuccess;
  }

  int Log() {
    OpenProject();
    const std::string fileName = SplitTarget(cl_.arguments[0]).first;
    const std::vector<vok::MemberRow> rows = vok::ReadMemberRows(fileName, *project_);
    if (rows.empty()) {
      throw UsageError(Quote(fileName) + ": no revisions of this file are recorded in " +
                       projectPath_);
    }
    std::vector<std::pair<std::string, std::string>> held;
    for (const vok::MemberRow& row : rows) {
      if (!row.lock.empty()) held.emplace_back(fileName + "@" + row.version, row.lock);
    }
    const LockDetails details(projectPath_, held);
    SayJournalTrouble(details.Error());
    const std::unordered_map<std::string, vok::ActivityEvent> checkIns = CheckInsOf(fileName, rows);
    const auto checkInOf = [&](const vok::MemberRow& row) -> const vok::ActivityEvent* {
      const auto found = checkIns.find(row.version);
      return found == checkIns.end() ? nullptr : &found->second;
    };
    using Row = vok::MemberRow;
    Columns<Row> columns = RevisionColumns<Row>({
        .user = [](const Row& row) -> std::string_view { return row.lock; },
        .text = [](const Row& row) -> std::string_view { return row.lock; },
        .version = [](const Row& row) { return row.lock.empty() ? std::string() : row.version; },
        .colour = [](const Row& row) { return vok::MemberRowColour(row.lock); },
        .detail =
            [&](const Row& row) {
              return row.lock.empty() ? nullptr : &details.Of(fileName + "@" + row.version);
            },
    });
    columns.push_back({"Checked in by", "checked_in_by", [&](const Row& row) {
                         const vok::ActivityEvent* checkIn = checkInOf(row);
                         return Cell::View(checkIn ? checkIn->user : std::string_view());
                       }});
    // The table in the user's zone, with how long ago; JSON in UTC.
    const std::int64_t now = vok::NowSeconds();
    columns.push_back({"Checked in at", "", [&, now](const Row& row) {
                         const vok::ActivityEvent* checkIn = checkInOf(row);
                         return Cell::Text(checkIn ? vok::LocalTimeAndAgo(checkIn->time, now)
                                                   : std::string());
                       }});
    columns.push_back({"", "checked_in_at", [&](const Row& row) {
                         const vok::ActivityEvent* checkIn = checkInOf(row);
                         return Cell::View(checkIn ? checkIn->time : std::string_view());
                       }});
    if (cl_.json) {
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Member("project", projectPath_);
      json.Member("file", fileName);
      WriteJsonRows(json, "rows", columns, rows);
      return EndJson(json, kExitSuccess);
    }
    TextTable table = MakeTable(columns);
    for (const Row& row : rows) {
      AddTableRow(table, columns, row, TerminalColour(vok::MemberRowColour(row.lock)));
    }
    table.Write(Out(), UseColour());
    return kExitSuccess;
  }

  // The bare name of a work file named on the command line: a name in the work directory, or
  // a path to a file in it.
  std::string WorkFileName(const std::string& converted) {
    const std::string& workDir = WorkDir();
    // A work file whose name is in the locale's character set is found as typed.
    std::string argument = converted;
    if (const auto found = typed_.find(converted); found != typed_.end()) {
      const auto inWorkDir = [&](const std::string& a) {
        return vok::Fs().FileExists(a.find('/') == std::string::npos ? workDir + a
                                                                     : vok::AbsolutePath(a));
      };
      if (!inWorkDir(converted) && inWorkDir(found->second)) argument = found->second;
    }
    std::string name = argument;
    if (argument.find('/') != std::string::npos) {
      const std::string path = vok::AbsolutePath(argument);
      if (!SameDirectory(vok::DirectoryPart(path), workDir)) {
        throw UsageError(argument + ": not in the work directory " + workDir);
      }
      name = vok::NamePart(path);
    }
    if (name.empty() || !vok::Fs().FileExists(workDir + name)) {
      throw UsageError(argument + ": no such work file in " + workDir);
    }
    return name;
  }

  int CheckIn() {
    OpenProject();
    std::vector<std::string> names;
    for (const std::string& argument : cl_.arguments) names.push_back(WorkFileName(argument));

    CliCheckInDialog::Entries entries;
    entries.version = cl_.newVersion;
    entries.description = cl_.message;
    entries.release = cl_.release;
    entries.deleteWorkFile = cl_.deleteWorkFile;
    entries.keepWritable = cl_.keepWritable;
    entries.keepLock = cl_.keepLock;
    CliCheckInDialog dialog(entries, prompts_);
    vok::CheckInDialogState state;  // one dialog serves the whole command
    // The user name goes into the journal, and tells the user's own locks from others'.
    const vok::ProjectContext context = Context(UserName());
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(WorkDir() + name);

    std::vector<vok::ItemResult> results;
    try {
      results = vok::CheckInFiles(context, paths, dialog, state);
    } catch (const vok::NoProposal& e) {
      throw vok::NoProposal(e.what(), e.detail() + ": give the version with -r");
    }
    return ReportItems(results, "Checked in ");
  }

  // FILE[@VERSION] split at the first "@"; a directory part (a path completed in the work or
  // the archive directory) is left off.
  static std::pair<std::string, std::string> SplitTarget(const std::string& argument) {
    const std::string name = vok::NamePart(argument);
    const auto parts = vok::SplitRevisionKey(name);
    if (name.empty() || (parts && parts->file.empty())) {
      throw UsageError(Quote(argument) + " names no file");
    }
    if (!parts) return {name, ""};
    if (parts->version.empty()) throw UsageError(Quote(argument) + " names no version");
    return {std::string(parts->file), std::string(parts->version)};
  }

  // The revisions named by FILE[@VERSION] arguments, in their order; without a version the
  // file's latest (vok::LatestVersions). A named version must be one the windows could show: a
  // revision file in the archive (the archive list) or a version recorded for the file (the
  // member archive), so that a mistyped version is reported instead of acted on: the first
  // argument that names nothing ends the command. The project file is read once, and only the
  // named files' sections of it; the archive is asked only about the named files.
  std::vector<std::pair<std::string, std::string>> ResolveRevisions(
      const std::vector<std::string>& arguments) {
    std::vector<std::pair<std::string, std::string>> targets;
    std::vector<std::string> unsplit(arguments.size());  // why an argument names no file
    std::vector<std::string> fileNames;
    std::vector<std::string> latestOf;  // the files named without a version
    for (size_t i = 0; i < arguments.size(); ++i) {
      try {
        targets.push_back(SplitTarget(arguments[i]));
      } catch (const UsageError& e) {
        unsplit[i] = e.what();
        targets.emplace_back();
        continue;
      }
      fileNames.push_back(targets.back().first);
      if (targets.back().second.empty()) latestOf.push_back(targets.back().first);
    }
    const vok::IniSnapshot records = project_->Snapshot(fileNames);
    const std::vector<std::string> latest = vok::LatestVersions(archiveDir_, records, latestOf);
    std::unordered_map<std::string, std::string> latestByFile;
    for (size_t i = 0; i < latestOf.size(); ++i) latestByFile.emplace(latestOf[i], latest[i]);

    for (size_t i = 0; i < arguments.size(); ++i) {
      if (!unsplit[i].empty()) throw UsageError(unsplit[i]);
      const std::string& argument = arguments[i];
      auto& [fileName, version] = targets[i];
      const std::string shown =
          argument == fileName || argument == fileName + "@" + version ? "" : " (" + argument + ")";
      if (version.empty()) {
        version = latestByFile.at(fileName);
        if (version.empty()) {
          throw UsageError(Quote(fileName) + shown + ": no revision of this file in the archive " +
                           archiveDir_);
        }
        continue;
      }
      const std::vector<std::string> recorded = records.ReadSection(fileName);
      if (std::find(recorded.begin(), recorded.end(), version) == recorded.end() &&
          !vok::Fs().FileExists(archiveDir_ + fileName + "@" + version)) {
        throw UsageError(Quote(fileName + "@" + version) + shown +
                         ": no such revision in the archive " + archiveDir_);
      }
    }
    return targets;
  }

  std::pair<std::string, std::string> ResolveRevision(const std::string& argument) {
    return ResolveRevisions({argument}).front();
  }

  int Revisions() {
    const std::string& verb = cl_.command;
    OpenProject();
    std::string user;
    if (cl_.message) RequireOneLine(*cl_.message, verb == "checkout" ? "a comment" : "a reason");
    if (verb == "request" && cl_.message) {
      RequireAtMost(*cl_.message, vok::kMostCommentCharacters, "a reason");
    }
    // The name the journal gives the command; for unlock also whose locks are the user's own.
    user = UserName();
    if (verb == "checkout") {
      if (user.empty()) {
        throw Refusal(
            "checkout needs a user name for the lock: give --user NAME, or store one "
            "with 'vok-cli user NAME'");
      }
    }
    std::string label;
    auto first = cl_.arguments.begin();
    if (verb == "label") {
      label = *first++;
      RequireOneLine(label, "a label");
      RequireAtMost(label, vok::kMaxLabelLength, "a label");
    }
    // Every name is checked before the first revision is handled.
    const std::vector<std::pair<std::string, std::string>> revisions =
        ResolveRevisions(std::vector<std::string>(first, cl_.arguments.end()));

    vok::ProjectContext context = Context(user);
    context.comment = cl_.message.value_or("");
    context.othersLocks = cl_.force ? vok::ProjectContext::OthersLocks::Remove
                                    : vok::ProjectContext::OthersLocks::Refuse;
    std::vector<std::string> texts;
    for (const auto& [fileName, version] : revisions) {
      texts.push_back(vok::RevisionText(context, fileName, version));
    }
    std::vector<vok::ItemResult> results;
    const char* done;
    if (verb == "checkout") {
      results = vok::CheckOutRevisions(context, texts);
      done = "Checked out ";
    } else if (verb == "copyout") {
      results = vok::CopyOutRevisions(context, texts);
      done = "Copied out ";
    } else if (verb == "request") {
      results = vok::RequestLocks(context, texts);
      done = "Requested ";
    } else if (verb == "unlock") {
      results = vok::UnlockRevisions(context, texts);
      done = "Unlocked ";
      if (!cl_.force && std::any_of(results.begin(), results.end(), [](const auto& result) {
            return result.outcome == vok::Outcome::Refused;
          })) {
        prompts_.Note(
            "nothing was unlocked: 'vok-cli unlock --force [-m REASON]' removes the lock "
            "of another user");
      }
    } else {
      results = vok::AddRevisionLabels(context, texts, label);
      done = "Labelled ";
    }
    return ReportItems(results, done);
  }

  // The activity journal, newest first, filtered by file, user and time.
  int Journal() {
    OpenProject();
    std::optional<std::int64_t> since;
    if (cl_.since) {
      since = vok::ParseSinceText(*cl_.since);
      if (!since) {
        throw UsageError(
            "--since takes a date and time in UTC (2026-12-13 or "
            "2026-12-13T08:00:00): " +
            Quote(*cl_.since));
      }
    }
    const std::string file = cl_.arguments.empty() ? "" : SplitTarget(cl_.arguments[0]).first;
    std::vector<vok::ActivityEvent> events;
    const vok::Status read =
        vok::ReadActivityBackward(projectPath_, [&](const vok::ActivityEvent& event) {
          if (vok::IsCheckpoint(event.kind)) return true;  // no event
          if (!file.empty() && event.file != file) return true;
          if (cl_.user && event.user != *cl_.user) return true;
          if (since && vok::ParseUtcTime(event.time).value_or(0) < *since) return true;
          events.push_back(event);
          return true;
        });
    if (!read.ok()) {
      throw vok::Error("Unable to read " + vok::ActivityPath(projectPath_), read.code().message());
    }
    using Row = vok::ActivityEvent;
    const Columns<Row> columns = {
        // The table in the user's zone; JSON in UTC, as the journal keeps it.
        {"Time", "", [](const Row& event) { return Cell::Text(vok::LocalTimeOf(event.time)); }},
        {"", "time", [](const Row& event) { return Cell::View(event.time); }},
        {"User", "user", [](const Row& event) { return Cell::View(event.user); }},
        {"Host", "host", [](const Row& event) { return Cell::View(event.host); }},
        {"What", "what",
         [](const Row& event) { return Cell::View(vok::ActivityKindName(event.kind)); }},
        {"File", "file", [](const Row& event) { return Cell::View(event.file); }},
        {"Version", "version", [](const Row& event) { return Cell::View(event.version); }},
        {"Holder", "holder", [](const Row& event) { return Cell::View(event.holder); }},
        {"Text", "text", [](const Row& event) { return Cell::View(event.text); }},
    };
    if (cl_.json) {
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Member("project", projectPath_);
      json.Member("journal", vok::ActivityPath(projectPath_));
      WriteJsonRows(json, "events", columns, events);
      return EndJson(json, kExitSuccess);
    }
    TextTable table = MakeTable(columns);
    for (const Row& event : events) AddTableRow(table, columns, event);
    if (table.RowCount() == 0) {
      prompts_.Note("the activity journal holds no such events");
      return kExitSuccess;
    }
    table.Write(Out(), UseColour());
    return kExitSuccess;
  }

  // One lock of `locks`, with what the activity journal knows of it.
  struct LockRow {
    std::string file, version, user;
    vok::LockDetail detail;
    std::int64_t since = 0;  // seconds since the epoch; detail.known only
    std::int64_t age = 0;    // seconds
  };

  // Every lock of the project, the oldest first, filtered by holder and age.
  int Locks() {
    OpenProject();
    std::optional<std::string> holder;
    if (cl_.mine) holder = UserName();
    if (cl_.user) holder = *cl_.user;
    std::vector<std::pair<std::string, std::string>> locks;
    for (auto& [key, user] : vok::AllLocks(project_->Snapshot({vok::kLocksSection}))) {
      if (!vok::SplitRevisionKey(key)) continue;
      if (holder && user != *holder) continue;
      locks.emplace_back(std::move(key), std::move(user));
    }
    const LockDetails details(projectPath_, locks);
    SayJournalTrouble(details.Error());
    const std::int64_t now = vok::NowSeconds();
    std::vector<LockRow> rows;
    for (const auto& [key, user] : locks) {
      LockRow row;
      const vok::RevisionKeyParts parts = *vok::SplitRevisionKey(key);  // kept above
      row.file = parts.file;
      row.version = parts.version;
      row.user = user;
      row.detail = details.Of(key);
      if (row.detail.known) {
        row.since = vok::ParseUtcTime(row.detail.since).value_or(now);
        row.age = std::max<std::int64_t>(0, now - row.since);
      }
      if (cl_.olderThanDays &&
          (!row.detail.known || row.age <= std::int64_t{*cl_.olderThanDays} * 86400)) {
        continue;
      }
      rows.push_back(std::move(row));
    }
    // The oldest first; the locks the journal cannot explain (no age) after them, by name.
    std::sort(rows.begin(), rows.end(), [](const LockRow& a, const LockRow& b) {
      if (a.detail.known != b.detail.known) return a.detail.known;
      if (a.detail.known && a.since != b.since) return a.since < b.since;
      if (a.file != b.file) return vok::LessTextIgnoreCase(a.file, b.file);
      return vok::CompareVersions(a.version, b.version) < 0;
    });
    using Row = LockRow;
    const Columns<Row> columns = {
        {"File", "file", [](const Row& row) { return Cell::View(row.file); }},
        {"Version", "version", [](const Row& row) { return Cell::View(row.version); }},
        {"User", "user", [](const Row& row) { return Cell::View(row.user); }},
        {"Since", "since_local",
         [](const Row& row) {
           return Cell::Text(row.detail.known ? vok::LocalTimeText(row.since) : std::string());
         }},
        {"Age", "age",
         [](const Row& row) {
           return Cell::Text(row.detail.known ? vok::AgeText(row.age) : std::string());
         }},
        {"Host", "host", [](const Row& row) { return Cell::View(row.detail.host); }},
        {"Comment", "comment", [](const Row& row) { return Cell::View(row.detail.comment); }},
        {"", "since", [](const Row& row) { return Cell::View(row.detail.since); }},
        {"", "age_seconds",
         [](const Row& row) { return Cell::Number(row.detail.known ? row.age : -1); }},
    };
    if (cl_.json) {
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Member("project", projectPath_);
      WriteJsonRows(json, "locks", columns, rows);
      return EndJson(json, kExitSuccess);
    }
    TextTable table = MakeTable(columns);
    for (const Row& row : rows) AddTableRow(table, columns, row);
    if (table.RowCount() == 0) {
      prompts_.Note(holder || cl_.olderThanDays ? "no such locks" : "nothing is locked");
      return kExitSuccess;
    }
    table.Write(Out(), UseColour());
    return kExitSuccess;
  }

  int Check() {
    OpenProject();
    const vok::ProjectContext context = Context(UserName());
    const vok::CheckReport report = vok::CheckProject(context, cl_.repair);
    if (cl_.json) {
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Member("project", projectPath_);
      json.MemberBool("repair", cl_.repair);
      json.Key("findings");
      json.BeginArray();
      for (const vok::CheckFinding& finding : report.findings) {
        json.BeginObject();
        json.Member("kind", finding.kind);
        json.Member("path", finding.path);
        json.Member("detail", finding.detail);
        json.MemberBool("repairable", finding.repairable);
        json.MemberBool("repaired", finding.repaired);
        json.MemberBool("note", finding.note);
        json.EndObject();
      }
      json.EndArray();
      json.Key("failures");
      json.BeginArray();
      for (const std::string& failure : report.failures) json.String(failure);
      json.EndArray();
      return EndJson(json, CheckStatus(report));
    } else {
      for (const vok::CheckFinding& finding : report.findings) {
        const char* state = finding.note         ? "note"
                            : finding.repaired   ? "repaired"
                            : finding.repairable ? (cl_.repair ? "left" : "repairable")
                                                 : "left";
        Out() << state << ": " << finding.kind << ": " << Printable(finding.path) << ": "
              << Printable(finding.detail) << '\n';
      }
      for (const std::string& failure : report.failures) {
        prompts_.Say("repair failed: " + failure);
      }
      if (report.Clean()) {
        Out() << "The project is consistent: " << Printable(projectPath_) << '\n';
      } else if (!cl_.repair &&
                 std::any_of(report.findings.begin(), report.findings.end(),
                             [](const vok::CheckFinding& f) { return f.repairable; })) {
        prompts_.Note("'vok-cli check --repair' repairs what is marked repairable");
      }
    }
    return CheckStatus(report);
  }

  int CheckStatus(const vok::CheckReport& report) const {
    if (!report.failures.empty()) return kExitFailure;
    if (report.Clean() || (cl_.repair && report.AllRepaired())) return kExitSuccess;
    return kExitRefused;
  }

  int BreakLock() {
    OpenProject();
    const std::string lockPath = vok::FileLock::LockPathFor(projectPath_);
    const auto holder = vok::ReadLockHolder(lockPath);
    const auto answer = [&](int status, const std::string& who, bool broken) {
      if (!cl_.json) return status;
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Member("project", projectPath_);
      json.Member("holder", who);
      json.MemberBool("broken", broken);
      return EndJson(json, status);
    };
    if (!holder) {
      if (!cl_.json) Out() << "The project is not locked: " << Printable(projectPath_) << '\n';
      return answer(kExitSuccess, "", false);
    }
    const std::string who = vok::DescribeHolder(*holder, lockPath);
    const bool gone = vok::HolderGone(*holder);
    if (!gone) {
      prompts_.Note("the project is locked by " + who +
                    (holder->known && holder->host == vok::ThisProcess().host
                         ? ", which still runs on this host"
                         : ""));
      if (!prompts_.Confirm("Break the lock of " + who +
                            " (only when that process no longer runs)?")) {
        return answer(kExitRefused, who, false);
      }
    }
    if (!vok::BreakLock(projectPath_, *holder)) {
      prompts_.Say("the project lock changed meanwhile; nothing was broken");
      return answer(kExitRefused, who, false);
    }
    JournalProjectLockBreak(holder->user, who);
    if (!cl_.json) Out() << "Broke the project lock of " << Printable(who) << '\n';
    return answer(kExitSuccess, who, true);
  }

  // Journals a break of the project lock, under the lock taken anew for the append (a short
  // wait: another command that took it meanwhile ends soon).
  void JournalProjectLockBreak(const std::string& holderUser, const std::string& who) {
    struct ShortWait : vok::LockWaiter {
      std::chrono::milliseconds Limit() override { return std::chrono::seconds(10); }
    } wait;
    try {
      vok::FileLock lock = vok::FileLock::Acquire(projectPath_, &wait);
      const vok::Status appended = vok::AppendActivity(
          projectPath_, {vok::ProjectLockBreakEvent(
                            projectPath_, UserName().empty() ? vok::ThisProcess().user : UserName(),
                            holderUser, who)});
      lock.Release();
      if (!appended.ok()) prompts_.Note(appended.message());
    } catch (const std::exception& e) {
      prompts_.Note(std::string("the break could not be journalled: ") + e.what());
    }
  }

  int User() {
    vok::IniFile settings = Settings();
    const auto answer = [&](const std::string& name, bool stored) {
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Member("user", name);
      json.Member("settings", settings.FileName());
      json.MemberBool("stored", stored);
      return EndJson(json, kExitSuccess);
    };
    if (cl_.arguments.empty()) {
      const std::string name = vok::LoadUserName(settings);
      if (cl_.json) return answer(name, false);
      if (name.empty()) {
        prompts_.Note("no user name is stored in " + settings.FileName() +
                      "; store one with 'vok-cli user NAME'");
      } else {
        Out() << name << '\n';
      }
      return kExitSuccess;
    }
    const std::string& name = cl_.arguments[0];
    RequireOneLine(name, "the user name");
    vok::SaveUserName(settings, name);
    settings.UpdateFile();
    if (cl_.json) return answer(name, true);
    return kExitSuccess;
  }

  int Ini() {
    const std::vector<std::string>& a = cl_.arguments;
    const std::string& verb = a[0];
    vok::IniFile ini(a[1]);
    const std::string& section = a[2];
    std::optional<JsonWriter> json;
    if (cl_.json) {
      json.emplace(jsonOut_);
      json->BeginObject();
      json->Member("file", a[1]);
      json->Member("section", section);
    }
    if (verb == "get") {
      const std::string value = ini.ReadString(section, a[3], a.size() > 4 ? a[4] : "");
      if (json) {
        json->Member("key", a[3]);
        json->Member("value", value);
      } else {
        Out() << value << '\n';
      }
    } else if (verb == "keys") {
      const std::vector<std::string> keys = ini.ReadSection(section);
      if (json) {
        json->Key("keys");
        json->BeginArray();
        for (const std::string& key : keys) json->String(key);
        json->EndArray();
      } else {
        for (const std::string& key : keys) Out() << key << '\n';
      }
    } else if (verb == "section") {
      const std::vector<std::string> lines = ini.ReadSectionValues(section);
      if (json) {
        json->Key("values");
        json->BeginArray();
        for (const std::string& line : lines) {
          const size_t eq = line.find('=');
          json->BeginObject();
          json->Member("key", line.substr(0, eq));
          json->Member("value", eq == std::string::npos ? "" : line.substr(eq + 1));
          json->EndObject();
        }
        json->EndArray();
      } else {
        for (const std::string& line : lines) Out() << line << '\n';
      }
    } else {
      // A line break would end the line and start another: refused for every name and value.
      for (size_t i = 2; i < a.size(); ++i)
        RequireOneLine(a[i], i == 2 ? "the section" : i == 3 ? "the key" : "the value");
      if (verb == "set") {
        ini.WriteString(section, a[3], a[4]);
      } else if (verb == "delete") {
        if (!ini.DeleteKey(section, a[3])) throw vok::Error(vok::UnableToWriteMessage(a[1]));
      } else {
        ini.EraseSection(section);
      }
      ini.UpdateFile();
      if (json) {
        json->Member("key", a.size() > 3 ? a[3] : "");
        json->Member("value", a.size() > 4 ? a[4] : "");
        json->MemberBool("changed", true);
      }
    }
    if (json) return EndJson(*json, kExitSuccess);
    return kExitSuccess;
  }

  // --- what changed: status, diff, cat ---

  // diff answers as diff(1) does: 1 means "different", so every trouble is 2.
  int Trouble(int status) const { return cl_.command == "diff" ? kExitDiffTrouble : status; }
  static constexpr int kExitDiffTrouble = 2;

  // The bare name of a file named for status: a name, or a path into the work directory. The
  // file need not exist (it may be archived only).
  std::string NamedFile(const std::string& argument) {
    std::string name = argument;
    if (argument.find('/') != std::string::npos) {
      const std::string path = vok::AbsolutePath(argument);
      if (!SameDirectory(vok::DirectoryPart(path), WorkDir())) {
        throw UsageError(argument + ": not in the work directory " + WorkDir());
      }
      name = vok::NamePart(path);
    }
    if (name.empty() || name.find('@') != std::string::npos) {
      throw UsageError(Quote(argument) + " names no work file");
    }
    return name;
  }

  static Colour StatusColour(const vok::WorkStatus& status) {
    if (status.writableNotLocked) return Colour::Red;
    if (!status.myLock.empty()) return Colour::Blue;
    switch (status.state) {
      case vok::WorkState::Modified:
      case vok::WorkState::Missing:
      case vok::WorkState::Unreadable:
        return Colour::Red;
      case vok::WorkState::NotArchived:
        return Colour::Blue;
      case vok::WorkState::Unchanged:
        break;
    }
    return status.otherUser.empty() ? Colour::Default : Colour::Red;
  }

  // Unchanged, held by nobody, and nothing newer: what `status` without names leaves out.
  static bool PlainlyUnchanged(const vok::WorkStatus& status) {
    return status.state == vok::WorkState::Unchanged && status.myLock.empty() &&
           status.otherUser.empty() && !status.newer && !status.writableNotLocked;
  }

  int Status() {
    OpenProject();
    const std::string& workDir = WorkDir();
    vok::StatusRequest request;
    request.workDir = workDir;
    request.archiveDir = archiveDir_;
    request.user = UserName();
    const bool named = !cl_.arguments.empty();
    std::string mask;
    std::vector<std::string> names;
    std::vector<vok::DirEntry> listing;
    // Named files: their sections too, so that the archive is asked only about the revisions
    // they record.
    std::vector<std::string> sections = {vok::kLocksSection};
    if (named) {
      for (const std::string& argument : cl_.arguments) {
        const std::string name = NamedFile(argument);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
      sections.insert(sections.end(), names.begin(), names.end());
    } else {
      mask = cl_.mask ? *cl_.mask : vok::LoadMasks(Settings()).current;
      // One listing picks the names by the mask and serves the status. A name matching several
      // pieces of the mask is listed once per piece: looked at once.
      listing = vok::Fs().ListDirectory(workDir);
      for (const vok::WorkRow& row : vok::BuildWorkRows(listing, mask)) {
        if (names.empty() || names.back() != row.fileName) names.push_back(row.fileName);
      }
      request.workListing = &listing;
      request.addMissingLocked = true;
    }
    const vok::IniSnapshot records = project_->Snapshot(sections);
    request.project = &records;
    request.names = std::move(names);
    vok::StatusCache cache(vok::StatusCacheDirectory(), workDir, archiveDir_,
                           named ? &*request.names : nullptr);
    request.cache = &cache;
    request.progress = [this](size_t done, size_t total) {
      if (total >= 256 && done % 64 == 0) prompts_.Progress(done, total, "comparing");
      return true;
    };
    if (!named)
      request.keep = [](const vok::WorkStatus& status) { return !PlainlyUnchanged(status); };
    std::vector<vok::WorkStatus> statuses = vok::ReadWorkStatus(request);
    prompts_.ClearProgress();
    // Who asks for the user's locks: from the journal, read only when the user locks something.
    std::vector<std::pair<std::string, std::string>> mine;
    for (const vok::WorkStatus& status : statuses) {
      if (!status.myLock.empty())
        mine.emplace_back(status.fileName + "@" + status.myLock, request.user);
    }
    const LockDetails details(projectPath_, mine);
    SayJournalTrouble(details.Error());
    const auto requestsOf = [&details](const vok::WorkStatus& status) -> const vok::LockDetail* {
      return status.myLock.empty() ? nullptr : &details.Of(status.fileName + "@" + status.myLock);
    };
    if (named) {
      for (const vok::WorkStatus& status : statuses) {
        if (status.state == vok::WorkState::Missing && status.latestVersion.empty() &&
            status.myLock.empty() && status.otherUser.empty()) {
          throw UsageError(Quote(status.fileName) + ": neither a work file in " + workDir +
                           " nor archived in " + archiveDir_);
        }
      }
    }
    using Row = vok::WorkStatus;
    const Columns<Row> columns = {
        {"File", "file", [](const Row& status) { return Cell::View(status.fileName); }},
        {"", "state",
         [](const Row& status) { return Cell::View(vok::WorkStateName(status.state)); }},
        {"", "text", [](const Row& status) { return Cell::Text(vok::WorkStatusText(status)); }},
        {"Status", "",
         [](const Row& status) {
           std::string text = vok::WorkStatusText(status);
           if (!status.error.empty()) text += ": " + status.error;
           return Cell::Text(std::move(text));
         }},
        {"", "equals", [](const Row& status) { return Cell::View(status.equalVersion); }},
        {"", "base", [](const Row& status) { return Cell::View(status.baseVersion); }},
        {"", "latest", [](const Row& status) { return Cell::View(status.latestVersion); }},
        {"", "checked_out", [](const Row& status) { return Cell::View(status.myLock); }},
        {"", "locked_by", [](const Row& status) { return Cell::View(status.otherUser); }},
        {"", "locked_version", [](const Row& status) { return Cell::View(status.otherVersion); }},
        {"", "newer", [](const Row& status) { return Cell::Flag(status.newer, ""); }},
        {"", "read_only", [](const Row& status) { return Cell::Flag(status.readOnly, ""); }},
        {"", "writable_not_locked",
         [](const Row& status) { return Cell::Flag(status.writableNotLocked, ""); }},
        {"", "error", [](const Row& status) { return Cell::View(status.error); }},
        {"", "lock_requested_by",
         [&requestsOf](const Row& status) {
           const vok::LockDetail* detail = requestsOf(status);
           return Cell::Text(detail ? vok::LockRequesters(*detail) : std::string());
         }},
        {"", "lock_requests",
         [&requestsOf](const Row& status) {
           const vok::LockDetail* detail = requestsOf(status);
           return Cell::Text(detail ? vok::DescribeLockRequests(*detail) : std::string());
         }},
    };
    if (cl_.json) {
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Member("project", projectPath_);
      json.Member("work_dir", workDir);
      json.Member("archive_dir", archiveDir_);
      json.Member("user", request.user);
      WriteJsonRows(json, "files", columns, statuses);
      return EndJson(json, kExitSuccess);
    }
    if (statuses.empty()) return NothingToShow(workDir, mask);
    TextTable table = MakeTable(columns);
    for (const Row& status : statuses) AddTableRow(table, columns, status, StatusColour(status));
    table.Write(Out(), UseColour());
    return kExitSuccess;
  }

  int NothingToShow(const std::string& workDir, const std::string& mask) {
    prompts_.Note("every work file in " + workDir + " matching " + Quote(mask) +
                  " equals its revision");
    return kExitSuccess;
  }

  // One side of a comparison: a revision (FILE@VERSION) or a work file (FILE).
  struct Side {
    std::string label;
    std::string bytes;
  };

  Side RevisionSide(const std::string& fileName, const std::string& version) {
    Side side;
    side.label = fileName + "@" + version;
    vok::ThrowIfFailed(vok::ReadRevisionBytes(archiveDir_, fileName, version, side.bytes));
    return side;
  }

  Side WorkSide(const std::string& argument) {
    const std::string name = WorkFileName(argument);
    Side side;
    side.label = name;
    vok::ThrowIfFailed(vok::ReadWorkFileBytes(WorkDir(), name, side.bytes));
    return side;
  }

  Side ArgumentSide(const std::string& argument) {
    if (vok::NamePart(argument).find('@') == std::string::npos) return WorkSide(argument);
    const auto [fileName, version] = ResolveRevision(argument);
    return RevisionSide(fileName, version);
  }

  int Diff() {
    OpenProject();
    Side oldSide, newSide;
    const std::vector<std::string>& a = cl_.arguments;
    if (a.size() == 2) {
      oldSide = ArgumentSide(a[0]);
      newSide = ArgumentSide(a[1]);
    } else if (vok::NamePart(a[0]).find('@') != std::string::npos) {
      oldSide = ArgumentSide(a[0]);
      newSide = WorkSide(SplitTarget(a[0]).first);
    } else {
      newSide = WorkSide(a[0]);
      // The work file's own revision where it is known (the version the user checked out, the
      // one it equals), else the latest: what `status` says it is based on.
      const vok::IniSnapshot records = project_->Snapshot({vok::kLocksSection, newSide.label});
      const std::vector<std::string> only = {newSide.label};
      vok::StatusCache cache(vok::StatusCacheDirectory(), WorkDir(), archiveDir_, &only);
      const vok::WorkStatus status = vok::ReadWorkFileStatus(WorkDir(), archiveDir_, records,
                                                             UserName(), newSide.label, &cache);
      const std::string& base = status.baseVersion;
      if (base.empty()) {
        throw UsageError(Quote(newSide.label) + ": no revision of this file in the archive " +
                         archiveDir_);
      }
      if (const std::string reason = vok::BaseVersionReason(status); !reason.empty()) {
        prompts_.Note(newSide.label + " is compared with " + base + ", " + reason + "; " +
                      status.latestVersion + " is the latest");
      }
      oldSide = RevisionSide(newSide.label, base);
    }
    const vok::TextDiff diff =
        vok::CompareTexts(oldSide.bytes, newSide.bytes, static_cast<size_t>(cl_.contextLines));
    const int status = diff.identical ? kExitSuccess : 1;
    if (cl_.json) {
      std::ostringstream text;
      vok::WriteUnified(text, diff, oldSide.label, newSide.label, false);
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Member("old", oldSide.label);
      json.Member("new", newSide.label);
      json.MemberBool("identical", diff.identical);
      json.Member("diff", text.str());
      return EndJson(json, status);
    }
    // The lines are the files' bytes; only the names are the program's texts.
    const auto label = [&](const std::string& name) {
      const std::string printable = Printable(name);
      return console_.text ? console_.text->FromUtf8(printable) : printable;
    };
    vok::WriteUnified(RawOut(), diff, label(oldSide.label), label(newSide.label), UseColour());
    return status;
  }

  int Cat() {
    OpenProject();
    const auto [fileName, version] = ResolveRevision(cl_.arguments[0]);
    const Side side = RevisionSide(fileName, version);
    if (cl_.json) {
      JsonWriter json(jsonOut_);
      json.BeginObject();
      json.Member("file", fileName);
      json.Member("version", version);
      json.Member("size", static_cast<std::int64_t>(side.bytes.size()));
      // Bytes that are not UTF-8 become U+FFFD here: the bytes themselves come without --json.
      json.Member("content", side.bytes);
      return EndJson(json, kExitSuccess);
    }
    RawOut().write(side.bytes.data(), static_cast<std::streamsize>(side.bytes.size()));
    return kExitSuccess;
  }

  const CommandLine& cl_;
  CliEnvironment& env_;
  Console& console_;
  CliPrompts prompts_;
  std::string workDir_;
  std::string projectPath_;
  std::string archiveDir_;
  std::optional<std::string> userName_;  // UserName(), once read
  bool completing_ = false;              // answering the shell completion: no notices
  bool journalTroubleSaid_ = false;      // the unreadable journal was said
  std::unique_ptr<vok::IniFile> project_;
  std::ostringstream jsonOut_;                // the JSON answer until EndJson sends it
  std::map<std::string, std::string> typed_;  // converted arguments -> as typed
};

int ShowVersion(CliEnvironment& environment, bool json) {
  const vok::FileVersion version = vok::GetFileVersion(environment.executablePath);
  if (!version.found) {
    *environment.console.err << "vok-cli: no version record found in " << environment.executablePath
                             << '\n';
    return kExitFailure;
  }
  std::ostream& out = json ? RawOut(environment.console) : *environment.console.out;
  if (json) {
    JsonWriter writer(out);
    writer.BeginObject();
    writer.Member("program", "vok-cli");
    writer.Member("version", std::to_string(version.major) + "." + std::to_string(version.minor) +
                                 "." + std::to_string(version.release));
    writer.Member("build", static_cast<std::int64_t>(version.build));
    writer.EndObject();
    return kExitSuccess;
  }
  out << "vok-cli " << version.major << '.' << version.minor << '.' << version.release << " build "
      << version.build << '\n';
  return kExitSuccess;
}

// `vok-cli __complete WORD...`: the global options among the words say where the project is.
int Complete(const CommandLine& commandLine, CliEnvironment& environment) {
  CommandLine where;
  const std::vector<std::string>& words = commandLine.arguments;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& word = words[i];
    const bool project = word == "-p" || word == "--project";
    const bool workDir = word == "-w" || word == "--workdir";
    if ((project || workDir) && i + 2 < words.size()) {
      (project ? where.project : where.workDir) = words[i + 1];
    } else if (word.starts_with("--project=")) {
      where.project = word.substr(10);
    } else if (word.starts_with("--workdir=")) {
      where.workDir = word.substr(10);
    }
  }
  where.answer = Answer::No;
  where.verbosity = Verbosity::Quiet;
  return Command(where, environment).Complete(words);
}

// The answer to a command line that does not parse.
int ShowUsageError(CliEnvironment& environment, const ParseResult& parsed, bool json) {
  const std::string more =
      parsed.command.empty() ? "vok-cli help" : "vok-cli help " + parsed.command;
  *environment.console.err << "vok-cli: " << Printable(parsed.error) << "\nTry '" << more
                           << "' for more information.\n";
  if (json) {
    JsonWriter writer(RawOut(environment.console));
    writer.BeginObject();
    writer.Key("error");
    writer.BeginObject();
    writer.Member("kind", "usage");
    writer.Member("message", parsed.error);
    writer.Member("detail", "");
    writer.EndObject();
    writer.Member("command", parsed.command);
    writer.Member("exit_status", static_cast<std::int64_t>(kExitUsage));
    writer.Key("messages");
    writer.BeginArray();
    writer.EndArray();
    writer.EndObject();
  }
  return kExitUsage;
}

int ShowHelp(CliEnvironment& environment, const CommandLine& commandLine) {
  const std::string text =
      commandLine.command.empty() ? UsageText() : CommandHelpText(commandLine.command);
  if (commandLine.json) {
    JsonWriter writer(RawOut(environment.console));
    writer.BeginObject();
    writer.Member("help", commandLine.command);
    writer.Member("text", text);
    writer.EndObject();
  } else {
    *environment.console.out << text;
  }
  return kExitSuccess;
}

}  // namespace

int RunCli(const std::vector<std::string>& typedArgs, CliEnvironment& environment) {
  Console& console = environment.console;
  std::map<std::string, std::string> typed;
  const std::vector<std::string> args = ArgumentsAsUtf8(typedArgs, console, typed);
  const ParseResult parsed = ParseCommandLine(args);
  int status;
  if (!parsed.ok) {
    status = ShowUsageError(environment, parsed, WantsJson(args));
  } else if (parsed.commandLine.help) {
    status = ShowHelp(environment, parsed.commandLine);
  } else if (parsed.commandLine.version) {
    status = ShowVersion(environment, parsed.commandLine.json);
  } else if (parsed.commandLine.command == "__complete") {
    status = Complete(parsed.commandLine, environment);
  } else {
    status = Command(parsed.commandLine, environment, std::move(typed)).Run();
  }
  if (console.text && console.text->Unshown() > 0 &&
      !(parsed.ok && parsed.commandLine.verbosity == Verbosity::Quiet)) {
    *console.err << "vok-cli: characters that the locale's character set ("
                 << console.text->Codeset() << ") cannot show are shown as \"?\"\n";
  }
  console.out->flush();
  if (console.rawOut) console.rawOut->flush();
  if (!*console.out || (console.rawOut && !*console.rawOut)) {
    *console.err << "vok-cli: the output could not be written\n";
    status = kExitFailure;
  }
  console.err->flush();
  return status;
}

}  // namespace vokcli
