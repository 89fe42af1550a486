// Errors that end the command in progress.
//
// The store and the project layer raise vok::Error where the program cannot go on with the
// operation it was asked for (a refused write of an INI file, a failed number conversion in a
// version proposal). The front ends catch it at the handler boundary and show it: the GUI in the
// error box, the terminal front end on stderr.
#pragma once

#include "platform/status.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace vok {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // message as the user sees it in the error box; detail the system's reason behind it (a full
  // disk, an I/O error), which the terminal shows on a line of its own.
  Error(const std::string& message, std::string detail)
      : std::runtime_error(message), detail_(std::move(detail)) {}
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

// A text the file cannot hold (a character outside Windows-1252, a line break, a key that
// would read as a section header), or a version after which no next one can be proposed
// (NoProposal): refused before anything was written. The windows show it as any error; the
// terminal counts it as a refusal, not as a failure of the file.
class Refusal : public Error {
 public:
  using Error::Error;
};

// Ends the command over a Status that is not ok: a refusal as Refusal, a failure as Error, with
// the status's message. Nothing when ok.
void ThrowIfFailed(const Status& status);

// The text the error box shows for an error: the error's text with a full stop added when its
// last character sorts after the full stop ("Unable to write to x" -> "Unable to write to x.").
std::string ErrorBoxText(const std::string& message);

// text between two marks, as messages name a file or a value: QuotedText("a b", '"') is
// "\"a b\"". (Appended piece by piece: GCC 12 at -O3 warns falsely of overlapping copies for
// mark + std::string + mark.)
std::string QuotedText(std::string_view text, char mark);

// "Unable to write to %s" with the given file name.
std::string UnableToWriteMessage(const std::string& fileName);

}  // namespace vok
