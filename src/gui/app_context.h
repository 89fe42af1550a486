// Process-wide state of the GUI: the user name in effect, the settings file, the title.
#pragma once

#include <QString>

#include <memory>
#include <string>

namespace vok {
class IniFile;
}

namespace vokgui {

// The user name in effect for the run (written into LOCKS by check-out).
QString& CurrentUser();

// A profile-service object on the settings file (VOK.INI).
std::unique_ptr<vok::IniFile> OpenSettings();

// The application title ("Vok" for the executable vok).
QString ApplicationTitle();

// UTF-8 std::string <-> QString.
inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

}  // namespace vokgui
