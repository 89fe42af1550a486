// The rows of a project's archive list and of the member archive (history of one file).
#pragma once

#include <string>
#include <vector>

namespace vok {

class IniFile;
class IniSnapshot;
struct DirEntry;

struct ArchiveRow {
  int number = 0;            // running number from 1 (the row's caption)
  int image = 0;             // 1 ".dfm" in the name, else 2 ".pas", else 0 (case-sensitive)
  std::string fileName;      // sub-item 0
  std::string version;       // sub-item 1: the latest version
  std::string lockText;      // sub-item 2: "ann", or "ann(1.0)" for a lock on another version
  std::string description;   // sub-item 3: the latest version's description
  std::string label;         // sub-item 4: the latest version's label
};

enum class RowColour { Black, Red, Blue };
// Black without a lock text; blue when the lock text contains "("; red otherwise.
RowColour ArchiveRowColour(const std::string& lockText);

// Image index of a file name: 1 when it contains ".dfm", else 2 when ".pas", else 0.
int FileImageIndex(const std::string& fileName);

// Builds the archive rows from one listing of the archive directory (revision files are the
// read-only, non-hidden, non-system, non-directory entries whose names split) and one reading
// of the project file. Equal to the per-row reads of the classic algorithm.
std::vector<ArchiveRow> BuildArchiveRows(const std::vector<DirEntry>& archiveListing,
                                         const IniSnapshot& project);

// Lists archiveDir and reads project once, then BuildArchiveRows.
std::vector<ArchiveRow> ReadArchiveRows(const std::string& archiveDir, const IniFile& project);

struct MemberRow {
  int number = 0;
  int image = 0;
  std::string fileName;
  std::string version;
  std::string lock;         // the LOCKS entry of exactly this revision
  std::string description;
  std::string label;
};

// One row per key of the file's section, from the last key to the first, numbered from 1.
std::vector<MemberRow> BuildMemberRows(const std::string& fileName, const IniSnapshot& project);
std::vector<MemberRow> ReadMemberRows(const std::string& fileName, const IniFile& project);

}  // namespace vok
