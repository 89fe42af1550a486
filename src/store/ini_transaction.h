// A transaction on an INI file: the lock, one reading, the changes in memory, one durable
// replacement.
//
//   IniTransaction t(path, waiter);     // takes the lock, reads the file once
//   t.Document().WriteString(...);      // any number of changes, in memory
//   t.Commit();                         // temporary file, fsync, rename, fsync of the directory
//                                       // (the lock is released by the destructor)
//
// Promises:
//  - nobody else changes the file between the reading and the commit (every writer of the
//    program takes the same lock), so no change of another writer is lost;
//  - the file is replaced whole or not at all, and is on the disk when Commit returns; a reader
//    never sees half a file;
//  - the file keeps its mode, owner, group and access control list; a new file gets its group
//    and other bits from its directory (ModeForNewFile), whatever the umask;
//  - a file or directory without any write permission bit refuses the transaction before the
//    lock is taken, also for root ("Unable to write to <path>");
//  - a symbolic link at the path is followed only when it belongs to the user running the
//    program (a link that another user put there is refused, never written through);
//  - a file of another user in a directory with the sticky bit, which this user could not
//    replace, refuses the transaction before the lock is taken, and the reason names the bit;
//  - Commit refuses when the lock was broken by another user meanwhile: nothing is written then,
//    also when the break comes while the new file is on its way into place (the breaker takes
//    the commit file away, so the rename finds nothing);
//  - the file is read as its server holds it (FileOps::ReadFreshly), whatever a network client
//    caches, so the change builds on the last committed bytes.
//
// Thread safety: one thread at a time.
#pragma once

#include "platform/status.h"
#include "store/file_lock.h"
#include "store/ini_document.h"

#include <string>

namespace vok {

class IniTransaction {
 public:
  // Throws vok::Error("Unable to write to <path>") when the file cannot be written, and the
  // lock's vok::Error when the lock cannot be had.
  IniTransaction(const std::string& path, LockWaiter* waiter = nullptr);
  ~IniTransaction();
  IniTransaction(const IniTransaction&) = delete;
  IniTransaction& operator=(const IniTransaction&) = delete;

  IniDocument& Document() { return document_; }
  const std::string& Path() const { return path_; }
  // The file written (and locked): the path, or what a symbolic link of this user names.
  const std::string& Target() const { return target_; }

  // Writes the document when it changed, durably. Throws vok::Error("Unable to write to
  // <path>", with the system's reason when there is one); the file is then unchanged (a new
  // content that is in place but could not be made durable is taken back).
  void Commit();

  // Lets go of the lock (the destructor does it too).
  void Release();
  // The lock file that Release could not remove although it was this transaction's; empty when
  // none.
  const std::string& LockLeftover() const { return lock_.Leftover(); }

 private:
  // Puts the file read back after a failed replacement that is in place all the same.
  void PutBack();

  std::string path_;    // as given (messages)
  std::string target_;  // the file written: path_, or what a link of this user names
  TempFile commit_;     // the new file is written here and renamed over target_ (see FileLock)
  FileLock lock_;
  IniDocument document_;   // made from the bytes read
  FileStatus readStatus_;  // the file read (Missing: there was none)
};

// The file a write of path changes: path itself, or the file a symbolic link of this user names.
// Throws vok::Error("Unable to write to <path>") for a link of another user.
std::string IniWriteTarget(const std::string& path);

// Whether a write of path would be refused by the write bits (also for root): the file exists
// and has none, or its directory has none, or it is not a regular file.
bool IniWriteRefused(const std::string& target);

// Refused, saying why, when this user cannot replace target although the write bits allow it:
// its directory has the sticky bit and neither the file nor the directory belongs to this user
// (who is not root). Ok when it can.
Status StickyRefusal(const std::string& target);

}  // namespace vok
