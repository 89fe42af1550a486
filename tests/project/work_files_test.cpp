// The work-file rows and the masks.
#include "project/work_files.h"

#include "platform/fs.h"
#include "store/ini_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace vok {
namespace {

// Name order follows the user's locale; the expected orders below are those of C.UTF-8.
[[maybe_unused]] const int kPinnedLocale = ::setenv("LC_ALL", "C.UTF-8", 1);

using test::TempDir;
using test::WriteFile;
using Texts = std::vector<std::string>;

// Each mask is split at semicolons, and in each part the first star is dropped while the text
// before it stays. So "a*b*c" gives "ab*c" and "**.pas" gives "*.pas". A part without a star stays
// whole, and every empty part, including one after a trailing semicolon, yields an empty text.
TEST(Masks, MatchTexts) {
  const struct {
    std::string mask;
    Texts texts;
  } cases[] = {
      {"*.*", {".*"}},
      {"*.pas;*.dfm", {".pas", ".dfm"}},
      {"*.*;*.pas", {".*", ".pas"}},
      {"Unit", {"Unit"}},
      {"*", {""}},
      {"", {""}},
      {"*.pas;", {".pas", ""}},
      {";;", {"", "", ""}},
      {"**.pas", {"*.pas"}},
      {"a*b*c", {"ab*c"}},
      {"*.p?s", {".p?s"}},
      {" *.pas", {" .pas"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskMatchTexts(c.mask), c.texts) << c.mask;
}

// Collects file names in row order so that a whole table compares in one assertion.
Texts Names(const std::vector<WorkRow>& rows) {
  Texts names;
  for (const WorkRow& row : rows) names.push_back(row.fileName);
  return names;
}

// From these cases, a mask text matches a name that contains it, with case, so "*.pas" also takes
// "Unit1.pas.bak" and "x.pas.dfm" but not "UNIT1.PAS". "*.*" takes every listed file, while empty
// texts and "?" match nothing. Names sort without regard to case, and an upper-case name comes
// before its lower-case twin.
TEST(WorkRows, MaskTable) {
  std::vector<DirEntry> listing;
  for (const char* name : {"c.pas", "Unit1.pas.bak", "UNIT1.PAS", "Unit1.dfm", "a.pas", "B.pas",
                           "x.pas.dfm", "notes.txt", "Unit1.pas"}) {
    listing.push_back({name});
  }
  // Directory and system entries never appear in any expected list; hidden and read-only files do,
  // and only "ro.pas" carries the read-only flag.
  listing.push_back({"dir.pas", /*directory=*/true});
  listing.push_back({"fifo.pas", false, false, /*system=*/true});
  listing.push_back({".hidden.pas", false, /*hidden=*/true});
  listing.push_back({"ro.pas", false, false, false, /*readOnly=*/true});

  const struct {
    std::string mask;
    Texts names;
  } cases[] = {
      {"*.pas",
       {".hidden.pas", "a.pas", "B.pas", "c.pas", "ro.pas", "Unit1.pas", "Unit1.pas.bak",
        "x.pas.dfm"}},
      {"*.pas;*.dfm",
       {".hidden.pas", "a.pas", "B.pas", "c.pas", "ro.pas", "Unit1.dfm", "Unit1.pas",
        "Unit1.pas.bak", "x.pas.dfm", "x.pas.dfm"}},
      {"*.*",
       {".hidden.pas", "a.pas", "B.pas", "c.pas", "notes.txt", "ro.pas", "Unit1.dfm", "UNIT1.PAS",
        "Unit1.pas", "Unit1.pas.bak", "x.pas.dfm"}},
      {"*.*;*.dfm",
       {".hidden.pas", "a.pas", "B.pas", "c.pas", "notes.txt", "ro.pas", "Unit1.dfm", "Unit1.dfm",
        "UNIT1.PAS", "Unit1.pas", "Unit1.pas.bak", "x.pas.dfm", "x.pas.dfm"}},
      {"Unit1", {"Unit1.dfm", "Unit1.pas", "Unit1.pas.bak"}},
      {"*.PAS", {"UNIT1.PAS"}},
      {"*", {}},
      {"", {}},
      {"*.p?s", {}},
      {" *.pas", {}},
  };
  // Each mask part adds its own matches, so "*.pas;*.dfm" lists "x.pas.dfm" twice. Rows are still
  // numbered 1, 2, 3… straight through.
  for (const auto& c : cases) {
    const std::vector<WorkRow> rows = BuildWorkRows(listing, c.mask);
    EXPECT_EQ(Names(rows), c.names) << c.mask;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].number, static_cast<int>(i) + 1) << c.mask;
      EXPECT_EQ(rows[i].readOnly, rows[i].fileName == "ro.pas") << c.mask;
    }
  }
}

// Reads a real directory. The subdirectory "sub.pas" is left out, the read-only flag comes from
// the file's mode, and a missing directory gives no rows rather than an error.
TEST(WorkRows, ReadsTheDirectory) {
  TempDir dir;
  WriteFile(dir / "b.pas", "b");
  WriteFile(dir / "A.pas", "a");
  WriteFile(dir / ".hidden.pas", "h");
  test::MakeReadOnly(dir / "b.pas");
  ASSERT_EQ(::mkdir((dir / "sub.pas").c_str(), 0755), 0);
  const std::vector<WorkRow> rows = ReadWorkRows(dir.Dir(), "*.pas");
  ASSERT_EQ(Names(rows), (Texts{".hidden.pas", "A.pas", "b.pas"}));
  EXPECT_FALSE(rows[0].readOnly);
  EXPECT_FALSE(rows[1].readOnly);
  EXPECT_TRUE(rows[2].readOnly);
  EXPECT_TRUE(ReadWorkRows(dir / "missing/", "*.*").empty());
}

// Loading from a settings file that does not exist gives the two default masks and does not create
// the file.
TEST(Masks, LoadDefaultsFromAnEmptySettingsFile) {
  TempDir dir;
  IniFile settings(dir / "VOK.INI");
  const MaskSettings masks = LoadMasks(settings);
  EXPECT_EQ(masks.current, "*.*");
  EXPECT_EQ(masks.items, (Texts{"*.*", "*.pas;*.dfm"}));
  EXPECT_FALSE(test::Exists(dir / "VOK.INI"));
}

// The value "4=  " holds only spaces and is skipped like "1=". The rest sort without regard to
// case, and the repeated "b" stays twice.
TEST(Masks, LoadSkipsEmptyValuesKeepsDuplicatesAndSorts) {
  TempDir dir;
  WriteFile(dir / "VOK.INI",
            "[SETUP]\r\nMask=*.txt\r\n[MASKS]\r\n0=b\r\n1=\r\n2=A\r\n3=b\r\n4=  \r\n5=*.c\r\n");
  const MaskSettings masks = LoadMasks(IniFile(dir / "VOK.INI"));
  EXPECT_EQ(masks.current, "*.txt");
  EXPECT_EQ(masks.items, (Texts{"*.c", "A", "b", "b"}));

  // Only empty values: the defaults.
  WriteFile(dir / "VOK.INI", "[SETUP]\r\nMask=\r\n[MASKS]\r\n0=\r\n");
  // With every value empty, both the current mask and the list fall back to the defaults.
  const MaskSettings defaults = LoadMasks(IniFile(dir / "VOK.INI"));
  EXPECT_EQ(defaults.current, "*.*");
  EXPECT_EQ(defaults.items, (Texts{"*.*", "*.pas;*.dfm"}));
}

// The second save overwrites keys 0 to 2 but leaves keys 3 and 4 from the first save. The load
// therefore returns "*.d" and "*.e" beside the three new items.
TEST(Masks, SavingFewerItemsLeavesTheHigherKeys) {
  TempDir dir;
  IniFile settings(dir / "VOK.INI");
  SaveMasks(settings, {"*.a", {"*.a", "*.b", "*.c", "*.d", "*.e"}});
  SaveMasks(settings, {"*.z", {"*.x", "*.y", "*.z"}});
  const MaskSettings masks = LoadMasks(settings);
  EXPECT_EQ(masks.current, "*.z");
  EXPECT_EQ(masks.items, (Texts{"*.d", "*.e", "*.x", "*.y", "*.z"}));
  EXPECT_EQ(settings.ReadString("MASKS", "3", ""), "*.d");
}

// The empty item is written as "0=", yet the next load drops it. The empty current mask also falls
// back to "*.*".
TEST(Masks, EmptyItemIsSavedAndSkippedAtTheNextLoad) {
  TempDir dir;
  IniFile settings(dir / "VOK.INI");
  SaveMasks(settings, {"", {"", "*.pas"}});
  EXPECT_NE(test::ReadFile(dir / "VOK.INI").find("0=\r\n"), std::string::npos);
  const MaskSettings masks = LoadMasks(settings);
  EXPECT_EQ(masks.items, (Texts{"*.pas"}));
  EXPECT_EQ(masks.current, "*.*");
}

// Items are compared with case, so "*.PAS;*.DFM" is added beside "*.pas;*.dfm", while a second
// copy of either, or a second empty text, is refused with false.
TEST(Masks, EnterAddsOnlyWithoutAnIdenticalItem) {
  Texts items = {"*.*", "*.pas;*.dfm"};
  EXPECT_FALSE(AddMaskItem(items, "*.*"));
  EXPECT_TRUE(AddMaskItem(items, "*.PAS;*.DFM"));
  EXPECT_FALSE(AddMaskItem(items, "*.PAS;*.DFM"));
  EXPECT_TRUE(AddMaskItem(items, "*.c"));
  EXPECT_TRUE(AddMaskItem(items, ""));
  EXPECT_FALSE(AddMaskItem(items, ""));
  EXPECT_EQ(items.size(), 5u);
  // Sorted without regard to case; texts equal but for case stand side by side.
  EXPECT_EQ(items[0], "");
  EXPECT_EQ(items[1], "*.*");
  EXPECT_EQ(items[2], "*.c");
  EXPECT_TRUE((items[3] == "*.pas;*.dfm" && items[4] == "*.PAS;*.DFM") ||
              (items[3] == "*.PAS;*.DFM" && items[4] == "*.pas;*.dfm"));
}

}  // namespace
}  // namespace vok
