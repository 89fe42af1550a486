#include "project/archive_rows.h"

#include "platform/fs.h"
#include "platform/side_by_side.h"
#include "store/error.h"
#include "store/ini_file.h"
#include "store/project_keys.h"
#include "store/revision.h"
#include "store/sort_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vok {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Where a directory entry's name splits into file name and version: the position of its first
// "@", or kNone when the name can be no revision file's (hidden, or a part would be empty).
std::size_t RevisionSplit(std::string_view name) {
  if (name.empty() || name.front() == '.') return kNone;
  const std::optional<RevisionKeyParts> parts = SplitRevisionKey(name);
  if (!parts || parts->file.empty() || parts->version.empty()) return kNone;
  return parts->file.size();
}

// Texts kept in blocks of a megabyte that never move: what is kept stays where it is, and the
// store grows without copying what it holds (a store that doubles would hold three times its
// size while it moves). A text is found again by its position, 32 bits.
class TextStore {
 public:
  static constexpr std::size_t kBlock = std::size_t(1) << 20;

  // Keeps text (at most kBlock bytes) and gives its position.
  std::uint32_t Keep(std::string_view text) {
    if (blocks_.empty() || used_ + text.size() > kBlock) {
      if (blocks_.size() >= (std::size_t(1) << 32) / kBlock) {
        throw Error("The archive directory holds more names than the archive list can show");
      }
      blocks_.push_back(std::make_unique<char[]>(kBlock));
      used_ = 0;
    }
    std::memcpy(blocks_.back().get() + used_, text.data(), text.size());
    const auto position = static_cast<std::uint32_t>((blocks_.size() - 1) * kBlock + used_);
    used_ += text.size();
    return position;
  }
  std::string_view At(std::uint32_t position, std::size_t size) const {
    return {blocks_[position / kBlock].get() + position % kBlock, size};
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;  // in the last block
};

// The names that may be revision files: their bytes and eight more bytes each, in pieces that
// never move (a listing of a million entries).
class Candidates {
 public:
  // name: split at its first "@" (RevisionSplit). Directory entries' names have at most 255
  // bytes; a longer one cannot stand in a directory and is passed over.
  void Add(std::string_view name, std::size_t at) {
    if (name.size() > std::numeric_limits<std::uint16_t>::max()) return;
    entries_.push_back({texts_.Keep(name), static_cast<std::uint16_t>(name.size()),
                        static_cast<std::uint16_t>(at)});
  }
  std::size_t size() const { return entries_.size(); }
  std::string_view Name(std::size_t i) const {
    return texts_.At(entries_[i].position, entries_[i].size);
  }
  std::string_view File(std::size_t i) const { return Name(i).substr(0, entries_[i].at); }
  std::string_view Version(std::size_t i) const { return Name(i).substr(entries_[i].at + 1u); }

 private:
  struct Entry {
    std::uint32_t position;
    std::uint16_t size;
    std::uint16_t at;  // the first "@"
  };
  // Entries in blocks of 64K that never move, as the texts.
  class Entries {
   public:
    void push_back(const Entry& entry) {
      if (size_ % kBlock == 0) blocks_.push_back(std::make_unique<Entry[]>(kBlock));
      blocks_.back()[size_ % kBlock] = entry;
      ++size_;
    }
    std::size_t size() const { return size_; }
    const Entry& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }

   private:
    static constexpr std::size_t kBlock = std::size_t(1) << 16;
    std::vector<std::unique_ptr<Entry[]>> blocks_;
    std::size_t size_ = 0;
  };
  TextStore texts_;
  Entries entries_;
};

// Whether candidate i is a revision file (asked only where it decides something).
using IsRevision = std::function<bool(std::size_t)>;

struct RowName {
  std::string fileName;
  std::string version;
};

// Whether version a of a file replaces b as its latest: greater in version order, or, between
// two versions that order as equal (texts that differ but have the same bytes in the project
// file's code page), the one whose name comes first in the order of names.
bool LaterVersion(std::string_view a, std::string_view nameA, std::string_view b,
                  std::string_view nameB) {
  const int c = CompareVersions(a, b);
  if (c != 0) return c > 0;
  return LessTextIgnoreCase(nameA, nameB);
}

// The rows in list order, with as few questions to isRevision as the order allows.
//
// One row per file name, byte for byte: the revision files of a file make one row wherever the
// locale puts their whole names among those of other files (a collation that passes over
// punctuation at its first level orders "a.b@1.0" < "ab@1.0" < "a.b@1.1"). The rows follow their
// file names without regard to case (the order of LessTextIgnoreCase: the locale's, ties broken
// by the exact name), so names that differ only in case are rows of their own, side by side.
// A row shows the greatest of its versions that is a revision file: only that one, and any
// greater versions that are not revision files, are asked about.
std::vector<RowName> RowsOf(const Candidates& c, const IsRevision& isRevision) {
  struct Group {
    std::uint32_t first = 0;  // its members in `members`
    std::uint32_t count = 0;
    std::uint32_t key = 0, keyLength = 0;  // its file name's sort key in `keys`
  };
  std::vector<Group> groups;
  std::vector<std::uint32_t> members;
  {
    std::vector<std::uint32_t> groupOf(c.size());
    {
      std::unordered_map<std::string_view, std::uint32_t> byFile;
      for (std::size_t i = 0; i < c.size(); ++i) {
        const auto [it, added] =
            byFile.try_emplace(c.File(i), static_cast<std::uint32_t>(groups.size()));
        if (added) groups.emplace_back();
        groupOf[i] = it->second;
        ++groups[it->second].count;
      }
    }
    groups.shrink_to_fit();
    members.resize(c.size());
    std::uint32_t next = 0;
    for (Group& g : groups) {
      g.first = next;
      next += g.count;
    }
    std::vector<std::uint32_t> filled(groups.size(), 0);
    for (std::size_t i = 0; i < c.size(); ++i) {
      const std::uint32_t g = groupOf[i];
      members[groups[g].first + filled[g]++] = static_cast<std::uint32_t>(i);
    }
  }

  // The groups in the order of their file names' sort keys, kept together in blocks (a key can
  // be some times longer than its name; one of a name that no directory can hold, longer than
  // a block, is cut to a block).
  TextStore keys;
  for (Group& g : groups) {
    std::string key = SortKeyIgnoreCase(c.File(members[g.first]));
    if (key.size() > TextStore::kBlock) key.resize(TextStore::kBlock);
    g.key = keys.Keep(key);
    g.keyLength = static_cast<std::uint32_t>(key.size());
  }
  const auto keyOf = [&](const Group& g) { return keys.At(g.key, g.keyLength); };
  std::vector<std::uint32_t> order(groups.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return keyOf(groups[a]) < keyOf(groups[b]); });

  std::vector<RowName> rows;
  rows.reserve(groups.size());
  struct Member {
    std::uint32_t candidate;
    std::string_view name, version;
  };
  std::vector<Member> left;
  for (const std::uint32_t index : order) {
    const Group& g = groups[index];
    left.clear();
    for (std::uint32_t k = 0; k < g.count; ++k) {
      const std::uint32_t candidate = members[g.first + k];
      left.push_back({candidate, c.Name(candidate), c.Version(candidate)});
    }
    // Its greatest version that is a revision file; none when no member is one.
    while (!left.empty()) {
      std::size_t best = 0;
      for (std::size_t k = 1; k < left.size(); ++k) {
        if (LaterVersion(left[k].version, left[k].name, left[best].version, left[best].name)) {
          best = k;
        }
      }
      if (isRevision(left[best].candidate)) {
        rows.push_back(
            {std::string(c.File(left[best].candidate)), std::string(left[best].version)});
        break;
      }
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(best));
    }
  }
  return rows;
}

// What the rows need of LOCKS and LABELS, gathered once for all rows, from every key of the two
// sections (not cut at the key-list limit).
//
// The row of file F shows the value of the LOCKS key with file part F that sorts last
// (LessTextIgnoreCase) among those holding a user (an entry with an empty value is no lock, so it
// neither shows nor hides another), and the value of LABELS key "F@V" when the section holds
// exactly that key. Values are read as a read of the key gives them (the first of several keys
// equal in any case gives its value).
}  // namespace

std::vector<std::pair<std::string, std::string>> AllLocks(const IniReader& project) {
  std::vector<std::pair<std::string, std::string>> locks;
  std::unordered_set<std::string> seen;
  for (std::string& key : project.ReadAllKeys(kLocksSection)) {
    if (!seen.insert(key).second) continue;
    std::string user = project.ReadString(kLocksSection, key, "");
    if (!user.empty()) locks.emplace_back(std::move(key), std::move(user));
  }
  return locks;
}

std::unordered_map<std::string, std::vector<VersionLock>> LocksByFile(const IniReader& project) {
  std::unordered_map<std::string, std::vector<VersionLock>> byFile;
  for (auto& [key, user] : AllLocks(project)) {
    RevisionName split = SplitRevisionName(key);
    if (!split.valid) continue;
    byFile[split.fileName].push_back({std::move(split.version), std::move(user)});
  }
  return byFile;
}

const VersionLock* LatestLock(const std::vector<VersionLock>* locks, bool mine,
                              const std::string& user) {
  if (!locks) return nullptr;
  const VersionLock* latest = nullptr;
  for (const VersionLock& lock : *locks) {
    if (lock.user.empty() || (lock.user == user) != mine) continue;
    if (!latest || CompareVersions(lock.version, latest->version) > 0) latest = &lock;
  }
  return latest;
}

namespace {

class RecordIndex {
 public:
  explicit RecordIndex(const IniReader& project) : project_(project) {
    for (std::string& key : project.ReadAllKeys(kLocksSection)) {
      // A key without "@" names no file (file names are never empty).
      const std::optional<RevisionKeyParts> parts = SplitRevisionKey(key);
      if (!parts) continue;
      std::string user = project.ReadString(kLocksSection, key, "");
      if (user.empty()) continue;
      locks_[std::string(parts->file)].push_back({std::move(key), std::move(user)});
    }
    for (auto& [file, locks] : locks_) {
      std::stable_sort(locks.begin(), locks.end(), [](const RowLock& a, const RowLock& b) {
        return LessTextIgnoreCase(a.key, b.key);
      });
    }
    for (std::string& key : project.ReadAllKeys(kLabelsSection)) labelKeys_.insert(std::move(key));
  }

  // Every lock of the file, in key order. (A file name may head several rows: names that differ
  // only in case sort among each other.)
  std::vector<RowLock> Locks(const std::string& fileName) const {
    const auto it = locks_.find(fileName);
    return it == locks_.end() ? std::vector<RowLock>() : it->second;
  }

  std::string Label(const std::string& fileName, const std::string& latest) const {
    const std::string key = fileName + "@" + latest;
    if (!labelKeys_.contains(key)) return {};
    return project_.ReadString(kLabelsSection, key, "");
  }

 private:
  const IniReader& project_;
  std::unordered_map<std::string, std::vector<RowLock>> locks_;  // by file name
  std::unordered_set<std::string> labelKeys_;
};

// The rows of names with their records: locks and labels from project, the description of row
// i from description(i).
std::vector<ArchiveRow> RowsWithRecords(
    std::vector<RowName> names, const IniReader& project,
    const std::function<std::string(std::size_t)>& description) {
  const RecordIndex index(project);
  std::vector<ArchiveRow> rows;
  rows.reserve(names.size());
  for (RowName& name : names) {
    ArchiveRow row;
    row.number = static_cast<int>(rows.size()) + 1;
    row.image = FileImageIndex(name.fileName);
    row.locks = index.Locks(name.fileName);
    if (const RowLock* shown = ShownLock(row)) {
      row.lockText = shown->user;
      const RevisionName split = SplitRevisionName(shown->key);
      if (split.valid && split.version != name.version) row.lockText += "(" + split.version + ")";
    }
    row.description = description(rows.size());
    row.label = index.Label(name.fileName, name.version);
    row.fileName = std::move(name.fileName);
    row.version = std::move(name.version);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string DirectoryText(const std::string& dir) {
  return dir.empty() ? dir : WithTrailingSeparator(dir);
}

// A read-only regular file after following links.
bool IsRevisionFile(const std::string& path) {
  FileStatus status;
  return !Fs().PathStatus(path, true, status) && status.kind == FileKind::Regular &&
         !status.HasWriteBit();
}

// The names of dir's entries that may be revision files (entries that the directory records as
// directories or special files never are); an unreadable directory has none.
Candidates ListCandidates(const std::string& dir,
                          const std::function<bool(std::string_view)>& keep) {
  Candidates candidates;
  const std::error_code error =
      Fs().ForEachDirectoryEntry(dir, [&](std::string_view name, EntryKind kind) {
        if (kind == EntryKind::Directory || kind == EntryKind::Other) return;
        const std::size_t at = RevisionSplit(name);
        if (at == kNone || !keep(name)) return;
        candidates.Add(name, at);
      });
  if (error) return Candidates();
  return candidates;
}

std::vector<RowName> ReadRowNames(const std::string& archiveDir) {
  const std::string dir = DirectoryText(archiveDir);
  const Candidates candidates = ListCandidates(dir, [](std::string_view) { return true; });
  return RowsOf(candidates, [&](std::size_t i) {
    return IsRevisionFile(dir + std::string(candidates.Name(i)));
  });
}

// A file name that revision files can carry: not empty, not hidden, without "@" and "/".
bool CanNameRevisions(const std::string& fileName) {
  return !fileName.empty() && fileName.front() != '.' &&
         fileName.find_first_of("@/") == std::string::npos;
}

}  // namespace

RowColour ArchiveRowColour(const std::string& lockText) {
  if (lockText.empty()) return RowColour::Black;
  return lockText.find('(') != std::string::npos ? RowColour::Blue : RowColour::Red;
}

std::string RowLock::Version() const {
  const RevisionName split = SplitRevisionName(key);
  return split.valid ? split.version : key;
}

const RowLock* ShownLock(const ArchiveRow& row) {
  if (row.locks.empty()) return nullptr;
  // The locks are in key order, so the keys equal to the last without regard to case end the
  // list; of those the first (in file order, which the sort kept) is the one a read gives.
  const std::string& last = row.locks.back().key;
  for (const RowLock& lock : row.locks) {
    if (!LessTextIgnoreCase(lock.key, last)) return &lock;
  }
  return &row.locks.back();
}

std::vector<std::pair<std::string, std::string>> ShownLocks(const std::vector<ArchiveRow>& rows) {
  std::vector<std::pair<std::string, std::string>> locks;
  for (const ArchiveRow& row : rows) {
    if (const RowLock* shown = ShownLock(row)) locks.emplace_back(shown->key, shown->user);
  }
  return locks;
}

std::string ShownLockVersion(const ArchiveRow& row) {
  const RowLock* shown = ShownLock(row);
  if (!shown) return {};
  const RevisionName split = SplitRevisionName(shown->key);
  return split.valid ? split.version : std::string();
}

RowColour MemberRowColour(const std::string& lockUser) {
  return lockUser.empty() ? RowColour::Black : RowColour::Red;
}

int FileImageIndex(const std::string& fileName) {
  if (fileName.find(".dfm") != std::string::npos) return 1;
  if (fileName.find(".pas") != std::string::npos) return 2;
  return 0;
}

std::vector<ArchiveRow> BuildArchiveRows(const std::vector<DirEntry>& archiveListing,
                                         const IniReader& project) {
  // The listing knows every entry's attributes: only revision files are taken.
  Candidates candidates;
  for (const DirEntry& entry : archiveListing) {
    if (entry.directory || entry.hidden || entry.system || !entry.readOnly) continue;
    if (const std::size_t at = RevisionSplit(entry.name); at != kNone) {
      candidates.Add(entry.name, at);
    }
  }
  std::vector<RowName> names = RowsOf(candidates, [](std::size_t) { return true; });
  return RowsWithRecords(names, project, [&](std::size_t i) {
    return project.ReadString(names[i].fileName, names[i].version, "");
  });
}

std::vector<ArchiveRow> ReadArchiveRows(const std::string& archiveDir, const IniFile& project) {
  // The names of the directory are gone once the rows' names are known. Of the project file,
  // one reading in pieces keeps LOCKS and LABELS and each row's description, nothing else.
  std::vector<RowName> names = ReadRowNames(archiveDir);
  std::vector<IniValueQuery> descriptions;
  descriptions.reserve(names.size());
  for (const RowName& name : names)
    descriptions.push_back({name.fileName, name.version, {}, false});
  std::string locksAndLabels;
  // A project file that cannot be read lists its revisions without records, as a missing one.
  static_cast<void>(ReadIniValues(project.FileName(), descriptions,
                                  {std::string(kLocksSection), std::string(kLabelsSection)},
                                  &locksAndLabels));
  return RowsWithRecords(std::move(names), IniSnapshot::Parse(locksAndLabels),
                         [&](std::size_t i) { return std::move(descriptions[i].value); });
}

std::vector<ArchiveRow> ReadArchiveRows(const std::string& archiveDir) {
  return RowsWithRecords(ReadRowNames(archiveDir), IniSnapshot(),
                         [](std::size_t) { return std::string(); });
}

std::vector<std::string> LatestVersions(const std::string& archiveDir, const IniReader& records,
                                        const std::vector<std::string>& fileNames) {
  const std::string dir = DirectoryText(archiveDir);
  std::vector<std::string> latest(fileNames.size());
  // The files side by side: over a share each status call waits a round trip of its own.
  std::vector<std::vector<std::string>> recorded(fileNames.size());
  for (std::size_t i = 0; i < fileNames.size(); ++i) {
    if (!CanNameRevisions(fileNames[i])) continue;
    std::vector<std::string>& versions = recorded[i];
    versions = records.ReadAllKeys(fileNames[i]);
    // A version holding "/" would name a file in a directory, which no revision is.
    std::erase_if(versions, [](const std::string& v) { return v.find('/') != std::string::npos; });
    std::sort(versions.begin(), versions.end(),
              [](const std::string& a, const std::string& b) { return CompareVersions(a, b) > 0; });
  }
  RunSideBySide(fileNames.size(), [&](std::size_t i) {
    for (const std::string& version : recorded[i]) {
      if (IsRevisionFile(dir + fileNames[i] + "@" + version)) {
        latest[i] = version;
        return;
      }
    }
  });
  recorded = {};
  std::unordered_map<std::string, std::vector<std::size_t>> unrecorded;  // file -> its items
  for (std::size_t i = 0; i < fileNames.size(); ++i) {
    if (CanNameRevisions(fileNames[i]) && latest[i].empty()) unrecorded[fileNames[i]].push_back(i);
  }
  if (unrecorded.empty()) return latest;

  // Files whose records name no revision file: their revision files by name.
  const Candidates candidates = ListCandidates(dir, [&](std::string_view name) {
    return unrecorded.contains(std::string(SplitRevisionKey(name)->file));  // a revision's name
  });
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> byFile;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    byFile[candidates.File(i)].push_back(static_cast<std::uint32_t>(i));
  }
  for (auto& [file, names] : byFile) {
    std::sort(names.begin(), names.end(), [&](std::uint32_t a, std::uint32_t b) {
      return LaterVersion(candidates.Version(a), candidates.Name(a), candidates.Version(b),
                          candidates.Name(b));
    });
    for (const std::uint32_t name : names) {
      if (!IsRevisionFile(dir + std::string(candidates.Name(name)))) continue;
      for (const std::size_t item : unrecorded.at(std::string(file))) {
        latest[item] = std::string(candidates.Version(name));
      }
      break;
    }
  }
  return latest;
}

std::vector<MemberRow> BuildMemberRows(const std::string& fileName, const IniReader& project) {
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
    row.lock = project.ReadString(kLocksSection, key, "");
    row.description = project.ReadString(fileName, *it, "");
    row.label = project.ReadString(kLabelsSection, key, "");
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<MemberRow> ReadMemberRows(const std::string& fileName, const IniFile& project) {
  // Only the file's section and the keys "<file>@..." of LOCKS and LABELS are kept, and the file
  // is read only as far as those sections stand.
  std::string bytes;
  static_cast<void>(ReadIniSections(
      project.FileName(), {fileName, std::string(kLocksSection), std::string(kLabelsSection)},
      bytes, {std::string(kLocksSection), std::string(kLabelsSection)}, fileName + "@"));
  return BuildMemberRows(fileName, IniSnapshot::Parse(bytes));
}

}  // namespace vok
