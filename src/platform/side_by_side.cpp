/*
 * Runs work(0) to work(count-1) on the calling thread plus up to seven helpers, each claiming the
 * next index from a shared atomic counter, then joins them.
 */
#include "platform/side_by_side.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vok {

void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& work,
                   std::size_t alone) {
  // Fewer than two calls never pay for a thread.
  if (count < std::max<std::size_t>(alone, 2)) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> workers;
  // Starts at 1 because the caller runs too: count 20 adds seven threads.
  for (std::size_t t = 1; t < std::min<std::size_t>(8, count); ++t) workers.emplace_back(run);
  run();
  for (std::thread& worker : workers) worker.join();
}

}  // namespace vok
