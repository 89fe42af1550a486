#include "store/revision.h"

#include "store/codepage.h"
#include "store/error.h"
#include "store/ini_reader.h"
#include "store/project_keys.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vok {

namespace {

// The bytes a text has in the project file; texts Windows-1252 cannot hold keep their UTF-8
// bytes (they never reach the file, so any fixed order serves).
std::string StoredBytes(std::string_view text) {
  if (auto bytes = Utf8ToCp1252(text)) return *std::move(bytes);
  return std::string(text);
}

// The first `count` characters of a UTF-8 text (a character counts once however many bytes it
// takes, as it takes one byte in the file).
std::string_view FirstCharacters(std::string_view text, size_t count) {
  size_t pos = 0;
  for (size_t n = 0; n < count && pos < text.size(); ++n) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return text.substr(0, pos);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The tail of a version is read as a number from at most this many characters.
constexpr size_t kMaxTailCharacters = 999;

}  // namespace

RevisionName SplitRevisionName(std::string_view text) {
  RevisionName result;
  const std::optional<RevisionKeyParts> parts = SplitRevisionKey(text);
  if (!parts) return result;
  std::string_view name = parts->file;
  const auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  result.fileName = std::string(name);
  result.version = std::string(parts->version);
  result.valid = !result.fileName.empty() && !result.version.empty();
  return result;
}

namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  // Texts of ASCII characters have the same bytes in the file, so they need no conversion (the
  // archive list compares a million versions).
  if (IsAscii(a) && IsAscii(b)) {
    const int c = a.compare(b);  // as unsigned bytes, a proper prefix first
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  const std::string x = StoredBytes(a);
  const std::string y = StoredBytes(b);
  const size_t common = std::min(x.size(), y.size());
  const int c = std::memcmp(x.data(), y.data(), common);  // memcmp compares unsigned bytes
  if (c != 0) return c < 0 ? -1 : 1;
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

std::string LatestVersion(const std::vector<std::string>& versions) {
  std::string latest;
  for (const auto& v : versions) {
    if (latest.empty() || CompareVersions(v, latest) > 0) latest = v;
  }
  return latest;
}

bool StrToInt32(std::string_view text, int& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return false;  // no digit at all
  // The magnitude may reach 2^31 for a negative number; anything beyond is out of range.
  const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (magnitude > limit) return false;
  }
  value = negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude))
                   : static_cast<int>(magnitude);
  return true;
}

std::string ProposeNextVersion(const std::vector<std::string>& keys) {
  std::string greatest;
  for (const auto& key : keys) {
    if (CompareVersions(key, greatest) > 0) greatest = key;
  }
  if (greatest.empty()) return {};

  const auto dot = greatest.rfind('.');
  if (dot == std::string::npos) return greatest;  // nothing to count up: proposed unchanged
  const std::string head = greatest.substr(0, dot + 1);
  const std::string tail(
      FirstCharacters(std::string_view(greatest).substr(dot + 1), kMaxTailCharacters));
  int number = 0;
  if (!StrToInt32(tail, number)) {
    throw NoProposal("'" + tail + "' is not a valid integer value",
                     "no next version can be proposed after " + greatest);
  }
  // 32-bit arithmetic: 2147483647 + 1 wraps to -2147483648.
  const auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + 1u);
  return head + std::to_string(next);
}

std::string StripTrailingZeros(std::string_view text) {
  while (!text.empty() && text.back() == '0') text.remove_suffix(1);
  return std::string(text);
}

std::string FindSameVersionNumber(std::string_view version, const IniReader& project,
                                  std::string_view fileName) {
  const std::string stripped = StripTrailingZeros(version);
  if (stripped == version) return {};
  // An empty stripped number ("0", "00") names no key; such versions are check-in's to refuse.
  if (stripped.empty()) return {};
  if (project.ReadString(fileName, stripped, "").empty()) return {};
  return stripped;
}

std::string SameVersionMessage(std::string_view entered, std::string_view recorded) {
  return "Version " + std::string(entered) + " is the same versionnumber as " +
         std::string(recorded);
}

}  // namespace vok
