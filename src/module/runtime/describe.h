#pragma once
// What an entry point is made of, registered with it: a report's procedure
// (or the procedures of the layouts it picks among, and how it picks), or a
// window's description. A call runs it; help reads it, without running
// anything, so it says the same whatever the process has set.
#include <string>
#include <vector>

namespace vartu::rep {
struct Report;
}

namespace vartu::module {

struct ReportProcedure;
struct WindowDescription;

struct EntryDescription {
  // A report's procedures: one, or one per layout it picks among. The first
  // is what runs when the caller sets nothing, and what help describes.
  std::vector<const ReportProcedure*> reports;
  // Which of `reports` a call runs, from what its caller set; none: the first.
  const ReportProcedure& (*choose)() = nullptr;
  const WindowDescription* window = nullptr;
};

// Runs the entry on the calling thread.
void run(const EntryDescription& d);

// The help text of an entry.
std::string describe(const char* name, const char* title, const EntryDescription& d);

// The variables the entry takes from its caller, as its help lists them: a
// report's inputs and what it prints of the context, a window's controls'
// variables; each once, spelled as the variable registry spells it, and only
// those the registry knows (what --set can give).
std::vector<std::string> variablesOf(const EntryDescription& d);

// The context variables (GLO:) a report's layout prints and does not read.
std::vector<std::string> printedVars(const ReportProcedure& p);

}  // namespace vartu::module
