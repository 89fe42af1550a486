#include "support/test_locales.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#ifndef VOK_TEST_HELPER_DIR
#error "VOK_TEST_HELPER_DIR names the tests' build directory"
#endif

namespace vok::test {
namespace {

// Where generated locales are kept, one directory per locale.
std::string GeneratedLocales() {
  return std::string(VOK_TEST_HELPER_DIR) + "/locales";
}

// Whether locale loads with the given LOCPATH (empty: the system's own locales).
bool Loads(const std::string& locale, const std::string& locpath) {
  const char* old = std::getenv("LOCPATH");
  const std::string saved = old ? old : "";
  if (locpath.empty()) {
    ::unsetenv("LOCPATH");
  } else {
    ::setenv("LOCPATH", locpath.c_str(), 1);
  }
  const locale_t l = ::newlocale(LC_ALL_MASK, locale.c_str(), static_cast<locale_t>(0));
  if (l) ::freelocale(l);
  if (old) {
    ::setenv("LOCPATH", saved.c_str(), 1);
  } else {
    ::unsetenv("LOCPATH");
  }
  return l != static_cast<locale_t>(0);
}

// Runs localedef for locale ("<source>.<charmap>") into dir; true when it exited.
bool RunLocaledef(const std::string& locale, const std::string& dir) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string::npos) return false;
  std::vector<std::string> args = {
      "localedef", "-i", locale.substr(0, dot), "-f", locale.substr(dot + 1), dir};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // localedef exits 1 when it only warned; whether the locale loads decides.
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

// The LOCPATH under which locale loads: the environment's ("" when unset) where the locale is
// found as things are, else the generated locales' directory, for one generated now or before;
// nullopt when neither.
std::optional<std::string> LocalePath(const std::string& locale, std::string& why) {
  const char* current = std::getenv("LOCPATH");
  if (Loads(locale, current ? current : "")) return std::string(current ? current : "");
  // The C library remembers a locale it did not find in a directory: the generated one is
  // looked for there only once it stands.
  const std::string base = GeneratedLocales();
  const std::string place = base + "/" + locale;
  std::error_code ec;
  if (!std::filesystem::exists(place, ec)) {
    std::filesystem::create_directories(base, ec);
    // Generated beside its place and renamed into it, so that tests running side by side never
    // see half a locale (the loser of a race removes its own copy).
    const std::string staging = base + "/.new-" + locale + "-" + std::to_string(::getpid());
    std::filesystem::remove_all(staging, ec);
    if (!RunLocaledef(locale, staging)) {
      why = "the locale " + locale + " is not installed and localedef could not be run";
      std::filesystem::remove_all(staging, ec);
      return std::nullopt;
    }
    if (::rename(staging.c_str(), place.c_str()) != 0) std::filesystem::remove_all(staging, ec);
  }
  if (std::filesystem::exists(place, ec) && Loads(locale, base)) return base;
  why = "the locale " + locale +
        " is not installed and localedef could not generate it (is the package 'locales' "
        "installed?)";
  return std::nullopt;
}

}  // namespace

std::optional<std::map<std::string, std::string>> LocaleEnvironment(const std::string& locale,
                                                                    std::string& why) {
  const std::optional<std::string> path = LocalePath(locale, why);
  if (!path) return std::nullopt;
  std::map<std::string, std::string> env = {{"LC_ALL", locale}};
  if (!path->empty()) env["LOCPATH"] = *path;
  return env;
}

std::string UseLocaleOfEnvironment() {
  const char* wanted = std::getenv("LC_ALL");
  if (!wanted || !*wanted) return {};
  std::string why;
  const std::optional<std::string> path = LocalePath(wanted, why);
  if (!path) return why;
  if (!path->empty()) ::setenv("LOCPATH", path->c_str(), 1);
  return {};
}

}  // namespace vok::test
