// Comparing two texts of 100,000 lines (about 4 MB each): CompareTexts, what `vok-cli diff` and
// the compare window run. The target is well under a second for every kind of change.
//
// The old text is a Pascal-like source whose lines repeat as real sources do ("begin", "end;",
// blank lines) beside lines found once. The kinds of change:
//   same             no change at all
//   scattered/N      N% of the lines replaced, at random places
//   inserted/N       N% new lines inserted, at random places
//   block            a block of 5,000 lines moved from the beginning to the end
//   rewritten        every line replaced (nothing in common)
//   reversed         the same lines in the opposite order (the worst case for the algorithm)
//   crlf             every line end changed from LF to CRLF
#include "project/text_diff.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 100000;

std::vector<std::string> SourceLines(unsigned seed) {
  std::mt19937 random(seed);
  static const char* const common[] = {
      "begin", "end;", "", "  inherited;", "  Result := 0;", "var", "  i: Integer;"};
  std::vector<std::string> lines;
  lines.reserve(kLines);
  for (int i = 0; i < kLines; ++i) {
    if (random() % 3 == 0) {
      lines.push_back(common[random() % 7]);
    } else {
      lines.push_back("  Value" + std::to_string(i) + " := Compute(" +
                      std::to_string(random() % 100000) + ", Total" + std::to_string(i % 97) +
                      ");");
    }
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

std::string Changed(const std::string& kind, int percent) {
  std::vector<std::string> lines = SourceLines(1);
  std::mt19937 random(2);
  if (kind == "scattered") {
    for (int i = 0; i < kLines * percent / 100; ++i)
      lines[random() % kLines] = "  // changed " + std::to_string(i);
  } else if (kind == "inserted") {
    for (int i = 0; i < kLines * percent / 100; ++i)
      lines.insert(lines.begin() + random() % lines.size(), "  Added(" + std::to_string(i) + ");");
  } else if (kind == "block") {
    std::rotate(lines.begin(), lines.begin() + 5000, lines.end());
  } else if (kind == "rewritten") {
    lines = SourceLines(3);
    for (std::string& line : lines) line += " // new";
  } else if (kind == "reversed") {
    std::reverse(lines.begin(), lines.end());
  } else if (kind == "crlf") {
    return Join(lines, "\r\n");
  }
  return Join(lines);
}

void Compare(benchmark::State& state, const std::string& kind, int percent) {
  const std::string oldText = Join(SourceLines(1));
  const std::string newText = kind == "same" ? oldText : Changed(kind, percent);
  size_t changed = 0;
  for (auto _ : state) {
    const vok::TextDiff diff = vok::CompareTexts(oldText, newText, 3);
    changed = diff.added + diff.removed;
    benchmark::DoNotOptimize(diff.hunks.data());
  }
  state.counters["lines_changed"] = static_cast<double>(changed);
}

}  // namespace

BENCHMARK_CAPTURE(Compare, same, std::string("same"), 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, scattered_1, std::string("scattered"), 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, scattered_10, std::string("scattered"), 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, inserted_10, std::string("inserted"), 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, block, std::string("block"), 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, rewritten, std::string("rewritten"), 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, reversed, std::string("reversed"), 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, crlf, std::string("crlf"), 0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
