#include "store/ini_transaction.h"

#include "platform/program_files.h"
#include "store/error.h"
#include "store/share_check.h"

#include <unistd.h>

namespace vok {

namespace {

constexpr int kMostLinks = 8;

// The refusal of the profile service, letter for letter, with the system's reason as detail.
[[noreturn]] void Unable(const std::string& path, const std::string& reason = {}) {
  throw Error(UnableToWriteMessage(path), reason);
}

// IniWriteTarget, with the status of the target found (not following links).
std::string WriteTarget(const std::string& path, FileStatus& status) {
  std::string target = path;
  for (int hop = 0;; ++hop) {
    if (auto ec = Fs().PathStatus(target, false, status)) Unable(path, ec.message());
    if (status.kind != FileKind::SymbolicLink) return target;
    // A link that another user put into a shared directory must not make this user's program
    // write a file of this user's elsewhere.
    if (hop >= kMostLinks || status.uid != static_cast<unsigned>(::geteuid())) Unable(path);
    std::string named;
    if (auto ec = Fs().ReadLink(target, named)) Unable(path, ec.message());
    target = !named.empty() && named.front() == '/' ? named : DirectoryPart(target) + named;
  }
}

// IniWriteRefused, for a target whose status is known.
bool WriteRefused(const std::string& target, const FileStatus& file) {
  FileStatus dir;
  if (DirectoryStatusForNewFiles(DirectoryPart(target), dir) || dir.kind != FileKind::Directory ||
      !dir.HasWriteBit()) {
    return true;
  }
  if (file.kind == FileKind::Missing) return false;
  return file.kind != FileKind::Regular || !file.HasWriteBit();
}

// StickyRefusal, for a target whose status is known.
Status Sticky(const std::string& target, const FileStatus& file) {
  const unsigned me = static_cast<unsigned>(::geteuid());
  if (me == 0) return Status::Ok();
  const std::string dir = DirectoryOrCurrent(DirectoryPart(target));
  FileStatus dirStatus;
  if (DirectoryStatusForNewFiles(dir, dirStatus) || !(dirStatus.mode & 01000) ||
      dirStatus.uid == me || file.kind == FileKind::Missing || file.uid == me) {
    return Status::Ok();
  }
  // The replacement would fail with EPERM at the rename, after all the work of the command.
  return Status::Refused("the directory " + dir +
                         " has the sticky bit and the file belongs to another user "
                         "(user number " +
                         std::to_string(file.uid) +
                         "): only that user or the directory's "
                         "owner can replace it; 'chmod -t " +
                         dir + "' removes the bit");
}

}  // namespace

std::string IniWriteTarget(const std::string& path) {
  FileStatus status;
  return WriteTarget(path, status);
}

bool IniWriteRefused(const std::string& target) {
  FileStatus file;
  if (Fs().PathStatus(target, false, file)) return true;
  return WriteRefused(target, file);
}

Status StickyRefusal(const std::string& target) {
  FileStatus file;
  if (Fs().PathStatus(target, false, file)) return Status::Ok();
  return Sticky(target, file);
}

IniTransaction::IniTransaction(const std::string& path, LockWaiter* waiter) : path_(path) {
  FileStatus found;  // the target as the checks before the lock see it
  target_ = WriteTarget(path, found);
  if (const Status share = ShareRefusal(DirectoryPart(target_)); !share.ok()) {
    throw Refusal(share.message());
  }
  if (NamePart(target_).empty() || WriteRefused(target_, found)) Unable(path_);
  if (const Status sticky = Sticky(target_, found); !sticky.ok()) Unable(path_, sticky.message());
  // The commit file exists before the lock names it, so that whoever breaks the lock can
  // always take it away.
  if (auto ec = commit_.Create(DirectoryPart(target_), 0600)) Unable(path_, ec.message());
  try {
    lock_ = FileLock::Acquire(target_, waiter, NamePart(commit_.path()));
  } catch (const LockTimeout&) {
    commit_.Discard();
    throw;
  } catch (const Refusal&) {
    commit_.Discard();
    throw;
  } catch (const Error& e) {
    commit_.Discard();
    Unable(path_, e.what());  // the lock file could not be written: a refused write
  }
  std::string bytes;
  FileStatus status;
  // As the server holds it: the bytes this transaction builds on must be the last committed.
  if (auto ec = Fs().ReadFreshly(target_, bytes, &status)) {
    // A missing file is created by the commit; one that cannot be read would lose its content.
    if (ec != std::errc::no_such_file_or_directory) Unable(path_, ec.message());
  } else if (!status.HasWriteBit()) {
    Unable(path_);  // made read-only while the lock was awaited
  } else {
    readStatus_ = status;
  }
  document_ = IniDocument(std::move(bytes));
}

IniTransaction::~IniTransaction() {
  Release();
}

void IniTransaction::Commit() {
  if (!document_.Changed()) return;
  const std::string broken = "its lock " + lock_.path() + " was removed by another user meanwhile";
  if (!lock_.held()) {
    commit_.Discard();
    Unable(path_, broken);
  }
  const std::vector<std::string_view> pieces = document_.Pieces();
  // The lock is tested at the last moment before the new file takes the name, as the server
  // holds it: a holder stopped for a while (and broken meanwhile by a user who took it for gone)
  // must not write over what others recorded since. (A test before the writing as well would
  // only spare the writing of a file that is then thrown away, at the price of a fresh reading
  // in every commit.)
  bool lockLost = false;
  const auto stillOurs = [&]() -> std::error_code {
    if (lock_.StillHeld()) return {};
    lockLost = true;
    return std::make_error_code(std::errc::no_lock_available);
  };
  if (auto ec = Fs().ReplaceFileThrough(
          commit_, target_, pieces, ModeForNewFileIn(DirectoryPart(target_), true), stillOurs)) {
    commit_.Discard();
    // A commit file that is gone was taken away with the lock by whoever broke it.
    if (lockLost || !lock_.StillHeld()) Unable(path_, broken);
    PutBack();
    Unable(path_, ec.message());
  }
}

void IniTransaction::PutBack() {
  // ReplaceFile fails after its rename when the directory cannot be synced: the new content
  // stands then, though not durably. A caller that takes back its own steps on the failure (a
  // check-in removes the revisions it published) would leave records of what is gone.
  // Told by the bytes, not by the inode number: a network file system may number a name the
  // same before and after a replacement.
  std::string now;
  if (Fs().ReadWholeFile(target_, true, now)) return;  // missing: nothing stands to take back
  // Best effort: the caller throws the failure of the commit either way, and a content that
  // could not be put back is what a later reading finds.
  if (readStatus_.kind == FileKind::Missing) {
    static_cast<void>(Fs().Unlink(target_));
  } else if (now != document_.Original()) {
    static_cast<void>(Fs().ReplaceFile(target_, std::string(document_.Original())));
  }
}

void IniTransaction::Release() {
  commit_.Discard();
  lock_.Release();
}

}  // namespace vok
