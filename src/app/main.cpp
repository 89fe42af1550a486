// vok: the Tellvane desktop program. Every argument names a project file to open.
#include "gui/fMain.h"

#include <QApplication>

#include <clocale>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // Sorting and comparing follow the user's locale.
  std::setlocale(LC_ALL, "");
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  vokgui::TfrmMain frmMain(arguments);
  frmMain.show();
  return QApplication::exec();
}
