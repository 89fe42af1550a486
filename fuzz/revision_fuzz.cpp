// Revision names, version order, version proposals and number conversion against arbitrary
// texts. Input: lines (split at "\n"); every line is tried as a revision path, a version and a
// number, and all lines together as the keys of one file's section.
#include "fuzz_input.h"
#include "store/error.h"
#include "store/revision.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The decimal reading of text (blanks, a sign, decimal digits only), as a wide number; false
// for any other form. Used to check StrToInt32 where its answer is beyond doubt.
bool DecimalReference(std::string_view text, bool& isDecimal, std::int64_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // Only one sign is taken, and only spaces before it, so "  -12" reads as -12, while "-+1", a tab
  // or a trailing blank reach the digit test and count as not decimal.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Nothing after the blanks and the sign, as in "" or " -", is no number at all.
  if (i == text.size()) {
    isDecimal = false;
    return false;
  }
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      isDecimal = false;
      return false;
    }
    // Growth stops once the magnitude reaches 2^40, far beyond the 32-bit range, so a long run of
    // digits stays out of range without overflowing the wide number.
    if (magnitude < (std::int64_t{1} << 40)) magnitude = magnitude * 10 + (text[i] - '0');
  }
  // "0x" and "x" forms are hexadecimal, not decimal.
  isDecimal = true;
  value = negative ? -magnitude : magnitude;
  // Worked bounds: "-2147483648" is in range, while "2147483648" is decimal but out of range, so
  // the function returns false with isDecimal set to true.
  return value >= INT32_MIN && value <= INT32_MAX;
}

// A text may only fail to split when it has no file name to give before its first @, and a split
// must give a tail of the text before that @ holding no / or @, plus everything after it as the
// version.
void CheckSplit(const std::string& text) {
  const vok::RevisionName r = vok::SplitRevisionName(text);
  const auto at = text.find('@');
  if (!r.valid) {
    // With no @, or with the first @ ending the text, nothing names a version, so a refusal needs
    // no reason.
    if (at == std::string::npos || at + 1 == text.size()) return;
    const std::string head = text.substr(0, at);
    VOK_FUZZ_CHECK(head.empty() || head.back() == '/', "a name with an inner @ did not split: " + text);
    return;
  }
  VOK_FUZZ_CHECK(!r.fileName.empty() && !r.version.empty(), "empty part: " + text);
  VOK_FUZZ_CHECK(r.fileName.find('@') == std::string::npos, "@ in file name: " + text);
  VOK_FUZZ_CHECK(r.fileName.find('/') == std::string::npos, "/ in file name: " + text);
  VOK_FUZZ_CHECK(r.version == text.substr(at + 1), "version is not the text after the first @: " + text);
  const std::string head = text.substr(0, at);
  VOK_FUZZ_CHECK(head.size() >= r.fileName.size() &&
                     head.compare(head.size() - r.fileName.size(), r.fileName.size(), r.fileName) == 0,
                 "file name is not the end of the text before the first @: " + text);
}

// For plain decimal text, the verdict and value of StrToInt32 must match the wide reference, and
// any accepted text, decimal or not, must read back from its own decimal form.
void CheckNumber(const std::string& text) {
  int value = 0;
  const bool ok = vok::StrToInt32(text, value);
  bool isDecimal = false;
  std::int64_t reference = 0;
  const bool inRange = DecimalReference(text, isDecimal, reference);
  if (isDecimal) {
    VOK_FUZZ_CHECK(ok == inRange, "decimal text judged wrongly: " + text);
    if (ok) VOK_FUZZ_CHECK(value == reference, "decimal text read wrongly: " + text);
  }
  if (ok) {
    int again = 0;
    VOK_FUZZ_CHECK(vok::StrToInt32(std::to_string(value), again) && again == value,
                   "number does not read back: " + text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // At most 64 lines are kept, which bounds the pairwise loop below. Because pos may equal the
  // size, a trailing newline adds an empty last line, and empty input gives one empty line.
  while (pos <= all.size() && lines.size() < 64) {
    const auto nl = all.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? all.size() : nl;
    lines.emplace_back(all.substr(pos, end - pos));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }

  for (const std::string& line : lines) {
    CheckSplit(line);
    CheckNumber(line);
    const std::string stripped = vok::StripTrailingZeros(line);
    // For example, "1.200" must strip to "1.2": the result is a prefix that does not end in 0, and
    // only zeros follow it in the line.
    VOK_FUZZ_CHECK(line.compare(0, stripped.size(), stripped) == 0 &&
                       (stripped.empty() || stripped.back() != '0') &&
                       line.find_first_not_of('0', stripped.size()) == std::string::npos,
                   "strip is no prefix of zeros: " + line);
  }

  const std::string latest = vok::LatestVersion(lines);
  for (const std::string& a : lines) {
    VOK_FUZZ_CHECK(vok::CompareVersions(a, a) == 0, "a version differs from itself: " + a);
    // LatestVersion must pick a version that no line outranks, and the inner loop checks that
    // CompareVersions orders each pair the same way both ways round.
    VOK_FUZZ_CHECK(vok::CompareVersions(latest, a) >= 0, "latest is not the greatest: " + a);
    for (const std::string& b : lines) {
      const int ab = vok::CompareVersions(a, b);
      const int ba = vok::CompareVersions(b, a);
      VOK_FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0),
                     "order not antisymmetric: " + a + " / " + b);
    }
  }

  try {
    const std::string next = vok::ProposeNextVersion(lines);
    // When there is no latest version, the form of the proposal is not checked.
    if (!latest.empty()) {
      const auto dot = latest.rfind('.');
      // A version without a dot, such as "7", must be proposed unchanged.
      if (dot == std::string::npos) {
        VOK_FUZZ_CHECK(next == latest, "version without a dot not proposed unchanged: " + latest);
      } else {
        // With a dot, as in "1.4", the proposal keeps "1." and its tail must read as a 32-bit
        // number.
        VOK_FUZZ_CHECK(next.compare(0, dot + 1, latest, 0, dot + 1) == 0,
                       "proposal lost the head: " + latest + " -> " + next);
        int number = 0;
        VOK_FUZZ_CHECK(vok::StrToInt32(next.substr(dot + 1), number),
                       "proposal tail is no number: " + next);
      }
    }
  } catch (const vok::Error&) {
    // A refusal is allowed only when the latest version has a dot, so a refusal with an empty
    // latest version is a finding as well.
    VOK_FUZZ_CHECK(latest.rfind('.') != std::string::npos,
                   "refused a proposal for a version without a dot: " + latest);
  }
  return 0;
}
