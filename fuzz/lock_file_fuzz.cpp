// A lock file read from arbitrary bytes: whoever may write the archive directory may write one,
// and a waiter reads it, describes its holder, and on the user's word breaks it. Input: the
// first byte chooses whether a commit file named in the bytes is made first; the rest is the
// lock file's bytes.
//
// Beyond "no crash, no sanitizer report": the holder keeps the bytes as they are; a holder is
// known only with a process number and a host; a commit name is a plain temporary name of the
// program, so that breaking the lock removes the lock file and at most that one file in the
// temporary directory, never the guarded file or anything else, here or above.
#include "fuzz_dir.h"
#include "fuzz_input.h"
#include "platform/program_files.h"
#include "store/error.h"
#include "store/file_lock.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vok::fuzz::Input input(data, size);
  const bool makeCommitFile = input.Byte() & 1;
  const std::string bytes(input.Rest());

  const std::string& dir = vok::fuzz::FreshDirectory();
  const std::string guarded = dir + "p.vok";
  const std::string lockPath = dir + ".vok-lock.p.vok";
  const std::string temp = vok::TempDirectory(dir);
  Write(guarded, "[PROJECT]\n");
  Write(dir + "beside", "x");
  std::filesystem::create_directories(dir + "sub");
  Write(dir + "sub/below", "x");
  Write(lockPath, bytes);

  const auto holder = vok::ReadLockHolder(lockPath);
  VOK_FUZZ_CHECK(holder.has_value(), "a lock file present read as none");
  VOK_FUZZ_CHECK(!holder->known || holder->raw == bytes, "the holder's bytes differ");
  VOK_FUZZ_CHECK(!holder->known || bytes.find("pid=") != std::string::npos,
                 "a known holder without a process number");
  VOK_FUZZ_CHECK(!holder->known || !holder->host.empty(), "a known holder without a host");
  if (!holder->commitName.empty()) {
    const std::string& name = holder->commitName;
    VOK_FUZZ_CHECK(name.find('/') == std::string::npos && name != "." && name != ".." &&
                       vok::TempFileOwner(name).has_value(),
                   "a commit name that is no plain temporary name: " + name);
  }
  (void)vok::DescribeHolder(*holder, lockPath);
  (void)vok::HolderGone(*holder);

  std::string commitPath;
  if (makeCommitFile && !holder->commitName.empty()) {
    std::filesystem::create_directories(temp);
    commitPath = temp + holder->commitName;
    Write(commitPath, "new project bytes");
  }
  try {
    const bool broken = vok::BreakLock(guarded, *holder);
    VOK_FUZZ_CHECK(broken == !Exists(lockPath), "BreakLock's answer and the lock file differ");
    VOK_FUZZ_CHECK(broken, "a lock file unchanged since it was read was not broken");
    VOK_FUZZ_CHECK(commitPath.empty() || !Exists(commitPath),
                   "the holder's commit file outlived the break");
  } catch (const vok::Error&) {
    // Reported to the user; nothing below may have been touched all the same.
  }
  VOK_FUZZ_CHECK(Exists(guarded), "breaking a lock removed the guarded file");
  VOK_FUZZ_CHECK(Exists(dir + "beside") && Exists(dir + "sub/below"),
                 "breaking a lock removed a file it does not own");
  return 0;
}
