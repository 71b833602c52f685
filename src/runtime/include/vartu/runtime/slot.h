#pragma once
// A process-wide place for one object a host installs (the toolkit, the
// message sink, the preview, the data library, the services). It hands out
// owning references: a call that took the object keeps it alive until it
// returns, even when the host puts another one in its place meanwhile.
#include <atomic>
#include <memory>

namespace vartu {

template <class T>
class Slot {
 public:
  std::shared_ptr<T> get() const { return p_.load(std::memory_order_acquire); }
  // Puts `next` in place and answers the one it replaces; that one goes
  // when its last holder lets it go.
  std::shared_ptr<T> exchange(std::shared_ptr<T> next) {
    return p_.exchange(std::move(next), std::memory_order_acq_rel);
  }

 private:
  std::atomic<std::shared_ptr<T>> p_;
};

}  // namespace vartu
