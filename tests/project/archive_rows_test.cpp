// The archive list rows and the member archive rows.
#include "project/archive_rows.h"

#include "platform/fs.h"
#include "store/ini_file.h"
#include "store/revision.h"
#include "store/sort_order.h"
#include "support/faulty_ops.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <random>
#include <sstream>

namespace vok {

// Name order follows the user's locale; the expected orders below are those of C.UTF-8.
[[maybe_unused]] const int kPinnedLocale = ::setenv("LC_ALL", "C.UTF-8", 1);

// Printed by GoogleTest when a comparison of rows fails.
void PrintTo(const ArchiveRow& row, std::ostream* out) {
  *out << "{" << row.number << ", img " << row.image << ", '" << row.fileName << "', '"
       << row.version << "', lock '" << row.lockText << "', desc '" << row.description
       << "', label '" << row.label << "'}";
}
// Compares all seven fields, so EXPECT_EQ on single rows or whole row vectors fails on any
// difference, and PrintTo then shows every field of both sides.
bool operator==(const ArchiveRow& a, const ArchiveRow& b) {
  return a.number == b.number && a.image == b.image && a.fileName == b.fileName &&
         a.version == b.version && a.lockText == b.lockText && a.description == b.description &&
         a.label == b.label;
}

namespace {

using test::MakeReadOnly;
using test::TempDir;
using test::WriteFile;

// An archive directory with revision files and a project file.
class Archive {
 public:
  // Members are built in declaration order, so dir_ exists before project_ takes its path from it;
  // swapping the two fields would read an unbuilt TempDir.
  Archive() : project_(dir_.Dir() + "Demo.VOK") {}

  // A read-only revision file (or a writable one when readOnly is false).
  void Revision(const std::string& name, bool readOnly = true) {
    // The content is just the name; only the name and the mode of the file matter to the rows.
    WriteFile(dir_ / name, name);
    // The read-only bit is what makes a name a revision: a writable file with a revision name
    // gives no row, as Unit2.pas shows below.
    if (readOnly) MakeReadOnly(dir_ / name);
  }
  IniFile& Project() { return project_; }
  std::string Dir() const { return dir_.Dir(); }
  std::string Path(const std::string& name) const { return dir_ / name; }
  // Reads the directory as it stands at the call and the project file on disk, so revisions added
  // after an earlier call are seen.
  std::vector<ArchiveRow> Rows() const { return ReadArchiveRows(dir_.Dir(), project_); }

 private:
  TempDir dir_;
  IniFile project_;
};

// Reduces each row to "file@version", the revision name it shows, so a whole list can be compared
// with plain strings.
std::vector<std::string> FileNames(const std::vector<ArchiveRow>& rows) {
  std::vector<std::string> names;
  for (const ArchiveRow& row : rows) names.push_back(row.fileName + "@" + row.version);
  return names;
}

// Unit1.pas has 1.0 and 1.1, so its row shows 1.1, and the lock on the older 1.0 shows as
// "ann(1.0)" and colours the row blue. Unit2.pas is writable and gives no row. Rows come in name
// order, numbered from 1: Unit1.dfm with image 1, then Unit1.pas with image 2.
TEST(ArchiveRows, TwoRowExample) {
  Archive archive;
  archive.Revision("Unit1.pas@1.0");
  archive.Revision("Unit1.pas@1.1");
  archive.Revision("Unit1.dfm@1.0");
  archive.Revision("Unit2.pas@1.0", /*readOnly=*/false);
  archive.Project().WriteString("PROJECT", "Name", "Demo");
  archive.Project().WriteString("LOCKS", "Unit1.pas@1.0", "ann");

  const std::vector<ArchiveRow> rows = archive.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (ArchiveRow{1, 1, "Unit1.dfm", "1.0", "", "", ""}));
  EXPECT_EQ(rows[1], (ArchiveRow{2, 2, "Unit1.pas", "1.1", "ann(1.0)", "", ""}));
  EXPECT_EQ(ArchiveRowColour(rows[0].lockText), RowColour::Black);
  EXPECT_EQ(ArchiveRowColour(rows[1].lockText), RowColour::Blue);
}

TEST(ArchiveRows, LatestVersionIsTheGreatestInVersionOrder) {
  Archive archive;
  for (int i = 0; i <= 10; ++i) archive.Revision("Unit1.pas@1." + std::to_string(i));
  archive.Project().WriteString("Unit1.pas", "1.9", "nine");
  archive.Project().WriteString("Unit1.pas", "1.10", "ten");
  const std::vector<ArchiveRow> rows = archive.Rows();
  ASSERT_EQ(rows.size(), 1u);
  // Of 1.0 through 1.10 the expected latest is 1.9, not 1.10, so the version order ranks 1.9 above
  // 1.10. The description is read from the section named after the file, under that version's key.
  EXPECT_EQ(rows[0].version, "1.9");
  EXPECT_EQ(rows[0].description, "nine");
}

TEST(ArchiveRows, LocksAndLabels) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> locks, labels;
    std::string lockText, label;
    RowColour colour;
  };
  // Every case has revisions b.pas@1.0, b.pas@1.1 (latest) and bb.pas@1.1.
  const Case cases[] = {
      {"no lock", {}, {}, "", "", RowColour::Black},
      {"lock on latest", {{"b.pas@1.1", "ann"}}, {}, "ann", "", RowColour::Red},
      {"lock on older", {{"b.pas@1.0", "ann"}}, {}, "ann(1.0)", "", RowColour::Blue},
      {"last sorted key decides",
       {{"b.pas@1.1", "bob"}, {"b.pas@1.0", "ann"}},
       {},
       "bob",
       "",
       RowColour::Red},
      {"paren in user name", {{"b.pas@1.1", "ann (home)"}}, {}, "ann (home)", "", RowColour::Blue},
      {"lock of a longer name",
       {{"bb.pas@1.1", "ann"}},
       {{"bb.pas@1.1", "x"}},
       "",
       "",
       RowColour::Black},
      {"key without @", {{"b.pas", "ann"}}, {{"b.pas", "x"}}, "", "", RowColour::Black},
      {"other case is another file",
       {{"B.pas@1.1", "ann"}},
       {{"B.PAS@1.1", "x"}},
       "",
       "",
       RowColour::Black},
      // An entry with an empty value is no lock: it neither shows nor hides another one.
      {"empty lock on older", {{"b.pas@1.0", ""}}, {}, "", "", RowColour::Black},
      {"empty lock sorting last", {{"b.pas@1.0", "ann"}, {"b.pas@1.1", ""}}, {}, "ann(1.0)", "",
       RowColour::Blue},
      {"label on latest and older",
       {},
       {{"b.pas@1.0", "old"}, {"b.pas@1.1", "rel"}},
       "",
       "rel",
       RowColour::Black},
      {"label on older only", {}, {{"b.pas@1.0", "old"}}, "", "", RowColour::Black},
      {"quoted values",
       {{"b.pas@1.1", " \"ann\" "}},
       {{"b.pas@1.1", "'rel'"}},
       "ann",
       "rel",
       RowColour::Red},
  };
  // Each case starts from a fresh archive, so no lock or label carries over from the case before.
  for (const Case& c : cases) {
    Archive archive;
    archive.Revision("b.pas@1.0");
    archive.Revision("b.pas@1.1");
    archive.Revision("bb.pas@1.1");
    for (const auto& [key, value] : c.locks) archive.Project().WriteString("LOCKS", key, value);
    for (const auto& [key, value] : c.labels) archive.Project().WriteString("LABELS", key, value);
    const std::vector<ArchiveRow> rows = archive.Rows();
    // Two rows, b.pas before bb.pas in name order; only the b.pas row is checked.
    ASSERT_EQ(rows.size(), 2u) << c.name;
    EXPECT_EQ(rows[0].fileName, "b.pas") << c.name;
    EXPECT_EQ(rows[0].lockText, c.lockText) << c.name;
    EXPECT_EQ(rows[0].label, c.label) << c.name;
    // The colour depends on the lock text alone, so "ann (home)" on the latest version holds a
    // parenthesis and colours blue, like a lock on an older version.
    EXPECT_EQ(ArchiveRowColour(rows[0].lockText), c.colour) << c.name;
  }
}

// LOCKS and LABELS whose key lists pass the 16,384 bytes of a profile service key list (which
// ends there): every row shows its own lock and label, also those far beyond.
TEST(ArchiveRows, EveryLockAndLabelBeyondTheKeyListLimit) {
  Archive archive;
  constexpr int kFiles = 1500;  // 15 bytes of each key with its zero: 22,500 bytes per section
  // Both sections are built as raw text and written below as the whole project file, replacing
  // anything Archive held.
  std::string locks = "[LOCKS]\r\n", labels = "[LABELS]\r\n";
  for (int i = 0; i < kFiles; ++i) {
    const std::string file = "f" + std::to_string(10000 + i) + ".pas";
    archive.Revision(file + "@1.0");
    archive.Revision(file + "@1.1");
    // Even i lock the latest 1.1 and show the bare user; odd i lock 1.0 and show "userN(1.0)", as
    // checked at the end.
    locks += file + (i % 2 ? "@1.0" : "@1.1") + "=user" + std::to_string(i) + "\r\n";
    labels += file + "@1.1=label " + std::to_string(i) + "\r\n";
  }
  WriteFile(archive.Dir() + "Demo.VOK", "[PROJECT]\r\nName=Demo\r\n" + locks + labels);
  // Through IniFile each section lists fewer than 1,200 of its 1,500 keys, which proves the key
  // list is cut; the rows must still show all 1,500 locks and labels.
  ASSERT_LT(archive.Project().ReadSection("LOCKS").size(), 1200u);
  ASSERT_LT(archive.Project().ReadSection("LABELS").size(), 1200u);

  const std::vector<ArchiveRow> rows = archive.Rows();
  ASSERT_EQ(rows.size(), static_cast<size_t>(kFiles));
  for (int i = 0; i < kFiles; ++i) {
    const ArchiveRow& row = rows[static_cast<size_t>(i)];
    EXPECT_EQ(row.lockText, "user" + std::to_string(i) + (i % 2 ? "(1.0)" : "")) << i;
    EXPECT_EQ(row.label, "label " + std::to_string(i)) << i;
  }
}

// A big archive is listed by names; only the entries that decide a row are asked about: for a
// file whose greatest version is a revision file, that one alone.
TEST(ArchiveRows, AsksAboutTheEntriesThatDecideARowOnly) {
  Archive archive;
  for (int i = 0; i < 40; ++i) {
    for (const char* version : {"1.0", "1.1", "1.2"}) {
      archive.Revision("f" + std::to_string(i) + ".pas@" + version, !(i == 5 && version[2] == '2'));
    }
  }
  // Each file operation made while scoped lives is recorded in the log of ops, which is counted
  // below.
  test::FaultyOps ops;
  std::vector<ArchiveRow> rows;
  {
    ScopedFileOps scoped(ops);
    rows = archive.Rows();
  }
  ASSERT_EQ(rows.size(), 40u);
  const auto f5 = std::find_if(rows.begin(), rows.end(),
                               [](const ArchiveRow& r) { return r.fileName == "f5.pas"; });
  ASSERT_NE(f5, rows.end());
  EXPECT_EQ(f5->version, "1.1");
  int listings = 0, questions = 0;
  for (const auto& call : ops.Log()) {
    listings += call.op == "readdir";
    questions += call.op == "stat";
  }
  // The archive is listed once for the whole list, never once per row.
  EXPECT_EQ(listings, 1);
  EXPECT_EQ(questions, 41);  // one per file, and f5.pas@1.2, which is writable
}

TEST(ArchiveRows, OnlyReadOnlyRegularVisibleFilesWithSplittingNamesAreRevisions) {
  Archive archive;
  archive.Revision("a.pas@1.0");
  archive.Revision(".hidden.pas@1.0");
  archive.Revision("Demo2.VOK");         // read-only but does not split
  archive.Revision("@1.0");              // no file name
  archive.Revision("c.pas@");            // no version
  archive.Revision("w.pas@1.0", false);  // writable
  // A directory, a FIFO and a dangling link, each named like a revision, must all be left out.
  ASSERT_EQ(::mkdir(archive.Path("dir.pas@1.0").c_str(), 0555), 0);
  ASSERT_EQ(::mkfifo(archive.Path("fifo.pas@1.0").c_str(), 0444), 0);
  ASSERT_EQ(::symlink("missing", archive.Path("dangling.pas@1.0").c_str()), 0);
  EXPECT_EQ(FileNames(archive.Rows()), (std::vector<std::string>{"a.pas@1.0"}));
}

TEST(ArchiveRows, SortIgnoresCaseGroupingDoesNot) {
  Archive archive;
  // The five names hold four file names, since a.pas and A.pas, and b.pas and B.pas, differ in
  // case; a.pas shows 1.2 over 1.0.
  for (const char* name : {"b.pas@1.0", "a.pas@1.0", "A.pas@1.1", "a.pas@1.2", "B.pas@2.0"}) {
    archive.Revision(name);
  }
  // One row per file name, however the whole names interleave without regard to case; names
  // equal but for case side by side, in byte order.
  EXPECT_EQ(FileNames(archive.Rows()),
            (std::vector<std::string>{"A.pas@1.1", "a.pas@1.2", "B.pas@2.0", "b.pas@1.0"}));
}

TEST(ArchiveRows, ImagesAndColours) {
  const std::pair<const char*, int> images[] = {
      {"Unit1.dfm", 1}, {"Unit1.pas", 2}, {"Unit1.pas.bak", 2},
      {"UNIT1.PAS", 0}, {"x.dfm.pas", 1}, {"readme", 0},
  };
  // The image is chosen by substring, case-sensitively, with .dfm tested first: "x.dfm.pas" gives
  // 1, "Unit1.pas.bak" gives 2, and "UNIT1.PAS" and "readme" give 0.
  for (const auto& [name, image] : images) EXPECT_EQ(FileImageIndex(name), image) << name;
  // Empty lock text is black, a plain user red, and a user followed by a version in parentheses
  // blue.
  EXPECT_EQ(ArchiveRowColour(""), RowColour::Black);
  EXPECT_EQ(ArchiveRowColour("ann"), RowColour::Red);
  EXPECT_EQ(ArchiveRowColour("ann(1.0)"), RowColour::Blue);
}

TEST(ArchiveRows, MissingDirectoryAndMissingProjectFile) {
  TempDir dir;
  IniFile project(dir / "none.VOK");
  // A missing archive directory yields no rows rather than an error.
  EXPECT_TRUE(ReadArchiveRows(dir / "absent/", project).empty());
  WriteFile(dir / "a.pas@1.0", "x");
  MakeReadOnly(dir / "a.pas@1.0");
  // A missing project file reads as empty: the row has no lock, description or label, and reading
  // it does not create the file.
  const std::vector<ArchiveRow> rows = ReadArchiveRows(dir.Dir(), project);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (ArchiveRow{1, 2, "a.pas", "1.0", "", "", ""}));
  EXPECT_FALSE(test::Exists(dir / "none.VOK"));
}

// ---------------------------------------------------------------------------------------------
// The rows must equal those of the per-row reads: every key of LOCKS and LABELS sorted again for
// every row, and every value read by its own read of the file.

// Every key of the section, from the file's lines (the fixtures below write plain lines, each
// section once), never cut at the key-list limit.
std::vector<std::string> SortedSection(const IniFile& ini, const char* section) {
  // Reads the file's text directly rather than IniFile's key list, so sections past that list's
  // limit come back whole.
  std::vector<std::string> keys;
  std::istringstream text(test::ReadFile(ini.FileName()));
  bool inSection = false;
  for (std::string line; std::getline(text, line);) {
    // Lines end in CR LF; the CR is dropped so that headers and keys are compared as bare text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Headers match ignoring case, so "[locks]" counts as LOCKS; any later header of another
      // name ends the section.
      inSection = SameTextIgnoreCase(line, std::string("[") + section + "]");
    } else if (inSection && line.find('=') != std::string::npos) {
      // The key is everything before the first '=', so a value such as "g=h" keeps its own '='.
      // Duplicate keys stay, one per line.
      keys.push_back(line.substr(0, line.find('=')));
    }
  }
  // Sorted ignoring case; the last key in this order that fits a file decides that file's lock or
  // label.
  std::sort(keys.begin(), keys.end(),
            [](const std::string& a, const std::string& b) { return LessTextIgnoreCase(a, b); });
  return keys;
}

std::string FilePart(const std::string& key) {
  const size_t at = key.find('@');
  return at == std::string::npos ? std::string() : key.substr(0, at);
}

// Builds the expected rows the slow way: for every row it sorts all LOCKS and LABELS keys again
// and reads each value with its own read, so any shortcut in the code under test must give the
// same rows.
std::vector<ArchiveRow> PerRowReference(const std::string& dir, const IniFile& ini) {
  std::vector<std::string> names;
  for (const DirEntry& e : Fs().ListDirectory(dir)) {
    // Candidates are the visible, non-system, non-directory, read-only entries; names that do not
    // split are dropped below.
    if (!e.directory && !e.hidden && !e.system && e.readOnly) names.push_back(e.name);
  }
  std::vector<ArchiveRow> rows;
  auto addRow = [&](const std::string& f, const std::string& v) {
    ArchiveRow row;
    // Numbers run from 1 in row order, which is the sorted file order of the loop at the end.
    row.number = static_cast<int>(rows.size()) + 1;
    row.image = f.find(".dfm") != std::string::npos   ? 1
                : f.find(".pas") != std::string::npos ? 2
                                                      : 0;
    row.fileName = f;
    row.version = v;
    for (const std::string& key : SortedSection(ini, "LOCKS")) {
      // Keys of other files and keys with an empty value are skipped, so an empty entry neither
      // sets nor clears a lock found before it.
      if (FilePart(key) != f || ini.ReadString("LOCKS", key, "").empty()) continue;
      row.lockText = ini.ReadString("LOCKS", key, "");
      const RevisionName split = SplitRevisionName(key);
      if (split.valid && split.version != v) row.lockText += "(" + split.version + ")";
    }
    // The description lives in the section named after the file, under the version as key.
    row.description = ini.ReadString(f, v, "");
    for (const std::string& key : SortedSection(ini, "LABELS")) {
      const RevisionName split = SplitRevisionName(key);
      // Only a label on exactly the shown version counts, so a label on an older version shows
      // nothing.
      if (FilePart(key) == f && split.valid && split.version == v) {
        row.label = ini.ReadString("LABELS", key, "");
      }
    }
    rows.push_back(row);
  };
  // Each file name's greatest version, the files in name order.
  std::map<std::string, std::string> latest;
  for (const std::string& name : names) {
    const RevisionName split = SplitRevisionName(name);
    if (!split.valid) continue;
    // try_emplace keeps the first version seen; a later one replaces it only when CompareVersions
    // ranks it greater.
    const auto [it, added] = latest.try_emplace(split.fileName, split.version);
    if (!added && CompareVersions(split.version, it->second) > 0) it->second = split.version;
  }
  std::vector<std::string> files;
  for (const auto& [file, version] : latest) files.push_back(file);
  // The map is ordered by bytes, so the files are sorted again by name ignoring case, the row
  // order the code under test is expected to give.
  std::sort(files.begin(), files.end(),
            [](const std::string& a, const std::string& b) { return LessTextIgnoreCase(a, b); });
  for (const std::string& file : files) addRow(file, latest.at(file));
  return rows;
}

// Lowercases section names, so about half the random fixtures spell "[locks]" and "[labels]" and
// test that section names ignore case.
std::string ToLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Draws a uniform element; from must not be empty, since size() - 1 would then wrap.
template <typename T>
const T& Pick(std::mt19937& rng, const std::vector<T>& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

// A project file written as raw lines, so that it can hold what the service never writes
// itself: the same key twice in different case, blanks and quotes around values.
std::string RandomSection(std::mt19937& rng, const std::string& name, int keys,
                          const std::vector<std::string>& files,
                          const std::vector<std::string>& versions,
                          const std::vector<std::string>& values) {
  std::string text = "[" + name + "]\r\n";
  for (int i = 0; i < keys; ++i) {
    std::string key;
    // One key in eight has no '@', and one in eight ends in '@'. The rest name file@version, and
    // any key may repeat or differ from another only in case.
    switch (rng() % 8) {
      case 0:
        key = Pick(rng, files);  // no "@"
        break;
      case 1:
        key = Pick(rng, files) + "@";
        break;
      default:
        key = Pick(rng, files) + "@" + Pick(rng, versions);
    }
    text += key + "=" + Pick(rng, values) + "\r\n";
  }
  return text + "\r\n";
}

// The file names differ only in case or lack an extension, and the version "b@1" puts a second '@'
// into a name, so awkward names are split and grouped.
TEST(ArchiveRows, EqualThePerRowReadsOnRandomFixtures) {
  const std::vector<std::string> files = {"a.pas", "A.pas", "aa.pas",    "a.PAS",   "b.dfm",
                                          "B.DFM", "c",     "c.pas.bak", "d e.pas", "x-y.dfm"};
  const std::vector<std::string> versions = {"1.0",  "1.1", "1.9", "1.10",  "2",  "1.0a",
                                             "1.0A", "10",  "9",   "1.0.1", "b@1"};
  const std::vector<std::string> values = {"ann",      "bob",   "",       " carl ",
                                           "\"dora\"", "'eve'", "fay(x)", "g=h"};
  // Each seed gives its own fixture, the same one on every run, and the seed is printed with any
  // failure.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    Archive archive;
    const int revisions = 5 + static_cast<int>(rng() % 40);
    for (int i = 0; i < revisions; ++i) {
      std::string name = Pick(rng, files) + "@" + Pick(rng, versions);
      // Picks can repeat; a name already present is skipped rather than written again.
      if (test::Exists(archive.Path(name))) continue;
      // About one revision in six is writable and so is no revision at all.
      archive.Revision(name, rng() % 6 != 0);
    }
    if (rng() % 3 == 0) archive.Revision("Other.VOK");
    if (rng() % 3 == 0) archive.Revision(".h.pas@1.0");
    // Entries named like revisions that are none, or are through a link: the list must ask
    // about them where they could be a file's latest version.
    const auto freeName = [&] {
      const std::string name = Pick(rng, files) + "@" + Pick(rng, versions);
      FileStatus status;
      static_cast<void>(Fs().PathStatus(archive.Path(name), false, status));
      // A name is offered only when nothing exists at that path; otherwise it returns "" and no
      // entry is made.
      return status.kind == FileKind::Missing ? name : std::string();
    };
    // freeName runs in the init-statement, before rng() in the condition, so the order of draws,
    // and with it each seed's fixture, is fixed.
    if (const std::string name = freeName(); rng() % 3 == 0 && !name.empty()) {
      ASSERT_EQ(::mkdir(archive.Path(name).c_str(), 0555), 0);
    }
    if (const std::string name = freeName(); rng() % 3 == 0 && !name.empty()) {
      // A link to a read-only regular file stands for a revision reached through a link; "target"
      // itself does not split into a revision name.
      archive.Revision("target");
      ASSERT_EQ(::symlink("target", archive.Path(name).c_str()), 0);
    }
    if (const std::string name = freeName(); rng() % 3 == 0 && !name.empty()) {
      // A dangling link, which cannot be resolved to any file.
      ASSERT_EQ(::symlink("missing", archive.Path(name).c_str()), 0);
    }

    // Every seventh fixture: LOCKS and LABELS key lists longer than 16,384 bytes. 17-byte filler
    // names bring them close to the limit, so that the profile service's key list ends inside
    // the random keys that follow: those beyond it must count as well.
    const bool huge = seed % 7 == 0;
    std::string project = "[PROJECT]\r\nName=Demo\r\n\r\n";
    for (const char* section : {"LOCKS", "LABELS"}) {
      if (!huge) {
        project += RandomSection(rng, rng() % 2 ? section : ToLower(section),
                                 static_cast<int>(rng() % 25), files, versions, values);
        continue;
      }
      project += std::string("[") + section + "]\r\n";
      const int fillers = 960 + static_cast<int>(seed % 4);
      for (int i = 0; i < fillers; ++i) {
        project += "f" + std::to_string(1000000 + i) + ".pas@1.0=ann\r\n";
      }
      for (int i = 0; i < 30; ++i) {
        project += Pick(rng, files) + "@" + Pick(rng, versions) + "=" + Pick(rng, values) + "\r\n";
      }
    }
    // About half the files get a description section, each holding about half the versions.
    for (const std::string& f : files) {
      if (rng() % 2) continue;
      project += "[" + f + "]\r\n";
      for (const std::string& v : versions) {
        if (rng() % 2) project += v + "=" + Pick(rng, values) + "\r\n";
      }
    }
    WriteFile(archive.Dir() + "Demo.VOK", project);

    // The slow reference is checked against two paths: Rows() through IniFile, and
    // BuildArchiveRows over a listing and a snapshot parsed from the same text.
    const std::vector<ArchiveRow> expected = PerRowReference(archive.Dir(), archive.Project());
    EXPECT_EQ(archive.Rows(), expected) << "seed " << seed;
    const IniSnapshot snapshot = IniSnapshot::Parse(project);
    EXPECT_EQ(BuildArchiveRows(Fs().ListDirectory(archive.Dir()), snapshot), expected)
        << "seed " << seed;
    if (huge) {  // the fixture does go over the limit
      // At least 990 keys are written to each section, so fewer than 990 read back through IniFile
      // shows the key list was cut.
      EXPECT_LT(archive.Project().ReadSection("LOCKS").size(), 990u) << "seed " << seed;
      EXPECT_LT(archive.Project().ReadSection("LABELS").size(), 990u) << "seed " << seed;
    }
  }
}

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

TEST(LatestVersions, TheGreatestRecordedVersionWhoseRevisionFileStands) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> files;  // revision files: name, read-only
    std::string section;                              // the project file's lines after PROJECT
    std::string fileName;
    std::string latest;
  };
  // Records 1.0, 1.1, 1.9 and 1.10, of which 1.9 is the greatest in version order.
  const std::string rec = "[a.pas]\r\n1.0=x\r\n1.1=x\r\n1.9=x\r\n1.10=x\r\n";
  const std::vector<std::pair<std::string, bool>> four = {
      {"a.pas@1.0", true}, {"a.pas@1.1", true}, {"a.pas@1.9", true}, {"a.pas@1.10", true}};
  // A recorded version counts only if its revision file stands as a read-only regular file, and
  // the greatest such version wins, so a writable 1.9 yields 1.10. Only when no record names a
  // revision file does the greatest revision file win.
  const Case cases[] = {
      {"the greatest in version order", four, rec, "a.pas", "1.9"},
      {"the greatest is writable",
       {{"a.pas@1.0", true}, {"a.pas@1.1", true}, {"a.pas@1.9", false}, {"a.pas@1.10", true}},
       rec,
       "a.pas",
       "1.10"},
      {"the greatest recorded has no file",
       {{"a.pas@1.0", true}, {"a.pas@1.1", true}},
       rec,
       "a.pas",
       "1.1"},
      // Check-in records what it publishes; a file put there by hand is named with its version.
      {"an unrecorded greater revision file while records name one",
       {{"a.pas@1.0", true}, {"a.pas@2.0", true}},
       "[a.pas]\r\n1.0=x\r\n",
       "a.pas",
       "1.0"},
      {"no records: the greatest revision file",
       {{"a.pas@1.0", true}, {"a.pas@2.0", true}, {"a.pas@3.0", false}, {"aa.pas@4.0", true}},
       "",
       "a.pas",
       "2.0"},
      {"records naming no file: the greatest revision file",
       {{"a.pas@1.0", true}, {"a.pas@2.0", true}},
       "[a.pas]\r\n3.0=x\r\n",
       "a.pas",
       "2.0"},
      {"no revision file", {{"a.pas@1.0", false}}, rec, "a.pas", ""},
      {"the section of the name in other case",
       {{"a.pas@1.0", true}},
       "[A.PAS]\r\n1.0=x\r\n1.1=x\r\n",
       "a.pas",
       "1.0"},
      {"a recorded version holding a slash",
       {{"a.pas@1.0", true}},
       "[a.pas]\r\n1.0=x\r\n9/x=y\r\n",
       "a.pas",
       "1.0"},
      {"a hidden name", {{".a.pas@1.0", true}}, "[.a.pas]\r\n1.0=x\r\n", ".a.pas", ""},
      {"a name holding @", {{"a@b@1.0", true}}, "[a@b]\r\n1.0=x\r\n", "a@b", ""},
  };
  for (const Case& c : cases) {
    Archive archive;
    for (const auto& [name, readOnly] : c.files) archive.Revision(name, readOnly);
    // Every case also has a directory a.pas@9 holding a read-only file x, so a recorded "9/x"
    // could reach a real file by path. The expected results show that neither that file nor the
    // directory counts.
    ASSERT_EQ(::mkdir(archive.Path("a.pas@9").c_str(), 0755), 0);
    WriteFile(archive.Path("a.pas@9/x"), "inside a directory");
    MakeReadOnly(archive.Path("a.pas@9/x"));
    WriteFile(archive.Dir() + "Demo.VOK", "[PROJECT]\r\nName=Demo\r\n" + c.section);
    const IniSnapshot records = archive.Project().Snapshot({c.fileName});
    // One result for each name asked about, with "" where no version qualifies.
    EXPECT_EQ(LatestVersions(archive.Dir(), records, {c.fileName}),
              std::vector<std::string>{c.latest})
        << c.name;
  }
}

TEST(LatestVersions, LinksAreFollowed) {
  Archive archive;
  archive.Revision("target");
  // A link to a read-only file counts as that revision. The dangling 2.0 does not count, though it
  // is recorded and greater.
  ASSERT_EQ(::symlink("target", archive.Path("a.pas@1.0").c_str()), 0);
  ASSERT_EQ(::symlink("missing", archive.Path("a.pas@2.0").c_str()), 0);
  WriteFile(archive.Dir() + "Demo.VOK", "[a.pas]\r\n1.0=x\r\n2.0=x\r\n");
  EXPECT_EQ(LatestVersions(archive.Dir(), archive.Project().Snapshot({"a.pas"}), {"a.pas"}),
            std::vector<std::string>{"1.0"});
}

// A command on some files of a big archive never lists it: it asks about the named files'
// recorded versions, greatest first. Only a file without records makes it list the names.
TEST(LatestVersions, AsksTheArchiveAboutTheNamedFilesOnly) {
  Archive archive;
  std::string project;
  for (int i = 0; i < 40; ++i) {
    const std::string file = "f" + std::to_string(i) + ".pas";
    project += "[" + file + "]\r\n";
    for (const char* version : {"1.0", "1.1", "1.2"}) {
      archive.Revision(file + "@" + version);
      project += std::string(version) + "=x\r\n";
    }
  }
  // hand.pas has revision files but no section, so finding its latest version needs the directory
  // listing.
  archive.Revision("hand.pas@1.0");
  archive.Revision("hand.pas@1.3");
  WriteFile(archive.Dir() + "Demo.VOK", project);

  const struct {
    std::vector<std::string> files;
    std::vector<std::string> latest;
    int listings;
  } cases[] = {
      {{"f7.pas", "f12.pas"}, {"1.2", "1.2"}, 0},
      {{"f7.pas", "hand.pas", "none.pas"}, {"1.2", "1.3", ""}, 1},
  };
  for (const auto& c : cases) {
    const IniSnapshot records = archive.Project().Snapshot(c.files);
    test::FaultyOps ops;
    std::vector<std::string> latest;
    {
      ScopedFileOps scoped(ops);
      latest = LatestVersions(archive.Dir(), records, c.files);
    }
    EXPECT_EQ(latest, c.latest);
    int listings = 0;
    for (const auto& call : ops.Log()) {
      listings += call.op == "readdir";
      if (call.op != "stat") continue;
      const std::string name = NamePart(call.path);
      EXPECT_TRUE(std::any_of(c.files.begin(), c.files.end(), [&](const std::string& f) {
        return name.starts_with(f + "@");
      })) << call.path;
    }
    EXPECT_EQ(listings, c.listings);
  }
}

// ---------------------------------------------------------------------------------------------

TEST(MemberRows, NewestFirstWithTheEntriesOfExactlyThatRevision) {
  TempDir dir;
  IniFile project(dir / "Demo.VOK");
  project.WriteString("Unit1.pas", "1.0", "Inital revison");
  project.WriteString("Unit1.pas", "1.1", "second");
  project.WriteString("Unit1.pas", "1.2", "third");
  // Only the value changes, so the rows still come in the order 1.2, 1.1, 1.0.
  project.WriteString("Unit1.pas", "1.0", "again");  // keeps its place
  project.WriteString("LOCKS", "Unit1.pas@1.1", "ann");
  project.WriteString("LABELS", "Unit1.pas@1.0", "rel");
  // An empty label on 1.2 shows as no label.
  project.WriteString("LABELS", "Unit1.pas@1.2", "");

  // Lock and label come from the exact "file@version" key; a member row's lock shows the bare
  // user, with no version appended.
  const std::vector<MemberRow> rows = ReadMemberRows("Unit1.pas", project);
  ASSERT_EQ(rows.size(), 3u);
  const struct {
    const char* version;
    const char* lock;
    const char* description;
    const char* label;
  } expected[] = {
      {"1.2", "", "third", ""}, {"1.1", "ann", "second", ""}, {"1.0", "", "again", "rel"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(rows[i].image, 2);
    EXPECT_EQ(rows[i].fileName, "Unit1.pas");
    EXPECT_EQ(rows[i].version, expected[i].version);
    EXPECT_EQ(rows[i].lock, expected[i].lock) << i;
    EXPECT_EQ(rows[i].description, expected[i].description) << i;
    EXPECT_EQ(rows[i].label, expected[i].label) << i;
  }
  // A file without a section gives no rows.
  EXPECT_TRUE(ReadMemberRows("Other.pas", project).empty());
}

}  // namespace
}  // namespace vok
