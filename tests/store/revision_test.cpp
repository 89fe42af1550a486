/*
 * Tests the version helpers: splitting a revision name taken from a path, comparing versions and
 * picking the greatest, proposing the next version from the greatest recorded key, the 32-bit
 * reading that proposal rests on, and the search for a recorded version whose number equals an
 * entered one once trailing zeros are dropped. FindSameVersionNumber is run against a file on disk
 * and against an in-memory document. The last test ties proposal and search together: after 1.1
 * through 1.9 the proposal 1.10 collides with 1.1.
 */
#include "store/revision.h"

#include "store/error.h"
#include "store/ini_document.h"
#include "store/ini_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

TEST(SplitRevisionNameTest, Table) {
  struct Case {
    const char* text;
    bool valid;
    const char* fileName;
    const char* version;
  };
  const Case cases[] = {
      {"Unit1.pas@1.2", true, "Unit1.pas", "1.2"},
      {"/Arch/Unit1.pas@1.2", true, "Unit1.pas", "1.2"},
      {"Unit1.pas@", false, "Unit1.pas", ""},
      {"@1.2", false, "", "1.2"},
      {"Demo.VOK", false, "", ""},
      {"", false, "", ""},
      {"a@b@1.0", true, "a", "b@1.0"},
      // Only "/" separates directories: the colon stays part of the name.
      {"D:Unit1.pas@2", true, "D:Unit1.pas", "2"},
      {"/arch//Unit1.pas@1.0", true, "Unit1.pas", "1.0"},
      // The first "@" splits, also inside a directory part; the commands therefore split only
      // what follows the archive directory text, and refuse versions holding "/".
      {"/home/ann@work/VOKArchive/Unit1.pas@1.2", true, "ann", "work/VOKArchive/Unit1.pas@1.2"},
      {"b.pas@1/0", true, "b.pas", "1/0"},
      {"Unit1.pas@ 1.2 ", true, "Unit1.pas", " 1.2 "},
  };
  for (const auto& c : cases) {
    const RevisionName r = SplitRevisionName(c.text);
    EXPECT_EQ(r.valid, c.valid) << c.text;
    // For invalid rows the table's file and version are not compared, only the flag.
    if (c.valid) {
      EXPECT_EQ(r.fileName, c.fileName) << c.text;
      EXPECT_EQ(r.version, c.version) << c.text;
    }
  }
}

TEST(CompareVersionsTest, LaterVersions) {
  // Each pair: the first is later than the second.
  const std::pair<const char*, const char*> later[] = {
      {"1.9", "1.10"},
      {"9", "10"},
      {"2.0", "1.99"},
      {"1.0a", "1.0"},
      {"a", "Z"},
      {"1.9a", "1.9"},
      {"1.0.1", "1.0"},
      {"1.0", ""},
      // Bytes count as unsigned: a Windows-1252 letter sorts after every ASCII byte.
      {"1.\xC3\xA9", "1.z"},
      // The order is that of the file's bytes: "é" (0xE9) after "€" (0x80), whatever UTF-8 says.
      {"1.\xC3\xA9", "1.\xE2\x82\xAC"},
  };
  // Each pair is checked both ways. The expected order is plain byte order, not numeric: "1.9" is
  // after "1.10" because '9' is above '1', and "1.0" is after "" because the longer text wins on a
  // shared prefix.
  for (const auto& [a, b] : later) {
    EXPECT_GT(CompareVersions(a, b), 0) << a << " vs " << b;
    EXPECT_LT(CompareVersions(b, a), 0) << b << " vs " << a;
  }
  for (const char* v : {"", "1.0", "A", "1.\xC3\xA9"}) EXPECT_EQ(CompareVersions(v, v), 0) << v;
  EXPECT_NE(CompareVersions("A", "a"), 0);
}

TEST(LatestVersionTest, GreatestInVersionOrder) {
  std::vector<std::string> versions;
  for (int minor = 0; minor <= 10; ++minor) versions.push_back("1." + std::to_string(minor));
  // Of 1.0 to 1.10 the greatest is "1.9", since LatestVersion follows the same byte order; an
  // empty list gives an empty text.
  EXPECT_EQ(LatestVersion(versions), "1.9");
  versions.push_back("2.0");
  EXPECT_EQ(LatestVersion(versions), "2.0");
  EXPECT_EQ(LatestVersion({}), "");
  EXPECT_EQ(LatestVersion({"1.0"}), "1.0");
}

TEST(ProposeNextVersionTest, Proposals) {
  struct Case {
    std::vector<std::string> keys;
    const char* proposal;
  };
  // The tail after the last "." is read as a 32-bit integer and one is added: "1.$F" reads 15 and
  // gives "1.16", and "1.2147483647" wraps to the lowest value. A key with no ".", such as "2",
  // comes back unchanged. In the second-to-last row "1.9" is above "1.11" in byte order, so the
  // proposal is "1.10".
  const Case cases[] = {
      {{}, ""},
      {{"1.0"}, "1.1"},
      {{"1.9"}, "1.10"},
      {{"2.13"}, "2.14"},
      {{"1.2.9"}, "1.2.10"},
      {{"1.09"}, "1.10"},
      {{"beta1.5"}, "beta1.6"},
      {{"1.-1"}, "1.0"},
      {{"1.$F"}, "1.16"},
      {{"1.0x1f"}, "1.32"},
      {{"1.X1f"}, "1.32"},
      {{"1. +7"}, "1.8"},
      {{"1.2147483647"}, "1.-2147483648"},
      {{"1.-2147483648"}, "1.-2147483647"},
      {{"2"}, "2"},
      {{"3"}, "3"},
      // The greatest key decides, not the last one written.
      {{"1.0", "1.1", "1.10", "1.9"}, "1.10"},
      {{"1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8", "1.9", "1.11"}, "1.10"},
      {{"1.0", "Name"}, "Name"},
  };
  for (const auto& c : cases) {
    const std::string last = c.keys.empty() ? "(none)" : c.keys.back();
    EXPECT_EQ(ProposeNextVersion(c.keys), c.proposal) << last;
  }
}

TEST(ProposeNextVersionTest, TailsThatAreNoNumber) {
  struct Case {
    const char* greatest;
    const char* message;
  };
  // Each message quotes the tail exactly, blanks included; "2147483648" fails because it is one
  // past the 32-bit range.
  const Case cases[] = {
      {"1.", "'' is not a valid integer value"},
      {"1.0a", "'0a' is not a valid integer value"},
      {"1.1 ", "'1 ' is not a valid integer value"},
      {"1.2147483648", "'2147483648' is not a valid integer value"},
      {"1.$", "'$' is not a valid integer value"},
      {"1.-", "'-' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    try {
      ProposeNextVersion({c.greatest});
      ADD_FAILURE() << "no error for " << c.greatest;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message) << c.greatest;
      // ErrorBoxText is expected to return the message with a full stop added.
      EXPECT_EQ(ErrorBoxText(e.what()), std::string(c.message) + ".") << c.greatest;
    }
  }
}

TEST(ProposeNextVersionTest, TailIsReadFromItsFirst999Characters) {
  // 998 blanks and a digit fit; one blank more pushes the digit out of the tail.
  EXPECT_EQ(ProposeNextVersion({"1." + std::string(998, ' ') + "5"}), "1.6");
  const std::string cut = "1." + std::string(999, ' ') + "5";
  try {
    ProposeNextVersion({cut});
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "'" + std::string(999, ' ') + "' is not a valid integer value");
  }
}

TEST(StrToInt32Test, Accepted) {
  struct Case {
    const char* text;
    int value;
  };
  // Leading blanks, a sign, and the hex prefixes "$", "x" and "0x" in either case are accepted.
  // "-0x80000000" reaches the lowest 32-bit value, and 23 digits of leading zeros still read as 1,
  // so range, not length, limits a number.
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"  12", 12},
      {"+3", 3},
      {"-3", -3},
      {"$ff", 255},
      {"$FF", 255},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0X10", 16},
      {"-$10", -16},
      {"-0x80000000", -2147483647 - 1},
      {"$7FFFFFFF", 2147483647},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"00000000000000000000001", 1},
  };
  for (const auto& c : cases) {
    int value = -99;
    EXPECT_TRUE(StrToInt32(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(StrToInt32Test, Rejected) {
  // Trailing blanks, a tab, a second sign, a sign after a prefix and any value out of the 32-bit
  // range, decimal or hex, are refused; "$80000000" is refused although it fits 32 bits unsigned.
  const char* const rejected[] = {
      "",    " ",          "+",           "-",         "$",          "0x",
      "x",   "1 ",         " 1 ",         "1a",        "a",          "- 1",
      "1.5", "2147483648", "-2147483649", "$80000000", "0xFFFFFFFF", "99999999999999999999",
      "\t1", "$G",         "--1",         "0x-1",
  };
  for (const char* text : rejected) {
    int value = 5;
    EXPECT_FALSE(StrToInt32(text, value)) << "'" << text << "'";
  }
}

TEST(StripTrailingZerosTest, Table) {
  // Only trailing '0' characters go, even down to the ".": "1.0" becomes "1." and "0" becomes
  // empty, while "1.0." is unchanged because it ends in ".".
  const std::pair<const char*, const char*> cases[] = {
      {"1.10", "1.1"}, {"1.0", "1."},    {"1.00", "1."},   {"10", "1"},
      {"100", "1"},    {"2.05", "2.05"}, {"1.1", "1.1"},   {"0", ""},
      {"000", ""},     {"", ""},         {"1.0.", "1.0."},
  };
  for (const auto& [text, stripped] : cases) EXPECT_EQ(StripTrailingZeros(text), stripped) << text;
}

TEST(FindSameVersionNumberTest, Table) {
  test::TempDir t;
  test::WriteFile(t / "Demo.VOK",
                  "[PROJECT]\r\nName=Demo\r\n\r\n[LOCKS]\r\n\r\n[LABELS]\r\n\r\n"
                  "[Unit1.pas]\r\n1=first\r\n1.0=Inital revison\r\n1.1=second\r\n2.5=\r\n");
  const IniFile project(t / "Demo.VOK");
  struct Case {
    const char* entered;
    const char* recorded;  // empty: accepted
  };
  // The entered version, without its trailing zeros, is reported when it equals a recorded key
  // other than itself: "1.10" and "1.100" become "1.1", and "10" becomes "1". An exact match such
  // as "1.1" is not reported, and neither is "2.5" for "2.50", whose recorded value is empty.
  const Case cases[] = {
      {"1.10", "1.1"}, {"1.100", "1.1"}, {"10", "1"}, {"100", "1"}, {"1.20", ""},
      {"1.0", ""},     {"2.50", ""},     {"1.1", ""}, {"1", ""},    {"0", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindSameVersionNumber(c.entered, project, "Unit1.pas"), c.recorded) << c.entered;
  }
  // Section names match without regard to case; another file's section is not consulted.
  EXPECT_EQ(FindSameVersionNumber("1.10", project, "UNIT1.PAS"), "1.1");
  EXPECT_EQ(FindSameVersionNumber("1.10", project, "Unit2.pas"), "");
  // A project file that does not exist yields no match, not an error.
  EXPECT_EQ(FindSameVersionNumber("1.10", IniFile(t / "missing.VOK"), "Unit1.pas"), "");
}

// A command holding the project in memory sees the versions it recorded but has not written.
TEST(FindSameVersionNumberTest, ReadsTheChangesOfADocument) {
  IniDocument project(std::string("[Unit1.pas]\r\n1.0=Inital revison\r\n"));
  EXPECT_EQ(FindSameVersionNumber("1.10", project, "Unit1.pas"), "");
  project.WriteString("Unit1.pas", "1.1", "second");
  EXPECT_EQ(FindSameVersionNumber("1.10", project, "unit1.pas"), "1.1");
  // After the key is deleted the match is gone again, so the search sees removals as well as
  // additions.
  project.DeleteKey("Unit1.pas", "1.1");
  EXPECT_EQ(FindSameVersionNumber("1.10", project, "Unit1.pas"), "");
}

TEST(FindSameVersionNumberTest, ProposalAfterNineRevisionsIsRefused) {
  test::TempDir t;
  IniFile project(t / "Demo.VOK");
  std::vector<std::string> keys;
  for (int minor = 1; minor <= 9; ++minor) {
    const std::string v = "1." + std::to_string(minor);
    project.WriteString("Unit1.pas", v, "change " + v);
    keys.push_back(v);
  }
  // With keys 1.1 to 1.9, "1.9" is the greatest, so the proposal is "1.10", which strips to the
  // recorded "1.1".
  const std::string proposal = ProposeNextVersion(keys);
  ASSERT_EQ(proposal, "1.10");
  const std::string recorded = FindSameVersionNumber(proposal, project, "Unit1.pas");
  EXPECT_EQ(recorded, "1.1");
  EXPECT_EQ(SameVersionMessage(proposal, recorded),
            "Version 1.10 is the same versionnumber as 1.1");
  EXPECT_EQ(FindSameVersionNumber("1.11", project, "Unit1.pas"), "");
  project.WriteString("Unit1.pas", "1.11", "eleven");
  // Even with "1.11" recorded, "1.9" stays greatest in byte order, so the same colliding proposal
  // comes back.
  EXPECT_EQ(ProposeNextVersion(project.ReadSection("Unit1.pas")), "1.10");
}

}  // namespace
}  // namespace vok
