/*
 * Drives a report from Init to Kill on the thread that calls Run. Each timer event gives the
 * record process one slice of time; the end of the view, a cancel or a failure sets done_ and ends
 * the loop. Response holds the outcome, and AskPreview then passes the page files to the preview
 * or the printer. Setup must come before Run, which works through the pointers it stores.
 */
#include "vartu/runtime/report_manager.h"

#include <algorithm>

#include "vartu/runtime/page.h"

namespace vartu {

ReportManager::~ReportManager() = default;

void ReportManager::Setup(WindowModel* window, ProcessClass* process, ReportEngine* engine, PageFiles* pages,
                          PrintPreviewClass* preview) {
  window_ = window;
  process_ = process;
  engine_ = engine;
  pages_ = pages;
  preview_ = preview;
}

int ReportManager::Init() { return LevelBenign; }
int ReportManager::Kill() {
  if (process_) process_->Kill();
  return LevelBenign;
}
int ReportManager::Run(int, int) { return RequestCancelled; }
int ReportManager::OpenReport() { return LevelBenign; }

int ReportManager::Run() {
  done_ = false;
  int started;
  try {
    started = Init();
  } catch (const std::exception& e) {
    // A start that fails part-way still closes what it had opened.
    if (!errors_) {
      // With no error manager to report through, the exception goes on to the caller once Kill has
      // run.
      Response = RequestCancelled;
      Kill();
      throw;
    }
    fail(e);
    // Init threw before giving a level; this one leads to the Kill and return below.
    started = LevelFatal;
  }
  if (started != LevelBenign) {
    Response = RequestCancelled;
    Kill();
    return Response;
  }
  try {
    if (OpenReport() != LevelBenign) {
      Response = RequestCancelled;
    } else {
      openLivePreview();
      while (!done_) {
        WindowEvent e = window_->wait();
        TakeWindowEvent(e);
      }
      // A cancel given while the last records were read still counts:
      // nothing of the run is published yet.
      while (Response == RequestCompleted) {
        std::optional<WindowEvent> e = window_->poll();
        if (!e) break;
        // Timer events are dropped here: a tick would call Process again after the view's end. A
        // cancel changes Response, which ends this loop.
        if (e->code != EventCode::Timer) TakeWindowEvent(*e);
      }
      // The flag is otherwise read only at the start of a tick, so a request made during the last
      // slice would be missed.
      if (Response == RequestCompleted && cancelAsked_->load()) Response = RequestCancelled;
    }
  } catch (const std::exception& e) {
    fail(e);
  }
  try {
    // Reached after a cancel or a failure too, so an override that depends on the outcome must
    // look at Response.
    AskPreview();
  } catch (const std::exception& e) {
    fail(e);
  }
  // A preview opened while the run went on and not shown its pages goes.
  if (preview_) preview_->DropLive();
  Kill();
  return Response;
}

void ReportManager::fail(const std::exception& e) {
  Failed = true;
  Response = RequestCancelled;
  done_ = true;
  std::string fileError;
  // Only a RunError carries the system's text; for other exceptions fileError stays empty.
  if (auto* r = dynamic_cast<const RunError*>(&e)) fileError = r->fileError;
  if (errors_ && !dynamic_cast<const RunStopped*>(&e)) errors_->ThrowFile(e.what(), fileError);
}

int ReportManager::TakeWindowEvent(const WindowEvent& e) {
  switch (e.code) {
    case EventCode::Timer: {
      if (cancelAsked_->load()) {  // from the preview that shows the pages so far
        Response = RequestCancelled;
        done_ = true;
        break;
      }
      auto until = std::chrono::steady_clock::now() + Slice;
      if (!process_->Process(until)) {
        engine_->endGroups();
        engine_->finish();
        // Completion is set only here, once the view has ended and the engine has finished without
        // throwing.
        Response = RequestCompleted;
        done_ = true;
      }
      // Told before display(), so that the adapter has the new figures when it shows the change.
      window_->showProgress({process_->recordsDone(), engine_ ? engine_->pageNumber() : 0});
      window_->display();
      break;
    }
    case EventCode::Accepted:
      // 0 means that no cancel control was set; without that test an Accepted event with feq 0
      // would cancel the run.
      if (e.feq == cancelFeq_ && cancelFeq_ != 0) {
        Response = RequestCancelled;
        done_ = true;
      }
      break;
    case EventCode::CloseWindow:
    case EventCode::CloseDown:
      Response = RequestCancelled;
      done_ = true;
      break;
    default: break;
  }
  return LevelBenign;
}

void ReportManager::openLivePreview() {
  // Cleared before the early return, so a request left from an earlier Run cannot cancel this one.
  cancelAsked_->store(false);
  if (!preview_ || !pages_ || SkipPreview) return;
  std::shared_ptr<LivePreview> live =
      preview_->OpenLive(Zoom, errors_ ? errors_->GetProcedureName() : std::string(), pages_->fileNames(),
                         [asked = cancelAsked_] { asked->store(true); });
  if (!live) return;
  // Held weakly, so the page files do not keep a dropped preview alive; lock() keeps it alive for
  // the length of the call.
  pages_->onWritten = [weak = std::weak_ptr<LivePreview>(live)](int written) {
    if (auto l = weak.lock()) l->written(written);
  };
}

int ReportManager::AskPreview() {
  if (!engine_ || !engine_->isOpen()) return LevelBenign;
  engine_->endPage();
  // A local copy of the names, because clear() comes before they are shown or printed.
  const std::vector<std::string> pages = pages_ ? pages_->files() : std::vector<std::string>{};
  if (pages_) pages_->clear();
  if (!pages.empty()) {
    // SkipPreview is tested first, so the pages go to the printer without Display. With neither
    // SkipPreview nor a preview, nothing is printed.
    bool print = SkipPreview ||
                 (preview_ && preview_->Display(pages, Zoom, errors_ ? errors_->GetProcedureName() : std::string()));
    if (print) Printer::instance().print(pages);
  }
  return LevelBenign;
}

}  // namespace vartu
