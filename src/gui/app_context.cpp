#include "gui/app_context.h"

#include "platform/system.h"
#include "store/ini_file.h"
#include "store/settings_keys.h"

#include <QDialog>

// The program's pictures live in a resource file compiled into the static GUI library; a
// static library's resources must be registered by hand.
static void RegisterVokResources() {
  Q_INIT_RESOURCE(vok);
}

namespace vokgui {

namespace {
std::function<int(QDialog&)>& DialogHook() {
  static std::function<int(QDialog&)> hook;
  return hook;
}
}  // namespace

QString& CurrentUser() {
  static QString user;
  return user;
}

std::unique_ptr<vok::IniFile> OpenSettings() {
  return std::make_unique<vok::IniFile>(vok::SettingsFilePath());
}

QString ApplicationTitle() {
  static const QString title = Q(vok::ApplicationTitle(vok::ExecutablePath()));
  return title;
}

void EnsureResources() {
  static const bool registered = [] {
    RegisterVokResources();
    return true;
  }();
  (void)registered;
}

int ExecDialog(QDialog& dialog) {
  if (DialogHook()) return DialogHook()(dialog);
  return dialog.exec();
}

void SetDialogHookForTesting(std::function<int(QDialog&)> hook) {
  DialogHook() = std::move(hook);
}

}  // namespace vokgui
