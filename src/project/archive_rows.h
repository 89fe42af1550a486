// The rows of a project's archive list and of the member archive (history of one file), and the
// latest version of named files.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vok {

class IniFile;
class IniReader;
struct DirEntry;

// A lock on the file of an archive row: a LOCKS key "<file>@<version>" holding a user.
struct RowLock {
  std::string key;
  std::string user;
  // The key's version; the whole key when it names none.
  std::string Version() const;
};

struct ArchiveRow {
  int number = 0;           // running number from 1 (the row's caption)
  int image = 0;            // 1 ".dfm" in the name, else 2 ".pas", else 0 (case-sensitive)
  std::string fileName;     // sub-item 0
  std::string version;      // sub-item 1: the latest version
  std::string lockText;     // sub-item 2: "ann", or "ann(1.0)" for a lock on another version
  std::string description;  // sub-item 3: the latest version's description
  std::string label;        // sub-item 4: the latest version's label
  // Every lock on the file, in the order of the keys (sorted without regard to case); the list's
  // tip names them all, the lock text shows one (ShownLock).
  std::vector<RowLock> locks = {};
};

// Every lock of the project file: (LOCKS key, user) of each key that holds a user, in file order,
// each key name once, however long the section's key list is (the value as a read of the key
// gives it).
std::vector<std::pair<std::string, std::string>> AllLocks(const IniReader& project);

// A lock of LOCKS split: the version of the revision and the user who holds it.
struct VersionLock {
  std::string version;
  std::string user;
};
// AllLocks by file name, each file's in file order; keys that name no revision are left out.
std::unordered_map<std::string, std::vector<VersionLock>> LocksByFile(const IniReader& project);
// Of locks (none when null), the lock of the latest version held by user (mine) or by any other
// user (!mine); the first of versions that compare equal. nullptr when there is none.
const VersionLock* LatestLock(const std::vector<VersionLock>* locks, bool mine,
                              const std::string& user);

// The lock a row's lock text shows: the last of its locks in key order (of keys equal without
// regard to case, the first in the file); nullptr for a row without locks.
const RowLock* ShownLock(const ArchiveRow& row);
// The locks the rows show: (LOCKS key, user) of each row with a lock, in row order.
std::vector<std::pair<std::string, std::string>> ShownLocks(const std::vector<ArchiveRow>& rows);
// The version of the lock a row shows; empty for none.
std::string ShownLockVersion(const ArchiveRow& row);

enum class RowColour { Black, Red, Blue };
// Black without a lock text; blue when the lock text contains "("; red otherwise.
RowColour ArchiveRowColour(const std::string& lockText);
// A row of the member archive (one revision): red when the revision is locked, else black.
RowColour MemberRowColour(const std::string& lockUser);

// Image index of a file name: 1 when it contains ".dfm", else 2 when ".pas", else 0.
int FileImageIndex(const std::string& fileName);

// The archive list.
//
// Revision files are the read-only regular files (after following links) whose names are not
// hidden and split at their first "@" into a file name and a version, both non-empty. The
// revision files of one file name (byte for byte) make one row, showing their greatest version
// (CompareVersions); the rows are in the order of their file names without regard to case
// (LessTextIgnoreCase: the user's locale, ties broken by the exact name), in every locale, also
// in one whose collation would interleave the whole names of two files ("a.b@1.0", "ab@1.0",
// "a.b@1.1"). Names that differ only in case are rows of their own, side by side.
// The row's lock text, description and label come from the project file: the lock is that of the
// LOCKS key with the row's file name that sorts last among those holding a user ("user", or
// "user(version)" when the key names another version); the description and the label are those
// of the latest version (the label only when LABELS holds exactly the key "file@version"). Every
// key of LOCKS and LABELS counts, however long their key lists are.
//
// BuildArchiveRows takes a listing with attributes (FileOps::ReadDirectory). ReadArchiveRows
// reads the directory itself and the project file once each; it keeps the names only, and asks
// for the attributes of just the entries that decide a row (for most files one: the greatest
// version), so its cost follows the number of entries, not that of calls per entry. A directory
// or project file that cannot be read reads as empty.
std::vector<ArchiveRow> BuildArchiveRows(const std::vector<DirEntry>& archiveListing,
                                         const IniReader& project);
std::vector<ArchiveRow> ReadArchiveRows(const std::string& archiveDir, const IniFile& project);
// The same without a project file: no locks, descriptions or labels.
std::vector<ArchiveRow> ReadArchiveRows(const std::string& archiveDir);

// The latest version of each of fileNames ("" for a file without one), for a command on those
// files alone. records must hold at least the sections of the files (IniFile::Snapshot of their
// names serves).
//
// The latest version is the greatest (CompareVersions) of the versions the file's section
// records whose revision file stands in archiveDir (a read-only regular file after following
// links, named exactly "<file>@<version>"): one status call per version tried, greatest first,
// so usually one per file, whatever the size of the archive. Every revision file that check-in
// writes is recorded in the same transaction that publishes it, so for such files this is the
// latest revision the archive list shows. For a file whose records name no revision file at all
// (its revision files were put into the archive by hand, or its section is gone), the directory
// is listed, names only, and the greatest of its revision files is taken, as the list shows it.
// A name that can name no revision file (empty, hidden, holding "@" or "/") has none.
std::vector<std::string> LatestVersions(const std::string& archiveDir, const IniReader& records,
                                        const std::vector<std::string>& fileNames);

struct MemberRow {
  int number = 0;
  int image = 0;
  std::string fileName;
  std::string version;
  std::string lock;  // the LOCKS entry of exactly this revision
  std::string description;
  std::string label;
};

// One row per key of the file's section (within the 16,384-byte key list), from the last key to
// the first, numbered from 1.
std::vector<MemberRow> BuildMemberRows(const std::string& fileName, const IniReader& project);
// Reads the file's section, LOCKS and LABELS only (IniFile::Snapshot of the three), stopping
// once they are read.
std::vector<MemberRow> ReadMemberRows(const std::string& fileName, const IniFile& project);

}  // namespace vok
