#include "project/text_diff.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace vok {

namespace {

// A line with its "\n" when it has one: two lines are the same exactly when these are equal.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
  }
  return lines;
}

enum class Op : std::uint8_t { Keep, Delete, Add };

enum class SesStep : std::uint8_t { Common, Delete, Add };

// Beyond this many lines on both sides a stretch without anchors is taken as rewritten as a
// whole: the library's time grows with the product of length and difference, and such a
// stretch (a file reordered throughout) would take seconds to give a script hardly shorter.
constexpr size_t kLongestStretch = 20000;

// The edit script of a stretch of numbered lines, by the library.
void StretchScript(const std::uint32_t* a, size_t na, const std::uint32_t* b, size_t nb,
                   std::vector<SesStep>& steps) {
  if (na == 0 || nb == 0 || (na > kLongestStretch && nb > kLongestStretch)) {
    steps.insert(steps.end(), na, SesStep::Delete);
    steps.insert(steps.end(), nb, SesStep::Add);
    return;
  }
  dtl::Diff<std::uint32_t> diff(std::vector<std::uint32_t>(a, a + na),
                                std::vector<std::uint32_t>(b, b + nb));
  diff.onHuge();  // bounds the library's memory on long scripts: it works through them in parts
  diff.compose();
  for (const auto& element : diff.getSes().getSequence()) {
    steps.push_back(element.second.type == dtl::SES_COMMON   ? SesStep::Common
                    : element.second.type == dtl::SES_DELETE ? SesStep::Delete
                                                             : SesStep::Add);
  }
}

// The edit script of two sequences of line numbers that all occur on both sides. Lines found
// exactly once on each side and in the same order on both are taken as common first (the
// longest such chain); the library then compares the stretches between them, which keeps its
// work small where a block of lines moved or much changed.
std::vector<SesStep> KeptScript(const std::vector<std::uint32_t>& a,
                                const std::vector<std::uint32_t>& b) {
  std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> counts;  // a, b
  for (std::uint32_t n : a) ++counts[n].first;
  for (std::uint32_t n : b) ++counts[n].second;
  std::unordered_map<std::uint32_t, size_t> placeInB;
  for (size_t j = 0; j < b.size(); ++j) {
    const auto& c = counts[b[j]];
    if (c.first == 1 && c.second == 1) placeInB[b[j]] = j;
  }
  // (place in a, place in b) of the lines found once on each side, in the order of a.
  std::vector<std::pair<size_t, size_t>> once;
  for (size_t i = 0; i < a.size(); ++i) {
    if (auto found = placeInB.find(a[i]); found != placeInB.end())
      once.emplace_back(i, found->second);
  }
  // The longest chain of them rising in b as well (patience sorting: tails[k] ends the best
  // chain of length k + 1 found so far).
  std::vector<size_t> tails, before(once.size(), SIZE_MAX);
  for (size_t k = 0; k < once.size(); ++k) {
    const auto at =
        std::lower_bound(tails.begin(), tails.end(), once[k].second,
                         [&](size_t t, size_t place) { return once[t].second < place; });
    if (at != tails.begin()) before[k] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(k);
    } else {
      *at = k;
    }
  }
  std::vector<std::pair<size_t, size_t>> anchors;
  for (size_t k = tails.empty() ? SIZE_MAX : tails.back(); k != SIZE_MAX; k = before[k])
    anchors.push_back(once[k]);
  std::reverse(anchors.begin(), anchors.end());
  anchors.emplace_back(a.size(), b.size());  // the end, as the last anchor

  std::vector<SesStep> steps;
  steps.reserve(a.size() + b.size());
  size_t i = 0, j = 0;
  for (const auto& [ai, bj] : anchors) {
    StretchScript(a.data() + i, ai - i, b.data() + j, bj - j, steps);
    if (ai < a.size()) steps.push_back(SesStep::Common);
    i = ai + 1;
    j = bj + 1;
  }
  return steps;
}

// The shortest edit script that turns a into b: Keep advances both, Delete a, Add b.
std::vector<Op> EditScript(const std::vector<std::string_view>& a,
                           const std::vector<std::string_view>& b) {
  const size_t na = a.size(), nb = b.size();
  size_t prefix = 0;
  while (prefix < na && prefix < nb && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < na - prefix && suffix < nb - prefix && a[na - 1 - suffix] == b[nb - 1 - suffix])
    ++suffix;
  const size_t endA = na - suffix, endB = nb - suffix;

  // Each distinct line of the middle parts gets a number; a line found on one side only can
  // never be common, so the library sees only the lines found on both.
  std::unordered_map<std::string_view, std::uint32_t> numbers;
  numbers.reserve((endA - prefix) + (endB - prefix));
  std::vector<std::uint8_t> sides;  // by number: bit 0 on side a, bit 1 on side b
  auto numberOf = [&](std::string_view line, std::uint8_t side) {
    const auto [it, added] = numbers.emplace(line, static_cast<std::uint32_t>(sides.size()));
    if (added) sides.push_back(0);
    sides[it->second] |= side;
    return it->second;
  };
  std::vector<std::uint32_t> idsA, idsB;
  idsA.reserve(endA - prefix);
  idsB.reserve(endB - prefix);
  for (size_t i = prefix; i < endA; ++i) idsA.push_back(numberOf(a[i], 1));
  for (size_t i = prefix; i < endB; ++i) idsB.push_back(numberOf(b[i], 2));
  std::vector<std::uint32_t> keptA, keptB;  // the lines found on both sides
  std::vector<size_t> placeA, placeB;       // where each kept line stands
  for (size_t i = 0; i < idsA.size(); ++i) {
    if (sides[idsA[i]] == 3) {
      keptA.push_back(idsA[i]);
      placeA.push_back(prefix + i);
    }
  }
  for (size_t i = 0; i < idsB.size(); ++i) {
    if (sides[idsB[i]] == 3) {
      keptB.push_back(idsB[i]);
      placeB.push_back(prefix + i);
    }
  }

  std::vector<Op> ops;
  ops.reserve(na + nb);
  ops.insert(ops.end(), prefix, Op::Keep);
  size_t i = prefix, j = prefix;  // the next line of a and of b
  size_t ka = 0, kb = 0;          // the next kept line of a and of b
  auto deleteUpTo = [&](size_t end) {
    for (; i < end; ++i) ops.push_back(Op::Delete);
  };
  auto addUpTo = [&](size_t end) {
    for (; j < end; ++j) ops.push_back(Op::Add);
  };
  for (const SesStep& step : KeptScript(keptA, keptB)) {
    switch (step) {
      case SesStep::Common:
        deleteUpTo(placeA[ka]);
        addUpTo(placeB[kb]);
        ops.push_back(Op::Keep);
        ++ka, ++kb, ++i, ++j;
        break;
      case SesStep::Delete:
        deleteUpTo(placeA[ka++]);
        ops.push_back(Op::Delete);
        ++i;
        break;
      case SesStep::Add:
        addUpTo(placeB[kb++]);
        ops.push_back(Op::Add);
        ++j;
        break;
    }
  }
  deleteUpTo(endA);
  addUpTo(endB);
  ops.insert(ops.end(), suffix, Op::Keep);
  return ops;
}

DiffLine LineOf(DiffKind kind, std::string_view withEnd, size_t oldLine, size_t newLine) {
  DiffLine line;
  line.kind = kind;
  line.oldLine = oldLine;
  line.newLine = newLine;
  line.newline = !withEnd.empty() && withEnd.back() == '\n';
  line.text = line.newline ? withEnd.substr(0, withEnd.size() - 1) : withEnd;
  return line;
}

TextDiff Compare(std::string_view oldText, std::string_view newText, size_t context, bool whole) {
  TextDiff diff;
  diff.identical = oldText == newText;
  diff.oldEnds = LineEndsOf(oldText);
  diff.newEnds = LineEndsOf(newText);
  if (LooksBinary(oldText) || LooksBinary(newText)) {
    diff.binary = true;
    return diff;
  }
  if (diff.identical && !whole) return diff;
  const std::vector<std::string_view> a = SplitLines(oldText);
  const std::vector<std::string_view> b = SplitLines(newText);
  const std::vector<Op> ops =
      diff.identical ? std::vector<Op>(a.size(), Op::Keep) : EditScript(a, b);
  // Lines of a and b before each step of the script.
  std::vector<size_t> oldAt(ops.size() + 1), newAt(ops.size() + 1);
  for (size_t k = 0; k < ops.size(); ++k) {
    oldAt[k + 1] = oldAt[k] + (ops[k] != Op::Add ? 1 : 0);
    newAt[k + 1] = newAt[k] + (ops[k] != Op::Delete ? 1 : 0);
    if (ops[k] == Op::Delete) ++diff.removed;
    if (ops[k] == Op::Add) ++diff.added;
  }

  auto emit = [&](size_t begin, size_t end) {
    DiffHunk hunk;
    hunk.oldStart = oldAt[begin] + 1;
    hunk.oldCount = oldAt[end] - oldAt[begin];
    hunk.newStart = newAt[begin] + 1;
    hunk.newCount = newAt[end] - newAt[begin];
    hunk.lines.reserve(end - begin);
    for (size_t k = begin; k < end;) {
      if (ops[k] == Op::Keep) {
        hunk.lines.push_back(LineOf(DiffKind::Context, a[oldAt[k]], oldAt[k] + 1, newAt[k] + 1));
        ++k;
        continue;
      }
      // A run of changes: its removed lines first, then its added ones.
      size_t runEnd = k;
      while (runEnd < end && ops[runEnd] != Op::Keep) ++runEnd;
      for (size_t r = k; r < runEnd; ++r) {
        if (ops[r] == Op::Delete)
          hunk.lines.push_back(LineOf(DiffKind::Removed, a[oldAt[r]], oldAt[r] + 1, 0));
      }
      for (size_t r = k; r < runEnd; ++r) {
        if (ops[r] == Op::Add)
          hunk.lines.push_back(LineOf(DiffKind::Added, b[newAt[r]], 0, newAt[r] + 1));
      }
      k = runEnd;
    }
    diff.hunks.push_back(std::move(hunk));
  };

  if (whole) {
    if (!ops.empty()) emit(0, ops.size());
    return diff;
  }
  size_t k = 0;
  while (k < ops.size()) {
    while (k < ops.size() && ops[k] == Op::Keep) ++k;
    if (k == ops.size()) break;
    const size_t begin = k > context ? k - context : 0;
    // The hunk goes on while the next change lies within twice the context of the last one.
    size_t lastChange = k;
    size_t scan = k;
    for (;;) {
      while (scan < ops.size() && ops[scan] != Op::Keep) lastChange = scan++;
      size_t next = scan;
      while (next < ops.size() && ops[next] == Op::Keep) ++next;
      if (next == ops.size() || next - scan > 2 * context) break;
      scan = next;
    }
    const size_t end = std::min(ops.size(), lastChange + 1 + context);
    emit(begin, end);
    k = end;
  }
  return diff;
}

void Colour(std::ostream& out, bool colour, const char* code) {
  if (colour) out << code;
}

constexpr char kReset[] = "\x1b[0m";

}  // namespace

bool LooksBinary(std::string_view bytes) {
  return std::memchr(bytes.data(), '\0', bytes.size()) != nullptr;
}

LineEnds LineEndsOf(std::string_view bytes) {
  size_t crlf = 0, lf = 0;
  for (size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
    if (at > 0 && bytes[at - 1] == '\r') {
      ++crlf;
    } else {
      ++lf;
    }
  }
  if (crlf && lf) return LineEnds::Mixed;
  if (crlf) return LineEnds::CrLf;
  if (lf) return LineEnds::Lf;
  return LineEnds::None;
}

const char* LineEndsName(LineEnds ends) {
  switch (ends) {
    case LineEnds::Lf:
      return "LF";
    case LineEnds::CrLf:
      return "CRLF";
    case LineEnds::Mixed:
      return "mixed";
    case LineEnds::None:
      break;
  }
  return "";
}

TextDiff CompareTexts(std::string_view oldText, std::string_view newText, size_t context) {
  return Compare(oldText, newText, context, false);
}

TextDiff CompareWhole(std::string_view oldText, std::string_view newText) {
  return Compare(oldText, newText, std::numeric_limits<size_t>::max() / 4, true);
}

std::string HunkHeader(const DiffHunk& hunk) {
  auto range = [](size_t start, size_t count) {
    if (count == 1) return std::to_string(start);
    return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
  };
  return "@@ -" + range(hunk.oldStart, hunk.oldCount) + " +" + range(hunk.newStart, hunk.newCount) +
         " @@";
}

void WriteUnified(std::ostream& out, const TextDiff& diff, const std::string& oldLabel,
                  const std::string& newLabel, bool colour) {
  if (diff.identical) return;
  if (diff.binary) {
    out << "Binary files " << oldLabel << " and " << newLabel << " differ\n";
    return;
  }
  Colour(out, colour, "\x1b[1m");
  out << "--- " << oldLabel << '\n' << "+++ " << newLabel << '\n';
  Colour(out, colour, kReset);
  for (const DiffHunk& hunk : diff.hunks) {
    Colour(out, colour, "\x1b[36m");
    out << HunkHeader(hunk);
    Colour(out, colour, kReset);
    out << '\n';
    for (const DiffLine& line : hunk.lines) {
      const char* code = line.kind == DiffKind::Removed ? "\x1b[31m"
                         : line.kind == DiffKind::Added ? "\x1b[32m"
                                                        : nullptr;
      if (code) Colour(out, colour, code);
      out << (line.kind == DiffKind::Removed ? '-' : line.kind == DiffKind::Added ? '+' : ' ');
      out.write(line.text.data(), static_cast<std::streamsize>(line.text.size()));
      if (code) Colour(out, colour, kReset);
      out << '\n';
      if (!line.newline) out << "\\ No newline at end of file\n";
    }
  }
}

}  // namespace vok
