#pragma once
// Where the layout engine's finished pages go. The engine hands each page
// over as soon as it is laid out, says when the report is done with them
// and when the run is dropped; what becomes of a page is the sink's.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vartu/runtime/export.h"
#include "vartu/runtime/leftovers.h"
#include "vartu/runtime/page.h"

namespace vartu {

template <class T>
class UsedBehind;

class VARTU_RUNTIME_API PageSink {
 public:
  virtual ~PageSink();
  // Before the first page. Throws page::IoError when pages cannot be kept.
  virtual void open() {}
  // A finished page, numbered 1 upwards in layout order. Throws
  // page::IoError when this page or an earlier one could not be kept.
  virtual void take(int number, std::unique_ptr<page::WmfWriter> page) = 0;
  // Every page handed over is kept. Throws page::IoError when one could not be.
  virtual void finish() = 0;
  // The run stops here: what is not kept yet is dropped. Never throws.
  virtual void cancel() = 0;
};

// The run folders that hold a report's pages while it runs, in the
// system's temporary folder; a start sweeps those whose owner is gone.
inline constexpr const char* kPageFolderPrefix = "vartu-pages";

// The pages as page files in a folder of the run's own (NNNNNN.wmf), saved
// on a thread of the sink's own while the next page is laid out, at most a
// few pages behind, so that memory stays flat however long the report is.
// The folder and what is left in it go with the sink.
class VARTU_RUNTIME_API PageFiles final : public PageSink {
 public:
  PageFiles();
  ~PageFiles() override;
  PageFiles(const PageFiles&) = delete;
  PageFiles& operator=(const PageFiles&) = delete;

  void open() override;  // makes the folder
  void take(int number, std::unique_ptr<page::WmfWriter> page) override;
  void finish() override;
  void cancel() override;

  // The page files in page order: every one handed over, all of them
  // complete once finish returned; after a cancel, those that were.
  const std::vector<std::string>& files() const { return files_; }
  // The file page `number` is written to, once open.
  std::string fileOf(int number) const;
  // The same as a function of its own, for any thread, that outlives the sink.
  std::function<std::string(int)> fileNames() const;
  // Forgets the list; the files stay until the sink goes.
  void clear() { files_.clear(); }
  // How many page files are complete, in page order (the layout's thread).
  int written() const;
  // Told each time a page file is complete, with how many are, on the
  // thread that wrote it. Set before the first page.
  std::function<void(int written)> onWritten;

 private:
  struct Pending;
  std::string dir_;
  std::unique_ptr<RunFolder> folder_;
  std::vector<std::string> files_;
  std::unique_ptr<UsedBehind<Pending>> saver_;  // started with the first page
  std::atomic<int> written_{0};
  bool stopped_ = false;
};

}  // namespace vartu
