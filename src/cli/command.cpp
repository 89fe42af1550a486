#include "cli/command.h"

#include "cli/text_table.h"
#include "platform/fs.h"
#include "platform/program_files.h"
#include "project/archive_rows.h"
#include "project/project_create.h"
#include "project/project_search.h"
#include "store/file_lock.h"
#include "store/project_keys.h"
#include "store/revision.h"
#include "store/settings_keys.h"
#include "store/share_check.h"
#include "store/sort_order.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

namespace vokcli {

namespace {

constexpr char kProjectEnvironment[] = "VOK_PROJECT";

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

}  // namespace

std::string Quote(std::string_view text) {
  return vok::QuotedText(text, '\'');
}

// Characters in a text that goes into one line of an INI file as it is.
void RequireOneLine(const std::string& text, const std::string& what) {
  if (vok::HoldsControlCharacter(text))
    throw Refusal(what + " must not hold a line break or other control character");
}

bool SameDirectory(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

std::ostream& RawOut(Console& console) {
  if (!console.rawOut) return *console.out;
  console.out->flush();
  return *console.rawOut;
}

int Command::Run() {
  int status;
  {
    // One command: the temporary directories it makes are made and removed once.
    const vok::TempDirectoryScope temporaries;
    status = RunHandler();
  }
  // With the command's own changes of the archive done, its temporary directory gone too: a
  // write that follows this one finds the project without listing the archive again.
  vok::CarryProjectSearch(searched_, vok::ProjectSearchCacheDirectory());
  return status;
}

int Command::RunHandler() {
  const char* kind = "failure";
  std::string message, detail;
  int status;
  try {
    return (this->*CommandHandlerOf(cl_.command))();
  } catch (const UsageError& e) {
    kind = "usage", message = e.what(), status = kExitUsage;
  } catch (const vok::LockTimeout& e) {
    kind = "refused", status = kExitRefused;
    message = std::string(e.what()) +
              ", or if that process is gone for good, "
              "'vok-cli break-lock' removes its lock";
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

int Command::Complete(const std::vector<std::string>& words) {
  completing_ = true;
  try {
    for (const std::string& candidate : CompletionCandidates(words)) Out() << candidate << '\n';
  } catch (const std::exception&) {
  }
  return kExitSuccess;
}

std::ostream& Command::Out() {
  prompts_.ClearProgress();
  return *console_.out;
}

std::ostream& Command::RawOut() {
  prompts_.ClearProgress();
  return vokcli::RawOut(console_);
}

// A path from the command line. The file system's names are bytes: where the locale's
// character set is not UTF-8, a path that exists as it was typed is taken so (a directory
// named in that set), else as UTF-8 text, the way the program names what it makes.
std::string Command::PathArgument(const std::string& argument) const {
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
int Command::EndJson(JsonWriter& json, int status) {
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
int Command::ReportItems(const std::vector<vok::ItemResult>& results, const char* done) {
  prompts_.ClearProgress();
  const int status = prompts_.CommandStatus(results);
  if (cl_.json) {
    JsonWriter json(jsonOut_);
    json.BeginObject();
    json.Member("project", projectPath_);
    json.Key("items");
    json.BeginArray();
    for (const vok::ItemResult& result : results) {
      // A file name without a version is the file.
      const bool keyed = result.name.find('@') != std::string::npos;
      const vok::RevisionName key = vok::SplitRevisionName(result.name);
      json.BeginObject();
      json.Member("item", result.name);
      json.Member("file", keyed ? key.fileName : result.name);
      json.Member("version", key.version);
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

std::vector<std::string> Command::CompletionCandidates(const std::vector<std::string>& words) {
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
  const size_t at = current.find('@');
  if (at == std::string::npos) {
    std::vector<std::string> names;
    for (const vok::ArchiveRow& row : vok::ReadArchiveRows(archiveDir_, *project_)) {
      names.push_back(row.fileName);
    }
    offer(names);
    if (command == "diff") candidates.push_back("__files__");
  } else if (command != "log") {
    const std::string fileName = vok::SplitRevisionName(current).fileName;
    std::vector<std::string> names;
    for (const vok::MemberRow& row : vok::ReadMemberRows(fileName, *project_)) {
      names.push_back(fileName + "@" + row.version);
    }
    offer(names);
  }
  return candidates;
}

bool Command::FindCommandName(const std::string& name) {
  const std::vector<std::string> names = CommandNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// --- where things are ---

// The work directory text: -w, else the current directory; absolute, ending with "/".
const std::string& Command::WorkDir() {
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
std::string Command::ProjectPath() {
  std::string path;
  const char* from;
  bool searched = false;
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
    searched = true;
    from = " (the only one in the work directory's VOKArchive)";
  }
  // The search finds only regular files: asked again only about a name the user gave.
  if (!searched && !vok::Fs().FileExists(path)) {
    throw UsageError("project file not found: " + path);
  }
  prompts_.Detail("project " + path + from);
  return path;
}

// The only project file of <workdir>/VOKArchive (project/project_search.h).
std::string Command::SearchProject() {
  const std::string archive = WorkDir() + vok::kDefaultArchiveFolder + "/";
  const std::vector<std::string> found =
      vok::ProjectFilesIn(archive, vok::ProjectSearchCacheDirectory(), &searched_);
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

void Command::OpenProject() {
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
void Command::ShowNotices(const std::string& user) {
  const vok::BreakNotices notices = vok::PendingBreakNotices(projectPath_, user);
  for (const auto* texts : {&notices.texts, &notices.requested, &notices.freed}) {
    for (const std::string& text : *texts) prompts_.Notice(text);
  }
  vok::MarkNoticesShown(projectPath_, user, notices);
}

// A journal that cannot be read gives lists without lock details; said once.
void Command::SayJournalTrouble(const vok::Status& read) {
  if (read.ok() || journalTroubleSaid_) return;
  journalTroubleSaid_ = true;
  prompts_.Note("the activity journal " + vok::ActivityPath(projectPath_) + " cannot be read (" +
                read.code().message() + "): lock details are not shown");
}

// The latest check-in event of each of a file's first rows (the history's newest), by version.
std::unordered_map<std::string, vok::ActivityEvent> Command::CheckInsOf(
    const std::string& fileName, const std::vector<vok::MemberRow>& rows) {
  std::vector<std::string> versions;
  for (const vok::MemberRow& row : rows) versions.push_back(row.version);
  vok::Status read;
  auto found = vok::ReadCheckIns(projectPath_, fileName, versions, &read);
  SayJournalTrouble(read);
  return found;
}

// --user, else SETUP/User of the settings file. Read once per command, so that -v says where
// it came from once.
const std::string& Command::UserName() {
  if (userName_) return *userName_;
  if (cl_.user) {
    RequireOneLine(*cl_.user, "the user name");
    prompts_.Detail("user name " + *cl_.user + " (from --user)");
    return userName_.emplace(*cl_.user);
  }
  const vok::IniFile settings = Settings();
  std::string name = vok::LoadUserName(settings);
  prompts_.Detail(name.empty() ? "no user name stored in " + settings.FileName()
                               : "user name " + name + " (stored in " + settings.FileName() + ")");
  return userName_.emplace(std::move(name));
}

vok::ProjectContext Command::Context(const std::string& user) {
  vok::ProjectContext context;
  context.archiveDir = archiveDir_;
  context.workDir = WorkDir();
  context.project = project_.get();
  context.currentUser = user;
  context.prompts = &prompts_;
  context.lockWait = std::chrono::seconds(cl_.waitSeconds);
  return context;
}

// --- files and revisions named on the command line ---

// The bare name of a work file named on the command line: a name in the work directory, or
// a path to a file in it.
std::string Command::WorkFileName(const std::string& converted) {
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

// FILE[@VERSION] split at the first "@"; a directory part (a path completed in the work or
// the archive directory) is left off.
std::pair<std::string, std::string> Command::SplitTarget(const std::string& argument) {
  const std::string name = vok::NamePart(argument);
  if (name.find('@') == std::string::npos) {
    if (name.empty()) throw UsageError(Quote(argument) + " names no file");
    return {name, ""};
  }
  vok::RevisionName revision = vok::SplitRevisionName(name);
  if (revision.fileName.empty()) throw UsageError(Quote(argument) + " names no file");
  if (revision.version.empty()) throw UsageError(Quote(argument) + " names no version");
  return {std::move(revision.fileName), std::move(revision.version)};
}

// The revisions named by FILE[@VERSION] arguments, in their order; without a version the
// file's latest (vok::LatestVersions). A named version must be one the windows could show: a
// revision file in the archive (the archive list) or a version recorded for the file (the
// member archive), so that a mistyped version is reported instead of acted on: the first
// argument that names nothing ends the command. The project file is read once, and only the
// named files' sections of it; the archive is asked only about the named files.
std::vector<std::pair<std::string, std::string>> Command::ResolveRevisions(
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

std::pair<std::string, std::string> Command::ResolveRevision(const std::string& argument) {
  return ResolveRevisions({argument}).front();
}

}  // namespace vokcli
