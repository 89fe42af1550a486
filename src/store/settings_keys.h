// Keys and texts of the settings file VOK.INI: window placements and stored properties.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vok {

class IniFile;
class IniWriter;

// The settings file's section of the user's own choices, and its keys.
inline constexpr char kSetupSection[] = "SETUP";
inline constexpr char kUserKey[] = "User";                // the name locks are taken under
inline constexpr char kCompareToolKey[] = "CompareTool";  // the external compare command line

// SETUP/User: the stored user name, empty when none is stored.
std::string LoadUserName(const IniFile& settings);
// Stores name as SETUP/User in the settings document (written with the file's next update).
void SaveUserName(IniFile& settings, const std::string& name);

// The application title: the executable's file name without directory, cut at its first ".",
// every character after the first in lower case ("VOK.EXE" -> "Vok", "vok" -> "Vok").
std::string ApplicationTitle(const std::string& executablePath);

// "%s %s": application title and component name ("Vok frmProject").
std::string ProjectWindowSection(const std::string& appTitle, const std::string& componentName);
// "%s.%s": the window section and "lvArchiveFiles_Columns".
std::string ColumnsSection(const std::string& windowSection);

// The first component name not in use (compared without regard to case) among base,
// base_1, base_2, ...
std::string UniqueComponentName(const std::string& base, const std::vector<std::string>& inUse);

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A window placement as the settings file stores it.
struct Placement {
  int flags = 0;
  int showCmd = 1;  // 1 normal, 2 minimised, 3 maximised
  int pixelsPerInch = 96;
  int minX = -1, minY = -1, maxX = -1, maxY = -1;
  Rect normal;
};

// Writes Flags, ShowCmd, PixelsPerInch, MinMaxPos(WxH), MinMaxPos, NormPos(WxH), NormPos and
// Visible ("1" when stored on destruction of an open window, "0" at the close step) into section.
// Throws vok::Error when the file refuses the write.
void WritePlacement(IniWriter& ini, const std::string& section, const Placement& placement,
                    int screenWidth, int screenHeight, bool storedOnDestroy);

struct StoredPlacement {
  std::optional<int> showCmd;
  std::optional<int> pixelsPerInch;
  std::optional<Rect> normal;              // NormPos(WxH), else NormPos
  std::optional<std::vector<int>> minMax;  // MinMaxPos(WxH), else MinMaxPos: four numbers
  // Whether positions may be applied: the stored PixelsPerInch equals the screen's.
  bool PositionsApply(int screenPixelsPerInch) const {
    return pixelsPerInch && *pixelsPerInch == screenPixelsPerInch;
  }
};
// Reads what WritePlacement wrote; a value that is not a number (or not four of them) reads as
// missing, and an unreadable screen-size form gives way to the plain one.
StoredPlacement ReadPlacement(const IniFile& ini, const std::string& section, int screenWidth,
                              int screenHeight);

// Properties of one list-view column as stored: "Item%d_<Property>". Numbers are decimal, the
// alignment is stored by its value name and AutoSize as "True" or "False". On reading, a value
// that is no such name or number keeps the design value, like a missing key.
struct ColumnProperties {
  std::string alignment = "taLeftJustify";  // taLeftJustify, taRightJustify, taCenter
  bool autoSize = false;
  std::string caption;
  int imageIndex = -1;
  int maxWidth = 0;
  int minWidth = 0;
  int width = 50;
};
// Erases the columns section, then writes every column's properties.
void WriteColumns(IniWriter& ini, const std::string& section,
                  const std::vector<ColumnProperties>& columns);
// Overlays stored properties on the design columns; the number of columns never changes and a
// missing key keeps the design value.
std::vector<ColumnProperties> ReadColumns(const IniFile& ini, const std::string& section,
                                          std::vector<ColumnProperties> design);

}  // namespace vok
