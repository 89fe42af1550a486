// The lists whose order follows the user's locale: the archive list, the work list and the work
// files' status. Run in the locale LC_ALL names: ctest runs it under C.UTF-8, en_US.UTF-8 and
// de_DE.UTF-8, the last two with collations that pass over punctuation at their first level,
// where the whole revision names of two files interleave ("a.b@1.0" < "ab@1.0" < "a.b@1.1").
#include "platform/fs.h"
#include "project/archive_rows.h"
#include "project/work_files.h"
#include "project/work_status.h"
#include "store/ini_file.h"
#include "support/test_locales.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vok {
namespace {

using test::MakeReadOnly;
using test::TempDir;
using test::WriteFile;

// File names that differ only in punctuation, case and accents.
const std::vector<std::string> kNames = {
    "a.b",    "ab",     "a-b",    "a_b",     "A.b",       "AB",       "äb",
    "Äb",     "x-y",    "xy",     "XY",      "foo_bar.c", "foobar.c", "Foobar.c",
    "résumé", "resume", "Resume", "re-sume", "Résumé",    "foo-bar.c"};

// The user's locale as the C library has it, independent of the program's comparisons.
class Locale {
 public:
  Locale() : locale_(::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0))) {}
  ~Locale() {
    if (locale_) ::freelocale(locale_);
  }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;

  // The C library's own comparison of the texts, folded to lower case.
  int Compare(const std::string& a, const std::string& b) const {
    return ::wcscoll_l(Folded(a).c_str(), Folded(b).c_str(), locale_);
  }
  // The locale's order of file names, ties (names equal but for case) broken byte by byte.
  bool Before(const std::string& a, const std::string& b) const {
    if (const int c = Compare(a, b); c != 0) return c < 0;
    if (const int c = Folded(a).compare(Folded(b)); c != 0) return c < 0;
    return a < b;
  }

 private:
  std::wstring Folded(const std::string& text) const {
    const locale_t old = ::uselocale(locale_);
    std::wstring wide(text.size() + 1, L'\0');
    const std::size_t n = ::mbstowcs(wide.data(), text.c_str(), wide.size());
    ::uselocale(old);
    wide.resize(n == static_cast<std::size_t>(-1) ? 0 : n);
    for (wchar_t& c : wide) c = static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(c), locale_));
    return wide;
  }
  locale_t locale_;
};

class LocaleOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = test::UseLocaleOfEnvironment(); !why.empty()) GTEST_SKIP() << why;
  }
};

// Every file once, with its greatest version; the files in the locale's order of their names.
TEST_F(LocaleOrder, ArchiveRowsOneRowPerFileInTheLocalesOrder) {
  const Locale locale;
  const char* wanted = std::getenv("LC_ALL");
  if (wanted && (std::strncmp(wanted, "en_US", 5) == 0 || std::strncmp(wanted, "de_DE", 5) == 0)) {
    // The fixture shows the fault there: whole names of two files interleave.
    ASSERT_LT(locale.Compare("a.b@1.0", "ab@1.0"), 0);
    ASSERT_LT(locale.Compare("ab@1.0", "a.b@1.1"), 0);
  }
  TempDir archive;
  for (const std::string& name : kNames) {
    for (const char* version : {"1.0", "1.1", "1.10", "1.9"}) {
      const std::string path = archive / (name + "@" + version);
      WriteFile(path, version);
      MakeReadOnly(path);
    }
  }
  WriteFile(archive / "Demo.VOK", "[PROJECT]\r\nName=Demo\r\n[LOCKS]\r\na.b@1.0=ann\r\n");
  const IniFile project(archive / "Demo.VOK");

  std::vector<std::string> expected = kNames;
  std::sort(expected.begin(), expected.end(),
            [&](const std::string& a, const std::string& b) { return locale.Before(a, b); });
  const std::vector<ArchiveRow> rows = ReadArchiveRows(archive.Dir(), project);
  std::vector<std::string> files;
  for (const ArchiveRow& row : rows) {
    files.push_back(row.fileName);
    EXPECT_EQ(row.version, "1.9") << row.fileName;
    EXPECT_EQ(row.number, static_cast<int>(files.size())) << row.fileName;
  }
  EXPECT_EQ(files, expected);
  const auto ab = std::find_if(rows.begin(), rows.end(),
                               [](const ArchiveRow& row) { return row.fileName == "a.b"; });
  ASSERT_NE(ab, rows.end());
  EXPECT_EQ(ab->lockText, "ann(1.0)");

  // The same rows from a listing with attributes.
  std::vector<std::string> built;
  for (const ArchiveRow& row : BuildArchiveRows(Fs().ListDirectory(archive.Dir()), project)) {
    built.push_back(row.fileName);
  }
  EXPECT_EQ(built, expected);
}

// The work list and the work files' status list the names in the same order.
TEST_F(LocaleOrder, WorkListAndStatusInTheLocalesOrder) {
  const Locale locale;
  TempDir work, archive;
  for (const std::string& name : kNames) WriteFile(work / name, name);
  std::vector<std::string> expected = kNames;
  std::sort(expected.begin(), expected.end(),
            [&](const std::string& a, const std::string& b) { return locale.Before(a, b); });

  std::vector<std::string> listed;
  for (const WorkRow& row : ReadWorkRows(work.Dir(), "*.*")) listed.push_back(row.fileName);
  EXPECT_EQ(listed, expected);

  const IniSnapshot project;
  StatusRequest request;
  request.workDir = work.Dir();
  request.archiveDir = archive.Dir();
  request.project = &project;
  std::vector<std::string> statuses;
  for (const WorkStatus& status : ReadWorkStatus(request)) statuses.push_back(status.fileName);
  EXPECT_EQ(statuses, expected);
}

}  // namespace
}  // namespace vok
