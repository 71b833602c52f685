#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "vartu/runtime/page_sink.h"
#include "vartu/runtime/parallel.h"

namespace vartu {

PageSink::~PageSink() = default;

// Saves pages on a thread of its own, in the order handed over. At most
// kPending pages wait, so a slow disk holds the layout back instead of
// filling memory. The first failure is kept and thrown to the layout's
// thread at its next hand-over or wait; later pages are then dropped.
//
// On one processor the thread could only take turns with the layout, two
// switches a page: there each page is saved as it is handed over, and a
// failure is thrown at once.
class PageFiles::Queue {
 public:
  explicit Queue(PageFiles& owner) : owner_(owner) {
    if (!oneProcessor()) thread_ = std::thread([this] { run(); });
  }
  ~Queue() { stop(); }

  // Pages still waiting are not written.
  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  void submit(std::unique_ptr<page::WmfWriter> page, std::string path) {
    if (!thread_.joinable()) {
      page->save(path, false);
      saved();
      return;
    }
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return error_ || queue_.size() < kPending; });
    rethrow();
    queue_.emplace_back(std::move(page), std::move(path));
    cv_.notify_all();
  }

  void wait() {
    if (!thread_.joinable()) return;
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return error_ || (queue_.empty() && !busy_); });
    rethrow();
  }

  int written() const { return written_.load(std::memory_order_acquire); }

 private:
  static constexpr size_t kPending = 8;

  static bool oneProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1;
  }

  void rethrow() {
    if (error_) std::rethrow_exception(error_);
  }

  void saved() {
    const int n = written_.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (owner_.onWritten) owner_.onWritten(n);
  }

  void run() {
    std::unique_lock l(m_);
    for (;;) {
      cv_.wait(l, [&] { return stop_ || (!queue_.empty() && !error_); });
      if (stop_) return;
      auto [page, path] = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      l.unlock();
      std::exception_ptr failure;
      try {
        page->save(path, false);  // the run's own folder: the file is handed over only when complete
        page.reset();
        saved();
      } catch (...) {
        failure = std::current_exception();
      }
      page.reset();
      l.lock();
      busy_ = false;
      if (failure) {
        error_ = failure;
        queue_.clear();
      }
      cv_.notify_all();
    }
  }

  PageFiles& owner_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::pair<std::unique_ptr<page::WmfWriter>, std::string>> queue_;
  bool busy_ = false, stop_ = false;
  std::exception_ptr error_;
  std::atomic<int> written_{0};
  std::thread thread_;
};

PageFiles::PageFiles() = default;

PageFiles::~PageFiles() {
  queue_.reset();  // pages still waiting are not written
  if (dir_.empty()) return;
  // A long report leaves tens of thousands of page files: removing a file
  // is mostly the kernel freeing it, which goes on side by side.
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (auto it = std::filesystem::directory_iterator(dir_, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    files.push_back(it->path());
  forEachShared(files.size(), [&](size_t i) {
    std::error_code ignored;
    std::filesystem::remove(files[i], ignored);
  });
  folder_.reset();
}

void PageFiles::open() {
  if (folder_) return;
  try {
    folder_ = std::make_unique<RunFolder>(kPageFolderPrefix);
  } catch (const std::runtime_error& e) {
    throw page::IoError(e.what());
  }
  dir_ = folder_->path();
}

namespace {

std::string pageFileIn(const std::string& dir, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "/%06d.wmf", number);
  return dir + name;
}

}  // namespace

std::string PageFiles::fileOf(int number) const { return pageFileIn(dir_, number); }

std::function<std::string(int)> PageFiles::fileNames() const {
  return [dir = dir_](int number) { return pageFileIn(dir, number); };
}

void PageFiles::take(int number, std::unique_ptr<page::WmfWriter> page) {
  if (!folder_) throw std::logic_error("la carpeta de las páginas no está abierta");
  if (stopped_) return;  // the run was dropped
  std::string path = fileOf(number);
  if (!queue_) queue_ = std::make_unique<Queue>(*this);
  queue_->submit(std::move(page), path);
  files_.push_back(std::move(path));
}

void PageFiles::finish() {
  if (queue_) queue_->wait();
}

void PageFiles::cancel() {
  stopped_ = true;
  if (!queue_) return;
  queue_->stop();
  cancelled_ = queue_->written();
  queue_.reset();
  if (files_.size() > static_cast<size_t>(cancelled_)) files_.resize(static_cast<size_t>(cancelled_));
}

int PageFiles::written() const { return queue_ ? queue_->written() : cancelled_; }

}  // namespace vartu
