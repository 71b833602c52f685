// Work shared out over a few threads: every item once, and a failing item
// reaches the caller instead of ending the program.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "vartu/runtime/parallel.h"

namespace vartu {
namespace {

TEST(Parallel, EveryItemRunsOnceAndAFailureReachesTheCaller) {
  for (size_t count : {0u, 5u, 5000u}) {
    std::vector<std::atomic<int>> runs(count);
    forEachShared(count, [&](size_t i) { ++runs[i]; });
    int wrong = 0;
    for (auto& r : runs) wrong += r != 1;
    EXPECT_EQ(wrong, 0) << count;
  }

  std::vector<std::atomic<int>> runs(5000);
  EXPECT_THROW(forEachShared(runs.size(),
                             [&](size_t i) {
                               ++runs[i];
                               if (i == 100) throw std::runtime_error("falla");
                             }),
               std::runtime_error);
  int twice = 0;
  for (auto& r : runs) twice += r > 1;
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(runs[100], 1);

  // Of several failures, the first in item order is the one thrown.
  try {
    forEachShared(5000, [](size_t i) {
      if (i == 40 || i == 41 || i == 4000) throw std::runtime_error(std::to_string(i));
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "40");
  }
}

}  // namespace
}  // namespace vartu
