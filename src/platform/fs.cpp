#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace vok {

namespace {

std::error_code LastError() {
  return std::error_code(errno, std::system_category());
}

std::error_code ErrorOf(int code) {
  return std::error_code(code, std::system_category());
}

bool StatFollowing(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0;
}

bool NoWriteBit(mode_t mode) {
  return (mode & 0222) == 0;
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the failure of close (a deferred write error).
  int Close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// A temporary file beside target, created exclusively with the given mode (the umask applies).
// Removed at destruction unless committed by renaming it over the target.
class TempBeside {
 public:
  TempBeside(const std::string& target, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    const std::string dir = DirectoryPart(target);
    const auto tick = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[96];
      std::snprintf(name, sizeof name, ".vok-tmp-%ld-%u-%llx", static_cast<long>(::getpid()),
                    counter.fetch_add(1), tick + static_cast<unsigned long long>(attempt));
      std::string candidate = dir + name;
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) {
        fd_ = std::make_unique<Fd>(fd);
        path_ = std::move(candidate);
        return;
      }
      if (errno != EEXIST) break;
    }
    error_ = LastError();
  }
  ~TempBeside() {
    fd_.reset();
    if (!path_.empty() && !committed_) ::unlink(path_.c_str());
  }
  TempBeside(const TempBeside&) = delete;
  TempBeside& operator=(const TempBeside&) = delete;

  std::error_code error() const { return error_; }
  int fd() const { return fd_->get(); }

  // Makes the content durable, closes the file and renames it over target.
  std::error_code Commit(const std::string& target) {
    if (SyncBatch::Active()) {
      SyncBatch::Note(DirectoryPart(target));
    } else if (::fdatasync(fd_->get()) != 0) {
      return LastError();
    }
    if (fd_->Close() != 0) return LastError();
    if (::rename(path_.c_str(), target.c_str()) != 0) return LastError();
    committed_ = true;
    return {};
  }

 private:
  std::unique_ptr<Fd> fd_;
  std::string path_;
  std::error_code error_;
  bool committed_ = false;
};

std::error_code WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

std::error_code CopyContent(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) return {};
    if (auto ec = WriteAll(to, buffer, static_cast<size_t>(n))) return ec;
  }
}

FileOps& DefaultOps() {
  static FileOps ops;
  return ops;
}

FileOps* current = nullptr;

}  // namespace

namespace {

// Fills the attributes of entries[begin, end) from one fstatat each.
void StatEntries(int dirFd, std::vector<DirEntry>& entries, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    DirEntry& entry = entries[i];
    struct stat st;
    if (::fstatat(dirFd, entry.name.c_str(), &st, 0) == 0) {
      entry.directory = S_ISDIR(st.st_mode);
      entry.system = !S_ISREG(st.st_mode) && !entry.directory;
      entry.readOnly = NoWriteBit(st.st_mode);
    } else {
      // A dangling link or an entry that vanished meanwhile: nothing the program may use.
      entry.system = true;
    }
  }
}

// Below this many entries a listing stats on the calling thread alone.
constexpr size_t kParallelStatThreshold = 4096;

}  // namespace

std::vector<DirEntry> FileOps::ListDirectory(const std::string& dir) {
  std::vector<DirEntry> entries;
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return entries;
  const int dirFd = ::dirfd(handle);
  while (struct dirent* e = ::readdir(handle)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.hidden = name[0] == '.';
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
  }
  // The attributes cost one system call per entry, which dominates the listing of a big archive
  // directory; spread them over the processors (each thread works on its own slice).
  const size_t threads = std::min<size_t>(
      entries.size() < kParallelStatThreshold ? 1 : std::max(1u, std::thread::hardware_concurrency()),
      4);
  if (threads <= 1) {
    StatEntries(dirFd, entries, 0, entries.size());
  } else {
    std::vector<std::thread> workers;
    const size_t slice = (entries.size() + threads - 1) / threads;
    for (size_t t = 1; t < threads; ++t) {
      const size_t begin = std::min(entries.size(), t * slice);
      const size_t end = std::min(entries.size(), begin + slice);
      workers.emplace_back(StatEntries, dirFd, std::ref(entries), begin, end);
    }
    StatEntries(dirFd, entries, 0, std::min(entries.size(), slice));
    for (auto& worker : workers) worker.join();
  }
  ::closedir(handle);
  return entries;
}

bool FileOps::FileExists(const std::string& path) {
  struct stat st;
  return StatFollowing(path, st) && S_ISREG(st.st_mode);
}

bool FileOps::DirectoryExists(const std::string& path) {
  struct stat st;
  return StatFollowing(path, st) && S_ISDIR(st.st_mode);
}

std::error_code FileOps::CopyFile(const std::string& src, const std::string& dst) {
  Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return LastError();
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return ErrorOf(EISDIR);
  struct stat target;
  if (StatFollowing(dst, target) && S_ISDIR(target.st_mode)) return ErrorOf(EISDIR);

  TempBeside temp(dst, 0600);
  if (temp.error()) return temp.error();
  if (auto ec = CopyContent(in.get(), temp.fd())) return ec;
  if (::fchmod(temp.fd(), st.st_mode & 0777) != 0) return LastError();
  return temp.Commit(dst);
}

std::error_code FileOps::SetReadOnly(const std::string& path, bool readOnly) {
  struct stat st;
  if (!StatFollowing(path, st)) return LastError();
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  if (::chmod(path.c_str(), mode) != 0) return LastError();
  return {};
}

bool FileOps::IsReadOnly(const std::string& path) {
  struct stat st;
  return StatFollowing(path, st) && NoWriteBit(st.st_mode);
}

std::error_code FileOps::DeleteFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return LastError();
  return {};
}

std::error_code FileOps::CreateDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return LastError();
  return {};
}

std::error_code FileOps::SetCurrentDirectory(const std::string& path) {
  if (::chdir(path.c_str()) != 0) return LastError();
  return {};
}

std::string FileOps::CurrentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::error_code FileOps::WriteNewFile(const std::string& path, const std::string& bytes) {
  // The permission bits refuse nothing to root; a read-only file refuses the write all the same.
  struct stat st;
  const bool exists = StatFollowing(path, st);
  if (exists && S_ISDIR(st.st_mode)) return ErrorOf(EISDIR);
  if (exists && NoWriteBit(st.st_mode)) return ErrorOf(EACCES);

  TempBeside temp(path, exists ? (st.st_mode & 0777) : 0666);
  if (temp.error()) return temp.error();
  if (exists && ::fchmod(temp.fd(), st.st_mode & 0777) != 0) return LastError();
  if (auto ec = WriteAll(temp.fd(), bytes.data(), bytes.size())) return ec;
  return temp.Commit(path);
}

FileOps& Fs() {
  return current ? *current : DefaultOps();
}

ScopedFileOps::ScopedFileOps(FileOps& ops) : previous_(current) {
  current = &ops;
}

ScopedFileOps::~ScopedFileOps() {
  current = previous_;
}

std::string DirectoryPart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithTrailingSeparator(const std::string& text) {
  if (text.empty() || text.back() == '/') return text;
  return text + "/";
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return WithTrailingSeparator(Fs().CurrentDirectory()) + path;
}

namespace {
thread_local SyncBatch* openBatch = nullptr;
}  // namespace

SyncBatch::SyncBatch() : previous_(openBatch) { openBatch = this; }

SyncBatch::~SyncBatch() {
  Sync();
  openBatch = previous_;
}

bool SyncBatch::Active() { return openBatch != nullptr; }

void SyncBatch::Note(const std::string& directory) {
  if (!openBatch) return;
  auto& dirs = openBatch->directories_;
  if (std::find(dirs.begin(), dirs.end(), directory) == dirs.end()) dirs.push_back(directory);
}

void SyncBatch::Sync() {
  // One syncfs per directory written: it flushes the file system that holds it, data and
  // metadata, in one call.
  for (const auto& dir : directories_) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    ::syncfs(fd);
    ::close(fd);
  }
  directories_.clear();
}

}  // namespace vok
