// The work-file list and the masks.
#pragma once

#include <string>
#include <vector>

namespace vok {

class IniFile;
class IniWriter;
struct DirEntry;

// Match texts of a mask: each ";"-separated piece less its first "*", empty pieces included.
std::vector<std::string> MaskMatchTexts(const std::string& mask);

struct WorkRow {
  int number = 0;
  std::string fileName;
  bool readOnly = false;  // shown as "R"
};

// Directories, system entries and the program's own files (temporaries, locks, journals) left
// out; a name is added once per match text that occurs in
// it (case-sensitive; the empty match text matches nothing; ".*" matches every name); sorted
// case-insensitively, numbered from 1.
std::vector<WorkRow> BuildWorkRows(const std::vector<DirEntry>& listing, const std::string& mask);
std::vector<WorkRow> ReadWorkRows(const std::string& workDir, const std::string& mask);

struct MaskSettings {
  std::string current;             // the mask box's text
  std::vector<std::string> items;  // the list, sorted without regard to case
};

// Loads SETUP/Mask and MASKS (empty values skipped; defaults "*.*" and "*.pas;*.dfm"; an empty
// current mask becomes "*.*").
MaskSettings LoadMasks(const IniFile& settings);
// Writes SETUP/Mask and MASKS keys "0".."n-1" without clearing the section. Throws vok::Error.
void SaveMasks(IniWriter& settings, const MaskSettings& masks);
// Inserts item at its sorted place (case-insensitive order) unless an identical item exists.
// Returns true when it was added.
bool AddMaskItem(std::vector<std::string>& items, const std::string& item);

}  // namespace vok
