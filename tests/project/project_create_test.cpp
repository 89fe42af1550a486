/*
 * Tests for creating a project. RefuseNewProject checks the dialog's fields in order.
 * CreateProjectFiles then creates the archive directory or makes an existing one current, asks
 * before replacing a project file, and writes the skeleton and then the name; it reports through
 * ScriptedPrompts or by throwing Error. Each fixture test gets a temporary directory and scripted
 * prompts, and the fixture puts the process's current directory back afterwards.
 * SkeletonThenReadOnly, installed through ScopedFileOps, makes the second write fail after the
 * first has succeeded.
 */
#include "project/project_create.h"

#include "platform/fs.h"
#include "store/error.h"
#include "store/ini_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace vok {
namespace {

using test::ScriptedPrompts;
using test::TempDir;

// The skeleton with "Name=Demo\r\n" after the [PROJECT] header: 36 bytes plus 11 gives the 47
// checked below.
const char kDemo[] = "[PROJECT]\r\nName=Demo\r\n\r\n[LOCKS]\r\n\r\n[LABELS]\r\n\r\n";

// Keeps the current directory of the process as it was.
class ProjectCreateTest : public ::testing::Test {
 protected:
  // The destructor body runs before the members are destroyed, so the old directory is current
  // again before TempDir removes its tree. A failure to change back is ignored.
  ~ProjectCreateTest() override { static_cast<void>(Fs().SetCurrentDirectory(cwd_)); }
  TempDir t_;
  ScriptedPrompts prompts_;
  const std::string cwd_ = Fs().CurrentDirectory();
};

TEST(NewProjectRefusalTest, FirstMissingOrRefusedFieldInTheDialogsOrder) {
  using Field = NewProjectField;
  struct Case {
    const char* name;
    NewProjectRequest request;
    std::optional<Field> field;
    const char* message;
  };
  // The cases follow the dialog's order. An empty request names the project name first, and only a
  // valid name lets the work directory and then the archive directory be checked. A dot or a
  // letter outside A-Z refuses the name.
  const Case cases[] = {
      {"all given", {"My Proj-2", "/w", "/w/VOKArchive"}, std::nullopt, ""},
      {"no name first", {"", "", ""}, Field::kName, "You must enter a project name."},
      {"a dot", {"a.b", "/w", "/a"}, Field::kName, "a project name holds only"},
      {"a letter outside A-Z", {"\xc3\xa4", "/w", "/a"}, Field::kName, "a project name holds only"},
      {"no work directory",
       {"p", "", ""},
       Field::kWorkDir,
       "You must enter a path where your work files is located."},
      {"no archive directory",
       {"p", "/w", ""},
       Field::kArchiveDir,
       "You must enter a path for your archive."},
  };
  for (const Case& c : cases) {
    // The field is only compared when the request is refused. The refusal's message need only
    // start with the expected text.
    NewProjectField field{};
    const Status refusal = RefuseNewProject(c.request, &field);
    ASSERT_EQ(!refusal.ok(), c.field.has_value()) << c.name;
    if (refusal.ok()) continue;
    EXPECT_EQ(field, *c.field) << c.name;
    EXPECT_TRUE(refusal.message().starts_with(c.message)) << c.name << ": " << refusal.message();
  }
}

TEST_F(ProjectCreateTest, SkeletonIs36Bytes) {
  EXPECT_EQ(std::strlen(kProjectSkeleton), 36u);
  EXPECT_STREQ(kProjectSkeleton, "[PROJECT]\r\n\r\n[LOCKS]\r\n\r\n[LABELS]\r\n\r\n");
}

TEST_F(ProjectCreateTest, DemoProjectInANewArchiveDirectory) {
  const std::string work = t_ / "Work";
  // CreateDirectory returns an error code, so false means the directory was made.
  ASSERT_FALSE(Fs().CreateDirectory(work));
  // The archive directory does not exist yet and is created without a question. The work directory
  // comes back with a trailing separator.
  const NewProjectResult r = CreateProjectFiles({"Demo", work, work + "/VOKArchive"}, prompts_);
  ASSERT_TRUE(r.created);
  EXPECT_EQ(r.projectPath, work + "/VOKArchive/Demo.VOK");
  EXPECT_EQ(r.workDir, work + "/");
  EXPECT_EQ(test::ReadFile(r.projectPath), kDemo);
  EXPECT_EQ(std::strlen(kDemo), 47u);
  EXPECT_TRUE(prompts_.shown.empty());
  // A created directory is not made current.
  EXPECT_EQ(Fs().CurrentDirectory(), cwd_);
}

TEST_F(ProjectCreateTest, ExistingArchiveDirectoryBecomesCurrent) {
  const std::string arch = t_ / "Arch";
  ASSERT_FALSE(Fs().CreateDirectory(arch));
  test::WriteFile(arch + "/Unit1.pas@1.0", "revision");
  // The archive directory exists and already holds a revision. It is made current, and its files
  // are left as they were.
  const NewProjectResult r = CreateProjectFiles({"Demo", t_.Dir(), arch + "/"}, prompts_);
  ASSERT_TRUE(r.created);
  // The separator is put in also after a trailing one.
  EXPECT_EQ(r.projectPath, arch + "//Demo.VOK");
  EXPECT_EQ(r.workDir, t_.Dir());
  EXPECT_EQ(test::ReadFile(arch + "/Demo.VOK"), kDemo);
  EXPECT_EQ(Fs().CurrentDirectory(), arch);
  EXPECT_EQ(test::ReadFile(arch + "/Unit1.pas@1.0"), "revision");
}

TEST_F(ProjectCreateTest, RelativeTextsMeanTheCurrentDirectoryBeforeCreation) {
  ASSERT_FALSE(Fs().CreateDirectory(t_ / "arch"));
  ASSERT_FALSE(Fs().SetCurrentDirectory(t_.Path()));
  // "arch" becomes current during creation; "work" must still mean <t>/work.
  const NewProjectResult r = CreateProjectFiles({"My Project-2", "work", "arch"}, prompts_);
  ASSERT_TRUE(r.created);
  EXPECT_EQ(r.projectPath, t_ / "arch/My Project-2.VOK");
  EXPECT_EQ(r.workDir, t_ / "work/");
  EXPECT_EQ(IniFile(r.projectPath).ReadString("PROJECT", "Name", ""), "My Project-2");
}

TEST_F(ProjectCreateTest, ArchiveDirectoryThatCannotBeCreated) {
  // The archive's parent is missing. Only the last directory level is created, so the call stops
  // with one plain message and leaves nothing behind.
  const NewProjectResult r =
      CreateProjectFiles({"Demo", t_.Dir(), t_ / "missing/VOKArchive"}, prompts_);
  EXPECT_FALSE(r.created);
  EXPECT_EQ(prompts_.shown, std::vector<std::string>{"Plain: Cant create Archive dir"});
  EXPECT_FALSE(test::Exists(t_ / "missing"));
}

TEST_F(ProjectCreateTest, ExistingProjectFileIsReplacedOnlyOnYes) {
  const std::string arch = t_ / "Arch";
  ASSERT_FALSE(Fs().CreateDirectory(arch));
  const std::string old = "[PROJECT]\r\nName=Old\r\n[LOCKS]\r\nUnit1.pas@1.0=ann\r\n";
  test::WriteFile(arch + "/Demo.VOK", old);

  // No answer is queued, so the scripted prompt does not say yes and the old file with its locks
  // is kept. The queued yes below then replaces it with the bare Demo project.
  NewProjectResult r = CreateProjectFiles({"Demo", t_.Dir(), arch}, prompts_);
  EXPECT_FALSE(r.created);
  EXPECT_EQ(prompts_.shown, std::vector<std::string>{"Confirm: Overwrite existing project file?"});
  // The question names the file and what would be lost.
  ASSERT_EQ(prompts_.details.size(), 1u);
  EXPECT_NE(prompts_.details[0].find(arch + "/Demo.VOK"), std::string::npos) << prompts_.details[0];
  EXPECT_NE(prompts_.details[0].find("locks, labels and descriptions"), std::string::npos);
  EXPECT_EQ(test::ReadFile(arch + "/Demo.VOK"), old);

  prompts_.confirms = {true};
  r = CreateProjectFiles({"Demo", t_.Dir(), arch}, prompts_);
  EXPECT_TRUE(r.created);
  EXPECT_EQ(test::ReadFile(arch + "/Demo.VOK"), kDemo);
}

TEST_F(ProjectCreateTest, SkeletonThatCannotBeWrittenGivesTheSystemMessage) {
  const std::string arch = t_ / "Arch";
  ASSERT_FALSE(Fs().CreateDirectory(arch));
  test::WriteFile(arch + "/Demo.VOK", "kept");
  test::MakeReadOnly(arch + "/Demo.VOK");
  prompts_.confirms = {true};
  try {
    // The existing file is read-only even after a yes. Error carries the system's own text for
    // EACCES, and the file's contents are untouched.
    CreateProjectFiles({"Demo", t_.Dir(), arch}, prompts_);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), std::generic_category().message(EACCES));
  }
  EXPECT_EQ(test::ReadFile(arch + "/Demo.VOK"), "kept");
}

// Writes the skeleton and then makes the file read-only, as another program might.
class SkeletonThenReadOnly : public FileOps {
 public:
  std::error_code Rename(const std::string& from, const std::string& to, bool replace) override {
    auto ec = FileOps::Rename(from, to, replace);
    // Only a rename onto Demo.VOK that succeeds is followed by making the file read-only. Other
    // files and failed renames pass through unchanged.
    if (!ec && to.ends_with("Demo.VOK")) ec = FileOps::SetReadOnly(to, true);
    return ec;
  }
};

TEST_F(ProjectCreateTest, NameThatCannotBeWrittenLeavesTheSkeleton) {
  SkeletonThenReadOnly ops;
  // The scope routes file operations to `ops` until the test ends. The skeleton left on disk shows
  // it is written before the name, which then cannot be written.
  ScopedFileOps scope(ops);
  const std::string arch = t_ / "Arch";
  try {
    CreateProjectFiles({"Demo", t_.Dir(), arch}, prompts_);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + arch + "/Demo.VOK");
  }
  EXPECT_EQ(test::ReadFile(arch + "/Demo.VOK"), kProjectSkeleton);
}

TEST_F(ProjectCreateTest, NameOutsideWindows1252IsRefusedBeforeAnything) {
  const std::string arch = t_ / "Arch";
  // A name holding a character outside Windows-1252 throws before even the archive directory is
  // made.
  EXPECT_THROW(CreateProjectFiles({"Proj\xE2\x98\x83", t_.Dir(), arch}, prompts_), Error);
  EXPECT_FALSE(test::Exists(arch));
}

}  // namespace
}  // namespace vok
