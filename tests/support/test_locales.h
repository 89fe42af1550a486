// Locales for tests whose results follow the user's locale. A machine often has C.UTF-8 alone;
// the locales the tests need are then generated with localedef into the tests' build tree, once,
// and used through LOCPATH.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace vok::test {

// The variables (LC_ALL, and LOCPATH where the locale had to be generated) under which a child
// process runs in locale, such as "en_US.UTF-8" or "de_DE.ISO-8859-1". nullopt when the locale
// is neither installed nor can be generated (no localedef, or no source for it); why then says
// so, for the message of a skipped test.
std::optional<std::map<std::string, std::string>> LocaleEnvironment(const std::string& locale,
                                                                    std::string& why);

// Makes the locale that LC_ALL names usable by this process: when the system lacks it, it is
// generated as above and LOCPATH set. Call before the program's first comparison of texts (the
// user's locale is read once). Empty when usable (or LC_ALL is unset), else why not.
std::string UseLocaleOfEnvironment();

}  // namespace vok::test
