// Splits a fuzzer's bytes into the pieces a target needs, the same way on every run, so that an
// input kept as a regression case replays exactly what the fuzzer ran.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vok::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // One byte, 0 when none is left.
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // Two bytes, little end first.
  std::size_t Short() {
    const std::size_t low = Byte();
    return low | static_cast<std::size_t>(Byte()) << 8;
  }
  // At most n bytes.
  std::string Take(std::size_t n) {
    if (n > rest_.size()) n = rest_.size();
    std::string out(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return out;
  }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// Stops the run with a message naming the broken promise (a finding for the fuzzer, a failed
// test in a replay).
[[noreturn]] void Fail(const std::string& what);

}  // namespace vok::fuzz

#define VOK_FUZZ_CHECK(cond, what)                                      \
  do {                                                                  \
    if (!(cond)) ::vok::fuzz::Fail(std::string(#cond) + ": " + (what)); \
  } while (0)
