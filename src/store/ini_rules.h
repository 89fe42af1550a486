// The byte rules of the profile service, shared by IniFile (which patches the file on disk),
// IniSnapshot (one parsed reading) and IniDocument (a file's bytes changed in memory). Internal
// to src/store: the rest of the program goes through those three.
//
// Reading a line of the file (any line end: CRLF, LF or a lone CR):
//  - a section header is a line that, without the blanks around it, begins with "[" and ends
//    with "]"; the name is what stands between, without blanks around it. So a section name
//    may hold "[" and "]" ("[a]b]" is the section "a]b") and reads back as it was written;
//  - a line that begins with "[" and does not end with "]" is a header too when a "]" in it is
//    followed only by blanks and a comment that begins with ";" (a header annotated by hand,
//    "[LOCKS] ; who has what"): the name ends at the last such "]";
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
// removing blanks), or a key and value whose line would read as a header (a key beginning with
// "[" and a value ending with "]", or with a "]" that a ";" comment follows). Names are written
// without blanks around them, values as given.
//
// The small functions that every scan calls per line are defined here, so that they inline
// into the loops of the three users.
#pragma once

#include "store/codepage.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vok::ini_rules {

inline constexpr std::size_t kMaxValueBytes = 2047;  // the reader's buffer holds 2048 bytes
inline constexpr std::size_t kKeyListBytes = 16384;  // names, their zeros and a final zero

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
inline constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

inline std::string Fold(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
  return out;
}

// raw matches a name already folded.
inline bool MatchesFolded(std::string_view raw, std::string_view folded) {
  if (raw.size() != folded.size()) return false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (kFold[static_cast<unsigned char>(raw[i])] != static_cast<unsigned char>(folded[i])) {
      return false;
    }
  }
  return true;
}

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

inline std::string_view Trim(std::string_view s) {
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
inline Line LineAt(std::string_view data, std::size_t pos) {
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

// Whether bytes (a whole file, or what has been written of it so far) end inside a line: what
// is written after them first needs a line end.
inline bool EndsOpen(std::string_view bytes) {
  return !bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r';
}

// Whether rest, the text after a "]" of a line beginning with "[", lets that "]" end a header:
// nothing but blanks, or blanks and a comment that begins with ";".
inline bool EndsHeader(std::string_view rest) {
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  return rest.empty() || rest.front() == ';';
}

// The section name when content is a header line.
inline std::optional<std::string_view> HeaderName(std::string_view content) {
  const std::string_view t = Trim(content);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  if (t.back() == ']') return Trim(t.substr(1, t.size() - 2));  // what the service writes
  // A header with a comment written by hand: the name ends at the last "]" that a comment
  // follows.
  for (std::size_t close = t.rfind(']'); close != std::string_view::npos && close > 0;
       close = t.rfind(']', close - 1)) {
    if (EndsHeader(t.substr(close + 1))) return Trim(t.substr(1, close - 1));
  }
  return std::nullopt;
}

struct KeyLine {
  std::string_view key;       // without blanks around it
  std::string_view rawValue;  // everything after the first "="
  std::size_t valueOffset;    // offset of rawValue within the line
};

// The key and value when content (not a header) is a key line.
inline std::optional<KeyLine> AsKeyLine(std::string_view content) {
  const std::size_t eq = content.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = Trim(content.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return KeyLine{key, content.substr(eq + 1), eq + 1};
}

// The value a read gives: without blanks around it, then without one pair of matching
// quotes, at most kMaxValueBytes bytes.
inline std::string_view CleanValue(std::string_view raw) {
  std::string_view v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  if (v.size() > kMaxValueBytes) v = v.substr(0, kMaxValueBytes);
  return v;
}

// The beginning of the first line at or after pos (a line beginning) whose first byte after
// blanks is "[", or data.size() when there is none. Headers are few among the lines: this jumps
// from "[" to "[" instead of walking every line.
inline std::size_t NextBracketLine(std::string_view data, std::size_t pos) {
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

// ---------------------------------------------------------------------------------------------
// Sections and keys in a file's bytes.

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

// Finds the first header of the section (folded name) at or after from (a line beginning).
SectionSpan FindSection(std::string_view data, std::string_view foldedName, std::size_t from = 0);

struct FoundKey {
  Line line;
  KeyLine keyLine;
};

// The first key line of the key in the section, scanning only as far as needed.
std::optional<FoundKey> FindKey(std::string_view data, SectionSpan& span,
                                std::string_view foldedKey);

// The value of the key as a read gives it (file bytes), or nullopt when missing.
std::optional<std::string_view> FindValue(std::string_view data, std::string_view foldedSection,
                                          std::string_view foldedKey);

// ---------------------------------------------------------------------------------------------
// Lists.

// Collects key names within the 16,384-byte key list: each name with its zero and a final zero
// must fit; the first name that does not fit is given cut to the room left, and ends the list.
class KeyListBuilder {
 public:
  // False when the list is full and no further names are taken.
  bool Add(std::string_view name, std::vector<std::string>& out);

 private:
  std::size_t used_ = 1;  // the final zero
  bool full_ = false;
};

std::vector<std::string> ToUtf8(std::vector<std::string> names);

// "key=value" lines (UTF-8) from a key list (file bytes) and the section's values: lookup by
// folded name gives the value of the first key line of that name, as a read gives it.
template <typename Lookup>
std::vector<std::string> SectionValueLines(const std::vector<std::string>& names, Lookup&& lookup);

// The lines of SectionValues whose keys begin with prefix (file bytes), scanning the section
// only as far as the key-list limit reaches. nullopt where that does not suffice: the name the
// limit cuts short begins with prefix (its value is that of the first key of the cut name,
// which may stand anywhere in the section).
std::optional<std::vector<std::string>> SectionValuesWithPrefix(std::string_view data,
                                                                std::string_view foldedSection,
                                                                std::string_view prefix);

// The section's key list (file bytes) as ReadSection gives it; empty when the section is
// missing.
std::vector<std::string> SectionKeyNames(std::string_view data, std::string_view foldedSection);

// Every key name of the section (file bytes) in file order, without the key-list limit; empty
// when the section is missing.
std::vector<std::string> SectionAllKeyNames(std::string_view data, std::string_view foldedSection);

// "key=value" lines (UTF-8) as ReadSectionValues gives them; empty when the section is missing.
std::vector<std::string> SectionValues(std::string_view data, std::string_view foldedSection);

// ---------------------------------------------------------------------------------------------
// Names and values at the interface.

// A section or key name as the file holds it: Windows-1252, without blanks around it;
// nullopt when Windows-1252 cannot hold it.
std::optional<std::string> NameInFile(std::string_view utf8);

// The folded file name of a section or key given in UTF-8 to a read, a deletion or an erasure;
// nullopt when no line of any file can carry it (Windows-1252 cannot hold it, or it is empty
// without its blanks).
std::optional<std::string> FoldedName(std::string_view utf8);

// A write checked and turned into file bytes.
struct WriteRequest {
  std::string section, key, value;  // file bytes
  std::string foldedSection, foldedKey;
};

// Throws vok::Error with a message naming the text when the file could not give it back; the
// messages are the ones IniFile::WriteString shows.
WriteRequest EncodeWrite(std::string_view section, std::string_view key, std::string_view value);

// The line a new key gets: "key=value" and CRLF.
std::string KeyLineText(const WriteRequest& r);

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
  std::string Joined() const;

 private:
  std::deque<std::string> texts_;  // stable addresses for the views
  std::vector<std::string_view> pieces_;
};

// The file after writing the key: an existing key's value is replaced in its line, a new key
// goes after the section's last key line (or its header), a new section at the end.
Edit PatchWrite(std::string_view data, const WriteRequest& r);

// The file without the first key line of the key in the section; nullopt when there is none.
std::optional<Edit> PatchDelete(std::string_view data, std::string_view foldedSection,
                                std::string_view foldedKey);

// The file without every header of the section and the lines up to the next header; nullopt
// when no header names the section.
std::optional<Edit> PatchErase(std::string_view data, std::string_view foldedSection);

// The same three as whole byte strings: one operation on a file's bytes, the reference for
// what a sequence of operations on an IniDocument gives.
std::string ApplyWrite(std::string_view bytes, const WriteRequest& r);
// nullopt when no line was removed (the bytes stay as they are).
std::optional<std::string> ApplyDelete(std::string_view bytes, std::string_view foldedSection,
                                       std::string_view foldedKey);
// nullopt when nothing was removed.
std::optional<std::string> ApplyErase(std::string_view bytes, std::string_view foldedSection);

// ---------------------------------------------------------------------------------------------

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

}  // namespace vok::ini_rules
