#include "platform/system.h"

#include "platform/fs.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

extern char** environ;

namespace vok {

// data/vok.xml and data/vok.desktop, copied in by the build (desktop_texts.cpp.in).
extern const char kMimePackageText[];
extern const char kDesktopEntryText[];

namespace {

// An environment variable that the XDG rules accept: set, non-empty and absolute.
std::string XdgDirectory(const char* variable) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  return {};
}

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  if (const struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// Creates dir and its missing parents. Gives the error of the first level that failed.
[[nodiscard]] std::error_code CreateDirectories(const std::string& dir, mode_t mode) {
  // Nearly always there already: one call instead of one per level.
  if (Fs().DirectoryExists(dir)) return {};
  std::string path;
  size_t pos = 0;
  while (pos < dir.size()) {
    size_t next = dir.find('/', pos + 1);
    if (next == std::string::npos) next = dir.size();
    path = dir.substr(0, next);
    pos = next;
    if (path.empty() || path == "/") continue;
    if (auto ec = Fs().MakeDirectory(path, mode); ec && ec != std::errc::file_exists) return ec;
  }
  if (!Fs().DirectoryExists(dir)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

// The key of the version record, put together at run time: this file must never hold the
// record's bytes in one piece, or the search would find the reader instead of the record.
std::string MaskedText(const unsigned char* masked, size_t size) {
  volatile unsigned char mask = 0x5A;
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(masked[i] ^ mask);
  return text;
}

std::string RecordKey() {
  // "VOK-VERSION-REC1", each byte xor 0x5A.
  static const unsigned char masked[] = {0x0C, 0x15, 0x11, 0x77, 0x0C, 0x1F, 0x08, 0x09,
                                         0x13, 0x15, 0x14, 0x77, 0x08, 0x1F, 0x19, 0x6B};
  return MaskedText(masked, sizeof masked);
}

std::string RecordEnd() {
  // "VOK-END1", each byte xor 0x5A.
  static const unsigned char masked[] = {0x0C, 0x15, 0x11, 0x77, 0x1F, 0x14, 0x1E, 0x6B};
  return MaskedText(masked, sizeof masked);
}

// Layout of the record: 16 bytes key, major, minor, release, build as little-endian 16-bit
// numbers, 8 bytes end marker; 32 bytes in all.
constexpr size_t kRecordSize = 32;
constexpr size_t kNumbersOffset = 16;
constexpr size_t kEndOffset = 24;

std::uint16_t LittleEndian16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}

// Writes bytes to path through a temporary file in the same directory and a rename.
Status WriteWhole(const std::string& path, const std::string& bytes) {
  if (auto ec = Fs().WriteNewFile(path, bytes)) {
    return Status::Failed("Cannot write " + path + ": " + ec.message(), ec);
  }
  return Status::Ok();
}

// The full path of program when it is found in one of the directories of $PATH.
std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir.front() != '/') continue;  // relative entries are never searched
    std::string candidate = WithTrailingSeparator(dir) + program;
    FileStatus status;
    if (!Fs().PathStatus(candidate, true, status) && status.kind == FileKind::Regular &&
        (status.mode & 0111) != 0) {
      return candidate;
    }
  }
  return {};
}

// Runs program with arguments, no shell involved, output discarded. Ok when it ran and ended
// with status 0.
Status RunQuietly(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string name = NamePart(program);
  argv.push_back(name.data());
  std::vector<std::string> copies = arguments;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return Status::Failed("Cannot run " + program + ": " + std::strerror(rc),
                          std::error_code(rc, std::generic_category()));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      const int error = errno;
      return Status::Failed("Cannot wait for " + program + ": " + std::strerror(error),
                            std::error_code(error, std::generic_category()));
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Status::Ok();
  if (WIFEXITED(status)) {
    return Status::Failed(program + " failed with exit status " +
                          std::to_string(WEXITSTATUS(status)));
  }
  return Status::Failed(program + " ended abnormally");
}

Status UpdateCacheWhenPresent(const std::string& tool, const std::string& dir) {
  const std::string program = FindInPath(tool);
  if (program.empty()) return Status::Ok();
  return RunQuietly(program, {dir});
}

// Escapes a value of type string of a desktop entry: backslash, and the control characters that
// the format names.
std::string EscapeDesktopString(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string MimePackage() {
  return kMimePackageText;
}

// The installed entry with TryExec and Exec naming this executable by its full path (the
// per-user entry must start this very program, wherever it lies). Once the program is gone,
// desktops leave out an entry whose TryExec is missing, so a removed installation leaves no
// association that starts nothing.
std::string DesktopEntry(const std::string& executablePath) {
  std::string entry;
  std::string_view rest = kDesktopEntryText;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with("TryExec=")) {
      entry += "TryExec=" + EscapeDesktopString(executablePath);
    } else if (line.starts_with("Exec=")) {
      entry += "Exec=" + QuoteDesktopExecArgument(executablePath) + " %F";
    } else {
      entry += line;
    }
    entry += '\n';
  }
  return entry;
}

// The program an Exec line starts: its first word, unquoted (enough for the entries this
// program and its package write), found in $PATH when it has no directory.
std::string ExecProgram(const std::string& entry) {
  size_t line = entry.rfind("\nExec=", std::string::npos);
  if (entry.starts_with("Exec=")) line = 0;
  if (line == std::string::npos) return {};
  const size_t start = entry.find('=', line) + 1;
  std::string value = entry.substr(start, entry.find('\n', start) - start);
  std::string program;
  if (!value.empty() && value.front() == '"') {
    for (size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      program += value[i];
    }
  } else {
    program = value.substr(0, value.find(' '));
  }
  if (program.empty() || program.find('/') != std::string::npos) return program;
  return FindInPath(program);
}

// Whether an entry is one this program wrote or installed: other programs' entries named
// vok.desktop are never touched.
bool IsOurDesktopEntry(const std::string& entry) {
  return entry.find("\nName=Tellvane\n") != std::string::npos &&
         entry.find("\nMimeType=application/x-vok-project;\n") != std::string::npos;
}

// Whether a system-wide vok.desktop (in $XDG_DATA_DIRS) starts this very executable: then the
// desktop already opens project files with it, and an entry of the user's would only hide the
// system one (and outlive it when the package is removed).
bool SystemEntryStarts(const std::string& executablePath) {
  const char* value = std::getenv("XDG_DATA_DIRS");
  const std::string dirs = value && *value ? value : "/usr/local/share/:/usr/share/";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir.front() != '/') continue;
    std::string entry;
    if (Fs().ReadWholeFile(WithTrailingSeparator(dir) + "applications/vok.desktop", false, entry)) {
      continue;
    }
    if (!IsOurDesktopEntry(entry)) continue;
    const std::string program = ExecProgram(entry);
    std::error_code error;
    if (!program.empty() && std::filesystem::equivalent(program, executablePath, error)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ExecutablePath() {
  std::string path;
  if (Fs().ReadLink("/proc/self/exe", path)) return {};
  return path;
}

std::string CacheDirectoryPath() {
  std::string dir = XdgDirectory("XDG_CACHE_HOME");
  if (dir.empty()) {
    const std::string home = HomeDirectory();
    dir = (home.empty() ? std::string() : WithTrailingSeparator(home)) + ".cache";
  }
  return dir;
}

[[nodiscard]] std::error_code CreateDirectoryPath(const std::string& dir, unsigned mode) {
  return CreateDirectories(dir, static_cast<mode_t>(mode));
}

std::string FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  return FindInPath(program);
}

Status StartProgram(const std::vector<std::string>& arguments, long& pid) {
  pid = 0;
  if (arguments.empty() || arguments[0].empty()) return Status::Refused("No program given");
  const std::string program = FindProgram(arguments[0]);
  if (program.empty()) return Status::Failed("Cannot find the program " + arguments[0]);
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t child = 0;
  const int rc = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return Status::Failed("Cannot run " + program + ": " + std::strerror(rc),
                          std::error_code(rc, std::generic_category()));
  pid = child;
  return Status::Ok();
}

bool ChildEnded(long pid) {
  int status = 0;
  const pid_t rc = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
  return rc != 0;  // ended (reaped), or no child of ours (-1)
}

std::string SettingsFilePath() {
  std::string dir = XdgDirectory("XDG_CONFIG_HOME");
  if (dir.empty()) {
    const std::string home = HomeDirectory();
    dir = (home.empty() ? std::string() : WithTrailingSeparator(home)) + ".config";
  }
  // A directory that cannot be created shows later as the refused write of the settings file.
  static_cast<void>(CreateDirectories(dir, 0700));
  return WithTrailingSeparator(dir) + "VOK.INI";
}

FileVersion GetFileVersion(const std::string& executablePath) {
  FileVersion version;
  FileHandle in;
  if (in.Open(executablePath, kOpenRead | kOpenNonBlocking)) return version;

  const std::string key = RecordKey();
  const std::string end = RecordEnd();
  const std::boyer_moore_horspool_searcher searcher(key.begin(), key.end());

  // Reads in blocks; each block starts with the last bytes of the one before, so that a record
  // lying across a block boundary is still found whole.
  constexpr size_t kBlock = 1 << 20;
  std::string buffer;
  size_t carried = 0;
  std::vector<char> chunk(kBlock);
  for (;;) {
    size_t got = 0;
    if (Fs().Read(in.get(), chunk.data(), chunk.size(), got) || got == 0) break;
    buffer.append(chunk.data(), got);
    auto from = buffer.begin();
    for (;;) {
      auto hit = std::search(from, buffer.end(), searcher);
      if (hit == buffer.end()) break;
      const auto offset = static_cast<size_t>(hit - buffer.begin());
      if (buffer.size() - offset < kRecordSize) break;  // complete it with the next block
      const char* record = buffer.data() + offset;
      if (std::memcmp(record + kEndOffset, end.data(), end.size()) == 0) {
        version.found = true;
        version.major = LittleEndian16(record + kNumbersOffset);
        version.minor = LittleEndian16(record + kNumbersOffset + 2);
        version.release = LittleEndian16(record + kNumbersOffset + 4);
        version.build = LittleEndian16(record + kNumbersOffset + 6);
        return version;
      }
      from = hit + 1;
    }
    carried = std::min(buffer.size(), kRecordSize - 1);
    buffer.erase(0, buffer.size() - carried);
  }
  return version;
}

std::string VersionLine(const FileVersion& version) {
  char line[64];
  std::snprintf(line, sizeof line, "Version %d.%d.%d Build %d", version.major, version.minor,
                version.release, version.build);
  return line;
}

std::string QuoteDesktopExecArgument(const std::string& argument) {
  // Characters that oblige an argument to be quoted.
  static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
  if (quote) quoted += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    if (c == '%') {
      quoted += "%%";  // a lone "%" would start a field code
      continue;
    }
    quoted += c;
  }
  if (quote) quoted += '"';
  // The Exec key is of type string: its backslashes are escaped once more.
  return EscapeDesktopString(quoted);
}

Status RegisterFileAssociation(const std::string& executablePath) {
  std::string dataHome = XdgDirectory("XDG_DATA_HOME");
  if (dataHome.empty()) {
    const std::string home = HomeDirectory();
    if (home.empty()) return Status::Failed("Cannot find the home directory");
    dataHome = WithTrailingSeparator(home) + ".local/share";
  }
  dataHome = WithTrailingSeparator(dataHome);
  const std::string mimeDir = dataHome + "mime";
  const std::string packagesDir = mimeDir + "/packages";
  const std::string applicationsDir = dataHome + "applications";

  if (SystemEntryStarts(executablePath)) {
    // Registered system-wide already. What an earlier setup wrote for the user goes, so that
    // the system entry shows and nothing is left behind when the package is removed.
    bool removed = false;
    std::string entry;
    if (!Fs().ReadWholeFile(applicationsDir + "/vok.desktop", false, entry) &&
        IsOurDesktopEntry(entry)) {
      if (auto ec = Fs().DeleteFile(applicationsDir + "/vok.desktop")) {
        return Status::Failed("Cannot remove " + applicationsDir + "/vok.desktop: " + ec.message(),
                              ec);
      }
      removed = true;
    }
    std::string package;
    if (!Fs().ReadWholeFile(packagesDir + "/vok.xml", false, package) &&
        package.find("<comment>Tellvane project</comment>") != std::string::npos) {
      if (auto ec = Fs().DeleteFile(packagesDir + "/vok.xml")) {
        return Status::Failed("Cannot remove " + packagesDir + "/vok.xml: " + ec.message(), ec);
      }
      removed = true;
    }
    if (!removed) return Status::Ok();
    if (Status updated = UpdateCacheWhenPresent("update-mime-database", mimeDir); !updated.ok()) {
      return updated;
    }
    return UpdateCacheWhenPresent("update-desktop-database", applicationsDir);
  }

  for (const std::string& dir : {packagesDir, applicationsDir}) {
    if (auto ec = CreateDirectories(dir, 0755)) {
      return Status::Failed("Cannot create " + dir + ": " + ec.message(), ec);
    }
  }
  if (Status written = WriteWhole(packagesDir + "/vok.xml", MimePackage()); !written.ok()) {
    return written;
  }
  if (Status written = WriteWhole(applicationsDir + "/vok.desktop", DesktopEntry(executablePath));
      !written.ok()) {
    return written;
  }
  if (Status updated = UpdateCacheWhenPresent("update-mime-database", mimeDir); !updated.ok()) {
    return updated;
  }
  return UpdateCacheWhenPresent("update-desktop-database", applicationsDir);
}

}  // namespace vok
