#include "vartu/runtime/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vartu {

size_t usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? size_t(CPU_COUNT(&set)) : 2;
}

void forEachShared(size_t count, const std::function<void(size_t)>& work, size_t helpers) {
  std::atomic<size_t> next{0};
  std::mutex m;
  std::exception_ptr failure;
  size_t failedAt = count;
  auto run = [&] {
    for (size_t i; (i = next++) < count;) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard l(m);
        // Items go out in order, so every earlier one was already handed
        // out: the failure kept is the first in item order.
        if (i < failedAt) {
          failure = std::current_exception();
          failedAt = i;
        }
        next = count;  // nothing more is handed out
      }
    }
  };
  // Half the cores at most: the report threads beside keep theirs. A short
  // list is not worth a thread.
  const size_t n = count < 16 ? 0 : std::min<size_t>(helpers, std::thread::hardware_concurrency() / 2);
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    try {
      threads.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those started and this one do the rest
    }
  }
  run();
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vartu
