/*
 * Keeps one ThreadState per thread, built by thread() on first use and destroyed when the thread
 * ends. setUp fills a report's slot once per thread, and the destructor releases what the slots
 * hold and counts it in shared atomics.
 */
#include "frame/threads.h"

#include <atomic>
#include <stdexcept>

#include "frame/module.h"

namespace vartu::module {

int reportIndex(const std::string& entry) {
  int index = 0;
  for (std::string_view e : kEntryOrder) {
    // Only reports advance the index: for the order report, window, report the two reports get 0
    // and 1.
    if (!isReportEntry(e)) continue;
    if (e == entry) return index;
    ++index;
  }
  throw std::invalid_argument("no es un informe: " + entry);
}

namespace {
std::atomic<int> g_filesDestroyed{0}, g_viewsClosed{0}, g_threadsEnded{0};
}

DetachCounters detachCounters() { return {g_filesDestroyed, g_viewsClosed, g_threadsEnded}; }

ThreadState::ThreadState() { libraryEntry(2, nullptr, nullptr); }

ThreadState::~ThreadState() {
  for (ReportSlot& s : reports) {
    if (s.fileBound) {
      s.file.reset();
      ++g_filesDestroyed;
    }
    if (s.viewBound) {
      if (s.view) s.view->Close();
      s.view.reset();
      ++g_viewsClosed;
    }
  }
  ++g_threadsEnded;
  libraryEntry(3, nullptr, nullptr);
}

ThreadState& thread() {
  thread_local ThreadState state;
  return state;
}

ReportSlot& setUp(int index, host::TableId primary) {
  ReportSlot& s = thread().reports.at(static_cast<size_t>(index));
  // A set-up that threw leaves InSetup, so the next call builds the copies again.
  if (s.state == SetupState::Ready) return s;
  s.state = SetupState::InSetup;
  ++s.setups;
  s.view = std::make_unique<ThreadView>(primary);
  s.viewBound = true;
  s.fileBound = true;
  s.file = std::make_unique<ExportFile>();
  s.state = SetupState::Ready;
  return s;
}

}  // namespace vartu::module
