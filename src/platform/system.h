// What the program asks of the operating system beyond files.
#pragma once

#include <cstdint>
#include <string>

namespace vok {

// Full path of the running executable.
std::string ExecutablePath();

// The settings file: $XDG_CONFIG_HOME/VOK.INI, ~/.config/VOK.INI when that is unset.
// The directory is created when missing.
std::string SettingsFilePath();

struct FileVersion {
  bool found = false;
  std::uint16_t major = 0, minor = 0, release = 0, build = 0;
};

// Reads the version record embedded in an executable at build time (see version_record.cpp.in).
FileVersion GetFileVersion(const std::string& executablePath);

// "Version %d.%d.%d Build %d".
std::string VersionLine(const FileVersion& version);

// Registers the project file type for the current user the XDG way: a shared-mime-info package
// for *.vok / *.VOK (application/x-vok-project) and vok.desktop whose Exec is the executable's
// full path, quoted by the desktop-entry rules, followed by " %f". Writing again gives the same
// bytes. Then runs update-mime-database / update-desktop-database when present. Returns an empty
// text on success, else the error message.
std::string RegisterFileAssociation(const std::string& executablePath);

// The quoting of an Exec argument by the desktop-entry rules.
std::string QuoteDesktopExecArgument(const std::string& argument);

}  // namespace vok
