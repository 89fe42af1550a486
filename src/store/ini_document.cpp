// A file's bytes changed in memory.
//
// Layout: the original bytes are cut into blocks at the header lines; block 0 holds the lines
// before the first header (it belongs to no section), every other block one header line and the
// lines up to the next header. A block stays a stretch of the original bytes until its section
// changes; then its lines are split out into a linked list (positions stay valid while lines
// come and go) with an index from folded key to the key lines of that key in file order. New
// sections are appended as blocks that hold their lines from the start. Bytes() writes the
// blocks in order, skipping erased ones.
//
// The headers are found as far as needed: a lookup goes on from the last header found until it
// meets the name (and the header after it, where the section ends), so a command on LOCKS at the
// start of a big file never looks at the rest. Until every header is found, the last block
// reaches to the end of the original and is never split; it is written as it stands. What needs
// them all (a missing section, an erasure) finds them all first.
//
// The rules the lists keep, each the one the byte functions in ini_rules.cpp follow:
//  - the section is the first live block of its name: blocks of a name form a chain in file
//    order, EraseSection marks the whole chain erased, and a write creates a block only when no
//    block of the name is left, so the new one is the only one;
//  - a key's first line is read, replaced and deleted; its index holds all its lines, so that
//    after a deletion the next one is first;
//  - a new key goes after the last key line, or after the header: the block remembers its last
//    key line and, when that line is deleted, walks back to the key line before it (the lines
//    passed over then lie after every later insertion point, so each is passed over once);
//  - a line's key is what the line reads as, not the name the caller wrote: the key "a=b"
//    writes a line of the key "a", and "=b" a line that is no key line at all;
//  - only the original's last line can lack a line end; it gets CRLF before anything is written
//    after it, and `endsOpen` says whether it still stands last without one;
//  - a deletion that brings a line ending in a lone CR next to a line that is a lone LF joins
//    them: the bytes then hold CRLF, which the file reads as one line end.
#include "store/ini_document.h"

#include "store/codepage.h"
#include "store/error.h"
#include "store/ini_rules.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vok {

using namespace ini_rules;  // NOLINT(google-build-using-namespace): the rules of this file

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// A section read or deleted from by key that is at least this big gets its lines split out the
// first time, so that a command checking or releasing thousands of locks does not scan LOCKS for
// each one, present or not.
constexpr std::size_t kSplitByKeyBytes = 4096;

// A split block with at most this many key lines finds a key by walking its lines; a bigger one
// keeps an index. Most file sections hold a few versions, and an index for each of a hundred
// thousand of them (a check-in of every file) costs more memory than the walk costs time.
constexpr std::size_t kWalkedKeyLines = 8;

// A line: 40 bytes, since a change of every file section of a big project splits hundreds of
// thousands of them.
struct Node {
  Node* prev = nullptr;
  Node* next = nullptr;
  Node* nextSame = nullptr;    // the next key line of the same key in the section
  const char* data = nullptr;  // the line with its line end: in the original bytes, or as
                               // written here in the document's Texts
  std::size_t size : 63 = 0;
  std::size_t isKey : 1 = 0;

  std::string_view Bytes() const { return {data, size}; }
  // The line without its line end.
  std::string_view Content() const {
    const std::string_view bytes = Bytes();
    return bytes.substr(0, LineAt(bytes, 0).end);
  }
  void SetBytes(std::string_view bytes) {
    data = bytes.data();
    size = bytes.size();
  }
};
static_assert(sizeof(Node) == 40);

// The lines a document writes, kept in chunks for as long as it lives (a line replaced again
// leaves its earlier bytes behind: a command writes a line a few times at most).
class Texts {
 public:
  std::string_view Keep(std::string_view text) {
    if (text.size() > room_) {
      // Chunks grow with the document, from a small one for a settings file.
      const std::size_t size = std::max(text.size(), std::clamp(kept_, kFirstChunk, kMostChunk));
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      free_ = chunks_.back().get();
      room_ = size;
    }
    char* at = free_;
    std::copy(text.begin(), text.end(), at);
    free_ += text.size();
    room_ -= text.size();
    kept_ += text.size();
    return {at, text.size()};
  }

 private:
  static constexpr std::size_t kFirstChunk = 256;
  static constexpr std::size_t kMostChunk = 64 << 10;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
  std::size_t kept_ = 0;
};

struct KeyChain {
  Node* first = nullptr;
  Node* last = nullptr;
};

// The lines of a block, split out.
struct Lines {
  Node end;                                        // the list is a ring through this node
  Node* header = nullptr;                          // null for the lines before the first header
  Node* lastKey = nullptr;                         // the last key line, null when there is none
  // Folded key -> its key lines, once the block has had more than kWalkedKeyLines of them.
  std::unique_ptr<std::unordered_map<std::string, KeyChain>> keys;
  std::size_t keyLines = 0;  // key lines indexed so far (deletions not counted)
  bool changed = false;      // else the block's original stretch still stands

  Lines() { end.prev = end.next = &end; }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  void InsertAfter(Node* at, Node* n) {
    n->prev = at;
    n->next = at->next;
    at->next->prev = n;
    at->next = n;
  }
  static void Unlink(Node* n) {
    n->prev->next = n->next;
    n->next->prev = n->prev;
  }
  void Index(std::string folded, Node* n) {
    auto [it, added] = keys->try_emplace(std::move(folded), KeyChain{n, n});
    if (!added) {
      it->second.last->nextSame = n;
      it->second.last = n;
    }
  }
  // Marks n, in the list, a key line when it reads as one and makes it the last key line (n
  // stands after every key line of the block).
  void IndexIfKey(Node* n) {
    if (auto kl = AsKeyLine(n->Content())) {
      n->isKey = true;
      lastKey = n;
      if (keys) {
        Index(Fold(kl->key), n);
      } else if (++keyLines > kWalkedKeyLines) {
        // The key lines in list order, which is the order they came in.
        keys = std::make_unique<std::unordered_map<std::string, KeyChain>>();
        for (Node* m = end.next; m != &end; m = m->next) {
          if (!m->isKey) continue;
          m->nextSame = nullptr;
          Index(Fold(AsKeyLine(m->Content())->key), m);
        }
      }
    }
  }
  // The first key line of the folded key; null when there is none.
  Node* FirstOf(const std::string& folded) const {
    if (keys) {
      const auto it = keys->find(folded);
      return it == keys->end() ? nullptr : it->second.first;
    }
    for (Node* n = end.next; n != &end; n = n->next) {
      if (n->isKey && MatchesFolded(AsKeyLine(n->Content())->key, folded)) return n;
    }
    return nullptr;
  }
  // Takes n, the first key line of the folded key, out of the index: the key's next line, if
  // any, is its first from now on.
  void Unindex(Node* n, const std::string& folded) {
    if (!keys) return;  // the walk finds the next line by itself
    const auto it = keys->find(folded);
    if (n->nextSame) {
      it->second.first = n->nextSame;
    } else {
      keys->erase(it);
    }
  }
};

struct Block {
  std::size_t begin = 0;  // the original stretch: the header line and the lines up to the next
  std::size_t end = 0;
  std::size_t nextSame = kNone;  // the next block whose header names the same section
  bool erased = false;
  std::unique_ptr<Lines> lines;  // split out when first changed
};

struct SectionChain {
  std::size_t first = 0;
  std::size_t last = 0;
};

std::string_view ValueOf(const Node* keyLine) {
  return CleanValue(AsKeyLine(keyLine->Content())->rawValue);
}

}  // namespace

struct IniDocument::Impl {
  std::string original;
  std::vector<Block> blocks;
  std::unordered_map<std::string, SectionChain> sections;  // folded name -> its blocks
  std::deque<Node> nodes;                                  // every line ever split or written
  Texts texts;                                             // the bytes of the lines written
  bool endsOpen = false;         // the content ends inside its last line (the original's last)
  std::size_t lastOriginal = 0;  // the block holding the original's last line (once complete)
  bool changed = false;
  std::size_t scanned = 0;  // the headers before this position have their blocks
  bool complete = false;    // every header of the original has its block

  explicit Impl(std::string bytes) : original(std::move(bytes)) {
    blocks.emplace_back();  // the lines before the first header
    blocks.back().end = original.size();
    endsOpen = EndsOpen(original);
  }

  // Gives the next header of the original its block; false when there is none left (then the
  // blocks are complete).
  bool ScanNext() {
    if (complete) return false;
    const std::string_view data = original;
    std::size_t pos = scanned;
    while ((pos = NextBracketLine(data, pos)) < data.size()) {
      const Line line = LineAt(data, pos);
      if (auto name = HeaderName(data.substr(line.begin, line.end - line.begin))) {
        blocks.back().end = line.begin;
        Block& b = blocks.emplace_back();
        b.begin = line.begin;
        b.end = data.size();
        scanned = line.next;
        // A header without a name can never be looked up, but it still ends the block before.
        if (!name->empty()) Link(Fold(*name), blocks.size() - 1);
        return true;
      }
      pos = line.next;
    }
    scanned = data.size();
    complete = true;
    lastOriginal = blocks.size() - 1;
    return false;
  }

  void ScanAll() {
    while (ScanNext()) {
    }
  }

  void Link(std::string folded, std::size_t index) {
    auto [it, added] = sections.try_emplace(std::move(folded), SectionChain{index, index});
    if (!added) {
      blocks[it->second.last].nextSame = index;
      it->second.last = index;
    }
  }

  // The section's first block, its end found; null when there is none (the blocks are complete
  // then).
  Block* Find(const std::string& folded) {
    auto it = sections.find(folded);
    while (it == sections.end() && ScanNext()) it = sections.find(folded);
    if (it == sections.end()) return nullptr;
    const std::size_t index = it->second.first;
    if (index + 1 == blocks.size()) ScanNext();  // its end is the next header, or the end
    return &blocks[index];
  }

  std::string_view Stretch(const Block& b) const {
    return std::string_view(original).substr(b.begin, b.end - b.begin);
  }

  Node* NewNode() { return &nodes.emplace_back(); }

  // Gives n the bytes text as written here.
  void SetOwnBytes(Node* n, std::string_view text) { n->SetBytes(texts.Keep(text)); }

  Lines& Split(Block& b) {
    if (b.lines) return *b.lines;
    b.lines = std::make_unique<Lines>();
    Lines& lines = *b.lines;
    const std::string_view data = original;
    const bool hasHeader = &b != &blocks.front();
    std::size_t pos = b.begin;
    while (pos < b.end) {
      // The block ends where a line begins, so its lines end inside it.
      const Line line = LineAt(data, pos);
      Node* n = NewNode();
      n->SetBytes(data.substr(pos, line.next - pos));
      lines.InsertAfter(lines.end.prev, n);
      if (hasHeader && !lines.header) {
        lines.header = n;
      } else if (hasHeader) {
        lines.IndexIfKey(n);
      }
      pos = line.next;
    }
    return lines;
  }

  // Gives the line a line end when it has none (it is the original's last line).
  void Close(Node* n) {
    if (!EndsOpen(n->Bytes())) return;
    SetOwnBytes(n, std::string(n->Bytes()) + "\r\n");
    endsOpen = false;
  }

  void Write(const WriteRequest& r) {
    Block* b = Find(r.foldedSection);
    if (!b) {
      AppendSection(r);
      return;
    }
    Lines& lines = Split(*b);
    if (Node* n = lines.FirstOf(r.foldedKey)) {
      // Replace the value in place, keeping the key's bytes up to and with the "=".
      const std::string_view content = n->Content();
      std::string text(content.substr(0, AsKeyLine(content)->valueOffset));
      text += r.value;
      text += "\r\n";
      if (text == n->Bytes()) return;
      if (EndsOpen(n->Bytes())) endsOpen = false;
      SetOwnBytes(n, text);
    } else {
      Node* after = lines.lastKey ? lines.lastKey : lines.header;
      Close(after);
      Node* added = NewNode();
      SetOwnBytes(added, KeyLineText(r));
      lines.InsertAfter(after, added);
      lines.IndexIfKey(added);
    }
    lines.changed = true;
    changed = true;
  }

  void AppendSection(const WriteRequest& r) {
    if (endsOpen) {
      Lines& last = Split(blocks[lastOriginal]);
      Close(last.end.prev);
      last.changed = true;
    }
    Block& b = blocks.emplace_back();
    b.lines = std::make_unique<Lines>();
    Lines& lines = *b.lines;
    Node* header = NewNode();
    SetOwnBytes(header, "[" + r.section + "]\r\n");
    lines.InsertAfter(&lines.end, header);
    lines.header = header;
    Node* key = NewNode();
    SetOwnBytes(key, KeyLineText(r));
    lines.InsertAfter(header, key);
    lines.IndexIfKey(key);
    lines.changed = true;
    Link(r.foldedSection, blocks.size() - 1);
    changed = true;
  }

  bool Delete(const std::string& foldedSection, const std::string& foldedKey) {
    Block* b = FindByKey(foldedSection);
    if (!b) return false;
    // A missing key in a small section not yet split needs no split.
    if (!b->lines && !FindValue(Stretch(*b), foldedSection, foldedKey)) return false;
    Lines& lines = Split(*b);
    Node* n = lines.FirstOf(foldedKey);
    if (!n) return false;
    lines.Unindex(n, foldedKey);
    if (n == lines.lastKey) {
      Node* p = n->prev;
      while (!p->isKey && p != lines.header) p = p->prev;
      lines.lastKey = p->isKey ? p : nullptr;
    }
    if (EndsOpen(n->Bytes())) endsOpen = false;
    Node* before = n->prev;
    Node* after = n->next;
    Lines::Unlink(n);
    // "x\r" followed by "\n" reads as the one line "x" with CRLF: keep the bytes so.
    const std::string_view prior = before->Bytes();
    if (after != &lines.end && after->Bytes() == "\n" && prior.back() == '\r') {
      SetOwnBytes(before, std::string(prior) + "\n");
      Lines::Unlink(after);
    }
    lines.changed = true;
    changed = true;
    return true;
  }

  bool Erase(const std::string& folded) {
    ScanAll();  // every header of the name
    auto it = sections.find(folded);
    if (it == sections.end()) return false;
    for (std::size_t i = it->second.first; i != kNone; i = blocks[i].nextSame) {
      blocks[i].erased = true;
      blocks[i].lines.reset();
      if (i == lastOriginal) endsOpen = false;
    }
    sections.erase(it);
    changed = true;
    return true;
  }

  // The section's block for a read or deletion by key; splits a big one.
  Block* FindByKey(const std::string& folded) {
    Block* b = Find(folded);
    if (b && !b->lines && b->end - b->begin >= kSplitByKeyBytes) Split(*b);
    return b;
  }

  // The key names of a split block within the key-list limit (file bytes).
  static std::vector<std::string> KeyNames(const Lines& lines) {
    std::vector<std::string> names;
    KeyListBuilder list;
    for (const Node* n = lines.header->next; n != &lines.end; n = n->next) {
      if (n->isKey && !list.Add(AsKeyLine(n->Content())->key, names)) break;
    }
    return names;
  }
};

std::string_view IniDocument::Original() const {
  return impl_->original;
}

IniDocument::IniDocument() : IniDocument(std::string()) {}
IniDocument::IniDocument(std::string fileBytes)
    : impl_(std::make_unique<Impl>(std::move(fileBytes))) {}
IniDocument::~IniDocument() = default;
IniDocument::IniDocument(IniDocument&&) noexcept = default;
IniDocument& IniDocument::operator=(IniDocument&&) noexcept = default;

std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
  const auto s = FoldedName(section);
  const auto k = FoldedName(key);
  if (!s || !k) return std::string(defaultValue);
  const Block* b = impl_->FindByKey(*s);
  if (!b) return std::string(defaultValue);
  if (!b->lines) {
    const auto value = FindValue(impl_->Stretch(*b), *s, *k);
    return value ? Cp1252ToUtf8(*value) : std::string(defaultValue);
  }
  const Node* n = b->lines->FirstOf(*k);
  return n ? Cp1252ToUtf8(ValueOf(n)) : std::string(defaultValue);
}

std::vector<std::string> IniDocument::ReadSection(std::string_view section) const {
  const auto s = FoldedName(section);
  if (!s) return {};
  const Block* b = impl_->Find(*s);
  if (!b) return {};
  if (!b->lines) return ToUtf8(SectionKeyNames(impl_->Stretch(*b), *s));
  return ToUtf8(Impl::KeyNames(*b->lines));
}

std::vector<std::string> IniDocument::ReadAllKeys(std::string_view section) const {
  const auto s = FoldedName(section);
  if (!s) return {};
  const Block* b = impl_->Find(*s);
  if (!b) return {};
  if (!b->lines) return ToUtf8(SectionAllKeyNames(impl_->Stretch(*b), *s));
  std::vector<std::string> names;
  for (const Node* n = b->lines->header->next; n != &b->lines->end; n = n->next) {
    if (n->isKey) names.emplace_back(AsKeyLine(n->Content())->key);
  }
  return ToUtf8(std::move(names));
}

std::vector<std::string> IniDocument::ReadSectionValues(std::string_view section) const {
  const auto s = FoldedName(section);
  if (!s) return {};
  const Block* b = impl_->Find(*s);
  if (!b) return {};
  if (!b->lines) return SectionValues(impl_->Stretch(*b), *s);
  const Lines& lines = *b->lines;
  return SectionValueLines(Impl::KeyNames(lines),
                           [&lines](const std::string& folded) -> std::string_view {
                             const Node* n = lines.FirstOf(folded);
                             return n ? ValueOf(n) : std::string_view();
                           });
}

std::vector<std::string> IniDocument::ReadSectionValuesWithPrefix(
    std::string_view section, std::string_view keyPrefix) const {
  const auto s = FoldedName(section);
  if (!s) return {};
  const Block* b = impl_->Find(*s);
  if (!b) return {};
  const std::optional<std::string> prefix = Utf8ToCp1252(keyPrefix);
  if (!prefix) return IniReader::ReadSectionValuesWithPrefix(section, keyPrefix);
  if (!b->lines) {
    if (auto lines = SectionValuesWithPrefix(impl_->Stretch(*b), *s, *prefix)) return *lines;
    return IniReader::ReadSectionValuesWithPrefix(section, keyPrefix);
  }
  // The names within the key-list limit, as KeyNames takes them; a key line makes a line only
  // when it is the first of its name (in any case), whose value the name reads.
  const Lines& lines = *b->lines;
  std::vector<std::string> out;
  std::size_t used = 1;
  for (const Node* n = lines.header->next; n != &lines.end; n = n->next) {
    if (!n->isKey) continue;
    const std::string_view key = AsKeyLine(n->Content())->key;
    if (used + key.size() + 1 > kKeyListBytes) {
      const std::size_t room = used + 1 < kKeyListBytes ? kKeyListBytes - used - 1 : 0;
      // The name cut short reads the value of whatever key it names: the whole rule decides.
      if (room > 0 && key.substr(0, room).starts_with(*prefix)) {
        return IniReader::ReadSectionValuesWithPrefix(section, keyPrefix);
      }
      break;
    }
    used += key.size() + 1;
    if (!key.starts_with(*prefix)) continue;
    if (lines.FirstOf(Fold(key)) != n) continue;
    const std::string_view value = ValueOf(n);
    if (!value.empty()) out.push_back(Cp1252ToUtf8(std::string(key) + "=" + std::string(value)));
  }
  return out;
}

void IniDocument::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  impl_->Write(EncodeWrite(section, key, value));  // a refusal throws before anything changes
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const auto s = FoldedName(section);
  const auto k = FoldedName(key);
  return s && k && impl_->Delete(*s, *k);
}

bool IniDocument::EraseSection(std::string_view section) {
  const auto s = FoldedName(section);
  return s && impl_->Erase(*s);
}

bool IniDocument::Changed() const {
  return impl_->changed;
}

std::vector<std::string_view> IniDocument::Pieces() const {
  const Impl& impl = *impl_;
  const auto inOriginal = [&impl](std::string_view piece) {
    return piece.data() >= impl.original.data() &&
           piece.data() < impl.original.data() + impl.original.size();
  };
  // Calls put with each piece in order; neighbouring stretches of the original go out as one.
  const auto each = [&impl, &inOriginal](auto&& put) {
    std::string_view pending;
    const auto add = [&](std::string_view piece) {
      if (piece.empty()) return;
      if (!pending.empty() && inOriginal(pending) && inOriginal(piece) &&
          pending.data() + pending.size() == piece.data()) {
        pending = std::string_view(pending.data(), pending.size() + piece.size());
        return;
      }
      if (!pending.empty()) put(pending);
      pending = piece;
    };
    for (const Block& b : impl.blocks) {
      if (b.erased) continue;
      if (!b.lines || !b.lines->changed) {
        add(impl.Stretch(b));
        continue;
      }
      for (const Node* n = b.lines->end.next; n != &b.lines->end; n = n->next) add(n->Bytes());
    }
    if (!pending.empty()) put(pending);
  };
  // Counted first: a big file changed all through has hundreds of thousands of pieces, held
  // once then, without the room of a vector that doubles.
  std::size_t count = 0;
  each([&count](std::string_view) { ++count; });
  std::vector<std::string_view> pieces;
  pieces.reserve(count);
  each([&pieces](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

std::string IniDocument::Bytes() const {
  const std::vector<std::string_view> pieces = Pieces();
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::string out;
  out.reserve(size);
  for (const std::string_view piece : pieces) out.append(piece);
  return out;
}

}  // namespace vok
