// Creating the files of a new project: the archive directory and the project file.
#pragma once

#include <string>

namespace vok {

class Prompts;

// The 36-byte skeleton written before the name: "[PROJECT]", "", "[LOCKS]", "", "[LABELS]", "",
// each ended with CRLF.
extern const char kProjectSkeleton[];

struct NewProjectRequest {
  std::string projectName;  // as typed
  std::string workDir;      // as typed; a "/" is appended when missing
  std::string archiveDir;   // as typed; no "/" is appended
};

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
