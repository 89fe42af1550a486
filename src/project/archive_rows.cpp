#include "project/archive_rows.h"

#include "platform/fs.h"
#include "store/ini_file.h"
#include "store/revision.h"
#include "store/text_compare.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vok {

namespace {

constexpr std::string_view kLocks = "LOCKS";
constexpr std::string_view kLabels = "LABELS";

// The text of a key before its first "@". A key without "@" has no file-name part at all: it can
// never name a file, since file names are never empty.
bool FilePartOfKey(std::string_view key, std::string_view& filePart) {
  const size_t at = key.find('@');
  if (at == std::string_view::npos) return false;
  filePart = key.substr(0, at);
  return true;
}

std::vector<std::string> SortedKeys(const IniSnapshot& project, std::string_view section) {
  std::vector<std::string> keys = project.ReadSection(section);
  std::sort(keys.begin(), keys.end(),
            [](const std::string& a, const std::string& b) { return LessTextIgnoreCase(a, b); });
  return keys;
}

// What a refresh needs of LOCKS and LABELS, gathered once for all rows.
//
// The row of file F shows the value of the LOCKS key with file part F that sorts last among
// those holding a user (each such key replaces the lock text of the one before it; an entry
// with an empty value is no lock, so it neither shows nor hides another), and the value of LABELS
// key "F@V" when the key list holds exactly that key. Both values are read as a per-key read would
// read them (the first of several keys equal in any case gives its value), so the snapshot is asked
// for them.
class KeyIndex {
 public:
  explicit KeyIndex(const IniSnapshot& project) : project_(project) {
    for (const std::string& key : SortedKeys(project, kLocks)) {
      std::string_view filePart;
      if (FilePartOfKey(key, filePart) && !project.ReadString(kLocks, key, "").empty()) {
        lastLockKey_[std::string(filePart)] = key;
      }
    }
    for (std::string& key : project.ReadSection(kLabels)) labelKeys_.insert(std::move(key));
  }

  std::string LockText(const std::string& fileName, const std::string& latest) const {
    const auto it = lastLockKey_.find(fileName);
    if (it == lastLockKey_.end()) return {};
    const std::string& key = it->second;
    std::string text = project_.ReadString(kLocks, key, "");
    const RevisionName split = SplitRevisionName(key);
    if (split.valid && split.version != latest) text += "(" + split.version + ")";
    return text;
  }

  std::string Label(const std::string& fileName, const std::string& latest) const {
    if (latest.empty()) return {};
    const std::string key = fileName + "@" + latest;
    if (!labelKeys_.contains(key)) return {};
    return project_.ReadString(kLabels, key, "");
  }

 private:
  const IniSnapshot& project_;
  std::unordered_map<std::string, std::string> lastLockKey_;
  std::unordered_set<std::string> labelKeys_;
};

}  // namespace

RowColour ArchiveRowColour(const std::string& lockText) {
  if (lockText.empty()) return RowColour::Black;
  return lockText.find('(') != std::string::npos ? RowColour::Blue : RowColour::Red;
}

int FileImageIndex(const std::string& fileName) {
  if (fileName.find(".dfm") != std::string::npos) return 1;
  if (fileName.find(".pas") != std::string::npos) return 2;
  return 0;
}

std::vector<ArchiveRow> BuildArchiveRows(const std::vector<DirEntry>& archiveListing,
                                         const IniSnapshot& project) {
  // Revision files: read-only entries that are neither directories, hidden nor system entries.
  std::vector<std::string_view> names;
  names.reserve(archiveListing.size());
  for (const DirEntry& entry : archiveListing) {
    if (entry.directory || entry.hidden || entry.system || !entry.readOnly) continue;
    names.push_back(entry.name);
  }
  SortTextIgnoreCase(names);

  // Runs of consecutive names with one file part (identical byte for byte) make one row each,
  // showing the run's greatest version.
  struct Group {
    std::string fileName;
    std::string latest;
  };
  std::vector<Group> groups;
  for (std::string_view name : names) {
    RevisionName split = SplitRevisionName(name);
    if (!split.valid) continue;
    if (groups.empty() || groups.back().fileName != split.fileName) {
      groups.push_back({std::move(split.fileName), std::move(split.version)});
    } else if (CompareVersions(split.version, groups.back().latest) > 0) {
      groups.back().latest = std::move(split.version);
    }
  }

  const KeyIndex index(project);
  std::vector<ArchiveRow> rows;
  rows.reserve(groups.size());
  for (Group& group : groups) {
    ArchiveRow row;
    row.number = static_cast<int>(rows.size()) + 1;
    row.image = FileImageIndex(group.fileName);
    row.lockText = index.LockText(group.fileName, group.latest);
    row.description = project.ReadString(group.fileName, group.latest, "");
    row.label = index.Label(group.fileName, group.latest);
    row.fileName = std::move(group.fileName);
    row.version = std::move(group.latest);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ArchiveRow> ReadArchiveRows(const std::string& archiveDir, const IniFile& project) {
  const std::vector<DirEntry> listing = Fs().ListDirectory(archiveDir);
  const IniSnapshot snapshot = project.Snapshot();
  return BuildArchiveRows(listing, snapshot);
}

std::vector<MemberRow> BuildMemberRows(const std::string& fileName, const IniSnapshot& project) {
  const std::vector<std::string> versions = project.ReadSection(fileName);
  std::vector<MemberRow> rows;
  rows.reserve(versions.size());
  const int image = FileImageIndex(fileName);
  for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
    const std::string key = fileName + "@" + *it;
    MemberRow row;
    row.number = static_cast<int>(rows.size()) + 1;
    row.image = image;
    row.fileName = fileName;
    row.version = *it;
    row.lock = project.ReadString(kLocks, key, "");
    row.description = project.ReadString(fileName, *it, "");
    row.label = project.ReadString(kLabels, key, "");
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<MemberRow> ReadMemberRows(const std::string& fileName, const IniFile& project) {
  // Only three sections are read: a big project is not parsed as a whole for one file.
  return BuildMemberRows(fileName,
                         project.Snapshot({fileName, std::string(kLocks), std::string(kLabels)}));
}

}  // namespace vok
