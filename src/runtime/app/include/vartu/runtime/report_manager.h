#pragma once
// The report manager: drives a report's record process, layout engine and
// previewer from its progress window's timer.
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>

#include "vartu/runtime/engine.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/export.h"
#include "vartu/runtime/preview.h"
#include "vartu/runtime/printer.h"
#include "vartu/runtime/process.h"
#include "vartu/runtime/window.h"

namespace vartu {

class VARTU_RUNTIME_API ReportManager {
 public:
  virtual ~ReportManager();

  virtual int Init();
  virtual int Kill();
  // Runs the whole report: Init, the record loop while the progress window
  // is open, AskPreview and Kill. Answers the response.
  int Run();
  // Calls procedure `number` of the manager with a request; reports call none.
  virtual int Run(int number, int request);
  virtual int TakeWindowEvent(const WindowEvent& e);
  virtual int AskPreview();
  virtual int OpenReport();

  // Set up by the procedure before Run; the engine hands its pages to `pages`.
  void Setup(WindowModel* window, ProcessClass* process, ReportEngine* engine, PageFiles* pages,
             PrintPreviewClass* preview);
  void SetErrors(ErrorClass* e) { errors_ = e; }
  void AddTranslator(TranslatorClass* t) { translator_ = t; }
  void SetCancelControl(int feq) { cancelFeq_ = feq; }

  int Request = 0;
  int Response = 0;
  // Set when the run ended on an error (reported through the error manager).
  bool Failed = false;
  bool SkipPreview = false;
  int Zoom = 0;
  // Time slice of one timer tick: as many records as fit in it are read,
  // so that the window stays responsive and the report runs at full speed.
  std::chrono::milliseconds Slice{100};

 protected:
  WindowModel* window_ = nullptr;
  ProcessClass* process_ = nullptr;
  ReportEngine* engine_ = nullptr;
  PageFiles* pages_ = nullptr;
  PrintPreviewClass* preview_ = nullptr;
  ErrorClass* errors_ = nullptr;
  TranslatorClass* translator_ = nullptr;
  int cancelFeq_ = 0;
  bool done_ = false;
  // Set from any thread by a preview that shows the pages while the run goes on.
  std::shared_ptr<std::atomic<bool>> cancelAsked_ = std::make_shared<std::atomic<bool>>(false);
  void fail(const std::exception& e);
  // Opens the host's preview with the first page written, when it has one
  // that shows pages while the run goes on.
  void openLivePreview();
};

}  // namespace vartu
