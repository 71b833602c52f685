#pragma once
// Each thread's copies of every report's export file and view, with their
// marks and set-up state, and the thread's export file name.
#include <array>
#include <memory>
#include <string>

#include "frame/entries.h"
#include "runtime/export_file.h"
#include "runtime/thread_view.h"

namespace vartu::module {

enum class SetupState { NotSetUp, InSetup, Ready };

struct ReportSlot {
  std::unique_ptr<ExportFile> file;
  std::unique_ptr<ThreadView> view;
  bool fileBound = false;
  bool viewBound = false;
  SetupState state = SetupState::NotSetUp;
  int setups = 0;  // how many times this thread set the copies up
};

constexpr int kReportCount = reportCount();

// A report's slot: its place among the reports of kEntryOrder.
int reportIndex(const std::string& entry);

struct ThreadState {
  ThreadState();
  ~ThreadState();  // the per-thread clean-up of a thread detach
  std::array<ReportSlot, kReportCount> reports;
  std::string exportFileName;  // 80 characters at most
};

// The calling thread's state, built on its first use (thread attach).
ThreadState& thread();
// Sets up a report's copies on its first call in the thread.
ReportSlot& setUp(int index, host::TableId primary);

// Counters that let tests see the thread detach clean-up.
struct DetachCounters { int filesDestroyed = 0; int viewsClosed = 0; int threadsEnded = 0; };
DetachCounters detachCounters();

}  // namespace vartu::module
