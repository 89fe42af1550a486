#include "cli/locale_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace vokcli {
namespace {

// Texts into and out of ISO-8859-1: what the set holds crosses unchanged in meaning, what it
// cannot hold shows as "?" (one per column) and is counted, and bytes that are no UTF-8 (names
// from the file system in the locale's set) pass as they are.
TEST(LocaleTextTest, ConvertsBothWays) {
  const LocaleText latin1("ISO-8859-1");
  ASSERT_TRUE(latin1.Converts());
  struct Case {
    const char* name;
    std::string utf8, local;
    std::size_t unshown;
  };
  const Case cases[] = {
      {"ASCII", "Unit1.pas", "Unit1.pas", 0},
      {"letters of the set", "Gr\xC3\xBC\xC3\x9F", "Gr\xFC\xDF", 0},
      {"not in the set", "a\xE2\x86\x92z", "a?z", 1},
      {"wide, not in the set", "\xE4\xB8\xAD.pas", "??.pas", 1},
      {"no UTF-8: as it is", "M\xFCller", "M\xFCller", 0},
      {"cut off at the end", "x\xC3", "x\xC3", 0},
  };
  for (const Case& c : cases) {
    const std::size_t before = latin1.Unshown();
    EXPECT_EQ(latin1.FromUtf8(c.utf8), c.local) << c.name;
    EXPECT_EQ(latin1.Unshown() - before, c.unshown) << c.name;
  }
  EXPECT_EQ(latin1.ToUtf8("Gr\xFC\xDF"), "Gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(latin1.ToUtf8("a\x80z"), "a\xC2\x80z");  // every byte is a character of the set

  // UTF-8 and the ASCII of the C locale pass everything unchanged.
  for (const char* codeset : {"UTF-8", "ANSI_X3.4-1968"}) {
    const LocaleText same(codeset);
    EXPECT_FALSE(same.Converts()) << codeset;
    EXPECT_EQ(same.FromUtf8("a\xE2\x86\x92"), "a\xE2\x86\x92") << codeset;
    EXPECT_EQ(same.ToUtf8("\xF6"), "\xF6") << codeset;
  }
}

// Characters written in pieces (a stream may write a character's bytes in two writes) come out
// whole, in order with what is written past the conversion.
TEST(LocaleTextTest, OutputBufferKeepsCharactersWhole) {
  const LocaleText latin1("ISO-8859-1");
  std::ostringstream sink;
  {
    LocaleOutputBuffer buffer(latin1, sink.rdbuf());
    std::ostream out(&buffer);
    out << "Gr\xC3";
    out << "\xBC\xC3\x9F ";
    out.flush();
    sink << "[raw \xC3\xB6]";
    out << '\xE2' << '\x86' << '\x92' << " x\xE2";  // the last character never completed
  }
  EXPECT_EQ(sink.str(), "Gr\xFC\xDF [raw \xC3\xB6]? x\xE2");
}

}  // namespace
}  // namespace vokcli
