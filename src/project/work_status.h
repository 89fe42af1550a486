// What became of each work file since it left the archive: the status column of the work list
// and `vok-cli status`.
//
// A work file is compared with the revision files of its name in the archive directory: by size
// first, and byte for byte only where a revision has its size. What a comparison found is kept
// in a per-user cache (StatusCache, outside the work and archive directories) under what proves
// that neither file changed since, so a second look at an unchanged directory reads no file.
// Nothing here writes to the work directory, the archive or the project file.
#pragma once

#include "platform/status.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace vok {

class IniReader;
struct DirEntry;
struct FileStatus;

enum class WorkState {
  NotArchived,  // no revision file of this name in the archive
  Unchanged,    // its bytes equal a revision's (equalVersion)
  Modified,     // its bytes equal no revision's
  Missing,      // not in the work directory (named, or checked out by the user and gone)
  Unreadable,   // it could not be read (error says why)
};

struct WorkStatus {
  std::string fileName;
  WorkState state = WorkState::NotArchived;
  std::string equalVersion;   // Unchanged: the revision it equals (the locked one when it
                              // equals several, else the latest of them)
  std::string baseVersion;    // what it is compared with (its own revision where that is
                              // known): the version the user locks, else the one it equals,
                              // else the latest; empty when not archived
  std::string latestVersion;  // the latest revision in the archive
  std::string myLock;         // the version the user locks (the latest of several); empty: none
  std::string otherUser;      // another user who locks a version of it; empty: none
  std::string otherVersion;   // the version that user locks
  bool newer = false;         // a revision later than the one it equals (or the user locks) exists
  bool readOnly = false;
  // A writable work file of an archived file that the user holds no lock of ("Writable, not
  // locked"): made writable by hand, or kept writable after a check-in; a check-in of it
  // competes with any lock of another user.
  bool writableNotLocked = false;
  std::string error;  // Unreadable: the system's message
};

// "not_archived", "unchanged", "modified", "missing", "unreadable".
const char* WorkStateName(WorkState state);

// The short text of the status column: "Not archived", "Unchanged (1.2)", "Modified",
// "Checked out 1.2, modified", "Locked by bob (1.2)", "Unchanged (1.1), 1.3 is newer",
// "Writable, not locked, modified", "Writable, not locked; locked by bob (1.2), modified", ...
std::string WorkStatusText(const WorkStatus& status);

// The comparisons found so far, kept per user in one file per work directory and archive (in
// the given directory, normally StatusCacheDirectory()). An entry says whether a work file
// equals a revision file and holds what proves that neither changed since: the work file's
// size, modification and change times in nanoseconds, device and inode, and the same of the
// revision file. A cache that is missing, unreadable or of another format reads as empty; one
// that cannot be written is left as it was: the cache only saves work, it never decides.
class StatusCache {
 public:
  // With only, the entries of those work files alone are read and can be looked up or recorded;
  // the lines of the others are kept as they stand and written back with them. A look at a few
  // files then builds no entry for each file of a big directory.
  StatusCache(std::string cacheDir, std::string workDir, std::string archiveDir,
              const std::vector<std::string>* only = nullptr);
  StatusCache(const StatusCache&) = delete;
  StatusCache& operator=(const StatusCache&) = delete;

  // The comparison of the work file name (as it is now: work) with the revision revisionName
  // (as it is now: revision), when known.
  std::optional<bool> Lookup(const std::string& name, const FileStatus& work,
                             const std::string& revisionName, const FileStatus& revision) const;
  // Records a comparison. Work files changed within the last two seconds are not recorded: a
  // change in the same tick of the file system's clock could keep their times.
  void Record(const std::string& name, const FileStatus& work, const std::string& revisionName,
              const FileStatus& revision, bool equal, std::int64_t nowNs);
  // Forgets the work files not in present (a full look at the directory). REQUIRES: a cache
  // read whole (no only).
  void KeepOnly(const std::vector<std::string>& present);
  // Writes the cache when it changed. The failure is for the curious: callers go on without.
  Status Save();

  const std::string& FilePath() const { return path_; }

 private:
  struct Identity {
    std::uint64_t size = 0, device = 0, inode = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const Identity&) const = default;
  };
  struct Entry {
    Identity work;
    std::map<std::string, std::pair<Identity, bool>> revisions;  // by revision name
  };
  static Identity IdentityOf(const FileStatus& status);
  void Load();

  std::string path_;
  std::string header_;
  std::map<std::string, Entry> entries_;  // by work file name
  bool partial_ = false;                  // read for some files only
  std::unordered_set<std::string> only_;  // those files
  std::string raw_;                       // the file as read, where others_ points into it
  std::vector<std::string_view> others_;  // the lines of the other files, in runs of raw_
  bool dirty_ = false;
};

// $XDG_CACHE_HOME/vok/status (~/.cache/vok/status when unset). Not created here.
std::string StatusCacheDirectory();

struct StatusRequest {
  std::string workDir;     // ending with "/"
  std::string archiveDir;  // ending with "/"
  std::string user;        // whose locks are "mine"
  // Its LOCKS section is read, and the section of each file looked at where it holds one.
  const IniReader* project = nullptr;
  // The files to look at; none: every work file of the directory (no directories, system
  // entries or files of the program's own).
  std::optional<std::vector<std::string>> names;
  // The files the user checked out are looked at too although they are not named or gone.
  bool addMissingLocked = false;
  // The work directory's listing with attributes where the caller has read it already (to pick
  // the names by a mask); none: read here when needed.
  const std::vector<DirEntry>* workListing = nullptr;
  StatusCache* cache = nullptr;  // may be null
  std::int64_t nowNs = 0;        // when the comparisons are made, for the cache; 0: the clock
  // Called now and then with the files done and their number; false stops the work (what was
  // not looked at yet is left out of the result).
  std::function<bool(std::size_t done, std::size_t total)> progress;
  // The statuses the result keeps; none: every one. The others are looked at all the same (and
  // kept in the cache): a look at a big directory keeps only what its caller shows.
  std::function<bool(const WorkStatus&)> keep;
};

// The status of each file of the request, in the order of names (or sorted as the work list is
// without names), the gone files checked out by the user last.
//
// The revisions of a file are those of LatestVersions (archive_rows.h): the versions its section
// records whose revision files stand in the archive; for a file whose records name none (also
// where project holds no section of it, as a snapshot of LOCKS alone), the revision files the
// archive directory holds under its name, found in one listing of names for all such files. A
// revision file is asked what it is (one status call) only when the status needs it, so the
// cost follows the files looked at, not the size of the archive; named files are asked about
// one by one, without a listing of the work directory.
std::vector<WorkStatus> ReadWorkStatus(const StatusRequest& request);

// The version user locks of fileName (the latest of several), else the latest revision file in
// the archive; empty when there is none. The work file's bytes are not looked at: what a
// comparison of the work file takes is ReadWorkFileStatus's baseVersion.
std::string BaseRevision(const std::string& archiveDir, const IniReader& project,
                         const std::string& user, const std::string& fileName);

// The status of the one work file name of workDir (as ReadWorkStatus gives it). Its baseVersion
// is the revision a comparison of the work file takes: the one it came from where that is known.
WorkStatus ReadWorkFileStatus(const std::string& workDir, const std::string& archiveDir,
                              const IniReader& project, const std::string& user,
                              const std::string& name, StatusCache* cache = nullptr);

// The files user has checked out (a lock of theirs in LOCKS of project) that are not in the
// work directory listed by workListing: gone since. Sorted as the work list is.
std::vector<std::string> GoneCheckedOutFiles(const std::vector<DirEntry>& workListing,
                                             const IniReader& project, const std::string& user);

// What the base of a comparison is, for a note beside it: "the version you checked out" when
// the user locks it, "the revision it equals" when the work file equals it; empty when the base
// is simply the latest revision.
std::string BaseVersionReason(const WorkStatus& status);

}  // namespace vok
