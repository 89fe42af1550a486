#include "gui/app_context.h"

#include "platform/system.h"
#include "store/settings_keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// The program's pictures live in a resource file compiled into the static GUI library; a
// static library's resources must be registered by hand.
static void RegisterVokResources() {
  Q_INIT_RESOURCE(vok);
}

namespace vokgui {

QString ApplicationTitle() {
  static const QString title = Q(vok::ApplicationTitle(vok::ExecutablePath()));
  return title;
}

QString DataDirectory() {
  const QString exeDir = QFileInfo(Q(vok::ExecutablePath())).absolutePath();
  return QDir::cleanPath(exeDir + QStringLiteral("/../share/vok"));
}

QIcon ProgramIcon() {
  EnsureResources();
  QIcon fallback;
  // The SVG draws sharply at every size where Qt has its SVG support; the PNGs are the same
  // picture for where it has not.
  if (QImageReader::supportedImageFormats().contains("svg")) {
    fallback.addFile(QStringLiteral(":/vok/icons/vok.svg"));
  }
  for (int size : {16, 32, 48, 64, 128, 256}) {
    fallback.addFile(QStringLiteral(":/vok/icons/vok-%1.png").arg(size), QSize(size, size));
  }
  return QIcon::fromTheme(QStringLiteral("vok"), fallback);
}

void InstallTranslations() {
  auto* app = QCoreApplication::instance();
  const QLocale locale;
  auto* own = new QTranslator(app);
  if (own->load(locale, QStringLiteral("vok"), QStringLiteral("_"),
                DataDirectory() + QStringLiteral("/translations"))) {
    QCoreApplication::installTranslator(own);
  } else {
    delete own;
  }
  auto* qt = new QTranslator(app);
  if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt);
  } else {
    delete qt;
  }
}

void EnsureResources() {
  static const bool registered = [] {
    RegisterVokResources();
    return true;
  }();
  (void)registered;
}

}  // namespace vokgui
