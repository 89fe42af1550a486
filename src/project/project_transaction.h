// A transaction on a project file for a command: the store's transaction, waiting for the
// project lock the way the command's front end shows it (see Prompts::Waiting / BreakLock), and
// the events of the activity journal that record the change (store/activity_journal.h).
#pragma once

#include "platform/program_files.h"
#include "project/archive_rows.h"
#include "project/commands.h"
#include "project/prompts.h"
#include "project/work_journal.h"
#include "store/activity_journal.h"
#include "store/ini_file.h"
#include "store/ini_transaction.h"
#include "store/project_keys.h"

#include <optional>
#include <utility>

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
    if (!prompts_.BreakLock(description)) return false;
    broken_ = {holder.user, description};
    return true;
  }
  // The user and description of the holder whose project lock the user chose to break, if any.
  const std::optional<std::pair<std::string, std::string>>& Broken() const { return broken_; }

 private:
  Prompts& prompts_;
  std::chrono::milliseconds limit_;
  std::optional<std::pair<std::string, std::string>> broken_;
};

class ProjectTransaction {
 public:
  // Throws vok::Error like IniTransaction. What is said from here on concerns the command, not
  // one item, until the command names an item again.
  // Under the lock, temporary files that gone processes of this host left in the archive
  // directory are removed.
  explicit ProjectTransaction(const ProjectContext& context)
      : context_(context),
        waiter_(*context.prompts, context.lockWait),
        transaction_(CommandLevel(context), &waiter_) {
    RemoveLeftoverTemps(context.archiveDir);
    // A project lock broken on the way in is journalled at once, whatever the command does next.
    if (const auto& broken = waiter_.Broken()) {
      const Status appended = AppendActivity(
          transaction_.Target(), {ProjectLockBreakEvent(transaction_.Target(), ActingUser(context),
                                                        broken->first, broken->second)});
      if (!appended.ok()) context_.prompts->ShowInformation(appended.message());
    }
  }
  IniDocument& Document() { return transaction_.Document(); }

  // An event to journal once the change is committed; its time, user and host are filled in.
  // It is kept as its line from here on.
  void Record(ActivityEvent event) {
    event.time = NowUtcText();
    event.user = ActingUser(context_);
    event.host = ThisProcess().host;
    lines_.Add(event);
  }

  // Commits the change (throws as IniTransaction::Commit; nothing is journalled then), then,
  // still under the project lock, appends the recorded events to the journal durably. A journal
  // that cannot be written does not undo or fail the change: it is said once, as information.
  // The document is let go once committed (a command on thousands of files holds it, its events
  // and the journal's lines at once otherwise); Document() reads as an empty file afterwards.
  void Commit() {
    transaction_.Commit();
    if (lines_.empty()) {
      transaction_.Document() = IniDocument();
      return;
    }
    // The locks held now, for the journal's checkpoint of them: every one, however long the key
    // list (a reader that meets the checkpoint looks no further back for the others).
    const std::vector<std::pair<std::string, std::string>> locks =
        AllLocks(transaction_.Document());
    transaction_.Document() = IniDocument();
    const Status appended = AppendActivity(transaction_.Target(), lines_, &locks);
    lines_ = ActivityLines();
    if (!appended.ok()) {
      context_.prompts->Item("");
      context_.prompts->ShowInformation(appended.message() + " (the command itself was done)");
    }
  }
  // Lets go of the lock; a lock file that stays is said, with what frees it.
  void Release() {
    transaction_.Release();
    const std::string& left = transaction_.LockLeftover();
    if (left.empty()) return;
    context_.prompts->Item("");
    context_.prompts->ShowInformation(
        "The project lock " + left +
        " could not be removed: the next command on this machine takes it over; on another "
        "machine, 'vok-cli break-lock' removes it once nobody works on the project");
  }
  ~ProjectTransaction() {
    try {
      Release();
    } catch (...) {
      // Nothing can be said any more; the lock is taken over as described above.
    }
  }
  ProjectTransaction(const ProjectTransaction&) = delete;
  ProjectTransaction& operator=(const ProjectTransaction&) = delete;

 private:
  // The project file's path, once the prompts know that no item is in hand.
  static const std::string& CommandLevel(const ProjectContext& context) {
    context.prompts->Item("");
    return context.project->FileName();
  }

  const ProjectContext& context_;
  // Outlives the transaction: the temporary directory of the commit file, the lock and the
  // fresh readings is made once and removed after the lock is let go.
  TempDirectoryScope temporaries_;
  PromptsWaiter waiter_;
  IniTransaction transaction_;
  ActivityLines lines_;  // of the events recorded
};

}  // namespace vok
