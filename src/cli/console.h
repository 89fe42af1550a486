// The streams of a vok-cli run and what is known about them.
#pragma once

#include <istream>
#include <ostream>

namespace vokcli {

struct Console {
  std::istream* in = nullptr;
  std::ostream* out = nullptr;  // results
  std::ostream* err = nullptr;  // messages, questions and progress
  bool inIsTerminal = false;
  bool outIsTerminal = false;
  bool errIsTerminal = false;
  bool colour = false;  // colour the results (an ANSI terminal that did not ask for none)
};

// The exit status of a run. Of several items the worst counts: the greatest number.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitRefused = 1,  // a refusal, or a question answered No
  kExitUsage = 2,    // wrong usage: the command line or its names do not fit
  kExitFailure = 3,  // a file could not be read or written
};

}  // namespace vokcli
