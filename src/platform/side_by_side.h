// Independent calls side by side: on a network share every file-system call waits a round trip,
// and calls about different files need not wait for each other.
#pragma once

#include <cstddef>
#include <functional>

namespace vok {

// Calls work(i) for every i below count, on up to eight threads for a long run (on the calling
// thread alone for a short one, where threads cost more than they save). Returns when every call
// has returned. work must be safe to run side by side for different i, and must not throw.
void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& work);

// Below this many calls RunSideBySide makes no thread.
inline constexpr std::size_t kSideBySideAlone = 16;

}  // namespace vok
