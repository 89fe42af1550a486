// The commands that change the project: checkin, checkout, copyout, unlock, request, label.
#include "cli/command.h"

#include "platform/side_by_side.h"
#include "store/revision.h"

#include <algorithm>
#include <exception>

namespace vokcli {

namespace {

size_t CharacterCount(const std::string& utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A text of at most most characters.
void RequireAtMost(const std::string& text, size_t most, const std::string& what) {
  if (CharacterCount(text) > most) {
    throw Refusal(what + " holds at most " + std::to_string(most) + " characters");
  }
}

}  // namespace

int Command::CheckIn() {
  OpenProject();
  // The work files looked for side by side (over a share each look waits a round trip); the
  // first argument that names none ends the command. Their names are made their paths below:
  // one string per file, not two.
  const size_t count = cl_.arguments.size();
  std::vector<std::string> paths(count);
  std::vector<std::exception_ptr> unnamed(count);
  static_cast<void>(WorkDir());  // found once, before the threads ask for it
  vok::RunSideBySide(count, [&](size_t i) {
    try {
      paths[i] = WorkFileName(cl_.arguments[i]);
    } catch (...) {
      unnamed[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& error : unnamed) {
    if (error) std::rethrow_exception(error);
  }

  CliCheckInDialog::Entries entries;
  entries.version = cl_.newVersion;
  entries.description = cl_.message;
  entries.release = cl_.release;
  entries.deleteWorkFile = cl_.deleteWorkFile;
  entries.keepWritable = cl_.keepWritable;
  entries.keepLock = cl_.keepLock;
  CliCheckInDialog dialog(entries, prompts_);
  vok::CheckInDialogState state;  // one dialog serves the whole command
  // The user name goes into the journal, and tells the user's own locks from others'.
  const vok::ProjectContext context = Context(UserName());
  for (std::string& path : paths) path.insert(0, WorkDir());

  std::vector<vok::ItemResult> results;
  try {
    results = vok::CheckInFiles(context, paths, dialog, state);
  } catch (const vok::NoProposal& e) {
    throw vok::NoProposal(e.what(), e.detail() + ": give the version with -r");
  }
  return ReportItems(results, "Checked in ");
}

int Command::Revisions() {
  const std::string& verb = cl_.command;
  OpenProject();
  std::string user;
  if (cl_.message) RequireOneLine(*cl_.message, verb == "checkout" ? "a comment" : "a reason");
  if (verb == "request" && cl_.message) {
    RequireAtMost(*cl_.message, vok::kMostCommentCharacters, "a reason");
  }
  // The name the journal gives the command; for unlock also whose locks are the user's own.
  user = UserName();
  if (verb == "checkout") {
    if (user.empty()) {
      throw Refusal(
          "checkout needs a user name for the lock: give --user NAME, or store one "
          "with 'vok-cli user NAME'");
    }
  }
  std::string label;
  auto first = cl_.arguments.begin();
  if (verb == "label") {
    label = *first++;
    RequireOneLine(label, "a label");
    RequireAtMost(label, vok::kMaxLabelLength, "a label");
  }
  vok::ProjectContext context = Context(user);
  context.comment = cl_.message.value_or("");
  context.othersLocks = cl_.force ? vok::ProjectContext::OthersLocks::Remove
                                  : vok::ProjectContext::OthersLocks::Refuse;
  std::vector<std::string> texts;
  {
    // Every name is checked before the first revision is handled. The names go once their
    // texts are made: a command may name a hundred thousand revisions.
    const std::vector<std::pair<std::string, std::string>> revisions =
        ResolveRevisions(std::vector<std::string>(first, cl_.arguments.end()));
    texts.reserve(revisions.size());
    for (const auto& [fileName, version] : revisions) {
      texts.push_back(vok::RevisionText(context, fileName, version));
    }
  }
  std::vector<vok::ItemResult> results;
  const char* done;
  if (verb == "checkout") {
    results = vok::CheckOutRevisions(context, texts);
    done = "Checked out ";
  } else if (verb == "copyout") {
    results = vok::CopyOutRevisions(context, texts);
    done = "Copied out ";
  } else if (verb == "request") {
    results = vok::RequestLocks(context, texts);
    done = "Requested ";
  } else if (verb == "unlock") {
    results = vok::UnlockRevisions(context, texts);
    done = "Unlocked ";
    if (!cl_.force && std::any_of(results.begin(), results.end(), [](const auto& result) {
          return result.outcome == vok::Outcome::Refused;
        })) {
      prompts_.Note(
          "nothing was unlocked: 'vok-cli unlock --force [-m REASON]' removes the lock "
          "of another user");
    }
  } else {
    results = vok::AddRevisionLabels(context, texts, label);
    done = "Labelled ";
  }
  return ReportItems(results, done);
}

}  // namespace vokcli
