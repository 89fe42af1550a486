// The byte rules of the profile service (see ini_rules.h).
#include "store/ini_rules.h"

#include "store/codepage.h"
#include "store/error.h"

#include <algorithm>

namespace vok::ini_rules {

// ---------------------------------------------------------------------------------------------
// Sections and keys in a file's bytes.

SectionSpan FindSection(std::string_view data, std::string_view foldedName, std::size_t from) {
  // Walks only the lines that begin with "[" (after blanks), so key lines are skipped unread; the
  // first header whose name folds to foldedName is the section, and later headers of the same name
  // are not looked at here.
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
      // When the header is the file's last line and has no line end, a key inserted right after it
      // would join the header line, so a line break must come first.
      span.insertNeedsBreak = line.next == line.end;
      // Provisional: only ScanBody narrows end to the next header, so any caller that needs the
      // true end (PatchErase, a write that adds a key) must scan the body first.
      span.end = data.size();
      return span;
    }
    // A "[" line that is another section's header, or no header at all (such as "[x=1"), so the
    // search resumes after it.
    pos = line.next;
  }
  return span;
}

std::optional<FoundKey> FindKey(std::string_view data, SectionSpan& span,
                                std::string_view foldedKey) {
  std::optional<FoundKey> found;
  // Stopping at the first match leaves span.end and span.insertAt incomplete; PatchWrite uses
  // insertAt only when no key matched, so only after a full scan.
  ScanBody(data, span, [&](const Line& line, const KeyLine& kl) {
    if (MatchesFolded(kl.key, foldedKey)) {
      found = FoundKey{line, kl};
      return false;
    }
    return true;
  });
  return found;
}

std::optional<std::string_view> FindValue(std::string_view data, std::string_view foldedSection,
                                          std::string_view foldedKey) {
  SectionSpan span = FindSection(data, foldedSection);
  if (!span.found) return std::nullopt;
  if (auto k = FindKey(data, span, foldedKey)) return CleanValue(k->keyLine.rawValue);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Lists.

bool KeyListBuilder::Add(std::string_view name, std::vector<std::string>& out) {
  if (full_) return false;
  // Each name costs its bytes plus a zero, and used_ starts at 1 for the final zero. For example,
  // with used_ = 16380 the name "abcdef" needs 16387 > 16384, so room = 16384 − 16380 − 1 = 3 and
  // "abc" ends the list.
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

std::vector<std::string> ToUtf8(std::vector<std::string> names) {
  for (std::string& n : names) n = Cp1252ToUtf8(n);
  return names;
}

namespace {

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
    // try_emplace keeps the value of the first key line of each folded name, so later duplicates
    // never replace it.
    if (withValues) keys.values.try_emplace(Fold(kl.key), CleanValue(kl.rawValue));
    // With values the scan goes on past the full list, because the cut name's first key line, and
    // with it its value, may stand anywhere later in the section.
    return list.Add(kl.key, keys.names) || withValues;
  });
  return keys;
}

}  // namespace

std::vector<std::string> SectionKeyNames(std::string_view data, std::string_view foldedSection) {
  return CollectSection(data, foldedSection, false).names;
}

std::vector<std::string> SectionAllKeyNames(std::string_view data, std::string_view foldedSection) {
  // Unlike SectionKeyNames, there is no byte limit and no merging of repeated names: every key
  // line gives its key.
  std::vector<std::string> names;
  SectionSpan span = FindSection(data, foldedSection);
  if (!span.found) return names;
  ScanBody(data, span, [&](const Line&, const KeyLine& kl) {
    names.emplace_back(kl.key);
    return true;
  });
  return names;
}

std::vector<std::string> SectionValues(std::string_view data, std::string_view foldedSection) {
  const SectionKeys keys = CollectSection(data, foldedSection, true);
  // SectionValueLines drops names whose value reads empty and gives a repeated name one line.
  return SectionValueLines(keys.names, [&keys](const std::string& folded) -> std::string_view {
    auto it = keys.values.find(folded);
    return it == keys.values.end() ? std::string_view() : it->second;
  });
}

std::optional<std::vector<std::string>> SectionValuesWithPrefix(std::string_view data,
                                                                std::string_view foldedSection,
                                                                std::string_view prefix) {
  std::vector<std::string> out;
  SectionSpan span = FindSection(data, foldedSection);
  if (!span.found) return out;
  // The names within the limit, as KeyListBuilder takes them; a line's key is the first of its
  // name (in any case) when no earlier name in the list folds to it, and only then makes a line.
  std::vector<std::string_view> earlier;
  // Counts exactly as KeyListBuilder does, so this scan stops where ReadSection's list would end.
  std::size_t used = 1;
  bool cutMatters = false;
  ScanBody(data, span, [&](const Line&, const KeyLine& kl) {
    const std::string_view key = kl.key;
    if (used + key.size() + 1 > kKeyListBytes) {
      const std::size_t room = used + 1 < kKeyListBytes ? kKeyListBytes - used - 1 : 0;
      // When the cut name begins with prefix, its line's value is that of the first key line of
      // the cut name, which may lie beyond this scan, so no answer can be given from it.
      cutMatters = room > 0 && key.substr(0, room).starts_with(prefix);
      return false;
    }
    used += key.size() + 1;
    if (key.starts_with(prefix)) {
      const std::string folded = Fold(key);
      // Compared against all earlier names, not only prefixed ones: with prefix "lock", an earlier
      // "LockA" owns the line of a later "locka", which then gives nothing.
      const bool repeated = std::any_of(earlier.begin(), earlier.end(), [&](std::string_view e) {
        return MatchesFolded(e, folded);
      });
      const std::string_view value = CleanValue(kl.rawValue);
      // No earlier name folds to this key, so this is its first key line and its value is the one
      // a read gives; empty values make no line.
      if (!repeated && !value.empty()) {
        out.push_back(Cp1252ToUtf8(std::string(key) + "=" + std::string(value)));
      }
    }
    earlier.push_back(key);
    return true;
  });
  if (cutMatters) return std::nullopt;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Names and values at the interface.

std::optional<std::string> NameInFile(std::string_view utf8) {
  auto bytes = Utf8ToCp1252(utf8);
  if (!bytes) return std::nullopt;
  return std::string(Trim(*bytes));
}

std::optional<std::string> FoldedName(std::string_view utf8) {
  auto name = NameInFile(utf8);
  // An empty name after trimming could never be written, so no file holds it.
  if (!name || name->empty()) return std::nullopt;
  return Fold(*name);
}

namespace {

std::string Quoted(std::string_view utf8) {
  return QuotedText(utf8, '"');
}

std::string EncodeForWrite(std::string_view utf8) {
  auto bytes = Utf8ToCp1252(utf8);
  if (!bytes) throw Refusal(NotRepresentableMessage(utf8));
  // The explicit length 3 keeps the zero byte in the set; without it the view would end at the
  // zero.
  if (bytes->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    throw Refusal("Cannot store " + Quoted(utf8) + ": it holds a line break or a zero byte");
  }
  return *bytes;
}

std::string EncodeNameForWrite(std::string_view utf8, const char* what) {
  // Blanks are removed after encoding, and a name that is then empty is refused.
  std::string name(Trim(EncodeForWrite(utf8)));
  if (name.empty()) throw Refusal(std::string("Cannot store an empty ") + what + " name");
  return name;
}

}  // namespace

WriteRequest EncodeWrite(std::string_view section, std::string_view key, std::string_view value) {
  WriteRequest r;
  r.section = EncodeNameForWrite(section, "section");
  r.key = EncodeNameForWrite(key, "key");
  // The value is not trimmed: it is written as given, while reads trim it.
  r.value = EncodeForWrite(value);
  // Only a key beginning with "[" can make its line a header: the key "[a" with the value "b]"
  // would give "[a=b]", read back as the section "a=b".
  if (r.key.front() == '[' && HeaderName(r.key + "=" + r.value)) {
    throw Refusal("Cannot store the key " + Quoted(key) + " with the value " + Quoted(value) +
                  ": the line would read as a section header");
  }
  r.foldedSection = Fold(r.section);
  r.foldedKey = Fold(r.key);
  return r;
}

std::string KeyLineText(const WriteRequest& r) {
  return r.key + "=" + r.value + "\r\n";
}

// ---------------------------------------------------------------------------------------------
// Patching the bytes.

std::string Edit::Joined() const {
  // Summing the sizes first allows a single allocation for the joined bytes.
  std::size_t size = 0;
  for (std::string_view piece : pieces_) size += piece.size();
  std::string out;
  out.reserve(size);
  for (std::string_view piece : pieces_) out.append(piece);
  return out;
}

Edit PatchWrite(std::string_view data, const WriteRequest& r) {
  Edit edit;
  SectionSpan span = FindSection(data, r.foldedSection);
  if (!span.found) {  // a new section at the end
    edit.Keep(data);
    // When the last line has no line end, CRLF comes first so the new header does not join it.
    edit.Add((EndsOpen(data) ? "\r\n[" : "[") + r.section + "]\r\n" + KeyLineText(r));
    return edit;
  }
  if (auto k = FindKey(data, span, r.foldedKey)) {  // replace in place, keeping the key's bytes
    // The key's bytes and the blanks before "=" stay; the old value and its line end give way to
    // value and CRLF: "Name = old\n" becomes "Name =new\r\n".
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

std::optional<Edit> PatchDelete(std::string_view data, std::string_view foldedSection,
                                std::string_view foldedKey) {
  SectionSpan span = FindSection(data, foldedSection);
  if (!span.found) return std::nullopt;
  auto found = FindKey(data, span, foldedKey);
  if (!found) return std::nullopt;
  Edit edit;
  // The whole line with its line end is removed; a later key line of the same name stays and
  // becomes the value a read gives.
  edit.Keep(data.substr(0, found->line.begin));
  edit.Keep(data.substr(found->line.next));
  return edit;
}

std::optional<Edit> PatchErase(std::string_view data, std::string_view foldedSection) {
  Edit edit;
  std::size_t kept = 0;
  bool changed = false;
  for (SectionSpan span = FindSection(data, foldedSection); span.found;
       span = FindSection(data, foldedSection, span.end)) {
    // Run only to fill span.end; without it end would remain the file's size.
    ScanBody(data, span, [](const Line&, const KeyLine&) { return true; });
    // Bytes between erased sections belong to other sections and are kept.
    edit.Keep(data.substr(kept, span.headerBegin - kept));
    kept = span.end;
    changed = true;
  }
  if (!changed) return std::nullopt;
  // The bytes after the last erased section.
  edit.Keep(data.substr(kept));
  return edit;
}

std::string ApplyWrite(std::string_view bytes, const WriteRequest& r) {
  return PatchWrite(bytes, r).Joined();
}

std::optional<std::string> ApplyDelete(std::string_view bytes, std::string_view foldedSection,
                                       std::string_view foldedKey) {
  if (auto edit = PatchDelete(bytes, foldedSection, foldedKey)) return edit->Joined();
  return std::nullopt;
}

std::optional<std::string> ApplyErase(std::string_view bytes, std::string_view foldedSection) {
  if (auto edit = PatchErase(bytes, foldedSection)) return edit->Joined();
  return std::nullopt;
}

}  // namespace vok::ini_rules
