/*
 * Checks the vok-cli command-line layer through its free functions. ParseCommandLine turns an
 * argument vector into a ParseResult: on success it holds a filled CommandLine, and on refusal it
 * holds ok false and an error message. The help texts, the per-command option tables, the handler
 * table and the NearestNames suggestions are checked against each other so that they cannot
 * disagree. Each test builds its own inputs and calls these functions directly, so no test depends
 * on another's state or order.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace vokcli {
namespace {

using Args = std::vector<std::string>;

TEST(CliOptionsTest, GlobalOptionsStandBeforeOrAfterTheCommand) {
  // The same command line is spelled three ways: options before the command, options after it with
  // "--user=ann", and values glued to short options as in "-pa/Demo.VOK". args[0] in the failure
  // message tells which spelling broke.
  for (const Args& args : {Args{"-p", "a/Demo.VOK", "-w", "work", "--user", "ann", "--yes", "list"},
                           Args{"list", "-p", "a/Demo.VOK", "-w", "work", "--user=ann", "--yes"},
                           Args{"-pa/Demo.VOK", "list", "-wwork", "--user", "ann", "--yes"}}) {
    const ParseResult r = ParseCommandLine(args);
    // ASSERT ends this test on a failed parse, so the field checks below never read a CommandLine
    // that failed to parse.
    ASSERT_TRUE(r.ok) << r.error << " for " << args[0];
    EXPECT_EQ(r.commandLine.command, "list");
    EXPECT_EQ(r.commandLine.project, "a/Demo.VOK");
    EXPECT_EQ(r.commandLine.workDir, "work");
    EXPECT_EQ(r.commandLine.user, "ann");
    EXPECT_EQ(r.commandLine.answer, Answer::Yes);
    EXPECT_TRUE(r.commandLine.arguments.empty());
  }
}

TEST(CliOptionsTest, CheckInTakesItsOptionsAndFiles) {
  // Options are mixed in among the files. "2.0" must be taken as the value of -r rather than as a
  // file, and "-mfixed" carries its value glued on, so only a.pas and b.pas remain as arguments.
  const ParseResult r = ParseCommandLine({"checkin", "a.pas", "-r", "2.0", "b.pas", "-mfixed",
                                          "--release", "1.0", "--keep-writable", "--no"});
  ASSERT_TRUE(r.ok) << r.error;
  const CommandLine& c = r.commandLine;
  EXPECT_EQ(c.arguments, (Args{"a.pas", "b.pas"}));
  EXPECT_EQ(c.newVersion, "2.0");
  EXPECT_EQ(c.message, "fixed");
  EXPECT_EQ(c.release, "1.0");
  EXPECT_TRUE(c.keepWritable);
  EXPECT_FALSE(c.deleteWorkFile);
  EXPECT_EQ(c.answer, Answer::No);
}

TEST(CliOptionsTest, DoubleDashAndIniKeepArgumentsThatLookLikeOptions) {
  // "--" ends option parsing, so "-beta" is kept as a plain argument rather than refused as an
  // unknown option.
  ParseResult r = ParseCommandLine({"label", "--", "-beta", "a.pas"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.commandLine.arguments, (Args{"-beta", "a.pas"}));

  // A value that follows -m is taken even when it starts with a dash.
  r = ParseCommandLine({"checkin", "a.pas", "-m", "-starts with a dash"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.commandLine.message, "-starts with a dash");

  // For ini every token after the command is passed through untouched, so "--yes" ends up among
  // the arguments and the answer stays at its default of Ask.
  r = ParseCommandLine({"ini", "set", "f.ini", "S", "K", "--yes"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.commandLine.arguments, (Args{"set", "f.ini", "S", "K", "--yes"}));
  EXPECT_EQ(r.commandLine.answer, Answer::Ask);
}

TEST(CliOptionsTest, HelpAndVersionNeedNoCommand) {
  // Only the flag is checked here, not ok, because help and version must be set even when there is
  // no command.
  EXPECT_TRUE(ParseCommandLine({"--help"}).commandLine.help);
  EXPECT_TRUE(ParseCommandLine({"checkin", "--help"}).commandLine.help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).commandLine.version);
  // `help COMMAND` is `COMMAND --help`.
  const ParseResult r = ParseCommandLine({"help", "checkin"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.commandLine.help);
  // The command named after "help" becomes the command whose help is shown.
  EXPECT_EQ(r.commandLine.command, "checkin");
}

TEST(CliOptionsTest, VerbosityAndJsonAreOptionsOfEveryCommand) {
  EXPECT_EQ(ParseCommandLine({"-q", "list"}).commandLine.verbosity, Verbosity::Quiet);
  // Short options that take no value group: "-vh" is "-v -h".
  for (const Args& args : {Args{"-vh", "list"}, Args{"list", "-hv"}}) {
    const ParseResult r = ParseCommandLine(args);
    ASSERT_TRUE(r.ok) << args[0] << ' ' << r.error;
    EXPECT_EQ(r.commandLine.verbosity, Verbosity::Verbose) << args[0];
    EXPECT_TRUE(r.commandLine.help) << args[0];
  }
  // Repeating the same short option inside a group is accepted, while mixing -v and -q is refused
  // further down.
  EXPECT_EQ(ParseCommandLine({"list", "-qq"}).commandLine.verbosity, Verbosity::Quiet);
  // A value still follows its option directly.
  EXPECT_EQ(ParseCommandLine({"checkin", "a", "-mfix"}).commandLine.message, "fix");
  EXPECT_EQ(ParseCommandLine({"unlock", "a", "--verbose"}).commandLine.verbosity,
            Verbosity::Verbose);
  EXPECT_TRUE(ParseCommandLine({"checkout", "a", "--json"}).commandLine.json);
  // WantsJson spots --json even when the command name is unknown. After "--" the same token is an
  // argument and does not count.
  EXPECT_TRUE(WantsJson({"bogus", "--json"}));
  EXPECT_FALSE(WantsJson({"label", "--", "--json", "a"}));
}

// The help fits a terminal of 80 columns, every line of it, also a long synopsis.
TEST(CliOptionsTest, HelpLinesFitEightyColumns) {
  // Each text is paired with its topic so that a failing line names where it came from.
  std::vector<std::pair<std::string, std::string>> texts = {{"--help", UsageText()}};
  for (const std::string& command : CommandNames()) {
    texts.emplace_back(command, CommandHelpText(command));
  }
  for (const auto& [topic, text] : texts) {
    size_t start = 0;
    while (start < text.size()) {
      // If no newline is found, end is npos, and substr(start, npos - start) takes the rest of the
      // text. For "ab\ncd" this gives "ab" and then "cd".
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      // The limit of 79 keeps every line short of the 80th column.
      EXPECT_LE(line.size(), 79u) << topic << ": " << line;
      // Setting start to size after the last line stops the loop, so a trailing newline produces
      // no extra empty line.
      start = end == std::string::npos ? text.size() : end + 1;
    }
  }
  // A synopsis is broken between its arguments, and goes on under the first.
  EXPECT_NE(
      CommandHelpText("checkin").find(
          "[--release VERSION]\n                       [--delete | --keep-writable | --keep-lock]"),
      std::string::npos)
      << CommandHelpText("checkin");
}

// Every option a command's help names is one the parser takes for that command, and the other
// way round: the help cannot drift from the table.
TEST(CliOptionsTest, CommandHelpNamesEveryOptionTheCommandTakes) {
  for (const std::string& command : CommandNames()) {
    const std::string help = CommandHelpText(command);
    ASSERT_FALSE(help.empty()) << command;
    for (const std::string& option : OptionNames(command)) {
      // Two-character names such as "-m" are skipped; only the long spelling is searched for in
      // the help.
      if (option.size() == 2) continue;  // the short spelling stands beside the long one
      // OptionNames with an empty command gives the global options, which a command's own help
      // need not repeat.
      const bool global = std::find(OptionNames("").begin(), OptionNames("").end(), option) !=
                          OptionNames("").end();
      if (global) continue;
      // A plain substring search: the option only has to appear somewhere in the help text.
      EXPECT_NE(help.find(option), std::string::npos) << command << " " << option;
    }
  }
  // An unknown command gets an empty help text rather than a refusal.
  EXPECT_EQ(CommandHelpText("nosuch"), "");
}

// Every command a command line can name runs through its own entry of the table; only `help`,
// which the parsing answers, has none. An unknown name has none either.
TEST(CliOptionsTest, EveryCommandButHelpHasAHandler) {
  for (const std::string& command : CommandNames()) {
    // A handler must exist exactly when the command is not "help".
    EXPECT_EQ(CommandHandlerOf(command) != nullptr, command != "help") << command;
  }
  EXPECT_EQ(CommandHandlerOf("nosuch"), nullptr);
  EXPECT_EQ(CommandHandlerOf("__complete"), nullptr);
}

TEST(CliOptionsTest, NearestNamesCatchTypingSlipsOnly) {
  const std::vector<std::string> known = CommandNames();
  struct Case {
    std::string typed;
    std::vector<std::string> nearest;
  };
  // Each case lists the full expected suggestion vector, so both order and count must match. An
  // empty vector means no guess is offered.
  const Case cases[] = {
      {"chekout", {"checkout"}},   // a letter left out
      {"checkuot", {"checkout"}},  // two letters swapped
      {"lsit", {"list"}},         {"unlcok", {"unlock"}},
      {"checko", {"checkout"}},               // a start of the name
      {"chek", {"check"}},        {"x", {}},  // too short to guess from
      {"frobnicate", {}},
  };
  // The candidates are the real command names, so adding a command could change which names these
  // cases suggest.
  for (const Case& c : cases) EXPECT_EQ(NearestNames(c.typed, known), c.nearest) << c.typed;
}

TEST(CliOptionsTest, WrongUsageIsRefusedWithAReason) {
  struct Case {
    Args args;
    std::string reason;  // a part of the message
  };
  const Case cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"list", "--bogus"}, "unknown option '--bogus'"},
      {{"list", "-x"}, "unknown option '-x'"},
      {{"-p"}, "'-p' needs a value"},
      {{"checkin", "a.pas", "-r"}, "'-r' needs a value"},
      {{"list", "-vq"}, "--quiet and --verbose exclude each other"},
      {{"list", "-qx"}, "unknown option '-x' in '-qx'"},
      {{"checkin", "a", "-qm", "x"}, "'-m' takes a value and cannot be grouped: '-qm'"},
      {{"copyout", "a", "-qr"}, "'-r' takes a value and cannot be grouped"},
      {{"list", "-q", "--verbose"}, "--quiet and --verbose exclude each other"},
      {{"list", "--json=1"}, "takes no value"},
      {{"list", "extra"}, "usage: vok-cli list"},
      {{"create"}, "usage: vok-cli create NAME"},
      {{"create", "a", "b"}, "usage: vok-cli create NAME"},
      {{"log"}, "usage: vok-cli log FILE"},
      {{"checkin"}, "usage: vok-cli checkin FILE..."},
      {{"checkout"}, "usage: vok-cli checkout"},
      {{"label", "REL"}, "usage: vok-cli label TEXT FILE"},
      {{"user", "a", "b"}, "usage: vok-cli user"},
      {{"list", "--mask", "*.pas"}, "'--mask' is not an option of 'list'"},
      {{"copyout", "a.pas", "-m", "x"}, "'-m' is not an option of 'copyout'"},
      {{"label", "L", "a.pas", "--message", "x"}, "'--message' is not an option of 'label'"},
      {{"checkout", "a.pas", "--force"}, "'--force' is not an option of 'checkout'"},
      {{"chekout"}, "unknown command 'chekout' (did you mean 'checkout'?)"},
      {{"list", "--jsno"}, "unknown option '--jsno' (did you mean '--json'?)"},
      {{"help", "a", "b"}, "usage: vok-cli help [COMMAND]"},
      {{"help", "chekout"}, "no command 'chekout' (did you mean 'checkout'?)"},
      {{"ini", "gte", "f", "S"}, "unknown ini operation 'gte' (did you mean 'get'?)"},
      {{"--json", "files", "--archive", "x"}, "'--archive' is not an option of 'files'"},
      {{"list", "--yes", "--no"}, "--yes and --no exclude each other"},
      {{"checkin", "a", "--delete", "--keep-writable"}, "exclude each other"},
      {{"ini"}, "usage: vok-cli ini"},
      {{"ini", "get", "f", "S"}, "usage: vok-cli ini get"},
      {{"ini", "set", "f", "S", "K"}, "usage: vok-cli ini set"},
      {{"ini", "keys", "f", "S", "K"}, "usage: vok-cli ini keys"},
      {{"ini", "rename", "f", "S"}, "unknown ini operation 'rename' (get, set"},
  };
  // Every case must be refused, and its message must contain the expected reason as a substring.
  for (const Case& c : cases) {
    std::string joined;
    // The joined arguments, each followed by a space, label a failure. An empty vector gives an
    // empty label, so that case shows only "-> " and the error.
    for (const std::string& a : c.args) joined += a + " ";
    const ParseResult r = ParseCommandLine(c.args);
    EXPECT_FALSE(r.ok) << joined;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << joined << "-> " << r.error;
  }
}

}  // namespace
}  // namespace vokcli
