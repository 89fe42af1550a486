// A transaction on a project file for a command: the store's transaction, waiting for the
// project lock the way the command's front end shows it (see Prompts::Waiting / BreakLock).
#pragma once

#include "platform/program_files.h"
#include "project/commands.h"
#include "project/prompts.h"
#include "project/work_journal.h"
#include "store/ini_file.h"
#include "store/ini_transaction.h"

namespace vok {

// The project lock's wait, told to the user through the command's prompts.
class PromptsWaiter : public LockWaiter {
 public:
  PromptsWaiter(Prompts& prompts, std::chrono::milliseconds limit)
      : prompts_(prompts), limit_(limit) {}
  bool Waiting(const std::string& message) override { return prompts_.Waiting(message); }
  void DoneWaiting() override { prompts_.DoneWaiting(); }
  std::chrono::milliseconds Limit() override { return limit_; }
  bool BreakAtLimit(const LockHolder& holder, const std::string& description) override {
    // A holder of this host that still runs is only slow or stopped: never broken from here.
    if (holder.known && holder.host == ThisProcess().host) return false;
    return prompts_.BreakLock(description);
  }

 private:
  Prompts& prompts_;
  std::chrono::milliseconds limit_;
};

class ProjectTransaction {
 public:
  // Throws vok::Error like IniTransaction. What is said from here on concerns the command, not
  // one item, until the command names an item again.
  // Under the lock, temporary files that gone processes of this host left in the archive
  // directory are removed.
  explicit ProjectTransaction(const ProjectContext& context)
      : waiter_(*context.prompts, context.lockWait), transaction_(CommandLevel(context), &waiter_) {
    RemoveLeftoverTemps(context.archiveDir);
  }
  IniDocument& Document() { return transaction_.Document(); }
  void Commit() { transaction_.Commit(); }
  void Release() { transaction_.Release(); }

 private:
  // The project file's path, once the prompts know that no item is in hand.
  static const std::string& CommandLevel(const ProjectContext& context) {
    context.prompts->Item("");
    return context.project->FileName();
  }

  PromptsWaiter waiter_;
  IniTransaction transaction_;
};

}  // namespace vok
