#include "vartu/runtime/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vartu {

void forEachShared(size_t count, const std::function<void(size_t)>& work, size_t helpers) {
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i; (i = next++) < count;) work(i);
  };
  // Half the cores at most: the report threads beside keep theirs. A short
  // list is not worth a thread.
  const size_t n = count < 16 ? 0 : std::min<size_t>(helpers, std::thread::hardware_concurrency() / 2);
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (size_t i = 0; i < n; ++i) threads.emplace_back(run);
  run();
  for (std::thread& t : threads) t.join();
}

}  // namespace vartu
