/*
 * Keeps one ThreadState per thread, with a slot for each report, so that reports on different
 * threads share no view or export file. thread() creates the state on first use, setUp() fills a
 * slot, and the end of the thread releases what was bound and counts it.
 */
#include "frame/threads.h"

#include <atomic>
#include <stdexcept>

#include "frame/module.h"

namespace vartu::module {

const std::array<const char*, kReportCount> kReportNames = {
    "RPTTCO", "RPTTCT", "RPTTIN", "RPTTMA", "RPTTPE", "RPTTTR", "RPTUOP", "RPTDTRVMAQ",
    "RPTGRAINSMSI", "RPTGRAINSMSID", "RPTGRAMSI", "RPTMSIPRG", "RPTMSIGEN", "RPTMSIUOPPRG",
    "RPTMSIUOPGEN", "RPTCUA", "RPTINS", "RPTMAT", "RPTMSI", "RPTMSIR", "RPTMAQ", "RPTUOMFECH",
    "RPTUOMMAQ", "RPTUOMUOP", "RPTHMP", "RPTNACUBICACION", "RPTNAC", "RPTNOC", "RPTNRPMAQCOSTOS",
    "RPTNRPPROCOSTOS", "RPTNRPORDENES", "RPTNRPFECHAS", "RPTNRPMAQ", "RPTNRPNRO", "RPTNRPPRO",
    "RPTNRPVENC"};

// The name comes without the "VARTU:" prefix. Its position is the slot number that setUp() takes.
int reportIndex(const std::string& entry) {
  for (int i = 0; i < kReportCount; ++i)
    if (entry == kReportNames[static_cast<size_t>(i)]) return i;
  throw std::invalid_argument("no es un informe: " + entry);
}

namespace {
// Atomic because several threads may end at the same moment.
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

// Builds the slot's view and file once per thread; later calls return it as it is and ignore
// primary. If building throws, the state stays InSetup and the next call builds again. An index
// out of range throws.
ReportSlot& setUp(int index, host::TableId primary) {
  ReportSlot& s = thread().reports.at(static_cast<size_t>(index));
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
