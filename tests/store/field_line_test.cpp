/*
 * Checks that escaping keeps any text inside one tab-separated field, that damaged escapes are
 * refused, and how a line splits at its tabs.
 */
#include "store/field_line.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

// A literal "%25" must come back as written, so the percent sign itself has to be escaped.
TEST(FieldLineTest, EveryTextComesBackAndStaysInOneField) {
  const std::string texts[] = {"",     "plain",        "100%",    "%25 is not a code here",
                               "a\tb", "two\r\nlines", "%\t\r\n%"};
  for (const std::string& text : texts) {
    const std::string escaped = EscapeField(text);
    EXPECT_EQ(escaped.find_first_of("\t\r\n"), std::string::npos) << text;
    EXPECT_EQ(UnescapeField(escaped), text) << text;
  }
}

TEST(FieldLineTest, DamagedFieldsAreNoText) {
  // A lone or cut-short percent, a code for a character that needs none ("%41") and lowercase hex
  // ("%0a") all give no text.
  for (const char* field : {"%", "%2", "50%", "%41", "%0a"}) {
    EXPECT_FALSE(UnescapeField(field).has_value()) << field;
  }
}

TEST(FieldLineTest, SplitAtEveryTab) {
  using Fields = std::vector<std::string_view>;
  // n tabs give n+1 fields: an empty line is one empty field, and a trailing tab adds an empty
  // last field.
  EXPECT_EQ(SplitFields(""), (Fields{""}));
  EXPECT_EQ(SplitFields("a"), (Fields{"a"}));
  EXPECT_EQ(SplitFields("a\t\tb\t"), (Fields{"a", "", "b", ""}));
}

}  // namespace
}  // namespace vok
