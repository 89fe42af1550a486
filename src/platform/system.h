// What the program asks of the operating system beyond files.
#pragma once

#include "platform/status.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace vok {

// Full path of the running executable.
std::string ExecutablePath();

// The settings file: $XDG_CONFIG_HOME/VOK.INI, ~/.config/VOK.INI when that is unset.
// The directory is created when missing.
std::string SettingsFilePath();

// The user's cache directory: $XDG_CACHE_HOME, ~/.cache when that is unset. Not created here.
std::string CacheDirectoryPath();

// Creates dir and its missing parents with mode (the umask applies). Gives the error of the
// first level that failed; none when dir exists.
[[nodiscard]] std::error_code CreateDirectoryPath(const std::string& dir, unsigned mode);

// The full path of program: itself when it holds a "/", else the first executable regular file
// of that name in a directory of $PATH (relative entries of $PATH are never searched). Empty
// when none is found.
std::string FindProgram(const std::string& program);

// Starts argv[0] (found as FindProgram finds it) with the arguments argv[1..], no shell
// involved: every argument reaches the program as it is. Standard input reads /dev/null; the
// other streams are the caller's. pid receives the process number. Ok when it started; refused
// for an empty argument list.
Status StartProgram(const std::vector<std::string>& argv, long& pid);

// Whether the child process pid (started by StartProgram) has ended; reaps it then. A pid that
// is no child of this process counts as ended.
bool ChildEnded(long pid);

struct FileVersion {
  bool found = false;
  std::uint16_t major = 0, minor = 0, release = 0, build = 0;
};

// Reads the version record embedded in an executable at build time (see version_record.cpp.in).
FileVersion GetFileVersion(const std::string& executablePath);

// "Version %d.%d.%d Build %d".
std::string VersionLine(const FileVersion& version);

// Registers the project file type for the current user the XDG way: a shared-mime-info package
// for *.vok in any case (application/x-vok-project) and vok.desktop whose Exec is the
// executable's full path, quoted by the desktop-entry rules, followed by " %F", and whose
// TryExec names the same path, so that desktops leave the entry out once the executable is
// gone. Writing again gives the same bytes. Then runs update-mime-database /
// update-desktop-database when present.
//
// When a system-wide vok.desktop ($XDG_DATA_DIRS) already starts this executable (an installed
// package), nothing is registered for the user, and the user's entry and MIME package that an
// earlier setup wrote are removed: they would hide the system entry and outlive the package.
//
// Ok on success, else a failure whose message names the file or tool that failed.
Status RegisterFileAssociation(const std::string& executablePath);

// The quoting of an Exec argument by the desktop-entry rules.
std::string QuoteDesktopExecArgument(const std::string& argument);

}  // namespace vok
