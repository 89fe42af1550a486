// The command line of vok-cli: global options, one command, its options and arguments.
//
//   vok-cli [-p PROJECT.VOK] [-w WORKDIR] [--user NAME] [--yes|--no] COMMAND [ARGS]
//
// Global options may stand before or after the command. "--" ends the options: every argument
// after it is an argument of the command, also when it begins with "-". The arguments of `ini`
// are never taken for options.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vokcli {

// How questions ("Overwrite existing file?") are answered.
enum class Answer {
  Ask,  // a terminal is asked; anything else gets No
  Yes,  // --yes
  No,   // --no
};

struct CommandLine {
  // Global options.
  std::optional<std::string> project;  // -p
  std::optional<std::string> workDir;  // -w
  std::optional<std::string> user;     // --user
  Answer answer = Answer::Ask;
  int waitSeconds = 60;  // --wait: how long to wait for the project lock
  bool help = false;
  bool version = false;

  std::string command;                 // empty with --help / --version alone
  std::vector<std::string> arguments;  // positional arguments of the command

  // Command options.
  std::optional<std::string> archive;     // create --archive
  bool json = false;                      // list, files, log, check, status --json
  bool repair = false;                    // check --repair
  std::optional<std::string> mask;        // files, status --mask
  std::optional<std::string> newVersion;  // checkin -v
  std::optional<std::string> message;     // checkin -m
  std::optional<std::string> release;     // checkin --release
  bool deleteWorkFile = false;            // checkin --delete
  bool keepWritable = false;              // checkin --keep-writable
  int contextLines = 3;                   // diff -U
};

struct ParseResult {
  bool ok = false;
  CommandLine commandLine;
  std::string error;  // why the command line is wrong usage, when !ok
};

// Parses the arguments after the program name. Checks the options each command takes and the
// number of its arguments; does not look at files.
ParseResult ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();

}  // namespace vokcli
