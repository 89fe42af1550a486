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
// added in the same second). After a command that changed the archive, the next search lists it.
#pragma once

#include <string>
#include <vector>

namespace vok {

// The names (no directory) of the project files in archiveDir (ending with "/"): the names
// ending in ".VOK" in any case that are not hidden and are regular files or links to one,
// sorted without regard to case. A directory that cannot be read holds none. cacheDir is where
// the per-user note of the last answer lives (ProjectSearchCacheDirectory(); empty: none is
// read or written).
std::vector<std::string> ProjectFilesIn(const std::string& archiveDir, const std::string& cacheDir);

// $XDG_CACHE_HOME/vok/projects (~/.cache/vok/projects when unset). Not created here.
std::string ProjectSearchCacheDirectory();

}  // namespace vok
