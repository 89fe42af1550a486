// The profile service.
//
// Reading a line of the file (any line end: CRLF, LF or a lone CR):
//  - a section header is a line that, without the blanks around it, begins with "[" and ends
//    with "]"; the name is what stands between, without blanks around it. So a section name
//    may hold "[" and "]" ("[a]b]" is the section "a]b") and reads back as it was written;
//  - otherwise a line holding "=" is a key line: the key is the text before the first "=",
//    the value the text after it, both without the blanks around them; a key line whose key is
//    empty ("=x") is ignored;
//  - every other line (blank, or text without "=") belongs to no key: it is ignored by every
//    read, never counts as a key line when a new key is placed, and stays where it is;
//  - key lines before the first header belong to no section and are never read or changed;
//  - when a section name occurs in several headers, the first of them is the section.
//
// Writing: the bytes of the file are patched around the one line that changes; every line the
// service writes ends with CRLF, other lines keep their bytes. A name or value is refused when
// the file could not give it back: a line break or a zero byte in it, an empty name (after
// removing blanks), or a key beginning with "[" whose value ends with "]" (the line would read
// as a header). Names are written without blanks around them, values as given.
#include "store/ini_file.h"

#include "platform/fs.h"
#include "store/codepage.h"
#include "store/error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vok {
namespace {

constexpr std::size_t kMaxValueBytes = 2047;  // the reader's buffer holds 2048 bytes
constexpr std::size_t kKeyListBytes = 16384;  // names, their zeros and a final zero

// ---------------------------------------------------------------------------------------------
// Names without regard to case: ASCII and Windows-1252 letters fold to lower case.

constexpr std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int i = 'A'; i <= 'Z'; ++i) t[i] = static_cast<unsigned char>(i + 32);
  for (int i = 0xC0; i <= 0xDE; ++i) {
    if (i != 0xD7) t[i] = static_cast<unsigned char>(i + 32);  // not the multiplication sign
  }
  t[0x8A] = 0x9A;  // S caron
  t[0x8C] = 0x9C;  // OE
  t[0x8E] = 0x9E;  // Z caron
  t[0x9F] = 0xFF;  // Y diaeresis
  return t;
}
constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

std::string Fold(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
  return out;
}

// raw matches a name already folded.
bool MatchesFolded(std::string_view raw, std::string_view folded) {
  if (raw.size() != folded.size()) return false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (kFold[static_cast<unsigned char>(raw[i])] != static_cast<unsigned char>(folded[i])) {
      return false;
    }
  }
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Lines.

struct Line {
  std::size_t begin = 0;  // first byte
  std::size_t end = 0;    // one past the last byte before the line end
  std::size_t next = 0;   // first byte of the next line (== end when the line has no line end)
};

// The line that begins at pos (pos < data.size()).
Line LineAt(std::string_view data, std::size_t pos) {
  const char* base = data.data();
  const std::size_t size = data.size();
  const void* lf = std::memchr(base + pos, '\n', size - pos);
  const std::size_t lfPos =
      lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : size;
  if (const void* cr = std::memchr(base + pos, '\r', lfPos - pos)) {
    const auto crPos = static_cast<std::size_t>(static_cast<const char*>(cr) - base);
    if (lf && crPos + 1 == lfPos) return {pos, crPos, lfPos + 1};  // CRLF (a final CR is alone)
    return {pos, crPos, crPos + 1};                                // a lone CR
  }
  if (lf) return {pos, lfPos, lfPos + 1};
  return {pos, size, size};
}

// The section name when content is a header line.
std::optional<std::string_view> HeaderName(std::string_view content) {
  const std::string_view t = Trim(content);
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
    return Trim(t.substr(1, t.size() - 2));
  }
  return std::nullopt;
}

struct KeyLine {
  std::string_view key;       // without blanks around it
  std::string_view rawValue;  // everything after the first "="
  std::size_t valueOffset;    // offset of rawValue within the line
};

// The key and value when content (not a header) is a key line.
std::optional<KeyLine> AsKeyLine(std::string_view content) {
  const std::size_t eq = content.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = Trim(content.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return KeyLine{key, content.substr(eq + 1), eq + 1};
}

// The value a read gives: without blanks around it, then without one pair of matching
// quotes, at most kMaxValueBytes bytes.
std::string_view CleanValue(std::string_view raw) {
  std::string_view v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  if (v.size() > kMaxValueBytes) v = v.substr(0, kMaxValueBytes);
  return v;
}

// Where a section stands in the file.
struct SectionSpan {
  bool found = false;
  std::size_t headerBegin = 0;
  std::size_t bodyBegin = 0;      // after the header line
  std::size_t end = 0;            // the next header line, or the end of the file
  std::size_t insertAt = 0;       // after the last key line, or after the header line
  bool insertNeedsBreak = false;  // the line before insertAt has no line end
};

// Calls visit(line, keyLine) for each key line of the section that begins at span.bodyBegin
// and fills span.end and span.insertAt. visit returns false to stop early (span then stays
// incomplete).
template <typename Visit>
void ScanBody(std::string_view data, SectionSpan& span, Visit&& visit) {
  std::size_t pos = span.bodyBegin;
  span.insertAt = span.bodyBegin;
  while (pos < data.size()) {
    const Line line = LineAt(data, pos);
    const std::string_view content = data.substr(line.begin, line.end - line.begin);
    if (HeaderName(content)) {
      span.end = line.begin;
      return;
    }
    if (auto kl = AsKeyLine(content)) {
      span.insertAt = line.next;
      span.insertNeedsBreak = line.next == line.end;
      if (!visit(line, *kl)) return;
    }
    pos = line.next;
  }
  span.end = data.size();
}

// The beginning of the first line at or after pos (a line beginning) whose first byte after
// blanks is "[", or data.size() when there is none. Headers are few among the lines: this jumps
// from "[" to "[" instead of walking every line.
std::size_t NextBracketLine(std::string_view data, std::size_t pos) {
  const std::size_t from = pos;
  while (pos < data.size()) {
    const void* hit = std::memchr(data.data() + pos, '[', data.size() - pos);
    if (!hit) break;
    const auto bracket = static_cast<std::size_t>(static_cast<const char*>(hit) - data.data());
    std::size_t begin = bracket;
    while (begin > from && IsBlank(data[begin - 1])) --begin;
    if (begin == from || data[begin - 1] == '\n' || data[begin - 1] == '\r') return begin;
    pos = bracket + 1;  // a "[" inside a line
  }
  return data.size();
}

// Finds the first header of the section (folded name) at or after from (a line beginning).
SectionSpan FindSection(std::string_view data, std::string_view foldedName, std::size_t from = 0) {
  SectionSpan span;
  std::size_t pos = from;
  while ((pos = NextBracketLine(data, pos)) < data.size()) {
    const Line line = LineAt(data, pos);
    const std::string_view content = data.substr(line.begin, line.end - line.begin);
    if (auto name = HeaderName(content); name && MatchesFolded(*name, foldedName)) {
      span.found = true;
      span.headerBegin = line.begin;
      span.bodyBegin = line.next;
      span.insertAt = line.next;
      span.insertNeedsBreak = line.next == line.end;
      span.end = data.size();
      return span;
    }
    pos = line.next;
  }
  return span;
}

struct FoundKey {
  Line line;
  KeyLine keyLine;
};

// The first key line of the key in the section, scanning only as far as needed.
std::optional<FoundKey> FindKey(std::string_view data, SectionSpan& span,
                                std::string_view foldedKey) {
  std::optional<FoundKey> found;
  ScanBody(data, span, [&](const Line& line, const KeyLine& kl) {
    if (MatchesFolded(kl.key, foldedKey)) {
      found = FoundKey{line, kl};
      return false;
    }
    return true;
  });
  return found;
}

// The value of the key as a read gives it (file bytes), or nullopt when missing.
std::optional<std::string_view> FindValue(std::string_view data, std::string_view foldedSection,
                                          std::string_view foldedKey) {
  SectionSpan span = FindSection(data, foldedSection);
  if (!span.found) return std::nullopt;
  if (auto k = FindKey(data, span, foldedKey)) return CleanValue(k->keyLine.rawValue);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Lists.

// Collects key names within the 16,384-byte key list: each name with its zero and a final zero
// must fit; the first name that does not fit is given cut to the room left, and ends the list.
class KeyListBuilder {
 public:
  // False when the list is full and no further names are taken.
  bool Add(std::string_view name, std::vector<std::string>& out) {
    if (full_) return false;
    if (used_ + name.size() + 1 <= kKeyListBytes) {
      out.emplace_back(name);
      used_ += name.size() + 1;
      return true;
    }
    full_ = true;
    const std::size_t room = used_ + 1 < kKeyListBytes ? kKeyListBytes - used_ - 1 : 0;
    if (room > 0) out.emplace_back(name.substr(0, room));
    return false;
  }

 private:
  std::size_t used_ = 1;  // the final zero
  bool full_ = false;
};

std::vector<std::string> ToUtf8(std::vector<std::string> names) {
  for (std::string& n : names) n = Cp1252ToUtf8(n);
  return names;
}

// "key=value" lines from a key list and the section's values (lookup by folded name gives the
// value of the first key line of that name, as a read gives it).
template <typename Lookup>
std::vector<std::string> SectionValueLines(const std::vector<std::string>& names, Lookup&& lookup) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::unordered_map<std::string, std::size_t> index;  // folded key -> line
  for (const std::string& name : names) {
    std::string folded = Fold(name);
    const std::string_view value = lookup(folded);
    if (value.empty()) continue;
    if (auto it = index.find(folded); it != index.end()) {
      lines[it->second].second = std::string(value);
    } else {
      index.emplace(std::move(folded), lines.size());
      lines.emplace_back(name, std::string(value));
    }
  }
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto& [key, value] : lines) out.push_back(Cp1252ToUtf8(key + "=" + value));
  return out;
}

// The section's key names (file bytes) within the key-list limit, and a map from folded name
// to the value of its first key line.
struct SectionKeys {
  std::vector<std::string> names;
  std::unordered_map<std::string, std::string_view> values;
};

SectionKeys CollectSection(std::string_view data, std::string_view foldedSection, bool withValues) {
  SectionKeys keys;
  SectionSpan span = FindSection(data, foldedSection);
  if (!span.found) return keys;
  KeyListBuilder list;
  ScanBody(data, span, [&](const Line&, const KeyLine& kl) {
    if (withValues) keys.values.try_emplace(Fold(kl.key), CleanValue(kl.rawValue));
    return list.Add(kl.key, keys.names) || withValues;
  });
  return keys;
}

// ---------------------------------------------------------------------------------------------
// Names and values at the interface.

// A section or key name as the file holds it: Windows-1252, without blanks around it;
// nullopt when Windows-1252 cannot hold it.
std::optional<std::string> NameInFile(std::string_view utf8) {
  auto bytes = Utf8ToCp1252(utf8);
  if (!bytes) return std::nullopt;
  return std::string(Trim(*bytes));
}

std::string Quoted(std::string_view utf8) {
  return "\"" + std::string(utf8) + "\"";
}

std::string EncodeForWrite(std::string_view utf8) {
  auto bytes = Utf8ToCp1252(utf8);
  if (!bytes) throw Error(NotRepresentableMessage(utf8));
  if (bytes->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    throw Error("Cannot store " + Quoted(utf8) + ": it holds a line break or a zero byte");
  }
  return *bytes;
}

std::string EncodeNameForWrite(std::string_view utf8, const char* what) {
  std::string name(Trim(EncodeForWrite(utf8)));
  if (name.empty()) throw Error(std::string("Cannot store an empty ") + what + " name");
  return name;
}

struct WriteRequest {
  std::string section, key, value;  // file bytes
  std::string foldedSection, foldedKey;
};

WriteRequest EncodeWrite(std::string_view section, std::string_view key, std::string_view value) {
  WriteRequest r;
  r.section = EncodeNameForWrite(section, "section");
  r.key = EncodeNameForWrite(key, "key");
  r.value = EncodeForWrite(value);
  const std::string_view v = Trim(r.value);
  if (r.key.front() == '[' && !v.empty() && v.back() == ']') {
    throw Error("Cannot store the key " + Quoted(key) +
                " with a value that ends in \"]\": the line would read as a section header");
  }
  r.foldedSection = Fold(r.section);
  r.foldedKey = Fold(r.key);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Patching the bytes.

// The new bytes of a file as pieces written in order: stretches of the old bytes (views into
// the buffer they were read into) and new text. Writing the pieces directly spares a copy of
// the whole file for each write.
class Edit {
 public:
  void Keep(std::string_view oldBytes) {
    if (!oldBytes.empty()) pieces_.push_back(oldBytes);
  }
  void Add(std::string text) {
    texts_.push_back(std::move(text));
    pieces_.push_back(texts_.back());
  }
  const std::vector<std::string_view>& Pieces() const { return pieces_; }

 private:
  std::deque<std::string> texts_;  // stable addresses for the views
  std::vector<std::string_view> pieces_;
};

std::string KeyLineText(const WriteRequest& r) {
  return r.key + "=" + r.value + "\r\n";
}

// The file after writing the key.
Edit PatchWrite(std::string_view data, const WriteRequest& r) {
  Edit edit;
  SectionSpan span = FindSection(data, r.foldedSection);
  if (!span.found) {  // a new section at the end
    edit.Keep(data);
    const bool needsBreak = !data.empty() && data.back() != '\n' && data.back() != '\r';
    edit.Add((needsBreak ? "\r\n[" : "[") + r.section + "]\r\n" + KeyLineText(r));
    return edit;
  }
  if (auto k = FindKey(data, span, r.foldedKey)) {  // replace in place, keeping the key's bytes
    const std::size_t valueAt = k->line.begin + k->keyLine.valueOffset;
    edit.Keep(data.substr(0, valueAt));
    edit.Add(r.value + "\r\n");
    edit.Keep(data.substr(k->line.next));
    return edit;
  }
  // A new key after the section's last key line, or after its header.
  edit.Keep(data.substr(0, span.insertAt));
  edit.Add((span.insertNeedsBreak ? "\r\n" : "") + KeyLineText(r));
  edit.Keep(data.substr(span.insertAt));
  return edit;
}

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
    auto name = NameInFile(section);
    if (!name || name->empty()) return nullptr;
    auto it = firstSection.find(Fold(*name));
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
      if (auto name = NameInFile(section); name && !name->empty()) wanted.push_back(Fold(*name));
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
  auto name = NameInFile(key);
  if (!s || !name || name->empty()) return std::string(defaultValue);
  auto it = s->firstKey.find(Fold(*name));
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
  auto s = NameInFile(section);
  auto k = NameInFile(key);
  if (!s || !k || s->empty() || k->empty()) return std::string(defaultValue);
  FileBytes data;
  if (!data.Read(path_)) return std::string(defaultValue);
  auto value = FindValue(data.View(), Fold(*s), Fold(*k));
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
  auto s = NameInFile(section);
  if (!s || s->empty()) return {};
  FileBytes data;
  if (!data.Read(path_)) return {};
  return ToUtf8(CollectSection(data.View(), Fold(*s), false).names);
}

std::vector<std::string> IniFile::ReadSectionValues(std::string_view section) const {
  auto s = NameInFile(section);
  if (!s || s->empty()) return {};
  FileBytes data;
  if (!data.Read(path_)) return {};
  const SectionKeys keys = CollectSection(data.View(), Fold(*s), true);
  return SectionValueLines(keys.names, [&keys](const std::string& folded) -> std::string_view {
    auto it = keys.values.find(folded);
    return it == keys.values.end() ? std::string_view() : it->second;
  });
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  auto s = NameInFile(section);
  auto k = NameInFile(key);
  if (!s || !k || s->empty() || k->empty()) return true;  // such a key cannot stand in the file
  const std::string foldedSection = Fold(*s);
  const std::string foldedKey = Fold(*k);
  // Most deletions of a missing key need no lock and no write.
  FileBytes data;
  if (!data.Read(path_) || !FindValue(data.View(), foldedSection, foldedKey)) return true;
  try {
    Modify(path_, [&](std::string_view old) -> std::optional<Edit> {
      SectionSpan span = FindSection(old, foldedSection);
      if (!span.found) return std::nullopt;
      auto found = FindKey(old, span, foldedKey);
      if (!found) return std::nullopt;
      Edit edit;
      edit.Keep(old.substr(0, found->line.begin));
      edit.Keep(old.substr(found->line.next));
      return edit;
    });
  } catch (const Refused&) {
    return false;
  }
  return true;
}

void IniFile::EraseSection(std::string_view section) {
  auto s = NameInFile(section);
  if (!s || s->empty()) return;
  const std::string folded = Fold(*s);
  // Erasing a section that is not there changes nothing, so it writes nothing.
  FileBytes data;
  if (!data.Read(path_) || !FindSection(data.View(), folded).found) return;
  try {
    Modify(path_, [&](std::string_view old) -> std::optional<Edit> {
      Edit edit;
      std::size_t kept = 0;
      bool changed = false;
      for (SectionSpan span = FindSection(old, folded); span.found;
           span = FindSection(old, folded, span.end)) {
        ScanBody(old, span, [](const Line&, const KeyLine&) { return true; });
        edit.Keep(old.substr(kept, span.headerBegin - kept));
        kept = span.end;
        changed = true;
      }
      if (!changed) return std::nullopt;
      edit.Keep(old.substr(kept));
      return edit;
    });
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
