// The profile service: the file on disk. The byte rules (how lines are read, where a write
// goes, what is refused) live in ini_rules.h; this file reads and replaces files and keeps the
// parsed reading of IniSnapshot.
#include "store/ini_file.h"

#include "platform/fs.h"
#include "store/codepage.h"
#include "store/error.h"
#include "store/ini_rules.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vok {

// The rules are the vocabulary of this whole file.
using namespace ini_rules;  // NOLINT(google-build-using-namespace)

namespace {

// ---------------------------------------------------------------------------------------------
// File access.

// The bytes of a file, read without first clearing the buffer.
// Frees a read buffer, mapped or from new[].
struct BufferRelease {
  std::size_t mapped = 0;  // bytes mapped, 0 for memory from new[]
  void operator()(char* p) const {
    if (mapped) {
      ::munmap(p, mapped);
    } else {
      delete[] p;
    }
  }
};

class FileBytes {
 public:
  std::string_view View() const { return {data_.get(), size_}; }

  // Reads the whole regular file at path; false (errno set) when it cannot.
  bool Read(const std::string& path, struct stat* info = nullptr) {
    size_ = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      errno = EINVAL;
      return false;
    }
    if (info) *info = st;
    // One byte more than the size, so that the end is seen without growing the buffer.
    Reserve(static_cast<std::size_t>(st.st_size) + 1);
    for (;;) {
      if (size_ == capacity_) Reserve(capacity_ * 2);  // the file grew meanwhile
      const ssize_t n = ::read(fd, data_.get() + size_, capacity_ - size_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        ::close(fd);
        size_ = 0;
        errno = error;
        return false;
      }
      if (n == 0) break;
      size_ += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
  }

 private:
  // Big buffers come pre-faulted from the kernel in one call: reading a project file of a few
  // megabytes into fresh memory otherwise spends most of its time in one page fault per page.
  static constexpr std::size_t kPopulateFrom = 256 * 1024;

  using Buffer = std::unique_ptr<char[], BufferRelease>;

  static Buffer Allocate(std::size_t capacity) {
    if (capacity >= kPopulateFrom) {
      void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (p != MAP_FAILED) return Buffer(static_cast<char*>(p), BufferRelease{capacity});
    }
    return Buffer(new char[capacity], BufferRelease{});  // not value-initialised on purpose
  }

  void Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    Buffer bigger = Allocate(capacity);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

  Buffer data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool HasWriteBit(mode_t mode) {
  return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// The file a write replaces: a symbolic link is followed, so that the link stays.
std::string WriteTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

class Refused {};  // a write that cannot be done; turned into "Unable to write to <path>"

// The advisory lock of one read-modify-write: flock on the hidden companion ".<name>.lock".
class WriteLock {
 public:
  explicit WriteLock(const std::string& lockPath) {
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw Refused();
    // A file system without flock (some network shares) still gets the atomic replacement.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~WriteLock() { ::close(fd_); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  int fd_ = -1;
};

std::atomic<unsigned> tempCounter{0};

// One read-modify-write of the file at path under the write lock. change gets the current bytes
// (empty for a missing file) and gives the new ones, or nullopt to leave the file alone.
// Throws Refused when the file or its directory cannot be written; nothing changes then.
// No fsync here: a write is atomic and visible at once; UpdateFile makes it durable.
void Modify(const std::string& path,
            const std::function<std::optional<Edit>(std::string_view)>& change) {
  const std::string target = WriteTarget(path);
  const std::string dir = DirectoryPart(target);
  const std::string name = NamePart(target);
  if (name.empty()) throw Refused();

  // Refuse by the write bits, which hold also for root, before anything is created.
  struct stat st;
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      !HasWriteBit(st.st_mode)) {
    throw Refused();
  }
  if (::stat(target.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || !HasWriteBit(st.st_mode))) {
    throw Refused();
  }

  WriteLock lock(dir + "." + name + ".lock");

  FileBytes old;
  struct stat oldInfo;
  const bool existed = old.Read(target, &oldInfo);
  if (!existed) {
    if (errno != ENOENT) throw Refused();  // present but unreadable: its content would be lost
  } else if (!HasWriteBit(oldInfo.st_mode)) {
    throw Refused();
  }

  const std::optional<Edit> updated = change(old.View());
  if (!updated) return;

  // A hidden name of this process and moment; a name left by a process that died (its number
  // since reused) is passed over.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    temp = dir + "." + name + "." + std::to_string(::getpid()) + "." +
           std::to_string(tempCounter.fetch_add(1)) + "." + std::to_string(now.tv_nsec) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw Refused();
  bool ok = true;
  if (existed) {
    ok = ::fchmod(fd, oldInfo.st_mode & 07777) == 0;
    const bool sameOwner = oldInfo.st_uid == ::geteuid() && oldInfo.st_gid == ::getegid();
    if (ok && !sameOwner && ::fchown(fd, oldInfo.st_uid, oldInfo.st_gid) != 0) {
      // Only root may give the file away; keep at least the group when allowed.
      (void)!::fchown(fd, static_cast<uid_t>(-1), oldInfo.st_gid);
    }
  }
  for (std::string_view piece : updated->Pieces()) ok = ok && WriteAll(fd, piece);
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    throw Refused();
  }
}

void SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IniSnapshot

struct IniSnapshot::Impl {
  struct Section {
    std::string name;                                       // file bytes
    std::vector<std::pair<std::string, std::string>> keys;  // key, value as read (file bytes)
    std::unordered_map<std::string, std::size_t> firstKey;  // folded key -> index in keys
  };
  std::vector<Section> sections;
  std::unordered_map<std::string, std::size_t> firstSection;  // folded name -> index

  const Section* Find(std::string_view section) const {
    auto name = FoldedName(section);
    if (!name) return nullptr;
    auto it = firstSection.find(*name);
    return it == firstSection.end() ? nullptr : &sections[it->second];
  }
};

IniSnapshot::IniSnapshot() : impl_(std::make_unique<Impl>()) {}
IniSnapshot::~IniSnapshot() = default;
IniSnapshot::IniSnapshot(IniSnapshot&&) noexcept = default;
IniSnapshot& IniSnapshot::operator=(IniSnapshot&&) noexcept = default;

IniSnapshot IniSnapshot::Parse(std::string_view fileBytes) {
  return Parse(fileBytes, nullptr);
}

IniSnapshot IniSnapshot::Parse(std::string_view fileBytes,
                               const std::vector<std::string>& onlySections) {
  return Parse(fileBytes, &onlySections);
}

IniSnapshot IniSnapshot::Parse(std::string_view fileBytes,
                               const std::vector<std::string>* onlySections) {
  std::vector<std::string> wanted;  // folded file names of onlySections
  if (onlySections) {
    for (const std::string& section : *onlySections) {
      if (auto name = FoldedName(section)) wanted.push_back(*std::move(name));
    }
  }
  IniSnapshot snapshot;
  Impl& impl = *snapshot.impl_;
  Impl::Section* current = nullptr;
  std::size_t pos = 0;
  while (pos < fileBytes.size()) {
    // Outside the sections asked for, only headers matter: jump to the next one.
    if (onlySections && !current && (pos = NextBracketLine(fileBytes, pos)) >= fileBytes.size()) {
      break;
    }
    const Line line = LineAt(fileBytes, pos);
    const std::string_view content = fileBytes.substr(line.begin, line.end - line.begin);
    pos = line.next;
    if (auto name = HeaderName(content)) {
      if (onlySections && std::none_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
            return MatchesFolded(*name, w);
          })) {
        current = nullptr;  // a section nobody asked for: its lines are passed over
        continue;
      }
      impl.sections.push_back({std::string(*name), {}, {}});
      current = &impl.sections.back();
      impl.firstSection.try_emplace(Fold(*name), impl.sections.size() - 1);
      continue;
    }
    if (!current) continue;
    if (auto kl = AsKeyLine(content)) {
      current->firstKey.try_emplace(Fold(kl->key), current->keys.size());
      current->keys.emplace_back(std::string(kl->key), std::string(CleanValue(kl->rawValue)));
    }
  }
  return snapshot;
}

std::string IniSnapshot::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
  const Impl::Section* s = impl_->Find(section);
  auto name = FoldedName(key);
  if (!s || !name) return std::string(defaultValue);
  auto it = s->firstKey.find(*name);
  if (it == s->firstKey.end()) return std::string(defaultValue);
  return Cp1252ToUtf8(s->keys[it->second].second);
}

std::vector<std::string> IniSnapshot::ReadSection(std::string_view section) const {
  std::vector<std::string> names;
  if (const Impl::Section* s = impl_->Find(section)) {
    KeyListBuilder list;
    for (const auto& kv : s->keys) {
      if (!list.Add(kv.first, names)) break;
    }
  }
  return ToUtf8(std::move(names));
}

std::vector<std::string> IniSnapshot::ReadSectionValues(std::string_view section) const {
  const Impl::Section* s = impl_->Find(section);
  if (!s) return {};
  std::vector<std::string> names;
  KeyListBuilder list;
  for (const auto& kv : s->keys) {
    if (!list.Add(kv.first, names)) break;
  }
  return SectionValueLines(names, [s](const std::string& folded) -> std::string_view {
    auto it = s->firstKey.find(folded);
    return it == s->firstKey.end() ? std::string_view() : s->keys[it->second].second;
  });
}

std::vector<std::string> IniSnapshot::SectionNames() const {
  std::vector<std::string> names;
  for (const auto& s : impl_->sections) names.push_back(Cp1252ToUtf8(s.name));
  return names;
}

// ---------------------------------------------------------------------------------------------
// IniFile

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  auto s = FoldedName(section);
  auto k = FoldedName(key);
  if (!s || !k) return std::string(defaultValue);
  FileBytes data;
  if (!data.Read(path_)) return std::string(defaultValue);
  auto value = FindValue(data.View(), *s, *k);
  if (!value) return std::string(defaultValue);
  return Cp1252ToUtf8(*value);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const WriteRequest request = EncodeWrite(section, key, value);
  try {
    Modify(path_, [&](std::string_view old) { return PatchWrite(old, request); });
  } catch (const Refused&) {
    throw Error(UnableToWriteMessage(path_));
  }
}

std::string IniFile::WriteStringIfEmpty(std::string_view section, std::string_view key,
                                        std::string_view value) {
  const WriteRequest request = EncodeWrite(section, key, value);
  std::string standing;
  try {
    Modify(path_, [&](std::string_view old) -> std::optional<Edit> {
      if (auto current = FindValue(old, request.foldedSection, request.foldedKey);
          current && !current->empty()) {
        standing = Cp1252ToUtf8(*current);
        return std::nullopt;
      }
      return PatchWrite(old, request);
    });
  } catch (const Refused&) {
    throw Error(UnableToWriteMessage(path_));
  }
  return standing;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  auto s = FoldedName(section);
  if (!s) return {};
  FileBytes data;
  if (!data.Read(path_)) return {};
  return ToUtf8(SectionKeyNames(data.View(), *s));
}

std::vector<std::string> IniFile::ReadSectionValues(std::string_view section) const {
  auto s = FoldedName(section);
  if (!s) return {};
  FileBytes data;
  if (!data.Read(path_)) return {};
  return SectionValues(data.View(), *s);
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  auto s = FoldedName(section);
  auto k = FoldedName(key);
  if (!s || !k) return true;  // such a key cannot stand in the file
  // Most deletions of a missing key need no lock and no write.
  FileBytes data;
  if (!data.Read(path_) || !FindValue(data.View(), *s, *k)) return true;
  try {
    Modify(path_, [&](std::string_view old) { return PatchDelete(old, *s, *k); });
  } catch (const Refused&) {
    return false;
  }
  return true;
}

void IniFile::EraseSection(std::string_view section) {
  auto s = FoldedName(section);
  if (!s) return;
  // Erasing a section that is not there changes nothing, so it writes nothing.
  FileBytes data;
  if (!data.Read(path_) || !FindSection(data.View(), *s).found) return;
  try {
    Modify(path_, [&](std::string_view old) { return PatchErase(old, *s); });
  } catch (const Refused&) {
    throw Error(UnableToWriteMessage(path_));
  }
}

void IniFile::UpdateFile() {
  const std::string target = WriteTarget(path_);
  if (SyncBatch::Active()) {
    // Group commit: the command's batch makes this file durable together with its copies.
    SyncBatch::Note(DirectoryPart(target));
    return;
  }
  SyncPath(target, O_RDONLY);
  const std::string dir = DirectoryPart(target);
  SyncPath(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
}

IniSnapshot IniFile::Snapshot() const {
  FileBytes data;
  data.Read(path_);
  return IniSnapshot::Parse(data.View());
}

IniSnapshot IniFile::Snapshot(const std::vector<std::string>& onlySections) const {
  FileBytes data;
  data.Read(path_);
  return IniSnapshot::Parse(data.View(), onlySections);
}

}  // namespace vok
