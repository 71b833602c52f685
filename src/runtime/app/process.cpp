/*
 * Reads a view's records in time slices and turns the position reached into a percentage for the
 * progress window. Process opens the view on its first call and later calls go on from there,
 * until it answers false at the end; Kill closes the view. The percentage comes from a step
 * manager, whose limits must be set first, or from the count of records read.
 */
#include "vartu/runtime/process.h"

#include <algorithm>
#include <cmath>

#include "vartu/runtime/engine.h"

namespace vartu {

ViewManager::~ViewManager() = default;
StepClass::~StepClass() = default;
ProcessClass::~ProcessClass() = default;

void StepClass::Init(int options, int moreOptions) {
  options_ = options;
  more_ = moreOptions;
  ready_ = true;
}
void StepClass::Kill() { ready_ = false; }

// A text maps to a number by its first characters, so that the position of
// a value between the key's first and last values gives the percentage.
double StepStringClass::key(const std::string& s) const {
  double k = 0, scale = 1;
  // Six bytes make a base-256 fraction, the first weighing most: "A" gives 65/256, about 0.254,
  // and "AB" adds 66/65536. Short texts count as padded with zeros; texts alike in their first six
  // bytes get the same key.
  for (size_t i = 0; i < 6; ++i) {
    scale /= 256;
    k += scale * (i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
  }
  return k;
}

void StepStringClass::SetLimit(const Value& low, const Value& high) {
  low_ = key(upper(low.asText()));
  high_ = key(upper(high.asText()));
}

int StepStringClass::GetPercentile(const Value& v) const {
  // An empty or reversed range counts as complete, which also avoids dividing by zero.
  if (high_ <= low_) return 100;
  double p = (key(upper(v.asText())) - low_) / (high_ - low_) * 100;
  return std::clamp(static_cast<int>(p), 0, 100);
}

void StepLongClass::SetLimit(const Value& low, const Value& high) {
  low_ = low.asNumber();
  high_ = high.asNumber();
}

int StepLongClass::GetPercentile(const Value& v) const {
  if (high_ <= low_) return 100;
  double p = (v.asNumber() - low_) / (high_ - low_) * 100;
  // With limits 100 and 300, a value of 150 gives 25; values outside the range are held at 0 or
  // 100.
  return std::clamp(static_cast<int>(p), 0, 100);
}

void ProcessClass::Init(ViewManager* view, WindowControl* pctText, int* thermometer, StepClass* step,
                        Getter stepField, long expected) {
  view_ = view;
  pct_ = pctText;
  thermometer_ = thermometer;
  step_ = step;
  stepField_ = std::move(stepField);
  expected_ = expected;
}

int ProcessClass::ValidateRecord() { return LevelBenign; }
int ProcessClass::TakeRecord() { return LevelBenign; }
bool ProcessClass::TakeMore() { return false; }

void ProcessClass::progress() {
  int p;
  if (step_ && stepField_) p = step_->GetPercentile(stepField_());
  else if (expected_ > 0) p = static_cast<int>(std::min<long>(100, read_ * 100 / expected_));
  else p = 0;
  // shown_ starts at -1, so a first 0 is written too.
  if (p == shown_) return;
  shown_ = p;
  if (thermometer_) *thermometer_ = p;
  if (pct_) pct_->text = std::to_string(p) + "% Completado";
}

bool ProcessClass::Process(std::chrono::steady_clock::time_point until) {
  if (!opened_) {
    view_->Open();
    opened_ = true;
  }
  // The clock is read every few records only: it is not free.
  for (int n = 0;; ++n) {
    // Unfinished work comes before the next Next(), which would overwrite the record's buffers.
    // more_ outlives the call, so one record can span several slices.
    if (more_) {
      // A step is much more work than a record: the clock is read after each.
      more_ = TakeMore();
      ++steps_;
      progress();
      if (std::chrono::steady_clock::now() >= until) return true;
      continue;
    }
    // True at n = 63, 127 and so on: even a call whose time has already passed reads 63 records
    // first, when none goes on in steps.
    if ((n & 63) == 63 && std::chrono::steady_clock::now() >= until) return true;
    if (!view_->Next()) {
      // Set outright, since the count may fall short: 150 records read of 200 expected would stay
      // at 75.
      if (thermometer_) *thermometer_ = 100;
      if (pct_) pct_->text = "100% Completado";
      return false;
    }
    // Counted before validation, so skipped records move the progress too.
    ++read_;
    if (ValidateRecord() == LevelBenign) TakeRecord();
    if ((n & 63) == 0) progress();
  }
}

void ProcessClass::Kill() {
  if (opened_ && view_) view_->Close();
  // A second Kill closes nothing, and a later Process would open the view again.
  opened_ = false;
}

}  // namespace vartu
