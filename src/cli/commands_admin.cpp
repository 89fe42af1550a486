// The commands that keep a project: create, check, break-lock, user, ini.
#include "cli/command.h"

#include "cli/text_table.h"
#include "platform/fs.h"
#include "platform/program_files.h"
#include "project/project_check.h"
#include "project/project_create.h"
#include "store/file_lock.h"
#include "store/settings_keys.h"

#include <algorithm>
#include <chrono>

namespace vokcli {

// Builds the request for a new project and refuses it before any file is made. The work directory
// defaults to the current directory, and the archive defaults to a folder inside it. Without
// --json, the only output is the new project's path.
int Command::Create() {
  const std::string& name = cl_.arguments[0];
  vok::NewProjectRequest request;
  request.projectName = name;
  request.workDir = cl_.workDir ? PathArgument(*cl_.workDir) : vok::Fs().CurrentDirectory();
  request.archiveDir =
      cl_.archive ? PathArgument(*cl_.archive)
                  : vok::WithTrailingSeparator(request.workDir) + vok::kDefaultArchiveFolder;
  // A refusal here is thrown before BeginItem, so nothing has been created when it ends the
  // command.
  vok::ThrowIfFailed(vok::RefuseNewProject(request));
  prompts_.BeginItem(name);
  const vok::NewProjectResult result = vok::CreateProjectFiles(request, prompts_);
  // The exit status is chosen like this: a created project is success. When creation fails and the
  // prompts have shown a plain message, the status is failure. Otherwise it is refused.
  const int status = result.created          ? kExitSuccess
                     : prompts_.PlainShown() ? kExitFailure
                                             : kExitRefused;
  if (cl_.json) {
    JsonWriter json(jsonOut_);
    json.BeginObject();
    // The project path is given only when the project was created; otherwise the member is an
    // empty string.
    json.Member("project", result.created ? result.projectPath : "");
    json.Member("name", name);
    json.MemberBool("created", result.created);
    return EndJson(json, status);
  }
  if (result.created) Out() << result.projectPath << '\n';
  return status;
}

int Command::Check() {
  // The project must be opened before Context, because Context uses the project found here.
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
      // Each finding carries all three flags, so a reader of the JSON can derive the same state
      // word as the text form.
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
      // Picks the state word, with note first, then repaired, then repairable. A repairable
      // finding that is still unrepaired reads "repairable" without --repair and "left" with it,
      // so "left" marks what --repair did not or could not repair.
      const char* state = finding.note         ? "note"
                          : finding.repaired   ? "repaired"
                          : finding.repairable ? (cl_.repair ? "left" : "repairable")
                                               : "left";
      Out() << state << ": " << finding.kind << ": " << Printable(finding.path) << ": "
            << Printable(finding.detail) << '\n';
    }
    // Failures go through the prompts, not Out, so they stay apart from the findings list on
    // standard output.
    for (const std::string& failure : report.failures) {
      prompts_.Say("repair failed: " + failure);
    }
    // The hint to use --repair appears only when the project is not clean, --repair was not given,
    // and at least one finding is repairable.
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

// Gives the exit status of check from its report. Any failed repair makes it failure. For example,
// with --repair, findings that were all repaired give success even though the report is not clean.
// Findings that are left give refused.
int Command::CheckStatus(const vok::CheckReport& report) const {
  if (!report.failures.empty()) return kExitFailure;
  if (report.Clean() || (cl_.repair && report.AllRepaired())) return kExitSuccess;
  return kExitRefused;
}

// Reads who holds the project lock and breaks that lock. The break is journalled only if it
// succeeds.
int Command::BreakLock() {
  OpenProject();
  const std::string lockPath = vok::FileLock::LockPathFor(projectPath_);
  const auto holder = vok::ReadLockHolder(lockPath);
  // Writes the JSON answer only with --json; otherwise it just returns the status, since the text
  // has been written already.
  const auto answer = [&](int status, const std::string& who, bool broken) {
    if (!cl_.json) return status;
    JsonWriter json(jsonOut_);
    json.BeginObject();
    json.Member("project", projectPath_);
    json.Member("holder", who);
    json.MemberBool("broken", broken);
    return EndJson(json, status);
  };
  // No holder means there is nothing to break, which counts as success with "broken" false.
  if (!holder) {
    if (!cl_.json) Out() << "The project is not locked: " << Printable(projectPath_) << '\n';
    return answer(kExitSuccess, "", false);
  }
  const std::string who = vok::DescribeHolder(*holder, lockPath);
  const bool gone = vok::HolderGone(*holder);
  // A holder that is gone is broken without asking. A holder that may still be running needs
  // confirmation, and the note says so when it runs on this host.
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
  // BreakLock is given the holder that was read. A false result means the lock changed in between,
  // so nothing is broken and the command is refused.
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
void Command::JournalProjectLockBreak(const std::string& holderUser, const std::string& who) {
  // The wait for the lock is capped at ten seconds, so a busy lock cannot keep break-lock waiting
  // long.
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

// With no argument, shows the stored user name. With one argument, stores it in the settings file.
int Command::User() {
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
    // With --json, an empty name is answered as it is, with "stored" false, and no note is shown.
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
  // The name is checked before anything is saved, so a refused name leaves the settings file
  // untouched.
  RequireOneLine(name, "the user name");
  vok::SaveUserName(settings, name);
  settings.UpdateFile();
  if (cl_.json) return answer(name, true);
  return kExitSuccess;
}

// a[0] is the verb, a[1] the file, a[2] the section, a[3] the key and a[4] the value (or, for get,
// a default). a[1] and a[2] are read unchecked.
int Command::Ini() {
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
    // For get, a[4] is the default returned when the key is missing, and the empty string when no
    // default was given.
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
        // The line is split at the first '=', so "a=b=c" gives key "a" and value "b=c". A line
        // with no '=' gives the whole line as the key and an empty value.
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
    // The write verbs end here. Any verb other than set or delete erases the whole section.
    if (verb == "set") {
      ini.WriteString(section, a[3], a[4]);
    } else if (verb == "delete") {
      // A key that cannot be deleted is reported with the file's unable-to-write message.
      if (!ini.DeleteKey(section, a[3])) throw vok::Error(vok::UnableToWriteMessage(a[1]));
    } else {
      ini.EraseSection(section);
    }
    ini.UpdateFile();
    if (json) {
      // Arguments that were not given are answered as empty strings, for example the key and value
      // of a section erase.
      json->Member("key", a.size() > 3 ? a[3] : "");
      json->Member("value", a.size() > 4 ? a[4] : "");
      json->MemberBool("changed", true);
    }
  }
  if (json) return EndJson(*json, kExitSuccess);
  return kExitSuccess;
}

}  // namespace vokcli
