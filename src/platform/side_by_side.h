// Independent calls side by side: on a network share every file-system call waits a round trip,
// and calls about different files need not wait for each other.
#pragma once

#include <cstddef>
#include <functional>

namespace vok {

// Below this many calls RunSideBySide makes no thread by default.
inline constexpr std::size_t kSideBySideAlone = 16;

// Calls work(i) for every i below count, on up to eight threads (on the calling thread alone for
// fewer than alone calls, where threads cost more than they save). Returns when every call has
// returned. work must be safe to run side by side for different i, and must not throw.
void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& work,
                   std::size_t alone = kSideBySideAlone);

}  // namespace vok
