#include "platform/mounts.h"

#include "platform/fs.h"

#include <stdlib.h>

#include <memory>
#include <vector>

namespace vok {

namespace {

// mountinfo writes a space, a tab, a line break and a backslash in a field as \040, \011,
// \012 and \134.
std::string Unescaped(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<std::string_view> SplitSpaces(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t end = line.find(' ', pos);
    fields.push_back(
        line.substr(pos, end == std::string_view::npos ? line.size() - pos : end - pos));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return fields;
}

// Whether dir (a mount point) contains path: the same path, or a path below it.
bool Contains(const std::string& dir, const std::string& path) {
  if (dir == "/") return !path.empty() && path.front() == '/';
  return path.compare(0, dir.size(), dir) == 0 &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

}  // namespace

std::optional<MountInfo> MountOfIn(std::string_view mountinfo, const std::string& resolvedPath) {
  std::optional<MountInfo> best;
  size_t pos = 0;
  while (pos < mountinfo.size()) {
    size_t end = mountinfo.find('\n', pos);
    if (end == std::string_view::npos) end = mountinfo.size();
    const std::string_view line = mountinfo.substr(pos, end - pos);
    pos = end + 1;
    // id parent major:minor root mount-point options [optional fields...] - type source options
    const std::vector<std::string_view> fields = SplitSpaces(line);
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 5 || dash + 2 >= fields.size()) continue;
    MountInfo mount{Unescaped(fields[4]), Unescaped(fields[dash + 1]), Unescaped(fields[dash + 2])};
    if (!Contains(mount.mountPoint, resolvedPath)) continue;
    if (!best || mount.mountPoint.size() >= best->mountPoint.size()) best = std::move(mount);
  }
  return best;
}

std::optional<MountInfo> MountOf(const std::string& path) {
  // A directory still to be made lies on the mount of the nearest one above it that exists.
  std::string existing = AbsolutePath(DirectoryOrCurrent(path));
  std::unique_ptr<char, decltype(&::free)> resolved(nullptr, &::free);
  for (;;) {
    resolved.reset(::realpath(existing.c_str(), nullptr));
    if (resolved) break;
    while (existing.size() > 1 && existing.back() == '/') existing.pop_back();
    const size_t slash = existing.rfind('/');
    if (slash == std::string::npos || existing == "/") return std::nullopt;
    existing.resize(slash == 0 ? 1 : slash);
  }
  std::string text;
  if (Fs().ReadWholeFile("/proc/self/mountinfo", false, text)) return std::nullopt;
  return MountOfIn(text, resolved.get());
}

}  // namespace vok
