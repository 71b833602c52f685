#pragma once
// Each thread's connections, one per data library it has used, closed when
// the thread ends. `Shared` is a library's state that outlives its threads'
// use of it: it lists every connection (`all`, under `m`) and closes one in
// `release`.
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace vartu::host::detail {

template <class Shared, class Connection>
class ThreadConnections {
 public:
  ~ThreadConnections() {
    for (auto& e : list_)
      if (auto s = e.owner.lock()) s->release(e.conn);
  }

  // The thread's connection to the library, or nothing yet. Entries of
  // libraries already gone are dropped on the way.
  std::shared_ptr<Connection> find(const std::shared_ptr<Shared>& owner) {
    for (auto& e : list_)
      if (e.owner.lock() == owner) return e.conn;
    list_.erase(std::remove_if(list_.begin(), list_.end(), [](const Entry& e) { return e.owner.expired(); }),
                list_.end());
    return nullptr;
  }

  void add(const std::shared_ptr<Shared>& owner, std::shared_ptr<Connection> c) {
    {
      std::lock_guard l(owner->m);
      owner->all.push_back(c);
    }
    list_.push_back({owner, std::move(c)});
  }

 private:
  struct Entry {
    std::weak_ptr<Shared> owner;
    std::shared_ptr<Connection> conn;
  };
  std::vector<Entry> list_;
};

}  // namespace vartu::host::detail
