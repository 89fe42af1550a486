#include "project/project_create.h"

#include "platform/fs.h"
#include "platform/program_files.h"
#include "project/prompts.h"
#include "store/activity_journal.h"
#include "store/codepage.h"
#include "store/error.h"
#include "store/ini_file.h"
#include "store/share_check.h"

namespace vok {

const char kDefaultArchiveFolder[] = "VOKArchive";

bool IsProjectNameCharacter(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') ||
         c == U' ' || c == U'-';
}

Status RefuseNewProject(const NewProjectRequest& request, NewProjectField* field) {
  const auto refuse = [&](NewProjectField which, std::string message) {
    if (field) *field = which;
    return Status::Refused(std::move(message));
  };
  if (request.projectName.empty()) {
    return refuse(NewProjectField::kName, "You must enter a project name.");
  }
  for (const char c : request.projectName) {
    if (!IsProjectNameCharacter(static_cast<unsigned char>(c))) {
      return refuse(NewProjectField::kName,
                    "a project name holds only the letters A to Z and a to z, digits, "
                    "blanks and \"-\": " +
                        QuotedText(request.projectName, '\''));
    }
  }
  if (request.workDir.empty()) {
    return refuse(NewProjectField::kWorkDir,
                  "You must enter a path where your work files is located.");
  }
  if (request.archiveDir.empty()) {
    return refuse(NewProjectField::kArchiveDir, "You must enter a path for your archive.");
  }
  if (const Status share = ShareRefusal(AbsolutePath(request.archiveDir)); !share.ok()) {
    return refuse(NewProjectField::kArchiveDir, share.message());
  }
  return Status::Ok();
}

NewProjectResult CreateProjectFiles(const NewProjectRequest& request, Prompts& prompts) {
  NewProjectResult result;
  // A name the project file cannot hold is refused before anything is created.
  if (!Utf8ToCp1252(request.projectName)) {
    throw Error(NotRepresentableMessage(request.projectName));
  }

  // Relative texts mean the current directory as it is now, before the archive directory is
  // made current below.
  const std::string workDir = WithTrailingSeparator(AbsolutePath(request.workDir));
  const std::string archiveDir = AbsolutePath(request.archiveDir);

  FileOps& fs = Fs();
  if (fs.SetCurrentDirectory(archiveDir) && fs.CreateDirectory(archiveDir)) {
    prompts.ShowPlain("Cant create Archive dir");
    return result;
  }

  const std::string projectPath = archiveDir + "/" + request.projectName + kProjectFileExtension;
  // An existing project file holds locks, labels and descriptions: it is replaced only on Yes.
  if (fs.FileExists(projectPath) &&
      !prompts.ConfirmLoss("Overwrite existing project file?",
                           "The project file " + projectPath +
                               " would be replaced: the locks, labels and descriptions it "
                               "records would be lost.",
                           false)) {
    return result;
  }
  // A project file that the group of a shared archive directory can write, whatever the umask.
  if (auto ec = fs.ReplaceFile(projectPath, kProjectSkeleton,
                               ModeForNewFileIn(WithTrailingSeparator(archiveDir), true))) {
    throw Error(ec.message());
  }

  IniFile(projectPath).WriteString(kProjectSection, kProjectNameKey, request.projectName);
  // Nobody else knows the project yet: the journal's first line needs no project lock.
  ActivityEvent event;
  event.time = NowUtcText();
  event.user = ThisProcess().user;
  event.host = ThisProcess().host;
  event.kind = ActivityKind::Create;
  event.file = request.projectName;
  if (const Status appended = AppendActivity(projectPath, {event}); !appended.ok()) {
    prompts.ShowInformation(appended.message());
  }

  result.created = true;
  result.projectPath = projectPath;
  result.workDir = workDir;
  return result;
}

}  // namespace vok
