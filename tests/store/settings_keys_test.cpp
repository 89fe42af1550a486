/*
 * Tests the names and the stored layout of the settings file: the application title from an
 * executable path, the section names of project windows and their column lists, unique component
 * names, window placement, and column properties. A fixture gives each test an IniFile on
 * "VOK.INI" in a fresh temporary directory. A placement is written twice, under keys that carry
 * the screen size and under plain keys, and reading prefers the sized form when it can be read.
 */
#include "store/settings_keys.h"

#include "store/ini_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace vok {
namespace {

using test::TempDir;

TEST(SettingsNamesTest, ApplicationTitle) {
  // The title is the last path component up to its first ".", with its first letter raised and the
  // rest lowered: "/opt/My.App.exe" gives "My" and "vOK-CLI" gives "Vok-cli". A "." in a
  // directory, as in "/x.y/vok", is not taken.
  const std::pair<const char*, const char*> cases[] = {
      {"C:/Tools/VOK.EXE", "Vok"},
      {"/usr/bin/vok", "Vok"},
      {"VOK.EXE", "Vok"},
      {"/opt/My.App.exe", "My"},
      {"/opt/vOK-CLI", "Vok-cli"},
      {"/x.y/vok", "Vok"},
      {"", ""},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(ApplicationTitle(path), title) << path;
}

TEST(SettingsNamesTest, Sections) {
  EXPECT_EQ(ProjectWindowSection("Vok", "frmProject"), "Vok frmProject");
  EXPECT_EQ(ProjectWindowSection("Vok", "frmProject_1"), "Vok frmProject_1");
  EXPECT_EQ(ColumnsSection("Vok frmProject"), "Vok frmProject.lvArchiveFiles_Columns");
}

TEST(SettingsNamesTest, UniqueComponentName) {
  struct Case {
    std::vector<std::string> inUse;
    const char* name;
  };
  // The base name is used while it is free, otherwise the smallest free suffix "_1", "_2" and so
  // on. Names in use are compared without regard to case, so "FRMPROJECT" and "frmproject_1" lead
  // to "frmProject_2".
  const Case cases[] = {
      {{}, "frmProject"},
      {{"frmMain"}, "frmProject"},
      {{"frmProject"}, "frmProject_1"},
      {{"FRMPROJECT", "frmproject_1"}, "frmProject_2"},
      {{"frmProject_1"}, "frmProject"},
      {{"frmProject", "frmProject_2"}, "frmProject_1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UniqueComponentName("frmProject", c.inUse), c.name) << c.inUse.size();
  }
}

class SettingsFileTest : public ::testing::Test {
 protected:
  // Declared before ini_ because members are built in declaration order, so the directory exists
  // when ini_ is built from its path.
  TempDir t_;
  IniFile ini_{t_ / "VOK.INI"};
};

TEST_F(SettingsFileTest, PlacementKeysAndTexts) {
  Placement p;
  p.flags = 2;
  p.showCmd = 3;
  p.pixelsPerInch = 120;
  p.minX = -1;
  p.minY = -1;
  p.maxX = -8;
  p.maxY = -30;
  p.normal = {10, 20, 810, 620};
  // 1024 and 768 name the screen in the sized keys. MinMaxPos and NormPos are each written in a
  // sized and a plain form, and the last flag becomes Visible as 0 or 1.
  WritePlacement(ini_, "Vok frmProject", p, 1024, 768, false);
  EXPECT_EQ(test::ReadFile(t_ / "VOK.INI"),
            "[Vok frmProject]\r\n"
            "Flags=2\r\n"
            "ShowCmd=3\r\n"
            "PixelsPerInch=120\r\n"
            "MinMaxPos(1024x768)=-1,-1,-8,-30\r\n"
            "MinMaxPos=-1,-1,-8,-30\r\n"
            "NormPos(1024x768)=10,20,810,620\r\n"
            "NormPos=10,20,810,620\r\n"
            "Visible=0\r\n");
  WritePlacement(ini_, "Vok frmProject", p, 1024, 768, true);
  EXPECT_EQ(ini_.ReadString("Vok frmProject", "Visible", ""), "1");

  const StoredPlacement s = ReadPlacement(ini_, "Vok frmProject", 1024, 768);
  EXPECT_EQ(s.showCmd, 3);
  EXPECT_EQ(s.pixelsPerInch, 120);
  ASSERT_TRUE(s.normal);
  EXPECT_EQ(s.normal->left, 10);
  EXPECT_EQ(s.normal->top, 20);
  EXPECT_EQ(s.normal->right, 810);
  EXPECT_EQ(s.normal->bottom, 620);
  EXPECT_EQ(s.minMax, (std::vector<int>{-1, -1, -8, -30}));
  // PositionsApply holds for the stored 120 pixels per inch and not for 96.
  EXPECT_TRUE(s.PositionsApply(120));
  EXPECT_FALSE(s.PositionsApply(96));
}

TEST_F(SettingsFileTest, ReadingPrefersTheScreenSizeForm) {
  test::WriteFile(t_ / "VOK.INI",
                  "[frmMain]\r\n"
                  "ShowCmd=1\r\n"
                  "NormPos=1,2,3,4\r\n"
                  "NormPos(1024x768)=5,6,7,8\r\n"
                  "MinMaxPos=9,9,9,9\r\n"
                  "MinMaxPos(800x600)=0,0,0,0\r\n");
  struct Case {
    int width, height;
    int left;  // of NormPos
    int firstMinMax;
  };
  // At 1024x768 NormPos takes its sized form while MinMaxPos takes its plain one, because only an
  // 800x600 form is stored for it; any other size falls back to both plain forms.
  const Case cases[] = {{1024, 768, 5, 9}, {800, 600, 1, 0}, {1920, 1080, 1, 9}};
  for (const auto& c : cases) {
    const StoredPlacement s = ReadPlacement(ini_, "frmMain", c.width, c.height);
    ASSERT_TRUE(s.normal) << c.width;
    EXPECT_EQ(s.normal->left, c.left) << c.width;
    ASSERT_TRUE(s.minMax) << c.width;
    EXPECT_EQ(s.minMax->front(), c.firstMinMax) << c.width;
    EXPECT_EQ(s.showCmd, 1);
    EXPECT_FALSE(s.pixelsPerInch);
    EXPECT_FALSE(s.PositionsApply(96));
  }
}

TEST_F(SettingsFileTest, MissingOrUnreadablePlacement) {
  StoredPlacement s = ReadPlacement(ini_, "frmMain", 1024, 768);
  EXPECT_FALSE(s.showCmd);
  EXPECT_FALSE(s.pixelsPerInch);
  EXPECT_FALSE(s.normal);
  EXPECT_FALSE(s.minMax);

  // Each stored value is unreadable in some way: ShowCmd is not a number, the sized NormPos has
  // three fields and MinMaxPos has five. Only PixelsPerInch and the plain NormPos come through.
  test::WriteFile(t_ / "VOK.INI",
                  "[frmMain]\r\nShowCmd=max\r\nPixelsPerInch=96\r\n"
                  "NormPos(1024x768)=1,2,3\r\nNormPos=1,2,3,4\r\nMinMaxPos=1,2,3,4,5\r\n");
  s = ReadPlacement(ini_, "frmMain", 1024, 768);
  EXPECT_FALSE(s.showCmd);
  EXPECT_EQ(s.pixelsPerInch, 96);
  ASSERT_TRUE(s.normal);  // the plain form stands in for the unreadable screen form
  EXPECT_EQ(s.normal->bottom, 4);
  EXPECT_FALSE(s.minMax);
}

TEST_F(SettingsFileTest, ColumnsRoundTrip) {
  std::vector<ColumnProperties> columns(3);
  columns[0].caption = "File";
  columns[0].width = 120;
  columns[1].alignment = "taRightJustify";
  columns[1].autoSize = true;
  columns[1].caption = "Version";
  columns[1].imageIndex = 2;
  columns[1].maxWidth = 300;
  columns[1].minWidth = 20;
  columns[2].alignment = "taCenter";
  columns[2].caption = "";
  const std::string section = "Vok frmProject.lvArchiveFiles_Columns";
  // Keys of a longer list written before are erased with the section.
  ini_.WriteString(section, "Item7_Width", "99");
  WriteColumns(ini_, section, columns);

  const std::vector<std::string> keys = ini_.ReadSection(section);
  // Three columns of seven keys make 21. The keys are in alphabetical order, so each column runs
  // from Alignment to Width, and the earlier Item7_Width is gone.
  ASSERT_EQ(keys.size(), 21u);
  EXPECT_EQ(keys[0], "Item0_Alignment");
  EXPECT_EQ(keys[6], "Item0_Width");
  EXPECT_EQ(ini_.ReadString(section, "Item0_Alignment", ""), "taLeftJustify");
  EXPECT_EQ(ini_.ReadString(section, "Item0_AutoSize", ""), "False");
  EXPECT_EQ(ini_.ReadString(section, "Item1_AutoSize", ""), "True");
  EXPECT_EQ(ini_.ReadString(section, "Item1_ImageIndex", ""), "2");
  EXPECT_EQ(ini_.ReadString(section, "Item0_ImageIndex", ""), "-1");

  std::vector<ColumnProperties> design(3);
  design[2].caption = "Label";  // an empty stored caption replaces it
  const auto read = ReadColumns(ini_, section, design);
  ASSERT_EQ(read.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read[i].alignment, columns[i].alignment) << i;
    EXPECT_EQ(read[i].autoSize, columns[i].autoSize) << i;
    EXPECT_EQ(read[i].caption, columns[i].caption) << i;
    EXPECT_EQ(read[i].imageIndex, columns[i].imageIndex) << i;
    EXPECT_EQ(read[i].maxWidth, columns[i].maxWidth) << i;
    EXPECT_EQ(read[i].minWidth, columns[i].minWidth) << i;
    EXPECT_EQ(read[i].width, columns[i].width) << i;
  }
}

TEST_F(SettingsFileTest, ColumnsOverlayKeepsTheDesign) {
  test::WriteFile(t_ / "VOK.INI",
                  "[S]\r\n"
                  "Item0_Width=200\r\n"
                  "item1_caption=Locked by\r\n"
                  "Item1_Alignment=taSideways\r\n"
                  "Item1_AutoSize=true\r\n"
                  "Item1_MaxWidth=wide\r\n"
                  "Item5_Width=77\r\n");
  std::vector<ColumnProperties> design(2);
  design[0].caption = "File";
  design[1].caption = "User";
  design[1].maxWidth = 10;
  // Stored keys overlay the design column by column, and key names match without regard to case.
  // An unknown alignment or a width that is not a number keeps the design's value, so "taSideways"
  // gives "taLeftJustify", "wide" keeps 10, and the unset width stays 50.
  const auto read = ReadColumns(ini_, "S", design);
  ASSERT_EQ(read.size(), 2u);  // the stored column 5 adds nothing
  EXPECT_EQ(read[0].width, 200);
  EXPECT_EQ(read[0].caption, "File");
  EXPECT_EQ(read[1].caption, "Locked by");
  EXPECT_EQ(read[1].alignment, "taLeftJustify");
  EXPECT_TRUE(read[1].autoSize);
  EXPECT_EQ(read[1].maxWidth, 10);
  EXPECT_EQ(read[1].width, 50);

  // A missing settings file still gives as many columns as the design.
  EXPECT_EQ(ReadColumns(IniFile(t_ / "missing.INI"), "S", design).size(), 2u);
}

}  // namespace
}  // namespace vok
