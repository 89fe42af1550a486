// End-to-end tests of the vok-cli executable on real temporary directories.
//
// Each test runs the built executable with a controlled environment: the settings file lives in
// the test's own directory (XDG_CONFIG_HOME), no VOK_PROJECT unless the test sets it, and
// standard input is not a terminal unless a test gives it one.
#include "platform/program_files.h"
#include "platform/system.h"
#include "project/archive_rows.h"
#include "sanitizers/sanitizer_options.h"
#include "store/activity_journal.h"
#include "store/ini_file.h"
#include "support/test_locales.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace {

using vok::test::Exists;
using vok::test::HasWriteBit;
using vok::test::MakeReadOnly;
using vok::test::ReadFile;
using vok::test::TempDir;
using vok::test::WriteFile;

// --- a small JSON reader, enough to read back what vok-cli writes ---

struct Json;
using JsonObject = std::vector<std::pair<std::string, Json>>;
using JsonArray = std::vector<Json>;

struct Json {
  std::variant<std::nullptr_t, bool, std::int64_t, std::string, JsonArray, JsonObject> value;

  const Json& operator[](const std::string& key) const {
    for (const auto& [k, v] : std::get<JsonObject>(value)) {
      if (k == key) return v;
    }
    throw std::runtime_error("no member " + key);
  }
  const Json& operator[](size_t i) const { return std::get<JsonArray>(value).at(i); }
  size_t size() const { return std::get<JsonArray>(value).size(); }
  const std::string& str() const { return std::get<std::string>(value); }
  std::int64_t num() const { return std::get<std::int64_t>(value); }
  bool boolean() const { return std::get<bool>(value); }
  std::vector<std::string> keys() const {
    std::vector<std::string> k;
    for (const auto& member : std::get<JsonObject>(value)) k.push_back(member.first);
    return k;
  }
};

class JsonReader {
 public:
  static Json Parse(const std::string& text) {
    JsonReader reader(text);
    Json result = reader.Value();
    reader.Blanks();
    if (reader.i_ != text.size()) throw std::runtime_error("text after the JSON value");
    return result;
  }

 private:
  explicit JsonReader(const std::string& text) : t_(text) {}

  void Blanks() {
    while (i_ < t_.size() && std::strchr(" \t\r\n", t_[i_])) ++i_;
  }
  char Peek() {
    Blanks();
    if (i_ >= t_.size()) throw std::runtime_error("unexpected end");
    return t_[i_];
  }
  void Expect(char c) {
    if (Peek() != c)
      throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(i_));
    ++i_;
  }
  bool Literal(const char* word) {
    if (t_.compare(i_, std::strlen(word), word) != 0) return false;
    i_ += std::strlen(word);
    return true;
  }

  Json Value() {
    const char c = Peek();
    if (c == '{') {
      ++i_;
      JsonObject object;
      if (Peek() == '}') return ++i_, Json{object};
      for (;;) {
        std::string key = String();
        Expect(':');
        object.emplace_back(std::move(key), Value());
        if (Peek() == ',') {
          ++i_;
          continue;
        }
        Expect('}');
        return Json{object};
      }
    }
    if (c == '[') {
      ++i_;
      JsonArray array;
      if (Peek() == ']') return ++i_, Json{array};
      for (;;) {
        array.push_back(Value());
        if (Peek() == ',') {
          ++i_;
          continue;
        }
        Expect(']');
        return Json{array};
      }
    }
    if (c == '"') return Json{String()};
    if (Literal("true")) return Json{true};
    if (Literal("false")) return Json{false};
    if (Literal("null")) return Json{nullptr};
    size_t used = 0;
    const std::int64_t number = std::stoll(t_.substr(i_), &used);
    i_ += used;
    return Json{number};
  }

  static void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  std::uint32_t Hex4() {
    const std::uint32_t value = std::stoul(t_.substr(i_, 4), nullptr, 16);
    i_ += 4;
    return value;
  }

  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      if (i_ >= t_.size()) throw std::runtime_error("unterminated string");
      const char c = t_[i_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) throw std::runtime_error("raw control character");
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = t_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t code = Hex4();
          if (code >= 0xD800 && code <= 0xDBFF && t_.compare(i_, 2, "\\u") == 0) {
            i_ += 2;
            code = 0x10000 + ((code - 0xD800) << 10) + (Hex4() - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          throw std::runtime_error("bad escape");
      }
    }
  }

  const std::string& t_;
  size_t i_ = 0;
};

// An event of Unit1.pas as another user's command journals it.
vok::ActivityEvent UnitEvent(vok::ActivityKind kind, std::string version, std::string user,
                             std::string host, std::string time) {
  vok::ActivityEvent event;
  event.time = std::move(time);
  event.user = std::move(user);
  event.host = std::move(host);
  event.kind = kind;
  event.file = "Unit1.pas";
  event.version = std::move(version);
  return event;
}

// --- running the executable ---

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Standard input is always an empty file, never a terminal.
struct RunOptions {
  std::string cwd;  // the work directory when empty
  std::map<std::string, std::string> extraEnv;
};

RunOptions In(std::string cwd, std::map<std::string, std::string> extraEnv = {}) {
  RunOptions options;
  options.cwd = std::move(cwd);
  options.extraEnv = std::move(extraEnv);
  return options;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = tmp_.Dir() + "work/";
    ASSERT_EQ(::mkdir(work_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tmp_.Dir() + "config").c_str(), 0755), 0);
    archive_ = work_ + "VOKArchive/";
    project_ = archive_ + "Demo.VOK";
  }

  std::vector<std::string> Environment(const RunOptions& options) const {
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", tmp_.Path()},
        {"XDG_CONFIG_HOME", tmp_.Dir() + "config"},
        {"LC_ALL", "C.UTF-8"},
    };
    for (const auto& [name, value] : vok::test::SanitizerOptions()) env[name] = value;
    for (const auto& [k, v] : options.extraEnv) env[k] = v;
    std::vector<std::string> result;
    for (const auto& [k, v] : env) result.push_back(k + "=" + v);
    return result;
  }

  static std::vector<char*> CArgs(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
  }

  RunResult Run(std::vector<std::string> args, RunOptions options = {}) {
    if (options.cwd.empty()) options.cwd = work_;
    const std::string in = tmp_.Dir() + "stdin", out = tmp_.Dir() + "stdout",
                      err = tmp_.Dir() + "stderr";
    WriteFile(in, "");
    std::vector<std::string> argv = {VOK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = Environment(options);
    std::vector<char*> cArgv = CArgs(argv), cEnvp = CArgs(envp);

    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fdIn = ::open(in.c_str(), O_RDONLY);
      const int fdOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fdIn < 0 || fdOut < 0 || fdErr < 0 || ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
      ::dup2(fdIn, 0);
      ::dup2(fdOut, 1);
      ::dup2(fdErr, 2);
      ::execve(cArgv[0], cArgv.data(), cEnvp.data());
      ::_exit(127);
    }
    RunResult result;
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  // Runs with standard input, output and error on one pseudo-terminal; answer is typed in.
  RunResult RunOnTerminal(std::vector<std::string> args, const std::string& answer,
                          const std::string& term = "xterm") {
    std::vector<std::string> argv = {VOK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = Environment({});
    envp.push_back("TERM=" + term);
    std::vector<char*> cArgv = CArgs(argv), cEnvp = CArgs(envp);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (::chdir(work_.c_str()) != 0) ::_exit(127);
      ::execve(cArgv[0], cArgv.data(), cEnvp.data());
      ::_exit(127);
    }
    RunResult result;
    if (!answer.empty()) {
      ssize_t written = ::write(master, answer.data(), answer.size());
      (void)written;
    }
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the child has closed the terminal
      result.out.append(buffer, static_cast<size_t>(n));
    }
    ::close(master);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
  }

  Json ListJson(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"list", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return JsonReader::Parse(r.out);
  }

  // A project Demo in the work directory with Unit1.pas and Unit1.dfm checked in as 1.0.
  void CreateProjectWithTwoFiles() {
    ASSERT_EQ(Run({"create", "Demo"}).status, 0);
    WriteFile(work_ + "Unit1.pas", "unit Unit1; // 1.0\n");
    WriteFile(work_ + "Unit1.dfm", "object Form1\n");
    const RunResult r = Run({"checkin", "Unit1.pas", "Unit1.dfm"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::string LocksSection() {
    std::string lines;
    for (const std::string& line : vok::IniFile(project_).ReadSectionValues("LOCKS")) {
      lines += line + ";";
    }
    return lines;
  }

  TempDir tmp_;
  std::string work_;
  std::string archive_;
  std::string project_;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(CliTest, CreateWritesTheProjectFileAndPrintsItsPath) {
  const RunResult r = Run({"create", "Demo"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, project_ + "\n");
  EXPECT_EQ(ReadFile(project_), "[PROJECT]\r\nName=Demo\r\n\r\n[LOCKS]\r\n\r\n[LABELS]\r\n\r\n");

  // An archive of its own, relative to the work directory given with -w.
  const RunResult other =
      Run({"-w", work_, "create", "Other Project-2", "--archive", "arch"}, In(tmp_.Dir()));
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_TRUE(Exists(tmp_.Dir() + "arch/Other Project-2.VOK")) << other.out;

  // Names the windows' name box would not let through are refused before anything is made.
  for (const char* name : {"../escape", "a/b", "dot.name", ""}) {
    const RunResult bad = Run({"create", name, "--archive", "bad"});
    EXPECT_EQ(bad.status, 1) << name;
    EXPECT_FALSE(Exists(work_ + "bad")) << name;
  }
}

TEST_F(CliTest, CheckInTwiceThenListAndLogShowTheRevisions) {
  CreateProjectWithTwoFiles();
  EXPECT_EQ(ReadFile(archive_ + "Unit1.pas@1.0"), "unit Unit1; // 1.0\n");
  EXPECT_FALSE(HasWriteBit(archive_ + "Unit1.pas@1.0"));
  EXPECT_FALSE(HasWriteBit(work_ + "Unit1.pas")) << "the kept work file is made read-only";

  MakeReadOnly(work_ + "Unit1.pas", false);
  WriteFile(work_ + "Unit1.pas", "unit Unit1; // 1.1\n");
  const RunResult second = Run({"checkin", "Unit1.pas", "-m", "Totals fixed"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "Checked in Unit1.pas@1.1\n");
  EXPECT_EQ(ReadFile(archive_ + "Unit1.pas@1.1"), "unit Unit1; // 1.1\n");

  const RunResult list = Run({"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "#  File       Version  Locked by  Description     Label  Lock\n"
            "1  Unit1.dfm  1.0                 Inital revison\n"
            "2  Unit1.pas  1.1                 Totals fixed\n");

  const RunResult log = Run({"log", "Unit1.pas", "--json"});
  ASSERT_EQ(log.status, 0) << log.err;
  const Json rows = JsonReader::Parse(log.out)["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["version"].str(), "1.1");
  EXPECT_EQ(rows[0]["description"].str(), "Totals fixed");
  EXPECT_EQ(rows[1]["version"].str(), "1.0");
  EXPECT_EQ(rows[1]["description"].str(), "Inital revison");
  EXPECT_EQ(rows[1]["number"].num(), 2);
}

// Locks and labels beyond the 16,384 bytes of a key list (where the profile service's key list
// of LOCKS ends) are listed all the same.
TEST_F(CliTest, ListShowsEveryLockAndLabel) {
  ASSERT_EQ(Run({"create", "Demo"}).status, 0);
  constexpr int kFiles = 1500;
  std::string locks = "[LOCKS]\r\n", labels = "[LABELS]\r\n", sections;
  for (int i = 0; i < kFiles; ++i) {
    const std::string file = "f" + std::to_string(10000 + i) + ".pas";
    WriteFile(archive_ + file + "@1.0", file);
    MakeReadOnly(archive_ + file + "@1.0");
    locks += file + "@1.0=ann\r\n";
    labels += file + "@1.0=rel " + std::to_string(i) + "\r\n";
    sections += "[" + file + "]\r\n1.0=Inital revison\r\n";
  }
  WriteFile(project_, "[PROJECT]\r\nName=Demo\r\n" + locks + labels + sections);
  ASSERT_LT(vok::IniFile(project_).ReadSection("LOCKS").size(), 1200u);

  const Json rows = ListJson()["rows"];
  ASSERT_EQ(rows.size(), static_cast<size_t>(kFiles));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["locked_by"].str(), "ann") << i;
    EXPECT_EQ(rows[i]["locked_version"].str(), "1.0") << i;
    EXPECT_EQ(rows[i]["label"].str(), "rel " + std::to_string(i)) << i;
  }
}

// FILE without a version names its latest recorded revision: a revision file that check-in did
// not record (put there by hand) is taken only when the file has no recorded revision at all.
TEST_F(CliTest, WithoutAVersionTheLatestRecordedRevision) {
  CreateProjectWithTwoFiles();
  WriteFile(archive_ + "Unit1.pas@2.0", "by hand\n");
  MakeReadOnly(archive_ + "Unit1.pas@2.0");
  WriteFile(archive_ + "Hand.pas@1.0", "by hand\n");
  MakeReadOnly(archive_ + "Hand.pas@1.0");

  RunResult r = Run({"--user", "ann", "--yes", "checkout", "Unit1.pas"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Checked out Unit1.pas@1.0\n");
  r = Run({"--yes", "copyout", "Hand.pas"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Copied out Hand.pas@1.0\n");
  r = Run({"label", "L", "Unit1.pas@2.0"});
  EXPECT_EQ(r.status, 0) << r.err;

  // The list shows what the archive holds.
  const Json rows = ListJson()["rows"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2]["file"].str(), "Unit1.pas");
  EXPECT_EQ(rows[2]["version"].str(), "2.0");
  EXPECT_EQ(rows[2]["locked_by"].str(), "ann");
  EXPECT_EQ(rows[2]["locked_version"].str(), "1.0");
  EXPECT_EQ(rows[2]["label"].str(), "L");
}

// FILE@VERSION is split at its first "@" after any directory part; a side left empty is wrong
// usage, said before anything is done.
TEST_F(CliTest, RevisionArgumentsThatNameNoFileOrNoVersion) {
  CreateProjectWithTwoFiles();
  const std::string projectBefore = ReadFile(project_);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"cat", "@1.0"}, "'@1.0' names no file"},
      {{"cat", "Unit1.pas@"}, "'Unit1.pas@' names no version"},
      {{"--user", "ann", "checkout", "Unit1.pas", "sub/@1.0"}, "'sub/@1.0' names no file"},
      {{"log", "@"}, "'@' names no file"},
      {{"cat", "Unit1.pas@1.0@x"}, "'Unit1.pas@1.0@x': no such revision"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
  }
  EXPECT_EQ(ReadFile(project_), projectBefore);
}

TEST_F(CliTest, CheckOutLocksAndASecondUserIsRefused) {
  CreateProjectWithTwoFiles();
  // An edited work file is in the way: a script without --yes gets No. (The one left by the
  // check-in, which holds the revision, would be replaced without a question.)
  ::unlink((work_ + "Unit1.pas").c_str());  // read-only since the check-in
  WriteFile(work_ + "Unit1.pas", "edited\n");
  RunResult r = Run({"--user", "ann", "checkout", "Unit1.pas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "Unit1.pas@1.0: Overwrite existing file? No")) << r.err;
  EXPECT_EQ(LocksSection(), "");

  r = Run({"--user", "ann", "checkout", "Unit1.pas", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Checked out Unit1.pas@1.0\n");
  EXPECT_TRUE(HasWriteBit(work_ + "Unit1.pas"));
  EXPECT_EQ(LocksSection(), "Unit1.pas@1.0=ann;");

  WriteFile(work_ + "Unit1.pas", "ann's edit\n");
  r = Run({"--user", "bob", "--yes", "checkout", "Unit1.pas@1.0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "The file is locked by ann")) << r.err;
  EXPECT_EQ(ReadFile(work_ + "Unit1.pas"), "ann's edit\n") << "a refused check-out copies nothing";

  const Json rows = ListJson()["rows"];
  EXPECT_EQ(rows[1]["locked_by"].str(), "ann");
  EXPECT_EQ(rows[1]["colour"].str(), "red");

  // A LOCKS header annotated by hand keeps its locks: the check-out is still refused, and the
  // next lock goes under that header, not under a second one.
  std::string text = ReadFile(project_);
  text.replace(text.find("[LOCKS]"), 7, "[LOCKS] ; who has what");
  WriteFile(project_, text);
  r = Run({"--user", "bob", "--yes", "checkout", "Unit1.pas@1.0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "The file is locked by ann")) << r.err;
  r = Run({"--user", "bob", "--yes", "checkout", "Unit1.dfm"});
  ASSERT_EQ(r.status, 0) << r.err;
  text = ReadFile(project_);
  EXPECT_TRUE(
      Contains(text, "[LOCKS] ; who has what\r\nUnit1.pas@1.0=ann\r\nUnit1.dfm@1.0=bob\r\n"))
      << text;
  EXPECT_FALSE(Contains(text, "[LOCKS]\r\n")) << text;
}

// Two users on one project, each in a work directory of their own: bob, refused, asks ann for
// her lock; ann sees the request once as a notice and with the lock in list and status; when
// she lets it go, bob is told once and checks it out. A request blocks nothing and ends with
// the lock it was made against.
TEST_F(CliTest, LockRequestReachesTheHolderAndTheRequesterIsToldWhenFree) {
  CreateProjectWithTwoFiles();
  const std::string bobWork = tmp_.Dir() + "bob/";
  ASSERT_EQ(::mkdir(bobWork.c_str(), 0755), 0);
  const auto bob = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--user", "bob", "-p", project_, "-w", bobWork});
    return Run(args);
  };
  const auto ann = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--user", "ann"});
    return Run(args);
  };
  ASSERT_EQ(ann({"--yes", "checkout", "Unit1.pas", "-m", "fixing totals"}).status, 0);

  RunResult r = bob({"checkout", "Unit1.pas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "The file is locked by ann")) << r.err;
  r = bob({"request", "Unit1.pas", "-m", "release build"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Requested Unit1.pas@1.0\n");
  // Nothing to ask for: a free revision (or one's own lock, below).
  r = bob({"request", "Unit1.dfm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "Unit1.dfm@1.0 is not locked: it can be checked out")) << r.err;

  // ann's next command tells her once; list and status show it with the lock while it stands.
  r = ann({"status", "Unit1.pas", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "bob asks for your lock on Unit1.pas@1.0 at ")) << r.err;
  EXPECT_TRUE(Contains(r.err, ": release build\n")) << r.err;
  const Json status = JsonReader::Parse(r.out)["files"][0];
  EXPECT_EQ(status["lock_requested_by"].str(), "bob");
  EXPECT_EQ(status["lock_requests"].str(), "requested by bob (release build)");
  r = ann({"list"});
  EXPECT_FALSE(Contains(r.err, "asks for")) << r.err;
  EXPECT_TRUE(Contains(r.out, "requested by bob (release build)")) << r.out;
  EXPECT_EQ(ListJson()["rows"][1]["lock_requested_by"].str(), "bob");
  EXPECT_FALSE(Contains(bob({"list"}).err, "is free"));  // not yet
  r = ann({"request", "Unit1.pas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "You hold the lock on Unit1.pas@1.0 yourself")) << r.err;

  ASSERT_EQ(ann({"unlock", "Unit1.pas"}).status, 0);
  r = bob({"-q", "list"});
  EXPECT_TRUE(Contains(r.err, "Unit1.pas@1.0, which you asked for, is free: unlocked by ann at "))
      << r.err;
  EXPECT_FALSE(Contains(bob({"list"}).err, "is free"));  // once
  r = bob({"--yes", "checkout", "Unit1.pas"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json row = ListJson()["rows"][1];
  EXPECT_EQ(row["locked_by"].str(), "bob");
  EXPECT_EQ(row["lock_requested_by"].str(), "");  // ended with ann's lock

  const Json events = JsonReader::Parse(Run({"journal", "Unit1.pas", "--json"}).out)["events"];
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[2]["what"].str(), "request");
  EXPECT_EQ(events[2]["user"].str(), "bob");
  EXPECT_EQ(events[2]["holder"].str(), "ann");
  EXPECT_EQ(events[2]["text"].str(), "release build");
}

// A label and a request's reason hold at most 255 characters (not bytes); a longer one is refused
// and nothing is written.
TEST_F(CliTest, LabelsAndRequestReasonsHoldAtMost255Characters) {
  CreateProjectWithTwoFiles();
  ASSERT_EQ(Run({"--user", "ann", "--yes", "checkout", "Unit1.pas"}).status, 0);
  std::string most;
  for (int i = 0; i < 255; ++i) most += "\xC3\xBC";  // u with diaeresis: two bytes
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"label of 256",
       {"label", most + "x", "Unit1.dfm"},
       1,
       "a label holds at most 255 characters"},
      {"reason of 256",
       {"--user", "bob", "request", "Unit1.pas", "-m", most + "x"},
       1,
       "a reason holds at most 255 characters"},
      {"label of 255", {"label", most, "Unit1.dfm"}, 0, ""},
      {"reason of 255", {"--user", "bob", "request", "Unit1.pas", "-m", most}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t events = JsonReader::Parse(Run({"journal", "--json"}).out)["events"].size();
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    EXPECT_EQ(JsonReader::Parse(Run({"journal", "--json"}).out)["events"].size(),
              events + (c.status == 0 ? 1 : 0));
  }
  EXPECT_EQ(vok::IniFile(project_).ReadString("LABELS", "Unit1.dfm@1.0", ""), most);
}

// Lock details from the activity journal: with the refusal on a second line, in list and log
// (text and JSON); a lock broken with --force is noticed by its holder once; the journal lists
// every event, filtered, and its texts cannot steer the terminal.
TEST_F(CliTest, LockDetailsBreakNoticeAndJournal) {
  CreateProjectWithTwoFiles();
  ASSERT_EQ(Run({"--user", "ann", "--yes", "checkout", "Unit1.pas", "-m", "fixing totals"}).status,
            0);
  RunResult r = Run({"--user", "bob", "--yes", "checkout", "Unit1.pas"});
  EXPECT_EQ(r.status, 1);
  const std::string host = vok::ThisProcess().host;
  EXPECT_TRUE(
      Contains(r.err, "Unit1.pas@1.0: The file is locked by ann\nvok-cli: Unit1.pas@1.0: since "))
      << r.err;
  EXPECT_TRUE(Contains(r.err, ", on " + host + ", reason: fixing totals\n")) << r.err;

  const Json row = ListJson()["rows"][1];
  EXPECT_EQ(row["lock_host"].str(), host);
  EXPECT_EQ(row["lock_comment"].str(), "fixing totals");
  EXPECT_TRUE(vok::ParseUtcTime(row["lock_since"].str())) << row["lock_since"].str();
  EXPECT_TRUE(Contains(Run({"list"}).out, "reason: fixing totals"));
  const Json log = JsonReader::Parse(Run({"log", "Unit1.pas", "--json"}).out)["rows"][0];
  EXPECT_EQ(log["lock_comment"].str(), "fixing totals");
  EXPECT_EQ(log["checked_in_by"].str(), vok::ThisProcess().user);

  // bob breaks it; ann hears of it once, whatever command she runs next.
  ASSERT_EQ(Run({"--user", "bob", "unlock", "Unit1.pas", "--force", "-m", "ann is away"}).status,
            0);
  r = Run({"--user", "ann", "-q", "list"});
  EXPECT_TRUE(Contains(r.err, "your lock on Unit1.pas@1.0 was removed by bob at ")) << r.err;
  EXPECT_TRUE(Contains(r.err, ": ann is away\n")) << r.err;
  r = Run({"--user", "ann", "list"});
  EXPECT_FALSE(Contains(r.err, "your lock")) << r.err;
  EXPECT_FALSE(Contains(Run({"--user", "bob", "list"}).err, "your lock"));

  const Json events = JsonReader::Parse(Run({"journal", "--json"}).out)["events"];
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events[0]["what"].str(), "break");
  EXPECT_EQ(events[0]["user"].str(), "bob");
  EXPECT_EQ(events[0]["holder"].str(), "ann");
  EXPECT_EQ(events[0]["text"].str(), "ann is away");
  EXPECT_EQ(events[1]["what"].str(), "checkout");
  const Json annOnly =
      JsonReader::Parse(Run({"journal", "Unit1.pas", "--user", "ann", "--json"}).out)["events"];
  ASSERT_EQ(annOnly.size(), 1u);
  EXPECT_EQ(annOnly[0]["text"].str(), "fixing totals");
  EXPECT_EQ(
      JsonReader::Parse(Run({"journal", "--since", "2999-01-01", "--json"}).out)["events"].size(),
      0u);
  EXPECT_EQ(Run({"journal", "--since", "yesterday"}).status, 2);

  // A line put into the journal by hand, with escape sequences, is shown filtered.
  const vok::ActivityEvent hostile =
      UnitEvent(vok::ActivityKind::Label, "1.0", "\x1b[2J\x1b]0;x\x07", "", "2026-12-13T08:00:00Z");
  ASSERT_TRUE(vok::AppendActivity(project_, {hostile}).ok());
  r = Run({"journal"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Contains(r.out, "\x1b")) << r.out;
  EXPECT_TRUE(Contains(r.out, "?[2J")) << r.out;
}

// Times in the text output are the user's zone's, the lock's with how long ago; JSON keeps the
// journal's UTC.
TEST_F(CliTest, TimesInTheUsersZoneJsonInUtc) {
  CreateProjectWithTwoFiles();
  const vok::ActivityEvent checkOut =
      UnitEvent(vok::ActivityKind::CheckOut, "1.0", "ann", "ws1", "2026-12-13T08:00:00Z");
  const std::vector<std::pair<std::string, std::string>> locks = {{"Unit1.pas@1.0", "ann"}};
  ASSERT_TRUE(vok::AppendActivity(project_, {checkOut}, &locks).ok());
  vok::IniFile(project_).WriteString("LOCKS", "Unit1.pas@1.0", "ann");
  RunOptions berlin;
  berlin.extraEnv = {{"TZ", "CET-1"}};
  RunResult r = Run({"journal"}, berlin);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "2026-12-13 09:00")) << r.out;
  EXPECT_FALSE(Contains(r.out, "08:00:00Z")) << r.out;
  r = Run({"list"}, berlin);
  EXPECT_TRUE(Contains(r.out, "since 2026-12-13 09:00 (")) << r.out;
  EXPECT_TRUE(Contains(r.out, " ago), on ws1")) << r.out;
  const Json events = JsonReader::Parse(Run({"journal", "--json"}, berlin).out)["events"];
  EXPECT_EQ(events[0]["time"].str(), "2026-12-13T08:00:00Z");
  EXPECT_EQ(ListJson()["rows"][1]["lock_since"].str(), "2026-12-13T08:00:00Z");
}

// ann checks in intermediate states keeping her lock, then unlocks; bob's lock on a file that
// ann made writable by hand: her status marks it and her check-in is refused without --yes,
// naming bob; `locks` lists who holds what, the oldest first, filtered by user and age.
TEST_F(CliTest, KeepLockWritableNotLockedAndTheLockList) {
  CreateProjectWithTwoFiles();
  ASSERT_EQ(Run({"--user", "ann", "--yes", "checkout", "Unit1.pas", "-m", "totals"}).status, 0);
  for (const char* version : {"1.1", "1.2"}) {
    SCOPED_TRACE(version);
    WriteFile(work_ + "Unit1.pas", std::string("unit Unit1; // ") + version + "\n");
    const RunResult r = Run({"--user", "ann", "checkin", "Unit1.pas", "--keep-lock"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("Checked in Unit1.pas@") + version + "\n");
    EXPECT_EQ(LocksSection(), std::string("Unit1.pas@") + version + "=ann;");
    EXPECT_TRUE(HasWriteBit(work_ + "Unit1.pas"));
    const Json row = ListJson()["rows"][1];
    EXPECT_EQ(row["lock_text"].str(), "ann");
    EXPECT_EQ(row["lock_comment"].str(), "totals") << "the lock keeps its comment";
  }
  EXPECT_EQ(Run({"checkin", "Unit1.pas", "--keep-lock", "--delete"}).status, 2);
  ASSERT_EQ(Run({"--user", "ann", "unlock", "Unit1.pas"}).status, 0);
  EXPECT_EQ(LocksSection(), "");

  // bob locks Unit1.dfm; ann's copy of it is made writable by hand and edited.
  ASSERT_EQ(Run({"--user", "bob", "--yes", "checkout", "Unit1.dfm", "-m", "new form"}).status, 0);
  WriteFile(work_ + "Unit1.dfm", "object Form1 // ann's\n");
  RunResult r = Run({"--user", "ann", "status", "Unit1.dfm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Unit1.dfm  Writable, not locked; locked by bob (1.0), modified"))
      << r.out;
  r = Run({"--user", "ann", "checkin", "Unit1.dfm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "Unit1.dfm: Check in over the lock of bob? No")) << r.err;
  EXPECT_TRUE(Contains(r.err, "bob holds the lock on Unit1.dfm@1.0")) << r.err;
  EXPECT_FALSE(Exists(archive_ + "Unit1.dfm@1.1"));
  EXPECT_EQ(LocksSection(), "Unit1.dfm@1.0=bob;");

  // carol's lock of ten days, and one the journal cannot explain.
  vok::IniFile(project_).WriteString("LOCKS", "Unit1.pas@1.2", "carol");
  vok::IniFile(project_).WriteString("LOCKS", "Unit1.pas@1.0", "dave");
  const vok::ActivityEvent old = UnitEvent(vok::ActivityKind::CheckOut, "1.2", "carol", "ws9",
                                           vok::UtcTimeText(vok::NowSeconds() - 10 * 86400 - 30));
  ASSERT_TRUE(vok::AppendActivity(project_, {old}).ok());

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> users;  // in the order listed
  };
  const Case cases[] = {
      {{"locks"}, {"carol", "bob", "dave"}},     {{"--user", "bob", "locks", "--mine"}, {"bob"}},
      {{"locks", "--user", "carol"}, {"carol"}}, {{"locks", "--older-than", "7"}, {"carol"}},
      {{"locks", "--older-than", "11"}, {}},     {{"--user", "ann", "locks", "--mine"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json locks = JsonReader::Parse(r.out)["locks"];
    ASSERT_EQ(locks.size(), c.users.size()) << r.out;
    for (size_t i = 0; i < c.users.size(); ++i) EXPECT_EQ(locks[i]["user"].str(), c.users[i]);
  }
  r = Run({"locks"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("File       Version  User   Since             Age ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\nUnit1.pas  1.2      carol  ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  10 days   ws9")) << r.out;
  EXPECT_TRUE(Contains(r.out, "new form\n")) << r.out;
  const Json first = JsonReader::Parse(Run({"locks", "--json"}).out)["locks"][0];
  EXPECT_EQ(first["since"].str(), old.time);
  EXPECT_EQ(first["age"].str(), "10 days");
  EXPECT_GE(first["age_seconds"].num(), 10 * 86400);
  EXPECT_EQ(Run({"locks", "--older-than", "a week"}).status, 2);
  EXPECT_TRUE(Contains(Run({"--user", "ann", "locks", "--mine"}).err, "no such locks"));
}

// ann's lock is broken and bob checks in 1.1; ann's check-in of her edit of 1.0 would leave
// bob's change out of the latest revision: refused (exit 1) with who checked in what, unless
// --yes, and then journalled.
TEST_F(CliTest, CheckInFromBehindTheLatestIsRefusedUnlessYes) {
  CreateProjectWithTwoFiles();
  ASSERT_EQ(Run({"--user", "ann", "--yes", "checkout", "Unit1.pas"}).status, 0);
  ASSERT_EQ(Run({"--user", "bob", "unlock", "Unit1.pas", "--force", "-m", "ann is away"}).status,
            0);
  const std::string bobWork = tmp_.Dir() + "bob/";
  ASSERT_EQ(::mkdir(bobWork.c_str(), 0755), 0);
  WriteFile(bobWork + "Unit1.pas", "unit Unit1; // bob's 1.1\n");
  RunResult r = Run({"--user", "bob", "-p", project_, "-w", bobWork, "checkin", "Unit1.pas"});
  ASSERT_EQ(r.status, 0) << r.err;

  WriteFile(work_ + "Unit1.pas", "unit Unit1; // ann's edit of 1.0\n");
  r = Run({"--user", "ann", "checkin", "Unit1.pas", "-m", "ann's"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err,
                       "Unit1.pas came from 1.0; since then 1.1 (bob) was checked in. "
                       "As 1.2 it would leave that change out of the latest revision.\n"
                       "vok-cli: Unit1.pas: Check in over newer revisions? No"))
      << r.err;
  EXPECT_FALSE(vok::test::Exists(archive_ + "Unit1.pas@1.2"));

  r = Run({"--user", "ann", "--yes", "checkin", "Unit1.pas", "-m", "ann's"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(archive_ + "Unit1.pas@1.2"), "unit Unit1; // ann's edit of 1.0\n");
  const Json events = JsonReader::Parse(Run({"journal", "--json"}).out)["events"];
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0]["what"].str(), "stale");
  EXPECT_EQ(events[0]["text"].str(), "came from 1.0; leaves out 1.1 (bob)");
  EXPECT_EQ(events[1]["what"].str(), "checkin");
}

TEST_F(CliTest, TextsFromTheProjectFileCannotSteerTheTerminal) {
  CreateProjectWithTwoFiles();
  // Written by some other program: a lock holder and a description with escape sequences.
  std::string bytes = ReadFile(project_);
  bytes.replace(bytes.find("[LOCKS]\r\n"), 9, "[LOCKS]\r\nUnit1.pas@1.0=\x1b[2J\x1b]0;x\x07\r\n");
  WriteFile(project_, bytes);

  RunResult r = Run({"--user", "bob", "--yes", "checkout", "Unit1.pas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "The file is locked by ?[2J?]0;x?")) << r.err;
  r = Run({"list"});
  EXPECT_TRUE(Contains(r.out, "?[2J?]0;x?")) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  const Json rows = ListJson()["rows"];
  EXPECT_EQ(rows[1]["locked_by"].str(), "\x1b[2J\x1b]0;x\x07") << "JSON keeps the text exactly";
}

// Names that differ only in punctuation interleave as whole revision names where the locale's
// collation passes over punctuation: still one row per file, each with its latest version.
TEST_F(CliTest, ListShowsOneRowPerFileInALocaleThatPassesOverPunctuation) {
  std::string why;
  const auto locale = vok::test::LocaleEnvironment("en_US.UTF-8", why);
  if (!locale) GTEST_SKIP() << why;
  ASSERT_EQ(Run({"create", "Demo"}).status, 0);
  const std::vector<std::string> names = {"a.b", "ab", "x-y", "xy", "foo_bar.c", "foobar.c"};
  for (const std::string& name : names) WriteFile(work_ + name, name + " 1.0\n");
  std::vector<std::string> checkIn = {"checkin"};
  checkIn.insert(checkIn.end(), names.begin(), names.end());
  ASSERT_EQ(Run(checkIn).status, 0);
  for (const char* name : {"a.b", "x-y"}) {
    MakeReadOnly(work_ + name, false);
    WriteFile(work_ + name, std::string(name) + " 1.1\n");
    ASSERT_EQ(Run({"checkin", name, "-m", "second"}).status, 0);
  }
  const RunResult r = Run({"list"}, In(work_, *locale));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "#  File       Version  Locked by  Description     Label  Lock\n"
            "1  a.b        1.1                 second\n"
            "2  ab         1.0                 Inital revison\n"
            "3  foo_bar.c  1.0                 Inital revison\n"
            "4  foobar.c   1.0                 Inital revison\n"
            "5  x-y        1.1                 second\n"
            "6  xy         1.0                 Inital revison\n");
}

// Under a locale whose character set is not UTF-8 (ISO-8859-1) the command line and the
// terminal are in that set: texts typed there are stored, names and texts are shown in it; JSON
// and revisions' bytes stay as they are; a path named in the set is found as typed.
TEST_F(CliTest, ALocaleWithAnotherCharacterSet) {
  std::string why;
  const auto latin1 = vok::test::LocaleEnvironment("de_DE.ISO-8859-1", why);
  if (!latin1) GTEST_SKIP() << why;
  const RunOptions there = In(work_, *latin1);
  ASSERT_EQ(Run({"create", "Demo"}).status, 0);
  WriteFile(work_ + "M\xC3\xBCller.pas", "Gr\xC3\xBC\xC3\x9F\n");  // named in UTF-8
  WriteFile(work_ + "\xE2\x82\xAC.txt", "euro\n");  // in Windows-1252, not in ISO-8859-1
  ASSERT_EQ(Run({"checkin", "\xE2\x82\xAC.txt"}).status, 0);

  RunResult r = Run({"checkin", "M\xFCller.pas", "-m", "F\xFCr Gr\xFC\xDF"}, there);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Checked in M\xFCller.pas@1.0\n");
  r = Run({"label", "Gr\xFC\xDF", "M\xFCller.pas"}, there);
  ASSERT_EQ(r.status, 0) << r.err;
  const vok::IniFile project(project_);
  EXPECT_EQ(project.ReadString("M\xC3\xBCller.pas", "1.0", ""), "F\xC3\xBCr Gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(project.ReadString("LABELS", "M\xC3\xBCller.pas@1.0", ""), "Gr\xC3\xBC\xC3\x9F");

  r = Run({"list"}, there);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* shown : {"M\xFCller.pas  1.0 ", " F\xFCr Gr\xFC\xDF ", " Gr\xFC\xDF\n"}) {
    EXPECT_TRUE(Contains(r.out, shown)) << shown << "\n" << r.out;
  }
  EXPECT_TRUE(Contains(r.out, "  ?.txt  ")) << r.out;
  EXPECT_TRUE(Contains(r.err,
                       "characters that the locale's character set (ISO-8859-1) cannot "
                       "show are shown as \"?\""))
      << r.err;
  const Json rows = JsonReader::Parse(Run({"list", "--json"}, there).out)["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ((std::set<std::string>{rows[0]["file"].str(), rows[1]["file"].str()}),
            (std::set<std::string>{"\xE2\x82\xAC.txt", "M\xC3\xBCller.pas"}));
  r = Run({"cat", "M\xFCller.pas"}, there);
  EXPECT_EQ(r.out, "Gr\xC3\xBC\xC3\x9F\n");

  // A work directory named in the locale's set, as its own programs name it.
  const std::string dir = tmp_.Dir() + "D\xE4ten";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  WriteFile(dir + "/a.pas", "a\n");
  r = Run({"-w", dir, "-p", project_, "files"}, there);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "a.pas")) << r.out;
}

TEST_F(CliTest, CheckOutNeedsAUserNameAndTakesTheStoredOne) {
  CreateProjectWithTwoFiles();
  RunResult r = Run({"checkout", "Unit1.dfm", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "needs a user name")) << r.err;
  EXPECT_EQ(LocksSection(), "");

  EXPECT_EQ(Run({"user"}).out, "");
  ASSERT_EQ(Run({"user", "carol"}).status, 0);
  EXPECT_EQ(Run({"user"}).out, "carol\n");
  EXPECT_EQ(vok::IniFile(tmp_.Dir() + "config/VOK.INI").ReadString("SETUP", "User", ""), "carol");

  r = Run({"checkout", "Unit1.dfm", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(LocksSection(), "Unit1.dfm@1.0=carol;");
}

TEST_F(CliTest, CopyOutUnlockAndLabel) {
  CreateProjectWithTwoFiles();
  ASSERT_EQ(Run({"--user", "ann", "--yes", "checkout", "Unit1.pas"}).status, 0);
  WriteFile(work_ + "Unit1.pas", "unit Unit1; // 1.1\n");
  // Checked in by a user without ann's lock: asked first, --yes answers it.
  ASSERT_EQ(Run({"checkin", "Unit1.pas", "--keep-writable", "--yes"}).status, 0);
  EXPECT_TRUE(HasWriteBit(work_ + "Unit1.pas"));
  EXPECT_EQ(LocksSection(), "Unit1.pas@1.0=ann;") << "no lock is released without --release";
  EXPECT_EQ(ListJson()["rows"][1]["locked_by"].str(), "ann");
  EXPECT_EQ(ListJson()["rows"][1]["locked_version"].str(), "1.0");
  EXPECT_EQ(ListJson()["rows"][1]["lock_text"].str(), "ann(1.0)");
  EXPECT_EQ(ListJson()["rows"][1]["colour"].str(), "blue");

  // Copy out: replaces the work file without a question, read-only, locks untouched.
  RunResult r = Run({"copyout", "Unit1.pas@1.0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(work_ + "Unit1.pas"), "unit Unit1; // 1.0\n");
  EXPECT_FALSE(HasWriteBit(work_ + "Unit1.pas"));
  EXPECT_EQ(LocksSection(), "Unit1.pas@1.0=ann;");

  // Unlock: the latest version has no lock, so the older one is named.
  ASSERT_EQ(Run({"unlock", "Unit1.pas"}).status, 0);
  EXPECT_EQ(LocksSection(), "Unit1.pas@1.0=ann;");
  // Another user's lock: refused without --force, and nothing is written.
  const std::string projectBefore = ReadFile(project_);
  r = Run({"unlock", "Unit1.pas@1.0"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "The file is locked by ann")) << r.err;
  EXPECT_TRUE(Contains(r.err, "--force")) << r.err;
  EXPECT_EQ(ReadFile(project_), projectBefore);
  r = Run({"unlock", "Unit1.pas@1.0", "--force", "-m", "ann left"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Unlocked Unit1.pas@1.0\n");
  EXPECT_EQ(LocksSection(), "");

  // Labels: the latest versions by default; an older version's label is not the row's.
  r = Run({"label", "REL 1", "Unit1.pas", "Unit1.dfm"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Run({"label", "old", "Unit1.pas@1.0"}).status, 0);
  const Json rows = ListJson()["rows"];
  EXPECT_EQ(rows[0]["label"].str(), "REL 1");
  EXPECT_EQ(rows[1]["label"].str(), "REL 1");
  const Json log = JsonReader::Parse(Run({"log", "Unit1.pas", "--json"}).out)["rows"];
  EXPECT_EQ(log[1]["label"].str(), "old");

  // Labels the project file cannot take are refused, with nothing written: exit status 1, as
  // every refusal of every command.
  EXPECT_EQ(Run({"label", "two\nlines", "Unit1.pas"}).status, 1);
  EXPECT_EQ(Run({"label", std::string(256, 'x'), "Unit1.pas"}).status, 1);
  EXPECT_EQ(Run({"label", "\xc5\x82", "Unit1.pas"}).status, 1);  // no Windows-1252 letter
  EXPECT_EQ(ListJson()["rows"][1]["label"].str(), "REL 1");
}

TEST_F(CliTest, CheckInVersionsReleaseAndTheSameNumberRule) {
  CreateProjectWithTwoFiles();
  MakeReadOnly(work_ + "Unit1.pas", false);
  ASSERT_EQ(Run({"checkin", "Unit1.pas", "-r", "1.1", "-m", "one", "--keep-writable"}).status, 0);

  // 1.10 repeats the described 1.1: refused with the program's message, nothing archived.
  RunResult r = Run({"checkin", "Unit1.pas", "-r", "1.10", "--keep-writable"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "Version 1.10 is the same versionnumber as 1.1")) << r.err;
  EXPECT_FALSE(Exists(archive_ + "Unit1.pas@1.10"));

  // --release names a lock the file holds; another version is refused, the file left.
  ASSERT_EQ(Run({"--user", "ann", "--yes", "checkout", "Unit1.pas@1.0"}).status, 0);
  r = Run({"checkin", "Unit1.pas", "--release", "9.9", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "no lock on version 9.9")) << r.err;
  EXPECT_FALSE(Exists(archive_ + "Unit1.pas@1.2"));

  r = Run({"checkin", "Unit1.pas", "--release", "1.0", "--delete", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Checked in Unit1.pas@1.2\n");
  EXPECT_EQ(LocksSection(), "");
  EXPECT_FALSE(Exists(work_ + "Unit1.pas")) << "--delete removes the work file";

  // An archived version again: the question decides.
  WriteFile(work_ + "Unit1.pas", "again\n");
  r = Run({"checkin", "Unit1.pas", "-r", "1.2", "--keep-writable"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "Overwrite existing archive version? No")) << r.err;
  r = Run({"checkin", "Unit1.pas", "-r", "1.2", "-m", "replaced", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(archive_ + "Unit1.pas@1.2"), "again\n");
  EXPECT_EQ(vok::IniFile(project_).ReadString("Unit1.pas", "1.2", ""), "replaced");

  // After a version with letters, a version given with -r needs no proposal; without -r none
  // can be proposed, which refuses the check-in (nothing failed to be read or written).
  for (const char* version : {"2.0rc1", "2.0"}) {
    MakeReadOnly(work_ + "Unit1.pas", false);
    WriteFile(work_ + "Unit1.pas", std::string(version) + "\n");
    r = Run({"checkin", "Unit1.pas", "-r", version});
    ASSERT_EQ(r.status, 0) << version << ": " << r.err;
    EXPECT_EQ(ReadFile(archive_ + "Unit1.pas@" + version), std::string(version) + "\n");
  }
  MakeReadOnly(work_ + "Unit1.pas", false);
  WriteFile(work_ + "Unit1.pas", "next\n");
  r = Run({"checkin", "Unit1.pas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "'0rc1' is not a valid integer value")) << r.err;
  EXPECT_TRUE(Contains(r.err,
                       "no next version can be proposed after 2.0rc1: give the version "
                       "with -r"))
      << r.err;
  EXPECT_EQ(ReadFile(work_ + "Unit1.pas"), "next\n");
}

TEST_F(CliTest, SeveralFilesGiveTheWorstStatusAndAWriteFailureEndsTheCommand) {
  CreateProjectWithTwoFiles();
  ASSERT_EQ(Run({"--user", "ann", "--yes", "checkout", "Unit1.pas"}).status, 0);

  // Unit1.pas is refused, Unit1.dfm still handled.
  RunResult r = Run({"--user", "bob", "--yes", "checkout", "Unit1.pas", "Unit1.dfm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Checked out Unit1.dfm@1.0\n");
  EXPECT_EQ(LocksSection(), "Unit1.pas@1.0=ann;Unit1.dfm@1.0=bob;");

  // A name that is not archived is wrong usage, found before anything is done.
  r = Run({"unlock", "Unit1.dfm", "Nothing.pas"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "Nothing.pas")) << r.err;
  r = Run({"label", "X", "Unit1.dfm@1.O"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "'Unit1.dfm@1.O': no such revision")) << r.err;
  EXPECT_EQ(LocksSection(), "Unit1.pas@1.0=ann;Unit1.dfm@1.0=bob;");

  // A project file that refuses writes: the command records nothing and says so.
  MakeReadOnly(project_);
  r = Run({"label", "X", "Unit1.dfm", "Unit1.pas"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Contains(r.err, "vok-cli: Unable to write to " + project_ + "\n")) << r.err;
  EXPECT_EQ(r.out, "");

  WriteFile(work_ + "New1.pas", "1\n");
  WriteFile(work_ + "New2.pas", "2\n");
  r = Run({"checkin", "New1.pas", "New2.pas"});
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(Exists(archive_ + "New1.pas@1.0")) << "a revision stands without its record";
  EXPECT_FALSE(Exists(archive_ + "New2.pas@1.0")) << "a revision stands without its record";
  EXPECT_TRUE(HasWriteBit(work_ + "New1.pas"));
}

// What an interrupted command, a dead lock holder and hand edits leave, found by check and
// repaired by check --repair as far as that is safe; what is not safe is reported and left.
// What the activity journal cannot account for is noted, never counted against the project,
// and no repair removes a line of the journal.
TEST_F(CliTest, CheckNotesUnexplainedLocksAndJournalEntriesOfGoneRevisions) {
  CreateProjectWithTwoFiles();
  ASSERT_EQ(Run({"--user", "ann", "--yes", "checkout", "Unit1.dfm"}).status, 0);
  vok::IniFile(project_).WriteString("LOCKS", "Unit1.pas@1.0", "bob");  // by another program
  RunResult r = Run({"check"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(
      Contains(r.out, "note: unexplained-lock: " + archive_ + "Unit1.pas@1.0: the lock of bob"))
      << r.out;
  EXPECT_FALSE(Contains(r.out, "Unit1.dfm@1.0: the lock")) << r.out;
  EXPECT_TRUE(Contains(r.out, "The project is consistent")) << r.out;

  // A revision deleted by hand: its record is left (a finding), its journal lines noted.
  MakeReadOnly(archive_ + "Unit1.dfm@1.0", false);
  ASSERT_EQ(::unlink((archive_ + "Unit1.dfm@1.0").c_str()), 0);
  const std::string journal = ReadFile(archive_ + ".vok-activity.Demo.VOK");
  r = Run({"check", "--repair", "--json"});
  const Json findings = JsonReader::Parse(r.out)["findings"];
  bool noted = false;
  for (size_t i = 0; i < findings.size(); ++i) {
    if (findings[i]["kind"].str() != "journal-without-revision") continue;
    noted = true;
    EXPECT_TRUE(findings[i]["note"].boolean());
    EXPECT_TRUE(Contains(findings[i]["detail"].str(), "name Unit1.dfm@1.0")) << r.out;
  }
  EXPECT_TRUE(noted) << r.out;
  const std::string after = ReadFile(archive_ + ".vok-activity.Demo.VOK");
  EXPECT_EQ(after.substr(0, journal.size()), journal) << "the journal only grows";
  // The repair of the lock on the missing revision is itself journalled, as a break of ann's.
  EXPECT_TRUE(Contains(after.substr(journal.size()), "\tbreak\tUnit1.dfm\t1.0\tann\t"))
      << after.substr(journal.size());
}

TEST_F(CliTest, CheckFindsWhatWasLeftAndRepairsWhatIsSafe) {
  CreateProjectWithTwoFiles();
  const std::string host = vok::ThisProcess().host;
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone);
  WriteFile(archive_ + ".vok-lock.Demo.VOK",
            "user=bob\nhost=" + host + "\npid=" + dead + "\nstart=0\nboot=\ntime=1\n");
  WriteFile(archive_ + ".vok-tmp-" + dead + "-0-3." + host, "half a revision");
  WriteFile(work_ + ".vok-tmp-" + dead + "-0-4." + host, "half a check-out");
  ::chmod((archive_ + "Unit1.pas@1.0").c_str(), 0644);  // writable: hidden from the list
  vok::IniFile(project_).WriteString("LOCKS", "Gone.pas@1.0", "ann");
  vok::IniFile(project_).WriteString("Gone.pas", "1.0", "its file was deleted by hand");
  WriteFile(archive_ + "Extra.pas@1.0", "no record");
  MakeReadOnly(archive_ + "Extra.pas@1.0");
  // That check-in, and the lock write, took the stale lock over: plant it again.
  WriteFile(archive_ + ".vok-lock.Demo.VOK",
            "user=bob\nhost=" + host + "\npid=" + dead + "\nstart=0\nboot=\ntime=1\n");

  RunResult r = Run({"check"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  for (const char* kind : {"project-lock", "leftover", "writable-revision", "lock-without-revision",
                           "recorded-without-file", "file-without-record"}) {
    EXPECT_TRUE(Contains(r.out, std::string(": ") + kind + ": ")) << kind << "\n" << r.out;
  }
  EXPECT_TRUE(Contains(r.err, "check --repair")) << r.err;

  r = Run({"check", "--repair", "--json"});
  EXPECT_EQ(r.status, 1) << "what cannot be repaired is left: " << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "\"kind\": \"writable-revision\"")) << r.out;
  EXPECT_FALSE(HasWriteBit(archive_ + "Unit1.pas@1.0"));
  EXPECT_FALSE(Exists(archive_ + ".vok-lock.Demo.VOK"));
  EXPECT_FALSE(Exists(archive_ + ".vok-tmp-" + dead + "-0-3." + host));
  EXPECT_FALSE(Exists(work_ + ".vok-tmp-" + dead + "-0-4." + host));
  EXPECT_EQ(LocksSection(), "");
  EXPECT_TRUE(Exists(archive_ + "Extra.pas@1.0")) << "an unrecorded revision is never removed";

  r = Run({"check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Contains(r.out, "repairable")) << r.out;
}

// Another host's lock: a command waits, says who holds it, gives up with exit status 1 and
// changes nothing; break-lock asks first, naming the holder, and only then removes it.
TEST_F(CliTest, AnotherHostsLockIsWaitedForAndBrokenOnlyOnRequest) {
  CreateProjectWithTwoFiles();
  const std::string lock = "user=bob\nhost=elsewhere\npid=1\nstart=0\nboot=\ntime=1\n";
  WriteFile(archive_ + ".vok-lock.Demo.VOK", lock);
  const std::string before = ReadFile(project_);

  RunResult r = Run({"--user", "ann", "--yes", "--wait", "2", "checkout", "Unit1.pas"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "waiting for Demo.VOK, locked by bob on host elsewhere (process 1)"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "Demo.VOK is locked by bob on host elsewhere")) << r.err;
  EXPECT_TRUE(Contains(r.err, "break-lock")) << r.err;
  EXPECT_EQ(ReadFile(project_), before);
  EXPECT_EQ(r.out, "");

  r = Run({"--no", "break-lock"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "Break the lock of bob on host elsewhere (process 1)")) << r.err;
  EXPECT_EQ(ReadFile(archive_ + ".vok-lock.Demo.VOK"), lock);

  r = Run({"--yes", "break-lock"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Broke the project lock of bob on host elsewhere")) << r.out;
  EXPECT_FALSE(Exists(archive_ + ".vok-lock.Demo.VOK"));
  EXPECT_EQ(Run({"--user", "ann", "--yes", "checkout", "Unit1.pas"}).status, 0);
  // The break is journalled, naming whose lock it was.
  const Json events = JsonReader::Parse(Run({"journal", "--json"}).out)["events"];
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1]["what"].str(), "break-lock");
  EXPECT_EQ(events[1]["file"].str(), "Demo.VOK");
  EXPECT_EQ(events[1]["holder"].str(), "bob");
  EXPECT_TRUE(Contains(events[1]["text"].str(), "bob on host elsewhere (process 1)"))
      << events[1]["text"].str();
}

TEST_F(CliTest, ProjectDiscovery) {
  RunResult r = Run({"list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "no project file given and none in " + archive_)) << r.err;

  ASSERT_EQ(Run({"create", "Demo"}).status, 0);
  WriteFile(work_ + "a.txt", "a\n");
  ASSERT_EQ(Run({"checkin", "a.txt"}).status, 0);
  EXPECT_EQ(ListJson()["project"].str(), project_);

  // From anywhere: -p, or VOK_PROJECT; -p wins.
  ASSERT_EQ(Run({"-w", tmp_.Dir(), "create", "Other", "--archive", tmp_.Dir() + "other"}).status,
            0);
  const std::string other = tmp_.Dir() + "other/Other.VOK";
  r = Run({"-p", project_, "list", "--json"}, In(tmp_.Dir()));
  EXPECT_EQ(JsonReader::Parse(r.out)["rows"].size(), 1u);
  r = Run({"list", "--json"}, In(tmp_.Dir(), {{"VOK_PROJECT", other}}));
  EXPECT_EQ(JsonReader::Parse(r.out)["project"].str(), other);
  r = Run({"list", "--json", "-p", project_}, In("", {{"VOK_PROJECT", other}}));
  EXPECT_EQ(JsonReader::Parse(r.out)["project"].str(), project_);

  // The lock file of a command that runs (or was killed) beside the project file is no second
  // project file.
  WriteFile(archive_ + ".vok-lock.Demo.VOK", "user=bob\nhost=elsewhere\npid=1\n");
  r = Run({"list", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(JsonReader::Parse(r.out)["project"].str(), project_);
  ASSERT_EQ(::unlink((archive_ + ".vok-lock.Demo.VOK").c_str()), 0);

  // A directory, a link to nothing and a hidden file with the extension are no project files.
  ASSERT_EQ(::mkdir((archive_ + "Folder.VOK").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("Nowhere.VOK", (archive_ + "Dangling.VOK").c_str()), 0);
  WriteFile(archive_ + ".Hidden.VOK", "[PROJECT]\r\n");
  r = Run({"list", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(JsonReader::Parse(r.out)["project"].str(), project_);

  // Two project files, one of them through a link: the message names all, sorted without regard
  // to case; a missing one is not made up.
  WriteFile(archive_ + "Second.vok", "[PROJECT]\r\n");
  ASSERT_EQ(::symlink("Second.vok", (archive_ + "linked.VOK").c_str()), 0);
  r = Run({"list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(
      r.err, "several project files in " + archive_ + " (Demo.VOK, linked.VOK, Second.vok)"))
      << r.err;
  r = Run({"-p", archive_ + "Typo.VOK", "checkin", "a.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "project file not found")) << r.err;
  EXPECT_FALSE(Exists(archive_ + "Typo.VOK"));
}

// The project found without -p is remembered per user with the archive directory's stamp, once
// the directory's last change lies far enough back for a later one to show in its time; a
// project file added or taken away later is seen as before, also where the directory's time does
// not show the change (a file system that keeps whole seconds).
TEST_F(CliTest, ProjectSearchRemembersOnlyWhatStillHolds) {
  ASSERT_EQ(Run({"create", "Demo"}).status, 0);
  const std::string notes = tmp_.Dir() + ".cache/vok/projects/";
  // Sets the archive directory's modification time an hour back, or to when.
  const auto settle = [&](const timespec* when = nullptr) {
    timespec times[2];
    if (when) {
      times[0] = times[1] = *when;
    } else {
      ::clock_gettime(CLOCK_REALTIME, &times[0]);
      times[0].tv_sec -= 3600;
      times[1] = times[0];
    }
    ASSERT_EQ(::utimensat(AT_FDCWD, archive_.c_str(), times, 0), 0);
  };
  // The clock moved by seconds, at nanoseconds into its second.
  const auto at = [](long seconds, long nanoseconds) {
    timespec when{};
    ::clock_gettime(CLOCK_REALTIME, &when);
    when.tv_sec += seconds;
    when.tv_nsec = nanoseconds;
    return when;
  };
  const auto found = [&]() { return ListJson()["project"].str(); };

  // A directory changed a moment ago is listed, and nothing is remembered: one whose time is
  // ahead of the clock (another machine's), and one changed a second ago on a file system that
  // keeps whole seconds, where a later change in that second would not show.
  for (const timespec when : {at(3600, 500000000), at(-1, 0)}) {
    settle(&when);
    EXPECT_EQ(found(), project_);
    EXPECT_FALSE(std::filesystem::exists(notes));
  }
  // A second is long enough where the time is kept finer.
  const timespec fine = at(-1, 500000000);
  settle(&fine);
  EXPECT_EQ(found(), project_);
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(notes), {}), 1);
  EXPECT_EQ(found(), project_);
  settle();
  EXPECT_EQ(found(), project_);
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(notes), {}), 1);
  EXPECT_EQ(found(), project_);

  // A second project file added later.
  WriteFile(archive_ + "Second.VOK", "[PROJECT]\r\n");
  RunResult r = Run({"list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "several project files in " + archive_ + " (Demo.VOK, Second.VOK)"))
      << r.err;
  ASSERT_EQ(::unlink((archive_ + "Second.VOK").c_str()), 0);

  // The remembered project file gone, the directory's time unchanged all the same.
  settle();
  EXPECT_EQ(found(), project_);
  struct stat before {};
  ASSERT_EQ(::stat(archive_.c_str(), &before), 0);
  ASSERT_EQ(::rename(project_.c_str(), (archive_ + "Moved.txt").c_str()), 0);
  settle(&before.st_mtim);
  r = Run({"list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "no project file given and none in " + archive_)) << r.err;
  ASSERT_EQ(::rename((archive_ + "Moved.txt").c_str(), project_.c_str()), 0);

  // Another work directory's archive has its own note.
  ASSERT_EQ(Run({"-w", tmp_.Dir(), "create", "Other"}).status, 0);
  r = Run({"list", "--json"}, In(tmp_.Dir()));
  EXPECT_EQ(JsonReader::Parse(r.out)["project"].str(), tmp_.Dir() + "VOKArchive/Other.VOK");
  EXPECT_EQ(found(), project_);
}

// A write changes the archive directory (its lock file comes and goes): the answer it started
// with is carried over that change, so that the next command need not list the archive. What
// another user added meanwhile cannot be told from the write's own change; a carried answer
// holds for a minute from when it was last known, then the archive is listed again.
TEST_F(CliTest, ProjectSearchCarriesItsAnswerOverTheUsersOwnWrites) {
  CreateProjectWithTwoFiles();
  const std::string notes = tmp_.Dir() + ".cache/vok/projects/";
  timespec hourBack[2];
  ::clock_gettime(CLOCK_REALTIME, &hourBack[0]);
  hourBack[0].tv_sec -= 3600;
  hourBack[1] = hourBack[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, archive_.c_str(), hourBack, 0), 0);
  ASSERT_EQ(ListJson()["project"].str(), project_);
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(notes), {}), 1);
  const std::string note = std::filesystem::directory_iterator(notes)->path().string();
  ASSERT_TRUE(ReadFile(note).ends_with("\nlisted\n")) << ReadFile(note);

  // A project file added while the write ran (here: after it, with the directory's time put
  // back) is not seen while the carried answer holds.
  RunResult r = Run({"label", "v1", "Unit1.pas"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(ReadFile(note), "\ncarried ")) << ReadFile(note);
  struct stat after {};
  ASSERT_EQ(::stat(archive_.c_str(), &after), 0);
  WriteFile(archive_ + "Second.VOK", "[PROJECT]\r\n");
  const timespec times[2] = {after.st_mtim, after.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, archive_.c_str(), times, 0), 0);
  EXPECT_EQ(ListJson()["project"].str(), project_);

  // A minute on, the archive is listed again.
  std::string text = ReadFile(note);
  const std::size_t carried = text.rfind("carried ");
  ASSERT_NE(carried, std::string::npos);
  const long long from = std::stoll(text.substr(carried + 8));
  WriteFile(note, text.substr(0, carried) + "carried " + std::to_string(from - 61) + "\n");
  r = Run({"list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "several project files in " + archive_ + " (Demo.VOK, Second.VOK)"))
      << r.err;
}

// A power cut while a command holds the project lock leaves the lock file without its bytes
// (they were never synced). check --repair removes it after the wait a command would give it; a
// lock that names a holder of another host stays for the user to break.
TEST_F(CliTest, CheckRepairRemovesAProjectLockFileLeftEmpty) {
  CreateProjectWithTwoFiles();
  const std::string lock = archive_ + ".vok-lock.Demo.VOK";
  WriteFile(lock, "");
  RunResult r = Run({"check"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "repairable: project-lock: " + lock)) << r.out;
  r = Run({"check", "--repair"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(Exists(lock));

  WriteFile(lock, "user=bob\nhost=elsewhere\npid=1\nstart=1\nboot=x\ntime=1\n");
  r = Run({"check", "--repair"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "left: project-lock")) << r.out;
  EXPECT_TRUE(Exists(lock));
}

TEST_F(CliTest, ListJsonEqualsTheRowsTheWindowsRead) {
  CreateProjectWithTwoFiles();
  // Texts that need escaping, a non-ASCII letter, a lock on an older version, a label.
  MakeReadOnly(work_ + "Unit1.pas", false);
  ASSERT_EQ(
      Run({"checkin", "Unit1.pas", "-m", "say \"caf\xc3\xa9\" \\ back", "--keep-writable"}).status,
      0);
  ASSERT_EQ(Run({"--user", "J\xc3\xb6rg (QA)", "--yes", "checkout", "Unit1.pas@1.0"}).status, 0);
  ASSERT_EQ(Run({"label", "v1 \xe2\x82\xac", "Unit1.dfm"}).status, 0);
  WriteFile(work_ + "b.pas", "b\n");
  ASSERT_EQ(Run({"checkin", "b.pas", "-m", ""}).status, 0);

  const Json json = ListJson();
  EXPECT_EQ(json.keys(), (std::vector<std::string>{"project", "name", "archive_dir", "rows",
                                                   "command", "exit_status", "messages"}));
  EXPECT_EQ(json["name"].str(), "Demo");
  EXPECT_EQ(json["archive_dir"].str(), archive_);
  const vok::IniFile project(project_);
  const std::vector<vok::ArchiveRow> rows = vok::ReadArchiveRows(archive_, project);
  ASSERT_EQ(json["rows"].size(), rows.size());
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Json& row = json["rows"][i];
    EXPECT_EQ(row.keys(), (std::vector<std::string>{
                              "number", "file", "version", "locked_by", "description", "label",
                              "colour", "locked_version", "lock_text", "lock_host", "lock_since",
                              "lock_comment", "lock_requested_by", "lock_requests"}));
    EXPECT_EQ(row["number"].num(), rows[i].number);
    EXPECT_EQ(row["file"].str(), rows[i].fileName);
    EXPECT_EQ(row["version"].str(), rows[i].version);
    EXPECT_EQ(row["lock_text"].str(), rows[i].lockText);
    EXPECT_EQ(row["description"].str(), rows[i].description);
    EXPECT_EQ(row["label"].str(), rows[i].label);
  }
  EXPECT_EQ(rows[2].description, "say \"caf\xc3\xa9\" \\ back");
  EXPECT_EQ(rows[2].lockText, "J\xc3\xb6rg (QA)(1.0)");
  // locked_by is the user alone in every command; the parentheses of the name are its own.
  EXPECT_EQ(json["rows"][2]["locked_by"].str(), "J\xc3\xb6rg (QA)");
  EXPECT_EQ(json["rows"][2]["locked_version"].str(), "1.0");
  EXPECT_EQ(rows[1].label, "v1 \xe2\x82\xac");
  EXPECT_EQ(json["rows"][2]["colour"].str(), "blue");
}

TEST_F(CliTest, FilesUsesTheStoredMaskOrTheGivenOne) {
  WriteFile(work_ + "a.pas", "");
  WriteFile(work_ + "b.dfm", "");
  WriteFile(work_ + "c.txt", "");
  MakeReadOnly(work_ + "b.dfm");
  Json json = JsonReader::Parse(Run({"files", "--json"}).out);
  EXPECT_EQ(json["mask"].str(), "*.*");
  EXPECT_EQ(json["rows"].size(), 3u);
  EXPECT_TRUE(json["rows"][1]["read_only"].boolean());

  const std::string settings = tmp_.Dir() + "config/VOK.INI";
  ASSERT_EQ(Run({"ini", "set", settings, "SETUP", "Mask", "*.pas;*.dfm"}).status, 0);
  json = JsonReader::Parse(Run({"files", "--json"}).out);
  ASSERT_EQ(json["rows"].size(), 2u);
  EXPECT_EQ(json["rows"][0]["file"].str(), "a.pas");
  EXPECT_EQ(json["rows"][1]["file"].str(), "b.dfm");

  const RunResult r = Run({"files", "--mask", "*.txt"});
  EXPECT_EQ(r.out, "#  File   Attrib\n1  c.txt\n");
}

TEST_F(CliTest, IniFollowsTheProfileRules) {
  const std::string f = tmp_.Dir() + "test.ini";
  WriteFile(f,
            "[Alpha]\r\n"
            "Key1 =  spaced value  \r\n"
            "Quoted=\"  kept blanks  \"\r\n"
            "Single='x'\r\n"
            "Empty=\r\n"
            "\r\n"
            "[Beta]\r\n"
            "\r\n");
  const auto get = [&](const std::string& section, const std::string& key) {
    return Run({"ini", "get", f, section, key}).out;
  };
  EXPECT_EQ(get("Alpha", "Key1"), "spaced value\n");
  EXPECT_EQ(get("ALPHA", "key1"), "spaced value\n") << "names match without regard to case";
  EXPECT_EQ(get("Alpha", "Quoted"), "  kept blanks  \n");
  EXPECT_EQ(get("Alpha", "Single"), "x\n");
  EXPECT_EQ(get("Alpha", "Missing"), "\n");
  EXPECT_EQ(Run({"ini", "get", f, "Alpha", "Missing", "fallback"}).out, "fallback\n");

  EXPECT_EQ(Run({"ini", "keys", f, "alpha"}).out, "Key1\nQuoted\nSingle\nEmpty\n");
  EXPECT_EQ(Run({"ini", "section", f, "Alpha"}).out,
            "Key1=spaced value\nQuoted=  kept blanks  \nSingle=x\n");

  // An existing key keeps its place and spelling; a new key follows the section's last key,
  // before the blank line; an empty section gets it below its header; a new section goes last.
  ASSERT_EQ(Run({"ini", "set", f, "alpha", "QUOTED", "new"}).status, 0);
  ASSERT_EQ(Run({"ini", "set", f, "Alpha", "Added", "a"}).status, 0);
  ASSERT_EQ(Run({"ini", "set", f, "BETA", "First", "b"}).status, 0);
  ASSERT_EQ(Run({"ini", "set", f, "Gamma", "g", ""}).status, 0);
  EXPECT_EQ(ReadFile(f),
            "[Alpha]\r\n"
            "Key1 =  spaced value  \r\n"
            "Quoted=new\r\n"
            "Single='x'\r\n"
            "Empty=\r\n"
            "Added=a\r\n"
            "\r\n"
            "[Beta]\r\n"
            "First=b\r\n"
            "\r\n"
            "[Gamma]\r\n"
            "g=\r\n");

  ASSERT_EQ(Run({"ini", "delete", f, "ALPHA", "single"}).status, 0);
  ASSERT_EQ(Run({"ini", "erase", f, "beta"}).status, 0);
  EXPECT_EQ(Run({"ini", "keys", f, "Alpha"}).out, "Key1\nQuoted\nEmpty\nAdded\n");
  EXPECT_EQ(Run({"ini", "keys", f, "Beta"}).out, "");

  // A line break would forge lines; a read-only file refuses the write.
  EXPECT_EQ(Run({"ini", "set", f, "Alpha", "K", "a\r\n[LOCKS]"}).status, 1);
  MakeReadOnly(f);
  const RunResult r = Run({"ini", "set", f, "Alpha", "K", "v"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Contains(r.err, "Unable to write to " + f + "\n")) << r.err;
}

TEST_F(CliTest, UsageHelpAndVersion) {
  RunResult r = Run({"--version"});
  ASSERT_EQ(r.status, 0) << r.err;
  const vok::FileVersion v = vok::GetFileVersion(VOK_CLI_PATH);
  ASSERT_TRUE(v.found);
  EXPECT_EQ(r.out, "vok-cli " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                       std::to_string(v.release) + " build " + std::to_string(v.build) + "\n");

  r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Contains(r.out, "Usage: vok-cli")) << r.out;
  EXPECT_EQ(Run({"help"}).out, r.out);

  // A command's own help, three ways; every option it takes is named in both spellings.
  const std::string checkin = Run({"help", "checkin"}).out;
  EXPECT_TRUE(Contains(checkin, "Usage: vok-cli checkin FILE...")) << checkin;
  EXPECT_TRUE(Contains(checkin, "-m, --message TEXT")) << checkin;
  EXPECT_TRUE(Contains(checkin, "-r, --revision VERSION")) << checkin;
  EXPECT_EQ(Run({"checkin", "--help"}).out, checkin);
  EXPECT_EQ(Run({"--help", "checkin", "a.pas"}).out, checkin);

  struct Wrong {
    std::vector<std::string> args;
    std::string message;  // a part of stderr
  };
  const Wrong wrongs[] = {
      {{}, "Try 'vok-cli help'"},
      {{"chekout", "a.pas"}, "unknown command 'chekout' (did you mean 'checkout'?)"},
      {{"list", "--jsno"}, "unknown option '--jsno' (did you mean '--json'?)"},
      {{"checkin", "a.pas", "--mesage", "x"}, "(did you mean '--message'?)"},
      {{"checkin"}, "Try 'vok-cli help checkin'"},
      {{"copyout", "a.pas", "-m", "x"}, "'-m' is not an option of 'copyout'"},
      {{"checkout", "a.pas", "--force"}, "'--force' is not an option of 'checkout'"},
      {{"help", "lsit"}, "no command 'lsit' (did you mean 'list'?)"},
  };
  for (const Wrong& w : wrongs) {
    r = Run(w.args);
    EXPECT_EQ(r.status, 2) << w.message;
    EXPECT_TRUE(Contains(r.err, w.message)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  r = Run({"-w", tmp_.Dir() + "nowhere", "files"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "work directory not found")) << r.err;
}

TEST_F(CliTest, OnATerminalQuestionsAreAskedAndLocksColoured) {
  CreateProjectWithTwoFiles();
  ::unlink((work_ + "Unit1.pas").c_str());  // read-only since the check-in
  WriteFile(work_ + "Unit1.pas", "edited\n");
  ::unlink((work_ + "Unit1.dfm").c_str());  // read-only since the check-in
  WriteFile(work_ + "Unit1.dfm", "edited\n");
  RunResult r = RunOnTerminal({"--user", "ann", "checkout", "Unit1.pas"}, "y\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "Overwrite existing file? [y/N]")) << r.out;
  EXPECT_EQ(LocksSection(), "Unit1.pas@1.0=ann;");

  r = RunOnTerminal({"--user", "ann", "checkout", "Unit1.dfm"}, "n\n");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(LocksSection(), "Unit1.pas@1.0=ann;");

  r = RunOnTerminal({"list"}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Contains(r.out, "\x1b[31m2  Unit1.pas  1.0      ann")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\r\n1  Unit1.dfm")) << "an unlocked row has no colour: " << r.out;

  // Several check-ins show their progress on the terminal's one line. Unit1.pas is writable
  // under ann's lock, not this user's: the terminal is asked first, naming ann.
  r = RunOnTerminal({"checkin", "Unit1.pas", "Unit1.dfm"}, "y\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "Check in over the lock of ann? [y/N")) << r.out;
  EXPECT_TRUE(Contains(r.out, "[1/2] copying Unit1.pas")) << r.out;
  EXPECT_TRUE(Contains(r.out, "[2/2] copying Unit1.dfm")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Checked in Unit1.dfm@1.1")) << r.out;

  // A terminal without escape sequences (TERM=dumb, as in an editor's shell) gets plain lines:
  // no progress line rewritten in place, no colours.
  r = RunOnTerminal({"--user", "ann", "--yes", "checkout", "Unit1.pas@1.1", "Unit1.dfm@1.1"}, "",
                    "dumb");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(Contains(r.out, "\x1b")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Checked out Unit1.dfm@1.1")) << r.out;
  r = RunOnTerminal({"list"}, "", "dumb");
  EXPECT_FALSE(Contains(r.out, "\x1b")) << r.out;
}

// One exit status per kind of outcome, whatever the command: a text the project or settings
// file cannot hold (here a letter outside Windows-1252) is a refusal with nothing written.
TEST_F(CliTest, TheSameRefusalGivesTheSameStatusEverywhere) {
  CreateProjectWithTwoFiles();
  const std::string settings = tmp_.Dir() + "config/VOK.INI";
  ASSERT_EQ(Run({"user", "ann"}).status, 0);
  const std::string projectBefore = ReadFile(project_), settingsBefore = ReadFile(settings);
  const std::string polish = "\xc5\x82";  // U+0142
  WriteFile(work_ + "New.pas", "new\n");
  const std::vector<std::vector<std::string>> refusals = {
      {"label", polish, "Unit1.pas"},
      {"user", polish},
      {"ini", "set", settings, "SETUP", "User", polish},
      {"checkin", "New.pas", "-m", polish},
      {"--user", polish, "--yes", "checkout", "Unit1.pas"},
  };
  for (const auto& args : refusals) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, "Windows-1252")) << r.err;
    EXPECT_EQ(ReadFile(project_), projectBefore) << args[0];
    EXPECT_EQ(ReadFile(settings), settingsBefore) << args[0];
  }
  EXPECT_FALSE(Exists(archive_ + "New.pas@1.0"));
}

// --json: every command answers with one object that ends with the same three members, what
// changed per item included, and errors too (even a command line that does not parse).
TEST_F(CliTest, JsonAnswersEveryCommandAndEveryError) {
  CreateProjectWithTwoFiles();
  const std::string settings = tmp_.Dir() + "config/VOK.INI";
  WriteFile(work_ + "New.pas", "new\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string member;  // a member the answer holds besides the common ones
  };
  const Case cases[] = {
      {{"list"}, 0, "rows"},
      {{"files"}, 0, "rows"},
      {{"log", "Unit1.pas"}, 0, "rows"},
      {{"status"}, 0, "files"},
      {{"check"}, 0, "findings"},
      {{"user", "ann"}, 0, "user"},
      {{"user"}, 0, "user"},
      {{"checkin", "New.pas", "-m", "first"}, 0, "items"},
      {{"--yes", "checkout", "Unit1.pas"}, 0, "items"},
      {{"--user", "bob", "--yes", "checkout", "Unit1.pas"}, 1, "items"},
      {{"copyout", "Unit1.dfm"}, 0, "items"},
      {{"label", "REL", "Unit1.dfm"}, 0, "items"},
      {{"unlock", "Unit1.pas"}, 0, "items"},
      {{"diff", "Unit1.dfm"}, 0, "diff"},
      {{"cat", "Unit1.dfm"}, 0, "content"},
      {{"ini", "get", settings, "SETUP", "User"}, 0, "value"},
      {{"ini", "set", settings, "SETUP", "Mask", "*.pas"}, 0, "changed"},
      {{"break-lock"}, 0, "broken"},
      {{"log", "NoSuch.pas"}, 2, "error"},
      {{"cat", "Unit1.dfm@9.9"}, 2, "error"},
      {{"bogus"}, 2, "error"},
  };
  for (const Case& c : cases) {
    // In front: the arguments of ini are never options.
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    Json json;
    try {
      json = JsonReader::Parse(r.out);
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.args[0] << ": " << e.what() << "\n" << r.out;
      continue;
    }
    const std::vector<std::string> keys = json.keys();
    ASSERT_GE(keys.size(), 3u) << r.out;
    EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()),
              (std::vector<std::string>{"command", "exit_status", "messages"}))
        << r.out;
    EXPECT_EQ(json["exit_status"].num(), c.status) << r.out;
    EXPECT_NO_THROW(json[c.member]) << c.args[0] << ": " << r.out;
  }

  // What a command did, item by item, with the messages of the refused ones.
  ASSERT_EQ(Run({"--user", "ann", "--yes", "checkout", "Unit1.pas"}).status, 0);
  const RunResult r =
      Run({"--user", "bob", "--yes", "--json", "checkout", "Unit1.pas", "Unit1.dfm"});
  EXPECT_EQ(r.status, 1);
  const Json json = JsonReader::Parse(r.out);
  EXPECT_EQ(json["items"][0]["item"].str(), "Unit1.pas@1.0");
  EXPECT_EQ(json["items"][0]["outcome"].str(), "refused");
  EXPECT_EQ(json["items"][1]["file"].str(), "Unit1.dfm");
  EXPECT_EQ(json["items"][1]["version"].str(), "1.0");
  EXPECT_EQ(json["items"][1]["outcome"].str(), "done");
  const Json& first = json["messages"][0];
  EXPECT_EQ(first["item"].str(), "Unit1.pas@1.0");
  EXPECT_EQ(first["kind"].str(), "error");
  EXPECT_EQ(first["text"].str(), "The file is locked by ann");
  const Json error = JsonReader::Parse(Run({"log", "NoSuch.pas", "--json"}).out)["error"];
  EXPECT_EQ(error["kind"].str(), "usage");
  EXPECT_TRUE(Contains(error["message"].str(), "NoSuch.pas")) << error["message"].str();
}

// A question that comes again for later files takes "all" and "none" on a terminal, as the
// window's Yes to All and No to All; the line that says what would be lost stands before it.
TEST_F(CliTest, TerminalAllAndNoneAnswerTheRestOfTheCommand) {
  CreateProjectWithTwoFiles();
  const auto editBoth = [&] {
    for (const char* name : {"Unit1.pas", "Unit1.dfm"}) {
      ::unlink((work_ + name).c_str());
      WriteFile(work_ + name, "edited\n");
    }
  };
  editBoth();
  RunResult r = RunOnTerminal({"--user", "ann", "copyout", "Unit1.pas", "Unit1.dfm"}, "none\n");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Contains(r.out, "Overwrite existing file? [y/N/all/none]")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Overwrite existing file? No (none)")) << r.out;
  EXPECT_EQ(ReadFile(work_ + "Unit1.dfm"), "edited\n");
  EXPECT_EQ(ReadFile(work_ + "Unit1.pas"), "edited\n");

  r = RunOnTerminal({"--user", "ann", "-q", "checkout", "Unit1.pas", "Unit1.dfm"}, "all\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, "[y/N/all/none]"), 1u) << r.out;
  EXPECT_TRUE(Contains(r.out, "Overwrite existing file? Yes (all)")) << r.out;
  // -q keeps the line that says what would be lost for the question asked, not for the one
  // answered by "all".
  EXPECT_EQ(Count(r.out, "so the changes in it would be lost"), 1u) << r.out;
  EXPECT_EQ(LocksSection(), "Unit1.pas@1.0=ann;Unit1.dfm@1.0=ann;");

  // One file: no "all" to give.
  editBoth();
  r = RunOnTerminal({"--user", "bob", "copyout", "Unit1.pas"}, "n\n");
  EXPECT_TRUE(Contains(r.out, "Overwrite existing file? [y/N] ")) << r.out;
}

TEST_F(CliTest, QuietSaysOnlyErrorsAndVerboseSaysWhereThingsCameFrom) {
  CreateProjectWithTwoFiles();
  ASSERT_EQ(Run({"user", "ann"}).status, 0);
  ::unlink((work_ + "Unit1.pas").c_str());  // read-only since the check-in
  WriteFile(work_ + "Unit1.pas", "edited\n");
  RunResult r = Run({"-q", "--yes", "checkout", "Unit1.pas"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vok-cli: Unit1.pas@1.0: Overwrite existing file? Yes (--yes)\n");
  r = Run({"--quiet", "--user", "bob", "--yes", "checkout", "Unit1.pas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "The file is locked by ann")) << r.err;

  r = Run({"-v", "unlock", "Unit1.pas"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "project " + project_ + " (the only one")) << r.err;
  EXPECT_TRUE(Contains(r.err, "work directory " + work_ + " (the current directory)")) << r.err;
  r = Run({"--verbose", "-p", project_, "list"});
  EXPECT_TRUE(Contains(r.err, "project " + project_ + " (from -p)")) << r.err;
  EXPECT_EQ(Run({"-q", "-v", "list"}).status, 2);

  // Where the user name came from is said once, however often the command needs it.
  const auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  for (const auto& [args, line] :
       {std::pair<std::vector<std::string>, std::string>{{"-v", "--yes", "checkout", "Unit1.pas"},
                                                         "user name ann (stored in "},
        {{"-v", "--user", "bob", "status"}, "user name bob (from --user)"},
        {{"-v", "list"}, "user name ann (stored in "}}) {
    r = Run(args);
    EXPECT_EQ(r.status, 0) << args.back() << ": " << r.err;
    EXPECT_EQ(count(r.err, line), 1u) << args.back() << ": " << r.err;
  }

  // Short options that take no value may be grouped.
  r = Run({"-qv", "list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "--quiet and --verbose exclude each other")) << r.err;
  r = Run({"list", "-vh"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Usage: vok-cli list")) << r.out;
}

// What the shell completion scripts offer, from vok-cli itself.
TEST_F(CliTest, CompletionOffersCommandsOptionsAndRevisions) {
  CreateProjectWithTwoFiles();
  ASSERT_EQ(Run({"checkin", "Unit1.pas", "-r", "1.1", "--keep-writable"}).status, 0);
  for (const auto& [key, user] : {std::pair{"Unit1.pas@1.1", "carol"},
                                  {"Unit1.pas@1.0", "bob"},
                                  {"Unit1.dfm@1.0", "carol"}}) {
    vok::IniFile(project_).WriteString("LOCKS", key, user);
  }
  struct Case {
    std::vector<std::string> words;  // after "vok-cli", the last one being typed
    std::string expected;            // the lines of the answer
  };
  const Case cases[] = {
      {{"che"}, "checkin\ncheckout\ncheck\n"},
      {{"checkin", "--k"}, "--keep-writable\n--keep-lock\n"},
      {{"checkin", "-"}, ""},  // checked below: every option of checkin, global ones too
      {{"checkin", ""}, "__files__\n"},
      {{"checkout", "Unit1.p"}, "Unit1.pas\n"},
      {{"checkout", "Unit1.pas@"}, "Unit1.pas@1.1\nUnit1.pas@1.0\n"},
      {{"label", "REL", "Unit1.d"}, "Unit1.dfm\n"},
      {{"label", ""}, ""},  // the label text is free
      {{"-w", ""}, "__dirs__\n"},
      {{"-p", ""}, "__files__\n"},
      {{"help", "un"}, "unlock\n"},
      {{"ini", "s"}, "set\nsection\n"},
      {{"locks", "--user", ""}, "bob\ncarol\n"},  // each holder once
      {{"locks", "--user", "c"}, "carol\n"},
      {{"request", "Unit1.d"}, "Unit1.dfm\n"},
      {{"-p", "nowhere/X.VOK", "checkout", "U"}, ""},  // no project: nothing, no message
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (c.words == std::vector<std::string>{"checkin", "-"}) {
      for (const char* option : {"-r", "--revision", "-m", "--message", "--json", "-q"}) {
        EXPECT_TRUE(Contains(r.out, std::string(option) + "\n")) << option << ": " << r.out;
      }
      EXPECT_FALSE(Contains(r.out, "--archive")) << r.out;
    } else {
      EXPECT_EQ(r.out, c.expected) << c.words.back();
    }
  }
}

}  // namespace

// --- what changed: status, diff, cat ---

TEST_F(CliTest, StatusNamesWhatChanged) {
  CreateProjectWithTwoFiles();  // both kept read-only, equal to 1.0
  WriteFile(work_ + "New.pas", "new\n");
  ASSERT_EQ(Run({"--user", "ann", "--yes", "checkout", "Unit1.pas"}).status, 0);
  WriteFile(work_ + "Unit1.pas", "unit Unit1; // edited\n");

  // Without names: what is not plainly unchanged.
  const RunResult all = Run({"--user", "ann", "status"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out,
            "File       Status\n"
            "New.pas    Not archived\n"
            "Unit1.pas  Checked out 1.0, modified\n");

  // Named: every one of them, in JSON too; another user sees the lock.
  const RunResult named = Run({"--user", "bob", "status", "Unit1.dfm", "Unit1.pas", "--json"});
  ASSERT_EQ(named.status, 0) << named.err;
  const Json files = JsonReader::Parse(named.out)["files"];
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["state"].str(), "unchanged");
  EXPECT_EQ(files[0]["equals"].str(), "1.0");
  EXPECT_TRUE(files[0]["read_only"].boolean());
  EXPECT_EQ(files[1]["state"].str(), "modified");
  EXPECT_EQ(files[1]["locked_by"].str(), "ann");
  // ann's check-out is writable, and bob holds no lock of it.
  EXPECT_EQ(files[1]["text"].str(), "Writable, not locked; locked by ann (1.0), modified");
  EXPECT_TRUE(files[1]["writable_not_locked"].boolean());
  EXPECT_FALSE(files[0]["writable_not_locked"].boolean());

  // Nothing is written beside the files.
  auto names = [](const std::string& dir) {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      found.insert(entry.path().filename().string());
    return found;
  };
  const auto workBefore = names(work_), archiveBefore = names(archive_);
  ASSERT_EQ(Run({"status", "--json"}).status, 0);
  EXPECT_EQ(names(work_), workBefore);
  EXPECT_EQ(names(archive_), archiveBefore);

  const RunResult unknown = Run({"status", "Nothing.pas"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(Contains(unknown.err, "neither a work file")) << unknown.err;
}

TEST_F(CliTest, DiffComparesWithTheBaseRevisionAndAnswersAsDiffDoes) {
  CreateProjectWithTwoFiles();
  MakeReadOnly(work_ + "Unit1.pas", false);
  WriteFile(work_ + "Unit1.pas", "unit Unit1; // 1.1\n");
  ASSERT_EQ(Run({"checkin", "Unit1.pas", "-m", "second"}).status, 0);
  MakeReadOnly(work_ + "Unit1.pas", false);
  WriteFile(work_ + "Unit1.pas", "unit Unit1; // work\n");

  const RunResult latest = Run({"diff", "Unit1.pas"});
  EXPECT_EQ(latest.status, 1) << latest.err;
  EXPECT_EQ(latest.out,
            "--- Unit1.pas@1.1\n+++ Unit1.pas\n@@ -1 +1 @@\n-unit Unit1; // 1.1\n"
            "+unit Unit1; // work\n");

  const RunResult two = Run({"diff", "-U", "0", "Unit1.pas@1.0", "Unit1.pas@1.1"});
  EXPECT_EQ(two.status, 1);
  EXPECT_TRUE(Contains(two.out, "--- Unit1.pas@1.0\n+++ Unit1.pas@1.1\n@@ -1 +1 @@\n")) << two.out;
  EXPECT_EQ(Run({"diff", "Unit1.dfm"}).status, 0) << "the same: nothing printed, status 0";
  EXPECT_EQ(Run({"diff", "Unit1.dfm"}).out, "");

  // The version the user locks is the base; NO_COLOR and a pipe give no colours.
  ASSERT_EQ(Run({"--user", "ann", "--no", "checkout", "Unit1.pas@1.0"}).status, 1);
  vok::IniFile(project_).WriteString("LOCKS", "Unit1.pas@1.0", "ann");
  const RunResult locked = Run({"--user", "ann", "diff", "Unit1.pas"}, In("", {{"NO_COLOR", "1"}}));
  EXPECT_TRUE(Contains(locked.out, "--- Unit1.pas@1.0\n")) << locked.out;
  EXPECT_FALSE(Contains(locked.out, "\x1b"));

  // Binary files are named, not dumped.
  WriteFile(work_ + "logo.bmp", std::string("BM\0\1", 4));
  ASSERT_EQ(Run({"checkin", "logo.bmp"}).status, 0);
  MakeReadOnly(work_ + "logo.bmp", false);
  WriteFile(work_ + "logo.bmp", std::string("BM\0\2", 4));
  const RunResult binary = Run({"diff", "logo.bmp"});
  EXPECT_EQ(binary.status, 1);
  EXPECT_EQ(binary.out, "Binary files logo.bmp@1.0 and logo.bmp differ\n");

  // Trouble is 2, whatever kind: usage, a missing revision, a file never archived.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"diff", "-U", "x", "Unit1.pas"},
        {"diff", "Unit1.pas@9.9"},
        {"diff", "Missing.pas"},
        {"diff", "a", "b", "c"}}) {
    WriteFile(work_ + "Never.pas", "x\n");
    EXPECT_EQ(Run(args).status, 2) << args[1];
  }
  EXPECT_EQ(Run({"diff", "Never.pas"}).status, 2);
}

// A work file equal to an older revision ("Unchanged (1.0), 1.1 is newer") is compared with that
// revision, not with the latest: nothing changed, status 0; a note names the revision.
TEST_F(CliTest, DiffComparesAWorkFileWithItsOwnRevision) {
  CreateProjectWithTwoFiles();
  MakeReadOnly(work_ + "Unit1.pas", false);
  WriteFile(work_ + "Unit1.pas", "unit Unit1; // 1.1\n");
  ASSERT_EQ(Run({"checkin", "Unit1.pas", "-m", "second"}).status, 0);
  ASSERT_EQ(Run({"copyout", "Unit1.pas@1.0"}).status, 0);
  const RunResult status = Run({"status", "Unit1.pas"});
  EXPECT_TRUE(Contains(status.out, "Unchanged (1.0), 1.1 is newer")) << status.out;

  const RunResult same = Run({"diff", "Unit1.pas"});
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_EQ(same.out, "");
  EXPECT_TRUE(Contains(same.err,
                       "Unit1.pas is compared with 1.0, the revision it equals; 1.1 is the latest"))
      << same.err;
  const RunResult json = Run({"--json", "diff", "Unit1.pas"});
  EXPECT_TRUE(Contains(json.out, "\"old\": \"Unit1.pas@1.0\"")) << json.out;
  EXPECT_TRUE(Contains(json.out, "\"identical\": true")) << json.out;
  const RunResult statusJson = Run({"--json", "status", "Unit1.pas"});
  EXPECT_TRUE(Contains(statusJson.out, "\"base\": \"1.0\"")) << statusJson.out;

  // Edited since: its own revision is not known any more, the latest is the base (no note).
  MakeReadOnly(work_ + "Unit1.pas", false);
  WriteFile(work_ + "Unit1.pas", "unit Unit1; // 1.0 edited\n");
  const RunResult edited = Run({"diff", "Unit1.pas"});
  EXPECT_EQ(edited.status, 1);
  EXPECT_TRUE(Contains(edited.out, "--- Unit1.pas@1.1\n")) << edited.out;
  EXPECT_FALSE(Contains(edited.err, "is compared with")) << edited.err;

  // Checked out 1.0 and edited: the version checked out, named.
  vok::IniFile(project_).WriteString("LOCKS", "Unit1.pas@1.0", "ann");
  const RunResult locked = Run({"--user", "ann", "diff", "Unit1.pas"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_TRUE(Contains(locked.out, "--- Unit1.pas@1.0\n")) << locked.out;
  EXPECT_TRUE(Contains(locked.err,
                       "Unit1.pas is compared with 1.0, the version you checked out; "
                       "1.1 is the latest"))
      << locked.err;
}

TEST_F(CliTest, DiffColoursOnATerminal) {
  CreateProjectWithTwoFiles();
  MakeReadOnly(work_ + "Unit1.dfm", false);
  WriteFile(work_ + "Unit1.dfm", "object Form2\n");
  const RunResult r = RunOnTerminal({"diff", "Unit1.dfm"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, "\x1b[31m-object Form1")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\x1b[32m+object Form2")) << r.out;
}

TEST_F(CliTest, CatWritesARevisionAsItIs) {
  CreateProjectWithTwoFiles();
  const std::string bytes("line\r\nno end\0x", 15);
  MakeReadOnly(work_ + "Unit1.pas", false);
  WriteFile(work_ + "Unit1.pas", bytes);
  ASSERT_EQ(Run({"checkin", "Unit1.pas"}).status, 0);
  EXPECT_EQ(Run({"cat", "Unit1.pas"}).out, bytes);
  EXPECT_EQ(Run({"cat", "Unit1.pas@1.0"}).out, "unit Unit1; // 1.0\n");
  const RunResult missing = Run({"cat", "Unit1.pas@7"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
}
