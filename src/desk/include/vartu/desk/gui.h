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

namespace vartu::desk {

inline bool onGuiThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs `job` on the GUI thread without waiting.
inline void postToGui(std::function<void()> job) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
}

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
