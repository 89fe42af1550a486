// Creating the files of a new project: the archive directory and the project file.
#pragma once

#include "store/project_keys.h"  // kProjectSkeleton

#include "platform/status.h"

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

// The fields of the new-project dialog, in the order it checks them.
enum class NewProjectField { kName, kWorkDir, kArchiveDir };

// Refused, with the first reason in the order the new-project dialog checks its fields, when
// the request cannot be made before anything is touched: an empty name, a character
// IsProjectNameCharacter refuses, an empty work directory, an empty archive directory, an archive
// on a share the program cannot use ("You must enter a project name." and the like). field, when
// given, receives the field the user has to mend. Ok when none holds.
Status RefuseNewProject(const NewProjectRequest& request, NewProjectField* field = nullptr);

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
