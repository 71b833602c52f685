#pragma once
// Items made on some threads and used on another, in order, a bounded
// number at a time: the page files saved behind the layout, the rows a
// cursor reads ahead, the print file's pages made ready on several threads.
//
// `Pipeline` is the hand-over itself. Items are numbered by tickets 0, 1,
// 2... in the order the consumer sees them. A producer claims a ticket,
// waiting while `bound` items are in flight (claimed and not yet released
// by the consumer: memory stays flat however long the run), makes the item
// and puts it under its ticket; several producers may make items at once
// and finish them in any order, the consumer still takes them by ticket.
//   - The input ends at a ticket (`end`): the consumer takes the items
//     before it, then nothing.
//   - A producer that fails hands in its exception for its ticket (`fail`):
//     the consumer takes the items before it, then gets that exception, then
//     nothing; of several failures the one first in order is reported, and
//     no ticket past it is handed out.
//   - `stop` ends it from either side, or from another thread: producers
//     waiting for room and a consumer waiting for an item wake, no ticket is
//     handed out, items waiting are never taken. A stop may give its reason
//     (the consumer's failure); the first one given is kept, and thrown by
//     `take`.
//
// `MadeAhead` and `UsedBehind` own the threads of the two usual shapes, join
// them when they go, and make or use the items on the owner's thread
// instead when given no thread, or when the system has none to give (on one
// processor a second thread only takes turns with the first, two switches
// an item).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vartu {

template <class T>
class Pipeline {
 public:
  explicit Pipeline(size_t bound) : ring_(std::max<size_t>(bound, 1)) {}
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  size_t bound() const { return ring_.size(); }

  // ---- Producers

  // The next ticket, waiting for room; false once stopped or ended. An item
  // given back (`giveBack`) is moved into `*spare`, when one is asked for
  // and there is one, for the producer to fill again.
  bool claim(size_t& ticket, T* spare = nullptr) {
    std::unique_lock l(m_);
    room_.wait(l, [&] { return stopped_ || claimed_ >= end_ || claimed_ - released_ < ring_.size(); });
    if (stopped_ || claimed_ >= end_) return false;
    ticket = claimed_++;
    if (spare && !spares_.empty()) {
      *spare = std::move(spares_.back());
      spares_.pop_back();
    }
    return true;
  }

  // The item of `ticket`; dropped if the pipeline was stopped or ended
  // before it.
  void put(size_t ticket, T item) {
    bool wake = false;
    {
      std::lock_guard l(m_);
      if (stopped_ || ticket >= end_) return;
      Slot& s = ring_[ticket % ring_.size()];
      s.item.emplace(std::move(item));
      wake = ticket == taken_;
    }
    if (wake) ready_.notify_one();
  }

  // `ticket` failed with `error`: the consumer gets it in the item's place.
  void fail(size_t ticket, std::exception_ptr error) {
    {
      std::lock_guard l(m_);
      if (stopped_ || ticket >= end_) return;
      ring_[ticket % ring_.size()].failure = std::move(error);
      end_ = ticket + 1;
    }
    wakeAll();
  }

  // The input ends at `ticket`: no item there or after it.
  void end(size_t ticket) {
    {
      std::lock_guard l(m_);
      if (ticket >= end_) return;
      end_ = ticket;
    }
    wakeAll();
  }

  // ---- The consumer

  // The next item in order, waiting for it; nothing once the input ended
  // or the pipeline was stopped. Throws a producer's failure in its item's
  // place, and the reason of a stop. The item's place is free again at
  // once, or, with `release` false, only at `release()`, so that the bound
  // counts the item while the consumer works on it too.
  std::optional<T> take(bool release = true) {
    std::optional<T> out;
    std::exception_ptr failure;
    bool idle = false;
    {
      std::unique_lock l(m_);
      Slot& s = ring_[taken_ % ring_.size()];
      ready_.wait(l, [&] { return stopped_ || taken_ >= end_ || s.item || s.failure; });
      if (stopped_) {
        if (reason_) std::rethrow_exception(reason_);
        return std::nullopt;
      }
      if (taken_ >= end_) return std::nullopt;
      ++taken_;
      failure = std::exchange(s.failure, nullptr);
      out.swap(s.item);
      if (release || failure) {
        released_ = taken_;
        idle = released_ == claimed_;
      }
    }
    if (release || failure) room_.notify_one();
    if (idle) idle_.notify_all();
    if (failure) std::rethrow_exception(failure);
    return out;
  }

  // The item taken last is done with (after `take(false)`).
  void release() {
    bool idle = false;
    {
      std::lock_guard l(m_);
      released_ = taken_;
      idle = released_ == claimed_;
    }
    room_.notify_one();
    if (idle) idle_.notify_all();
  }

  // An item taken and done with, for a producer to fill again instead of
  // making a new one (`claim`); kept only while fewer than the bound wait.
  void giveBack(T item) {
    std::lock_guard l(m_);
    if (spares_.size() < ring_.size()) spares_.push_back(std::move(item));
  }

  // Waits until every item put has been taken and released, or the
  // pipeline stopped.
  void waitIdle() {
    std::unique_lock l(m_);
    idle_.wait(l, [&] { return stopped_ || released_ == claimed_; });
  }

  // ---- Either side

  void stop(std::exception_ptr reason = nullptr) {
    {
      std::lock_guard l(m_);
      if (!reason_) reason_ = std::move(reason);
      stopped_ = true;
    }
    wakeAll();
  }

  // Without a lock: a maker may ask it often.
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

  // The reason the pipeline was stopped with, if any.
  std::exception_ptr reason() const {
    std::lock_guard l(m_);
    return reason_;
  }

 private:
  struct Slot {
    std::optional<T> item;
    std::exception_ptr failure;
  };

  void wakeAll() {
    room_.notify_all();
    ready_.notify_all();
    idle_.notify_all();
  }

  mutable std::mutex m_;
  std::condition_variable room_, ready_, idle_;
  std::vector<Slot> ring_;  // ticket t in ring_[t % bound]
  std::vector<T> spares_;
  size_t claimed_ = 0, taken_ = 0, released_ = 0;
  size_t end_ = size_t(-1);
  std::atomic<bool> stopped_{false};  // changed under m_
  std::exception_ptr reason_;
};

// Items made ahead on `threads` threads of their own and taken in order by
// the owner. `worker` is called once on each thread (or, with no thread,
// once here, on the owner's) and gives that thread's maker:
// `make(ticket, item)` fills `item` (a new one, or one given back) with the
// item of `ticket`, or answers false when the input ends there. A maker
// that throws ends the input at its ticket, and `take` throws it there.
// Going, it stops the makers and joins them; an item being made is
// finished first, so a maker should look at `stopped()` in a long one.
template <class T>
class MadeAhead {
 public:
  using Make = std::function<bool(size_t ticket, T& item)>;

  MadeAhead(size_t bound, size_t threads, const std::function<Make()>& worker) : pipe_(bound) {
    if (threads == 0) {
      alone_ = worker();
      return;
    }
    threads_.reserve(threads);
    try {
      for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this, worker] { run(worker); });
    } catch (const std::system_error&) {
      if (threads_.empty()) {
        alone_ = worker();  // no thread to be had: made here
      }
    }
  }
  ~MadeAhead() {
    pipe_.stop();
    for (std::thread& t : threads_) t.join();
  }
  MadeAhead(const MadeAhead&) = delete;
  MadeAhead& operator=(const MadeAhead&) = delete;

  // The next item, or nothing at the end or once stopped.
  std::optional<T> take() {
    if (!alone_) return pipe_.take();
    if (aloneDone_ || pipe_.stopped()) return std::nullopt;
    T item = std::exchange(spare_, T{});
    aloneDone_ = true;  // a maker that throws ends the input
    if (!alone_(next_, item)) return std::nullopt;
    aloneDone_ = false;
    ++next_;
    return item;
  }

  void giveBack(T item) {
    if (alone_) spare_ = std::move(item);
    else pipe_.giveBack(std::move(item));
  }

  // From any thread.
  void stop() { pipe_.stop(); }
  bool stopped() const { return pipe_.stopped(); }

 private:
  void run(const std::function<Make()>& worker) {
    Make make;
    size_t ticket = 0;
    T item{};
    while (pipe_.claim(ticket, &item)) {
      std::exception_ptr failure;
      try {
        if (!make) make = worker();
        if (!make(ticket, item)) {
          pipe_.end(ticket);
          return;
        }
      } catch (...) {
        failure = std::current_exception();
      }
      // Handed over once this thread's hold on the exception is gone, so
      // that the consumer's is the last.
      if (failure) {
        pipe_.fail(ticket, std::move(failure));
        return;
      }
      pipe_.put(ticket, std::move(item));
      item = T{};
    }
  }

  Pipeline<T> pipe_;
  std::vector<std::thread> threads_;
  Make alone_;  // with no thread: the owner's own maker
  size_t next_ = 0;
  bool aloneDone_ = false;
  T spare_{};
};

// Items handed over by the owner and used, in order, on a thread of its
// own (or, with no thread, at once on the owner's). `bound` items at most
// are waiting or in use: a slow use holds the owner back. The first failure
// of `use` is thrown to the owner at its next hand-over or `drain`; items
// after it are never used. Going, it uses no item still waiting (the one in
// use is finished) and joins its thread.
template <class T>
class UsedBehind {
 public:
  using Use = std::function<void(T&)>;

  UsedBehind(size_t bound, bool ownThread, Use use) : pipe_(bound), use_(std::move(use)) {
    if (!ownThread) return;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // no thread to be had: used here
    }
  }
  ~UsedBehind() {
    pipe_.stop();
    if (thread_.joinable()) thread_.join();
  }
  UsedBehind(const UsedBehind&) = delete;
  UsedBehind& operator=(const UsedBehind&) = delete;

  // Hands `item` over, waiting for room. False once stopped without a
  // failure; throws the first failure.
  bool push(T item) {
    if (!thread_.joinable()) {
      if (failure_) std::rethrow_exception(failure_);
      if (pipe_.stopped()) return false;
      try {
        use_(item);
      } catch (...) {
        failure_ = std::current_exception();
        throw;
      }
      return true;
    }
    size_t ticket = 0;
    if (!pipe_.claim(ticket)) {
      if (std::exception_ptr e = pipe_.reason()) std::rethrow_exception(e);
      return false;
    }
    pipe_.put(ticket, std::move(item));
    return true;
  }

  // Waits until every item handed over has been used; throws the first
  // failure.
  void drain() {
    if (!thread_.joinable()) {
      if (failure_) std::rethrow_exception(failure_);
      return;
    }
    pipe_.waitIdle();
    if (std::exception_ptr e = pipe_.reason()) std::rethrow_exception(e);
  }

  void stop() { pipe_.stop(); }

 private:
  void run() {
    try {
      while (std::optional<T> item = pipe_.take(false)) {
        std::exception_ptr failure;
        try {
          use_(*item);
        } catch (...) {
          failure = std::current_exception();
        }
        if (failure) {
          pipe_.stop(std::move(failure));
          return;
        }
        item.reset();  // gone before its place is free
        pipe_.release();
      }
    } catch (...) {
      // stopped with a reason: the owner has it
    }
  }

  Pipeline<T> pipe_;
  Use use_;
  std::exception_ptr failure_;  // with no thread
  std::thread thread_;
};

}  // namespace vartu
