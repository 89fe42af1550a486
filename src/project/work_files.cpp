/*
 * Builds the numbered work-file list from a directory listing filtered by a mask, and loads, saves
 * and extends the list of masks kept in settings. A mask splits into match texts (MaskMatchTexts),
 * which BuildWorkRows looks for in each name; ReadWorkRows feeds it the work directory's listing.
 * LoadMasks and AddMaskItem keep the items in case-insensitive order, and SaveMasks writes them
 * back under their index.
 */
#include "project/work_files.h"

#include "platform/fs.h"
#include "platform/program_files.h"
#include "store/ini_file.h"
#include "store/settings_keys.h"
#include "store/sort_order.h"

#include <algorithm>

namespace vok {

namespace {

constexpr std::string_view kSetup = kSetupSection;
constexpr std::string_view kMask = "Mask";
constexpr std::string_view kMasks = "MASKS";
constexpr std::string_view kEveryFile = ".*";

// Any name holds the empty text, so it is refused here to keep an empty mask from listing
// everything.
bool Matches(const std::string& name, const std::string& matchText) {
  if (matchText == kEveryFile) return true;
  return !matchText.empty() && name.find(matchText) != std::string::npos;
}

}  // namespace

std::vector<std::string> MaskMatchTexts(const std::string& mask) {
  std::vector<std::string> texts;
  // The added ";" ends the last piece like the others: "*.pas;*.dfm" gives ".pas" and ".dfm",
  // "*.*" gives ".*" (every file), and "" gives one empty text.
  const std::string rest = mask + ";";
  size_t start = 0;
  for (size_t semicolon = rest.find(';'); semicolon != std::string::npos;
       semicolon = rest.find(';', start)) {
    std::string piece = rest.substr(start, semicolon - start);
    const size_t star = piece.find('*');
    // Only the first "*" goes: "**x" leaves "*x", which then has to occur literally.
    if (star != std::string::npos) piece.erase(star, 1);
    texts.push_back(std::move(piece));
    start = semicolon + 1;
  }
  return texts;
}

std::vector<WorkRow> BuildWorkRows(const std::vector<DirEntry>& listing, const std::string& mask) {
  const std::vector<std::string> matchTexts = MaskMatchTexts(mask);
  std::vector<WorkRow> rows;
  for (const DirEntry& entry : listing) {
    if (entry.directory || entry.system || IsProgramFileName(entry.name)) continue;
    for (const std::string& matchText : matchTexts) {
      // No break after a match: a name holding two match texts gets two rows.
      if (Matches(entry.name, matchText)) rows.push_back({0, entry.name, entry.readOnly});
    }
  }
  SortByTextIgnoreCase(rows, [](const WorkRow& row) -> const std::string& { return row.fileName; });
  // Numbers are given after sorting, so they follow the order shown.
  for (size_t i = 0; i < rows.size(); ++i) rows[i].number = static_cast<int>(i) + 1;
  return rows;
}

std::vector<WorkRow> ReadWorkRows(const std::string& workDir, const std::string& mask) {
  return BuildWorkRows(Fs().ListDirectory(workDir), mask);
}

MaskSettings LoadMasks(const IniFile& settings) {
  MaskSettings masks;
  masks.current = settings.ReadString(kSetup, kMask, "");
  // The section as "key=value" lines: keys with empty values give none. A key ends at its first
  // "=", so the value is everything after the first "=" of a line.
  for (const std::string& line : settings.ReadSectionValues(kMasks)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    if (value.empty()) continue;
    // upper_bound places a value after those equal to it ignoring case, keeping their reading
    // order; duplicates from the file are kept here, unlike in AddMaskItem.
    const auto place = std::upper_bound(
        masks.items.begin(), masks.items.end(), value,
        [](const std::string& a, const std::string& b) { return LessTextIgnoreCase(a, b); });
    masks.items.insert(place, std::move(value));
  }
  if (masks.items.empty()) {
    AddMaskItem(masks.items, "*.*");
    AddMaskItem(masks.items, "*.pas;*.dfm");
  }
  if (masks.current.empty()) masks.current = "*.*";
  return masks;
}

void SaveMasks(IniWriter& settings, const MaskSettings& masks) {
  settings.WriteString(kSetup, kMask, masks.current);
  // Keys from items.size() on stay as they are: another window may have written them.
  for (size_t i = 0; i < masks.items.size(); ++i) {
    settings.WriteString(kMasks, std::to_string(i), masks.items[i]);
  }
}

bool AddMaskItem(std::vector<std::string>& items, const std::string& item) {
  // Duplicates are found case-sensitively while the order ignores case, so "*.PAS" and "*.pas"
  // both stay.
  if (std::find(items.begin(), items.end(), item) != items.end()) return false;
  const auto place = std::upper_bound(
      items.begin(), items.end(), item,
      [](const std::string& a, const std::string& b) { return LessTextIgnoreCase(a, b); });
  items.insert(place, item);
  return true;
}

}  // namespace vok
