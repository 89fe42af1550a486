/*
 * Remembers the work directory chosen for each project file in the settings file and gives it back
 * later, unless the SETUP switch turns this off. Both the project path and the directory go
 * through Encode before they are stored and through Decode when read. Any exception from the
 * settings file ends in an empty answer or false.
 */
#include "gui/work_dir_memory.h"

#include "gui/app_context.h"
#include "gui/gui_context.h"
#include "store/ini_file.h"
#include "store/settings_keys.h"

#include <QByteArray>
#include <QFileInfo>
#include <QUrl>

#include <exception>

namespace vokgui {

const char kWorkDirsSection[] = "WORKDIRS";
const char kRememberWorkDirKey[] = "RememberWorkDir";

namespace {

std::string Encode(const QString& text) {
  // Every byte outside the unreserved set is percent-encoded from the UTF-8 form, except "/",
  // which is kept.
  return QUrl::toPercentEncoding(text, "/").toStdString();
}

QString Decode(const std::string& text) {
  return QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray::fromStdString(text)));
}

}  // namespace

bool RememberWorkDirEnabled(const vok::IniFile& settings) {
  return settings.ReadString(vok::kSetupSection, kRememberWorkDirKey, "1") != "0";
}

QString RememberedWorkDir(const GuiContext& context, const QString& projectFile) {
  try {
    const auto settings = context.OpenSettings();
    if (!RememberWorkDirEnabled(*settings)) return QString();
    const QString dir = Decode(settings->ReadString(kWorkDirsSection, Encode(projectFile), ""));
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) return QString();
    // The result always ends with "/", whether or not the stored value did.
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
  } catch (const std::exception&) {
    return QString();
  }
}

bool RememberWorkDir(const GuiContext& context, const QString& projectFile,
                     const QString& workDir) {
  try {
    const auto settings = context.OpenSettings();
    if (!RememberWorkDirEnabled(*settings)) return true;
    const std::string key = Encode(projectFile), value = Encode(workDir);
    // An unchanged value is not written again.
    if (settings->ReadString(kWorkDirsSection, key, "") == value) return true;
    settings->WriteString(kWorkDirsSection, key, value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vokgui
