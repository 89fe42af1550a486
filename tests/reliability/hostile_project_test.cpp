// A hostile project file: keys, sections and versions holding "../", absolute paths, very long
// lines, zero bytes and bytes Windows-1252 leaves undefined. Every list and command runs on it;
// the file layer sees only paths inside the archive and work directories, nothing outside them
// changes, and nothing crashes.
#include "platform/fs.h"
#include "project/archive_rows.h"
#include "project/commands.h"
#include "reliability/process_helpers.h"
#include "store/error.h"
#include "store/ini_file.h"
#include "support/faulty_ops.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vok {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Every file below root with its bytes and permission bits, except the named subdirectories.
std::map<std::string, std::string> Tree(const std::string& root,
                                        const std::set<std::string>& skip) {
  std::map<std::string, std::string> tree;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string rel = std::filesystem::relative(it->path(), root).string();
    if (skip.count(rel)) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    ::lstat(it->path().c_str(), &st);
    tree[rel] = std::to_string(st.st_mode) + ":" +
                (it->is_regular_file() ? ReadFile(it->path().string()) : std::string());
  }
  return tree;
}

// Inside dir: begins with it and no component of the rest is "..".
bool Inside(const std::string& path, const std::string& dir) {
  if (path.compare(0, dir.size(), dir) != 0) return false;
  const std::string rest = "/" + path.substr(dir.size()) + "/";
  return rest.find("/../") == std::string::npos;
}

std::string Cp1252Garbage() {
  return std::string("\x81\x8d\x8f\x90\x9d\xff\xfe", 7);
}

// The project file: every hostile shape in the places the program reads.
std::string HostileProject(const std::string& outside) {
  const std::string longText(100000, 'L');
  std::string p;
  p += "[PROJECT]\r\nName=Demo\r\n";
  p += "[LOCKS]\r\n";
  p += "../outside/secret@1.0=ann\r\n";
  p += outside + "secret@1.0=ann\r\n";
  p += "a.pas@../../outside/secret=bob\r\n";
  p += "a.pas@1.0=" + longText + "\r\n";
  p += "[a.pas]\r\n";
  p += "1.0=Inital revison\r\n";
  p += "../../outside/secret=evil\r\n";
  p += outside + "secret=evil\r\n";
  p += "..=up\r\n";
  p += std::string(
           "1.\0"
           "2=zero",
           8) +
       "\r\n";
  p += "1.1=" + Cp1252Garbage() + "\r\n";
  p += longText + "=long key\r\n";
  p += "1." + std::string(5000, '9') + "=long number\r\n";
  p += "[../outside/secret]\r\n1.0=desc\r\n";
  p += "[" + outside + "secret]\r\n1.0=desc\r\n";
  p += "[..]\r\n1.0=dots\r\n";
  p += "[" + longText + "]\r\n1.0=long section\r\n";
  p += "[" + Cp1252Garbage() + "]\r\n" + Cp1252Garbage() + "=" + Cp1252Garbage() + "\r\n";
  p += std::string("[b\0.pas]\r\n1.0=zero in a name\r\n", 30);
  p += "[LABELS]\r\na.pas@../../x=label\r\n" + std::string(3000, '[') + "\r\n";
  return p;
}

class HostileProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.Dir();
    archive_ = root_ + "archive/";
    work_ = root_ + "work/";
    outside_ = root_ + "outside/";
    for (const std::string& d : {archive_, work_, outside_}) {
      ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    }
    WriteFile(outside_ + "secret@1.0", "secret");
    WriteFile(outside_ + "secret", "work file of another project");
    test::MakeReadOnly(outside_ + "secret@1.0");
    WriteFile(archive_ + "a.pas@1.0", "unit a;\n");
    test::MakeReadOnly(archive_ + "a.pas@1.0");
    WriteFile(archive_ + "a.pas@..", "dots");
    test::MakeReadOnly(archive_ + "a.pas@..");
    WriteFile(work_ + "a.pas", "unit a; // changed\n");
    project_ = archive_ + "Demo.VOK";
    WriteFile(project_, HostileProject(outside_));
  }

  TempDir tmp_;
  std::string root_, archive_, work_, outside_, project_;
};

// A check-in dialog that enters the given versions one after another.
class VersionsDialog : public CheckInDialog {
 public:
  explicit VersionsDialog(std::vector<std::string> versions) : versions_(std::move(versions)) {}
  bool Execute(CheckInDialogState& state) override {
    if (next_ >= versions_.size()) return false;
    state.version = versions_[next_++];
    return true;
  }

 private:
  std::vector<std::string> versions_;
  std::size_t next_ = 0;
};

TEST_F(HostileProjectTest, ListsAndCommandsStayInsideTheirDirectories) {
  const auto outsideBefore = Tree(root_, {"archive", "work"});
  test::FaultyOps ops;  // records every path handed to the file layer
  ScopedFileOps scoped(ops);
  IniFile ini(project_);
  test::ScriptedPrompts prompts;
  ProjectContext context{archive_, work_, &ini, "ann", &prompts};

  // Every revision the file names, as the lists would give it, plus the hostile spellings.
  std::vector<std::string> revisionTexts;
  for (const ArchiveRow& row : ReadArchiveRows(archive_, ini)) {
    revisionTexts.push_back(RevisionText(context, row.fileName, row.version));
  }
  const IniSnapshot snap = ini.Snapshot();
  for (const std::string& section : snap.SectionNames()) {
    for (const MemberRow& row : ReadMemberRows(section, ini)) {
      revisionTexts.push_back(RevisionText(context, row.fileName, row.version));
    }
  }
  for (const std::string& key : snap.ReadSection("LOCKS")) {
    revisionTexts.push_back(archive_ + key);
    revisionTexts.push_back(key);
  }
  revisionTexts.push_back(outside_ + "secret@1.0");
  revisionTexts.push_back(archive_ + "../outside/secret@1.0");
  ASSERT_GT(revisionTexts.size(), 10u);

  for (const std::string& text : revisionTexts) {
    for (int command = 0; command < 4; ++command) {
      prompts.confirms = {true, true};
      try {
        switch (command) {
          case 0:
            CheckOutRevision(context, text);
            break;
          case 1:
            CopyOutRevision(context, text);
            break;
          case 2:
            UnlockRevision(context, text);
            break;
          default:
            AddRevisionLabel(context, text, "hostile");
            break;
        }
      } catch (const Error&) {
        // A refusal of the project file is an answer, not a fault.
      }
    }
  }

  VersionsDialog dialog({"../../outside/secret", outside_ + "secret", "..", "1.0/..",
                         std::string("1\0"
                                     "2",
                                     3),
                         Cp1252Garbage(), std::string(3000, '9')});
  CheckInDialogState state;
  prompts.confirms = {true, true, true, true, true, true, true};
  try {
    CheckInFile(context, work_ + "a.pas", dialog, state);
  } catch (const Error&) {
  }

  EXPECT_GT(ops.Log().size(), 20u);
  for (const test::FaultyOps::Call& call : ops.Log()) {
    // Calls on a descriptor of the process's own (a pipe, /proc) carry no path; the machine's
    // identity is the system's own file.
    if (call.path.empty() || call.path.starts_with("/proc/") ||
        call.path.ends_with("/machine-id")) {
      continue;
    }
    EXPECT_TRUE(Inside(call.path, archive_) || Inside(call.path, work_))
        << "file layer saw " << call.op << " " << call.path;
  }
  EXPECT_EQ(Tree(root_, {"archive", "work"}), outsideBefore) << "something outside changed";
  for (const auto& entry : std::filesystem::directory_iterator(archive_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(entry.is_regular_file()) << name;
  }
}

// The terminal front end on the same file: every command ends with a status of its own (no
// crash), and nothing outside the two directories changes.
TEST_F(HostileProjectTest, TerminalCommandsStayInsideTheirDirectories) {
  const auto outsideBefore = Tree(root_, {"archive", "work", "config"});
  const std::string config = root_ + "config";
  ASSERT_EQ(::mkdir(config.c_str(), 0755), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"list", "--json"},
      {"log", "a.pas"},
      {"log", "../outside/secret", "--json"},
      {"log", outside_ + "secret"},
      {"files"},
      {"checkout", "a.pas"},
      {"checkout", "../outside/secret@1.0"},
      {"checkout", "a.pas@../../outside/secret"},
      {"copyout", outside_ + "secret@1.0"},
      {"copyout", "a.pas@.."},
      {"unlock", "../outside/secret@1.0"},
      {"label", "x", "a.pas@../../x"},
      {"checkin", "a.pas", "-r", "../../outside/secret"},
      {"checkin", "a.pas", "-r", outside_ + "secret"},
      {"checkin", "../outside/secret"},
  };
  for (const auto& command : commands) {
    std::vector<std::string> args = {"-p", project_, "-w", work_, "--user", "ann", "--yes"};
    args.insert(args.end(), command.begin(), command.end());
    const int status =
        test::RunCli({args, work_, config, root_ + "config/out", root_ + "config/err"});
    std::string line;
    for (const std::string& a : command) line += a.substr(0, 60) + " ";
    EXPECT_TRUE(status >= 0 && status <= 3) << line << "-> status " << status << "\n"
                                            << ReadFile(root_ + "config/err");
  }
  EXPECT_EQ(Tree(root_, {"archive", "work", "config"}), outsideBefore)
      << "something outside changed";
}

}  // namespace
}  // namespace vok
