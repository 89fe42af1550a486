#include "cli/cli_prompts.h"

#include "cli/locale_text.h"
#include "cli/text_table.h"

#include <algorithm>
#include <cctype>

namespace vokcli {

namespace {

// A typed answer, trimmed and in lower case.
std::string Answered(std::string line) {
  std::transform(line.begin(), line.end(), line.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  line.erase(0, line.find_first_not_of(" \t"));
  line.erase(line.find_last_not_of(" \t\r") + 1);
  return line;
}

// The bytes of the first `characters` UTF-8 characters of text (all of it when it has fewer):
// a cut there never leaves half a character.
size_t CharacterPrefix(const std::string& text, size_t characters) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts && count++ == characters) return i;
  }
  return text.size();
}

}  // namespace

void CliPrompts::BeginItem(std::string item) {
  item_ = std::move(item);
  plainShown_ = false;
}

ExitStatus CliPrompts::CommandStatus(const std::vector<vok::ItemResult>& results) const {
  ExitStatus status = kExitSuccess;
  for (const vok::ItemResult& result : results) {
    switch (result.outcome) {
      case vok::Outcome::Done:
        break;
      case vok::Outcome::Skipped:
      case vok::Outcome::Refused:
        status = std::max(status, kExitRefused);
        break;
      case vok::Outcome::Failed:
        status = kExitFailure;
        break;
    }
  }
  // A refusal or a No said along the way counts even for an item that went on; a failure
  // message (a plain box) makes the command a failure.
  if ((anyError_ || anyNo_) && status < kExitRefused) status = kExitRefused;
  if (anyPlain_) status = kExitFailure;
  return status;
}

bool CliPrompts::Waiting(const std::string& message) {
  if (Quiet()) return true;
  if (console_.errIsAnsi) {
    *console_.err << "\r\x1b[K"
                  << "vok-cli: " << Printable(message) << std::flush;
    progressShown_ = true;
  } else if (message != waitSaid_) {
    *console_.err << "vok-cli: " << Printable(message) << '\n' << std::flush;
  }
  waitSaid_ = message;
  return true;
}

void CliPrompts::DoneWaiting() {
  ClearProgress();
  waitSaid_.clear();
}

std::string CliPrompts::Prefix() const {
  return item_.empty() ? "vok-cli: " : "vok-cli: " + Printable(item_) + ": ";
}

void CliPrompts::ClearProgress() {
  if (!progressShown_) return;
  *console_.err << "\r\x1b[K" << std::flush;
  progressShown_ = false;
}

void CliPrompts::Progress(size_t index, size_t count, const std::string& text) {
  if (!console_.errIsAnsi || Quiet()) return;
  *console_.err << "\r\x1b[K[" << index << "/" << count << "] " << Printable(text) << std::flush;
  progressShown_ = true;
}

void CliPrompts::Keep(const std::string& kind, const std::string& text) {
  messages_.push_back(Message{item_, kind, text});
}

void CliPrompts::Write(const std::string& text) {
  ClearProgress();
  *console_.err << Prefix() << Printable(text) << '\n' << std::flush;
}

void CliPrompts::Say(const std::string& text) {
  Keep("error", text);
  Write(text);
}

void CliPrompts::Note(const std::string& text) {
  Keep("note", text);
  if (!Quiet()) Write(text);
}

void CliPrompts::Detail(const std::string& text) {
  if (verbosity_ == Verbosity::Verbose) Write(text);
}

void CliPrompts::ShowError(const std::string& text) {
  anyError_ = true;
  Say(text);
}

void CliPrompts::ShowErrorWithDetail(const std::string& text, const std::string& detail) {
  ShowError(text);
  if (detail.empty()) return;
  Keep("detail", detail);
  Write(detail);
}

void CliPrompts::Notice(const std::string& text) {
  Keep("notice", text);
  Write(text);
}

void CliPrompts::ShowInformation(const std::string& text) {
  Keep("information", text);
  Write(text);
}

void CliPrompts::ShowPlain(const std::string& text) {
  plainShown_ = anyPlain_ = true;
  Keep("failure", text);
  Write(text);
}

bool CliPrompts::ReadAnswerLine(std::string& line) {
  if (!std::getline(*console_.in, line)) {
    *console_.err << '\n';
    return false;
  }
  if (console_.text) line = console_.text->ToUtf8(line);
  return true;
}

bool CliPrompts::Confirm(const std::string& question) {
  return Ask(question, false);
}

bool CliPrompts::Ask(const std::string& question, bool repeats) {
  ClearProgress();
  Keep("question", question);
  const std::string text = Printable(question);
  bool yes = false;
  // "all" or "none" given earlier in this command answers the same question again.
  if (const auto given = toAll_.find(question); repeats && given != toAll_.end()) {
    yes = given->second;
    *console_.err << Prefix() << text << (yes ? " Yes (all)\n" : " No (none)\n") << std::flush;
    if (!yes) anyNo_ = true;
    return yes;
  }
  switch (answer_) {
    case Answer::Yes:
      *console_.err << Prefix() << text << " Yes (--yes)\n";
      yes = true;
      break;
    case Answer::No:
      *console_.err << Prefix() << text << " No (--no)\n";
      break;
    case Answer::Ask:
      if (console_.inIsTerminal) {
        // Where the question comes again for later files, "all" and "none" answer them too, as
        // the window's Yes to All and No to All do.
        *console_.err << Prefix() << text << (repeats ? " [y/N/all/none] " : " [y/N] ")
                      << std::flush;
        std::string line;
        if (ReadAnswerLine(line)) {
          const std::string answer = Answered(line);
          yes = answer == "y" || answer == "yes";
          if (repeats && (answer == "a" || answer == "all")) {
            yes = true;
            toAll_[question] = true;
          } else if (repeats && answer == "none") {
            toAll_[question] = false;
          }
        }
      } else {
        *console_.err << Prefix() << text
                      << " No (standard input is not a terminal; --yes answers Yes)\n";
      }
      break;
  }
  *console_.err << std::flush;
  if (!yes) anyNo_ = true;
  return yes;
}

bool CliPrompts::ConfirmLoss(const std::string& question, const std::string& detail, bool repeats) {
  if (!detail.empty()) {
    Keep("detail", detail);
    // The line that says what would be lost goes with a question the user must answer, also
    // with -q.
    const bool asking = answer_ == Answer::Ask && console_.inIsTerminal &&
                        !(repeats && toAll_.count(question) != 0);
    if (!Quiet() || asking) Write(detail);
  }
  return Ask(question, repeats);
}

bool CliPrompts::InputText(const std::string& captionText, const std::string& promptText,
                           int maxLength, std::string& text) {
  ClearProgress();
  const std::string caption = Printable(captionText), prompt = Printable(promptText);
  if (!console_.inIsTerminal) {
    *console_.err << Prefix() << caption << ": " << prompt
                  << ": cancelled (standard input is not a terminal)\n"
                  << std::flush;
    return false;
  }
  *console_.err << Prefix() << prompt << ": " << std::flush;
  std::string line;
  if (!ReadAnswerLine(line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (maxLength >= 0) line.resize(CharacterPrefix(line, static_cast<size_t>(maxLength)));
  text = line;
  return true;
}

void CliCheckInDialog::BeginFile(vok::CheckInDialogState& state) {
  shown_ = 0;
  // The project layer fills in the text of a first revision; every other revision starts
  // empty rather than with the text of the file before it.
  state.description.clear();
  state.keepWorkfile = !entries_.deleteWorkFile;
  state.makeReadOnly = !entries_.keepWritable;
  state.makeReadOnlyEnabled = state.keepWorkfile;
  state.keepLock = entries_.keepLock;
}

bool CliCheckInDialog::Execute(vok::CheckInDialogState& state) {
  // Shown again: the entries were refused, and a terminal command cannot enter others.
  if (++shown_ > 1) return false;

  if (entries_.version) state.version = *entries_.version;
  if (entries_.description) state.description = *entries_.description;

  const bool noLocks =
      state.locks.empty() || (state.locks.size() == 1 && state.locks[0] == vok::kNoLocks);
  if (!entries_.release) {
    state.lockIndex = -1;  // release none
    return true;
  }
  const auto found = noLocks ? state.locks.end()
                             : std::find(state.locks.begin(), state.locks.end(), *entries_.release);
  if (found == state.locks.end()) {
    std::string held;
    if (!noLocks) {
      for (const std::string& version : state.locks) held += (held.empty() ? "" : ", ") + version;
    }
    prompts_.ShowError("There is no lock on version " + *entries_.release + " to release" +
                       (noLocks ? " (the file has no locks)" : " (locked versions: " + held + ")"));
    return false;
  }
  state.lockIndex = static_cast<int>(found - state.locks.begin());
  return true;
}

}  // namespace vokcli
