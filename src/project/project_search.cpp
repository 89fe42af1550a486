#include "project/project_search.h"

#include "platform/fs.h"
#include "platform/program_files.h"
#include "platform/system.h"
#include "store/field_line.h"
#include "store/file_lock.h"
#include "store/sort_order.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace vok {

namespace {

// The note of one archive directory, five lines:
//   vok-project-search 2
//   <archive directory, escaped>
//   <device> <inode> <size> <modification time in nanoseconds>   (of the archive directory)
//   <project file name, escaped>
//   listed | carried <seconds since the epoch>
// "listed": a listing of the directory as it stands found the one project file. "carried": the
// answer was known at that second and carried over a change that this user's command made
// (CarryProjectSearch); it holds for kCarrySeconds from then.
constexpr std::string_view kNoteFormat = "vok-project-search 2";
constexpr std::string_view kListed = "listed";
constexpr std::string_view kCarried = "carried ";
constexpr std::uint64_t kMostNoteBytes = 64 * 1024;
// How far back the archive's last change must lie before an answer is remembered: far enough
// that any later change shows in the directory's time. A file system that keeps whole seconds
// (sftp, FAT, some SMB servers) gives a change in the same second the same time; one that keeps
// finer times moves on with its clock's tick, a few milliseconds.
constexpr std::int64_t kSettledSeconds = 3;
constexpr std::int64_t kSettledFineNs = 250'000'000;
// How long an answer may be carried over the user's own writes without a listing: a project
// file that another user added while such a write ran is found at the latest this long after
// the answer was last known.
constexpr std::int64_t kCarrySeconds = 60;

// Whether the last change of the directory dir lies far enough back (see above).
bool Settled(const FileStatus& dir) {
  if (dir.modifiedNs % 1'000'000'000 == 0) {
    return dir.modifiedNs / 1'000'000'000 + kSettledSeconds <= Fs().WallSeconds();
  }
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  return dir.modifiedNs + kSettledFineNs <= now;
}

// A project file's name: not hidden (the lock file ".vok-lock.<name>.VOK" stands beside the
// project file while a command runs), ending in ".VOK" in any case.
bool IsProjectName(std::string_view name) {
  return name.size() > 4 && !name.starts_with('.') && name.find('/') == std::string_view::npos &&
         SameTextIgnoreCase(name.substr(name.size() - 4), ".vok");
}

bool IsProjectFile(const std::string& path) {
  FileStatus status;
  return !Fs().PathStatus(path, true, status) && status.kind == FileKind::Regular;
}

std::string Stamp(const FileStatus& dir) {
  return std::to_string(dir.device) + ' ' + std::to_string(dir.inode) + ' ' +
         std::to_string(dir.size) + ' ' + std::to_string(dir.modifiedNs);
}

// FNV-1a of the archive directory: the note's file name.
std::string NotePath(const std::string& cacheDir, const std::string& archiveDir) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const unsigned char c : archiveDir) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return WithTrailingSeparator(cacheDir) + name;
}

std::string NoteText(const std::string& archiveDir, const std::string& stamp,
                     const std::string& name, std::optional<std::int64_t> carriedFrom) {
  return std::string(kNoteFormat) + '\n' + EscapeField(archiveDir) + '\n' + stamp + '\n' +
         EscapeField(name) + '\n' +
         (carriedFrom ? std::string(kCarried) + std::to_string(*carriedFrom)
                      : std::string(kListed)) +
         '\n';
}

// What a note remembers.
struct NoteAnswer {
  std::string name;
  std::optional<std::int64_t> carriedFrom;  // the second the answer was known, when carried
};

// The answer the note remembers for archiveDir as it stands (dir); none when there is no note,
// it is another directory's, the directory changed since, or a carried answer has run out.
std::optional<NoteAnswer> Remembered(const std::string& note, const std::string& archiveDir,
                                     const FileStatus& dir) {
  std::string bytes;
  if (Fs().ReadWholeFileAtMost(note, true, kMostNoteBytes, bytes)) return std::nullopt;
  const std::string head =
      std::string(kNoteFormat) + '\n' + EscapeField(archiveDir) + '\n' + Stamp(dir) + '\n';
  if (!bytes.starts_with(head) || !bytes.ends_with('\n')) return std::nullopt;
  const std::string_view rest =
      std::string_view(bytes).substr(head.size(), bytes.size() - head.size() - 1);
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view field = rest.substr(0, end), how = rest.substr(end + 1);
  NoteAnswer answer;
  if (how.starts_with(kCarried)) {
    std::int64_t from = 0;
    const std::string_view number = how.substr(kCarried.size());
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), from);
    const std::int64_t now = Fs().WallSeconds();
    if (ec != std::errc() || ptr != number.data() + number.size() || from > now ||
        now - from > kCarrySeconds) {
      return std::nullopt;
    }
    answer.carriedFrom = from;
  } else if (how != kListed) {
    return std::nullopt;
  }
  std::optional<std::string> name = UnescapeField(field);
  if (!name || !IsProjectName(*name)) return std::nullopt;
  answer.name = *std::move(name);
  return answer;
}

// Writes the note under a name of its own beside it, then renames it into place. Not flushed: a
// note lost or torn by a power cut only makes the next search list the archive again (Remembered
// takes a note only whole), and a flush would cost every command after a write a disk round trip.
std::error_code WriteNote(const std::string& note, const std::string& text) {
  const std::string temp = DirectoryPart(note) + NewTempFileName();
  FileHandle handle;
  std::error_code ec =
      handle.Open(temp, kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow, 0600);
  if (ec) return ec;
  ec = Fs().Write(handle.get(), text.data(), text.size());
  if (const std::error_code closed = handle.Close(); !ec) ec = closed;
  if (!ec) ec = Fs().Rename(temp, note, true);
  if (ec) static_cast<void>(Fs().Unlink(temp));
  return ec;
}

// The archive may hold a million revision files: its names are looked at as they are read,
// none is kept but the project files', and only those are asked for their kind.
std::vector<std::string> Listed(const std::string& archiveDir) {
  std::vector<std::string> found;
  const std::error_code error =
      Fs().ForEachDirectoryEntry(archiveDir, [&](std::string_view name, EntryKind kind) {
        if (kind == EntryKind::Directory || kind == EntryKind::Other) return;
        if (IsProjectName(name)) found.emplace_back(name);
      });
  if (error) found.clear();  // an archive that cannot be read holds no project file
  // A project file is a regular file, or a link to one.
  std::erase_if(found, [&](const std::string& name) { return !IsProjectFile(archiveDir + name); });
  std::sort(found.begin(), found.end(),
            [](const std::string& a, const std::string& b) { return LessTextIgnoreCase(a, b); });
  return found;
}

}  // namespace

std::vector<std::string> ProjectFilesIn(const std::string& archiveDir, const std::string& cacheDir,
                                        ProjectSearchAnswer* answer) {
  if (answer) *answer = ProjectSearchAnswer();
  FileStatus before;
  const bool noted = !cacheDir.empty() && !Fs().PathStatus(archiveDir, true, before) &&
                     before.kind == FileKind::Directory;
  const std::string note = noted ? NotePath(cacheDir, archiveDir) : std::string();
  if (noted) {
    if (std::optional<NoteAnswer> remembered = Remembered(note, archiveDir, before);
        remembered && IsProjectFile(archiveDir + remembered->name)) {
      if (answer) {
        *answer = {archiveDir, remembered->name, Stamp(before),
                   remembered->carriedFrom.value_or(Fs().WallSeconds())};
      }
      return {std::move(remembered->name)};
    }
  }
  std::vector<std::string> found = Listed(archiveDir);
  if (!noted || found.size() != 1) return found;
  // An answer holds only for the directory that was listed.
  FileStatus after;
  if (Fs().PathStatus(archiveDir, true, after) || Stamp(after) != Stamp(before)) return found;
  if (answer) *answer = {archiveDir, found[0], Stamp(before), Fs().WallSeconds()};
  // Remembered only once the directory's time has settled. A note not written only makes the
  // next search list the archive again.
  if (Settled(before) && !CreateDirectoryPath(WithTrailingSeparator(cacheDir), 0700)) {
    static_cast<void>(WriteNote(note, NoteText(archiveDir, Stamp(before), found[0], {})));
  }
  return found;
}

void CarryProjectSearch(const ProjectSearchAnswer& answer, const std::string& cacheDir) {
  if (answer.archiveDir.empty() || cacheDir.empty() || !LockTakenIn(answer.archiveDir)) return;
  const std::int64_t now = Fs().WallSeconds();
  if (answer.knownAt > now || now - answer.knownAt > kCarrySeconds) return;
  FileStatus dir;
  if (Fs().PathStatus(answer.archiveDir, true, dir) || dir.kind != FileKind::Directory ||
      Stamp(dir) == answer.stamp || !IsProjectFile(answer.archiveDir + answer.name)) {
    return;
  }
  if (!CreateDirectoryPath(WithTrailingSeparator(cacheDir), 0700)) {
    static_cast<void>(
        WriteNote(NotePath(cacheDir, answer.archiveDir),
                  NoteText(answer.archiveDir, Stamp(dir), answer.name, answer.knownAt)));
  }
}

std::string ProjectSearchCacheDirectory() {
  return WithTrailingSeparator(CacheDirectoryPath()) + "vok/projects";
}

}  // namespace vok
