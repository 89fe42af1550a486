// vok-cli: the terminal front end. Supplies the real streams and environment to RunCli.
#include "cli/cli_app.h"
#include "cli/locale_text.h"
#include "platform/system.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

std::optional<std::string> GetEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// A terminal that takes ANSI escape sequences: TERM names one (not "dumb", not unset).
bool AnsiTerminal() {
  const char* term = std::getenv("TERM");
  return term && *term && std::strcmp(term, "dumb") != 0;
}

bool WantsColour() {
  const char* noColour = std::getenv("NO_COLOR");
  return !(noColour && *noColour) && AnsiTerminal();
}

}  // namespace

int main(int argc, char** argv) {
  // Sorting and case-insensitive comparisons follow the user's locale, as in the windows.
  std::setlocale(LC_ALL, "");
  std::ios::sync_with_stdio(false);

  vokcli::CliEnvironment environment;
  vokcli::Console& console = environment.console;
  console.in = &std::cin;
  console.out = &std::cout;
  console.err = &std::cerr;
  // A locale whose character set is not UTF-8: texts cross in its set (locale_text.h).
  const vokcli::LocaleText text(vokcli::LocaleText::CurrentCodeset());
  vokcli::LocaleOutputBuffer outBuffer(text, std::cout.rdbuf());
  vokcli::LocaleOutputBuffer errBuffer(text, std::cerr.rdbuf());
  std::ostream convertedOut(&outBuffer);
  std::ostream convertedErr(&errBuffer);
  if (text.Converts()) {
    console.out = &convertedOut;
    console.err = &convertedErr;
    console.rawOut = &std::cout;
    console.text = &text;
  }
  console.inIsTerminal = ::isatty(STDIN_FILENO) == 1;
  console.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  console.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
  console.colour = console.outIsTerminal && WantsColour();
  console.errIsAnsi = console.errIsTerminal && AnsiTerminal();
  environment.getEnv = GetEnvironment;
  environment.executablePath = vok::ExecutablePath();

  return vokcli::RunCli(std::vector<std::string>(argv + 1, argv + argc), environment);
}
