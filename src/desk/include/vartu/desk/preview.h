#pragma once
// The print preview over a run's page files: the pages one under the other
// (or two by two), scrolled through continuously; fit to the width or the
// whole page, or a zoom the user chooses (when the report allows it); and
// printing to a printer of the system or, under "Disco", to the print file.
// Only the pages in view are drawn, so a run of tens of thousands of pages
// opens at once and stays small. A report's preview opens with its first
// page and takes the next ones as they are written, while the run goes on.
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vartu/desk/export.h"
#include "vartu/runtime/process.h"
#include "vartu/runtime/preview.h"

class QAction;
class QComboBox;
class QLabel;
class QPrinter;
class QSpinBox;
class QTimer;

namespace vartu::desk {


// What the user chose to print from the preview: pages `from` to `to` (1 upwards).
struct PrintRequest {
  int from = 1, to = 0;
};

// The pages of a run that still goes on, shared by the run's threads and
// its preview.
struct LivePages {
  std::function<std::string(int)> file;  // of page n, 1 upwards
  std::function<void()> cancel;          // asks the run to stop
  std::atomic<int> written{0};           // page files complete, in page order
  std::mutex reading;                    // held while a page file is read
  bool held = false;                     // under `reading`: the pages change in place, none is read
};

class PageStrip;

class VARTU_DESK_API PreviewWindow : public QWidget {
 public:
  // `done` gets the pages the user chose to print, or nothing, once. With
  // `live`, the pages are those of a run still going on: the count grows as
  // they are written (the request's pages are not used), Cancel stops the
  // run, and complete() gives the finished pages.
  PreviewWindow(const PreviewRequest& request, std::function<void(std::optional<PrintRequest>)> done,
                std::shared_ptr<LivePages> live = nullptr);
  ~PreviewWindow() override;

  int pageCount() const { return live_ ? liveCount_ : static_cast<int>(pages_.size()); }
  // Whether the pages are still those of a run going on.
  bool running() const { return live_ != nullptr; }
  // The finished pages' files; none while the run goes on.
  const std::vector<std::string>& pages() const { return pages_; }
  // The run has ended: its finished pages, numbered, and who gets the
  // user's choice. The view stays where the user had it.
  void complete(const PreviewRequest& request, std::function<void(std::optional<PrintRequest>)> done);
  // Told when the user closes the preview while the run goes on.
  std::function<void()> closedWhileRunning;
  // Goes without an answer: the run it showed failed.
  void abandon();
  // The page at the top of the view, 1 upwards.
  int page() const;
  // Shows the top of page n.
  void setPage(int n);
  // Percent of the natural size; kFitWidth and kFitPage fit the page to
  // the view's width or whole into the view.
  static constexpr int kFitWidth = 0, kFitPage = -1;
  int zoom() const { return zoom_; }
  void setZoom(int percent);
  void zoomIn();
  void zoomOut();
  // Two pages side by side.
  bool facing() const { return facing_; }
  void setFacing(bool on);
  // The current page as drawn; null when it cannot be read.
  QImage pageImage() const;
  // What the view says instead of a page (no pages, a page that cannot be read).
  QString message() const;
  // Qt's print dialog over the preview: the system's printers, or a PDF
  // file (offered always, as the dialog does when no printer is set). A
  // print that fails says why and leaves the preview open; under "Disco"
  // the pages go to the run's print file without a question.
  void print();
  // Whether the window took the place and size the user left the last
  // preview at.
  bool remembered() const { return remembered_; }
  // The PDF file the print dialog proposes when it prints to a file.
  QString pdfProposal;
  // While the run goes on: the window that keeps the keyboard over the
  // pages (the run's progress window).
  QPointer<QWidget> keyboardOwner;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  friend class PageStrip;
  void finish(std::optional<PrintRequest> print);
  void printOn(QPrinter& printer);
  void showPosition();
  void describe(const PreviewRequest& r);  // title and message
  void grow();                             // takes the pages written since
  std::string pageFile(int n) const;
  // Reads page n with a page file's reader; nothing while a run's pages are held.
  template <class T>
  std::optional<T> readPage(int n, T (*read)(const std::string&)) const {
    if (!live_) return read(pages_[static_cast<size_t>(n - 1)]);
    std::lock_guard l(live_->reading);
    if (live_->held) return std::nullopt;
    return read(live_->file(n));
  }
  std::vector<std::string> pages_;
  std::shared_ptr<LivePages> live_;
  int liveCount_ = 0;
  QTimer* liveTimer_ = nullptr;
  QAction* cancelAction_ = nullptr;
  QAction* printAction_ = nullptr;
  std::function<void(std::optional<PrintRequest>)> done_;
  int zoom_ = kFitWidth;
  bool facing_ = false;
  bool allowZoom_ = true;
  PageStrip* strip_ = nullptr;
  QSpinBox* pageBox_ = nullptr;
  QLabel* ofPages_ = nullptr;
  QComboBox* zoomBox_ = nullptr;
  QLabel* message_ = nullptr;
  bool finished_ = false;
  bool remembered_ = false;
  QAction* closeAction_ = nullptr;
  QElapsedTimer shown_;  // since the preview came on screen
};

class VARTU_DESK_API DeskPreview : public PreviewHandler {
 public:
  // Prints what the user chose on the report's own thread; under "Disco"
  // says where the print file was written, and any failure with its reason.
  // A preview that opened while the run went on takes the finished pages;
  // one the user closed then is not shown again.
  bool show(const PreviewRequest& request) override;
  // Opens with the run's first page written, under the run's progress
  // window, and takes the next pages as they are written.
  std::shared_ptr<LivePreview> live(const LiveRequest& request) override;
};

}  // namespace vartu::desk
