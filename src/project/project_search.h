// Finding the project of a work directory when none is named: the project files of its archive
// directory, without reading the archive's listing each time.
//
// An archive holds thousands of revision files, and on a network share each piece of its listing
// is a round trip. A search that found exactly one project file is remembered per user (in the
// user's cache directory, never in the shared archive) together with what the archive
// directory was at that moment: its device, inode number, size and modification time, which
// changes whenever a name is added to it or taken from it. The next search takes the answer
// only when the directory is still exactly that and the project file is still a regular file
// (or a link to one); anything else lists the archive again. "None" and "several" are never
// remembered: they are found by the listing every time.
//
// A modification time that may still change within its own tick is not trusted: the answer is
// remembered only when the archive's last change lies a few seconds back by this machine's
// clock (a file system that keeps whole seconds, as sshfs does, would otherwise hide a name
// added in the same second).
//
// Every writing command changes the archive directory (its lock file comes and goes). So that
// a write that follows a write does not list the archive again, the writing command carries the
// answer it started with over its own change (CarryProjectSearch): the note then names the
// directory as the command left it. What another user changed while the command ran cannot be
// told apart from the command's own change; a carried answer therefore holds for a minute from
// when it was last known by a listing or an unchanged directory, and is never carried further.
// A project file added meanwhile by another user is found at the latest then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vok {

// What a search that found one project file knew, for CarryProjectSearch.
struct ProjectSearchAnswer {
  std::string archiveDir;    // empty: nothing to carry
  std::string name;          // the project file's name
  std::string stamp;         // the archive directory as the answer holds for it
  std::int64_t knownAt = 0;  // seconds since the epoch: when the answer was last known
};

// The names (no directory) of the project files in archiveDir (ending with "/"): the names
// ending in ".VOK" in any case that are not hidden and are regular files or links to one,
// sorted without regard to case. A directory that cannot be read holds none. cacheDir is where
// the per-user note of the last answer lives (ProjectSearchCacheDirectory(); empty: none is
// read or written).
// answer, when given, receives what a search that found exactly one knew (else it is cleared).
std::vector<std::string> ProjectFilesIn(const std::string& archiveDir, const std::string& cacheDir,
                                        ProjectSearchAnswer* answer = nullptr);

// After a command that took a lock in the archive directory: remembers the search's answer
// for the directory as it is now, when the answer is at most a minute old and the project
// file is still there. Nothing happens for a command that took no lock there, or when the
// directory did not change.
void CarryProjectSearch(const ProjectSearchAnswer& answer, const std::string& cacheDir);

// $XDG_CACHE_HOME/vok/projects (~/.cache/vok/projects when unset). Not created here.
std::string ProjectSearchCacheDirectory();

}  // namespace vok
