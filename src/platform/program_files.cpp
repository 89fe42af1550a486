#include "platform/program_files.h"

#include "platform/fs.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace vok {

namespace {

constexpr std::string_view kTempPrefix = ".vok-tmp-";
constexpr std::string_view kTempDirectory = ".vok-tmp/";
constexpr std::string_view kJournalPrefix = ".vok-journal-";
constexpr std::string_view kActivityPrefix = ".vok-activity.";
constexpr std::string_view kLockPrefix = ".vok-lock.";

// What the open TempDirectoryScopes remember.
struct ScopeState {
  std::mutex mutex;
  int depth = 0;
  std::set<std::string> made;            // directories whose temporary directory is checked
  std::map<std::string, bool> removals;  // held back: directory, whether hidden files may go too
  std::map<std::string, FileStatus> directories;  // DirectoryStatusForNewFiles's answers
};

ScopeState& Scopes() {
  static ScopeState state;
  return state;
}

// The 22nd field of /proc/<pid>/stat: the start time in clock ticks since boot. The second
// field (the command name) may hold blanks and ")", so fields are counted after its last ")".
unsigned long long StartFromStat(const std::string& stat) {
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  size_t pos = close + 1;
  for (int field = 3; field <= 22; ++field) {
    while (pos < stat.size() && stat[pos] == ' ') ++pos;
    const size_t end = stat.find(' ', pos);
    if (field == 22) {
      unsigned long long value = 0;
      const char* last = stat.data() + (end == std::string::npos ? stat.size() : end);
      std::from_chars(stat.data() + pos, last, value);
      return value;
    }
    if (end == std::string::npos) return 0;
    pos = end;
  }
  return 0;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// "<pid>-<start>" followed by what rest holds.
bool ParsePidStart(std::string_view text, NameOwner& owner) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return false;
  return ParseNumber(text.substr(0, dash), owner.pid) &&
         ParseNumber(text.substr(dash + 1), owner.start);
}

// The machine identity, as systemd and D-Bus keep it; only its plain characters, at most 64.
std::string CurrentMachineId() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string text;
    if (Fs().ReadWholeFile(path, false, text) || text.size() > 4096) continue;
    std::string id;
    for (char c : text) {
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) id += c;
    }
    if (!id.empty()) return id.substr(0, 64);
  }
  return {};
}

ProcessIdentity MakeIdentity() {
  ProcessIdentity id;
  id.pid = static_cast<long>(::getpid());
  id.start = ProcessStart(id.pid);
  id.bootId = CurrentBootId();
  id.machineId = CurrentMachineId();
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  id.host = HostForNames(host[0] ? host : "localhost");
  const uid_t uid = ::geteuid();
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name) {
    id.user = found->pw_name;
  } else {
    id.user = std::to_string(uid);
  }
  return id;
}

}  // namespace

const ProcessIdentity& ThisProcess() {
  // Computed again after a fork: the child is another process.
  static thread_local ProcessIdentity identity;
  if (identity.pid != static_cast<long>(::getpid())) identity = MakeIdentity();
  return identity;
}

std::string HostForNames(std::string_view host) {
  std::string out;
  for (char c : host.substr(0, 64)) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.';
    out += plain ? c : '_';
  }
  return out.empty() ? std::string("localhost") : out;
}

unsigned long long ProcessStart(long pid) {
  std::string stat;
  if (Fs().ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", false, stat)) return 0;
  return StartFromStat(stat);
}

bool ProcessAlive(long pid, unsigned long long start) {
  if (pid <= 0) return false;
  // This process: alive, without asking the system about each of its own files.
  if (const ProcessIdentity& self = ThisProcess();
      pid == self.pid && (start == 0 || start == self.start)) {
    return true;
  }
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  std::string stat;
  // Without /proc the number alone decides.
  if (Fs().ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", false, stat)) return true;
  // A process that has ended but was not yet waited for holds nothing any more.
  const size_t close = stat.rfind(')');
  if (close != std::string::npos && close + 2 < stat.size() &&
      (stat[close + 2] == 'Z' || stat[close + 2] == 'X')) {
    return false;
  }
  return start == 0 || StartFromStat(stat) == start;
}

std::string CurrentBootId() {
  std::string id;
  if (Fs().ReadWholeFile("/proc/sys/kernel/random/boot_id", false, id)) return {};
  return Trimmed(id);
}

std::string TempDirectory(const std::string& dir) {
  return dir + std::string(kTempDirectory);
}

namespace {

class TempDirectoryCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "vok-temp-directory"; }
  std::string message(int) const override {
    return "the program's temporary directory .vok-tmp is a symbolic link, no directory, or "
           "belongs to another user: nothing is written into it";
  }
};

// path without its final "/": lstat of "dir/" would follow a link at dir.
std::string WithoutTrailingSeparator(const std::string& path) {
  return path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

// What is wrong with the temporary directory of status temp in the directory of status parent;
// empty when nothing.
std::string TempDirectoryFault(const FileStatus& temp, const FileStatus& parent) {
  if (temp.kind == FileKind::SymbolicLink) return "it is a symbolic link";
  if (temp.kind != FileKind::Directory) return "it is no directory";
  const unsigned me = static_cast<unsigned>(::geteuid());
  if (temp.uid == me || temp.uid == parent.uid) return {};
  const bool groupShared = (parent.mode & 0020) && !(parent.mode & 0002);
  if (groupShared && temp.gid == parent.gid && !(temp.mode & 0002)) return {};
  std::string why = "it belongs to user number " + std::to_string(temp.uid) +
                    ", neither you nor the owner of the directory";
  if (!groupShared) return why + ", which is not shared by a group";
  if (temp.gid != parent.gid) return why + ", and to another group than the directory";
  return why + ", and the others may write it";
}

}  // namespace

[[nodiscard]] std::error_code TempDirectoryUntrusted() {
  static const TempDirectoryCategory category;
  return std::error_code(1, category);
}

Status TempDirectoryRefusal(const std::string& dir) {
  {
    // Made or found trustworthy by MakeTempDirectory in this command.
    ScopeState& scopes = Scopes();
    std::lock_guard<std::mutex> hold(scopes.mutex);
    if (scopes.depth > 0 && scopes.made.contains(dir)) return Status::Ok();
  }
  const std::string temp = TempDirectory(dir);
  FileStatus status, parent;
  if (Fs().PathStatus(WithoutTrailingSeparator(temp), false, status) ||
      status.kind == FileKind::Missing) {
    return Status::Ok();
  }
  if (Fs().PathStatus(DirectoryOrCurrent(dir), true, parent)) return Status::Ok();
  const std::string fault = TempDirectoryFault(status, parent);
  if (fault.empty()) return Status::Ok();
  return Status::Refused("The temporary directory " + temp + " is not used: " + fault +
                         " (remove it once no command runs here)");
}

namespace {

// Holds back the removal of dir's temporary directory when a scope is open.
bool HoldBackRemoval(const std::string& dir, bool onlyHidden) {
  ScopeState& scopes = Scopes();
  std::lock_guard<std::mutex> hold(scopes.mutex);
  if (scopes.depth == 0) return false;
  bool& hidden = scopes.removals[dir];
  hidden = hidden || onlyHidden;
  return true;
}

std::error_code MakeTempDirectoryNow(const std::string& dir);
void RemoveNow(const std::string& dir, bool onlyHidden);

}  // namespace

TempDirectoryScope::TempDirectoryScope() {
  ScopeState& scopes = Scopes();
  std::lock_guard<std::mutex> hold(scopes.mutex);
  ++scopes.depth;
}

TempDirectoryScope::~TempDirectoryScope() {
  ScopeState& scopes = Scopes();
  std::map<std::string, bool> removals;
  {
    std::lock_guard<std::mutex> hold(scopes.mutex);
    if (--scopes.depth > 0) return;
    scopes.made.clear();
    scopes.directories.clear();
    removals.swap(scopes.removals);
  }
  for (const auto& [dir, onlyHidden] : removals) RemoveNow(dir, onlyHidden);
}

std::error_code DirectoryStatusForNewFiles(const std::string& dir, FileStatus& status) {
  const std::string key = DirectoryOrCurrent(dir);
  ScopeState& scopes = Scopes();
  {
    std::lock_guard<std::mutex> hold(scopes.mutex);
    if (const auto found = scopes.directories.find(key); found != scopes.directories.end()) {
      status = found->second;
      return {};
    }
  }
  if (auto ec = Fs().PathStatus(key, true, status)) return ec;
  std::lock_guard<std::mutex> hold(scopes.mutex);
  if (scopes.depth > 0 && status.kind == FileKind::Directory) scopes.directories[key] = status;
  return {};
}

void TempDirectoryGone(const std::string& dir) {
  ScopeState& scopes = Scopes();
  std::lock_guard<std::mutex> hold(scopes.mutex);
  scopes.made.erase(dir);
}

std::error_code MakeTempDirectory(const std::string& dir) {
  {
    ScopeState& scopes = Scopes();
    std::lock_guard<std::mutex> hold(scopes.mutex);
    if (scopes.depth > 0 && scopes.made.contains(dir)) return {};
  }
  std::error_code ec = MakeTempDirectoryNow(dir);
  if (!ec) {
    ScopeState& scopes = Scopes();
    std::lock_guard<std::mutex> hold(scopes.mutex);
    if (scopes.depth > 0) scopes.made.insert(dir);
  }
  return ec;
}

namespace {

std::error_code MakeTempDirectoryNow(const std::string& dir) {
  const std::string temp = TempDirectory(dir);
  FileStatus parent;
  if (auto ec = DirectoryStatusForNewFiles(dir, parent)) return ec;
  const unsigned mode = (parent.mode & 02777) | 0700;
  for (int attempt = 0;; ++attempt) {
    std::error_code ec = Fs().MakeDirectory(temp, mode);
    if (ec == std::errc::file_exists) {
      // Made by another process (or earlier): used only when it is what this program makes. A
      // directory removed as empty by another process meanwhile is made again.
      FileStatus existing;
      if (auto error = Fs().PathStatus(WithoutTrailingSeparator(temp), false, existing)) {
        return error;
      }
      if (existing.kind == FileKind::Missing && attempt < 16) continue;
      return TempDirectoryFault(existing, parent).empty() ? std::error_code()
                                                          : TempDirectoryUntrusted();
    }
    // The bits exactly: the umask must not take the group's of a shared directory.
    if (!ec) ec = Fs().SetPathMode(temp, mode);
    // Removed as empty by another process between the two steps: made again.
    if (ec == std::errc::no_such_file_or_directory && attempt < 16) continue;
    if (ec) static_cast<void>(Fs().RemoveDirectory(temp));
    return ec;
  }
}

}  // namespace

void RenewTempDirectory(const std::string& dir) {
  FileStatus parent;
  if (Fs().PathStatus(DirectoryOrCurrent(dir), true, parent)) return;
  const unsigned mode = (parent.mode & 02777) | 0700;
  const std::string fresh = dir + NewTempFileName();
  if (Fs().MakeDirectory(fresh, mode)) return;
  if (Fs().SetPathMode(fresh, mode) ||
      Fs().Rename(fresh, WithoutTrailingSeparator(TempDirectory(dir)), true)) {
    static_cast<void>(Fs().RemoveDirectory(fresh));
  }
}

void RemoveTempDirectoryIfEmpty(const std::string& dir) {
  if (!HoldBackRemoval(dir, false)) RemoveNow(dir, false);
}

void RemoveTempDirectoryIfOnlyHidden(const std::string& dir) {
  if (!HoldBackRemoval(dir, true)) RemoveNow(dir, true);
}

namespace {

void RemoveNow(const std::string& dir, bool onlyHidden) {
  const std::string temp = TempDirectory(dir);
  if (!onlyHidden) {
    Fs().RemoveDirectory(temp);
    return;
  }
  if (Fs().RemoveDirectory(temp) != std::errc::directory_not_empty) return;
  // sshfs (through libfuse) keeps a file that is removed while open under a hidden name until
  // it is closed, and now and then keeps it for good when the removal and the close cross. Only
  // the program's own short-lived files live here, and a hidden one is no longer wanted by
  // anyone (a process that still reads it reads through its open handle): when nothing else
  // keeps the directory, they go with it.
  std::vector<std::string> hidden;
  bool other = false;
  // A directory that cannot be listed lists nothing: it stays.
  static_cast<void>(Fs().ForEachDirectoryEntry(temp, [&](std::string_view name, EntryKind) {
    if (name.starts_with(".fuse_hidden")) {
      hidden.emplace_back(name);
    } else {
      other = true;
    }
  }));
  if (other || hidden.empty()) return;
  for (const std::string& name : hidden) static_cast<void>(Fs().Unlink(temp + name));
  static_cast<void>(Fs().RemoveDirectory(temp));
}

}  // namespace

namespace {

// How many characters of the machine identity a name carries.
constexpr size_t kMachineInNames = 12;

// The host part of the program's names: the host name, and after "~" (which a host name in
// names never holds) the beginning of the machine identity, so that two machines given the same
// host name never take each other's files for those of a gone process.
std::string HostInNames(const ProcessIdentity& self) {
  if (self.machineId.empty()) return self.host;
  return self.host + "~" + self.machineId.substr(0, kMachineInNames);
}

// Fills owner's host (and machine) from the host part of a name; false when it is empty.
bool ParseHostPart(std::string_view part, NameOwner& owner) {
  const size_t tilde = part.find('~');
  owner.host = std::string(part.substr(0, tilde));
  if (tilde != std::string_view::npos) owner.machine = std::string(part.substr(tilde + 1));
  return !owner.host.empty();
}

}  // namespace

std::string NewTempFileName() {
  static std::atomic<unsigned> counter{0};
  const ProcessIdentity& self = ThisProcess();
  return std::string(kTempPrefix) + std::to_string(self.pid) + "-" + std::to_string(self.start) +
         "-" + std::to_string(counter.fetch_add(1)) + "." + HostInNames(self);
}

std::string JournalFileName() {
  const ProcessIdentity& self = ThisProcess();
  return std::string(kJournalPrefix) + std::to_string(self.pid) + "-" + std::to_string(self.start) +
         "." + HostInNames(self);
}

std::string LockFileName(std::string_view fileName) {
  return std::string(kLockPrefix) + std::string(fileName);
}

std::string ActivityFileName(std::string_view projectFileName) {
  return std::string(kActivityPrefix) + std::string(projectFileName);
}

std::optional<NameOwner> TempFileOwner(std::string_view name) {
  if (!name.starts_with(kTempPrefix)) return std::nullopt;
  name.remove_prefix(kTempPrefix.size());
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view numbers = name.substr(0, dot);  // pid-start-counter
  const size_t lastDash = numbers.rfind('-');
  if (lastDash == std::string_view::npos) return std::nullopt;
  unsigned counter = 0;
  NameOwner owner;
  if (!ParseNumber(numbers.substr(lastDash + 1), counter) ||
      !ParsePidStart(numbers.substr(0, lastDash), owner)) {
    return std::nullopt;
  }
  if (!ParseHostPart(name.substr(dot + 1), owner)) return std::nullopt;
  return owner;
}

std::optional<NameOwner> JournalOwner(std::string_view name) {
  if (!name.starts_with(kJournalPrefix)) return std::nullopt;
  name.remove_prefix(kJournalPrefix.size());
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  NameOwner owner;
  if (!ParsePidStart(name.substr(0, dot), owner)) return std::nullopt;
  if (!ParseHostPart(name.substr(dot + 1), owner)) return std::nullopt;
  return owner;
}

bool OwnerGone(const NameOwner& owner) {
  const ProcessIdentity& self = ThisProcess();
  // A name of another machine that was given the same host name tells nothing here.
  if (!owner.machine.empty() && owner.machine != self.machineId.substr(0, kMachineInNames)) {
    return false;
  }
  return owner.host == self.host && !ProcessAlive(owner.pid, owner.start);
}

bool IsOldLockFileName(std::string_view name) {
  if (name.size() < 11 || name.front() != '.' || !name.ends_with(".lock")) return false;
  std::string_view guarded = name.substr(0, name.size() - 5);
  auto endsWithFolded = [&](std::string_view tail) {
    if (guarded.size() <= tail.size() + 1) return false;
    const std::string_view end = guarded.substr(guarded.size() - tail.size());
    for (size_t i = 0; i < tail.size(); ++i) {
      if ((end[i] | 0x20) != tail[i]) return false;
    }
    return true;
  };
  return endsWithFolded(".vok") || endsWithFolded(".ini");
}

bool IsTempFileName(std::string_view name) {
  if (name.starts_with(kTempPrefix)) return true;
  // An older release's temporary of an INI file: ".<file name>.<pid>.<n>.<ns>.tmp".
  if (name.size() > 5 && name.front() == '.' && name.ends_with(".tmp")) {
    std::string_view rest = name.substr(0, name.size() - 4);
    for (int i = 0; i < 3; ++i) {
      const size_t dot = rest.rfind('.');
      unsigned long long number = 0;
      if (dot == std::string_view::npos || !ParseNumber(rest.substr(dot + 1), number)) {
        return false;
      }
      rest = rest.substr(0, dot);
    }
    return rest.size() > 1;
  }
  return false;
}

bool IsProgramFileName(std::string_view name) {
  return name.starts_with(kProgramFilePrefix) || IsOldLockFileName(name) || IsTempFileName(name);
}

}  // namespace vok
