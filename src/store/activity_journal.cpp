#include "store/activity_journal.h"

#include "platform/fs.h"
#include "platform/program_files.h"
#include "platform/system.h"
#include "store/ini_file.h"
#include "store/project_keys.h"
#include "store/time_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <tuple>
#include <unordered_set>

namespace vok {

namespace {

// In the order of ActivityKind; new kinds go at the end.
constexpr std::array<const char*, 13> kKindNames = {
    "create", "checkin", "checkout", "copyout",    "unlock",   "break", "label",
    "locks",  "stale",   "request",  "break-lock", "requests", "files"};
constexpr std::size_t kFieldCount = 10;
constexpr std::size_t kBlockBytes = 1 << 18;
// After this many bytes of journal looked at without a notice, the mark is written all the same,
// so that the next look starts near the end: every command looks, over a share too.
constexpr std::uint64_t kMarkRefreshBytes = 64 << 10;

// Eight bytes a step (slicing-by-8): the checksum of every line read is on the reader's path.
std::uint32_t Crc32(std::string_view bytes) {
  static const std::array<std::array<std::uint32_t, 256>, 8> tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
      for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
  }();
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  std::uint32_t crc = 0xFFFFFFFFu;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    const std::uint32_t one =
        crc ^ (byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24);
    const std::uint32_t two =
        byte(i + 4) | byte(i + 5) << 8 | byte(i + 6) << 16 | byte(i + 7) << 24;
    crc = tables[7][one & 0xFF] ^ tables[6][(one >> 8) & 0xFF] ^ tables[5][(one >> 16) & 0xFF] ^
          tables[4][one >> 24] ^ tables[3][two & 0xFF] ^ tables[2][(two >> 8) & 0xFF] ^
          tables[1][(two >> 16) & 0xFF] ^ tables[0][two >> 24];
  }
  for (; i < bytes.size(); ++i) crc = tables[0][(crc ^ byte(i)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

void AppendEscaped(std::string& out, std::string_view field) {
  for (const char c : field) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

std::optional<std::string> Unescaped(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      // The run up to the next backslash at once.
      const std::size_t next = std::min(field.find('\\', i), field.size());
      out.append(field, i, next - i);
      i = next - 1;
      continue;
    }
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// text cut to at most limit bytes, never inside a UTF-8 sequence.
std::string_view CutText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

int Number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy =
      (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "YYYY-MM-DD" then optionally a "T" or blank and "hh:mm" or "hh:mm:ss", optionally "Z".
std::optional<std::int64_t> ParseTimeText(std::string_view text, bool requireFull) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const std::string_view y = text.substr(0, 4), mo = text.substr(5, 2), d = text.substr(8, 2);
  if (!AllDigits(y) || !AllDigits(mo) || !AllDigits(d)) return std::nullopt;
  const int month = Number(mo), day = Number(d);
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  std::string_view rest = text.substr(10);
  if (requireFull && rest.size() != 10) return std::nullopt;
  if (!rest.empty()) {
    if (rest.back() == 'Z') rest.remove_suffix(1);
    if (rest.empty() || (rest[0] != 'T' && rest[0] != ' ')) return std::nullopt;
    rest.remove_prefix(1);
    if (rest.size() != 5 && rest.size() != 8) return std::nullopt;
    if (rest[2] != ':' || (rest.size() == 8 && rest[5] != ':')) return std::nullopt;
    const std::string_view h = rest.substr(0, 2), mi = rest.substr(3, 2);
    if (!AllDigits(h) || !AllDigits(mi)) return std::nullopt;
    hour = Number(h), minute = Number(mi);
    if (rest.size() == 8) {
      if (!AllDigits(rest.substr(6, 2))) return std::nullopt;
      second = Number(rest.substr(6, 2));
    }
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  }
  return DaysFromCivil(Number(y), month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace

const char* ActivityKindName(ActivityKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<ActivityKind> ParseActivityKind(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (name == kKindNames[i]) return static_cast<ActivityKind>(i);
  }
  return std::nullopt;
}

std::string UtcTimeText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
  if (text.size() != 20 || text[10] != 'T' || text.back() != 'Z') return std::nullopt;
  return ParseTimeText(text, true);
}

std::optional<std::int64_t> ParseSinceText(std::string_view text) {
  return ParseTimeText(text, false);
}

std::string NowUtcText() {
  return UtcTimeText(Fs().WallSeconds());
}

std::string FormatActivityLine(const ActivityEvent& event) {
  std::string line = "1\t";
  line += event.time;
  for (const std::string_view field :
       {std::string_view(event.user), std::string_view(event.host),
        std::string_view(ActivityKindName(event.kind)), std::string_view(event.file),
        std::string_view(event.version), std::string_view(event.holder),
        // A checkpoint is as long as the locks or names it lists (its writer keeps it within a
        // line).
        IsCheckpoint(event.kind) ? std::string_view(event.text)
                                 : CutText(event.text, kMostTextBytes)}) {
    line += '\t';
    AppendEscaped(line, field);
  }
  line += '\t' + Hex8(Crc32(line)) + '\n';
  return line;
}

std::optional<ActivityEvent> ParseActivityLine(std::string_view line) {
  if (line.size() > kMostLineBytes || !line.starts_with("1\t")) return std::nullopt;
  std::array<std::string_view, kFieldCount> fields;
  std::size_t count = 0, start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    if (count == kFieldCount) return std::nullopt;
    fields[count++] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (count != kFieldCount) return std::nullopt;
  const std::size_t crcStart = line.size() - fields[9].size();
  if (fields[9] != Hex8(Crc32(line.substr(0, crcStart - 1)))) return std::nullopt;
  const std::optional<ActivityKind> kind = ParseActivityKind(fields[4]);
  if (!kind || !ParseUtcTime(fields[1])) return std::nullopt;
  ActivityEvent event;
  event.time = std::string(fields[1]);
  event.kind = *kind;
  std::string* targets[] = {&event.user,    &event.host,   nullptr,    &event.file,
                            &event.version, &event.holder, &event.text};
  for (std::size_t i = 0; i < 7; ++i) {
    if (!targets[i]) continue;
    std::optional<std::string> value = Unescaped(fields[i + 2]);
    if (!value) return std::nullopt;
    *targets[i] = std::move(*value);
  }
  return event;
}

std::string ActivityPath(const std::string& projectPath) {
  return DirectoryPart(projectPath) + ActivityFileName(NamePart(projectPath));
}

namespace {

// "<key> TAB <user> TAB <offset>" triples of a checkpoint's text, parsed; a triple whose offset
// is no number is left out.
std::vector<std::tuple<std::string, std::string, std::uint64_t>> CheckpointTriples(
    const std::string& text) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (;;) {
    const std::size_t tab = text.find('\t', from);
    fields.push_back(text.substr(from, tab == std::string::npos ? tab : tab - from));
    if (tab == std::string::npos) break;
    from = tab + 1;
  }
  std::vector<std::tuple<std::string, std::string, std::uint64_t>> triples;
  for (std::size_t i = 0; i + 2 < fields.size(); i += 3) {
    if (!AllDigits(fields[i + 2]) || fields[i + 2].size() > 19) continue;
    triples.emplace_back(fields[i], fields[i + 1], std::stoull(fields[i + 2]));
  }
  return triples;
}

// The field of a line of this program's, unescaped (empty when it cannot be).
std::string FieldOf(std::string_view line, std::size_t index) {
  return Unescaped(RawActivityField(line, index)).value_or(std::string());
}

// Calls each(line without its LF, offset in bytes) for every whole line of bytes.
template <class Each>
void ForEachLine(std::string_view bytes, Each each) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lf = bytes.find('\n', at);
    if (lf == std::string_view::npos) return;
    each(bytes.substr(at, lf - at), at);
    at = lf + 1;
  }
}

// A request made by the append itself.
struct OwnRequest {
  std::string key;
  std::string user;
  std::string holder;
  std::uint64_t begin = 0;
};

// The checkpoints of locksAfter for an append of appended, whose lines (lineBytes) begin at start
// (in the journal's bytes): the locks, then the open requests for them when there are any; none
// when the locks do not fit in a line (requests that do not fit are left out).
std::vector<ActivityEvent> Checkpoints(
    const std::string& projectPath, const ActivityLines& appended, std::string_view lineBytes,
    std::uint64_t start, const std::vector<std::pair<std::string, std::string>>& locksAfter) {
  // Where this append's own check-outs and requests begin.
  std::unordered_map<std::string, std::pair<std::string, std::uint64_t>> mine;
  std::vector<OwnRequest> myRequests;
  ForEachLine(lineBytes, [&](std::string_view line, std::size_t offset) {
    const std::string_view what = RawActivityField(line, 4);
    if (what != "checkout" && what != "request") return;
    std::string key = FieldOf(line, 5) + "@" + FieldOf(line, 6);
    if (what == "checkout") {
      mine[std::move(key)] = {FieldOf(line, 2), start + offset};
    } else {
      myRequests.push_back({std::move(key), FieldOf(line, 2), FieldOf(line, 7), start + offset});
    }
  });
  std::vector<std::pair<std::string, std::string>> older;
  for (const auto& lock : locksAfter) {
    const auto found = mine.find(lock.first);
    if (found == mine.end() || found->second.first != lock.second) older.push_back(lock);
  }
  const auto details = ReadLockDetails(projectPath, older);
  ActivityEvent checkpoint;
  checkpoint.time = appended.LastTime();
  checkpoint.user = appended.LastUser();
  checkpoint.host = appended.LastHost();
  checkpoint.kind = ActivityKind::Locks;
  ActivityEvent requests = checkpoint;
  requests.kind = ActivityKind::Requests;
  const auto add = [](std::string& text, const std::string& key, const std::string& user,
                      std::uint64_t offset) {
    if (!text.empty()) text += '\t';
    text += key + '\t' + user + '\t' + std::to_string(offset);
  };
  for (const auto& [key, user] : locksAfter) {
    // A TAB would break the triples apart.
    if (key.find('\t') != std::string::npos || user.find('\t') != std::string::npos) continue;
    std::uint64_t offset = 0;
    const auto detail = details.find(key);
    if (const auto found = mine.find(key); found != mine.end() && found->second.first == user) {
      offset = found->second.second;
    } else if (detail != details.end() && detail->second.known) {
      offset = detail->second.offset;
    } else {
      continue;
    }
    add(checkpoint.text, key, user, offset);
    std::unordered_set<std::string> asked;
    for (const OwnRequest& request : myRequests) {
      if (request.key != key || request.holder != user || request.begin < offset) continue;
      if (request.user.find('\t') == std::string::npos && asked.insert(request.user).second) {
        add(requests.text, key, request.user, request.begin);
      }
    }
    if (detail == details.end() || mine.count(key)) continue;
    for (const LockRequest& request : detail->second.requests) {
      if (request.user.find('\t') == std::string::npos && asked.insert(request.user).second) {
        add(requests.text, key, request.user, request.offset);
      }
    }
  }
  if (FormatActivityLine(checkpoint).size() > kMostLineBytes) return {};
  std::vector<ActivityEvent> lines = {std::move(checkpoint)};
  if (!requests.text.empty() && FormatActivityLine(requests).size() <= kMostLineBytes) {
    lines.push_back(std::move(requests));
  }
  return lines;
}

// The event whose line begins at offset of the journal of projectPath; nullopt when the journal
// cannot be read or no whole event line begins there. Meant for the lines of single events
// (whose text is cut to kMostTextBytes, each byte escaped to two at most), not for checkpoints.
std::optional<ActivityEvent> EventAt(const std::string& projectPath, std::uint64_t offset) {
  FileHandle handle;
  if (handle.Open(Fs(), ActivityPath(projectPath), kOpenRead | kOpenNoFollow | kOpenNonBlocking)) {
    return std::nullopt;
  }
  std::string line(kMostTextBytes * 2 + 4096, '\0');
  std::size_t got = 0;
  if (Fs().ReadAt(handle.get(), offset, line.data(), line.size(), got)) return std::nullopt;
  line.resize(got);
  const std::size_t lf = line.find('\n');
  if (lf == std::string::npos) return std::nullopt;
  std::optional<ActivityEvent> event = ParseActivityLine(std::string_view(line).substr(0, lf));
  if (!event) return std::nullopt;
  event->begin = offset;
  event->end = offset + lf + 1;
  return event;
}

// The time of the journal's first event in seconds since the epoch; nullopt for an empty or
// unreadable journal, or a first line that is no event.
std::optional<std::int64_t> JournalStart(const std::string& projectPath) {
  const std::optional<ActivityEvent> first = EventAt(projectPath, 0);
  return first ? ParseUtcTime(first->time) : std::nullopt;
}

// The check-out line that a checkpoint names for (key, user) at offset, when it is one.
std::optional<ActivityEvent> CheckOutAt(const std::string& projectPath, std::uint64_t offset,
                                        const std::string& key, const std::string& user) {
  std::optional<ActivityEvent> event = EventAt(projectPath, offset);
  if (!event || event->kind != ActivityKind::CheckOut || event->Key() != key ||
      event->user != user) {
    return std::nullopt;
  }
  return event;
}

// Calls each(line, begin, end) for the lines of [from, to) of the file open as fd, newest first:
// line without its LF, begin and end the offsets of its first byte and of the byte after its
// LF; until each returns false. The first line is taken to begin at from; the bytes after the
// last LF before to are a torn line, no line. Lines longer than kMostLineBytes are passed over
// unread, a block at a time.
template <typename Each>
[[nodiscard]] std::error_code ReadLinesBackward(FileOps& ops, int fd, std::uint64_t from,
                                                std::uint64_t to, Each&& each) {
  if (to <= from) return {};
  // pending holds the bytes [pos, pos + pending.size()) not yet split into lines. Once the torn
  // tail is cut off, pending always ends with an LF (or is empty).
  std::uint64_t pos = to;
  std::string pending;
  std::string block(static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kBlockBytes)),
                    '\0');
  bool tailCut = false;
  bool overlong = false;  // the bytes before pending belong to a line too long to be an event
  while (true) {
    if (pos > from) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(pos - from, kBlockBytes));
      std::size_t got = 0;
      if (auto ec = ops.ReadAt(fd, pos - want, block.data(), want, got)) return ec;
      if (got != want) return std::make_error_code(std::errc::io_error);  // shrunk meanwhile
      pos -= want;
      if (overlong) {
        // Pass over the rest of the long line: everything after the block's last LF.
        const std::size_t lf = block.rfind('\n', want - 1);
        if (lf == std::string::npos) continue;
        overlong = false;
        pending.assign(block.data(), lf + 1);
      } else {
        pending.insert(0, block.data(), want);
      }
    }
    if (!tailCut) {
      const std::size_t lf = pending.rfind('\n');
      if (lf == std::string::npos) {
        if (pos == from) return {};
        if (pending.size() > kMostLineBytes) pending.clear(), overlong = true;
        continue;
      }
      pending.resize(lf + 1);
      tailCut = true;
    }
    while (!pending.empty()) {
      const std::size_t previous =
          pending.size() >= 2 ? pending.rfind('\n', pending.size() - 2) : std::string::npos;
      if (previous == std::string::npos && pos > from) break;  // the line begins before pos
      const std::size_t begin = previous == std::string::npos ? 0 : previous + 1;
      const std::string_view line(pending.data() + begin, pending.size() - 1 - begin);
      if (!each(line, pos + begin, pos + pending.size())) return {};
      pending.resize(begin);
    }
    if (pos == from) return {};
    if (pending.size() > kMostLineBytes) {
      // No event is this long: drop what is held and pass over the rest of the line.
      pending.clear();
      overlong = true;
    }
  }
}

// --- the "files" index (see the header) ---

// How many bytes of journal one filter of an index covers at least: what a reader reads for a
// name that the filter holds (or seems to).
constexpr std::uint64_t kIndexPartBytes = 16 << 10;
// The most parts of one index, so that their offsets alone never fill a line.
constexpr std::uint64_t kMostIndexParts = 32 << 10;
// Bits of filter a name is given: about 0.3% of the parts that do not hold it seem to.
constexpr std::size_t kFilterBitsPerName = 12;
constexpr char kFilterDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a filter digit; -1 for a character that is none.
int FilterDigitValue(char c) {
  static const std::array<signed char, 256> values = [] {
    std::array<signed char, 256> v{};
    v.fill(-1);
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kFilterDigits[i])] = i;
    return v;
  }();
  return values[static_cast<unsigned char>(c)];
}

// h1 and h2 of a file name (see the header): part of the journal's format, never to change.
std::pair<std::uint64_t, std::uint64_t> NameHashes(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  return {h & 0xFFFFFFFFu, (h >> 32) | 1};
}

struct IndexPart {
  std::uint64_t begin = 0;
  bool any = false;  // no filter: may hold any name
  // The filter's digits, [filterAt, filterAt + filterSize) of the index's text.
  std::size_t filterAt = 0;
  std::size_t filterSize = 0;
};

// A "files" line, read and checked.
struct FilesIndex {
  std::uint64_t begin = 0;  // of the segment
  std::optional<std::uint64_t> previous;
  unsigned hashes = 0;
  std::vector<IndexPart> parts;
  std::uint64_t lineBegin = 0;  // of the "files" line itself
  std::string text;
};

std::optional<std::uint64_t> Offset(std::string_view digits) {
  if (!AllDigits(digits) || digits.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

// The index of a "files" line that begins at lineBegin, from its text; nullopt unless every word
// is as the header says and every offset lies where it may. (A character of a filter that is no
// digit is found when the filter is asked: it may hold any name.)
std::optional<FilesIndex> ParseFilesIndex(std::string&& owned, std::uint64_t lineBegin) {
  const std::string_view text = owned;
  std::vector<std::string_view> words;
  for (std::size_t from = 0;;) {
    const std::size_t blank = text.find(' ', from);
    words.push_back(text.substr(from, blank == std::string_view::npos ? blank : blank - from));
    if (blank == std::string_view::npos) break;
    from = blank + 1;
  }
  if (words.size() < 4) return std::nullopt;
  FilesIndex index;
  index.lineBegin = lineBegin;
  const std::optional<std::uint64_t> begin = Offset(words[0]);
  const std::optional<std::uint64_t> hashes = Offset(words[2]);
  if (!begin || *begin >= lineBegin || !hashes || *hashes < 1 || *hashes > 32) {
    return std::nullopt;
  }
  index.begin = *begin;
  index.hashes = static_cast<unsigned>(*hashes);
  if (words[1] != "-") {
    index.previous = Offset(words[1]);
    if (!index.previous || *index.previous >= index.begin) return std::nullopt;
  }
  for (std::size_t i = 3; i < words.size(); ++i) {
    const std::size_t colon = words[i].find(':');
    IndexPart part;
    const std::optional<std::uint64_t> at = Offset(words[i].substr(0, colon));
    if (!at || *at >= lineBegin) return std::nullopt;
    if (index.parts.empty() ? *at != index.begin : *at <= index.parts.back().begin) {
      return std::nullopt;
    }
    part.begin = *at;
    part.any = colon == std::string_view::npos;
    if (!part.any) {
      part.filterAt = static_cast<std::size_t>(words[i].data() - text.data()) + colon + 1;
      part.filterSize = words[i].size() - colon - 1;
    }
    index.parts.push_back(std::move(part));
  }
  index.text = std::move(owned);
  return index;
}

bool MayHold(const FilesIndex& index, const IndexPart& part,
             const std::pair<std::uint64_t, std::uint64_t>& hashes) {
  if (part.any) return true;
  const std::uint64_t bits = part.filterSize * 6;
  if (bits == 0) return false;
  for (unsigned j = 0; j < index.hashes; ++j) {
    const std::uint64_t bit = (hashes.first + j * hashes.second) % bits;
    const int value = FilterDigitValue(index.text[part.filterAt + bit / 6]);
    if (value >= 0 && !((value >> (bit % 6)) & 1)) return false;
  }
  return true;
}

// The index of the line [begin, end) when it is a whole "files" line that agrees with itself.
std::optional<FilesIndex> IndexOfLine(std::string_view line, std::uint64_t begin) {
  if (RawActivityField(line, 4) != "files") return std::nullopt;
  std::optional<ActivityEvent> event = ParseActivityLine(line);
  if (!event || event->kind != ActivityKind::Files) return std::nullopt;
  return ParseFilesIndex(std::move(event->text), begin);
}

// The index of the "files" line that begins at offset and whose LF is the byte before end, read
// from fd; nullopt when there is no such line (a damaged journal, an offset that lies).
std::optional<FilesIndex> IndexAt(FileOps& ops, int fd, std::uint64_t offset, std::uint64_t end) {
  if (end <= offset || end - offset > kMostLineBytes + 1) return std::nullopt;
  std::string line(static_cast<std::size_t>(end - offset), '\0');
  std::size_t got = 0;
  if (ops.ReadAt(fd, offset, line.data(), line.size(), got) || got != line.size()) {
    return std::nullopt;
  }
  if (line.back() != '\n' || line.find('\n') != line.size() - 1) return std::nullopt;
  line.pop_back();
  return IndexOfLine(line, offset);
}

// The "files" line for an append of lines whose bytes go at the end of the journal open as fd
// (of size bytes), their first line at start (after the LF that ends a torn last line); the
// checkpoints of the append, if any, are in bytes already. The line takes the time, user and
// host of the last event. Reads the journal back to the previous "files"
// line: it lies after the last multiple of kCheckpointBytes below size, since every append that
// crosses one writes one, and no append since has crossed one.
[[nodiscard]] std::error_code FilesIndexLine(FileOps& ops, int fd, std::uint64_t size,
                                             std::uint64_t start, const std::string& bytes,
                                             const ActivityLines& lines, ActivityEvent& index) {
  const std::uint64_t last = size / kCheckpointBytes * kCheckpointBytes;
  // The previous "files" line may be as long as a line can be, and end at last.
  const std::uint64_t from = last > kMostLineBytes ? last - kMostLineBytes : 0;
  std::optional<std::uint64_t> previous;
  std::uint64_t begin = start;
  std::vector<std::uint64_t> starts;  // of the segment's lines before this append, newest first
  std::vector<std::pair<std::uint64_t, std::string>> names;  // (line start, file), newest first
  const std::error_code read = ReadLinesBackward(
      ops, fd, from, size, [&](std::string_view line, std::uint64_t lineBegin, std::uint64_t end) {
        // Older than the previous index can be; or cut by the window, so no known line start.
        if (end < last || (lineBegin == from && from > 0)) return false;
        const std::string_view what = RawActivityField(line, 4);
        if (what == "files" && IndexOfLine(line, lineBegin)) {
          previous = lineBegin;
          begin = end;
          return false;
        }
        starts.push_back(lineBegin);
        begin = lineBegin;
        if (what == "checkin") {
          std::optional<ActivityEvent> event = ParseActivityLine(line);
          if (event && event->kind == ActivityKind::CheckIn) {
            names.emplace_back(lineBegin, std::move(event->file));
          }
        }
        return true;
      });
  if (read) return read;
  std::reverse(starts.begin(), starts.end());
  std::reverse(names.begin(), names.end());
  // This append's lines: one for each event, then the checkpoints (which are no check-ins).
  const std::size_t first = static_cast<std::size_t>(start - size);
  ForEachLine(std::string_view(bytes).substr(first), [&](std::string_view line, std::size_t at) {
    starts.push_back(start + at);
    if (RawActivityField(line, 4) == "checkin") names.emplace_back(start + at, FieldOf(line, 5));
  });
  const std::uint64_t end = size + bytes.size();  // where the index line begins
  const std::uint64_t partBytes = std::max(kIndexPartBytes, (end - begin) / kMostIndexParts + 1);
  std::vector<std::uint64_t> parts = {begin};
  for (const std::uint64_t lineStart : starts) {
    if (lineStart - parts.back() >= partBytes) parts.push_back(lineStart);
  }
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> hashes(parts.size());
  std::size_t part = 0;
  for (const auto& [lineStart, name] : names) {
    while (part + 1 < parts.size() && parts[part + 1] <= lineStart) ++part;
    hashes[part].push_back(NameHashes(name));
  }
  // As many bits a name as the line can hold, up to kFilterBitsPerName.
  std::size_t overhead = 100;
  for (const std::uint64_t offset : parts) overhead += std::to_string(offset).size() + 2;
  std::size_t bitsPerName = kFilterBitsPerName;
  const auto digits = [&](std::size_t count) { return (count * bitsPerName + 5) / 6; };
  while (bitsPerName > 0) {
    std::size_t length = overhead;
    for (const auto& held : hashes) length += digits(held.size());
    if (length <= kMostLineBytes) break;
    --bitsPerName;
  }
  const unsigned k = std::max(1u, static_cast<unsigned>(bitsPerName * 0.693 + 0.5));
  std::string text = std::to_string(begin) + ' ' +
                     (previous ? std::to_string(*previous) : std::string("-")) + ' ' +
                     std::to_string(k);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    text += ' ' + std::to_string(parts[i]);
    if (bitsPerName == 0) continue;  // no room for filters: every part may hold any name
    std::vector<unsigned char> values(digits(hashes[i].size()), 0);
    const std::uint64_t bits = values.size() * 6;
    for (const auto& [h1, h2] : hashes[i]) {
      for (unsigned j = 0; j < k; ++j) {
        const std::uint64_t bit = (h1 + j * h2) % bits;
        values[bit / 6] |= static_cast<unsigned char>(1u << (bit % 6));
      }
    }
    text += ':';
    for (const unsigned char value : values) text += kFilterDigits[value];
  }
  index = ActivityEvent();
  index.time = lines.LastTime();
  index.user = lines.LastUser();
  index.host = lines.LastHost();
  index.kind = ActivityKind::Files;
  index.text = std::move(text);
  return {};
}

}  // namespace

void ActivityLines::Add(const ActivityEvent& event) {
  std::string line = FormatActivityLine(event);
  if (parts_.empty() || parts_.back().size() + line.size() > kPartBytes) {
    parts_.emplace_back().reserve(std::max(kPartBytes, line.size()));
  }
  parts_.back() += line;
  size_ += line.size();
  lastTime_ = event.time;
  lastUser_ = event.user;
  lastHost_ = event.host;
}

void ActivityLines::AppendTo(std::string& out) const {
  for (const std::string& part : parts_) out += part;
}

[[nodiscard]] static std::error_code AppendLines(
    const std::string& projectPath, const ActivityLines& lines,
    const std::vector<std::pair<std::string, std::string>>* locksAfter) {
  if (lines.empty()) return {};
  FileOps& ops = Fs();
  const std::string path = ActivityPath(projectPath);
  const std::string dir = DirectoryPart(path);
  // Non-blocking: a fifo put at the name must not hang the command; never through a link.
  constexpr unsigned kFlags = kOpenReadWrite | kOpenAppend | kOpenNoFollow | kOpenNonBlocking;
  FileHandle handle;
  bool created = false;
  // The journal nearly always exists: opened as it is first, created (exclusively, so that only
  // its creator gives it its mode) only when missing.
  std::error_code error = handle.Open(ops, path, kFlags);
  if (error == std::errc::no_such_file_or_directory) {
    error = handle.Open(ops, path, kFlags | kOpenCreate | kOpenExclusive, 0600);
    if (!error) {
      created = true;
      error = ops.SetMode(handle.get(), ModeForNewFileIn(dir, true));
    } else if (error == std::errc::file_exists) {
      error = handle.Open(ops, path, kFlags);  // made by another command meanwhile
    }
  }
  if (error) return error;
  FileStatus status;
  if (auto ec = ops.Status(handle.get(), status)) return ec;
  if (status.kind != FileKind::Regular) return std::make_error_code(std::errc::invalid_argument);

  std::string bytes;
  if (status.size > 0) {
    // A torn last line (a writer that died mid-write) must not swallow the first new event.
    char last = '\n';
    std::size_t got = 0;
    if (auto ec = ops.ReadAt(handle.get(), status.size - 1, &last, 1, got)) return ec;
    if (got == 1 && last != '\n') bytes += '\n';
  }
  const std::uint64_t start = status.size + bytes.size();
  bytes.reserve(bytes.size() + lines.size());
  lines.AppendTo(bytes);
  if (status.size / kCheckpointBytes != (status.size + bytes.size()) / kCheckpointBytes) {
    if (locksAfter) {
      const std::string_view own = std::string_view(bytes).substr(start - status.size);
      for (const ActivityEvent& checkpoint :
           Checkpoints(projectPath, lines, own, start, *locksAfter)) {
        bytes += FormatActivityLine(checkpoint);
      }
    }
    ActivityEvent index;
    if (auto ec = FilesIndexLine(ops, handle.get(), status.size, start, bytes, lines, index)) {
      return ec;
    }
    if (std::string line = FormatActivityLine(index); line.size() <= kMostLineBytes) {
      bytes += line;
    }
  }
  if (auto ec = ops.Write(handle.get(), bytes.data(), bytes.size())) return ec;
  if (auto ec = ops.Sync(handle.get())) return ec;
  if (auto ec = handle.Close()) return ec;
  if (created) return ops.SyncDirectory(dir);
  return {};
}

Status AppendActivity(const std::string& projectPath, const std::vector<ActivityEvent>& events,
                      const std::vector<std::pair<std::string, std::string>>* locksAfter) {
  ActivityLines lines;
  for (const ActivityEvent& event : events) lines.Add(event);
  return AppendActivity(projectPath, lines, locksAfter);
}

Status AppendActivity(const std::string& projectPath, const ActivityLines& lines,
                      const std::vector<std::pair<std::string, std::string>>* locksAfter) {
  if (const std::error_code error = AppendLines(projectPath, lines, locksAfter)) {
    return Status::Failed("The activity journal " + ActivityPath(projectPath) +
                              " could not be written: " + error.message(),
                          error);
  }
  return Status::Ok();
}

std::string_view RawActivityField(std::string_view line, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) return {};
    start = tab + 1;
  }
  const std::size_t end = line.find('\t', start);
  return line.substr(start, end == std::string_view::npos ? line.size() - start : end - start);
}

// The journal of projectPath open for reading, its size in size; a missing journal leaves
// handle closed and is no error.
[[nodiscard]] static std::error_code OpenJournal(const std::string& projectPath, FileHandle& handle,
                                                 std::uint64_t& size) {
  FileOps& ops = Fs();
  if (auto ec = handle.Open(ops, ActivityPath(projectPath),
                            kOpenRead | kOpenNoFollow | kOpenNonBlocking)) {
    return ec == std::errc::no_such_file_or_directory ? std::error_code() : ec;
  }
  FileStatus status;
  if (auto ec = ops.Status(handle.get(), status)) return ec;
  if (status.kind != FileKind::Regular) return std::make_error_code(std::errc::invalid_argument);
  size = status.size;
  return {};
}

[[nodiscard]] static std::error_code ReadBackward(
    const std::string& projectPath, const std::function<bool(const ActivityEvent&)>& each,
    const std::function<bool(std::string_view line)>& wanted) {
  FileHandle handle;
  std::uint64_t size = 0;
  if (auto ec = OpenJournal(projectPath, handle, size); ec || handle.get() < 0) return ec;
  return ReadLinesBackward(Fs(), handle.get(), 0, size,
                           [&](std::string_view line, std::uint64_t begin, std::uint64_t end) {
                             if (wanted && !wanted(line)) return true;
                             std::optional<ActivityEvent> event = ParseActivityLine(line);
                             if (!event) return true;
                             event->begin = begin;
                             event->end = end;
                             return each(*event);
                           });
}

static Status ReadFailure(const std::string& projectPath, std::error_code error) {
  return Status::Failed(
      "The activity journal " + ActivityPath(projectPath) + " cannot be read: " + error.message(),
      error);
}

Status ReadActivityBackward(const std::string& projectPath,
                            const std::function<bool(const ActivityEvent&)>& each,
                            const std::function<bool(std::string_view line)>& wanted) {
  if (const std::error_code error = ReadBackward(projectPath, each, wanted)) {
    return ReadFailure(projectPath, error);
  }
  return Status::Ok();
}

std::unordered_map<std::string, LockDetail> ReadLockDetails(
    const std::string& projectPath, const std::vector<std::pair<std::string, std::string>>& locks,
    Status* error) {
  std::unordered_map<std::string, LockDetail> details;
  std::size_t open = 0;
  for (const auto& [key, user] : locks) {
    LockDetail& detail = details[key];
    detail.user = user;
    ++open;
  }
  if (open == 0) return details;
  std::unordered_map<std::string, bool> decided;
  // Views into the keys of locks, which outlive the reading.
  std::unordered_set<std::string_view> files;
  for (const auto& [key, user] : locks) {
    const std::optional<RevisionKeyParts> parts = SplitRevisionKey(key);
    files.insert(parts ? parts->file : std::string_view(key));
  }
  const auto wanted = [&](std::string_view line) {
    const std::string_view file = RawActivityField(line, 5);
    // An escaped name is judged by the parser.
    if (files.count(file) != 0 || file.find('\\') != std::string_view::npos) return true;
    const std::string_view what = RawActivityField(line, 4);
    return what == "locks" || what == "requests";
  };
  // A request for the lock of detail, newer than what was taken already from the same user.
  const auto addRequest = [](LockDetail& detail, const ActivityEvent& event) {
    for (const LockRequest& request : detail.requests) {
      if (request.user == event.user) return;
    }
    detail.requests.push_back({event.user, event.host, event.time, event.text, event.begin});
  };
  Status read = ReadActivityBackward(
      projectPath,
      [&](const ActivityEvent& event) {
        if (event.kind == ActivityKind::Requests) {
          // The requests before the checkpoint that follows (read next): they stand for the
          // locks that the checkpoint names; requests of other locks are sorted out below.
          for (const auto& [key, user, offset] : CheckpointTriples(event.text)) {
            const auto found = details.find(key);
            if (found == details.end() || decided[key]) continue;
            const std::optional<ActivityEvent> request = EventAt(projectPath, offset);
            if (request && request->kind == ActivityKind::Request && request->Key() == key &&
                request->user == user && request->holder == found->second.user) {
              addRequest(found->second, *request);
            }
          }
          return true;
        }
        if (event.kind == ActivityKind::Locks) {
          std::unordered_map<std::string, std::pair<std::string, std::uint64_t>> held;
          for (auto& [key, user, offset] : CheckpointTriples(event.text)) {
            held[key] = {std::move(user), offset};
          }
          for (auto& [key, detail] : details) {
            if (decided[key]) continue;
            const auto found = held.find(key);
            if (found != held.end() && found->second.first == detail.user) {
              const auto checkOut = CheckOutAt(projectPath, found->second.second, key, detail.user);
              if (!checkOut) continue;  // not what the checkpoint says: look further back
              detail.known = true;
              detail.host = checkOut->host;
              detail.since = checkOut->time;
              detail.comment = checkOut->text;
              detail.offset = checkOut->begin;
            }
            // Else it was not held at the checkpoint, and no check-out of it came since: it was
            // taken without a journal.
            decided[key] = true;
            --open;
          }
          return open > 0;
        }
        if (event.kind != ActivityKind::CheckOut && event.kind != ActivityKind::Unlock &&
            event.kind != ActivityKind::Break && event.kind != ActivityKind::CheckIn &&
            event.kind != ActivityKind::Request) {
          return true;
        }
        const std::string key = event.Key();
        const auto found = details.find(key);
        if (found == details.end() || decided[key]) return true;
        LockDetail& detail = found->second;
        if (event.kind == ActivityKind::Request) {
          if (event.holder == detail.user) addRequest(detail, event);
          return true;
        }
        if (event.kind == ActivityKind::CheckOut && event.user == detail.user) {
          detail.known = true;
          detail.host = event.host;
          detail.since = event.time;
          detail.comment = event.text;
          detail.offset = event.begin;
        }
        // A check-out by another user, or a release, after which the lock was taken unjournalled:
        // older events cannot explain it.
        decided[key] = true;
        return --open > 0;
      },
      wanted);
  // A checkpoint's requests made against an earlier lock of the same holder are not this one's.
  for (auto& [key, detail] : details) {
    if (detail.known) {
      std::erase_if(detail.requests,
                    [&](const LockRequest& request) { return request.offset < detail.offset; });
    }
  }
  if (error) *error = std::move(read);
  return details;
}

// Calls each for the events of the journal of projectPath that may be check-ins of fileName,
// newest first, until it returns false: the lines back to the newest "files" index, then the
// parts of the segments that the indexes say may hold the name, hopping from index to index;
// from an index that is not to be believed (or the first), the rest plainly back to the start.
[[nodiscard]] static std::error_code ReadCheckInsBackward(
    const std::string& projectPath, const std::string& fileName,
    const std::function<bool(const ActivityEvent&)>& each) {
  FileOps& ops = Fs();
  FileHandle handle;
  std::uint64_t size = 0;
  if (auto ec = OpenJournal(projectPath, handle, size); ec || handle.get() < 0) return ec;
  const int fd = handle.get();
  bool stopped = false;
  const auto take = [&](std::string_view line, std::uint64_t begin, std::uint64_t end) {
    // An escaped name is judged by the parser.
    const std::string_view file = RawActivityField(line, 5);
    if (file != fileName && file.find('\\') == std::string_view::npos) return true;
    std::optional<ActivityEvent> event = ParseActivityLine(line);
    if (!event) return true;
    event->begin = begin;
    event->end = end;
    stopped = !each(*event);
    return !stopped;
  };
  std::optional<FilesIndex> index;
  std::error_code ec = ReadLinesBackward(
      ops, fd, 0, size, [&](std::string_view line, std::uint64_t begin, std::uint64_t end) {
        index = IndexOfLine(line, begin);
        return !index && take(line, begin, end);
      });
  if (ec || stopped || !index) return ec;
  const std::pair<std::uint64_t, std::uint64_t> hashes = NameHashes(fileName);
  while (true) {
    for (std::size_t i = index->parts.size(); i-- > 0;) {
      const IndexPart& part = index->parts[i];
      if (!MayHold(*index, part, hashes)) continue;
      const std::uint64_t end =
          i + 1 < index->parts.size() ? index->parts[i + 1].begin : index->lineBegin;
      ec = ReadLinesBackward(ops, fd, part.begin, end, take);
      if (ec || stopped) return ec;
    }
    // Offsets only ever go down: the hops end.
    std::optional<FilesIndex> previous;
    if (index->previous) previous = IndexAt(ops, fd, *index->previous, index->begin);
    if (!previous) return ReadLinesBackward(ops, fd, 0, index->begin, take);
    index = std::move(previous);
  }
}

std::unordered_map<std::string, ActivityEvent> ReadCheckIns(
    const std::string& projectPath, const std::string& fileName,
    const std::vector<std::string>& versions, Status* error) {
  std::unordered_map<std::string, ActivityEvent> found;
  std::unordered_map<std::string, bool> wanted;
  for (const std::string& version : versions) wanted.emplace(version, true);
  // A revision file older than the journal's first event was checked in before the journal
  // began (a project of an older release): no line is about it, and looking for one would read
  // the whole journal in vain on every look at the history. The margin allows for the clocks of
  // the machines that share the archive. (A revision copied since, which is newer than its
  // check-in, is looked for as any other.)
  constexpr std::int64_t kClockMarginSeconds = 24 * 3600;
  if (const std::optional<std::int64_t> start = JournalStart(projectPath)) {
    const std::string archive = DirectoryPart(projectPath);
    std::erase_if(wanted, [&](const auto& entry) {
      FileStatus revision;
      return Fs().PathStatus(archive + fileName + "@" + entry.first, false, revision) ==
                 std::error_code() &&
             revision.kind == FileKind::Regular &&
             revision.modifiedNs / 1000000000 + kClockMarginSeconds < *start;
    });
  }
  std::size_t open = wanted.size();
  Status read;
  if (open > 0) {
    const std::error_code failed =
        ReadCheckInsBackward(projectPath, fileName, [&](const ActivityEvent& event) {
          if (event.kind != ActivityKind::CheckIn || event.file != fileName) return true;
          if (!wanted.count(event.version) || found.count(event.version)) return true;
          found.emplace(event.version, event);
          return --open > 0;
        });
    if (failed) read = ReadFailure(projectPath, failed);
  }
  if (error) *error = std::move(read);
  return found;
}

std::unordered_map<std::string, std::string> ReadWorkBases(
    const std::string& projectPath, const std::string& user,
    const std::vector<std::string>& fileNames, Status* error) {
  std::unordered_map<std::string, std::string> found;
  std::unordered_set<std::string> open(fileNames.begin(), fileNames.end());
  Status read;
  if (!open.empty() && !user.empty()) {
    read = ReadActivityBackward(
        projectPath,
        [&](const ActivityEvent& event) {
          const bool byUser = event.user == user && (event.kind == ActivityKind::CheckOut ||
                                                     event.kind == ActivityKind::CopyOut ||
                                                     event.kind == ActivityKind::CheckIn);
          const bool ofUsersLock = event.holder == user && (event.kind == ActivityKind::Unlock ||
                                                            event.kind == ActivityKind::Break);
          if ((!byUser && !ofUsersLock) || !open.count(event.file)) return true;
          found.emplace(event.file, event.version);
          open.erase(event.file);
          return !open.empty();
        },
        [&](std::string_view line) {
          const std::string_view file = RawActivityField(line, 5);
          return file.find('\\') != std::string_view::npos || open.count(std::string(file)) > 0;
        });
  }
  if (error) *error = std::move(read);
  return found;
}

std::string DescribeLockDetail(const LockDetail& detail, std::int64_t now) {
  if (!detail.known) return {};
  std::string text = "since " + LocalTimeAndAgo(detail.since, now) + ", on " + detail.host;
  if (!detail.comment.empty()) text += ", reason: " + detail.comment;
  return text;
}

std::string DescribeLockRequests(const LockDetail& detail) {
  if (detail.requests.empty()) return {};
  std::string text = "requested by ";
  for (std::size_t i = 0; i < detail.requests.size(); ++i) {
    const LockRequest& request = detail.requests[i];
    if (i) text += ", ";
    text += request.user;
    if (!request.reason.empty()) text += " (" + request.reason + ")";
  }
  return text;
}

std::string LockRequesters(const LockDetail& detail) {
  std::string text;
  for (const LockRequest& request : detail.requests) {
    text += (text.empty() ? "" : ", ") + request.user;
  }
  return text;
}

ActivityEvent ProjectLockBreakEvent(const std::string& projectPath, const std::string& user,
                                    const std::string& holderUser,
                                    const std::string& holderDescription) {
  ActivityEvent event;
  event.time = NowUtcText();
  event.user = user;
  event.host = ThisProcess().host;
  event.kind = ActivityKind::BreakLock;
  event.file = NamePart(projectPath);
  event.holder = holderUser;
  event.text = holderDescription;
  return event;
}

std::string RequestNoticeText(const ActivityEvent& event, std::int64_t now) {
  std::string text =
      event.user + " asks for your lock on " + event.Key() + " at " + LocalTimeAndAgo(event.time, now);
  if (!event.text.empty()) text += ": " + event.text;
  return text;
}

std::string DescribeLockDetail(const LockDetail& detail) {
  return DescribeLockDetail(detail, NowSeconds());
}

std::string BreakNoticeText(const ActivityEvent& event, std::int64_t now) {
  std::string text = "your lock on " + event.Key() + " was removed by " + event.user + " at " +
                     LocalTimeAndAgo(event.time, now);
  if (!event.text.empty()) text += ": " + event.text;
  return text;
}

namespace {

// The file of the notice marks: beside the user's settings file, never in the shared archive.
std::string NoticeFilePath() {
  return DirectoryPart(SettingsFilePath()) + "vok-notices.ini";
}

// A key for (project, user) that any path and name can have: FNV-1a 64 in hexadecimal.
std::string NoticeKey(const std::string& projectPath, const std::string& user) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const char c : projectPath + '\n' + user) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

constexpr char kNoticeSection[] = "Shown";
constexpr char kRequestSection[] = "Requests";
// The most requests remembered for one project and user; the oldest are forgotten first (a
// lock let go by a program that writes no journal never answers its requests).
constexpr std::size_t kMostRememberedRequests = 100;

// Bytes that would break the list apart, or that the settings file's code page cannot hold, as
// "%XX".
std::string Encoded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A remembered request: "<key> <holder> <journal size>", the first two encoded.
struct Remembered {
  std::string entry;  // as stored
  std::string key;
  std::string holder;
  std::uint64_t after = 0;
};

std::vector<Remembered> ReadRemembered(const IniFile& marks, const std::string& noticeKey) {
  std::vector<Remembered> found;
  const std::string text = marks.ReadString(kRequestSection, noticeKey, "");
  std::vector<std::string> words;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t blank = text.find(' ', from);
    const std::size_t end = blank == std::string::npos ? text.size() : blank;
    if (end > from) words.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  for (std::size_t i = 0; i + 2 < words.size(); i += 3) {
    if (!AllDigits(words[i + 2]) || words[i + 2].size() > 19) continue;
    try {
      found.push_back({words[i] + ' ' + words[i + 1] + ' ' + words[i + 2], Decoded(words[i]),
                       Decoded(words[i + 1]), std::stoull(words[i + 2])});
    } catch (const std::exception&) {
      // A damaged entry is forgotten.
    }
  }
  return found;
}

void WriteRemembered(IniFile& marks, const std::string& noticeKey,
                     const std::vector<Remembered>& entries) {
  std::string text;
  for (const Remembered& entry : entries) text += (text.empty() ? "" : " ") + entry.entry;
  if (text.empty()) {
    marks.DeleteKey(kRequestSection, noticeKey);
  } else {
    marks.WriteString(kRequestSection, noticeKey, text);
  }
}

}  // namespace

BreakNotices PendingBreakNotices(const std::string& projectPath, const std::string& user) {
  BreakNotices notices;
  if (user.empty()) return notices;
  FileStatus status;
  if (Fs().PathStatus(ActivityPath(projectPath), false, status) ||
      status.kind != FileKind::Regular) {
    return notices;
  }
  std::uint64_t shown = 0;
  std::vector<Remembered> remembered;
  try {
    const IniFile marks(NoticeFilePath());
    const std::string noticeKey = NoticeKey(projectPath, user);
    const std::string text = marks.ReadString(kNoticeSection, noticeKey, "");
    if (AllDigits(text) && text.size() <= 19) shown = std::stoull(text);
    remembered = ReadRemembered(marks, noticeKey);
  } catch (const std::exception&) {
  }
  // A journal shorter than the mark was replaced: everything in it is new.
  if (shown > status.size) shown = 0;
  std::vector<ActivityEvent> breaks, requests;
  // The remembered requests answered, by index: the oldest release after each (read last).
  std::unordered_map<std::size_t, ActivityEvent> answered;
  // The keys of user's locks let go since the event in hand (newer events are read first): a
  // request for one of them needs no notice any more.
  std::unordered_set<std::string> released;
  std::uint64_t newest = shown;
  // Only the lines after the mark, and of them only releases and requests are parsed: every
  // command looks, and most lines are of other kinds.
  const auto look = [&](const ActivityEvent& event) {
    if (event.end <= shown) return false;
    const bool release = event.kind == ActivityKind::Break || event.kind == ActivityKind::Unlock;
    if (event.kind == ActivityKind::Break && event.holder == user) breaks.push_back(event);
    if (release && event.holder == user) released.insert(event.Key());
    if (event.kind == ActivityKind::Request && event.holder == user && event.user != user &&
        !released.count(event.Key())) {
      requests.push_back(event);
    }
    if (release) {
      for (std::size_t i = 0; i < remembered.size(); ++i) {
        const Remembered& entry = remembered[i];
        if (entry.key == event.Key() && entry.holder == event.holder &&
            event.begin >= entry.after) {
          answered.insert_or_assign(i, event);
        }
      }
    }
    return true;
  };
  // A journal that cannot be read (all or in part) gives the notices found before the trouble;
  // the commands that show lock details say that it cannot be read.
  FileHandle handle;
  std::uint64_t size = 0;
  if (!OpenJournal(projectPath, handle, size) && handle.get() >= 0) {
    static_cast<void>(
        ReadLinesBackward(Fs(), handle.get(), shown, size,
                          [&](std::string_view line, std::uint64_t begin, std::uint64_t end) {
                            newest = std::max(newest, end);
                            const std::string_view what = RawActivityField(line, 4);
                            if (what != "break" && what != "unlock" && what != "request")
                              return true;
                            std::optional<ActivityEvent> event = ParseActivityLine(line);
                            if (!event) return true;
                            event->begin = begin;
                            event->end = end;
                            return look(*event);
                          }));
  }
  const std::int64_t now = NowSeconds();
  for (auto it = breaks.rbegin(); it != breaks.rend(); ++it) {
    notices.texts.push_back(BreakNoticeText(*it, now));
  }
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    notices.requested.push_back(RequestNoticeText(*it, now));
  }
  for (std::size_t i = 0; i < remembered.size(); ++i) {
    const auto found = answered.find(i);
    if (found == answered.end()) continue;
    const ActivityEvent& release = found->second;
    notices.answered.push_back(remembered[i].entry);
    if (release.user == user) continue;  // let go by the user who asked: nothing to tell
    const char* how = release.user == release.holder ? "unlocked by " : "its lock was removed by ";
    notices.freed.push_back(release.Key() + ", which you asked for, is free: " + how +
                            release.user + " at " + LocalTimeAndAgo(release.time, now));
  }
  // Nothing to say and little looked at: the mark stays, which spares a write of the file.
  if (notices.empty() && notices.answered.empty() && newest - shown < kMarkRefreshBytes) {
    newest = shown;
  }
  notices.mark = newest;
  return notices;
}

void MarkNoticesShown(const std::string& projectPath, const std::string& user,
                      const BreakNotices& notices) {
  MarkNoticesShown(projectPath, user, notices.mark);
  if (user.empty() || notices.answered.empty()) return;
  try {
    IniFile marks(NoticeFilePath());
    const std::string noticeKey = NoticeKey(projectPath, user);
    std::vector<Remembered> entries = ReadRemembered(marks, noticeKey);
    std::erase_if(entries, [&](const Remembered& entry) {
      return std::find(notices.answered.begin(), notices.answered.end(), entry.entry) !=
             notices.answered.end();
    });
    WriteRemembered(marks, noticeKey, entries);
  } catch (const std::exception&) {
    // Told again next time rather than a command that fails over it.
  }
}

void RememberLockRequest(const std::string& projectPath, const std::string& user,
                         const std::string& key, const std::string& holder,
                         std::uint64_t journalSize) {
  if (user.empty()) return;
  try {
    IniFile marks(NoticeFilePath());
    const std::string noticeKey = NoticeKey(projectPath, user);
    std::vector<Remembered> entries = ReadRemembered(marks, noticeKey);
    // A second request for the same lock replaces the first: one answer is enough.
    std::erase_if(entries, [&](const Remembered& entry) {
      return entry.key == key && entry.holder == holder;
    });
    entries.push_back({Encoded(key) + ' ' + Encoded(holder) + ' ' + std::to_string(journalSize),
                       key, holder, journalSize});
    if (entries.size() > kMostRememberedRequests) {
      entries.erase(
          entries.begin(),
          entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - kMostRememberedRequests));
    }
    WriteRemembered(marks, noticeKey, entries);
  } catch (const std::exception&) {
    // The request stands in the journal; only its answer is not told.
  }
}

void MarkNoticesShown(const std::string& projectPath, const std::string& user, std::uint64_t mark) {
  if (user.empty() || mark == 0) return;
  try {
    IniFile marks(NoticeFilePath());
    const std::string key = NoticeKey(projectPath, user);
    if (marks.ReadString(kNoticeSection, key, "") == std::to_string(mark)) return;
    marks.WriteString(kNoticeSection, key, std::to_string(mark));
  } catch (const std::exception&) {
    // A notice shown again is better than a command that fails over it.
  }
}

}  // namespace vok
