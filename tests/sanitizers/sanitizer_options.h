// The settings of a sanitizer build (suppressions, what ends a run), which hold for the
// processes a test starts with an environment of its own as much as for the test.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vok::test {

// Each sanitizer setting of this process's environment, as (name, value).
inline std::vector<std::pair<std::string, std::string>> SanitizerOptions() {
  std::vector<std::pair<std::string, std::string>> options;
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) options.emplace_back(name, value);
  }
  return options;
}

}  // namespace vok::test
