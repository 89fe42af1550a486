#include "fuzz_dir.h"

#include "fuzz_input.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vok::fuzz {

namespace {

std::string MakeDirectory() {
  std::string base = "/dev/shm";
  std::error_code ec;
  if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
  }
  std::string pattern = base + "/vok-fuzz-XXXXXX";
  if (!::mkdtemp(pattern.data())) Fail("cannot make a directory under " + base);
  const std::string dir = pattern + "/";
  // The settings directory (notice marks) lives in the fuzz directory too, never in the
  // user's own, and is emptied with the rest: no input sees marks an earlier one left.
  ::setenv("XDG_CONFIG_HOME", (dir + "config").c_str(), 1);
  static const std::string removeAtExit = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(removeAtExit, ignored);
  });
  return dir;
}

}  // namespace

const std::string& FreshDirectory() {
  static const std::string dir = MakeDirectory();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(entry.path(), ec);
    if (ec) Fail("cannot empty " + dir + ": " + ec.message());
  }
  return dir;
}

}  // namespace vok::fuzz
