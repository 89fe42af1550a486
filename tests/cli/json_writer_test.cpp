#include "cli/json_writer.h"
#include "cli/text_table.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vokcli {
namespace {

TEST(JsonWriterTest, StringsAreEscapedAndValidUtf8) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain 1.0", R"("plain 1.0")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"tab\tnew\nline\rcr", R"("tab\tnew\nline\rcr")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1b[31m", R"("\u001b[31m")"},
      {"\x7f", R"("\u007f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"latin1 \xe9!", R"("latin1 \ufffd!")"},    // a Windows-1252 byte, not UTF-8
      {"cut \xe2\x82", R"("cut \ufffd\ufffd")"},  // a sequence cut short
      {"overlong \xc0\xaf", R"("overlong \ufffd\ufffd")"},
      {"surrogate \xed\xa0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},
      {"too big \xf4\x90\x80\x80", R"("too big \ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

TEST(JsonWriterTest, NestedValuesAreIndentedAndSeparated) {
  std::ostringstream out;
  JsonWriter json(out);
  json.BeginObject();
  json.Member("name", "Demo");
  json.Key("rows");
  json.BeginArray();
  json.BeginObject();
  json.Member("number", std::int64_t{1});
  json.MemberBool("read_only", true);
  json.EndObject();
  json.EndArray();
  json.Key("empty");
  json.BeginArray();
  json.EndArray();
  json.EndObject();
  // An empty array closes on its own line as []; only the last member of each level lacks a comma.
  EXPECT_EQ(out.str(),
            "{\n"
            "  \"name\": \"Demo\",\n"
            "  \"rows\": [\n"
            "    {\n"
            "      \"number\": 1,\n"
            "      \"read_only\": true\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": []\n"
            "}\n");
}

TEST(TextTableTest, TextsThatCouldSteerATerminalArePrintedHarmless) {
  EXPECT_EQ(Printable("Unit1.pas"), "Unit1.pas");
  EXPECT_EQ(Printable("caf\xc3\xa9"), "caf\xc3\xa9");
  // ESC and BEL each become "?" while the harmless text between them stays.
  EXPECT_EQ(Printable("\x1b]0;owned\x07"), "?]0;owned?");
  EXPECT_EQ(Printable("c1 \xc2\x9b"
                      "31m"),
            "c1 ?31m");  // the one-character CSI
  // A byte that is not UTF-8 also becomes a single "?".
  EXPECT_EQ(Printable("bad \xe9"), "bad ?");
}

TEST(TextTableTest, ColumnsAlignByDisplayWidthWithoutTrailingBlanks) {
  TextTable table({"#", "File", "Label"});
  table.AddRow({"1", "caf\xc3\xa9.pas", ""}, Colour::Red);
  table.AddRow({"10", "b.pas", "REL"});
  std::ostringstream plain;
  table.Write(plain, false);
  // File is 8 columns wide, since é counts as one, so Label starts at 10; row 1's empty label
  // leaves no trailing blanks.
  EXPECT_EQ(plain.str(),
            "#   File      Label\n"
            "1   caf\xc3\xa9.pas\n"
            "10  b.pas     REL\n");
  std::ostringstream coloured;
  table.Write(coloured, true);
  // The red code and reset wrap the whole line of row 1, padding included, while the uncoloured
  // row appears bare.
  EXPECT_NE(coloured.str().find("\x1b[31m1   caf\xc3\xa9.pas\x1b[0m\n"), std::string::npos);
  EXPECT_NE(coloured.str().find("\n10  b.pas     REL\n"), std::string::npos);
}

}  // namespace
}  // namespace vokcli
