// The files the program keeps beside the user's files: temporaries, lock files, journals.
//
// Every such name begins with ".vok-", so it is hidden (never a revision), never shown in the
// work-file list and never checked in. Names that a process leaves behind carry their owner:
//
//   .vok-lock.<file name>                        the lock of a project or settings file
//   .vok-activity.<project file name>            the activity journal of a project: who did
//                                                what and when (project/activity_journal.h)
//   .vok-tmp/                                    the directory of the files below, beside the
//                                                files they become (same file system, so they
//                                                are renamed or linked into place); removed
//                                                when it is empty
//   .vok-tmp/.vok-tmp-<pid>-<start>-<n>.<host>   a temporary file
//   .vok-tmp/.vok-journal-<pid>-<start>.<host>   the work-file steps a command still owes
//
// Keeping them in their own directory lets a command find what gone processes left by listing
// that small directory, never the whole archive.
//
// <pid> is the process number, <start> its start time in clock ticks since boot (so that a
// number reused by a later process is told apart), <host> the host name with every character
// outside A-Z a-z 0-9 "-" "." replaced by "_" (names stay valid on every shared file system).
// A later command removes what a process left once that process is gone.
//
// Older releases left ".<file name>.lock" (an empty lock companion of a .VOK or .INI file) and
// ".vok-tmp-*" /
// ".<file name>.<pid>.<n>.<ns>.tmp" temporaries; IsProgramFileName knows them too.
#pragma once

#include "platform/status.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vok {

struct FileStatus;

// Who this process is.
struct ProcessIdentity {
  std::string user;  // the login name, or the user number when it has none
  std::string host;  // as in names (see above)
  long pid = 0;
  unsigned long long start = 0;  // start time in clock ticks since boot
  std::string bootId;            // changes with every boot; empty when unknown
  // The machine's own identity (/etc/machine-id): two machines that were given the same host
  // name still differ here, unless one is a copy of the other that was never given its own.
  // Empty when unknown.
  std::string machineId;
};

const ProcessIdentity& ThisProcess();

// The host name as names carry it.
std::string HostForNames(std::string_view host);

// Whether the process pid with that start time still runs on this host. A start of 0 checks
// the number alone.
bool ProcessAlive(long pid, unsigned long long start);

// Start time of a running process in clock ticks since boot; 0 when it does not run.
unsigned long long ProcessStart(long pid);

// The boot id of this machine; empty when unknown.
std::string CurrentBootId();

constexpr std::string_view kProgramFilePrefix = ".vok-";

// The directory of the temporary files that belong in dir: dir + ".vok-tmp/".
std::string TempDirectory(const std::string& dir);
// Creates TempDirectory(dir) when missing, with dir's permission bits for the group and the
// others (so that every user who may write dir may put temporary files there). An existing one
// is used only when TempDirectoryRefusal finds nothing wrong with it; otherwise nothing is
// created in it and the error is TempDirectoryUntrusted().
[[nodiscard]] std::error_code MakeTempDirectory(const std::string& dir);
// Makes TempDirectory(dir) again where this client still shows one that the server no longer
// has: another machine removed it as empty, and a network client that caches names answers
// mkdir with "exists" from its cache while nothing can be created in it. A new directory made
// under a name nobody has used is renamed to the name, which the server answers (and which
// fails, changing nothing, where the directory does exist with files in it).
void RenewTempDirectory(const std::string& dir);
// Why the existing TempDirectory(dir) must not be used, refused in the user's words and naming
// it; Ok when it is missing or may be used. It may be used when it is a directory (not a symbolic
// link) that belongs to this user or to the owner of dir, or, where dir is shared by its group
// (group-writable, not writable by the others), that has dir's group and is not writable by the
// others: the one another member of that group made. Any other one was put there by someone
// who could then choose where this program's files go.
Status TempDirectoryRefusal(const std::string& dir);
// The error of a temporary directory that must not be used.
[[nodiscard]] std::error_code TempDirectoryUntrusted();
// Removes TempDirectory(dir) when it is empty (another process's files keep it).
void RemoveTempDirectoryIfEmpty(const std::string& dir);
// The same, where the files that a network client kept under a hidden name for files removed
// while open (".fuse_hidden...") do not keep it: they are removed with it. Lists the directory
// when it is not empty, so it is for the ends of a command's short-lived files (a lock let go,
// a fresh reading), not for every temporary file.
void RemoveTempDirectoryIfOnlyHidden(const std::string& dir);

// One command's use of temporary directories. A command makes and lets go of its short-lived
// files several times over (a commit file, a lock file on its way in and out, fresh readings),
// and on a network share every mkdir, check and rmdir of the directory is a round trip. While a
// scope is open, a temporary directory that MakeTempDirectory made or checked is taken as it
// stood for the rest of the scope, and its removal when empty (RemoveTempDirectoryIfEmpty,
// RemoveTempDirectoryIfOnlyHidden) waits for the end of the outermost scope. A directory found
// missing meanwhile (another process removed it while it was empty) must be reported with
// TempDirectoryGone, so that the next MakeTempDirectory makes it again. Without an open scope
// every call works at once, as described above.
//
// Scopes nest; they belong to the process (any thread), and the end of the outermost one does
// the removals it held back.
class TempDirectoryScope {
 public:
  TempDirectoryScope();
  ~TempDirectoryScope();
  TempDirectoryScope(const TempDirectoryScope&) = delete;
  TempDirectoryScope& operator=(const TempDirectoryScope&) = delete;
};
// TempDirectory(dir) was found missing: MakeTempDirectory makes it again, scope or not.
void TempDirectoryGone(const std::string& dir);
// The status of the directory dir (after links), for the bits and owners that the files made in
// it take from it: asked once per open scope, at once without one. A change of the directory's
// bits during one command then reaches its next command, as if that had started a moment later.
std::error_code DirectoryStatusForNewFiles(const std::string& dir, FileStatus& status);

// A new temporary file name (no directory) of this process; unique within the process.
std::string NewTempFileName();
// The journal name of this process.
std::string JournalFileName();
// The lock file that guards fileName (no directory).
std::string LockFileName(std::string_view fileName);
// The activity journal beside the project file projectFileName (no directory).
std::string ActivityFileName(std::string_view projectFileName);

// The owner a temporary or journal name carries.
struct NameOwner {
  long pid = 0;
  unsigned long long start = 0;
  std::string host;
  std::string machine;  // the beginning of its machine identity; empty in older names
};
std::optional<NameOwner> TempFileOwner(std::string_view name);
std::optional<NameOwner> JournalOwner(std::string_view name);

// Whether the owner of a name is known to be gone: it ran on this host and no longer runs.
bool OwnerGone(const NameOwner& owner);

// A file of the program's own (this release's or an older one's): never a work file or a
// revision.
bool IsProgramFileName(std::string_view name);
// A temporary file of this release or an older one.
bool IsTempFileName(std::string_view name);
// The empty lock companion of an older release: ".<name>.VOK.lock" or ".<name>.INI.lock" (any
// case).
bool IsOldLockFileName(std::string_view name);

}  // namespace vok
