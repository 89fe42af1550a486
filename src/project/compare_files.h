// The two sides of a comparison and the way to an external compare tool.
//
// Nothing here writes to the work directory, the archive or the project file: revisions and work
// files are only read, and an external tool gets copies of its own in the user's cache directory.
#pragma once

#include "platform/status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vok {

// Reads the revision fileName@version of the archive directory archiveDir (ending with "/").
// Refuses (nothing read) a name that would reach outside the archive (see RevisionPathRefusal).
// Fails with "<path>: <reason>" otherwise: a revision that is a symbolic link (ELOOP), one that
// is no regular file (EINVAL), a missing one (ENOENT).
Status ReadRevisionBytes(const std::string& archiveDir, const std::string& fileName,
                         const std::string& version, std::string& bytes);

// Reads the work file name of the work directory workDir (ending with "/"). A symbolic link is
// followed (a work file may be one); what it reaches must be a regular file. Fails as
// ReadRevisionBytes does.
Status ReadWorkFileBytes(const std::string& workDir, const std::string& name, std::string& bytes);

// Splits the command line of an external tool into its words without any shell: blanks separate
// words; "..." and '...' group, and inside "..." a backslash keeps the next " or \ as it is.
// Nothing is expanded: no variables, no wildcards, no redirections. Refused for an unmatched
// quote or an empty line.
Status SplitCommandLine(const std::string& commandLine, std::vector<std::string>& words);

// The words of the tool's command line with the placeholders replaced, wherever they stand in a
// word: %1 by oldPath, %2 by newPath, %% by %. A line without %1 and %2 gets the two paths
// appended. Each path stays one argument whatever it holds. Refused as by SplitCommandLine.
Status ToolArguments(const std::string& commandLine, const std::string& oldPath,
                     const std::string& newPath, std::vector<std::string>& arguments);

// The name a tool's copy of name gets: a revision "Unit1.pas@1.0" as "Unit1@1.0.pas", so that
// the tool recognises the language by the extension; any other name as it is.
std::string ToolCopyName(const std::string& name);

// Copies for an external tool: a new private directory (mode 0700) under baseDir with the two
// files in subdirectories "old" and "new", each under ToolCopyName of the name given (a revision
// as "file@version", a work file by its name), read-only (mode 0400). paths receives the two files'
// paths, dir the directory to remove when the tool has ended. Names holding "/" or naming "."
// or ".." are refused. A failure names baseDir and the system's reason; nothing is left then.
Status MakeToolCopies(const std::string& baseDir, const std::string& oldName,
                      const std::string& oldBytes, const std::string& newName,
                      const std::string& newBytes, std::string& dir,
                      std::vector<std::string>& paths);

// Removes a directory made by MakeToolCopies with what it holds.
void RemoveToolCopies(const std::string& dir);

// Removes the directories under baseDir that MakeToolCopies made more than maxAgeNs ago (a tool
// still open from an earlier run of the program keeps its copies that long).
void RemoveOldToolCopies(const std::string& baseDir, std::int64_t maxAgeNs);

// $XDG_CACHE_HOME/vok/compare (~/.cache/vok/compare when unset).
std::string ToolCopiesDirectory();

}  // namespace vok
