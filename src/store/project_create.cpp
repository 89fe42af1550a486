#include "store/project_create.h"

#include "platform/fs.h"
#include "platform/program_files.h"
#include "project/prompts.h"
#include "store/activity_journal.h"
#include "store/codepage.h"
#include "store/error.h"
#include "store/ini_file.h"

namespace vok {

const char kProjectSkeleton[] = "[PROJECT]\r\n\r\n[LOCKS]\r\n\r\n[LABELS]\r\n\r\n";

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

  const std::string projectPath = archiveDir + "/" + request.projectName + ".VOK";
  // An existing project file holds locks, labels and descriptions: it is replaced only on Yes.
  if (fs.FileExists(projectPath) && !prompts.Confirm("Overwrite existing project file?")) {
    return result;
  }
  // A project file that the group of a shared archive directory can write, whatever the umask.
  if (auto ec = fs.ReplaceFile(projectPath, kProjectSkeleton,
                               ModeForNewFileIn(WithTrailingSeparator(archiveDir), true))) {
    throw Error(ec.message());
  }

  IniFile(projectPath).WriteString("PROJECT", "Name", request.projectName);
  // Nobody else knows the project yet: the journal's first line needs no project lock.
  ActivityEvent event;
  event.time = NowUtcText();
  event.user = ThisProcess().user;
  event.host = ThisProcess().host;
  event.kind = ActivityKind::Create;
  event.file = request.projectName;
  if (const std::error_code error = AppendActivity(projectPath, {event})) {
    prompts.ShowInformation("The activity journal " + ActivityPath(projectPath) +
                            " could not be written: " + error.message());
  }

  result.created = true;
  result.projectPath = projectPath;
  result.workDir = workDir;
  return result;
}

}  // namespace vok
