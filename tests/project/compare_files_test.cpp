// The sides of a comparison and the command line of an external compare tool.
#include "project/compare_files.h"

#include "platform/fs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vok {
namespace {

using test::TempDir;
using test::WriteFile;
using Words = std::vector<std::string>;

// SplitCommandLine splits on blanks and tabs and honours quotes the way a shell would. The
// "nothing expanded" case shows that `$`, backquotes, globs, `;` and `>` come through as literal
// words, because no shell ever sees the line.
TEST(CompareTool, CommandLineIsSplitWithoutAShell) {
  const struct {
    const char* name;
    std::string line;
    Words words;
  } cases[] = {
      {"blanks", "meld  --diff\t%1 %2", {"meld", "--diff", "%1", "%2"}},
      {"double quotes", R"("/opt/my tool/cmp" "%1")", {"/opt/my tool/cmp", "%1"}},
      {"single quotes keep backslashes", R"('a\"b' c)", {R"(a\"b)", "c"}},
      {"escaped quote in double quotes", R"("say \"hi\"" x)", {R"(say "hi")", "x"}},
      {"quotes inside a word", R"(--label="old side")", {"--label=old side"}},
      {"nothing expanded",
       "cmp $HOME `id` *.pas ; rm >x",
       {"cmp", "$HOME", "`id`", "*.pas", ";", "rm", ">x"}},
  };
  for (const auto& c : cases) {
    Words words;
    const Status split = SplitCommandLine(c.line, words);
    // ASSERT ends the whole test at the first split that fails, since comparing the words of a
    // failed split would tell nothing.
    ASSERT_TRUE(split.ok()) << c.name << ": " << split.message();
    EXPECT_EQ(words, c.words) << c.name;
  }
}

// Empty or blank-only lines and lines with an unmatched quote of either kind are refused with
// fixed messages, not reported as errors.
TEST(CompareTool, BadCommandLinesAreRefused) {
  const struct {
    const char* name;
    std::string line;
    std::string message;
  } cases[] = {
      {"empty", "", "The compare tool's command line is empty"},
      {"blanks only", " \t ", "The compare tool's command line is empty"},
      {"unmatched double quote", "meld \"%1",
       "The compare tool's command line has an unmatched \""},
      {"unmatched single quote", "meld '%1", "The compare tool's command line has an unmatched '"},
  };
  for (const auto& c : cases) {
    Words words;
    const Status split = SplitCommandLine(c.line, words);
    EXPECT_TRUE(split.refused()) << c.name;
    EXPECT_EQ(split.message(), c.message) << c.name;
    Words arguments;
    // ToolArguments refuses the same lines whatever paths it is given, so it splits the line the
    // same way before filling in anything.
    EXPECT_TRUE(ToolArguments(c.line, "/a", "/b", arguments).refused()) << c.name;
  }
}

TEST(CompareTool, PlaceholdersTakeThePathsAsWholeArguments) {
  // Both paths hold characters a shell would act on: quotes, an apostrophe, `$(...)` and `;`. The
  // cases show each path ends up as exactly one argument, or as part of one, unchanged.
  const std::string oldPath = "/c/old/it's a \"file\"@1.0", newPath = "/c/new/$(id) ;x";
  const struct {
    const char* name;
    std::string line;
    Words arguments;
  } cases[] = {
      {"both", "kdiff3 %2 %1", {"kdiff3", newPath, oldPath}},
      {"inside a word", "t --old=%1 100%%", {"t", "--old=" + oldPath, "100%"}},
      {"none: appended", "cmp -l", {"cmp", "-l", oldPath, newPath}},
      {"a lone percent stays", "t % %3 %1", {"t", "%", "%3", oldPath}},
  };
  // `%1` takes the old path, `%2` the new one, and `%%` gives one `%`. A line with no placeholder
  // gets both paths appended, old then new. In "t % %3 %1", the lone `%` and `%3` stay literal,
  // and nothing is appended because `%1` occurs.
  for (const auto& c : cases) {
    Words arguments;
    ASSERT_TRUE(ToolArguments(c.line, oldPath, newPath, arguments).ok()) << c.name;
    EXPECT_EQ(arguments, c.arguments) << c.name;
  }
}

TEST(CompareSides, ReadsRegularFilesOnlyAndSaysWhy) {
  TempDir dir;
  const std::string archive = dir.Dir();
  // Revision 1.1 is a symbolic link to 1.0, and 1.2 is a named pipe, so three kinds of directory
  // entry are tried under one file name.
  WriteFile(dir / "a.pas@1.0", "one");
  ASSERT_EQ(::symlink((dir / "a.pas@1.0").c_str(), (dir / "a.pas@1.1").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "a.pas@1.2").c_str(), 0644), 0);
  const struct {
    const char* name;
    std::string file, version;
    bool ok, refused;
    std::string message;  // what the message ends with
  } cases[] = {
      {"revision", "a.pas", "1.0", true, false, ""},
      {"symbolic link", "a.pas", "1.1", false, false, "it is a symbolic link and is not read"},
      {"fifo: at once, never waited on", "a.pas", "1.2", false, false, "it is no regular file"},
      {"missing", "a.pas", "1.3", false, false, "No such file or directory"},
      {"outside the archive", "../a.pas", "1.0", false, true, ""},
  };
  for (const auto& c : cases) {
    // The buffer starts out as "stale", so the check below proves that every failed read empties
    // it rather than leaving old bytes behind.
    std::string bytes = "stale";
    const Status read = ReadRevisionBytes(archive, c.file, c.version, bytes);
    EXPECT_EQ(read.ok(), c.ok) << c.name << ": " << read.message();
    // Only a file that reaches outside the archive is refused. The link, the fifo and the missing
    // file are failures whose message is the path followed by the reason.
    EXPECT_EQ(read.refused(), c.refused) << c.name;
    EXPECT_EQ(bytes, c.ok ? "one" : "") << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(read.message(), archive + c.file + "@" + c.version + ": " + c.message) << c.name;
    }
  }
  // A work file may be a link; a fifo among the work files is not waited on either.
  std::string work;
  // Unlike a revision, a work file that is a symbolic link is followed and read.
  EXPECT_TRUE(ReadWorkFileBytes(archive, "a.pas@1.1", work).ok());
  EXPECT_EQ(work, "one");
  const Status fifo = ReadWorkFileBytes(archive, "a.pas@1.2", work);
  EXPECT_EQ(fifo.message(), archive + "a.pas@1.2: it is no regular file");
}

// A tool recognises the language by the extension: the version goes before it.
TEST(CompareTool, CopiesKeepTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"Unit1.pas@1.0", "Unit1@1.0.pas"}, {"a.tar.gz@2.1b", "a.tar@2.1b.gz"},
      {"Makefile@1.0", "Makefile@1.0"},   {".profile@1.0", ".profile@1.0"},
      {"Unit1.pas", "Unit1.pas"},         {"dir.d/x@1.0", "dir.d/x@1.0"},
  };
  for (const auto& [name, copy] : cases) EXPECT_EQ(ToolCopyName(name), copy) << name;
}

TEST(CompareTool, CopiesAreReadOnlyAndPrivate) {
  TempDir dir;
  std::string copies;
  Words paths;
  // MakeToolCopies fills `copies` with the directory it made and `paths` with the old copy, then
  // the new one. They go in subdirectories old/ and new/, and the versioned name is rewritten as
  // ToolCopyName does.
  ASSERT_TRUE(MakeToolCopies(dir / "base", "a.pas@1.0", "old", "a.pas", "new", copies, paths).ok());
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_TRUE(paths[0].ends_with("/old/a@1.0.pas")) << paths[0];
  EXPECT_TRUE(paths[1].ends_with("/new/a.pas")) << paths[1];
  EXPECT_EQ(test::ReadFile(paths[0]), "old");
  EXPECT_EQ(test::ReadFile(paths[1]), "new");
  struct stat st {};
  ASSERT_EQ(::stat(paths[0].c_str(), &st), 0);
  // Each copy is read-only for its owner alone, and the copies directory is open to its owner
  // alone.
  EXPECT_EQ(st.st_mode & 07777, 0400u);
  ASSERT_EQ(::stat(copies.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  RemoveToolCopies(copies);
  EXPECT_FALSE(Fs().FileExists(paths[0]));

  // These calls reuse `copies` and `paths` from the call above. The check shows that a refused
  // name (empty, ".", ".." or one holding a slash) leaves both outputs empty.
  for (const std::string name : {"", ".", "..", "a/b"}) {
    const Status made = MakeToolCopies(dir / "base", name, "x", "b", "y", copies, paths);
    EXPECT_TRUE(made.refused()) << name;
    EXPECT_TRUE(copies.empty() && paths.empty()) << name;
  }
}

}  // namespace
}  // namespace vok
