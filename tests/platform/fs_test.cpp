/*
 * Exercises the file layer reached through Fs(): listings with the attributes callers read,
 * per-entry kinds, whole-file replacement, read-only bits, copying, writing, directories, fresh
 * reads on a share and size-bounded reads, then the pure path-text helpers. Tests that need
 * failing calls or a share install a test::FaultyOps through ScopedFileOps, which makes Fs()
 * return it until the scope ends and then restores the earlier one. Results are std::error_code,
 * where a false value means success, so ASSERT_FALSE marks a call expected to work. Each test
 * makes its own TempDir.
 */
#include "platform/fs.h"

#include "support/faulty_ops.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace vok {
namespace {

using test::TempDir;

// Keeps only the permission bits, including setuid, setgid and sticky, and drops the file-type
// bits so the result compares directly with octal literals such as 0544; a failed stat is reported
// with the path.
mode_t Mode(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Keys the listing by name for lookup; an absent name looked up later through operator[] yields a
// default DirEntry, which is why the size is checked first.
std::map<std::string, DirEntry> ListByName(const std::string& dir) {
  std::map<std::string, DirEntry> byName;
  for (auto& e : Fs().ListDirectory(dir)) byName[e.name] = e;
  return byName;
}

TEST(FileOpsTest, ListingTellsTheAttributesTheProgramReliesOn) {
  TempDir t;
  test::WriteFile(t / "Unit1.pas@1.0", "a");
  test::MakeReadOnly(t / "Unit1.pas@1.0");
  test::WriteFile(t / "Demo.VOK", "b");
  test::WriteFile(t / ".hidden@1.0", "c");
  test::MakeReadOnly(t / ".hidden@1.0");
  ASSERT_EQ(::mkdir((t / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0444), 0);
  ASSERT_EQ(::symlink((t / "nowhere").c_str(), (t / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink((t / "Unit1.pas@1.0").c_str(), (t / "link@1.0").c_str()), 0);

  auto entries = ListByName(t.Path());
  // Seven entries were made above, so the count shows that . and .. are left out while the fifo
  // and the dangling link are still listed.
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries.count("."), 0u);
  EXPECT_EQ(entries.count(".."), 0u);

  struct Expect {
    const char* name;
    bool directory, hidden, system, readOnly;
  };
  // hidden follows a leading dot; system marks the fifo and the link whose target is missing;
  // readOnly follows the write bits, so the fifo made with 0444 counts, while the dangling link,
  // with no target, does not.
  const Expect cases[] = {
      {"Unit1.pas@1.0", false, false, false, true},
      {"Demo.VOK", false, false, false, false},
      {".hidden@1.0", false, true, false, true},
      {"sub", true, false, false, false},
      {"fifo", false, false, true, true},
      {"dangling", false, false, true, false},
      // A link counts as what it points to.
      {"link@1.0", false, false, false, true},
  };
  for (const auto& c : cases) {
    const DirEntry& e = entries[c.name];
    EXPECT_EQ(e.directory, c.directory) << c.name;
    EXPECT_EQ(e.hidden, c.hidden) << c.name;
    EXPECT_EQ(e.system, c.system) << c.name;
    EXPECT_EQ(e.readOnly, c.readOnly) << c.name;
  }
  // The trailing separator makes no difference; a missing directory lists nothing.
  EXPECT_EQ(Fs().ListDirectory(t.Dir()).size(), 7u);
  EXPECT_TRUE(Fs().ListDirectory(t / "missing").empty());
}

// What a directory's own records say of each entry, without a call per entry.
TEST(FileOpsTest, EntriesOneByOneWithWhatTheDirectoryRecords) {
  TempDir t;
  test::WriteFile(t / "Unit1.pas@1.0", "a");
  test::WriteFile(t / ".hidden", "b");
  ASSERT_EQ(::mkdir((t / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0444), 0);
  ASSERT_EQ(::symlink((t / "Unit1.pas@1.0").c_str(), (t / "link@1.0").c_str()), 0);
  // Collected into a map so the comparison does not depend on the order of the callbacks.
  std::map<std::string, EntryKind> kinds;
  // Unlike ListDirectory, the link is reported as Link rather than as its target, and the fifo as
  // Other; . and .. never reach the callback, since the map holds exactly the five names.
  ASSERT_FALSE(Fs().ForEachDirectoryEntry(
      t.Dir(), [&](std::string_view name, EntryKind kind) { kinds[std::string(name)] = kind; }));
  // ext4 and tmpfs record the kinds; a file system that does not gives Unknown for all.
  const std::map<std::string, EntryKind> expected = {{"Unit1.pas@1.0", EntryKind::Regular},
                                                     {".hidden", EntryKind::Regular},
                                                     {"sub", EntryKind::Directory},
                                                     {"fifo", EntryKind::Other},
                                                     {"link@1.0", EntryKind::Link}};
  EXPECT_EQ(kinds, expected);
  // A missing directory gives an error here, whereas ListDirectory simply lists nothing.
  EXPECT_TRUE(Fs().ForEachDirectoryEntry(t / "missing", [](std::string_view, EntryKind) {}));
}

// The pieces of a new content are written in order, small ones gathered, big ones as they are.
TEST(FileOpsTest, ReplaceFileWritesThePiecesInOrder) {
  TempDir t;
  // edge is exactly 64 KiB (65536 bytes) and big 100000, so pieces at and above that size sit
  // between one- and two-byte pieces and an empty one, which must neither vanish nor double
  // anything.
  const std::string big(100000, 'b'), edge(64 * 1024, 'e');
  const std::vector<std::string_view> pieces = {"x", big, "yy", "", edge, "z", edge, big, "!"};
  std::string whole;
  for (const std::string_view piece : pieces) whole.append(piece);
  test::WriteFile(t / "p.VOK", "old");
  // The old three bytes are gone: the file holds exactly the pieces concatenated in order.
  ASSERT_FALSE(Fs().ReplaceFile(t / "p.VOK", pieces));
  EXPECT_EQ(test::ReadFile(t / "p.VOK"), whole);
  // An empty list of pieces succeeds and leaves an empty file rather than the old content.
  ASSERT_FALSE(Fs().ReplaceFile(t / "p.VOK", std::vector<std::string_view>{}));
  EXPECT_EQ(test::ReadFile(t / "p.VOK"), "");
}

TEST(FileOpsTest, ExistenceTests) {
  TempDir t;
  test::WriteFile(t / "f", "x");
  EXPECT_TRUE(Fs().FileExists(t / "f"));
  // FileExists is false for a directory and DirectoryExists false for a file; t.Dir() is the same
  // directory with a trailing separator.
  EXPECT_FALSE(Fs().FileExists(t.Path()));
  EXPECT_FALSE(Fs().FileExists(t / "g"));
  EXPECT_TRUE(Fs().DirectoryExists(t.Path()));
  EXPECT_TRUE(Fs().DirectoryExists(t.Dir()));
  EXPECT_FALSE(Fs().DirectoryExists(t / "f"));
}

TEST(FileOpsTest, ReadOnlyMarkKeepsTheOtherBits) {
  TempDir t;
  const std::string f = t / "f";
  test::WriteFile(f, "x");
  ASSERT_EQ(::chmod(f.c_str(), 0764), 0);
  EXPECT_FALSE(Fs().IsReadOnly(f));
  // From 0764 (owner rwx, group rw, others r), marking read-only clears every write bit, giving
  // 0544; clearing the mark then restores only the owner's write bit, giving 0744, so group write
  // stays off.
  EXPECT_FALSE(Fs().SetReadOnly(f, true));
  EXPECT_EQ(Mode(f), 0544u);
  EXPECT_TRUE(Fs().IsReadOnly(f));
  EXPECT_FALSE(Fs().SetReadOnly(f, false));
  EXPECT_EQ(Mode(f), 0744u);  // only the owner's write bit comes back
  EXPECT_FALSE(Fs().IsReadOnly(f));

  // A missing file reads as not read-only, while setting the mark on it reports ENOENT with a
  // non-empty message.
  EXPECT_FALSE(Fs().IsReadOnly(t / "missing"));
  const std::error_code ec = Fs().SetReadOnly(t / "missing", true);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(ec.message().empty());
}

TEST(FileOpsTest, CopyReplacesAlsoAReadOnlyTargetAndTakesTheSourceBits) {
  TempDir t;
  const std::string src = t / "work.pas", dst = t / "work.pas@1.0";
  test::WriteFile(src, std::string(200000, 'n') + "end");
  ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
  test::WriteFile(dst, "old revision");
  test::MakeReadOnly(dst);

  // The copy succeeds although dst was marked read-only, and dst ends with the source's mode 0640
  // rather than its own.
  ASSERT_FALSE(Fs().CopyFile(src, dst));
  EXPECT_EQ(test::ReadFile(dst), test::ReadFile(src));
  EXPECT_EQ(Mode(dst), 0640u);
  // No temporary file stays behind.
  EXPECT_EQ(Fs().ListDirectory(t.Path()).size(), 2u);
}

TEST(FileOpsTest, FailedCopyLeavesTheTargetAndNoLeftovers) {
  TempDir t;
  const std::string dst = t / "kept";
  test::WriteFile(dst, "kept");
  // A missing source gives ENOENT and leaves the target's old content untouched.
  const std::error_code missing = Fs().CopyFile(t / "vanished", dst);
  EXPECT_EQ(missing, std::errc::no_such_file_or_directory);
  EXPECT_EQ(test::ReadFile(dst), "kept");

  test::WriteFile(t / "src", "x");
  ASSERT_EQ(::mkdir((t / "dir").c_str(), 0755), 0);
  // A directory as target is refused with EISDIR; a target inside a missing directory fails; the
  // count of three (kept, src, dir) shows no temporary file remained from either failure.
  EXPECT_EQ(Fs().CopyFile(t / "src", t / "dir"), std::errc::is_a_directory);
  EXPECT_TRUE(Fs().CopyFile(t / "src", t / "nodir/x"));
  EXPECT_EQ(Fs().ListDirectory(t.Path()).size(), 3u);
}

TEST(FileOpsTest, WriteNewFileCreatesReplacesAndRefusesReadOnly) {
  TempDir t;
  const std::string f = t / "Demo.VOK";
  // The bytes are written as given, so the CR LF stays.
  ASSERT_FALSE(Fs().WriteNewFile(f, "one\r\n"));
  EXPECT_EQ(test::ReadFile(f), "one\r\n");
  ASSERT_EQ(::chmod(f.c_str(), 0604), 0);
  ASSERT_FALSE(Fs().WriteNewFile(f, "two"));
  EXPECT_EQ(test::ReadFile(f), "two");
  // Rewriting keeps the file's existing mode 0604.
  EXPECT_EQ(Mode(f), 0604u);

  // Refused also for root: the program reads the bits itself.
  test::MakeReadOnly(f);
  const std::error_code ec = Fs().WriteNewFile(f, "three");
  // EACCES is returned and the content from before stays.
  EXPECT_EQ(ec, std::errc::permission_denied);
  EXPECT_EQ(test::ReadFile(f), "two");
  EXPECT_TRUE(Fs().WriteNewFile(t / "missing/Demo.VOK", "x"));
  // Only Demo.VOK remains: the write into a missing directory created nothing and left no
  // temporary file.
  EXPECT_EQ(Fs().ListDirectory(t.Path()).size(), 1u);
}

TEST(FileOpsTest, DirectoriesAndDeletion) {
  TempDir t;
  EXPECT_FALSE(Fs().CreateDirectory(t / "a"));
  // Creation is one level deep: an existing directory gives EEXIST, and a missing parent gives
  // ENOENT without any parents being made.
  EXPECT_EQ(Fs().CreateDirectory(t / "a"), std::errc::file_exists);
  EXPECT_EQ(Fs().CreateDirectory(t / "b/c"), std::errc::no_such_file_or_directory);

  const std::string before = Fs().CurrentDirectory();
  EXPECT_FALSE(Fs().SetCurrentDirectory(t / "a"));
  EXPECT_EQ(Fs().CurrentDirectory(), t / "a");
  // Changing to a missing directory fails and leaves the current directory where it was.
  EXPECT_TRUE(Fs().SetCurrentDirectory(t / "missing"));
  EXPECT_EQ(Fs().CurrentDirectory(), t / "a");
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_FALSE(Fs().SetCurrentDirectory(before));

  test::WriteFile(t / "f", "x");
  test::MakeReadOnly(t / "f");
  // A file marked read-only is still deleted; a second delete reports ENOENT.
  EXPECT_FALSE(Fs().DeleteFile(t / "f"));
  EXPECT_FALSE(test::Exists(t / "f"));
  EXPECT_EQ(Fs().DeleteFile(t / "f"), std::errc::no_such_file_or_directory);
}

// On a share the file is read through a new name that no client can have cached; where links
// are refused, by its own name; a reading cut short is never handed out; a stale handle is
// tried again.
TEST(FileOpsTest, ReadFreshlyReadsWhatTheServerHolds) {
  struct Case {
    const char* what;
    const char* op;  // the call that fails, with error, every time ("" none)
    const char* pathPart;
    int error;
    int times;
    int expected;      // the error ReadFreshly gives
    bool throughLink;  // the bytes came through a new name
  };
  // links refused: link fails with EPERM, so the file is read by its own name and nothing is
  // opened under .vok-tmp/. stale twice: the read fails with ESTALE two times and the third try
  // succeeds. read fails: EIO on every read is handed back. missing file: ENOENT, with nothing
  // created.
  const Case cases[] = {
      {"plain", "", "", 0, 0, 0, true},
      {"links refused", "link", ".vok-tmp/", EPERM, 0, 0, false},
      {"stale twice", "read", ".vok-tmp/", ESTALE, 2, 0, true},
      {"read fails", "read", ".vok-tmp/", EIO, 0, EIO, true},
      {"missing file", "", "", 0, 0, ENOENT, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "Demo.VOK";
    // The missing-file case writes nothing, so ReadFreshly meets a missing path.
    if (c.expected != ENOENT) test::WriteFile(path, "[A]\r\nk=1\r\n");
    test::FaultyOps share;
    share.ActAsShare();
    // An empty op string has a zero first character, so those cases install no failure.
    if (*c.op) {
      share.FailWhen(c.op, c.pathPart, std::error_code(c.error, std::system_category()), 1,
                     c.times);
    }
    std::string bytes;
    std::error_code ec;
    {
      ScopedFileOps scoped(share);
      ec = Fs().ReadFreshly(path, bytes);
    }
    EXPECT_EQ(ec.value(), c.expected) << c.what << ": " << ec.message();
    if (!c.expected) {
      EXPECT_EQ(bytes, "[A]\r\nk=1\r\n") << c.what;
    }
    // The bytes came through a new name when any open was logged on a path inside a .vok-tmp/
    // directory.
    bool linked = false;
    for (const auto& call : share.Log()) {
      linked = linked || (call.op == "open" && call.path.find("/.vok-tmp/") != std::string::npos);
    }
    EXPECT_EQ(linked, c.throughLink) << c.what;
    // Only Demo.VOK may remain: the new name and its directory are removed in every case, failures
    // included; with the file missing nothing is left at all.
    EXPECT_EQ(Fs().ListDirectory(dir.Path()).size(), c.expected == ENOENT ? 0u : 1u)
        << c.what << ": something stayed";
  }
  // On a local disk the name is read at once.
  TempDir dir;
  test::WriteFile(dir / "Demo.VOK", "x");
  // Without ActAsShare the ops count as a local disk, so no link call may appear in the log.
  test::FaultyOps local;
  std::string bytes;
  {
    ScopedFileOps scoped(local);
    EXPECT_FALSE(Fs().ReadFreshly(dir / "Demo.VOK", bytes));
  }
  EXPECT_EQ(bytes, "x");
  for (const auto& call : local.Log()) EXPECT_NE(call.op, "link");
}

TEST(FileOpsTest, ScopedFileOpsInstallsAndRestores) {
  TempDir t;
  test::WriteFile(t / "a", "x");
  FileOps* before = &Fs();
  {
    test::FaultyOps full;
    // Every write fails with ENOSPC, so the copy must report it and leave no b behind.
    full.FailWhen("write", "", std::make_error_code(std::errc::no_space_on_device), 1, 0);
    ScopedFileOps scope(full);
    EXPECT_EQ(&Fs(), &full);
    EXPECT_EQ(Fs().CopyFile(t / "a", t / "b"), std::errc::no_space_on_device);
    EXPECT_TRUE(Fs().FileExists(t / "a"));
    EXPECT_FALSE(Fs().FileExists(t / "b"));
  }
  EXPECT_EQ(&Fs(), before);
  // Once the scope ends, the restored layer copies normally.
  EXPECT_FALSE(Fs().CopyFile(t / "a", t / "b"));
}

TEST(FileOpsTest, BigListingTellsEveryEntrysAttributes) {
  // Enough entries for the listing to spread its attribute reads over several threads.
  test::TempDir dir;
  // 6000 files with every third one (i % 3 == 0: f0, f3, f6, ...) read-only, 2000 in all.
  const int count = 6000;
  for (int i = 0; i < count; ++i) {
    const std::string path = dir / ("f" + std::to_string(i));
    test::WriteFile(path, "x");
    if (i % 3 == 0) test::MakeReadOnly(path);
  }
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  const std::vector<DirEntry> entries = Fs().ListDirectory(dir.Path());
  // The 6000 files plus sub and the dangling link.
  ASSERT_EQ(entries.size(), static_cast<size_t>(count) + 2);
  for (const DirEntry& e : entries) {
    if (e.name == "sub") {
      EXPECT_TRUE(e.directory);
    } else if (e.name == "dangling") {
      EXPECT_TRUE(e.system);
    } else {
      // Each file name is "f" followed by its index, so substr(1) gives i back.
      const int i = std::stoi(e.name.substr(1));
      EXPECT_FALSE(e.directory || e.system || e.hidden) << e.name;
      EXPECT_EQ(e.readOnly, i % 3 == 0) << e.name;
    }
  }
}

// A file another user may write is read only up to the size it can legitimately have: a huge
// sparse file is refused from its size, without a byte read.
TEST(FileOpsTest, ReadAtMostRefusesWhatIsLargerThanTheLimit) {
  TempDir t;
  test::WriteFile(t / "small", "0123456789");
  test::WriteFile(t / "huge", "");
  // 2 << 30 is 2 GiB, made sparse by truncate so it takes no disk space; the 64 KiB limit must
  // refuse it from its size alone.
  ASSERT_EQ(::truncate((t / "huge").c_str(), std::int64_t(2) << 30), 0);
  ASSERT_EQ(::symlink((t / "small").c_str(), (t / "link").c_str()), 0);
  struct Case {
    std::string name;
    std::uint64_t limit;
    bool noFollow;
    std::errc error;  // std::errc() for none
    std::string bytes;
  };
  // The limit is inclusive: the 10-byte file passes at 10 and 100 and fails with EFBIG at 9. With
  // noFollow the link is refused with ELOOP; without it the target is read.
  const Case cases[] = {
      {"small", 10, true, std::errc(), "0123456789"},
      {"small", 100, true, std::errc(), "0123456789"},
      {"small", 9, true, std::errc::file_too_large, ""},
      {"huge", 64 << 10, true, std::errc::file_too_large, ""},
      {"link", 100, true, std::errc::too_many_symbolic_link_levels, ""},
      {"link", 100, false, std::errc(), "0123456789"},
  };
  for (const Case& c : cases) {
    // bytes starts non-empty so the refused cases, which expect an empty string, show that a
    // refusal clears it.
    std::string bytes = "stale";
    FileStatus status;
    const std::error_code error =
        Fs().ReadWholeFileAtMost(t / c.name, c.noFollow, c.limit, bytes, &status);
    EXPECT_TRUE(c.error == std::errc() ? !error : error == c.error)
        << c.name << " at most " << c.limit << ": " << error.message();
    EXPECT_EQ(bytes, c.bytes) << c.name << " at most " << c.limit;
    if (!error) {
      // status reports the size of what was read.
      EXPECT_EQ(status.size, c.bytes.size()) << c.name;
    }
  }
}

TEST(PathTextTest, Pieces) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  };
  // DirectoryPart keeps everything up to and including the last '/', NamePart the rest, so in each
  // case the two join back into the path; doubled separators stay with the directory.
  const Case cases[] = {
      {"/arch/Unit1.pas@1.2", "/arch/", "Unit1.pas@1.2"},
      {"/arch/", "/arch/", ""},
      {"Unit1.pas", "", "Unit1.pas"},
      {"/Demo.VOK", "/", "Demo.VOK"},
      {"/arch//Demo.VOK", "/arch//", "Demo.VOK"},
      {"D:Unit1.pas", "", "D:Unit1.pas"},  // a colon separates nothing here
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
  }
  // One '/' is added only when missing; the empty string stays empty instead of becoming the root.
  EXPECT_EQ(WithTrailingSeparator("/src"), "/src/");
  EXPECT_EQ(WithTrailingSeparator("/src/"), "/src/");
  EXPECT_EQ(WithTrailingSeparator("/"), "/");
  EXPECT_EQ(WithTrailingSeparator(""), "");
}

TEST(PathTextTest, AbsolutePathResolvesAgainstTheCurrentDirectory) {
  TempDir t;
  const std::string before = Fs().CurrentDirectory();
  ASSERT_FALSE(Fs().SetCurrentDirectory(t.Path()));
  // Relative paths are joined to the current directory, keeping a trailing separator; absolute
  // ones come back as given, and at the root the result is "/arch" without a doubled '/'.
  EXPECT_EQ(AbsolutePath("arch"), t / "arch");
  EXPECT_EQ(AbsolutePath("a/b/"), t / "a/b/");
  EXPECT_EQ(AbsolutePath("/abs/x"), "/abs/x");
  ASSERT_FALSE(Fs().SetCurrentDirectory("/"));
  EXPECT_EQ(AbsolutePath("arch"), "/arch");
  ASSERT_FALSE(Fs().SetCurrentDirectory(before));
}

}  // namespace
}  // namespace vok
