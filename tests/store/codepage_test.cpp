// Windows-1252 at the file boundary, and the locale's case-insensitive comparisons.
#include "store/codepage.h"
#include "store/sort_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vok {
namespace {

// The input holds each of the 256 byte values once. So every byte, including the five that
// Windows-1252 leaves undefined, must become some UTF-8 text and come back as the same byte.
TEST(Codepage, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
}

TEST(Codepage, Encodes) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string bytes;
  };
  // Each pair must hold both ways. For example, the euro sign U+20AC (three UTF-8 bytes) is the
  // single byte 0x80, and the undefined byte 0x81 travels as the C1 control U+0081.
  const Case cases[] = {
      {"ASCII", "Unit1.pas@1.0", "Unit1.pas@1.0"},
      {"Latin-1 letters", "caf\xC3\xA9 \xC3\x84rger \xC3\xBF", "caf\xE9 \xC4rger \xFF"},
      {"euro sign", "\xE2\x82\xAC", "\x80"},
      {"typographic quotes and dashes", "\xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\x93", "\x93x\x94 \x96"},
      {"S caron, OE, Z caron, Y diaeresis", "\xC5\xA0\xC5\x92\xC5\xBD\xC5\xB8", "\x8A\x8C\x8E\x9F"},
      {"undefined bytes as C1 controls", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D",
       "\x81\x8D\x8F\x90\x9D"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.bytes) << c.name;
    EXPECT_EQ(Cp1252ToUtf8(c.bytes), c.utf8) << c.name;
  }
}

// Characters outside the set and malformed UTF-8 both give std::nullopt. U+0080 is refused because
// byte 0x80 already stands for the euro sign, so it could not come back as itself.
TEST(Codepage, RefusesWhatItCannotHold) {
  struct Case {
    const char* name;
    std::string utf8;
  };
  const Case cases[] = {
      {"arrow", "a\xE2\x86\x92"},
      {"CJK", "\xE4\xB8\xAD"},
      {"emoji", "\xF0\x9F\x98\x80"},
      {"C1 control Windows-1252 uses for a character", "\xC2\x80"},
      {"overlong slash", "\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"truncated sequence", "\xE2\x82"},
      {"lone continuation byte", "\x80"},
      {"invalid lead byte", "\xFF"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), std::nullopt) << c.name;
}

TEST(Codepage, MessageNamesTheText) {
  // Text that is valid UTF-8 is quoted in the message exactly as it was given.
  EXPECT_EQ(NotRepresentableMessage("a\xE2\x86\x92"),
            "Cannot store \"a\xE2\x86\x92\": it holds characters that the file's character set "
            "(Windows-1252) cannot hold");
  // Malformed bytes are shown as the replacement character, never passed on.
  EXPECT_NE(NotRepresentableMessage("x\xFFy").find("x\xEF\xBF\xBDy"), std::string::npos);
}

TEST(TextCompare, CaseIsIgnored) {
  struct Case {
    std::string a, b;
  };
  const Case same[] = {{"LOCKS", "locks"},
                       {"Unit1.PAS", "unit1.pas"},
                       {"\xC3\x84RGER", "\xC3\xA4rger"},  // Ärger
                       {"", ""}};
  for (const Case& c : same) {
    EXPECT_TRUE(SameTextIgnoreCase(c.a, c.b)) << c.a;
    EXPECT_EQ(CompareTextIgnoreCase(c.a, c.b), 0) << c.a;
  }
  // "x\xFF" and "x\xFE" are not valid UTF-8 yet still compare unequal. Swapping the arguments must
  // negate the result exactly, not just flip its sign.
  const Case different[] = {{"a", "b"}, {"a", "ab"}, {"\xC3\xA4", "a"}, {"x\xFF", "x\xFE"}};
  for (const Case& c : different) {
    EXPECT_FALSE(SameTextIgnoreCase(c.a, c.b)) << c.a;
    EXPECT_NE(CompareTextIgnoreCase(c.a, c.b), 0) << c.a;
    EXPECT_EQ(CompareTextIgnoreCase(c.a, c.b), -CompareTextIgnoreCase(c.b, c.a)) << c.a;
  }
}

TEST(TextCompare, SortsWithoutCaseAndBreaksTiesByBytes) {
  // Names that match without case are ordered by their bytes, so "A.pas" (0x41) comes before
  // "a.pas" (0x61). This gives std::sort a strict order even among such names.
  std::vector<std::string> names = {"b.pas", "A.pas", "a.pas", "C.pas", "B.PAS"};
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return LessTextIgnoreCase(a, b); });
  EXPECT_EQ(names, (std::vector<std::string>{"A.pas", "a.pas", "B.PAS", "b.pas", "C.pas"}));
  EXPECT_FALSE(LessTextIgnoreCase("a", "a"));
}

}  // namespace
}  // namespace vok
