#include "project/work_status.h"

#include "project/archive_rows.h"

#include "platform/fs.h"
#include "platform/program_files.h"
#include "platform/system.h"
#include "store/field_line.h"
#include "store/ini_reader.h"
#include "store/revision.h"
#include "store/text_compare.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace vok {

namespace {

constexpr char kCacheFormat[] = "VOK-STATUS-CACHE 1";
constexpr std::int64_t kRacyNs = 2'000'000'000;  // two seconds
// The most bytes a cache may have (a line of about 150 bytes for each work file and revision):
// a larger one is damaged and read as empty.
constexpr std::uint64_t kMostCacheBytes = 64u << 20;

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
std::error_code ReadFull(int fd, char* buffer, size_t size, size_t& got) {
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

struct Revision {
  std::string version;
  const DirEntry* entry = nullptr;
};

struct Lock {
  std::string version;
  std::string user;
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

// The revision files of the archive listing by file name, each list in version order.
std::unordered_map<std::string, std::vector<Revision>> RevisionsByFile(
    const std::vector<DirEntry>& listing) {
  std::unordered_map<std::string, std::vector<Revision>> byFile;
  for (const DirEntry& entry : listing) {
    if (entry.directory || entry.hidden || entry.system || !entry.readOnly) continue;
    RevisionName split = SplitRevisionName(entry.name);
    if (!split.valid) continue;
    byFile[split.fileName].push_back({std::move(split.version), &entry});
  }
  for (auto& [name, revisions] : byFile) {
    std::sort(revisions.begin(), revisions.end(), [](const Revision& a, const Revision& b) {
      return CompareVersions(a.version, b.version) < 0;
    });
  }
  return byFile;
}

// The locks of LOCKS by file name.
std::unordered_map<std::string, std::vector<Lock>> LocksByFile(const IniReader* project) {
  std::unordered_map<std::string, std::vector<Lock>> byFile;
  if (!project) return byFile;
  // Every lock, however long the key list: a lock left out would show the user's own checked-out
  // file as writable without a lock.
  for (auto& [key, user] : AllLocks(*project)) {
    RevisionName split = SplitRevisionName(key);
    if (!split.valid) continue;
    byFile[split.fileName].push_back({std::move(split.version), std::move(user)});
  }
  return byFile;
}

// The lock of the latest version among locks that mine accepts.
const Lock* LatestLock(const std::vector<Lock>* locks, bool mine, const std::string& user) {
  if (!locks) return nullptr;
  const Lock* latest = nullptr;
  for (const Lock& lock : *locks) {
    if (lock.user.empty() || (lock.user == user) != mine) continue;
    if (!latest || CompareVersions(lock.version, latest->version) > 0) latest = &lock;
  }
  return latest;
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

StatusCache::StatusCache(std::string cacheDir, std::string workDir, std::string archiveDir) {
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
  std::string bytes;
  if (Fs().ReadWholeFileAtMost(path_, true, kMostCacheBytes, bytes)) return;
  // Another work directory whose name gives the same number, or another format: not ours.
  if (!bytes.starts_with(header_)) return;
  std::string_view rest = std::string_view(bytes).substr(header_.size());
  std::string name, revision;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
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
  std::string text = header_;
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
  const auto locks = LocksByFile(&project);
  const auto found = locks.find(fileName);
  if (const Lock* mine = LatestLock(found == locks.end() ? nullptr : &found->second, true, user);
      mine && !user.empty()) {
    return mine->version;
  }
  std::vector<std::string> versions;
  for (const DirEntry& entry : Fs().ListDirectory(archiveDir)) {
    if (entry.directory || entry.hidden || entry.system || !entry.readOnly) continue;
    const RevisionName split = SplitRevisionName(entry.name);
    if (split.valid && split.fileName == fileName) versions.push_back(split.version);
  }
  return LatestVersion(versions);
}

std::vector<std::string> GoneCheckedOutFiles(const std::vector<DirEntry>& workListing,
                                             const IniReader& project, const std::string& user) {
  std::vector<std::string> gone;
  if (user.empty()) return gone;
  std::unordered_set<std::string> present;
  present.reserve(workListing.size());
  for (const DirEntry& entry : workListing) present.insert(entry.name);
  for (const auto& [fileName, locks] : LocksByFile(&project)) {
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
  std::vector<DirEntry> workListing, archiveListing;
  Fs().ReadDirectory(request.workDir, workListing);
  Fs().ReadDirectory(request.archiveDir, archiveListing);
  const auto revisionsByFile = RevisionsByFile(archiveListing);
  const auto locksByFile = LocksByFile(request.project);

  std::unordered_map<std::string, const DirEntry*> workByName;
  workByName.reserve(workListing.size());
  for (const DirEntry& entry : workListing) workByName.emplace(entry.name, &entry);
  auto isWorkFile = [](const DirEntry& entry) {
    return !entry.directory && !entry.system && !IsProgramFileName(entry.name);
  };

  const bool everything = !request.names;
  std::vector<std::string> names = everything ? std::vector<std::string>() : *request.names;
  if (everything) {
    for (const DirEntry& entry : workListing) {
      if (isWorkFile(entry)) names.push_back(entry.name);
    }
    SortByTextIgnoreCase(names, [](const std::string& name) -> const std::string& { return name; });
  }
  if (request.addMissingLocked && !request.user.empty() && request.project) {
    const std::unordered_set<std::string> named(names.begin(), names.end());
    for (std::string& gone : GoneCheckedOutFiles(workListing, *request.project, request.user)) {
      if (!named.contains(gone)) names.push_back(std::move(gone));
    }
  }

  const std::int64_t now = request.nowNs ? request.nowNs : NowNs();
  std::vector<WorkStatus> result;
  result.reserve(names.size());
  for (size_t n = 0; n < names.size(); ++n) {
    if (request.progress && !request.progress(n, names.size())) break;
    const std::string& name = names[n];
    WorkStatus status;
    status.fileName = name;

    const auto revisionsIt = revisionsByFile.find(name);
    const std::vector<Revision>* revisions =
        revisionsIt == revisionsByFile.end() ? nullptr : &revisionsIt->second;
    const auto locksIt = locksByFile.find(name);
    const std::vector<Lock>* locks = locksIt == locksByFile.end() ? nullptr : &locksIt->second;
    if (!request.user.empty()) {
      if (const Lock* mine = LatestLock(locks, true, request.user)) status.myLock = mine->version;
    }
    if (const Lock* other = LatestLock(locks, false, request.user)) {
      status.otherUser = other->user;
      status.otherVersion = other->version;
    }
    if (revisions) status.latestVersion = revisions->back().version;
    status.baseVersion = status.myLock.empty() ? status.latestVersion : status.myLock;

    const auto workIt = workByName.find(name);
    if (workIt == workByName.end() || !isWorkFile(*workIt->second)) {
      status.state = WorkState::Missing;
      result.push_back(std::move(status));
      continue;
    }
    const DirEntry& work = *workIt->second;
    status.readOnly = work.readOnly;
    if (!revisions) {
      status.state = WorkState::NotArchived;
      result.push_back(std::move(status));
      continue;
    }

    // Candidates of the same size: the locked version first, then the latest, then the older
    // ones from the newest down; the first that is equal wins.
    std::vector<const Revision*> candidates;
    for (auto it = revisions->rbegin(); it != revisions->rend(); ++it) {
      if (it->entry->size == work.size) candidates.push_back(&*it);
    }
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const Revision* r) { return r->version == status.myLock; });
    status.state = WorkState::Modified;
    for (const Revision* candidate : candidates) {
      const std::string revisionName = name + "@" + candidate->version;
      std::optional<bool> equal;
      if (request.cache) {
        equal =
            request.cache->Lookup(name, StatusOf(work), revisionName, StatusOf(*candidate->entry));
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
          request.cache->Record(name, compared.work, revisionName, compared.revision,
                                compared.equal, now);
        }
      }
      if (*equal) {
        status.state = WorkState::Unchanged;
        status.equalVersion = candidate->version;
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
    result.push_back(std::move(status));
  }
  if (request.cache) {
    if (everything && result.size() == names.size()) {
      std::vector<std::string> present;
      for (const DirEntry& entry : workListing) present.push_back(entry.name);
      request.cache->KeepOnly(present);
    }
    static_cast<void>(request.cache->Save());  // a cache not written is only slower next time
  }
  return result;
}

}  // namespace vok
