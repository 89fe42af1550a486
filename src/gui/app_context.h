// What every window of the GUI uses alike: the title, the data directory, the icon, the
// translations, and the conversions between std::string and QString.
#pragma once

#include <QIcon>
#include <QString>

#include <string>

namespace vokgui {

// The application title ("Vok" for the executable vok).
QString ApplicationTitle();

// The directory of the files the program reads at run time (help page, translations):
// share/vok beside the directory of the executable, which holds for the build tree
// (<build>/src/vok and <build>/share/vok) as for an installation under any prefix. No path of
// the machine the program was built on is compiled in.
QString DataDirectory();

// The program's icon: the desktop theme's "vok" (the one the launcher shows), else the same
// picture compiled into the program.
QIcon ProgramIcon();

// Loads the translation of the program's own texts for the user's languages (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG), and Qt's own where the system has it. English needs none. The fixed texts
// of the windows (captions and messages that other programs and users rely on) are never
// translated: they are not marked for translation.
void InstallTranslations();

// Makes the program's pictures (":/vok/...") available; cheap after the first call.
void EnsureResources();

// Keys of the SETUP section for the program's own lock options ("1" on; off when missing).
inline constexpr char kAskCheckOutReasonKey[] = "AskCheckOutReason";
inline constexpr char kConfirmUnlockKey[] = "ConfirmUnlock";

// UTF-8 std::string <-> QString.
inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
  return s.toStdString();
}

}  // namespace vokgui
