#include "cli/text_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vokcli {
namespace {

// Widths as a terminal shows them, from the C library's Unicode tables; the rows are
// characters a hand-made table got wrong.
TEST(DisplayWidthTest, FollowsTheCLibrary) {
  struct Case {
    const char* text;
    size_t width;
  };
  const Case cases[] = {
      {"", 0},
      {"Unit1.pas", 9},
      {"caf\xc3\xa9", 4},               // precomposed é
      {"cafe\xcc\x81", 4},              // e + combining acute
      {"\xe4\xb8\xad\xe6\x96\x87", 4},  // two CJK ideographs
      {"\xf0\x9f\x9a\x80", 2},          // U+1F680 rocket, outside the emoji ranges once listed
      {"\xe1\x85\xa0", 0},              // U+1160 Hangul jungseong filler: joins the syllable
      {"\xe2\x80\x8b", 0},              // U+200B zero width space
      {"\xd8\xb3\xd9\x8e", 1},          // Arabic letter + fatha (a mark above it)
      {"\xef\xbc\xa1", 2},              // U+FF21 fullwidth A
      {"\xff", 1},                      // not UTF-8: shown as one "?"
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

TEST(TextTableTest, ColumnsLineUpUnderWideAndCombiningCharacters) {
  TextTable table({"File", "Version"});
  table.AddRow({"\xe4\xb8\xad\xe6\x96\x87.pas", "1.0"});
  table.AddRow({"cafe\xcc\x81.pas", "1.1"});
  std::ostringstream out;
  table.Write(out, false);
  EXPECT_EQ(out.str(),
            "File      Version\n"
            "\xe4\xb8\xad\xe6\x96\x87.pas  1.0\n"
            "cafe\xcc\x81.pas  1.1\n");
}

}  // namespace
}  // namespace vokcli
