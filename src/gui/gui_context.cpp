#include "gui/gui_context.h"

#include "gui/qt_prompts.h"
#include "store/ini_file.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

#ifdef VOK_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#endif

#include <cmath>

namespace vokgui {

GuiContext::GuiContext(std::string settingsPath) : settingsPath_(std::move(settingsPath)) {}

GuiContext::~GuiContext() = default;

std::unique_ptr<QtPrompts> GuiContext::MakePrompts(QWidget* parent) {
  return std::make_unique<QtPrompts>(parent);
}

int GuiContext::ExecDialog(QDialog& dialog) {
  return dialog.exec();
}

QString GuiContext::ChooseDirectory(QWidget* parent, const QString& start) {
  const QString chosen = QFileDialog::getExistingDirectory(
      parent, QCoreApplication::translate("vokgui::DirectoryEdit", "Select directory"), start,
      QFileDialog::ShowDirsOnly);
  // The dialog gives an empty text for Cancel.
  return chosen.isEmpty() ? QString() : chosen;
}

QString GuiContext::ChooseProjectFile(QWidget* parent) {
  QFileDialog dlgOpen(parent);
  dlgOpen.setObjectName(QStringLiteral("dlgOpen"));
  // The Qt dialog everywhere: its name filter can ignore case (*.vok and *.VOK alike).
  dlgOpen.setOption(QFileDialog::DontUseNativeDialog);
  dlgOpen.setFileMode(QFileDialog::ExistingFile);
  dlgOpen.setAcceptMode(QFileDialog::AcceptOpen);
  dlgOpen.setNameFilter(
      QCoreApplication::translate("vokgui::TfrmMain", "Tellvane projects (*.vok)"));
  dlgOpen.setFilter(dlgOpen.filter() & ~QDir::CaseSensitive);
  dlgOpen.setSizeGripEnabled(true);
  if (dlgOpen.exec() != QDialog::Accepted || dlgOpen.selectedFiles().isEmpty()) return QString();
  return dlgOpen.selectedFiles().constFirst();
}

int GuiContext::ScreenPixelsPerInch() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
}

void GuiContext::DesktopNotice(const QString& title, const QString& text) {
#ifdef VOK_HAVE_DBUS
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // app name, replaces id, icon, summary, body, actions, hints, timeout (the server's default).
  // The body is outside input (names and reasons from the journal): servers that take markup
  // in it must see none.
  QString body = text.toHtmlEscaped();
  call << QCoreApplication::applicationName() << 0u << QStringLiteral("vok") << title << body
       << QStringList() << QVariantMap() << -1;
  bus.send(call);
#else
  (void)title;
  (void)text;
#endif
}

std::unique_ptr<vok::IniFile> GuiContext::OpenSettings() const {
  return std::make_unique<vok::IniFile>(settingsPath_);
}

}  // namespace vokgui
