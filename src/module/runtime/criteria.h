#pragma once
// A parameter window run to fill a report's criteria rather than to run it
// (a subscription's criteria are those its window would give): the window
// opens and is used as always, on the calling thread through the host's
// toolkit, but the first report it calls does not run. Its name and the
// values it would read (--set lines) are kept, and every window of the
// call closes.
#include <optional>
#include <string>
#include <vector>

namespace vartu::module {

struct ReportProcedure;

struct Criteria {
  std::string report;              // "VARTU:RPTNRPMAQCOSTOS"
  std::vector<std::string> lines;  // "GLO:FECHA_D=2024-12-31"
  std::string refusal;             // why these criteria cannot stand for the window's
};

// Whether the calling thread is filling criteria; if so, `p` is the report
// called, its criteria are taken and it must not run.
bool fillingCriteria(const ReportProcedure& p);
// Whether the calling thread's criteria have been taken: its windows close.
bool criteriaTaken();

// Runs `window` (an entry function) to fill criteria; nothing when it
// closed without calling a report.
std::optional<Criteria> fillCriteria(void (*window)());

// A variable's value as --set takes it back ("2024-12-31", "12.5", a text).
std::string settingText(const std::string& name);

}  // namespace vartu::module
