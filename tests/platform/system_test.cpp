#include "platform/system.h"

#include "platform/fs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

// The record the build links into every executable, and so into this test.
extern "C" {
struct TestVersionRecord {
  char magic[16];
  std::uint16_t major, minor, release, build;
  char end[8];
};
extern const TestVersionRecord vok_embedded_version_record;
}

namespace vok {
namespace {

using test::TempDir;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string Record(std::uint16_t major, std::uint16_t minor, std::uint16_t release,
                   std::uint16_t build) {
  std::string r = "VOK-VERSION-";
  r += "REC1";
  for (std::uint16_t n : {major, minor, release, build}) {
    r += static_cast<char>(n & 0xFF);
    r += static_cast<char>(n >> 8);
  }
  r += "VOK-END1";
  return r;
}

TEST(GetFileVersionTest, FindsTheRecordInAFile) {
  TempDir t;
  const std::string record = Record(2, 10, 0, 123);
  // A key without its end marker first: it must not be taken for the record.
  std::string bytes = std::string(5000, '\x7f') + "VOK-VERSION-" + "REC1" + std::string(16, 'z') +
                      std::string(100, '\0') + record + std::string(300, 'e');
  test::WriteFile(t / "app", bytes);
  const FileVersion v = GetFileVersion(t / "app");
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.major, 2);
  EXPECT_EQ(v.minor, 10);
  EXPECT_EQ(v.release, 0);
  EXPECT_EQ(v.build, 123);
  EXPECT_EQ(VersionLine(v), "Version 2.10.0 Build 123");
}

TEST(GetFileVersionTest, RecordAcrossTheReadingBlocks) {
  TempDir t;
  const std::string record = Record(65535, 1, 2, 300);
  // Put the record across each position around the 1 MiB block boundary.
  for (size_t shift : {0u, 1u, 15u, 16u, 20u, 31u, 32u}) {
    std::string bytes = std::string((1u << 20) - shift, 'a') + record + "tail";
    test::WriteFile(t / "app", bytes);
    const FileVersion v = GetFileVersion(t / "app");
    ASSERT_TRUE(v.found) << shift;
    EXPECT_EQ(v.major, 65535) << shift;
    EXPECT_EQ(v.build, 300) << shift;
  }
}

TEST(GetFileVersionTest, NothingFound) {
  TempDir t;
  test::WriteFile(t / "plain", "no record here");
  test::WriteFile(t / "cut", Record(1, 2, 3, 4).substr(0, 30));
  for (const std::string& path : {t / "plain", t / "cut", t / "missing", std::string()}) {
    EXPECT_FALSE(GetFileVersion(path).found) << path;
  }
}

TEST(GetFileVersionTest, ReadsTheRunningExecutable) {
  const std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), '/');
  EXPECT_TRUE(Fs().FileExists(exe));
  const FileVersion v = GetFileVersion(exe);
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.major, vok_embedded_version_record.major);
  EXPECT_EQ(v.minor, vok_embedded_version_record.minor);
  EXPECT_EQ(v.release, vok_embedded_version_record.release);
  EXPECT_EQ(v.build, vok_embedded_version_record.build);
}

TEST(VersionLineTest, NumbersInDecimal) {
  FileVersion v;
  v.major = 2;
  v.minor = 2;
  v.release = 0;
  v.build = 2;
  EXPECT_EQ(VersionLine(v), "Version 2.2.0 Build 2");
  v.major = 65535;
  EXPECT_EQ(VersionLine(v), "Version 65535.2.0 Build 2");
}

TEST(SettingsFilePathTest, ConfigHomeOrHomeConfig) {
  TempDir t;
  {
    ScopedEnv config("XDG_CONFIG_HOME", t / "cfg/deeper");
    EXPECT_EQ(SettingsFilePath(), t / "cfg/deeper/VOK.INI");
    EXPECT_TRUE(Fs().DirectoryExists(t / "cfg/deeper"));
  }
  ScopedEnv home("HOME", t.Path());
  for (const char* config : {"", "relative/dir"}) {
    ScopedEnv env("XDG_CONFIG_HOME", config);
    EXPECT_EQ(SettingsFilePath(), t / ".config/VOK.INI") << config;
    EXPECT_TRUE(Fs().DirectoryExists(t / ".config"));
  }
}

TEST(QuoteDesktopExecArgumentTest, Table) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  const Case cases[] = {
      {"/usr/bin/vok", "/usr/bin/vok"},
      {"/opt/My Tools/vok", "\"/opt/My Tools/vok\""},
      {"/opt/a'b/vok", "\"/opt/a'b/vok\""},
      {"/opt/$HOME/vok", "\"/opt/\\\\$HOME/vok\""},
      {"/opt/a\"b/vok", "\"/opt/a\\\\\"b/vok\""},
      {"/opt/a`b`/vok", "\"/opt/a\\\\`b\\\\`/vok\""},
      // A literal backslash inside quotes takes four in the file.
      {"/opt/a\\b/vok", "\"/opt/a\\\\\\\\b/vok\""},
      {"/opt/100%/vok", "/opt/100%%/vok"},
      {"/opt/100% sure/vok", "\"/opt/100%% sure/vok\""},
      {"/opt/a\tb", "\"/opt/a\\tb\""},
      {"/opt/~me;(x)|&<>*?#", "\"/opt/~me;(x)|&<>*?#\""},
      {"/opt/ünï/vok", "/opt/ünï/vok"},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteDesktopExecArgument(c.argument), c.quoted) << c.argument;
  }
}

class AssociationTest : public ::testing::Test {
 protected:
  TempDir home_;
  ScopedEnv data_{"XDG_DATA_HOME", home_ / "share"};
  // No cache tools run in these tests: their presence differs between machines.
  ScopedEnv path_{"PATH", home_ / "nobin"};

  std::string Desktop() const { return test::ReadFile(home_ / "share/applications/vok.desktop"); }
  std::string Mime() const { return test::ReadFile(home_ / "share/mime/packages/vok.xml"); }
};

TEST_F(AssociationTest, WritesTheMimePackageAndTheDesktopEntry) {
  ASSERT_TRUE(RegisterFileAssociation("/opt/My Tools/vok").ok());
  const std::string desktop = Desktop();
  EXPECT_EQ(desktop.rfind("[Desktop Entry]\n", 0), 0u) << desktop;
  EXPECT_NE(desktop.find("\nExec=\"/opt/My Tools/vok\" %F\n"), std::string::npos) << desktop;
  // Desktops leave the entry out once the program is gone.
  EXPECT_NE(desktop.find("\nTryExec=/opt/My Tools/vok\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nMimeType=application/x-vok-project;\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nName=Tellvane\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nType=Application\n"), std::string::npos);

  const std::string mime = Mime();
  EXPECT_NE(mime.find("<mime-type type=\"application/x-vok-project\">"), std::string::npos);
  // One glob: shared-mime-info matches it without regard to case.
  EXPECT_NE(mime.find("<glob pattern=\"*.vok\"/>"), std::string::npos);
  EXPECT_EQ(mime.find("<glob pattern=\"*.VOK\"/>"), std::string::npos);
}

TEST_F(AssociationTest, WritingAgainGivesTheSameBytes) {
  ASSERT_TRUE(RegisterFileAssociation("/usr/bin/vok").ok());
  const std::string desktop = Desktop(), mime = Mime();
  ASSERT_TRUE(RegisterFileAssociation("/usr/bin/vok").ok());
  EXPECT_EQ(Desktop(), desktop);
  EXPECT_EQ(Mime(), mime);
  EXPECT_NE(desktop.find("\nExec=/usr/bin/vok %F\n"), std::string::npos) << desktop;
}

TEST_F(AssociationTest, RunsTheCacheToolsWithoutAShell) {
  // Stand-in tools that record their arguments; a shell would have expanded the "$(...)".
  const std::string bin = home_ / "nobin";
  ASSERT_FALSE(Fs().CreateDirectory(bin));
  for (const char* tool : {"update-mime-database", "update-desktop-database"}) {
    const std::string script = bin + "/" + tool;
    test::WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.args\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  }
  TempDir odd;
  ScopedEnv data("XDG_DATA_HOME", odd / "a $(touch pwned) b");
  ASSERT_TRUE(RegisterFileAssociation("/usr/bin/vok").ok());
  EXPECT_EQ(test::ReadFile(bin + "/update-mime-database.args"), odd / "a $(touch pwned) b/mime\n");
  EXPECT_EQ(test::ReadFile(bin + "/update-desktop-database.args"),
            odd / "a $(touch pwned) b/applications\n");
  EXPECT_FALSE(test::Exists("pwned"));

  // A failing tool is reported.
  test::WriteFile(bin + "/update-desktop-database", "#!/bin/sh\nexit 3\n");
  const std::string error = RegisterFileAssociation("/usr/bin/vok").message();
  EXPECT_NE(error.find("update-desktop-database"), std::string::npos) << error;
  EXPECT_NE(error.find("3"), std::string::npos) << error;
}

TEST_F(AssociationTest, RefusedWriteIsReported) {
  ASSERT_TRUE(RegisterFileAssociation("/usr/bin/vok").ok());
  test::MakeReadOnly(home_ / "share/applications/vok.desktop");
  const std::string error = RegisterFileAssociation("/other/vok").message();
  EXPECT_NE(error.find("vok.desktop"), std::string::npos) << error;
  EXPECT_NE(Desktop().find("Exec=/usr/bin/vok %F"), std::string::npos);
}

// An installed package's entry already opens project files with this executable: the user
// gets no entry of their own (it would hide the system one and outlive the package), and what
// an earlier setup wrote goes. An entry for another executable, or another program's, stays.
TEST_F(AssociationTest, SystemEntryForThisProgramReplacesTheUsersOwn) {
  const std::string bin = home_ / "bin", system = home_ / "system";
  ASSERT_FALSE(Fs().CreateDirectory(bin));
  const std::string program = bin + "/vok";
  test::WriteFile(program, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  ScopedEnv path("PATH", bin);
  ScopedEnv dirs("XDG_DATA_DIRS", home_ / "elsewhere" + ":" + system);
  ASSERT_TRUE(RegisterFileAssociation(program).ok());  // no system entry yet: the user's own
  ASSERT_TRUE(test::Exists(home_ / "share/applications/vok.desktop"));

  struct Case {
    const char* systemEntry;
    bool userEntryKept;
  };
  const Case cases[] = {
      // Another program's vok.desktop, and ours for another executable: the user's stays.
      {"[Desktop Entry]\nName=Other\nExec=vok %F\n", true},
      {"[Desktop Entry]\nName=Tellvane\nExec=/opt/vok %F\nMimeType=application/x-vok-project;\n",
       true},
      // Ours, starting this executable through $PATH: the user's goes.
      {"[Desktop Entry]\nName=Tellvane\nExec=vok %F\nMimeType=application/x-vok-project;\n", false},
  };
  ASSERT_FALSE(Fs().CreateDirectory(system));
  ASSERT_FALSE(Fs().CreateDirectory(system + "/applications"));
  for (const Case& c : cases) {
    test::WriteFile(system + "/applications/vok.desktop", c.systemEntry);
    ASSERT_TRUE(RegisterFileAssociation(program).ok()) << c.systemEntry;
    EXPECT_EQ(test::Exists(home_ / "share/applications/vok.desktop"), c.userEntryKept)
        << c.systemEntry;
    EXPECT_EQ(test::Exists(home_ / "share/mime/packages/vok.xml"), c.userEntryKept)
        << c.systemEntry;
  }
  // Registering again with the system entry in place writes nothing.
  ASSERT_TRUE(RegisterFileAssociation(program).ok());
  EXPECT_FALSE(test::Exists(home_ / "share/applications/vok.desktop"));
}

}  // namespace
}  // namespace vok
