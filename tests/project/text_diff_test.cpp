// The line comparison: the unified form of the edge cases, and that every script it makes turns
// the old text into the new one.
#include "project/text_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace {

std::string Unified(const std::string& a, const std::string& b, size_t context = 3) {
  std::ostringstream out;
  vok::WriteUnified(out, vok::CompareTexts(a, b, context), "a@1.0", "a", false);
  return out.str();
}

// The texts a whole comparison stands for, put together again from its lines.
std::pair<std::string, std::string> Sides(const vok::TextDiff& diff) {
  std::string oldText, newText;
  for (const vok::DiffHunk& hunk : diff.hunks) {
    for (const vok::DiffLine& line : hunk.lines) {
      std::string text(line.text);
      if (line.newline) text += '\n';
      if (line.kind != vok::DiffKind::Added) oldText += text;
      if (line.kind != vok::DiffKind::Removed) newText += text;
    }
  }
  return {oldText, newText};
}

struct Case {
  const char* name;
  std::string oldText, newText;
  size_t context;
  std::string expected;
};

TEST(TextDiff, UnifiedFormOfTheEdgeCases) {
  const Case cases[] = {
      {"both empty", "", "", 3, ""},
      {"identical", "a\nb\n", "a\nb\n", 3, ""},
      {"from empty", "", "x\ny\n", 3, "--- a@1.0\n+++ a\n@@ -0,0 +1,2 @@\n+x\n+y\n"},
      {"to empty", "x\n", "", 3, "--- a@1.0\n+++ a\n@@ -1 +0,0 @@\n-x\n"},
      {"final newline added", "a\nb", "a\nb\n", 3,
       "--- a@1.0\n+++ a\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"final newline removed", "a\nb\n", "a\nc", 3,
       "--- a@1.0\n+++ a\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n\\ No newline at end of file\n"},
      {"CRLF against LF", "a\r\nb\r\n", "a\nb\n", 3,
       "--- a@1.0\n+++ a\n@@ -1,2 +1,2 @@\n-a\r\n-b\r\n+a\n+b\n"},
      {"one line changed, removed before added", "1\n2\n3\n", "1\nx\n3\n", 3,
       "--- a@1.0\n+++ a\n@@ -1,3 +1,3 @@\n 1\n-2\n+x\n 3\n"},
      {"no context", "1\n2\n3\n4\n", "1\nx\n3\n4\ny\n", 0,
       "--- a@1.0\n+++ a\n@@ -2 +2 @@\n-2\n+x\n@@ -4,0 +5 @@\n+y\n"},
      // Changes six lines apart share a hunk with three lines of context, not with two.
      {"hunks joined", "1\n2\n3\n4\n5\n6\n7\n8\n", "x\n2\n3\n4\n5\n6\n7\ny\n", 3,
       "--- a@1.0\n+++ a\n@@ -1,8 +1,8 @@\n-1\n+x\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+y\n"},
      {"hunks apart", "1\n2\n3\n4\n5\n6\n7\n8\n", "x\n2\n3\n4\n5\n6\n7\ny\n", 2,
       "--- a@1.0\n+++ a\n@@ -1,3 +1,3 @@\n-1\n+x\n 2\n 3\n@@ -6,3 +6,3 @@\n 6\n 7\n-8\n+y\n"},
      {"binary", std::string("a\0b", 3), std::string("a\0c", 3), 3,
       "Binary files a@1.0 and a differ\n"},
      {"binary and the same", std::string("\0", 1), std::string("\0", 1), 3, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Unified(c.oldText, c.newText, c.context), c.expected) << c.name;
  }
}

TEST(TextDiff, CountsLineEndsAndBinary) {
  const vok::TextDiff diff = vok::CompareTexts("a\r\nb\r\n", "a\nb\r\n");
  EXPECT_EQ(diff.oldEnds, vok::LineEnds::CrLf);
  EXPECT_EQ(diff.newEnds, vok::LineEnds::Mixed);
  EXPECT_EQ(diff.removed, 1u);
  EXPECT_EQ(diff.added, 1u);
  EXPECT_EQ(vok::LineEndsOf("no end"), vok::LineEnds::None);
  EXPECT_TRUE(vok::CompareTexts(std::string("\0", 1), "text\n").binary);
  EXPECT_FALSE(vok::CompareTexts("caf\xc3\xa9\n", "\xe9t\xe9\n").binary);
}

TEST(TextDiff, ColoursOnlyWhenAsked) {
  std::ostringstream plain, coloured;
  const vok::TextDiff diff = vok::CompareTexts("a\n", "b\n");
  vok::WriteUnified(plain, diff, "x", "y", false);
  vok::WriteUnified(coloured, diff, "x", "y", true);
  EXPECT_EQ(plain.str().find('\x1b'), std::string::npos);
  EXPECT_NE(coloured.str().find("\x1b[31m-a\x1b[0m"), std::string::npos);
  EXPECT_NE(coloured.str().find("\x1b[32m+b\x1b[0m"), std::string::npos);
}

// Random texts over a small alphabet of lines (so that many lines repeat, and some occur on one
// side only), changed in random places: the whole comparison gives both texts back, its counts
// agree with its lines, and the hunks of the short form cover every change.
TEST(TextDiff, EveryScriptGivesBothTextsBack) {
  std::mt19937 random(7);
  auto text = [&](size_t lines) {
    std::string t;
    for (size_t i = 0; i < lines; ++i) t += "line " + std::to_string(random() % 12) + "\n";
    if (random() % 3 == 0 && !t.empty()) t.pop_back();  // no final newline
    return t;
  };
  for (int round = 0; round < 300; ++round) {
    const std::string a = text(random() % 40);
    std::string b = a;
    for (int edits = static_cast<int>(random() % 6); edits > 0; --edits) {
      const size_t at = b.empty() ? 0 : random() % b.size();
      if (random() % 2) {
        b.insert(at, "new " + std::to_string(random() % 5) + "\n");
      } else {
        b.erase(at, random() % 12);
      }
    }
    const vok::TextDiff whole = vok::CompareWhole(a, b);
    EXPECT_EQ(Sides(whole), std::make_pair(a, b)) << "round " << round;
    size_t added = 0, removed = 0;
    for (const vok::DiffLine& line :
         whole.hunks.empty() ? std::vector<vok::DiffLine>() : whole.hunks[0].lines) {
      added += line.kind == vok::DiffKind::Added;
      removed += line.kind == vok::DiffKind::Removed;
    }
    EXPECT_EQ(added, whole.added);
    EXPECT_EQ(removed, whole.removed);
    const vok::TextDiff shortForm = vok::CompareTexts(a, b, 1);
    size_t changed = 0;
    for (const vok::DiffHunk& hunk : shortForm.hunks) {
      for (const vok::DiffLine& line : hunk.lines) changed += line.kind != vok::DiffKind::Context;
    }
    EXPECT_EQ(changed, whole.added + whole.removed) << "round " << round;
    EXPECT_EQ(shortForm.identical, a == b);
  }
}

}  // namespace
