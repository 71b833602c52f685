/*
 * Keeps rows in two kinds of queue. The classification queue copies rows between its entries and a
 * set of field variables: callers fill the fields and add, or get a row, change the fields and put
 * it back. It exists once per thread, while the host queue is shared by all threads and locks a
 * mutex in each operation.
 */
#include "vartu/host/queue.h"

#include <algorithm>

namespace vartu::host {

// This order fixes the position of each value in an entry; the sort key constants 5 and 6 rely on
// it.
ClassificationQueue::ClassificationQueue()
    : fields_{&CNS, &CLASIFICA, &DESDE, &HASTA, &CAMPO, &ORDEN_CNS, &ORDEN_NOMBRE, &PORCIA, &PROMPT} {}

Var* ClassificationQueue::field(std::string_view name) {
  const std::string wanted = upper(name);
  for (Var* v : fields_)
    if (upper(v->name()) == wanted) return v;
  return nullptr;
}

ClassificationQueue::Entry ClassificationQueue::take() const {
  Entry e;
  e.reserve(fields_.size());
  for (const Var* v : fields_) e.push_back(v->get());
  return e;
}

void ClassificationQueue::give(const Entry& e) {
  // Expects one value per field, in the order take() stored them.
  for (size_t i = 0; i < fields_.size(); ++i) fields_[i]->set(e[i]);
}

void ClassificationQueue::free() {
  entries_.clear();
  current_ = 0;
}

void ClassificationQueue::clearBuffer() {
  for (Var* v : fields_) v->clear();
}

void ClassificationQueue::add() { entries_.push_back(take()); }

// Field positions of the sort key in an entry.
constexpr size_t kOrderCns = 5, kOrderName = 6;

// Compares numbers first, then text: (2, "B") precedes (10, "A").
bool ClassificationQueue::before(const Entry& a, const Entry& b) {
  const double ca = a[kOrderCns].number, cb = b[kOrderCns].number;
  if (ca != cb) return ca < cb;
  return a[kOrderName].text < b[kOrderName].text;
}

void ClassificationQueue::addSorted() {
  Entry e = take();
  // The search needs rows already in key order. Equal keys go after existing ones, keeping
  // insertion order.
  auto at = std::upper_bound(entries_.begin(), entries_.end(), e, before);
  entries_.insert(at, std::move(e));
}

// Positions count from 1. On a failed call the fields and the current row stay unchanged.
bool ClassificationQueue::get(size_t position) {
  if (position < 1 || position > entries_.size()) return false;
  give(entries_[position - 1]);
  current_ = position;
  return true;
}

bool ClassificationQueue::put() {
  if (current_ < 1 || current_ > entries_.size()) return false;
  entries_[current_ - 1] = take();
  return true;
}

void ClassificationQueue::sort() {
  std::stable_sort(entries_.begin(), entries_.end(), before);
  // Rows may have moved, so put() refuses until another get().
  current_ = 0;
}

ClassificationQueue& QCL() {
  thread_local ClassificationQueue queue;
  return queue;
}

size_t HostQueue::records() const {
  std::lock_guard l(m_);
  return entries_.size();
}

void HostQueue::add(std::vector<Value> entry) {
  std::lock_guard l(m_);
  entries_.push_back(std::move(entry));
}

void HostQueue::free() {
  std::lock_guard l(m_);
  entries_.clear();
}

HostQueue& QCN() {
  static HostQueue queue;
  return queue;
}

}  // namespace vartu::host
