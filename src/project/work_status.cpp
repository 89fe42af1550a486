#include "project/work_status.h"

#include "project/archive_rows.h"

#include "platform/fs.h"
#include "platform/program_files.h"
#include "platform/side_by_side.h"
#include "platform/system.h"
#include "store/field_line.h"
#include "store/ini_reader.h"
#include "store/project_keys.h"
#include "store/revision.h"
#include "store/sort_order.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace vok {

namespace {

constexpr char kCacheFormat[] = "VOK-STATUS-CACHE 1";
constexpr std::int64_t kRacyNs = 2'000'000'000;  // two seconds
// The most bytes a cache may have (a line of about 150 bytes for each work file and revision):
// a larger one is damaged and read as empty.
constexpr std::uint64_t kMostCacheBytes = 64u << 20;
// The most a cache line holds besides its two names: eleven numbers of up to 20 digits, the
// verdict and the tabs and newline.
constexpr std::size_t kMostLineNumbers = 11 * 20 + 1 + 13;

bool UnescapeInto(std::string_view field, std::string& out) {
  std::optional<std::string> text = UnescapeField(field);
  if (text) out = std::move(*text);
  return text.has_value();
}

// --- the cache file's text: one entry per line, fields apart by tabs ---

template <typename T>
bool Number(std::string_view text, T& value) {
  if (text.empty() || text.size() > 20) return false;
  bool negative = false;
  size_t i = 0;
  if (text[0] == '-') {
    negative = true;
    i = 1;
    if (text.size() == 1) return false;
  }
  unsigned long long n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + static_cast<unsigned>(text[i] - '0');
  }
  value = negative ? static_cast<T>(-static_cast<long long>(n)) : static_cast<T>(n);
  return true;
}

// FNV-1a: names the cache file of a work directory and archive.
std::uint64_t Hash(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// --- comparing files ---

// Reads up to size bytes, fewer only at the end of the file.
[[nodiscard]] std::error_code ReadFull(int fd, char* buffer, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    size_t n = 0;
    if (auto ec = Fs().Read(fd, buffer + got, size - got, n)) return ec;
    if (n == 0) break;
    got += n;
  }
  return {};
}

struct Comparison {
  std::error_code workError;
  std::error_code revisionError;
  bool equal = false;
  FileStatus work, revision;  // as they were opened
};

// Compares the two files byte for byte, stopping at the first difference. A revision is never
// read through a symbolic link, and neither file when it is no regular file.
Comparison CompareFiles(const std::string& workPath, const std::string& revisionPath) {
  Comparison result;
  FileHandle work, revision;
  result.workError = work.Open(workPath, kOpenRead | kOpenNonBlocking);
  if (!result.workError) result.workError = Fs().Status(work.get(), result.work);
  if (!result.workError && result.work.kind != FileKind::Regular)
    result.workError = std::make_error_code(std::errc::invalid_argument);
  if (result.workError) return result;
  result.revisionError = revision.Open(revisionPath, kOpenRead | kOpenNonBlocking | kOpenNoFollow);
  if (!result.revisionError) result.revisionError = Fs().Status(revision.get(), result.revision);
  if (!result.revisionError && result.revision.kind != FileKind::Regular)
    result.revisionError = std::make_error_code(std::errc::invalid_argument);
  if (result.revisionError) return result;
  if (result.work.size != result.revision.size) return result;
  constexpr size_t kBlock = 1 << 16;
  std::vector<char> a(kBlock), b(kBlock);
  for (;;) {
    size_t gotA = 0, gotB = 0;
    if ((result.workError = ReadFull(work.get(), a.data(), kBlock, gotA))) return result;
    if ((result.revisionError = ReadFull(revision.get(), b.data(), kBlock, gotB))) return result;
    if (gotA != gotB || std::memcmp(a.data(), b.data(), gotA) != 0) return result;
    if (gotA < kBlock) break;
  }
  result.equal = true;
  return result;
}

// A file name that revision files can carry: not empty, not hidden, without "@" and "/".
bool CanNameRevisions(std::string_view fileName) {
  return !fileName.empty() && fileName.front() != '.' &&
         fileName.find_first_of("@/") == std::string_view::npos;
}

// The revision files of one work file's name, newest first. Each is asked what it is (one status
// call) only when the status needs to know it: most work files equal their latest revision, so
// the older revisions of a big archive are never asked about.
class FileRevisions {
 public:
  // versions: of revision files that may stand at archiveDir + fileName + "@" + version.
  FileRevisions(const std::string& archiveDir, const std::string& fileName,
                std::vector<std::string> versions)
      : prefix_(archiveDir + fileName + "@") {
    // A version holding "/" would name a file in a directory, which no revision is.
    std::erase_if(versions, [](const std::string& v) {
      return v.empty() || v.find('/') != std::string::npos;
    });
    std::sort(versions.begin(), versions.end(),
              [](const std::string& a, const std::string& b) { return CompareVersions(a, b) > 0; });
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    entries_.reserve(versions.size());
    for (std::string& version : versions) entries_.push_back({std::move(version)});
  }

  std::size_t size() const { return entries_.size(); }
  const std::string& Version(std::size_t i) const { return entries_[i].version; }

  // What revision i is; nullptr when it is no revision file (none stands there, or it is not a
  // read-only regular file after following links).
  const FileStatus* File(std::size_t i) {
    Entry& entry = entries_[i];
    if (!entry.asked) {
      entry.asked = true;
      if (Fs().PathStatus(prefix_ + entry.version, true, entry.status) ||
          entry.status.kind != FileKind::Regular || entry.status.HasWriteBit()) {
        entry.status.kind = FileKind::Missing;
      }
    }
    return entry.status.kind == FileKind::Regular ? &entry.status : nullptr;
  }

  // The index of the newest revision file; size() when there is none.
  std::size_t Latest() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (File(i)) return i;
    }
    return entries_.size();
  }

 private:
  struct Entry {
    std::string version;
    bool asked = false;
    FileStatus status = {};
  };
  std::string prefix_;
  std::vector<Entry> entries_;
};

// The versions of the revision files of some file names as the archive directory names them,
// read in one listing of names only (no call per entry), kept compactly: an archive of a million
// revision files costs a few bytes per revision of the files asked about, and nothing for the
// others.
class ListedVersions {
 public:
  // REQUIRES: the texts of fileNames outlive the object.
  ListedVersions(const std::string& archiveDir, const std::vector<std::string_view>& fileNames) {
    if (fileNames.empty()) return;
    for (const std::string_view name : fileNames) {
      indexOf_.emplace(name, static_cast<std::uint32_t>(indexOf_.size()));
    }
    // A directory that cannot be read holds no revisions.
    static_cast<void>(
        Fs().ForEachDirectoryEntry(archiveDir, [&](std::string_view entry, EntryKind kind) {
          if (kind == EntryKind::Directory || kind == EntryKind::Other) return;
          const std::optional<RevisionKeyParts> parts = SplitRevisionKey(entry);
          if (!parts || parts->version.empty()) return;
          const auto found = indexOf_.find(parts->file);
          if (found == indexOf_.end()) return;
          const std::string_view version = parts->version;
          if (texts_.size() + version.size() > std::numeric_limits<std::uint32_t>::max()) return;
          found_.push_back({found->second, static_cast<std::uint32_t>(texts_.size()),
                            static_cast<std::uint32_t>(version.size())});
          texts_.append(version);
        }));
    std::stable_sort(found_.begin(), found_.end(),
                     [](const Found& a, const Found& b) { return a.file < b.file; });
  }

  // The versions listed for fileName (one of those asked about).
  std::vector<std::string> Of(std::string_view fileName) const {
    std::vector<std::string> versions;
    const auto file = indexOf_.find(fileName);
    if (file == indexOf_.end()) return versions;
    auto it = std::lower_bound(found_.begin(), found_.end(), file->second,
                               [](const Found& f, std::uint32_t index) { return f.file < index; });
    for (; it != found_.end() && it->file == file->second; ++it) {
      versions.emplace_back(texts_, it->position, it->size);
    }
    return versions;
  }

 private:
  struct Found {
    std::uint32_t file;
    std::uint32_t position;
    std::uint32_t size;
  };
  std::unordered_map<std::string_view, std::uint32_t> indexOf_;
  std::vector<Found> found_;
  std::string texts_;
};

FileStatus StatusOf(const DirEntry& entry) {
  FileStatus status;
  status.kind = FileKind::Regular;
  status.size = entry.size;
  status.device = entry.device;
  status.inode = entry.inode;
  status.modifiedNs = entry.modifiedNs;
  status.changedNs = entry.changedNs;
  return status;
}

// What the directory listing with attributes says of the entry name of dir, asked of that entry
// alone; nullopt when there is none (a name that is no bare file name names none).
std::optional<DirEntry> EntryOf(const std::string& dir, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  FileStatus status;
  if (Fs().PathStatus(dir + name, false, status) || status.kind == FileKind::Missing) {
    return std::nullopt;
  }
  if (status.kind == FileKind::SymbolicLink && Fs().PathStatus(dir + name, true, status)) {
    status.kind = FileKind::Missing;
  }
  DirEntry entry;
  entry.name = name;
  entry.hidden = name.front() == '.';
  entry.directory = status.kind == FileKind::Directory;
  // A dangling link is a system entry, as in a listing.
  entry.system = status.kind != FileKind::Regular && !entry.directory;
  entry.readOnly = !entry.system && !status.HasWriteBit();
  entry.size = status.size;
  entry.device = status.device;
  entry.inode = status.inode;
  entry.modifiedNs = status.modifiedNs;
  entry.changedNs = status.changedNs;
  return entry;
}

}  // namespace

const char* WorkStateName(WorkState state) {
  switch (state) {
    case WorkState::NotArchived:
      return "not_archived";
    case WorkState::Unchanged:
      return "unchanged";
    case WorkState::Modified:
      return "modified";
    case WorkState::Missing:
      return "missing";
    case WorkState::Unreadable:
      return "unreadable";
  }
  return "";
}

std::string WorkStatusText(const WorkStatus& status) {
  const bool held = !status.myLock.empty() || !status.otherUser.empty();
  std::string word;
  switch (status.state) {
    case WorkState::NotArchived:
      word = "not archived";
      break;
    case WorkState::Unchanged:
      word = "unchanged";
      if (!held ||
          status.equalVersion != (status.myLock.empty() ? status.otherVersion : status.myLock)) {
        word += " (" + status.equalVersion + ")";
      }
      break;
    case WorkState::Modified:
      word = "modified";
      break;
    case WorkState::Missing:
      word = "missing";
      break;
    case WorkState::Unreadable:
      word = "unreadable";
      break;
  }
  std::string text;
  if (status.writableNotLocked) {
    text = "Writable, not locked";
    if (!status.otherUser.empty()) {
      text += "; locked by " + status.otherUser + " (" + status.otherVersion + ")";
    }
    text += ", " + word;
  } else if (!status.myLock.empty()) {
    text = "Checked out " + status.myLock + ", " + word;
  } else if (!status.otherUser.empty()) {
    text = "Locked by " + status.otherUser + " (" + status.otherVersion + "), " + word;
  } else {
    text = word;
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  }
  if (status.newer) text += ", " + status.latestVersion + " is newer";
  return text;
}

// ---------------------------------------------------------------------------------------------
// StatusCache

std::string StatusCacheDirectory() {
  return WithTrailingSeparator(CacheDirectoryPath()) + "vok/status";
}

StatusCache::StatusCache(std::string cacheDir, std::string workDir, std::string archiveDir,
                         const std::vector<std::string>* only)
    : partial_(only != nullptr) {
  if (only) only_.insert(only->begin(), only->end());
  header_ = std::string(kCacheFormat) + "\n" + EscapeField(workDir) + "\n" +
            EscapeField(archiveDir) + "\n";
  char name[32];
  std::snprintf(name, sizeof name, "%016llx",
                static_cast<unsigned long long>(Hash(workDir + '\0' + archiveDir)));
  path_ = WithTrailingSeparator(cacheDir) + name;
  Load();
}

StatusCache::Identity StatusCache::IdentityOf(const FileStatus& status) {
  return {status.size, status.device, status.inode, status.modifiedNs, status.changedNs};
}

void StatusCache::Load() {
  std::string& bytes = raw_;
  if (Fs().ReadWholeFileAtMost(path_, true, kMostCacheBytes, bytes)) return;
  // Another work directory whose name gives the same number, or another format: not ours.
  if (!bytes.starts_with(header_)) return;
  std::string_view rest = std::string_view(bytes).substr(header_.size());
  struct Release {  // the text is kept only for the lines of the other files
    StatusCache& cache;
    ~Release() {
      if (cache.others_.empty()) std::string().swap(cache.raw_);
    }
  } release{*this};
  std::unordered_set<std::string> onlyFields;  // the names asked about, as the lines hold them
  for (const std::string& name : only_) onlyFields.insert(EscapeField(name));
  std::string name, revision;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (partial_ && !onlyFields.contains(std::string(line.substr(0, line.find('\t'))))) {
      // Kept as the runs of the text that hold them (a line and its end; the last may have
      // none).
      const std::size_t size = line.size() + (end == std::string_view::npos ? 0 : 1);
      if (!others_.empty() && others_.back().data() + others_.back().size() == line.data()) {
        others_.back() = std::string_view(others_.back().data(), others_.back().size() + size);
      } else {
        others_.emplace_back(line.data(), size);
      }
      continue;
    }
    const std::vector<std::string_view> f = SplitFields(line);
    if (f.size() != 13) continue;
    Identity work, rev;
    int verdict = 0;
    if (!UnescapeInto(f[0], name) || !Number(f[1], work.size) || !Number(f[2], work.device) ||
        !Number(f[3], work.inode) || !Number(f[4], work.modifiedNs) ||
        !Number(f[5], work.changedNs) || !UnescapeInto(f[6], revision) || !Number(f[7], rev.size) ||
        !Number(f[8], rev.device) || !Number(f[9], rev.inode) || !Number(f[10], rev.modifiedNs) ||
        !Number(f[11], rev.changedNs) || !Number(f[12], verdict)) {
      continue;
    }
    Entry& entry = entries_[name];
    if (!entry.revisions.empty() && !(entry.work == work)) continue;
    entry.work = work;
    entry.revisions[revision] = {rev, verdict != 0};
  }
}

std::optional<bool> StatusCache::Lookup(const std::string& name, const FileStatus& work,
                                        const std::string& revisionName,
                                        const FileStatus& revision) const {
  const auto found = entries_.find(name);
  if (found == entries_.end() || !(found->second.work == IdentityOf(work))) return std::nullopt;
  const auto rev = found->second.revisions.find(revisionName);
  if (rev == found->second.revisions.end() || !(rev->second.first == IdentityOf(revision)))
    return std::nullopt;
  return rev->second.second;
}

void StatusCache::Record(const std::string& name, const FileStatus& work,
                         const std::string& revisionName, const FileStatus& revision, bool equal,
                         std::int64_t nowNs) {
  if (work.modifiedNs > nowNs - kRacyNs || work.changedNs > nowNs - kRacyNs) return;
  if (partial_ && !only_.contains(name)) return;  // its lines stand in others_
  Entry& entry = entries_[name];
  const Identity identity = IdentityOf(work);
  if (!(entry.work == identity)) {
    entry.revisions.clear();  // the file changed: what was found before no longer holds
    entry.work = identity;
  }
  entry.revisions[revisionName] = {IdentityOf(revision), equal};
  dirty_ = true;
}

void StatusCache::KeepOnly(const std::vector<std::string>& present) {
  if (partial_) return;  // the lines of the others are not known here
  const std::unordered_set<std::string> keep(present.begin(), present.end());
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (keep.contains(it->first)) {
      ++it;
    } else {
      it = entries_.erase(it);
      dirty_ = true;
    }
  }
}

Status StatusCache::Save() {
  if (!dirty_) return Status::Ok();
  // Room for every line at once: a text grown by doubling holds up to three times its size while
  // it grows (tens of MB for 100,000 files), where room reserved and not written takes no memory.
  std::size_t room = header_.size();
  for (const std::string_view run : others_) room += run.size() + 1;
  for (const auto& [name, entry] : entries_) {
    for (const auto& [revision, known] : entry.revisions) {
      room += 2 * (name.size() + revision.size()) + kMostLineNumbers;
    }
  }
  std::string text;
  text.reserve(room);
  text = header_;
  for (const std::string_view run : others_) {
    text.append(run);
    if (!run.ends_with('\n')) text.push_back('\n');
  }
  for (const auto& [name, entry] : entries_) {
    for (const auto& [revision, known] : entry.revisions) {
      const Identity& w = entry.work;
      const Identity& r = known.first;
      text += EscapeField(name) + '\t' + std::to_string(w.size) + '\t' + std::to_string(w.device) +
              '\t' + std::to_string(w.inode) + '\t' + std::to_string(w.modifiedNs) + '\t' +
              std::to_string(w.changedNs) + '\t' + EscapeField(revision) + '\t' +
              std::to_string(r.size) + '\t' + std::to_string(r.device) + '\t' +
              std::to_string(r.inode) + '\t' + std::to_string(r.modifiedNs) + '\t' +
              std::to_string(r.changedNs) + '\t' + (known.second ? "1" : "0") + '\n';
    }
  }
  if (auto ec = CreateDirectoryPath(DirectoryPart(path_), 0700)) {
    return Status::SystemFailure(DirectoryPart(path_), ec);
  }
  if (auto ec = Fs().ReplaceFile(path_, text, 0600)) return Status::SystemFailure(path_, ec);
  dirty_ = false;
  return Status::Ok();
}

// ---------------------------------------------------------------------------------------------
// Status

std::string BaseRevision(const std::string& archiveDir, const IniReader& project,
                         const std::string& user, const std::string& fileName) {
  const auto locks = LocksByFile(project);
  const auto found = locks.find(fileName);
  if (const VersionLock* mine =
          LatestLock(found == locks.end() ? nullptr : &found->second, true, user);
      mine && !user.empty()) {
    return mine->version;
  }
  return LatestVersions(archiveDir, project, {fileName}).front();
}

std::vector<std::string> GoneCheckedOutFiles(const std::vector<DirEntry>& workListing,
                                             const IniReader& project, const std::string& user) {
  std::vector<std::string> gone;
  if (user.empty()) return gone;
  std::unordered_set<std::string> present;
  present.reserve(workListing.size());
  for (const DirEntry& entry : workListing) present.insert(entry.name);
  for (const auto& [fileName, locks] : LocksByFile(project)) {
    if (present.contains(fileName)) continue;
    if (LatestLock(&locks, true, user)) gone.push_back(fileName);
  }
  SortByTextIgnoreCase(gone, [](const std::string& name) -> const std::string& { return name; });
  return gone;
}

WorkStatus ReadWorkFileStatus(const std::string& workDir, const std::string& archiveDir,
                              const IniReader& project, const std::string& user,
                              const std::string& name, StatusCache* cache) {
  StatusRequest request;
  request.workDir = workDir;
  request.archiveDir = archiveDir;
  request.user = user;
  request.project = &project;
  request.names = std::vector<std::string>{name};
  request.cache = cache;
  std::vector<WorkStatus> statuses = ReadWorkStatus(request);
  if (statuses.empty()) {
    WorkStatus status;
    status.fileName = name;
    status.state = WorkState::Missing;
    return status;
  }
  return std::move(statuses.front());
}

std::string BaseVersionReason(const WorkStatus& status) {
  if (status.baseVersion.empty() || status.baseVersion == status.latestVersion) return {};
  if (!status.myLock.empty() && status.baseVersion == status.myLock) {
    return "the version you checked out";
  }
  if (status.state == WorkState::Unchanged && status.baseVersion == status.equalVersion) {
    return "the revision it equals";
  }
  return {};
}

std::vector<WorkStatus> ReadWorkStatus(const StatusRequest& request) {
  const bool everything = !request.names;
  const bool addGone = request.addMissingLocked && !request.user.empty() && request.project;
  // The whole work directory where the command looks at all of it or at many files (a listing
  // asks about its entries on several threads); a few named files are asked about one by one.
  constexpr std::size_t kFewNames = 256;
  std::vector<DirEntry> ownListing;
  if (!request.workListing && (everything || addGone || request.names->size() > kFewNames)) {
    static_cast<void>(Fs().ReadDirectory(request.workDir, ownListing));
  } else if (!request.workListing) {
    for (const std::string& name : *request.names) {
      if (std::optional<DirEntry> entry = EntryOf(request.workDir, name)) {
        ownListing.push_back(std::move(*entry));
      }
    }
  }
  const std::vector<DirEntry>& workListing =
      request.workListing ? *request.workListing : ownListing;
  // Every lock, however long the key list: a lock left out would show the user's own checked-out
  // file as writable without a lock.
  const auto locksByFile = request.project
                               ? LocksByFile(*request.project)
                               : std::unordered_map<std::string, std::vector<VersionLock>>();

  std::unordered_map<std::string, const DirEntry*> workByName;
  workByName.reserve(workListing.size());
  for (const DirEntry& entry : workListing) workByName.emplace(entry.name, &entry);
  auto isWorkFile = [](const DirEntry& entry) {
    return !entry.directory && !entry.system && !IsProgramFileName(entry.name);
  };

  std::vector<std::string> names = everything ? std::vector<std::string>() : *request.names;
  if (everything) {
    for (const DirEntry& entry : workListing) {
      if (isWorkFile(entry)) names.push_back(entry.name);
    }
    SortByTextIgnoreCase(names, [](const std::string& name) -> const std::string& { return name; });
  }
  if (addGone) {
    const std::unordered_set<std::string> named(names.begin(), names.end());
    for (std::string& gone : GoneCheckedOutFiles(workListing, *request.project, request.user)) {
      if (!named.contains(gone)) names.push_back(std::move(gone));
    }
  }

  // The revisions of a file are the versions its section records whose revision files stand in
  // the archive, one status call each, asked only for the files looked at. A file whose records
  // name none (a project reader without its section, revision files put there by hand) has the
  // revision files the archive directory holds under its name: one listing of names serves all
  // such files. The revisions found from the records are kept for the look below, by the index
  // of their name, so that no revision file is asked about twice; a project reader of LOCKS alone
  // (the status of a whole directory) keeps none.
  std::unordered_map<std::size_t, FileRevisions> fromRecords;
  std::vector<std::string_view> unrecorded;
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string& name = names[n];
    if (!CanNameRevisions(name)) continue;
    FileRevisions revisions(
        request.archiveDir, name,
        request.project ? request.project->ReadAllKeys(name) : std::vector<std::string>());
    if (revisions.Latest() == revisions.size()) {
      unrecorded.push_back(name);
    } else {
      fromRecords.emplace(n, std::move(revisions));
    }
  }
  const ListedVersions listed(request.archiveDir, unrecorded);
  std::vector<std::string_view>().swap(unrecorded);

  const std::int64_t now = request.nowNs ? request.nowNs : NowNs();
  std::vector<WorkStatus> result;
  // Room for all, also where most are not kept: room not written takes no memory, and a vector
  // grown by doubling would hold its old and new arrays at once.
  result.reserve(names.size());
  std::size_t looked = 0;
  const auto done = [&](WorkStatus&& status) {
    ++looked;
    if (!request.keep || request.keep(status)) result.push_back(std::move(status));
  };
  // What one file's look found, and the comparisons it made for the cache.
  struct Compared {
    std::string revisionName;
    FileStatus work, revision;
    bool equal = false;
  };
  struct Look {
    WorkStatus status;
    std::vector<Compared> compared;
  };
  // One file, by itself: safe side by side with the others (the cache is only read).
  const auto lookAt = [&](const std::string& name, FileRevisions& revisions) {
    Look look;
    WorkStatus& status = look.status;
    status.fileName = name;
    const std::size_t latest = revisions.Latest();
    const auto locksIt = locksByFile.find(name);
    const std::vector<VersionLock>* locks =
        locksIt == locksByFile.end() ? nullptr : &locksIt->second;
    if (!request.user.empty()) {
      if (const VersionLock* mine = LatestLock(locks, true, request.user))
        status.myLock = mine->version;
    }
    if (const VersionLock* other = LatestLock(locks, false, request.user)) {
      status.otherUser = other->user;
      status.otherVersion = other->version;
    }
    if (latest < revisions.size()) status.latestVersion = revisions.Version(latest);
    status.baseVersion = status.myLock.empty() ? status.latestVersion : status.myLock;

    const auto workIt = workByName.find(name);
    if (workIt == workByName.end() || !isWorkFile(*workIt->second)) {
      status.state = WorkState::Missing;
      return look;
    }
    const DirEntry& work = *workIt->second;
    status.readOnly = work.readOnly;
    if (latest == revisions.size()) {
      status.state = WorkState::NotArchived;
      return look;
    }

    // Candidates of the same size: the locked version first, then the latest, then the older
    // ones from the newest down; the first that is equal wins.
    std::vector<std::size_t> order;
    order.reserve(revisions.size());
    for (std::size_t i = latest; i < revisions.size(); ++i) order.push_back(i);
    std::stable_partition(order.begin(), order.end(),
                          [&](std::size_t i) { return revisions.Version(i) == status.myLock; });
    status.state = WorkState::Modified;
    for (const std::size_t i : order) {
      const FileStatus* revision = revisions.File(i);
      if (!revision || revision->size != work.size) continue;
      const std::string revisionName = name + "@" + revisions.Version(i);
      std::optional<bool> equal;
      if (request.cache) {
        equal = request.cache->Lookup(name, StatusOf(work), revisionName, *revision);
      }
      if (!equal) {
        const Comparison compared =
            CompareFiles(request.workDir + name, request.archiveDir + revisionName);
        if (compared.workError) {
          status.state = WorkState::Unreadable;
          status.error = compared.workError.message();
          break;
        }
        if (compared.revisionError) continue;  // a revision that cannot be read equals nothing
        equal = compared.equal;
        if (request.cache) {
          look.compared.push_back({revisionName, compared.work, compared.revision, compared.equal});
        }
      }
      if (*equal) {
        status.state = WorkState::Unchanged;
        status.equalVersion = revisions.Version(i);
        break;
      }
    }
    const std::string& held = status.state == WorkState::Unchanged && status.myLock.empty()
                                  ? status.equalVersion
                                  : status.myLock;
    status.newer = !held.empty() && CompareVersions(status.latestVersion, held) > 0;
    // A file equal to an older revision came from it: compared with the latest, it would show
    // the newer revision's changes taken back.
    if (!held.empty()) status.baseVersion = held;
    status.writableNotLocked = !work.readOnly && status.myLock.empty();
    return look;
  };
  // The files in rounds, each round's side by side (over a share every status call and every
  // reading waits a round trip of its own); what they found is taken in the names' order, with
  // the progress of each, and the comparisons recorded in the cache between rounds.
  constexpr std::size_t kRound = 256;
  bool stopped = false;
  for (std::size_t first = 0; first < names.size() && !stopped; first += kRound) {
    const std::size_t count = std::min(kRound, names.size() - first);
    std::vector<FileRevisions> revisions;
    revisions.reserve(count);
    for (std::size_t n = first; n < first + count; ++n) {
      const auto found = fromRecords.find(n);
      if (found == fromRecords.end()) {
        revisions.emplace_back(request.archiveDir, names[n], listed.Of(names[n]));
      } else {
        revisions.push_back(std::move(found->second));
        fromRecords.erase(found);
      }
    }
    std::vector<Look> looks(count);
    RunSideBySide(count, [&](std::size_t i) { looks[i] = lookAt(names[first + i], revisions[i]); });
    for (std::size_t i = 0; i < count; ++i) {
      if (request.progress && !request.progress(first + i, names.size())) {
        stopped = true;
        break;
      }
      if (request.cache) {
        for (const Compared& c : looks[i].compared) {
          request.cache->Record(names[first + i], c.work, c.revisionName, c.revision, c.equal, now);
        }
      }
      done(std::move(looks[i].status));
    }
  }
  if (request.cache) {
    if (everything && looked == names.size()) {
      std::vector<std::string> present;
      for (const DirEntry& entry : workListing) present.push_back(entry.name);
      request.cache->KeepOnly(present);
    }
    static_cast<void>(request.cache->Save());  // a cache not written is only slower next time
  }
  return result;
}

}  // namespace vok
