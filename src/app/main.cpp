// vok: the Tellvane desktop program. Every argument names a project file to open; --help and
// --version print and exit without opening a window (or needing a display).
#include "gui/app_context.h"
#include "gui/fMain.h"
#include "platform/system.h"

#include <QApplication>
#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

enum class Request { Run, Help, Version };

// What the command line asks for, looked at before Qt takes its own options (-platform,
// -style, ...) out of it. "--" ends the options: a project file whose name begins with "-"
// follows it.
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
      "  --             every argument after it is a project file, also one\n"
      "                 that begins with \"-\"\n"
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

  QApplication app(argc, argv);
  // Sorting and comparing follow the user's locale.
  std::setlocale(LC_ALL, "");
  // The window belongs to vok.desktop: docks and task bars show its name and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("vok"));
  QApplication::setWindowIcon(vokgui::ProgramIcon());
  vokgui::InstallTranslations();
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  // Qt has taken its own options out. Anything else before "--" that looks like an option is
  // a mistake, not a project file: said on the terminal rather than as a missing file.
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == QStringLiteral("--")) {
      arguments.removeAt(i);
      break;
    }
    if (arguments[i].size() > 1 && arguments[i].startsWith(QLatin1Char('-'))) {
      std::fputs(
          CommandLineTexts::tr("vok: unknown option '%1'\nTry 'vok --help' for more information.\n")
              .arg(arguments[i])
              .toLocal8Bit()
              .constData(),
          stderr);
      return 2;
    }
  }
  vokgui::TfrmMain frmMain(arguments);
  frmMain.show();
  return QApplication::exec();
}
