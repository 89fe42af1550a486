// The profile service: the file on disk. The byte rules (how lines are read, where a write
// goes, what is refused) live in ini_rules.h; this file reads and replaces files and keeps the
// parsed reading of IniSnapshot.
#include "store/ini_file.h"

#include "platform/fs.h"
#include "store/codepage.h"
#include "store/error.h"
#include "store/ini_rules.h"
#include "store/ini_transaction.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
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

  // Reads the whole regular file at path through the file layer; false when it cannot (a
  // missing file, one that is no regular file: a fifo is never waited on).
  bool Read(const std::string& path) {
    size_ = 0;
    FileHandle in;
    if (in.Open(path, kOpenRead | kOpenNonBlocking)) return false;
    FileStatus status;
    if (Fs().Status(in.get(), status) || status.kind != FileKind::Regular) return false;
    // One byte more than the size, so that the end is seen without growing the buffer.
    Reserve(static_cast<std::size_t>(status.size) + 1);
    for (;;) {
      if (size_ == capacity_) Reserve(capacity_ * 2);  // the file grew meanwhile
      std::size_t got = 0;
      if (Fs().Read(in.get(), data_.get() + size_, capacity_ - size_, got)) {
        size_ = 0;
        return false;
      }
      if (got == 0) break;
      size_ += got;
    }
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

std::vector<std::string> IniSnapshot::ReadAllKeys(std::string_view section) const {
  std::vector<std::string> names;
  if (const Impl::Section* s = impl_->Find(section)) {
    names.reserve(s->keys.size());
    for (const auto& kv : s->keys) names.push_back(Cp1252ToUtf8(kv.first));
  }
  return names;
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

// The reads of one section read the file only as far as the section stands (ReadIniSections):
// a read of PROJECT or LOCKS at the start of a big project file costs little.
namespace {

// The bytes of the section's first block; none when the file cannot be read.
std::string SectionBytes(const std::string& path, std::string_view section) {
  std::string bytes;
  if (!ReadIniSections(path, {std::string(section)}, bytes).ok()) bytes.clear();
  return bytes;
}

}  // namespace

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  std::vector<IniValueQuery> query = {{section, key, {}, false}};
  // A file that cannot be read answers as a missing one: the default.
  static_cast<void>(ReadIniValues(path_, query));
  return query[0].found ? std::move(query[0].value) : std::string(defaultValue);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  EncodeWrite(section, key, value);  // a text the file cannot hold is refused before the lock
  IniTransaction transaction(path_);
  transaction.Document().WriteString(section, key, value);
  transaction.Commit();
}

std::string IniFile::WriteStringIfEmpty(std::string_view section, std::string_view key,
                                        std::string_view value) {
  EncodeWrite(section, key, value);
  IniTransaction transaction(path_);
  std::string standing = transaction.Document().ReadString(section, key, "");
  if (!standing.empty()) return standing;
  transaction.Document().WriteString(section, key, value);
  transaction.Commit();
  return {};
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  auto s = FoldedName(section);
  if (!s) return {};
  return ToUtf8(SectionKeyNames(SectionBytes(path_, section), *s));
}

std::vector<std::string> IniFile::ReadAllKeys(std::string_view section) const {
  auto s = FoldedName(section);
  if (!s) return {};
  return ToUtf8(SectionAllKeyNames(SectionBytes(path_, section), *s));
}

std::vector<std::string> IniFile::ReadSectionValues(std::string_view section) const {
  auto s = FoldedName(section);
  if (!s) return {};
  return SectionValues(SectionBytes(path_, section), *s);
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  auto s = FoldedName(section);
  auto k = FoldedName(key);
  if (!s || !k) return true;  // such a key cannot stand in the file
  // Most deletions of a missing key need no lock and no write.
  if (!FindValue(SectionBytes(path_, section), *s, *k)) return true;
  try {
    IniTransaction transaction(path_);
    transaction.Document().DeleteKey(section, key);
    transaction.Commit();
  } catch (const Error&) {
    return false;
  }
  return true;
}

bool IniFile::EraseSection(std::string_view section) {
  auto s = FoldedName(section);
  if (!s) return false;
  // Erasing a section that is not there changes nothing, so it writes nothing.
  if (!FindSection(SectionBytes(path_, section), *s).found) return false;
  IniTransaction transaction(path_);
  const bool erased = transaction.Document().EraseSection(section);
  transaction.Commit();
  return erased;
}

void IniFile::Update(const std::function<void(IniDocument&)>& change) {
  IniTransaction transaction(path_);
  change(transaction.Document());
  transaction.Commit();
}

void IniFile::UpdateFile() {
  // Every write is durable when it returns (see IniTransaction): nothing is left to flush.
}

IniSnapshot IniFile::Snapshot() const {
  FileBytes data;
  data.Read(path_);
  return IniSnapshot::Parse(data.View());
}

IniSnapshot IniFile::Snapshot(const std::vector<std::string>& onlySections) const {
  std::string bytes;
  static_cast<void>(ReadIniSections(path_, onlySections, bytes));  // unreadable: as missing
  return IniSnapshot::Parse(bytes);
}

// ---------------------------------------------------------------------------------------------
// Reading some sections

namespace {

// Reads the file at path in pieces, handing over the blocks its header lines begin: at every
// header line, enough() is asked first (true ends the reading there), then begin(name) (the
// header's name, file bytes) says whether the block is wanted; the bytes of a wanted block (its
// header line and the lines up to the next header) go to take(), whole lines at a time, in one
// or more calls. The lines before the first header go nowhere. A missing file is read as empty;
// one that cannot be read, or is no regular file, gives the system's error.
[[nodiscard]] std::error_code ReadBlocks(const std::string& path,
                                         const std::function<bool()>& enough,
                                         const std::function<bool(std::string_view)>& begin,
                                         const std::function<void(std::string_view)>& take) {
  FileHandle in;
  if (std::error_code ec = in.Open(path, kOpenRead | kOpenNonBlocking)) {
    if (ec != std::errc::no_such_file_or_directory) return ec;
    // A network client may answer for a file that another client replaced that it is gone
    // while the server has it under the name: asked through a name the client cannot have
    // cached, that is a stale handle, and the reading is tried again.
    if (Fs().OnServer(path)) return std::error_code(ESTALE, std::system_category());
    return {};
  }
  FileStatus status;
  if (std::error_code ec = Fs().Status(in.get(), status)) return ec;
  if (status.kind != FileKind::Regular) {
    return std::make_error_code(status.kind == FileKind::Directory ? std::errc::is_a_directory
                                                                   : std::errc::invalid_argument);
  }

  // The bytes read and not yet passed over, from a line beginning: [0, held) of the buffer, which
  // grows only for a line longer than it.
  constexpr std::size_t kPiece = 256 * 1024;
  std::size_t capacity = kPiece;
  std::unique_ptr<char[]> buffer(new char[capacity]);
  std::size_t held = 0;
  bool keeping = false;  // the lines passed over belong to a wanted block
  for (bool end = false; !end;) {
    if (capacity - held < kPiece / 2) {
      std::unique_ptr<char[]> bigger(new char[capacity * 2]);
      std::memcpy(bigger.get(), buffer.get(), held);
      buffer = std::move(bigger);
      capacity *= 2;
    }
    std::size_t got = 0;
    if (std::error_code ec = Fs().Read(in.get(), buffer.get() + held, capacity - held, got)) {
      return ec;
    }
    held += got;
    end = got == 0;
    // The whole lines: up to the last line end. (A CR that ends the bytes read so far may be the
    // first half of a CRLF; taken as a line end of its own, it leaves an empty line to the next
    // piece, which belongs to the same section and reads as nothing, so it changes no read.)
    const std::string_view read(buffer.get(), held);
    std::size_t complete = held;
    if (!end) {
      const std::size_t last = read.find_last_of("\r\n");
      if (last == std::string_view::npos) continue;
      complete = last + 1;
    }
    const std::string_view data = read.substr(0, complete);
    std::size_t blockFrom = 0;  // the first byte of the current block not yet taken
    std::size_t pos = 0;
    while ((pos = NextBracketLine(data, pos)) < data.size()) {
      const Line line = LineAt(data, pos);
      const auto name = HeaderName(data.substr(line.begin, line.end - line.begin));
      if (!name) {
        pos = line.next;
        continue;
      }
      if (keeping) take(data.substr(blockFrom, line.begin - blockFrom));
      keeping = false;
      if (enough()) return {};
      if (begin(*name)) {
        keeping = true;
        blockFrom = line.begin;
      }
      pos = line.next;
    }
    if (keeping && blockFrom < data.size()) take(data.substr(blockFrom));
    std::memmove(buffer.get(), buffer.get() + complete, held - complete);
    held -= complete;
  }
  return {};
}

// What one reading gathers: the answers to queries, and the bytes of whole sections (of
// `filtered` ones only the header and the key lines whose key begins with keyPrefix).
struct Gathering {
  std::vector<IniValueQuery>* queries = nullptr;
  const std::vector<std::string>* sections = nullptr;
  std::string* kept = nullptr;
  const std::vector<std::string>* filtered = nullptr;
  std::string_view keyPrefix;
};

[[nodiscard]] std::error_code Gather(const std::string& path, const Gathering& g);

}  // namespace

namespace {

Status GatherStatus(const std::string& path, const Gathering& g) {
  for (int attempt = 0;; ++attempt) {
    const std::error_code error = Gather(path, g);
    // A network client's handle of a file that another client replaced meanwhile: read again
    // (Gather starts its answers afresh).
    if (error == std::error_code(ESTALE, std::system_category()) && attempt < kStaleRetries) {
      PauseAfterStale(attempt);
      continue;
    }
    // A network client may answer for a file replaced by another client that it is gone, while
    // the server has it under the name: asked through a name the client cannot have cached.
    if (error == std::errc::no_such_file_or_directory && attempt < kStaleRetries) {
      if (Fs().OnServer(path)) {
        PauseAfterStale(attempt);
        continue;
      }
    }
    if (error) return Status::SystemFailure(path, error);
    return Status::Ok();
  }
}

}  // namespace

Status ReadIniSections(const std::string& path, const std::vector<std::string>& sections,
                       std::string& kept) {
  return GatherStatus(path, {nullptr, &sections, &kept, nullptr, {}});
}

Status ReadIniSections(const std::string& path, const std::vector<std::string>& sections,
                       std::string& kept, const std::vector<std::string>& filtered,
                       std::string_view keyPrefix) {
  return GatherStatus(path, {nullptr, &sections, &kept, &filtered, keyPrefix});
}

Status ReadIniValues(const std::string& path, std::vector<IniValueQuery>& queries,
                     const std::vector<std::string>& sections, std::string* kept) {
  return GatherStatus(path, {&queries, &sections, kept, nullptr, {}});
}

namespace {

[[nodiscard]] std::error_code Gather(const std::string& path, const Gathering& g) {
  std::vector<IniValueQuery> none;
  std::vector<IniValueQuery>& queries = g.queries ? *g.queries : none;
  std::string* kept = g.kept;
  if (kept) kept->clear();
  // Folded file names of the sections still to be found whole (a command may name thousands).
  std::unordered_set<std::string> wanted;
  if (g.sections) {
    for (const std::string& section : *g.sections) {
      if (auto name = FoldedName(section)) wanted.insert(*std::move(name));
    }
  }
  std::unordered_set<std::string> filtered;
  if (g.filtered) {
    for (const std::string& section : *g.filtered) {
      if (auto name = FoldedName(section)) filtered.insert(*std::move(name));
    }
  }
  // The prefix as the file holds it, folded; a prefix the file cannot hold matches no key.
  const std::optional<std::string> prefix = [&]() -> std::optional<std::string> {
    auto bytes = Utf8ToCp1252(g.keyPrefix);
    if (!bytes) return std::nullopt;
    return Fold(Trim(*bytes));
  }();
  // The queries by folded section, with their folded keys.
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::size_t>>> pending;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    IniValueQuery& query = queries[i];
    query.found = false;
    query.value.clear();
    auto section = FoldedName(query.section);
    auto key = FoldedName(query.key);
    if (section && key) pending[*std::move(section)].emplace_back(*std::move(key), i);
  }
  if (wanted.empty() && pending.empty()) return {};

  // The block being read: whether it is kept (and whether filtered), and its queries (by folded
  // key where many).
  bool keeping = false;
  bool filtering = false;
  std::vector<std::pair<std::string, std::size_t>> current;
  std::unordered_map<std::string, std::vector<std::size_t>> currentByKey;
  constexpr std::size_t kManyKeys = 8;
  auto answer = [&](std::size_t i, std::string_view rawValue) {
    if (queries[i].found) return;  // the first key line of the key gives the value
    queries[i].found = true;
    queries[i].value = Cp1252ToUtf8(CleanValue(rawValue));
  };
  const std::error_code ec = ReadBlocks(
      path, [&] { return wanted.empty() && pending.empty(); },
      // Only a section's first header counts: a name found is no longer looked for.
      [&](std::string_view name) {
        const std::string folded = Fold(name);
        keeping = wanted.erase(folded) != 0;
        filtering = keeping && filtered.count(folded) != 0;
        current.clear();
        currentByKey.clear();
        if (const auto it = pending.find(folded); it != pending.end()) {
          current = std::move(it->second);
          pending.erase(it);
          if (current.size() > kManyKeys) {
            for (const auto& [key, i] : current) currentByKey[key].push_back(i);
          }
        }
        return keeping || !current.empty();
      },
      [&](std::string_view bytes) {
        if (keeping && kept && !filtering) kept->append(bytes);
        if (keeping && kept && filtering) {
          // The header, and the key lines that a read of a key with the prefix may meet.
          for (std::size_t pos = 0; pos < bytes.size();) {
            const Line line = LineAt(bytes, pos);
            const std::string_view content = bytes.substr(line.begin, line.end - line.begin);
            const auto kl = HeaderName(content) ? std::nullopt : AsKeyLine(content);
            const bool header = !kl && HeaderName(content);
            if (header || (kl && prefix && kl->key.size() >= prefix->size() &&
                           MatchesFolded(kl->key.substr(0, prefix->size()), *prefix))) {
              kept->append(bytes.substr(line.begin, line.next - line.begin));
            }
            pos = line.next;
          }
        }
        if (current.empty()) return;
        for (std::size_t pos = 0; pos < bytes.size();) {
          const Line line = LineAt(bytes, pos);
          pos = line.next;
          const std::string_view content = bytes.substr(line.begin, line.end - line.begin);
          if (HeaderName(content)) continue;  // the block's own header line
          const auto kl = AsKeyLine(content);
          if (!kl) continue;
          if (currentByKey.empty()) {
            for (const auto& [key, i] : current) {
              if (MatchesFolded(kl->key, key)) answer(i, kl->rawValue);
            }
          } else if (const auto it = currentByKey.find(Fold(kl->key)); it != currentByKey.end()) {
            for (const std::size_t i : it->second) answer(i, kl->rawValue);
          }
        }
      });
  if (ec) {
    if (kept) kept->clear();
    for (IniValueQuery& query : queries) {
      query.found = false;
      query.value.clear();
    }
  }
  return ec;
}

}  // namespace

}  // namespace vok
