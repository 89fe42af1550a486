// vok-cli: every project operation of the program from a terminal.
//
// Works through the same project and store code as the windows, so both can work on one
// archive at once and write the same files. RunCli is the whole program; main() only supplies
// the real streams and environment.
#pragma once

#include "cli/console.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vokcli {

struct CliEnvironment {
  Console console;
  // An environment variable, or nullopt when unset.
  std::function<std::optional<std::string>(const std::string&)> getEnv;
  std::string executablePath;  // for --version
};

// Runs one command line (the arguments after the program name). Results go to stdout,
// messages, questions and progress to stderr. Returns the exit status (console.h).
int RunCli(const std::vector<std::string>& args, CliEnvironment& environment);

}  // namespace vokcli
