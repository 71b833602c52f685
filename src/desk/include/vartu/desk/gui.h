#pragma once
// Crossing from a procedure's thread to the GUI thread. Widgets live only on
// the GUI thread; procedures wait for what the user answers there.
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "vartu/desk/export.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace vartu::desk {

inline bool onGuiThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

#if defined(__SANITIZE_THREAD__)
// Qt's event queue hands a posted job over under a lock of its own, and
// the event that carries it goes with the last of its references, on
// either thread: ThreadSanitizer sees neither (Qt is not built with it).
// Under it the job travels in this wrapper, which tells it of both: the
// job is released once it is in its place in Qt's event (its last move)
// and acquired before it runs; what it did is released after it ran and
// acquired before it goes. What the poster wrote after posting is still
// a race.
struct TsanPostedJob {
  explicit TsanPostedJob(std::function<void()> j) : job(std::move(j)) {}
  TsanPostedJob(TsanPostedJob&& o) noexcept : job(std::move(o.job)) { __tsan_release(&queue); }
  ~TsanPostedJob() {
    __tsan_acquire(&queue);
    __tsan_acquire(this);
  }
  void operator()() {
    __tsan_acquire(&queue);
    job();
    __tsan_release(this);
  }
  std::function<void()> job;
  static inline char queue;
};
#endif

// Runs `job` on the thread of `context` (a widget: the GUI thread) without
// waiting, after the jobs posted before it, unless `context` goes first;
// what the poster wrote before is seen by the job.
inline void postTo(QObject* context, std::function<void()> job) {
#if defined(__SANITIZE_THREAD__)
  QMetaObject::invokeMethod(context, TsanPostedJob(std::move(job)), Qt::QueuedConnection);
#else
  QMetaObject::invokeMethod(context, std::move(job), Qt::QueuedConnection);
#endif
}

// Runs `job` on the GUI thread without waiting, after the jobs posted
// before it.
inline void postToGui(std::function<void()> job) { postTo(QCoreApplication::instance(), std::move(job)); }

// How many times the calling thread has waited for the GUI's answer (a
// dialog, a message box): a key the user pressed before a question was
// not meant for what comes after it.
inline unsigned& questionsAsked() {
  thread_local unsigned n = 0;
  return n;
}

// Starts a piece of GUI work that answers later (a dialog the user fills)
// and waits for its answer. `start` runs on the GUI thread and is handed the
// function that delivers the answer, once. On the GUI thread itself the wait
// runs a local event loop, so that a caller there is not frozen.
template <class T>
T awaitGui(std::function<void(std::function<void(T)>)> start) {
  ++questionsAsked();
  if (onGuiThread()) {
    auto result = std::make_shared<std::optional<T>>();
    QEventLoop loop;
    start([result, &loop](T v) {
      if (!*result) *result = std::move(v);
      loop.quit();
    });
    if (!*result) loop.exec();
    return std::move(**result);
  }
  auto promise = std::make_shared<std::promise<T>>();
  auto answered = std::make_shared<bool>(false);
  std::future<T> future = promise->get_future();
  postToGui([start = std::move(start), promise, answered] {
    start([promise, answered](T v) {
      if (*answered) return;
      *answered = true;
      promise->set_value(std::move(v));
    });
  });
  return future.get();
}

// Runs `job` on the GUI thread and waits for its result.
template <class T>
T onGui(std::function<T()> job) {
  return awaitGui<T>([job = std::move(job)](std::function<void(T)> done) { done(job()); });
}

}  // namespace vartu::desk
