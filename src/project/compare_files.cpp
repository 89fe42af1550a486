/*
 * Reads revisions and work files whole as regular files, and prepares what an external compare
 * tool needs: its command line split into words without a shell, with the two paths put in, and a
 * private directory of read-only copies. MakeToolCopies writes the bytes that ReadRevisionBytes or
 * ReadWorkFileBytes returned under a fresh "copies-" directory, and its two paths feed
 * ToolArguments. RemoveToolCopies removes that directory once the tool has ended.
 * RemoveOldToolCopies sweeps the "copies-" directories left by earlier runs.
 */
#include "project/compare_files.h"

#include "platform/fs.h"
#include "platform/program_files.h"
#include "platform/system.h"
#include "project/commands.h"
#include "store/error.h"
#include "store/revision.h"

#include <chrono>

namespace vok {

namespace {

// RemoveOldToolCopies removes only directories whose names begin with this, so anything else under
// the base directory stays.
constexpr char kCopiesPrefix[] = "copies-";

// A copy's name must be a single path component: empty, "." or ".." would name the side directory
// or its parent, a "/" would reach into another directory, and a NUL would cut the path short.
bool NameRefused(const std::string& name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
         name.find('\0') != std::string::npos;
}

// Wall-clock time in nanoseconds since the epoch, the scale of DirEntry::modifiedNs that
// RemoveOldToolCopies compares it with.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The whole of path, a regular file; with noFollow reached without a symbolic link.
Status ReadRegularFile(const std::string& path, bool noFollow, std::string& bytes) {
  // The two error codes are turned into messages that say why the path is not read; any other code
  // keeps the system's own message.
  const std::error_code error = Fs().ReadWholeFile(path, noFollow, bytes);
  if (!error) return Status::Ok();
  if (error == std::errc::too_many_symbolic_link_levels) {
    return Status::Failed(path + ": it is a symbolic link and is not read", error);
  }
  if (error == std::errc::invalid_argument) {
    return Status::Failed(path + ": it is no regular file", error);
  }
  return Status::SystemFailure(path, error);
}

}  // namespace

Status ReadRevisionBytes(const std::string& archiveDir, const std::string& fileName,
                         const std::string& version, std::string& bytes) {
  bytes.clear();
  // The name is tested before any path is built from it, so a refused name reads nothing and
  // leaves bytes empty.
  if (Status refusal = RevisionPathRefusal(fileName, version); !refusal.ok()) return refusal;
  // noFollow is true here, whereas ReadWorkFileBytes passes false: a revision that is a symbolic
  // link fails, but a work file may be one.
  return ReadRegularFile(archiveDir + fileName + "@" + version, true, bytes);
}

Status ReadWorkFileBytes(const std::string& workDir, const std::string& name, std::string& bytes) {
  return ReadRegularFile(workDir + name, false, bytes);
}

// Example: diff -u "a b" gives the words diff, -u and a b; x"y z" gives xy z, since a quote
// continues the word it stands in; "" alone gives one empty word, because inWord is set before the
// quote is read.
Status SplitCommandLine(const std::string& commandLine, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < commandLine.size(); ++i) {
    const char c = commandLine[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'' || c == '"') {
      const size_t close = [&] {
        for (size_t j = i + 1; j < commandLine.size(); ++j) {
          if (c == '"' && commandLine[j] == '\\' && j + 1 < commandLine.size() &&
              (commandLine[j + 1] == '"' || commandLine[j + 1] == '\\')) {
            ++j;
            continue;
          }
          if (commandLine[j] == c) return j;
        }
        return std::string::npos;
      }();
      if (close == std::string::npos) {
        return Status::Refused(std::string("The compare tool's command line has an unmatched ") +
                               c);
      }
      // Copies the quoted text and drops the escaping backslash: "a\"b" gives a"b.
      for (size_t j = i + 1; j < close; ++j) {
        if (c == '"' && commandLine[j] == '\\' && j + 1 < close &&
            (commandLine[j + 1] == '"' || commandLine[j + 1] == '\\')) {
          ++j;
        }
        word += commandLine[j];
      }
      // i now stands on the closing quote, and the loop's ++i moves past it, so text after the
      // quote joins the same word.
      i = close;
      continue;
    }
    word += c;
  }
  if (inWord) words.push_back(std::move(word));
  if (words.empty()) {
    return Status::Refused("The compare tool's command line is empty");
  }
  return Status::Ok();
}

Status ToolArguments(const std::string& commandLine, const std::string& oldPath,
                     const std::string& newPath, std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  if (Status split = SplitCommandLine(commandLine, words); !split.ok()) return split;
  arguments.clear();
  bool placed = false;
  for (const std::string& word : words) {
    std::string argument;
    for (size_t i = 0; i < word.size(); ++i) {
      // A % at the end of a word, or before any character other than 1, 2 or %, is kept as it
      // stands. For example, --left=%1 with oldPath /t/a gives --left=/t/a.
      if (word[i] == '%' && i + 1 < word.size()) {
        const char next = word[i + 1];
        if (next == '1' || next == '2') {
          argument += next == '1' ? oldPath : newPath;
          placed = true;
          ++i;
          continue;
        }
        if (next == '%') {
          argument += '%';
          ++i;
          continue;
        }
      }
      argument += word[i];
    }
    arguments.push_back(std::move(argument));
  }
  // Only %1 or %2 set placed; %%1 yields the literal %1, so such a line still gets both paths
  // appended.
  if (!placed) {
    arguments.push_back(oldPath);
    arguments.push_back(newPath);
  }
  return Status::Ok();
}

std::string ToolCopiesDirectory() {
  return WithTrailingSeparator(CacheDirectoryPath()) + "vok/compare";
}

std::string ToolCopyName(const std::string& name) {
  const RevisionName revision = SplitRevisionName(name);
  if (!revision.valid) return name;
  const size_t dot = revision.fileName.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return revision.fileName.substr(0, dot) + "@" + revision.version + revision.fileName.substr(dot);
}

Status MakeToolCopies(const std::string& baseDir, const std::string& oldName,
                      const std::string& oldBytes, const std::string& newName,
                      const std::string& newBytes, std::string& dir,
                      std::vector<std::string>& paths) {
  dir.clear();
  paths.clear();
  if (NameRefused(oldName) || NameRefused(newName)) {
    return Status::Refused(baseDir + ": a copy cannot be named " +
                           QuotedText(NameRefused(oldName) ? oldName : newName, '"'));
  }
  if (auto ec = CreateDirectoryPath(baseDir, 0700)) return Status::SystemFailure(baseDir, ec);
  // A name of this process that no other process can take; "copies-<temporary name>".
  std::string made;
  // A name collision (file_exists) leads to a new name, up to 16 tries. Any other error ends the
  // command at once.
  for (int attempt = 0; attempt < 16 && made.empty(); ++attempt) {
    const std::string candidate =
        WithTrailingSeparator(baseDir) + kCopiesPrefix + NewTempFileName().substr(1);
    const std::error_code ec = Fs().MakeDirectory(candidate, 0700);
    if (!ec) {
      made = candidate;
    } else if (ec != std::errc::file_exists) {
      return Status::SystemFailure(baseDir, ec);
    }
  }
  if (made.empty()) {
    return Status::SystemFailure(baseDir, std::make_error_code(std::errc::file_exists));
  }
  // dir ends with "/", so the side directories can be appended to it.
  dir = made + "/";
  const std::pair<const char*, std::pair<const std::string*, const std::string*>> sides[] = {
      {"old", {&oldName, &oldBytes}}, {"new", {&newName, &newBytes}}};
  for (const auto& [side, file] : sides) {
    const std::string sideDir = dir + side;
    std::error_code ec = Fs().MakeDirectory(sideDir, 0700);
    const std::string path = sideDir + "/" + ToolCopyName(*file.first);
    // The side directory is made before its file. On any failure, everything made so far is
    // removed and dir and paths are cleared, so the caller holds nothing to clean up.
    if (!ec) ec = Fs().ReplaceFile(path, *file.second, 0400);
    if (ec) {
      RemoveToolCopies(dir);
      dir.clear();
      paths.clear();
      return Status::SystemFailure(baseDir, ec);
    }
    // paths holds the old side first, then the new side.
    paths.push_back(path);
  }
  return Status::Ok();
}

void RemoveToolCopies(const std::string& dir) {
  // A cleared dir, as a failed MakeToolCopies leaves it, does nothing here.
  if (dir.empty()) return;
  const std::string base = WithTrailingSeparator(dir);
  for (const char* side : {"old", "new"}) {
    const std::string sideDir = base + side + "/";
    // Errors are ignored: a file that cannot be unlinked keeps its side directory, and that
    // directory keeps the base, in place.
    for (const DirEntry& entry : Fs().ListDirectory(sideDir))
      static_cast<void>(Fs().Unlink(sideDir + entry.name));
    RemoveTempDirectoryIfEmpty(sideDir);
    static_cast<void>(Fs().RemoveDirectory(sideDir));
  }
  static_cast<void>(Fs().RemoveDirectory(base));
}

void RemoveOldToolCopies(const std::string& baseDir, std::int64_t maxAgeNs) {
  const std::int64_t now = NowNs();
  const std::string base = WithTrailingSeparator(baseDir);
  for (const DirEntry& entry : Fs().ListDirectory(base)) {
    if (!entry.directory || !std::string_view(entry.name).starts_with(kCopiesPrefix)) continue;
    // The age is measured from the directory's modification time. With maxAgeNs set to one day, a
    // copies directory last modified two days ago is removed.
    if (entry.modifiedNs < now - maxAgeNs) RemoveToolCopies(base + entry.name);
  }
}

}  // namespace vok
