/*
 * Checks the reserved layout of a project: the skeleton holds the headers of the three reserved
 * sections, a reserved name matches without regard to case but only in full, and a revision key
 * splits at its first "@" into file and version.
 */
#include "store/project_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vok {
namespace {

TEST(ProjectKeysTest, SkeletonIsThe36BytesOfTheThreeReservedSections) {
  EXPECT_EQ(std::strlen(kProjectSkeleton), 36u);
  for (const char* section : {kProjectSection, kLocksSection, kLabelsSection}) {
    EXPECT_NE(std::string(kProjectSkeleton).find("[" + std::string(section) + "]\r\n"),
              std::string::npos)
        << section;
  }
}

TEST(ProjectKeysTest, ReservedSectionsInAnyCase) {
  const struct {
    const char* section;
    bool reserved;
  } cases[] = {
      {"PROJECT", true}, {"locks", true},      {"LaBeLs", true},  {"LOCKS ", false},
      {"", false},       {"Unit1.pas", false}, {"LABEL", false},  {"PROJECTS", false},
  };
  // A trailing blank, "LABEL" and "PROJECTS" are not reserved, so a name must match whole, with
  // nothing trimmed and no prefix taken.
  for (const auto& c : cases) EXPECT_EQ(IsReservedSection(c.section), c.reserved) << c.section;
}

TEST(ProjectKeysTest, RevisionKeySplitsAtItsFirstAt) {
  const struct {
    const char* key;
    bool split;
    const char* file;
    const char* version;
  } cases[] = {
      {"Unit1.pas@1.2", true, "Unit1.pas", "1.2"},
      {"a@b@1.0", true, "a", "b@1.0"},
      {"@1.0", true, "", "1.0"},
      {"a.pas@", true, "a.pas", ""},
      // No directory part is taken off a key: that is SplitRevisionName's, for paths.
      {"dir/a.pas@1", true, "dir/a.pas", "1"},
      {"1.0", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    const auto parts = SplitRevisionKey(c.key);
    ASSERT_EQ(parts.has_value(), c.split) << c.key;
    // A key with no "@" yields no parts, so its file and version columns are never compared.
    if (!parts) continue;
    EXPECT_EQ(parts->file, c.file) << c.key;
    EXPECT_EQ(parts->version, c.version) << c.key;
  }
}

}  // namespace
}  // namespace vok
