// The record loop driven by the progress window's timer against the same
// loop run flat out: the timer must cost next to nothing.
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <memory>

#include "vartu/runtime/headless.h"
#include "vartu/runtime/process.h"
#include "vartu/runtime/report_manager.h"

using namespace vartu;

namespace {

// Stands in for a table of n records, so both timings measure the loop and not a database.
class Counter : public ViewManager {
 public:
  explicit Counter(long n) : n_(n) {}
  void Open() override { i_ = 0; }
  // Post-increment makes exactly n calls succeed after Open: with n = 3, i_ is 0, 1, 2, then 3
  // fails.
  bool Next() override { return i_++ < n_; }
  void Close() override {}

 private:
  long n_, i_ = 0;
};

// A record's work of about the size of a simple report line.
class Work : public ProcessClass {
 public:
  int TakeRecord() override {
    // Unsigned arithmetic, so the overflow here wraps instead of being undefined.
    for (int k = 0; k < 200; ++k) sink = sink * 31 + static_cast<unsigned>(k);
    return 0;
  }
  unsigned sink = 0;
};

class Manager : public ReportManager {
 public:
  int AskPreview() override { return 0; }
};

double timed(long n) {
  Counter view(n);
  Work process;
  WindowModel window("Generando Reportes...", 142, 59);
  window.setTimer(10);
  process.Init(&view, nullptr, nullptr, nullptr, {}, 0);
  Manager m;
  m.Setup(&window, &process, nullptr, nullptr, nullptr);
  // The clock starts after the setup, which is left out of the time.
  auto t0 = std::chrono::steady_clock::now();
  // Each turn gives Process a deadline one Slice ahead; while it returns true the loop waits for a
  // window event, and that wait counts in the result.
  while (process.Process(std::chrono::steady_clock::now() + m.Slice)) {
    WindowEvent e = window.wait();
    (void)e;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double flat(long n) {
  Counter view(n);
  Work process;
  process.Init(&view, nullptr, nullptr, nullptr, {}, 0);
  auto t0 = std::chrono::steady_clock::now();
  // A deadline that never comes, so the single call is not cut into slices.
  process.Process(std::chrono::steady_clock::time_point::max());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Script script;
  installToolkit(std::make_shared<HeadlessToolkit>(&script));
  long n = argc > 1 ? std::atol(argv[1]) : 20000000;
  double f = flat(n), t = timed(n);
  // The ratio is flat time over timer time: 2.0 s against 2.5 s prints 0.800, and near 1 the timer
  // costs little.
  std::printf("records %ld\nflat %.3f s (%.0f rec/s)\ntimer %.3f s (%.0f rec/s)\nratio %.3f\n", n, f, n / f, t,
              n / t, f / t);
  return 0;
}
