#include "project/project_search.h"

#include "platform/fs.h"
#include "platform/program_files.h"
#include "platform/system.h"
#include "store/field_line.h"
#include "store/sort_order.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace vok {

namespace {

// The note of one archive directory, four lines:
//   vok-project-search 1
//   <archive directory, escaped>
//   <device> <inode> <size> <modification time in nanoseconds>   (of the archive directory)
//   <project file name, escaped>
constexpr std::string_view kNoteFormat = "vok-project-search 1";
constexpr std::uint64_t kMostNoteBytes = 64 * 1024;
// How far back the archive's last change must lie before an answer is remembered: far enough
// that any later change shows in the directory's time. A file system that keeps whole seconds
// (sftp, FAT, some SMB servers) gives a change in the same second the same time; one that keeps
// finer times moves on with its clock's tick, a few milliseconds.
constexpr std::int64_t kSettledSeconds = 3;
constexpr std::int64_t kSettledFineNs = 250'000'000;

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

std::string NoteText(const std::string& archiveDir, const FileStatus& dir,
                     const std::string& name) {
  return std::string(kNoteFormat) + '\n' + EscapeField(archiveDir) + '\n' + Stamp(dir) + '\n' +
         EscapeField(name) + '\n';
}

// The project file name the note remembers for archiveDir as it stands (dir); none when there
// is no note, it is another directory's, or the directory changed since.
std::optional<std::string> Remembered(const std::string& note, const std::string& archiveDir,
                                      const FileStatus& dir) {
  std::string bytes;
  if (Fs().ReadWholeFileAtMost(note, true, kMostNoteBytes, bytes)) return std::nullopt;
  const std::string head =
      std::string(kNoteFormat) + '\n' + EscapeField(archiveDir) + '\n' + Stamp(dir) + '\n';
  if (!bytes.starts_with(head) || !bytes.ends_with('\n')) return std::nullopt;
  const std::string_view field =
      std::string_view(bytes).substr(head.size(), bytes.size() - head.size() - 1);
  if (field.find('\n') != std::string_view::npos) return std::nullopt;
  std::optional<std::string> name = UnescapeField(field);
  if (!name || !IsProjectName(*name)) return std::nullopt;
  return name;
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

std::vector<std::string> ProjectFilesIn(const std::string& archiveDir,
                                        const std::string& cacheDir) {
  FileStatus before;
  const bool noted = !cacheDir.empty() && !Fs().PathStatus(archiveDir, true, before) &&
                     before.kind == FileKind::Directory;
  const std::string note = noted ? NotePath(cacheDir, archiveDir) : std::string();
  if (noted) {
    if (std::optional<std::string> name = Remembered(note, archiveDir, before);
        name && IsProjectFile(archiveDir + *name)) {
      return {*std::move(name)};
    }
  }
  std::vector<std::string> found = Listed(archiveDir);
  if (!noted || found.size() != 1) return found;
  // Remembered only once the directory's time has settled, and only for the directory that
  // was listed.
  FileStatus after;
  if (!Settled(before) || Fs().PathStatus(archiveDir, true, after) ||
      Stamp(after) != Stamp(before)) {
    return found;
  }
  // A note not written only makes the next search list the archive again.
  if (!CreateDirectoryPath(WithTrailingSeparator(cacheDir), 0700)) {
    static_cast<void>(WriteNote(note, NoteText(archiveDir, before, found[0])));
  }
  return found;
}

std::string ProjectSearchCacheDirectory() {
  return WithTrailingSeparator(CacheDirectoryPath()) + "vok/projects";
}

}  // namespace vok
