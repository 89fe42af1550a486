#include "gui/app_context.h"

#include "platform/system.h"
#include "store/ini_file.h"
#include "store/settings_keys.h"

namespace vokgui {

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

}  // namespace vokgui
