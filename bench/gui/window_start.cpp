// vok-window-start: the start of the desktop program up to its filled archive lists, for
// bench/compare. Does what `vok PROJECT.VOK...` does (src/app/main.cpp): the main window on the
// project files given, shown, the start-up steps run by the event loop; it ends once those steps
// are done and each project window's archive list has been painted once, and prints the rows
// shown and how many of them show a lock and a label ("1001 rows, 100 locks, 143 labels"). The time
// and peak memory are measured from outside (/usr/bin/time), process start included.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise. The settings file is
// XDG_CONFIG_HOME's, as for the program: give the bench its own. A settings file without a user
// name gets "bench", since the first start would otherwise ask for one in a dialog.
#include "gui/fMain.h"
#include "gui/fProject.h"
#include "gui/gui_context.h"
#include "gui/report_model.h"
#include "platform/system.h"
#include "store/ini_file.h"

#include <QApplication>
#include <QTimer>
#include <QTreeView>

#include <clocale>
#include <cstdio>

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  {
    vok::IniFile settings(vok::SettingsFilePath());
    if (settings.ReadString("SETUP", "User", "").empty()) {
      settings.WriteString("SETUP", "User", "bench");
    }
  }
  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  vokgui::TfrmMain frmMain(std::make_unique<vokgui::GuiContext>(vok::SettingsFilePath()),
                           arguments);
  frmMain.show();

  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!frmMain.StartupDone()) return;
    poll.stop();
    long rows = 0, locks = 0, labels = 0;
    for (vokgui::TfrmProject* window : frmMain.ProjectWindows()) {
      window->findChild<QTreeView*>("lvArchiveFiles")->viewport()->repaint();
      const vokgui::ReportModel& model = *window->findChild<vokgui::ReportModel*>("ArchiveModel");
      rows += model.rowCount();
      for (int row = 0; row < model.rowCount(); ++row) {
        locks += !model.Text(row, 3).isEmpty();
        labels += !model.Text(row, 5).isEmpty();
      }
    }
    std::printf("%ld rows, %ld locks, %ld labels\n", rows, locks, labels);
    QCoreApplication::exit(0);
  });
  poll.start();
  return QApplication::exec();
}
