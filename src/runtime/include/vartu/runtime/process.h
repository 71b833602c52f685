#pragma once
// The application classes a report procedure is built from: the record
// process over a view, the progress step managers, the previewer, the
// printer, and the report manager that drives them from the progress
// window's timer.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "vartu/runtime/engine.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/export.h"
#include "vartu/runtime/ini.h"
#include "vartu/runtime/value.h"
#include "vartu/runtime/window.h"

namespace vartu {

enum Level : int { LevelBenign = 0, LevelNotify = 2, LevelFatal = 3 };
enum Response : int { RequestCompleted = 1, RequestCancelled = 2 };

// A failure that ends a run: the data layer lost its rows, an output could
// not be written. `fileError` is the underlying system's own text.
struct VARTU_RUNTIME_API RunError : std::runtime_error {
  RunError(const std::string& text, std::string fileError = {})
      : std::runtime_error(text), fileError(std::move(fileError)) {}
  std::string fileError;
};

// A failure the user was already shown (the runtime's stop message): it
// ends the run as any other, without saying it a second time.
struct VARTU_RUNTIME_API RunStopped : RunError {
  using RunError::RunError;
};

// A source of records, in the view's order.
class VARTU_RUNTIME_API ViewManager {
 public:
  virtual ~ViewManager();
  virtual void Open() = 0;
  // Reads the next record into the buffers; false at the end of the view.
  virtual bool Next() = 0;
  virtual void Close() = 0;
};

// Progress from a step field's value within the range of the key.
class VARTU_RUNTIME_API StepClass {
 public:
  virtual ~StepClass();
  virtual void Init(int options, int moreOptions = 0);
  virtual void SetLimit(const Value& low, const Value& high) = 0;
  virtual int GetPercentile(const Value& v) const = 0;
  virtual void Kill();
  bool ready() const { return ready_; }

 protected:
  bool ready_ = false;
  int options_ = 0, more_ = 0;
};

class VARTU_RUNTIME_API StepStringClass : public StepClass {
 public:
  void SetLimit(const Value& low, const Value& high) override;
  int GetPercentile(const Value& v) const override;

 private:
  double key(const std::string& s) const;
  double low_ = 0, high_ = 0;
};

class VARTU_RUNTIME_API StepLongClass : public StepClass {
 public:
  void SetLimit(const Value& low, const Value& high) override;
  int GetPercentile(const Value& v) const override;

 protected:
  double low_ = 0, high_ = 0;
};

class VARTU_RUNTIME_API StepRealClass : public StepLongClass {};

// What the calling thread's report has done so far, for a host that shows
// it while the report runs: records read (counted every few records) and
// pages begun.
struct RunProgress {
  long records = 0;
  int pages = 0;
};
VARTU_RUNTIME_API RunProgress& threadRunProgress();

class VARTU_RUNTIME_API ProcessClass {
 public:
  virtual ~ProcessClass();
  // With a step manager the thermometer follows the step field; without
  // one, the count of records read against `expected` (0: unknown).
  void Init(ViewManager* view, WindowControl* pctText, int* thermometer, StepClass* step,
            Getter stepField, long expected);
  void AddSortOrder(const std::string& key) { sortOrders_.push_back(key); }
  const std::vector<std::string>& sortOrders() const { return sortOrders_; }

  // 0 keeps the record, 2 skips it.
  virtual int ValidateRecord();
  virtual int TakeRecord();
  // One more step of a record whose work TakeRecord left to go on
  // (ContinueRecord); answers false when the record is done. The steps run
  // between the window's events, so a long record can be cancelled.
  virtual bool TakeMore();

  // Reads records until the end of the view or until `until` passes.
  // Answers false at the end of the view.
  bool Process(std::chrono::steady_clock::time_point until);
  long recordsRead() const { return read_; }
  void Kill();

 protected:
  // From TakeRecord: the record's work goes on in TakeMore steps.
  void ContinueRecord() { more_ = true; }

 private:
  void progress();
  bool more_ = false;
  long steps_ = 0;  // steps of records worked in steps, shown as records read
  ViewManager* view_ = nullptr;
  WindowControl* pct_ = nullptr;
  int* thermometer_ = nullptr;
  StepClass* step_ = nullptr;
  Getter stepField_;
  long expected_ = 0;
  long read_ = 0;
  bool opened_ = false;
  int shown_ = -1;
  std::vector<std::string> sortOrders_;
};

// What the host does with a finished report's pages.
struct PreviewRequest {
  std::vector<std::string> pages;
  bool maximize = true;
  bool allowZoom = true;
  int zoom = 0;
  std::string procedure;
  // The run was cancelled: the pages stop where it stopped, and every
  // preview says so in these words.
  bool incomplete = false;
  static constexpr const char* kIncomplete = "Informe incompleto: cancelado antes de terminar";
};
class VARTU_RUNTIME_API PreviewHandler {
 public:
  virtual ~PreviewHandler();
  // Shows the pages; answers true when the user chose to print them.
  virtual bool show(const PreviewRequest& request) = 0;
};
// The installed handler; without one, previews close unprinted.
VARTU_RUNTIME_API std::shared_ptr<PreviewHandler> previews();
VARTU_RUNTIME_API void installPreviews(std::shared_ptr<PreviewHandler> handler);

class VARTU_RUNTIME_API PrintPreviewClass {
 public:
  void Init(INIClass* ini) { ini_ = ini; }
  void SetINIManager(INIClass* ini) { ini_ = ini; }
  void AllowUserZoom(bool on) { allowZoom_ = on; }
  void AddTranslator(TranslatorClass* t) { translator_ = t; }
  bool Maximize = true;
  // The pages are those of a cancelled run; the preview says so.
  bool Incomplete = false;
  // Answers true when the user chose to print.
  bool Display(const std::vector<std::string>& pages, int zoom, const std::string& procedure);

 private:
  INIClass* ini_ = nullptr;
  TranslatorClass* translator_ = nullptr;
  bool allowZoom_ = false;
};

// The process's printer: its device, print-to-file, copies, orientation.
struct PrinterState {
  std::string device;
  bool toFile = false;
  std::string fileName;
  int copies = 1;
};
class VARTU_RUNTIME_API Printer {
 public:
  static Printer& instance();
  PrinterState state() const;
  std::string device() const;
  void setDevice(const std::string& name);
  void setPrintToFile(bool on, const std::string& fileName);
  void setCopies(int n);
  // Prints page files: to the print file (a PDF) when print-to-file is on,
  // else to the device through the system's spooler. Throws page::IoError.
  void print(const std::vector<std::string>& pages);

 private:
  mutable std::mutex m_;
  PrinterState s_{"", false, "", 1};
};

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

  // Set up by the procedure before Run.
  void Setup(WindowModel* window, ProcessClass* process, ReportEngine* engine,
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
  PrintPreviewClass* preview_ = nullptr;
  ErrorClass* errors_ = nullptr;
  TranslatorClass* translator_ = nullptr;
  int cancelFeq_ = 0;
  bool done_ = false;
  void fail(const std::exception& e);
};

}  // namespace vartu
