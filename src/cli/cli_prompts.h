// How vok-cli talks to its user: the project layer's boxes and questions, and the check-in
// dialog, answered from the command line's options or from the terminal.
#pragma once

#include "cli/cli_options.h"
#include "cli/console.h"
#include "project/commands.h"
#include "project/prompts.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vokcli {

// Messages go to stderr as "vok-cli: <item>: <text>", the item naming the file or revision in
// hand; control characters in them (a user name or a file name from outside) are shown as "?".
// Questions are answered Yes by --yes and No by --no; without either a terminal on stdin is asked,
// and anything else gets No, which is said on stderr with the question.
//
// Every message is also kept (Messages()), for the JSON answer of the command. With -q only
// errors and questions reach stderr; progress is shown only on a terminal that takes ANSI
// escape sequences.
class CliPrompts : public vok::Prompts {
 public:
  struct Message {
    std::string item;  // the file or revision it is about; empty for none
    std::string kind;  // "error", "detail", "information", "failure", "question", "note",
                       // "notice"
    std::string text;
  };

  CliPrompts(Console& console, Answer answer, Verbosity verbosity = Verbosity::Normal)
      : console_(console), answer_(answer), verbosity_(verbosity) {}

  // Starts the messages of one item (a file or a revision); the empty text for none.
  void BeginItem(std::string item);
  // The status of a whole command from its items' outcomes and everything shown during it.
  ExitStatus CommandStatus(const std::vector<vok::ItemResult>& results) const;

  // A message of the front end itself, with the item: an error (always shown), or a note
  // (left out with -q), or a detail that only -v shows.
  void Say(const std::string& text);
  void Note(const std::string& text);
  void Detail(const std::string& text);
  // A notice for the user (a lock of theirs that another user removed): shown also with -q.
  void Notice(const std::string& text);
  bool Quiet() const { return verbosity_ == Verbosity::Quiet; }
  const std::vector<Message>& Messages() const { return messages_; }
  // "[i/n] <text>" on one line of a terminal's stderr, rewritten in place; nothing elsewhere.
  void Progress(size_t index, size_t count, const std::string& text) override;
  // The item of the messages that follow (the project layer's turn to another file).
  void Item(const std::string& name) override { item_ = name; }
  // On a terminal one line rewritten in place; elsewhere each new message once.
  bool Waiting(const std::string& message) override;
  void DoneWaiting() override;
  // Removes the progress line, before anything else is written to the terminal.
  void ClearProgress();

  // Whether a plain box (a failure message) was shown since BeginItem.
  bool PlainShown() const { return plainShown_; }

  void ShowError(const std::string& text) override;
  // The error on one line and the detail on the next, both with the item; the detail is kept
  // as a message of kind "detail".
  void ShowErrorWithDetail(const std::string& text, const std::string& detail) override;
  void ShowInformation(const std::string& text) override;
  void ShowPlain(const std::string& text) override;
  // "<question> [y/N]" on a terminal: y or yes is Yes, anything else No.
  bool Confirm(const std::string& text) override;
  // The question with its detail on the line before it (kept as a message of kind "detail";
  // with -q the question alone, unless the terminal is asked). Where the question repeats for
  // later files, the terminal offers [y/N/all/none]: "all" (or "a") answers Yes and "none" No to
  // the same question for the rest of the command.
  bool ConfirmLoss(const std::string& text, const std::string& detail, bool repeats) override;
  bool InputText(const std::string& caption, const std::string& prompt, int maxLength,
                 std::string& text) override;

 private:
  std::string Prefix() const;
  void Keep(const std::string& kind, const std::string& text);
  void Write(const std::string& text);
  bool Ask(const std::string& question, bool repeats);
  // Reads one line from a terminal on stdin; false at the end of input.
  bool ReadAnswerLine(std::string& line);

  Console& console_;
  Answer answer_;
  Verbosity verbosity_;
  std::vector<Message> messages_;
  std::string item_;
  bool plainShown_ = false;
  bool progressShown_ = false;
  // Over the whole command.
  bool anyError_ = false;
  bool anyPlain_ = false;
  bool anyNo_ = false;
  std::map<std::string, bool> toAll_;  // question -> the "all" (true) or "none" answer
  std::string waitSaid_;
};

// The check-in dialog of the terminal: takes its entries from the options of `checkin` and
// never asks. Without -v the proposed version stays, without -m the description is the
// project layer's text for a first revision ("Inital revison") and empty otherwise. The lock
// released is the one --release names, none without it. When the project layer shows the
// dialog a second time for one file, it has refused the entered version with its message:
// the dialog then answers Cancel, and the file counts as refused.
class CliCheckInDialog : public vok::CheckInDialog {
 public:
  struct Entries {
    std::optional<std::string> version;      // -v
    std::optional<std::string> description;  // -m
    std::optional<std::string> release;      // --release
    bool deleteWorkFile = false;             // --delete
    bool keepWritable = false;               // --keep-writable
    bool keepLock = false;                   // --keep-lock
  };

  CliCheckInDialog(Entries entries, CliPrompts& prompts)
      : entries_(std::move(entries)), prompts_(prompts) {}

  // Prepares the dialog and the shared state for the next file.
  void BeginFile(vok::CheckInDialogState& state) override;
  bool Execute(vok::CheckInDialogState& state) override;
  // With -r no version is proposed.
  bool OffersProposal() const override { return !entries_.version; }
  std::optional<std::string> GivenVersion() const override { return entries_.version; }

 private:
  Entries entries_;
  CliPrompts& prompts_;
  int shown_ = 0;
};

}  // namespace vokcli
