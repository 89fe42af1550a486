/*
 * Reads and writes the program's settings file: the user name, window placements and list-view
 * column layouts, under section names built from the executable's title and a component name.
 * Writes go through an IniWriter. Reads take one snapshot per section through SectionReader, so a
 * missing key can be told from an empty value, and each value falls back to a default when it is
 * missing or unreadable. Placements are stored twice, keyed by screen size and plainly, and the
 * screen-size form is read first.
 */
#include "store/settings_keys.h"

#include "store/ini_file.h"
#include "store/revision.h"
#include "store/sort_order.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace vok {

// Empty when the setup section holds no user key.
std::string LoadUserName(const IniFile& settings) {
  return settings.ReadString(kSetupSection, kUserKey, "");
}

void SaveUserName(IniFile& settings, const std::string& name) {
  settings.WriteString(kSetupSection, kUserKey, name);
}

namespace {

// An int takes at most 11 characters, so four of them and three commas stay well inside the
// 64-byte buffer.
std::string Format(const char* format, int a, int b, int c, int d) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// Appends the screen size: key "NormPos" at 1920 by 1080 gives "NormPos(1920x1080)".
std::string Screen(const std::string& key, int width, int height) {
  return key + "(" + std::to_string(width) + "x" + std::to_string(height) + ")";
}

// Four numbers "%d,%d,%d,%d"; nullopt for anything else.
std::optional<std::vector<int>> ParseFour(const std::string& text) {
  // Each comma-separated part goes through StrToInt32, so leading blanks and hexadecimal are
  // accepted but an empty part fails; "1,2,3" parses three numbers and is then refused by the
  // count check.
  std::vector<int> numbers;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string part =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int value = 0;
    if (!StrToInt32(part, value)) return std::nullopt;
    numbers.push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (numbers.size() != 4) return std::nullopt;
  return numbers;
}

std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  if (text.empty() || !StrToInt32(text, value)) return std::nullopt;
  return value;
}

// Reads keys of one section from one reading of the file, telling a missing key from an
// empty value.
class SectionReader {
 public:
  // The snapshot is taken once here, so every Get reads from the same reading of the file.
  SectionReader(const IniFile& ini, const std::string& section)
      : snapshot_(ini.Snapshot()), section_(section) {
    for (const auto& key : snapshot_.ReadSection(section)) keys_.push_back(key);
  }
  bool Has(const std::string& key) const {
    return std::any_of(keys_.begin(), keys_.end(),
                       [&](const std::string& k) { return SameTextIgnoreCase(k, key); });
  }
  // Keys match without regard to case; a key that is present with an empty value gives an empty
  // text rather than nullopt.
  std::optional<std::string> Get(const std::string& key) const {
    if (!Has(key)) return std::nullopt;
    return snapshot_.ReadString(section_, key, "");
  }

 private:
  IniSnapshot snapshot_;
  std::string section_;
  std::vector<std::string> keys_;
};

const char* const kAlignments[] = {"taLeftJustify", "taRightJustify", "taCenter"};

// Columns are numbered from 0: index 0 and "Width" give "Item0_Width".
std::string ItemKey(size_t index, const char* property) {
  return "Item" + std::to_string(index) + "_" + property;
}

}  // namespace

// "/opt/bin/VOK.exe" gives "Vok": the directory part is dropped, the name is cut at its first ".",
// its first ASCII letter is raised and the rest are lowered.
std::string ApplicationTitle(const std::string& executablePath) {
  const auto slash = executablePath.rfind('/');
  std::string name = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  for (size_t i = 0; i < name.size(); ++i) {
    char& c = name[i];
    if (i == 0) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return name;
}

std::string ProjectWindowSection(const std::string& appTitle, const std::string& componentName) {
  return appTitle + " " + componentName;
}

std::string ColumnsSection(const std::string& windowSection) {
  return windowSection + "." + "lvArchiveFiles_Columns";
}

std::string UniqueComponentName(const std::string& base, const std::vector<std::string>& inUse) {
  auto used = [&](const std::string& name) {
    return std::any_of(inUse.begin(), inUse.end(),
                       [&](const std::string& u) { return SameTextIgnoreCase(u, name); });
  };
  std::string name = base;
  // Counts up from 1 until a name is free under case-blind comparison: with "form" and "Form_1" in
  // use, base "Form" yields "Form_2".
  for (int n = 1; used(name); ++n) name = base + "_" + std::to_string(n);
  return name;
}

void WritePlacement(IniWriter& ini, const std::string& section, const Placement& placement,
                    int screenWidth, int screenHeight, bool storedOnDestroy) {
  // Each rectangle is written under both the screen-size key and the plain key, so a later reading
  // on another screen size still finds the plain form.
  const std::string minMax =
      Format("%d,%d,%d,%d", placement.minX, placement.minY, placement.maxX, placement.maxY);
  const Rect& r = placement.normal;
  const std::string normPos = Format("%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
  ini.WriteString(section, "Flags", std::to_string(placement.flags));
  ini.WriteString(section, "ShowCmd", std::to_string(placement.showCmd));
  ini.WriteString(section, "PixelsPerInch", std::to_string(placement.pixelsPerInch));
  ini.WriteString(section, Screen("MinMaxPos", screenWidth, screenHeight), minMax);
  ini.WriteString(section, "MinMaxPos", minMax);
  ini.WriteString(section, Screen("NormPos", screenWidth, screenHeight), normPos);
  ini.WriteString(section, "NormPos", normPos);
  ini.WriteString(section, "Visible", storedOnDestroy ? "1" : "0");
}

StoredPlacement ReadPlacement(const IniFile& ini, const std::string& section, int screenWidth,
                              int screenHeight) {
  // A missing key leaves its field as StoredPlacement constructs it; an unreadable ShowCmd or
  // PixelsPerInch sets an empty optional.
  const SectionReader reader(ini, section);
  // The screen-size form first; the plain form when that one is missing or unreadable.
  auto four = [&](const std::string& key) -> std::optional<std::vector<int>> {
    // A screen-size value that does not parse as four numbers falls through to the plain key
    // instead of ending the search.
    if (auto v = reader.Get(Screen(key, screenWidth, screenHeight))) {
      if (auto numbers = ParseFour(*v)) return numbers;
    }
    if (auto v = reader.Get(key)) return ParseFour(*v);
    return std::nullopt;
  };
  StoredPlacement stored;
  if (auto v = reader.Get("ShowCmd")) stored.showCmd = ParseInt(*v);
  if (auto v = reader.Get("PixelsPerInch")) stored.pixelsPerInch = ParseInt(*v);
  if (auto n = four("NormPos")) stored.normal = Rect{(*n)[0], (*n)[1], (*n)[2], (*n)[3]};
  stored.minMax = four("MinMaxPos");
  return stored;
}

void WriteColumns(IniWriter& ini, const std::string& section,
                  const std::vector<ColumnProperties>& columns) {
  // Erasing first drops the items of columns beyond the new count, which overwriting alone would
  // leave behind.
  ini.EraseSection(section);
  for (size_t i = 0; i < columns.size(); ++i) {
    const ColumnProperties& c = columns[i];
    ini.WriteString(section, ItemKey(i, "Alignment"), c.alignment);
    ini.WriteString(section, ItemKey(i, "AutoSize"), c.autoSize ? "True" : "False");
    ini.WriteString(section, ItemKey(i, "Caption"), c.caption);
    ini.WriteString(section, ItemKey(i, "ImageIndex"), std::to_string(c.imageIndex));
    ini.WriteString(section, ItemKey(i, "MaxWidth"), std::to_string(c.maxWidth));
    ini.WriteString(section, ItemKey(i, "MinWidth"), std::to_string(c.minWidth));
    ini.WriteString(section, ItemKey(i, "Width"), std::to_string(c.width));
  }
}

std::vector<ColumnProperties> ReadColumns(const IniFile& ini, const std::string& section,
                                          std::vector<ColumnProperties> design) {
  // design gives both the column count and each column's defaults: stored items past its size are
  // ignored, and a missing or unreadable value keeps the design's.
  const SectionReader reader(ini, section);
  auto number = [&](size_t i, const char* property, int& target) {
    if (auto v = reader.Get(ItemKey(i, property))) {
      if (auto n = ParseInt(*v)) target = *n;
    }
  };
  for (size_t i = 0; i < design.size(); ++i) {
    ColumnProperties& c = design[i];
    if (auto v = reader.Get(ItemKey(i, "Alignment"))) {
      for (const char* name : kAlignments) {
        // Stores the table's own spelling, so "TACENTER" becomes "taCenter"; an unknown name keeps
        // the design value.
        if (SameTextIgnoreCase(*v, name)) c.alignment = name;
      }
    }
    if (auto v = reader.Get(ItemKey(i, "AutoSize"))) {
      // Any text other than True or False, in any case, keeps the design value.
      if (SameTextIgnoreCase(*v, "True")) c.autoSize = true;
      if (SameTextIgnoreCase(*v, "False")) c.autoSize = false;
    }
    if (auto v = reader.Get(ItemKey(i, "Caption"))) c.caption = *v;
    number(i, "ImageIndex", c.imageIndex);
    number(i, "MaxWidth", c.maxWidth);
    number(i, "MinWidth", c.minWidth);
    number(i, "Width", c.width);
  }
  return design;
}

}  // namespace vok
