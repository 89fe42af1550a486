// The profile service: the rules kept byte for byte, refusals, and several processes at once.
#include "store/ini_file.h"

#include "platform/fs.h"
#include "store/error.h"
#include "store/ini_document.h"
#include "store/sort_order.h"
#include "support/faulty_ops.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vok {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The three empty sections that several tests start from. Its size is checked as 36 bytes:
// "[PROJECT]\r\n" plus a blank "\r\n" is 13, "[LOCKS]\r\n" plus a blank is 11, and "[LABELS]\r\n"
// plus a blank is 12.
const std::string kSkeleton = "[PROJECT]\r\n\r\n[LOCKS]\r\n\r\n[LABELS]\r\n\r\n";

// Lists a directory's entries in the order readdir gives them, leaving out "." and "..". A
// directory that cannot be opened gives an empty list. Tests compare these lists to find lock or
// temporary files left behind.
std::vector<std::string> DirNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// Runs body in a child process; the child's exit status is body's result.
pid_t Spawn(const std::function<bool()>& body) {
  // The child runs body and ends with _exit, so it never returns into the test runner. The parent
  // gets the child's pid back and waits for it with ExitCode.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Starts as false so that a body that throws counts as a failure (exit 1) rather than a
    // success.
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
  }
  return pid;
}

// Waits for the child and gives its exit status. A child ended by a signal gives -1, so a crash
// can never read as the success value 0.
int ExitCode(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --- Writing: byte-exact results -------------------------------------------------------------

TEST(IniFileWrite, DemoProjectFromSkeleton) {
  // Writing "Name" into the skeleton inserts 11 bytes ("Name=Demo\r\n") directly after the
  // [PROJECT] header, which is why the size goes from 36 to 47.
  TempDir dir;
  const std::string path = dir / "Demo.VOK";
  ASSERT_EQ(kSkeleton.size(), 36u);
  WriteFile(path, kSkeleton);
  // The [PROJECT] section has no key line, so the new key goes right after its header, and the
  // blank line that followed the header stays after the key.
  IniFile(path).WriteString("PROJECT", "Name", "Demo");
  const std::string demo = "[PROJECT]\r\nName=Demo\r\n\r\n[LOCKS]\r\n\r\n[LABELS]\r\n\r\n";
  EXPECT_EQ(ReadFile(path), demo);
  EXPECT_EQ(ReadFile(path).size(), 47u);

  // First check-ins of two files, a check-out by ann, a second version of the first file.
  IniFile ini(path);
  // New sections are appended at the end in the order they are first written. Each new section is
  // a header line followed by its key line, with no blank line added before it.
  ini.WriteString("Unit1.pas", "1.0", "Inital revison");
  ini.WriteString("Unit1.dfm", "1.0", "Inital revison");
  EXPECT_EQ(ReadFile(path), demo +
                                "[Unit1.pas]\r\n1.0=Inital revison\r\n"
                                "[Unit1.dfm]\r\n1.0=Inital revison\r\n");
  // The lock line goes right under the [LOCKS] header, ahead of the blank line that follows it.
  ini.WriteString("LOCKS", "Unit1.pas@1.0", "ann");
  // "UNIT1.PAS" finds the existing section whatever its case. The header keeps its file spelling,
  // and the new key goes after that section's last key line.
  ini.WriteString("UNIT1.PAS", "1.1", "second");
  // Replacing a key's value keeps the line where it stands, before the later "1.1" line.
  ini.WriteString("Unit1.pas", "1.0", "replaced");
  EXPECT_EQ(ReadFile(path),
            "[PROJECT]\r\nName=Demo\r\n\r\n[LOCKS]\r\nUnit1.pas@1.0=ann\r\n\r\n[LABELS]\r\n\r\n"
            "[Unit1.pas]\r\n1.0=replaced\r\n1.1=second\r\n"
            "[Unit1.dfm]\r\n1.0=Inital revison\r\n");
  // Keys come in file order, and the section name given in mixed case still finds the section.
  EXPECT_EQ(ini.ReadSection("unit1.PAS"), (std::vector<std::string>{"1.0", "1.1"}));
}

// One write per case: the bytes before it, the names and value written, and the exact bytes
// expected after it.
struct WriteCase {
  const char* name;
  std::string before;
  std::string section, key, value;
  std::string after;
};

TEST(IniFileWrite, PlacesAndSpellings) {
  const WriteCase cases[] = {
      {"new key after the last key line, blank lines stay", "[A]\r\nx=1\r\n\r\n\r\n[B]\r\n", "A",
       "y", "2", "[A]\r\nx=1\r\ny=2\r\n\r\n\r\n[B]\r\n"},
      {"new key directly after the header of an empty section", "[A]\r\n\r\n[B]\r\nz=1\r\n", "a",
       "y", "2", "[A]\r\ny=2\r\n\r\n[B]\r\nz=1\r\n"},
      {"blank and text lines between keys stay", "[A]\r\nx=1\r\n\r\nnote\r\nw=3\r\n\r\n", "A", "y",
       "2", "[A]\r\nx=1\r\n\r\nnote\r\nw=3\r\ny=2\r\n\r\n"},
      {"a line without = is no key line", "[A]\r\nx=1\r\nnote\r\n", "A", "y", "2",
       "[A]\r\nx=1\r\ny=2\r\nnote\r\n"},
      {"replace keeps position and the key's spelling", "[a]\r\nKey=old\r\nz=9\r\n", "A", "KEY",
       "new", "[a]\r\nKey=new\r\nz=9\r\n"},
      {"replace keeps blanks before =", "[a]\r\n  Key  = old\r\n", "a", "key", "v",
       "[a]\r\n  Key  =v\r\n"},
      {"empty value written as key=", "[A]\r\n", "A", "k", "", "[A]\r\nk=\r\n"},
      {"new section appended: header then key", "[A]\r\nx=1\r\n", "B", "k", "v",
       "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
      {"last line without line end gets one", "[A]\r\nx=1", "B", "k", "v",
       "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
      {"new key after a last key line without line end", "[A]\r\nx=1", "A", "k", "v",
       "[A]\r\nx=1\r\nk=v\r\n"},
      {"header without line end", "[A]", "A", "k", "v", "[A]\r\nk=v\r\n"},
      {"empty file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"LF file: only the written line gets CRLF", "[A]\nx=1\ny=2\n", "A", "x", "3",
       "[A]\nx=3\r\ny=2\n"},
      {"names without blanks around them", "", " S ", " k ", " v ", "[S]\r\nk= v \r\n"},
      {"a key holding = is written as given", "[A]\r\n", "A", "a=b", "v", "[A]\r\na=b=v\r\n"},
      {"first of two sections of the same name", "[A]\r\nx=1\r\n[B]\r\n[a]\r\ny=2\r\n", "A", "z",
       "3", "[A]\r\nx=1\r\nz=3\r\n[B]\r\n[a]\r\ny=2\r\n"},
      {"Windows-1252 letters match without case", "[\xC4RGER]\r\n\xC9t\xC9=1\r\n", "\xC3\xA4rger",
       "\xC3\xA9T\xC3\xA9", "2", "[\xC4RGER]\r\n\xC9t\xC9=2\r\n"},
      {"value in Windows-1252", "", "S", "k", "\xE2\x82\xAC caf\xC3\xA9",
       "[S]\r\nk=\x80 caf\xE9\r\n"},
      {"a new key under a header with a comment", "[LOCKS] ; who has what\r\na@1.0=ann\r\n",
       "LOCKS", "b@1.0", "bob", "[LOCKS] ; who has what\r\na@1.0=ann\r\nb@1.0=bob\r\n"},
  };
  // Each case gets its own directory and a fresh IniFile, so no state carries from one case to the
  // next.
  for (const WriteCase& c : cases) {
    TempDir dir;
    const std::string path = dir / "t.ini";
    WriteFile(path, c.before);
    IniFile(path).WriteString(c.section, c.key, c.value);
    EXPECT_EQ(ReadFile(path), c.after) << c.name;
  }
}

// Against a missing file, reads give defaults or empty lists, DeleteKey answers true, and
// EraseSection and UpdateFile do not throw. None of these may create the file.
TEST(IniFileWrite, MissingFileIsCreatedByTheFirstWriteOnly) {
  TempDir dir;
  const std::string path = dir / "VOK.INI";
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("SETUP", "User", "dflt"), "dflt");
  EXPECT_TRUE(ini.ReadSection("SETUP").empty());
  EXPECT_TRUE(ini.ReadSectionValues("SETUP").empty());
  EXPECT_TRUE(ini.DeleteKey("SETUP", "User"));
  ini.EraseSection("SETUP");
  ini.UpdateFile();
  // The directory must stay empty: no settings file and no lock companion.
  EXPECT_TRUE(DirNames(dir.Path()).empty()) << "reading, deleting or erasing created a file";
  ini.WriteString("SETUP", "User", "ann");
  // The first write creates the file holding only the new header and key line.
  EXPECT_EQ(ReadFile(path), "[SETUP]\r\nUser=ann\r\n");
}

// --- Reading ---------------------------------------------------------------------------------

struct ReadCase {
  // One read per case. The default "<default>" tells a missing key apart from a present key whose
  // value is empty.
  const char* name;
  std::string file, section, key;
  std::string expected;  // "<default>" when the default is given
};

// 3000 bytes, longer than the 2047 bytes a read gives back, so it exercises the cut.
const std::string kLong(3000, 'x');

// These cases serve both the per-key read test and the snapshot comparison further down, which
// needs their file texts.
std::vector<ReadCase> ReadCases() {
  return {
      {"plain", "[A]\r\nk=v\r\n", "A", "k", "v"},
      {"case of section and key", "[Locks]\r\nUNIT1.PAS@1.0=ann\r\n", "LOCKS", "unit1.pas@1.0",
       "ann"},
      {"blanks around value and key", "[A]\r\n \t k \t= \t v w \t\r\n", "A", "k", "v w"},
      {"double quotes", "[A]\r\nk=\"draft\"\r\n", "A", "k", "draft"},
      {"single quotes", "[A]\r\nk='draft'\r\n", "A", "k", "draft"},
      {"quotes keep inner blanks", "[A]\r\nk= \" x \" \r\n", "A", "k", " x "},
      {"only one pair removed", "[A]\r\nk=\"\"x\"\"\r\n", "A", "k", "\"x\""},
      {"mismatched quotes stay", "[A]\r\nk=\"x'\r\n", "A", "k", "\"x'"},
      {"a lone quote stays", "[A]\r\nk=\"\r\n", "A", "k", "\""},
      {"empty value is not the default", "[A]\r\nk=\r\n", "A", "k", ""},
      {"key ends at its first =", "[A]\r\na=b=c\r\n", "A", "a", "b=c"},
      {"a key holding = is not found whole", "[A]\r\na=b=c\r\n", "A", "a=b", "<default>"},
      {"missing key", "[A]\r\nk=v\r\n", "A", "j", "<default>"},
      {"missing section", "[A]\r\nk=v\r\n", "B", "k", "<default>"},
      {"key of the next section", "[A]\r\n[B]\r\nk=v\r\n", "A", "k", "<default>"},
      {"lines before the first header belong to no section", "k=v\r\n[A]\r\n", "A", "k",
       "<default>"},
      {"a line without = is no key", "[A]\r\nk\r\n", "A", "k", "<default>"},
      {"first of duplicate keys", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "1"},
      {"first of duplicate sections", "[A]\r\n[B]\r\n[a]\r\nk=1\r\n", "A", "k", "<default>"},
      {"blanks around the header name", "  [ A ]  \r\nk=v\r\n", "A", "k", "v"},
      {"brackets inside a section name", "[a]b]\r\nk=v\r\n", "A]B", "k", "v"},
      {"a [ line that does not end in ] is no header", "[A]\r\n[x.pas@1.0=ann\r\n", "A",
       "[x.pas@1.0", "ann"},
      {"a header with a comment", "[A]\r\n[LOCKS] ; who has what\r\nk=v\r\n", "LOCKS", "k", "v"},
      {"a comment holding ]", " [LOCKS]\t;see [x] below \r\nk=v\r\n", "Locks", "k", "v"},
      {"a name holding ] before a comment", "[a]b.pas] ; c\r\nk=v\r\n", "a]b.pas", "k", "v"},
      {"text after ] that is no comment: no header", "[A]\r\n[B] x\r\nk=v\r\n", "A", "k", "v"},
      {"LF line ends", "[A]\nk=v\n", "A", "k", "v"},
      {"CR line ends", "[A]\rk=v\r", "A", "k", "v"},
      {"no line end at the end", "[A]\r\nk=v", "A", "k", "v"},
      {"Windows-1252 letters without case", "[\xC4]\r\n\x8A=\x80\r\n", "\xC3\xA4", "\xC5\xA1",
       "\xE2\x82\xAC"},
      {"value cut at 2047 bytes", "[A]\r\nk=" + kLong + "\r\n", "A", "k", kLong.substr(0, 2047)},
      {"2047 bytes after removing quotes", "[A]\r\nk=\"" + kLong.substr(0, 2047) + "\"\r\n", "A",
       "k", kLong.substr(0, 2047)},
      {"a name Windows-1252 cannot hold is never found", "[A]\r\nk=v\r\n", "A", "\xE2\x86\x92",
       "<default>"},
  };
}

// Each file is read through a fresh IniFile, with "<default>" as the default so that a missing key
// is visible in the result.
TEST(IniFileRead, Rules) {
  for (const ReadCase& c : ReadCases()) {
    TempDir dir;
    WriteFile(dir / "t.ini", c.file);
    const std::string got = IniFile(dir / "t.ini").ReadString(c.section, c.key, "<default>");
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The value is 2048 characters of two UTF-8 bytes each. The file holds 9 bytes of frame plus 2048
// value bytes. The read is cut at 2047 file bytes, which come back as 4094 UTF-8 bytes.
TEST(IniFileRead, LimitsCountFileBytes) {
  TempDir dir;
  IniFile ini(dir / "t.ini");
  std::string twoByteChars;  // 2048 characters of 2 UTF-8 bytes, 1 file byte each
  for (int i = 0; i < 2048; ++i) twoByteChars += "\xC3\xA9";
  ini.WriteString("A", "k", twoByteChars);
  EXPECT_EQ(ReadFile(dir / "t.ini").size(), std::string("[A]\r\nk=\r\n").size() + 2048);
  EXPECT_EQ(ini.ReadString("A", "k", ""), twoByteChars.substr(0, 2 * 2047));
}

TEST(IniFileRead, SectionKeysInFileOrder) {
  TempDir dir;
  WriteFile(dir / "t.ini",
            "[A]\r\n b \r\n c = 1\r\n\r\nA=2\r\n=9\r\na=3\r\nx.pas@1.0=\r\n[B]\r\nz=1\r\n");
  IniFile ini(dir / "t.ini");
  EXPECT_EQ(ini.ReadSection("a"), (std::vector<std::string>{"c", "A", "a", "x.pas@1.0"}));
  // Only the sections A and B exist, so asking for C gives an empty list.
  EXPECT_TRUE(ini.ReadSection("C").empty());
}

// The names, each with a zero, and a final zero fit into 16,384 bytes; the first name that does
// not fit is given cut to the room left and ends the list.
TEST(IniFileRead, KeyListLimit) {
  // Each case gives the name lengths to put in the file and the lengths ReadSection should give
  // back after the 16,384-byte limit is applied.
  struct Case {
    const char* name;
    std::vector<std::size_t> lengths;   // of the names in the file
    std::vector<std::size_t> expected;  // of the names given
  };
  // Worked example: 8191+1 and 8190+1 plus the final zero make 16,384, which is exactly full.
  // Likewise 16000+1 leaves 16384-16001-1 = 382, which holds 381 bytes and a zero. A single
  // 20000-byte name gets 16384-2 = 16382 bytes.
  const Case cases[] = {
      {"exactly full", {8191, 8190}, {8191, 8190}},
      {"one byte over cuts the last by one", {8191, 8191}, {8191, 8190}},
      {"no room left for a cut name", {8191, 8190, 5}, {8191, 8190}},
      {"room for one byte of a cut name", {8191, 8188, 5}, {8191, 8188, 1}},
      {"names beyond the cut one are dropped", {16000, 500, 3}, {16000, 381}},
      {"one name longer than the list", {20000}, {16382}},
  };
  for (const Case& c : cases) {
    std::string file = "[A]\r\n";
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      // Each name is length-1 copies of one letter followed by "#". Names differ by letter, and a
      // name that the limit cuts loses its "#".
      names.push_back(std::string(c.lengths[i] - 1, static_cast<char>('a' + i)) + "#");
      file += names.back() + "=v\r\n";
    }
    TempDir dir;
    WriteFile(dir / "t.ini", file);
    IniFile ini(dir / "t.ini");
    const std::vector<std::string> keys = ini.ReadSection("A");
    std::vector<std::size_t> got;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      got.push_back(keys[i].size());
      // A name given back may be shorter than the one in the file, but it must be that name's
      // leading bytes, in the same position.
      EXPECT_EQ(keys[i], names[i].substr(0, keys[i].size())) << c.name;
    }
    EXPECT_EQ(got, c.expected) << c.name;
    // The snapshot must apply the same limit and the same cut as the per-key list.
    EXPECT_EQ(ini.Snapshot().ReadSection("A"), keys) << c.name;
    // Every name, none cut, where the whole section is asked for.
    EXPECT_EQ(ini.ReadAllKeys("A"), names) << c.name;
    EXPECT_EQ(ini.Snapshot().ReadAllKeys("A"), names) << c.name;
    // The document opened on the bytes, and asked with the section name in lower case, must also
    // give every name uncut.
    EXPECT_EQ(IniDocument(file).ReadAllKeys("a"), names) << c.name;
  }
}

// ReadSectionValues gives "key=value" lines only for keys whose value reads non-empty. A repeated
// key is judged by its first line: "a=" hides the later "A=1", and a quoted empty value counts as
// empty.
TEST(IniFileRead, SectionValues) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"lines in key order", "b=1\r\na=2\r\n", {"b=1", "a=2"}},
      {"empty values give no line", "a=\r\nb= \r\nc=\"\"\r\nd=1\r\n", {"d=1"}},
      {"a repeated key keeps the first line and spelling",
       "Ann.pas@1=x\r\nb=2\r\nANN.PAS@1=y\r\n",
       {"Ann.pas@1=x", "b=2"}},
      {"values as a read gives them", "a= \"q\" \r\n", {"a=q"}},
      {"a key whose first line is empty gives no line", "a=\r\nA=1\r\n", {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The trailing [X] section checks that the lines of the next section never join the list of
    // [LOCKS].
    WriteFile(dir / "t.ini", "[LOCKS]\r\n" + c.body + "[X]\r\nq=1\r\n");
    EXPECT_EQ(IniFile(dir / "t.ini").ReadSectionValues("locks"), c.expected) << c.name;
  }
}

// --- Deleting and erasing --------------------------------------------------------------------

TEST(IniFileDelete, RemovesTheLineOnly) {
  // The blank line and the [LABELS] line "a@1=x", which shares the key, must survive the delete.
  TempDir dir;
  const std::string path = dir / "t.ini";
  const std::string file = "[LOCKS]\r\na@1=ann\r\n\r\nb@1=bob\r\n[LABELS]\r\na@1=x\r\n";
  WriteFile(path, file);
  IniFile ini(path);
  EXPECT_TRUE(ini.DeleteKey("locks", "A@1"));
  EXPECT_EQ(ReadFile(path), "[LOCKS]\r\n\r\nb@1=bob\r\n[LABELS]\r\na@1=x\r\n");
  // DeleteKey answers true, and leaves the bytes alone, both for a missing key and for a missing
  // section.
  EXPECT_TRUE(ini.DeleteKey("LOCKS", "c@1"));  // missing: nothing changes
  EXPECT_TRUE(ini.DeleteKey("NONE", "b@1"));
  EXPECT_EQ(ReadFile(path), "[LOCKS]\r\n\r\nb@1=bob\r\n[LABELS]\r\na@1=x\r\n");
}

// Both sections named cols in any case are erased. Each goes with its header and every line up to
// the next header, including the blank line after "Item0_Width=5".
TEST(IniFileDelete, EraseSectionRemovesHeaderAndKeys) {
  TempDir dir;
  const std::string path = dir / "t.ini";
  WriteFile(path, "[A]\r\nx=1\r\n[Cols]\r\nItem0_Width=5\r\n\r\n[B]\r\ny=2\r\n[cols]\r\nz=1\r\n");
  IniFile ini(path);
  ini.EraseSection("COLS");
  EXPECT_EQ(ReadFile(path), "[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
  // Erasing a missing section neither throws nor changes the bytes.
  ini.EraseSection("none");
  EXPECT_EQ(ReadFile(path), "[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
}

// --- Snapshot --------------------------------------------------------------------------------

TEST(IniSnapshot, GivesWhatThePerKeyReadsGive) {
  // The snapshot is compared with per-key reads on every read case's file, on one file with
  // repeated keys and a repeated section, and on one big section.
  std::vector<std::string> files;
  for (const ReadCase& c : ReadCases()) files.push_back(c.file);
  files.push_back("[LOCKS]\r\nAnn.pas@1=x\r\nb=2\r\nANN.PAS@1=y\r\na=\r\n[locks]\r\nq=1\r\n");
  std::string big = "[A]\r\n";
  // 40 names of 500 bytes. With their zeros, 32 of them fill 32*501 = 16032 bytes, and the 33rd is
  // cut to 350 bytes, so the snapshot must reproduce the key-list limit.
  for (int i = 0; i < 40; ++i) big += std::string(500, static_cast<char>('a' + i % 26)) + "=v\r\n";
  files.push_back(big);
  for (const std::string& file : files) {
    TempDir dir;
    WriteFile(dir / "t.ini", file);
    IniFile ini(dir / "t.ini");
    const IniSnapshot snap = ini.Snapshot();
    // Only the sections the snapshot names are walked, and keys come from the limited list, so a
    // cut name is read both ways.
    for (const std::string& section : snap.SectionNames()) {
      SCOPED_TRACE(file.substr(0, 80) + " / " + section);
      EXPECT_EQ(snap.ReadSection(section), ini.ReadSection(section));
      EXPECT_EQ(snap.ReadAllKeys(section), ini.ReadAllKeys(section));
      EXPECT_EQ(snap.ReadSectionValues(section), ini.ReadSectionValues(section));
      for (const std::string& key : ini.ReadSection(section)) {
        EXPECT_EQ(snap.ReadString(section, key, "<d>"), ini.ReadString(section, key, "<d>"));
      }
      EXPECT_EQ(snap.ReadString(section, "missing", "<d>"), "<d>");
    }
    // The read cases' own section and key pairs also cover names the file does not hold, on every
    // file.
    for (const ReadCase& c : ReadCases()) {
      EXPECT_EQ(snap.ReadString(c.section, c.key, "<d>"), ini.ReadString(c.section, c.key, "<d>"))
          << c.name;
    }
  }
}

// --- Reading some sections --------------------------------------------------------------------

// Reads that give at most `most` bytes per call, and count what they gave.
class ShortReads : public FileOps {
 public:
  // Wraps FileOps so that each read asks for at most `most` bytes. Readers therefore have to
  // stitch lines together across many short reads.
  explicit ShortReads(std::size_t most) : most_(most) {}
  std::error_code Read(int fd, char* buffer, std::size_t size, std::size_t& got) override {
    // The base class does the real read with the capped size. Whatever it gives is counted in
    // total, which tests reset between phases.
    const std::error_code ec = FileOps::Read(fd, buffer, std::min(size, most_), got);
    total += got;
    return ec;
  }
  std::size_t total = 0;

 private:
  std::size_t most_;
};

// Keys k0, k1, … each have a blank after "=", and a final "K3=again" differs from k3 only in case,
// so the first k3 line must win.
std::string ManyKeys(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i)
    lines += "k" + std::to_string(i) + "= v" + std::to_string(i) + "\r\n";
  return lines + "K3=again\r\n";
}

// Upper-cases byte by byte with std::toupper. The cast to unsigned char keeps bytes of 0x80 and
// above out of the negative range that toupper does not accept.
std::string ToUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Strips blanks and tabs at both ends, and an all-blank text gives "". For example, " b " gives
// "b", so the asked name " b " matches the header [ B ].
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The reads of the sections asked for are those of the whole file; no other section is kept.
::testing::AssertionResult SameAsWhole(const std::string& file, const std::string& kept,
                                       const std::vector<std::string>& asked) {
  // Both texts are parsed the same way, so any difference comes from what ReadIniSections kept,
  // not from parsing.
  const IniSnapshot whole = IniSnapshot::Parse(file);
  const IniSnapshot part = IniSnapshot::Parse(kept);
  // Filled in the order of the whole file's sections. A name asked twice, or matched in another
  // case, is counted once.
  std::vector<std::string> present;  // the sections asked for that the file holds, each once
  for (const std::string& name : whole.SectionNames()) {
    const bool askedFor = std::any_of(asked.begin(), asked.end(), [&](const std::string& a) {
      return SameTextIgnoreCase(Trimmed(a), name);
    });
    const bool counted = std::any_of(present.begin(), present.end(), [&](const std::string& p) {
      return SameTextIgnoreCase(p, name);
    });
    if (askedFor && !counted) present.push_back(name);
  }
  // The kept text must hold exactly the asked sections the file holds. A surplus shows an unasked
  // section slipped in, and a shortfall shows one was lost.
  if (part.SectionNames().size() != present.size()) {
    return ::testing::AssertionFailure()
           << "kept " << part.SectionNames().size() << " sections, not " << present.size();
  }
  // For every asked name, whether present or not, the key lists, value lines and each key's value
  // must match the whole file's.
  for (const std::string& section : asked) {
    if (part.ReadAllKeys(section) != whole.ReadAllKeys(section) ||
        part.ReadSectionValues(section) != whole.ReadSectionValues(section)) {
      return ::testing::AssertionFailure() << "the keys of " << section << " differ";
    }
    for (const std::string& key : whole.ReadAllKeys(section)) {
      if (part.ReadString(section, key, "<d>") != whole.ReadString(section, key, "<d>")) {
        return ::testing::AssertionFailure() << "the value of " << section << "/" << key;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ReadIniSections, GivesTheSectionsAskedForAsTheWholeFileReadsThem) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"one of three", "[A]\r\na=1\r\n[B]\r\nb=2\r\n[C]\r\nc=3\r\n", {"b"}},
      {"two, the last without a line end",
       "x=0\r\n[A]\r\na=1\r\n[B]\r\nb=2\r\n[C]\r\nc=3",
       {"C", "A"}},
      {"the first of several headers", "[A]\r\na=1\r\n[B]\r\n[a]\r\na=2\r\nz=3\r\n", {"A"}},
      {"mixed line ends", "[A]\ra=1\n[B]\r\nb=2\r[C]\nc=3\r\n", {"A", "B", "C"}},
      {"a [ line inside a section", "[A]\r\n[x@1=ann\r\n  [ B ]  \r\nb=1\r\n", {"A", " b "}},
      {"names in Windows-1252 and in any case",
       "[\xC4]\r\nk=1\r\n[LOCKS]\r\nl=2\r\n",
       {"\xC3\xA4", "locks"}},
      {"missing and unnamable sections", "[A]\r\na=1\r\n", {"B", "", "\xE2\x86\x92"}},
      {"nothing asked", "[A]\r\na=1\r\n", {}},
      {"many keys of one section",
       "[L]\r\n" + ManyKeys(20) + "[A]\r\na=1\r\n[l]\r\nk3=x\r\n",
       {"l"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "t.ini", c.file);
    // Pieces of every size, so that lines, line ends and headers are cut everywhere.
    for (std::size_t most : {1u, 2u, 3u, 5u, 1000u}) {
      ShortReads ops(most);
      ScopedFileOps scoped(ops);
      // Starts with text, so the result shows that ReadIniSections replaces kept rather than
      // appending to it.
      std::string kept = "stale";
      ASSERT_TRUE(ReadIniSections(dir / "t.ini", c.asked, kept).ok()) << c.name;
      EXPECT_TRUE(SameAsWhole(c.file, kept, c.asked)) << c.name << ", pieces of " << most;

      // The same sections' values, asked key by key: present keys in any case, missing ones.
      const IniSnapshot whole = IniSnapshot::Parse(c.file);
      // Queries view these strings, so the vector is filled completely before any query is built;
      // growing it later would move the strings the views point at. Each asked key is queried as
      // stored and upper-cased, plus one missing key per section.
      std::vector<std::string> names;  // the queries' texts, which the queries view
      for (const std::string& section : c.asked) {
        for (const std::string& key : whole.ReadAllKeys(section)) {
          names.push_back(section);
          names.push_back(key);
          names.push_back(section);
          names.push_back(ToUpper(key));
        }
        names.push_back(section);
        names.push_back("missing");
      }
      std::vector<IniValueQuery> queries;
      for (std::size_t i = 0; i < names.size(); i += 2) {
        // Each query starts with a value and found set to true, so a miss has to reset both for
        // the check below to pass.
        queries.push_back({names[i], names[i + 1], "stale", true});
      }
      ASSERT_TRUE(ReadIniValues(dir / "t.ini", queries).ok());
      for (const IniValueQuery& q : queries) {
        // With a one-byte default that no value in these files holds, a found value and a miss are
        // compared against the same snapshot read.
        const std::string want = whole.ReadString(q.section, q.key, "\x01");
        EXPECT_EQ(q.found ? q.value : "\x01", want)
            << c.name << ", pieces of " << most << ": " << q.section << "/" << q.key;
      }
    }
  }
}

// Of LOCKS and LABELS the history of a file needs only the keys "<file>@...": a read of such a
// key gives what it gives on the whole file, whatever the pieces the file is read in.
TEST(ReadIniSections, KeepsOnlyTheKeysOfAPrefixWhereAsked) {
  const std::string file =
      "[LOCKS]\r\na.pas@1.0=ann\r\nnote\r\naa.pas@1.0=x\r\nA.PAS@1.1=bob\r\n a.pas@2.0 = 'y' "
      "\r\na.pas@1.0=second\r\nb.pas@1.0=z\r\n[a.pas]\r\n1.0=one\r\nnote\r\n"
      "[LABELS]\r\nb.pas@1.0=x\r\nA.pas@1.0=rel\r\n[locks]\r\na.pas@3.0=later\r\n";
  TempDir dir;
  WriteFile(dir / "p.VOK", file);
  const IniSnapshot whole = IniSnapshot::Parse(file);
  for (std::size_t most : {1u, 3u, 1000u}) {
    ShortReads ops(most);
    ScopedFileOps scoped(ops);
    std::string kept;
    // The last two arguments keep only prefixed keys in LOCKS and LABELS, while the asked section
    // a.pas is kept whole.
    ASSERT_TRUE(ReadIniSections(dir / "p.VOK", {"a.pas", "LOCKS", "LABELS"}, kept,
                                {"LOCKS", "LABELS"}, "a.pas@")
                    .ok());
    const IniSnapshot part = IniSnapshot::Parse(kept);
    EXPECT_EQ(part.ReadAllKeys("LOCKS"),
              (std::vector<std::string>{"a.pas@1.0", "A.PAS@1.1", "a.pas@2.0", "a.pas@1.0"}));
    EXPECT_EQ(part.ReadAllKeys("LABELS"), std::vector<std::string>{"A.pas@1.0"});
    EXPECT_EQ(part.ReadAllKeys("a.pas"), whole.ReadAllKeys("a.pas"));
    for (const char* key : {"a.pas@1.0", "a.PAS@1.1", "A.pas@2.0", "a.pas@3.0", "aa.pas@1.0"}) {
      for (const char* section : {"LOCKS", "LABELS"}) {
        EXPECT_EQ(part.ReadString(section, key, "<d>"), std::string(key).starts_with("aa")
                                                            ? "<d>"
                                                            : whole.ReadString(section, key, "<d>"))
            << section << "/" << key << ", pieces of " << most;
      }
    }
  }
}

TEST(ReadIniSections, ReadsOnlyAsFarAsTheSectionsStand) {
  // LOCKS and LABELS at the start of a project file of 3 MB, one file's section in the middle.
  std::string file = kSkeleton;
  // Puts one lock line into [LOCKS] ahead of [LABELS]; the value queries below read it back.
  file.insert(file.find("[LABELS]"), "a.pas@1.0=ann\r\n");
  for (int i = 0; i < 40000; ++i) {
    file += "[unit" + std::to_string(i) +
            ".pas]\r\n1.0=Inital revison\r\n1.1=second\r\n"
            "1.2=third revision of this unit\r\n";
  }
  // Each of the 40,000 unit sections takes roughly 80 bytes, so the file is well over 3 MB.
  ASSERT_GT(file.size(), 3u << 20);
  TempDir dir;
  WriteFile(dir / "p.VOK", file);
  const struct {
    std::vector<std::string> asked;
    std::size_t mostRead;
  } cases[] = {
      {{"LOCKS", "labels"}, 512u << 10},
      {{"LOCKS", "unit20000.pas"}, file.size() * 2 / 3},
      {{"LOCKS", "missing.pas"}, file.size()},
  };
  // Sections near the start may cost at most 512 KiB of reading, the middle unit at most two
  // thirds of the file, and a missing section the whole file.
  for (const auto& c : cases) {
    // The cap is far above any single read, so reads are only counted, not shortened.
    ShortReads ops(std::size_t(1) << 30);
    ScopedFileOps scoped(ops);
    std::string kept;
    ASSERT_TRUE(ReadIniSections(dir / "p.VOK", c.asked, kept).ok());
    EXPECT_TRUE(SameAsWhole(file, kept, c.asked)) << c.asked.back();
    EXPECT_LE(ops.total, c.mostRead) << c.asked.back();

    // Reset so that the value queries are measured against the same bound on their own.
    ops.total = 0;
    std::vector<IniValueQuery> queries;
    for (const std::string& section : c.asked) queries.push_back({section, "1.2", "", false});
    queries.push_back({"LOCKS", "a.pas@1.0", "", false});
    ASSERT_TRUE(ReadIniValues(dir / "p.VOK", queries).ok());
    // The last query is the lock line inserted into [LOCKS] at the start.
    EXPECT_EQ(queries.back().value, "ann");
    EXPECT_LE(ops.total, c.mostRead) << c.asked.back();
  }
}

// A stale handle (another network client replaced the file) in the middle of a reading: the
// file is read again from its start, and the answer is that of one whole reading.
TEST(ReadIniSections, AStaleHandleIsReadAgainFromTheStart) {
  TempDir dir;
  std::string file = kSkeleton;
  // 20,000 sections make the file long enough that reading it takes several read calls, so a stale
  // handle can strike mid-way.
  for (int i = 0; i < 20000; ++i) file += "[u" + std::to_string(i) + ".pas]\r\n1.0=first\r\n";
  WriteFile(dir / "p.VOK", file);
  // With times up to kStaleRetries, the reading must start over and still give the whole-file
  // answer. One more failure must come back as ESTALE instead of looping.
  for (const int times : {2, kStaleRetries + 1}) {
    test::FaultyOps stale;
    stale.FailWhen("read", "p.VOK", std::error_code(ESTALE, std::system_category()), 2, times);
    ScopedFileOps scoped(stale);
    std::string kept;
    const Status read = ReadIniSections(dir / "p.VOK", {"LOCKS", "u19999.pas"}, kept);
    if (times <= kStaleRetries) {
      ASSERT_TRUE(read.ok()) << read.message();
      EXPECT_TRUE(SameAsWhole(file, kept, {"LOCKS", "u19999.pas"}));
    } else {
      EXPECT_EQ(read.code().value(), ESTALE) << "retried without end";
    }
  }
}

TEST(ReadIniSections, MissingFileIsEmptyOtherFailuresAreErrors) {
  TempDir dir;
  std::string kept = "stale";
  // A missing file is no error: kept becomes empty.
  EXPECT_TRUE(ReadIniSections(dir / "none.VOK", {"LOCKS"}, kept).ok());
  EXPECT_EQ(kept, "");
  // A directory and a FIFO are refused with their own error codes rather than read.
  EXPECT_EQ(ReadIniSections(dir.Dir(), {"LOCKS"}, kept).code(), std::errc::is_a_directory);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(ReadIniSections(dir / "fifo", {"LOCKS"}, kept).code(), std::errc::invalid_argument);
  WriteFile(dir / "p.VOK", kSkeleton);
  test::FaultyOps faulty;
  // Read failures of p.VOK with EIO. Kept must be emptied even though it held the earlier text.
  faulty.FailWhen("read", "p.VOK", std::make_error_code(std::errc::io_error), 1, 0);
  ScopedFileOps scoped(faulty);
  EXPECT_EQ(ReadIniSections(dir / "p.VOK", {"LOCKS"}, kept).code(), std::errc::io_error);
  EXPECT_EQ(kept, "");
  // A Snapshot whose reading fails holds no sections.
  EXPECT_TRUE(IniFile(dir / "p.VOK").Snapshot({"LOCKS"}).SectionNames().empty());
  // The query starts with found false, and a failed read must leave it false.
  std::vector<IniValueQuery> queries = {{"PROJECT", "Name", "", false}};
  EXPECT_FALSE(ReadIniValues(dir / "p.VOK", queries).ok());
  EXPECT_FALSE(queries[0].found);
}

TEST(IniFileRefuse, ReadOnlyFileOrDirectoryChangesNothing) {
  struct Case {
    const char* name;
    bool fileReadOnly;
    bool dirReadOnly;
  };
  const Case cases[] = {
      {"read-only file", true, false}, {"read-only directory", false, true}, {"both", true, true}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "p.VOK";
    WriteFile(path, "[LOCKS]\r\na@1=ann\r\n");
    if (c.fileReadOnly) test::MakeReadOnly(path);
    // Taken before the directory loses write permission, so the comparison covers only what the
    // refused changes left.
    const auto namesBefore = DirNames(dir.Path());
    if (c.dirReadOnly) test::MakeReadOnly(dir.Path());
    IniFile ini(path);
    try {
      ini.WriteString("LOCKS", "b@1", "bob");
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + path) << c.name;
    }
    // Each changing call is refused: the writes throw, and DeleteKey answers false rather than
    // throwing.
    EXPECT_THROW(ini.WriteStringIfEmpty("LOCKS", "b@1", "bob"), Error) << c.name;
    EXPECT_THROW(ini.EraseSection("LOCKS"), Error) << c.name;
    EXPECT_FALSE(ini.DeleteKey("LOCKS", "a@1")) << c.name;
    EXPECT_EQ(ReadFile(path), "[LOCKS]\r\na@1=ann\r\n") << c.name;
    EXPECT_EQ(DirNames(dir.Path()), namesBefore) << c.name;
    // Removing entries needs write permission on the directory, so it is given back before TempDir
    // cleans up.
    if (c.dirReadOnly) test::MakeReadOnly(dir.Path(), false);
  }
}

TEST(IniFileRefuse, NewFileInReadOnlyOrMissingDirectory) {
  TempDir dir;
  test::MakeReadOnly(dir.Path());
  EXPECT_THROW(IniFile(dir / "new.ini").WriteString("A", "k", "v"), Error);
  test::MakeReadOnly(dir.Path(), false);
  // The refused first write must leave nothing in the directory, lock companion included.
  EXPECT_TRUE(DirNames(dir.Path()).empty());
  // A missing parent directory is not created by the write.
  EXPECT_THROW(IniFile(dir / "missing/new.ini").WriteString("A", "k", "v"), Error);
}

TEST(IniFileRefuse, TextsTheFileCannotHold) {
  struct Case {
    const char* name;
    std::string section, key, value;
    std::string message;
  };
  // Only two cases pin the exact message; the others check only that the text is refused as
  // content.
  const Case cases[] = {
      {"value outside Windows-1252", "A", "k", "a \xE2\x86\x92 b",
       "Cannot store \"a \xE2\x86\x92 b\": it holds characters that the file's character set "
       "(Windows-1252) cannot hold"},
      {"key outside Windows-1252", "A", "\xE4\xB8\xAD", "v", ""},
      {"section outside Windows-1252", "\xF0\x9F\x98\x80", "k", "v", ""},
      {"invalid UTF-8", "A", "k", "\xC3", ""},
      {"line break in value", "A", "k", "a\r\n[LOCKS]\r\nx=y", ""},
      {"line feed in key", "A", "k\nx", "v", ""},
      {"zero byte", "A", "k", std::string("a\0b", 3), ""},
      {"empty key", "A", "  ", "v", ""},
      {"empty section", "", "k", "v", ""},
      {"key line that reads as a header", "A", "[x", "y]", ""},
      {"key line that reads as a header with a comment", "A", "[x", "y] ; z",
       "Cannot store the key \"[x\" with the value \"y] ; z\": the line would read as a section "
       "header"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "t.ini";
    WriteFile(path, "[A]\r\n");
    try {
      IniFile(path).WriteString(c.section, c.key, c.value);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      if (!c.message.empty()) {
        EXPECT_EQ(std::string(e.what()), c.message) << c.name;
      }
      // A refused text is not a write failure, so its message never says "Unable to write".
      EXPECT_EQ(std::string(e.what()).find("Unable to write"), std::string::npos) << c.name;
    }
    EXPECT_EQ(ReadFile(path), "[A]\r\n") << c.name;
    // Only t.ini stands, so a refusal happens before any lock or temporary file is made.
    EXPECT_EQ(DirNames(dir.Path()).size(), 1u) << c.name;
  }
}

// A write that fails half-way (here: the file size limit of the process) leaves the old file
// and no temporary file behind.
TEST(IniFileRefuse, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir / "t.ini";
  const std::string before = "[A]\r\nk=v\r\n";
  WriteFile(path, before);
  const pid_t child = Spawn([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Writing 200 bytes of value crosses the 64-byte file size limit part of the way through.
    try {
      IniFile(path).WriteString("A", "k", std::string(200, 'x'));
    } catch (const Error& e) {
      // Success only for exactly the write-failure message; any other exception fails the child
      // through Spawn.
      return std::string(e.what()) == "Unable to write to " + path;
    }
    return false;
  });
  EXPECT_EQ(ExitCode(child), 0) << "no refusal";
  EXPECT_EQ(ReadFile(path), before);
  // Any entry besides t.ini counts as a leftover.
  for (const std::string& n : DirNames(dir.Path())) {
    EXPECT_EQ(n, "t.ini") << "left behind";
  }
}

// A new content in place whose directory cannot be written to the disk is taken back: the
// failed write leaves the file as it was, as a caller that undoes its own steps on the failure
// relies on (a check-in took its revisions back while the project file recorded them).
TEST(IniFileRefuse, WriteThatCannotBeMadeDurableLeavesTheFileAsItWas) {
  const struct {
    const char* name;
    bool exists;
  } cases[] = {{"existing file", true}, {"new file", false}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir / "t.ini";
    if (c.exists) WriteFile(path, "[A]\r\nk=v\r\n");
    test::FaultyOps ops;
    // The second sync under the directory: the first is the new content's, then the directory's.
    ops.FailWhen("sync", dir.Path(), std::error_code(EIO, std::system_category()), 2);
    {
      ScopedFileOps scoped(ops);
      EXPECT_THROW(IniFile(path).WriteString("A", "k", "new"), Error) << c.name;
    }
    std::vector<std::string> syncs;
    for (const test::FaultyOps::Call& call : ops.Log()) {
      if (call.op == "sync") syncs.push_back(call.path);
    }
    ASSERT_GE(syncs.size(), 2u) << c.name;
    ASSERT_EQ(syncs[1], dir.Dir()) << c.name << ": not the directory's sync that failed";
    // After the failure an existing file keeps its old bytes, and a new file must not exist at
    // all.
    EXPECT_EQ(test::Exists(path), c.exists) << c.name;
    if (c.exists) {
      EXPECT_EQ(ReadFile(path), "[A]\r\nk=v\r\n") << c.name;
    }
    for (const std::string& n : DirNames(dir.Path())) {
      EXPECT_EQ(n, "t.ini") << c.name << ": left behind";
    }
  }
}

// --- Replacement keeps the file's identity ---------------------------------------------------

TEST(IniFileReplace, KeepsPermissionBitsAndLinks) {
  TempDir dir;
  const std::string path = dir / "t.ini";
  WriteFile(path, "[A]\r\n");
  ::chmod(path.c_str(), 0640);
  IniFile(path).WriteString("A", "k", "v");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // The owner stays (only root may give a file away).
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    IniFile(path).WriteString("A", "k", "v");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }

  // A settings file that is a symbolic link stays one.
  const std::string link = dir / "link.ini";
  // Writing through the link must change the target's bytes, adding j after k, while the link
  // stays a symbolic link.
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  IniFile(link).WriteString("A", "j", "w");
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=v\r\nj=w\r\n");

  // Only the file and its hidden lock companion stand in the directory afterwards.
  for (const std::string& n : DirNames(dir.Path())) {
    // Besides the file and the link, only the hidden lock companion may remain.
    EXPECT_TRUE(n == "t.ini" || n == "link.ini" || n == ".t.ini.lock") << n;
  }
}

// --- Several processes -----------------------------------------------------------------------

TEST(IniFileProcesses, EightWritersLoseNoKeyAndReadersSeeWholeFiles) {
  constexpr int kWriters = 8;
  constexpr int kKeys = 200;
  TempDir dir;
  const std::string path = dir / "p.VOK";
  WriteFile(path, kSkeleton);
  const std::string stopFile = dir / "stop";

  // The reader: every reading is a whole file (ends with a line end, no key line torn) and the
  // number of keys never goes down.
  const pid_t reader = Spawn([&] {
    std::size_t lastCount = 0;
    bool ok = true;
    int readings = 0;
    // Goes on until the stop file exists and at least 10 readings are done, so a fast finish still
    // checks some files.
    while (!test::Exists(stopFile) || readings < 10) {
      const std::string bytes = ReadFile(path);
      ++readings;
      // Every write leaves CRLF-ended lines and the skeleton ends in CRLF, so any reading that
      // does not end so is torn.
      if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n") ok = false;
      const IniSnapshot snap = IniSnapshot::Parse(bytes);
      std::size_t count = 0;
      for (int w = 0; w < kWriters; ++w) {
        const auto keys = snap.ReadSection("W" + std::to_string(w));
        for (const std::string& k : keys) {
          // A key whose value is not "value of <key>" shows a torn or mixed line.
          if (snap.ReadString("W" + std::to_string(w), k, "") != "value of " + k) ok = false;
        }
        count += keys.size();
      }
      // Keys are only ever added, so a smaller count than the previous reading means a lost write.
      if (count < lastCount) ok = false;
      lastCount = count;
    }
    return ok;
  });

  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop variable changes; the child gets its own copy of
    // everything else when it forks.
    writers.push_back(Spawn([&, w] {
      IniFile ini(path);
      for (int k = 0; k < kKeys; ++k) {
        const std::string key = "k" + std::to_string(k);
        ini.WriteString("W" + std::to_string(w), key, "value of " + key);
        // k = 0, 50, 100 and 150 give 4 lock keys per writer, 32 in all, as checked at the end.
        if (k % 50 == 0) ini.WriteString("LOCKS", "w" + std::to_string(w) + "@" + key, "x");
      }
      return true;
    }));
  }
  for (pid_t pid : writers) EXPECT_EQ(ExitCode(pid), 0);
  // Created only after every writer has exited, so the reader's last readings see the final file.
  WriteFile(stopFile, "");
  EXPECT_EQ(ExitCode(reader), 0) << "a reader saw a torn file or lost keys";

  IniFile ini(path);
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(ini.ReadSection("W" + std::to_string(w)).size(), static_cast<std::size_t>(kKeys));
  }
  EXPECT_EQ(ini.ReadSection("LOCKS").size(), static_cast<std::size_t>(kWriters * 4));
  // No process writes Name, so the default comes back.
  EXPECT_EQ(ini.ReadString("PROJECT", "Name", "?"), "?");
}

TEST(IniFileProcesses, WriteStringIfEmptyLetsOneProcessWin) {
  constexpr int kProcesses = 6;
  constexpr int kRounds = 20;
  TempDir dir;
  const std::string path = dir / "p.VOK";
  WriteFile(path, kSkeleton);
  const std::string go = dir / "go";
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcesses; ++p) {
    pids.push_back(Spawn([&, p] {
      while (!test::Exists(go)) std::this_thread::sleep_for(std::chrono::microseconds(100));
      IniFile ini(path);
      std::string won;
      for (int r = 0; r < kRounds; ++r) {
        const std::string key = "f" + std::to_string(r) + "@1.0";
        const std::string user = "user" + std::to_string(p);
        // Gives the value already standing, or "" if this call wrote the key.
        const std::string standing = ini.WriteStringIfEmpty("LOCKS", key, user);
        // Record each round this process won, so the parent can count winners.
        if (standing.empty()) ini.WriteString("WON", key, user);
      }
      return true;
    }));
  }
  WriteFile(go, "");
  for (pid_t pid : pids) EXPECT_EQ(ExitCode(pid), 0);
  IniFile ini(path);
  for (int r = 0; r < kRounds; ++r) {
    const std::string key = "f" + std::to_string(r) + "@1.0";
    const std::string holder = ini.ReadString("LOCKS", key, "");
    EXPECT_FALSE(holder.empty()) << key;
    // The holder in LOCKS must be the process that recorded itself in WON. If two processes both
    // believed they had won, their WON entries would clash with the holder.
    EXPECT_EQ(ini.ReadString("WON", key, ""), holder) << key;
  }
  // One winner per key: every key of WON once.
  EXPECT_EQ(ini.ReadSection("WON").size(), static_cast<std::size_t>(kRounds));
}

TEST(IniFileWriteIfEmpty, ReturnsTheStandingValue) {
  TempDir dir;
  IniFile ini(dir / "p.VOK");
  // Against a missing file, the first call writes and answers "".
  EXPECT_EQ(ini.WriteStringIfEmpty("LOCKS", "a@1", "ann"), "");
  // The key matches "a@1" in any case, so the standing "ann" comes back and nothing is written.
  EXPECT_EQ(ini.WriteStringIfEmpty("locks", "A@1", "bob"), "ann");
  ini.WriteString("LOCKS", "b@1", "");
  // The empty value is replaced in place, so the file keeps one b@1 line.
  EXPECT_EQ(ini.WriteStringIfEmpty("LOCKS", "b@1", "bob"), "");  // an empty value is no lock
  EXPECT_EQ(ReadFile(dir / "p.VOK"), "[LOCKS]\r\na@1=ann\r\nb@1=bob\r\n");
}

}  // namespace
}  // namespace vok

namespace vok {
namespace {

// A project file of some megabytes is read through the big-buffer path: every key must read
// back, and a write in the middle must keep every other byte.
TEST(IniFileLarge, BigFileReadsAndPatchesExactly) {
  test::TempDir dir;
  const std::string path = dir / "Big.VOK";
  std::string bytes = "[PROJECT]\r\nName=Big\r\n\r\n[LOCKS]\r\n\r\n[LABELS]\r\n\r\n";
  for (int i = 0; i < 20000; ++i) {
    bytes +=
        "[unit" + std::to_string(i) + ".pas]\r\n1.0=Inital revison " + std::to_string(i) + "\r\n";
  }
  // 20,000 sections of about 40 bytes each put the file past 512 KiB.
  ASSERT_GT(bytes.size(), 512u * 1024u);
  test::WriteFile(path, bytes);
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("unit19999.pas", "1.0", ""), "Inital revison 19999");
  EXPECT_EQ(ini.Snapshot().ReadString("unit0.pas", "1.0", ""), "Inital revison 0");
  // [LOCKS] has no key line, so the new line goes right after its header and every other byte
  // keeps its place.
  ini.WriteString("LOCKS", "unit7.pas@1.0", "ann");
  const std::string after = test::ReadFile(path);
  const std::string lockLine = "unit7.pas@1.0=ann\r\n";
  // 9 is the length of "[LOCKS]\r\n": the lock line is expected at the offset right after that
  // header.
  const size_t at = bytes.find("[LOCKS]\r\n") + 9;
  EXPECT_EQ(after, bytes.substr(0, at) + lockLine + bytes.substr(at));
}

}  // namespace
}  // namespace vok
