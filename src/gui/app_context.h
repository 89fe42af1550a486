// Process-wide state of the GUI: the user name in effect, the settings file, the title.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QDialog;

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

// Makes the program's pictures (":/vok/...") available; cheap after the first call.
void EnsureResources();

// Shows a dialog modally and gives its result (QDialog::Accepted or Rejected).
int ExecDialog(QDialog& dialog);
// Test hook: called in place of the modal loop of every dialog shown by ExecDialog; it may fill
// the dialog, click its buttons and gives the result. An empty function restores the real loop.
void SetDialogHookForTesting(std::function<int(QDialog&)> hook);

// UTF-8 std::string <-> QString.
inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
  return s.toStdString();
}

}  // namespace vokgui
