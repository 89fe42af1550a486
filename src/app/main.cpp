// vok: the Tellvane desktop program. Every argument names a project file to open; --help and
// --version print and exit without opening a window (or needing a display).
#include "gui/app_context.h"
#include "gui/fMain.h"
#include "gui/gui_context.h"
#include "platform/system.h"

#include <QApplication>
#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

enum class Request { Run, Help, Version };

// What the command line asks for: --help, -h and --version before any "--" print and exit;
// everything else is a project file.
Request ReadRequest(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) break;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return Request::Help;
    if (std::strcmp(arg, "--version") == 0) return Request::Version;
  }
  return Request::Run;
}

// The translation context of the texts of the command line.
struct CommandLineTexts {
  Q_DECLARE_TR_FUNCTIONS(vok::CommandLine)
};

int PrintHelp() {
  const QString text = CommandLineTexts::tr(
      "Usage: vok [PROJECT.VOK...]\n"
      "\n"
      "Tellvane keeps the revisions of source files on an ordinary file system.\n"
      "Opens a window for each project file named; without one, the main window\n"
      "alone, from which projects are opened or created.\n"
      "\n"
      "Options:\n"
      "  -h, --help     show this text and exit\n"
      "  --version      show the version and exit\n"
      "  --             every argument after it is a project file, also --help\n"
      "                 or --version\n"
      "\n"
      "Every other argument is a project file, also one that begins with \"-\".\n"
      "Qt's own options are taken from the environment only (QT_QPA_PLATFORM,\n"
      "QT_STYLE_OVERRIDE, QT_SCALE_FACTOR, ...).\n"
      "\n"
      "The terminal program vok-cli does the same from a shell: see 'vok-cli help'.\n");
  std::fputs(text.toLocal8Bit().constData(), stdout);
  return 0;
}

int PrintVersion() {
  const vok::FileVersion version = vok::GetFileVersion(vok::ExecutablePath());
  if (!version.found) {
    std::fputs(CommandLineTexts::tr("vok: no version record found in the executable\n")
                   .toLocal8Bit()
                   .constData(),
               stderr);
    return 3;
  }
  std::printf("vok %d.%d.%d build %d\n", version.major, version.minor, version.release,
              version.build);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const Request request = ReadRequest(argc, argv);
  if (request == Request::Help || request == Request::Version) {
    // No window: a core application is enough to translate the text.
    QCoreApplication app(argc, argv);
    std::setlocale(LC_ALL, "");
    vokgui::InstallTranslations();
    return request == Request::Help ? PrintHelp() : PrintVersion();
  }

  // Every argument is a project file: Qt sees only the program's name, so that none of its
  // options (-platform, -style, -reverse, ...) is taken out of the command line. Qt's settings
  // come from the environment (QT_QPA_PLATFORM, QT_STYLE_OVERRIDE, QT_SCALE_FACTOR, ...).
  // qtArgc must outlive the application object, which keeps a reference to it.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  // Sorting and comparing follow the user's locale.
  std::setlocale(LC_ALL, "");
  // The window belongs to vok.desktop: docks and task bars show its name and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("vok"));
  QApplication::setWindowIcon(vokgui::ProgramIcon());
  vokgui::InstallTranslations();
  // The first "--" is dropped: it only protects a "--help" or "--version" that names a file.
  QStringList arguments;
  bool separatorSeen = false;
  for (int i = 1; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    if (!separatorSeen && argument == QStringLiteral("--")) {
      separatorSeen = true;
      continue;
    }
    arguments << argument;
  }
  // The windows reach the desktop and the settings file through this context alone.
  vokgui::TfrmMain frmMain(std::make_unique<vokgui::GuiContext>(vok::SettingsFilePath()),
                           arguments);
  frmMain.show();
  return QApplication::exec();
}
