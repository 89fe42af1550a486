/*
 * Runs one vok-cli command line from start to end. Arguments are first converted to UTF-8 when the
 * console's locale uses another character set, and the bytes as typed are kept in a map for later
 * path use. The line is then parsed and handed to exactly one of these: the usage error, the help,
 * the version, shell completion or Command::Run. Afterwards a note is printed if some characters
 * could not be shown, and both output streams are flushed and checked, so a failed write turns the
 * exit status into a failure.
 */
#include "cli/cli_app.h"

#include "cli/cli_options.h"
#include "cli/command.h"
#include "cli/json_writer.h"
#include "cli/locale_text.h"
#include "cli/text_table.h"
#include "platform/system.h"

#include <map>
#include <string>
#include <vector>

namespace vokcli {

namespace {

// The arguments as UTF-8, the program's texts, where the locale's character set is another (none
// where it is UTF-8: the arguments stand as they are); typed keeps each converted argument's
// bytes as typed, for the paths among them.
std::vector<std::string> ArgumentsAsUtf8(const std::vector<std::string>& args,
                                         const Console& console,
                                         std::map<std::string, std::string>& typed) {
  std::vector<std::string> converted;
  // An empty result tells RunCli to use the arguments unchanged. That also covers an empty
  // argument list, which would convert to an empty list anyway.
  if (!console.text || !console.text->Converts()) return converted;
  converted.reserve(args.size());
  for (const std::string& argument : args) {
    converted.push_back(console.text->ToUtf8(argument));
    // Only arguments whose bytes changed get an entry. If two typed arguments convert to the same
    // UTF-8 text, emplace keeps the first one's bytes.
    if (converted.back() != argument) typed.emplace(converted.back(), argument);
  }
  return converted;
}

int ShowVersion(CliEnvironment& environment, bool json) {
  const vok::FileVersion version = vok::GetFileVersion(environment.executablePath);
  // With no version record, nothing goes to standard output, not even under --json, and the
  // message goes to stderr.
  if (!version.found) {
    *environment.console.err << "vok-cli: no version record found in " << environment.executablePath
                             << '\n';
    return kExitFailure;
  }
  // JSON goes to the stream RawOut returns, while the plain line goes to console.out.
  std::ostream& out = json ? RawOut(environment.console) : *environment.console.out;
  if (json) {
    JsonWriter writer(out);
    writer.BeginObject();
    writer.Member("program", "vok-cli");
    // The version is printed as "major.minor.release" text, and the build is a separate JSON
    // integer.
    writer.Member("version", std::to_string(version.major) + "." + std::to_string(version.minor) +
                                 "." + std::to_string(version.release));
    writer.Member("build", static_cast<std::int64_t>(version.build));
    writer.EndObject();
    return kExitSuccess;
  }
  out << "vok-cli " << version.major << '.' << version.minor << '.' << version.release << " build "
      << version.build << '\n';
  return kExitSuccess;
}

// `vok-cli __complete WORD...`: the global options among the words say where the project is.
int Complete(const CommandLine& commandLine, CliEnvironment& environment) {
  CommandLine where;
  const std::vector<std::string>& words = commandLine.arguments;
  // The last word is the one being completed, so it is never read as a global option here.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& word = words[i];
    const bool project = word == "-p" || word == "--project";
    const bool workDir = word == "-w" || word == "--workdir";
    // The value must not be the last word. For {"-p", "X.VOK", "sta"}, i=0 gives 2<3, so the
    // project is X.VOK. With {"-p", "X.VO"} the half-typed value sets nothing.
    if ((project || workDir) && i + 2 < words.size()) {
      (project ? where.project : where.workDir) = words[i + 1];
    } else if (word.starts_with("--project=")) {
      where.project = word.substr(10);
    } else if (word.starts_with("--workdir=")) {
      where.workDir = word.substr(10);
    }
  }
  where.answer = Answer::No;
  where.verbosity = Verbosity::Quiet;
  // Answer::No and Verbosity::Quiet are set so that completion asks no question and adds no
  // chatter to the candidate list.
  return Command(where, environment).Complete(words);
}

// The answer to a command line that does not parse.
int ShowUsageError(CliEnvironment& environment, const ParseResult& parsed, bool json) {
  // parsed.command is set only for a known command other than help, so the hint points at that
  // command's own help when the parse got that far.
  const std::string more =
      parsed.command.empty() ? "vok-cli help" : "vok-cli help " + parsed.command;
  *environment.console.err << "vok-cli: " << Printable(parsed.error) << "\nTry '" << more
                           << "' for more information.\n";
  // The plain message has already gone to stderr. JSON mode adds an object of the same shape, with
  // an empty detail and an empty messages array, and carries the raw error text rather than the
  // Printable one.
  if (json) {
    JsonWriter writer(RawOut(environment.console));
    writer.BeginObject();
    writer.Key("error");
    writer.BeginObject();
    writer.Member("kind", "usage");
    writer.Member("message", parsed.error);
    writer.Member("detail", "");
    writer.EndObject();
    writer.Member("command", parsed.command);
    writer.Member("exit_status", static_cast<std::int64_t>(kExitUsage));
    writer.Key("messages");
    writer.BeginArray();
    writer.EndArray();
    writer.EndObject();
  }
  return kExitUsage;
}

int ShowHelp(CliEnvironment& environment, const CommandLine& commandLine) {
  // An empty command means the general usage text; otherwise the text is that command's help.
  const std::string text =
      commandLine.command.empty() ? UsageText() : CommandHelpText(commandLine.command);
  if (commandLine.json) {
    JsonWriter writer(RawOut(environment.console));
    writer.BeginObject();
    writer.Member("help", commandLine.command);
    writer.Member("text", text);
    writer.EndObject();
  } else {
    *environment.console.out << text;
  }
  return kExitSuccess;
}

}  // namespace

int RunCli(const std::vector<std::string>& typedArgs, CliEnvironment& environment) {
  Console& console = environment.console;
  std::map<std::string, std::string> typed;
  const std::vector<std::string> converted = ArgumentsAsUtf8(typedArgs, console, typed);
  const std::vector<std::string>& args = converted.empty() ? typedArgs : converted;
  const ParseResult parsed = ParseCommandLine(args);
  int status;
  if (!parsed.ok) {
    // The parse failed, so parsed.commandLine.json cannot be trusted. WantsJson scans the
    // arguments again for --json.
    status = ShowUsageError(environment, parsed, WantsJson(args));
  } else if (parsed.commandLine.help) {
    status = ShowHelp(environment, parsed.commandLine);
  } else if (parsed.commandLine.version) {
    status = ShowVersion(environment, parsed.commandLine.json);
  } else if (parsed.commandLine.command == "__complete") {
    status = Complete(parsed.commandLine, environment);
  } else {
    status = Command(parsed.commandLine, environment, std::move(typed)).Run();
  }
  // The note is suppressed only by a successful parse with --quiet. After a failed parse the
  // verbosity is unknown, so the note is shown.
  if (console.text && console.text->Unshown() > 0 &&
      !(parsed.ok && parsed.commandLine.verbosity == Verbosity::Quiet)) {
    *console.err << "vok-cli: characters that the locale's character set ("
                 << console.text->Codeset() << ") cannot show are shown as \"?\"\n";
  }
  console.out->flush();
  if (console.rawOut) console.rawOut->flush();
  // The streams are checked after flushing, so any failed write makes the exit status
  // kExitFailure, even after a successful command.
  if (!*console.out || (console.rawOut && !*console.rawOut)) {
    *console.err << "vok-cli: the output could not be written\n";
    status = kExitFailure;
  }
  // stderr is flushed last so that the write-failure message above also goes out.
  console.err->flush();
  return status;
}

}  // namespace vokcli
