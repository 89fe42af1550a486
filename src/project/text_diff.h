// Line comparison of two texts and its unified form: what `vok-cli diff` prints and what the
// compare window shows.
//
// Lines are compared byte for byte, their line end included: a line ending in CR LF differs from
// the same line ending in LF, and a last line without a line end differs from the same line with
// one (the unified form then says "\ No newline at end of file"). The shortest edit script comes
// from the diff template library (dtl); before it runs, the common beginning and end are set
// aside and so are the lines that occur on one side only (they can never be common), which keeps
// files of 100,000 lines well under a second also when most of their lines changed.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vok {

// Whether bytes are no text to compare by lines: they hold a zero byte.
bool LooksBinary(std::string_view bytes);

// How the lines of a text end.
enum class LineEnds { None, Lf, CrLf, Mixed };
LineEnds LineEndsOf(std::string_view bytes);
// "LF", "CRLF", "mixed" or "" for None.
const char* LineEndsName(LineEnds ends);

enum class DiffKind { Context, Removed, Added };

struct DiffLine {
  DiffKind kind = DiffKind::Context;
  std::size_t oldLine = 0;  // 1-based line number in the old text; 0 for an added line
  std::size_t newLine = 0;  // 1-based line number in the new text; 0 for a removed line
  std::string_view text;    // the line without its "\n" (a CR before it stays)
  bool newline = true;      // false: the last line of its text, without a line end
};

// A run of changes with its context; the numbers as the hunk header gives them.
struct DiffHunk {
  std::size_t oldStart = 0, oldCount = 0;
  std::size_t newStart = 0, newCount = 0;
  std::vector<DiffLine> lines;
};

struct TextDiff {
  bool binary = false;     // either side looks binary: no hunks
  bool identical = false;  // the bytes are equal
  std::vector<DiffHunk> hunks;
  LineEnds oldEnds = LineEnds::None;
  LineEnds newEnds = LineEnds::None;
  std::size_t added = 0, removed = 0;  // lines
};

// Compares oldText with newText; each hunk holds up to context unchanged lines on either side of
// its changes, and hunks whose context would touch are joined. Within a run of changes the
// removed lines come before the added ones. The result's texts point into oldText and newText,
// which must outlive it.
TextDiff CompareTexts(std::string_view oldText, std::string_view newText, std::size_t context = 3);

// Every line of both texts in order: the whole of them with their changes, as the compare
// window shows them (context without limit).
TextDiff CompareWhole(std::string_view oldText, std::string_view newText);

// "@@ -l,s +l,s @@" of a hunk (",s" left out when s is 1, l the line before when s is 0).
std::string HunkHeader(const DiffHunk& hunk);

// Writes the unified form: "--- oldLabel", "+++ newLabel", then the hunks. Nothing for identical
// texts; for binary ones the line "Binary files <old> and <new> differ". With colour the lines
// get ANSI colours (headers bold, hunk headers cyan, removed red, added green).
void WriteUnified(std::ostream& out, const TextDiff& diff, const std::string& oldLabel,
                  const std::string& newLabel, bool colour);

}  // namespace vok
