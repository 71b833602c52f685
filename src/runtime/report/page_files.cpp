#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "vartu/runtime/page_sink.h"
#include "vartu/runtime/parallel.h"
#include "vartu/runtime/pipeline.h"

namespace vartu {

PageSink::~PageSink() = default;

// A page waiting to be saved, and its file.
struct PageFiles::Pending {
  std::unique_ptr<page::WmfWriter> page;
  std::string path;
};

namespace {

// Pages waiting or being saved at most, so that a slow disk holds the
// layout back instead of filling memory.
constexpr size_t kPending = 8;

}  // namespace

PageFiles::PageFiles() = default;

PageFiles::~PageFiles() {
  saver_.reset();  // pages still waiting are not written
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
  // Saved on a thread of the sink's own, in the order handed over; the
  // first failure is thrown to the layout's thread at its next hand-over or
  // at finish, and no later page is saved. On one processor the thread
  // could only take turns with the layout, two switches a page: there each
  // page is saved as it is handed over.
  if (!saver_)
    saver_ = std::make_unique<UsedBehind<Pending>>(kPending, usableProcessors() > 1, [this](Pending& p) {
      p.page->save(p.path, false);  // the run's own folder: the file is handed over only when complete
      p.page.reset();
      const int n = written_.fetch_add(1, std::memory_order_acq_rel) + 1;
      if (onWritten) onWritten(n);
    });
  saver_->push(Pending{std::move(page), path});
  files_.push_back(std::move(path));
}

void PageFiles::finish() {
  if (saver_) saver_->drain();
}

void PageFiles::cancel() {
  stopped_ = true;
  saver_.reset();  // the page being saved is finished, those waiting are not
  const auto kept = static_cast<size_t>(written());
  if (files_.size() > kept) files_.resize(kept);
}

int PageFiles::written() const { return written_.load(std::memory_order_acquire); }

}  // namespace vartu
