// The streams of a vok-cli run and what is known about them.
#pragma once

#include <istream>
#include <ostream>

namespace vokcli {

class LocaleText;

struct Console {
  std::istream* in = nullptr;
  std::ostream* out = nullptr;  // results
  std::ostream* err = nullptr;  // messages, questions and progress
  // Where the locale's character set is not UTF-8: out and err take UTF-8 text and write it in
  // that set; rawOut is standard output as it is, for bytes that are no text of the program's
  // (a revision's content, a diff's lines, JSON, which is UTF-8 by definition), and text
  // converts what comes in (arguments, answers). Null: no conversion, out is standard output.
  std::ostream* rawOut = nullptr;
  const LocaleText* text = nullptr;
  bool inIsTerminal = false;
  bool outIsTerminal = false;
  bool errIsTerminal = false;
  bool colour = false;  // colour the results (an ANSI terminal that did not ask for none)
  // stderr is a terminal that understands ANSI escape sequences (TERM is set and not "dumb"):
  // only there is a progress line rewritten in place.
  bool errIsAnsi = false;
};

// The exit status of a run, one per kind of outcome, the same in every command. Of several
// items the worst counts: the greatest number. (`check` and `diff` give 1 its own meaning, as
// their help says.)
enum ExitStatus : int {
  kExitSuccess = 0,
  // Refused, with nothing written for what was refused: a lock held, a text or version the
  // project file cannot take, a question answered No, a project lock not freed in time.
  kExitRefused = 1,
  kExitUsage = 2,    // wrong usage: the command line, or a file or project it names, does not fit
  kExitFailure = 3,  // a file could not be read or written, or a change not made durable
};

}  // namespace vokcli
