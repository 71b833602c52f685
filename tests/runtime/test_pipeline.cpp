// The bounded, ordered hand-over between threads: items come out in order
// however many threads make them, no more than the bound wait, a failure on
// either side reaches the owner as the first one in order, and a stop wakes
// whichever side is waiting. Also built on its own under AddressSanitizer
// with UndefinedBehaviorSanitizer, and under ThreadSanitizer (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vartu/runtime/pipeline.h"

namespace vartu {
namespace {

using namespace std::chrono_literals;

// Waits up to five seconds for `done`.
template <class F>
bool eventually(F done) {
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(1ms))
    if (done()) return true;
  return done();
}

// A maker of `count` items, item t being t * 3, each a little late by a
// ticket-dependent amount, so that the threads finish them out of order.
std::function<MadeAhead<size_t>::Make()> tripled(size_t count) {
  return [count] {
    return [count](size_t t, size_t& item) {
      if (t >= count) return false;
      for (size_t spin = (t * 7919) % 97; spin; --spin) std::this_thread::yield();
      item = t * 3;
      return true;
    };
  };
}

std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nada)";
}

TEST(Pipeline, ItemsComeOutInOrderHoweverManyThreadsMakeThem) {
  for (size_t threads : {0u, 1u, 3u, 8u}) {
    for (size_t bound : {1u, 2u, 16u}) {
      MadeAhead<size_t> made(bound, threads, tripled(2000));
      size_t n = 0, wrong = 0;
      while (std::optional<size_t> item = made.take()) wrong += *item != 3 * n++;
      EXPECT_EQ(n, 2000u) << threads << " threads, bound " << bound;
      EXPECT_EQ(wrong, 0u) << threads << " threads, bound " << bound;
      EXPECT_FALSE(made.take());
    }
  }

  for (bool ownThread : {false, true}) {
    std::vector<int> used;
    UsedBehind<int> behind(3, ownThread, [&](int& i) {
      if (i % 13 == 0) std::this_thread::yield();
      used.push_back(i);
    });
    for (int i = 0; i < 5000; ++i) ASSERT_TRUE(behind.push(i));
    behind.drain();
    ASSERT_EQ(used.size(), 5000u) << ownThread;
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(used[size_t(i)], i) << ownThread;
  }
}

TEST(Pipeline, NoMoreThanTheBoundWait) {
  // Nobody takes: the makers stop at the bound, and one taken lets one more in.
  std::atomic<size_t> made{0};
  MadeAhead<size_t> ahead(5, 4, [&] {
    return [&](size_t t, size_t& item) {
      ++made;
      item = t;
      return true;
    };
  });
  ASSERT_TRUE(eventually([&] { return made == 5; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(made, 5u);
  EXPECT_EQ(ahead.take(), 0u);
  ASSERT_TRUE(eventually([&] { return made == 6; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(made, 6u);

  // A use that does not finish: the bound counts the item in use, and the
  // hand-over after the bound waits for room.
  std::latch open(1);
  std::atomic<int> pushed{0};
  UsedBehind<int> behind(3, true, [&](int&) { open.wait(); });
  std::thread owner([&] {
    for (int i = 0; i < 10; ++i) {
      behind.push(i);
      ++pushed;
    }
    behind.drain();
  });
  ASSERT_TRUE(eventually([&] { return pushed == 3; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(pushed, 3);
  open.count_down();
  owner.join();
  EXPECT_EQ(pushed, 10);
}

TEST(Pipeline, AMakersFailureComesInItsItemsPlace) {
  for (size_t threads : {0u, 4u}) {
    // Item 40 fails first, item 37 later: 37 is reported, after 0 to 36.
    MadeAhead<size_t> made(8, threads, [] {
      return [](size_t t, size_t& item) {
        if (t == 37) {
          std::this_thread::sleep_for(20ms);
          throw std::runtime_error("falla 37");
        }
        if (t == 40) throw std::runtime_error("falla 40");
        item = t;
        return true;
      };
    });
    size_t n = 0;
    EXPECT_EQ(message([&] {
                while (std::optional<size_t> item = made.take()) ASSERT_EQ(*item, n++);
              }),
              "falla 37")
        << threads;
    EXPECT_EQ(n, 37u) << threads;
    EXPECT_FALSE(made.take()) << threads;
  }

  // The worker that makes a thread's maker fails: the same.
  MadeAhead<int> broken(4, 2, []() -> MadeAhead<int>::Make { throw std::runtime_error("sin memoria"); });
  EXPECT_EQ(message([&] { broken.take(); }), "sin memoria");
}

TEST(Pipeline, AUsersFailureReachesTheOwnerAndLaterItemsAreNotUsed) {
  for (bool ownThread : {false, true}) {
    std::vector<int> used;
    UsedBehind<int> behind(4, ownThread, [&](int& i) {
      if (i == 10) throw std::runtime_error("disco lleno");
      if (i == 12) throw std::runtime_error("otra falla");
      used.push_back(i);
    });
    EXPECT_EQ(message([&] {
                for (int i = 0; i < 1000; ++i) behind.push(i);
              }),
              "disco lleno")
        << ownThread;
    EXPECT_EQ(message([&] { behind.drain(); }), "disco lleno") << ownThread;
    EXPECT_EQ(message([&] { behind.push(2000); }), "disco lleno") << ownThread;
    EXPECT_EQ(used.size(), 10u) << ownThread;
  }

  // The owner of a full pipeline fails while its makers wait for room: it
  // goes, they wake and are joined.
  std::atomic<size_t> made{0};
  EXPECT_EQ(message([&] {
              MadeAhead<size_t> ahead(2, 4, [&] {
                return [&](size_t t, size_t& item) {
                  ++made;
                  item = t;
                  return true;
                };
              });
              ahead.take();
              ASSERT_TRUE(eventually([&] { return made == 3; }));
              throw std::runtime_error("el informe falló");
            }),
            "el informe falló");
}

TEST(Pipeline, AStopWakesTheSideThatWaits) {
  // Full: the makers wait for room; a stop from another thread ends them,
  // and the owner takes nothing more.
  {
    std::atomic<size_t> made{0};
    MadeAhead<size_t> ahead(3, 4, [&] {
      return [&](size_t t, size_t& item) {
        ++made;
        item = t;
        return true;
      };
    });
    ASSERT_TRUE(eventually([&] { return made == 3; }));
    std::thread([&] { ahead.stop(); }).join();
    EXPECT_TRUE(ahead.stopped());
    EXPECT_FALSE(ahead.take());
    EXPECT_EQ(made, 3u);
  }
  // Empty: the owner waits in take while a maker is slow; a stop from
  // another thread wakes it with nothing, and the maker sees the stop.
  {
    std::atomic<bool> sawStop{false};
    MadeAhead<int>* self = nullptr;
    std::latch started(1);
    MadeAhead<int> ahead(3, 1, [&] {
      return [&](size_t, int&) {
        started.wait();
        while (!self->stopped()) std::this_thread::sleep_for(1ms);
        sawStop = true;
        return false;
      };
    });
    self = &ahead;
    started.count_down();
    auto stopper = std::async(std::launch::async, [&] {
      std::this_thread::sleep_for(30ms);
      ahead.stop();
    });
    EXPECT_FALSE(ahead.take());
    stopper.get();
    EXPECT_TRUE(eventually([&] { return sawStop.load(); }));
  }
  // A use that waits and an owner waiting for room: a stop from another
  // thread lets the owner's hand-over return unused; the items waiting are
  // never used.
  {
    std::latch open(1);
    std::atomic<int> used{0};
    std::atomic<bool> inUse{false};
    auto behind = std::make_unique<UsedBehind<int>>(2, true, [&](int&) {
      inUse = true;
      open.wait();
      ++used;
    });
    std::promise<bool> last;
    std::thread owner([&] {
      for (int i = 0; i < 2; ++i) behind->push(i);
      last.set_value(behind->push(2));
    });
    auto answer = last.get_future();
    ASSERT_TRUE(eventually([&] { return inUse.load(); }));
    EXPECT_EQ(answer.wait_for(30ms), std::future_status::timeout);
    behind->stop();
    EXPECT_FALSE(answer.get());
    owner.join();
    open.count_down();
    behind.reset();
    EXPECT_EQ(used, 1);  // the one in use when it stopped
  }
  // Stopped with a reason: the consumer gets it.
  Pipeline<int> pipe(2);
  size_t ticket = 0;
  ASSERT_TRUE(pipe.claim(ticket));
  pipe.put(ticket, 7);
  pipe.stop(std::make_exception_ptr(std::runtime_error("cancelado")));
  pipe.stop(std::make_exception_ptr(std::runtime_error("después")));
  EXPECT_EQ(message([&] { pipe.take(); }), "cancelado");
  EXPECT_FALSE(pipe.claim(ticket));
}

TEST(Pipeline, ItemsGivenBackAreFilledAgain) {
  for (size_t threads : {0u, 2u}) {
    std::atomic<int> reused{0};
    MadeAhead<std::vector<int>> made(4, threads, [&] {
      return [&](size_t t, std::vector<int>& item) {
        if (t >= 200) return false;
        if (item.capacity() >= 100) ++reused;
        item.assign(100, int(t));
        return true;
      };
    });
    size_t n = 0;
    while (std::optional<std::vector<int>> item = made.take()) {
      ASSERT_EQ(item->front(), int(n++));
      made.giveBack(std::move(*item));
    }
    EXPECT_EQ(n, 200u);
    EXPECT_GT(reused, 100) << threads;
  }
}

}  // namespace
}  // namespace vartu
