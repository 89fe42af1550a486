// Creating the files of a new project: the archive directory and the project file.
#pragma once

#include "store/project_keys.h"  // kProjectSkeleton

#include <optional>
#include <string>

namespace vok {

class Prompts;

struct NewProjectRequest {
  std::string projectName;  // as typed
  std::string workDir;      // as typed; a "/" is appended when missing
  std::string archiveDir;   // as typed; no "/" is appended
};

// The folder a new project's archive gets inside its work directory unless another is named.
extern const char kDefaultArchiveFolder[];  // "VOKArchive"

// Whether c may stand in a project name, which becomes a file name: the letters A to Z and
// a to z, the digits, the blank and "-".
bool IsProjectNameCharacter(char32_t c);

// Why a new project cannot be made as asked, and which field the user has to mend.
struct NewProjectRefusal {
  enum class Field { kName, kWorkDir, kArchiveDir } field;
  std::string message;  // "You must enter a project name." and the like
};

// The first reason, in the order the new-project dialog checks its fields, why the request is
// refused before anything is touched: an empty name, a character IsProjectNameCharacter
// refuses, an empty work directory, an empty archive directory. Nothing when none holds.
std::optional<NewProjectRefusal> RefuseNewProject(const NewProjectRequest& request);

struct NewProjectResult {
  bool created = false;     // false: refused or cancelled, nothing written (a message was shown)
  std::string projectPath;  // <archive dir>/<name>.VOK, the archive text joined with "/"
  std::string workDir;      // the work directory ending with "/"
};

// Resolves relative directory texts once against the current directory, makes the archive
// directory current or creates it one level deep ("Cant create Archive dir" in a plain box
// otherwise), asks "Overwrite existing project file?" through prompts when the project file
// exists (No: nothing is written), writes the skeleton and then PROJECT/Name through the profile
// service. Throws vok::Error with the operating system's message when the skeleton cannot be
// written, and "Unable to write to <path>" when the name cannot. A name that Windows-1252 cannot
// hold is refused with vok::Error before anything is created.
NewProjectResult CreateProjectFiles(const NewProjectRequest& request, Prompts& prompts);

}  // namespace vok
