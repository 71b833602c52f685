#pragma once
// The record process a report procedure reads its view through, with the
// progress step managers and the run's failures. The previewer, the printer
// and the report manager that drives them have headers of their own
// (preview.h, printer.h, report_manager.h).
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "vartu/runtime/export.h"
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
  // Records read and steps worked, as the progress counts them.
  long recordsDone() const { return read_ + steps_; }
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

}  // namespace vartu
