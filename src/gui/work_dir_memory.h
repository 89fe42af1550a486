// The work directory last chosen for each project file, kept in the settings file.
//
// Section WORKDIRS of VOK.INI holds one key per project file: the project file's absolute path,
// its value the work directory (ending with "/"). Both are stored percent-encoded (every byte but
// letters, digits, "-", ".", "_", "~" and "/"), so that any path survives the settings file's
// rules: no "=" in a key, no blanks trimmed, Windows-1252 only. Keys match without regard to
// case, as every key of the file does.
//
// SETUP/RememberWorkDir "0" turns the memory off (the Setup dialog's switch); any other value,
// or none, leaves it on.
#pragma once

#include <QString>

namespace vok {
class IniFile;
}

namespace vokgui {

class GuiContext;

extern const char kWorkDirsSection[];     // "WORKDIRS"
extern const char kRememberWorkDirKey[];  // "RememberWorkDir" in SETUP

bool RememberWorkDirEnabled(const vok::IniFile& settings);

// The work directory remembered for projectFile when the memory is on and that directory still
// exists; the empty text otherwise (also when the settings file cannot be read).
QString RememberedWorkDir(const GuiContext& context, const QString& projectFile);

// Records workDir in context's settings file for projectFile when the memory is on. A settings file
// that refuses the write is left as it was: remembering only saves clicks, it never stops a
// command. False then.
bool RememberWorkDir(const GuiContext& context, const QString& projectFile, const QString& workDir);

}  // namespace vokgui
