#pragma once
// What the three compliance reports share: the classification of a pending
// item into its bracket against the reference date, the counters and their
// sums under one set of column headings, and the grand-total break.
#include <vector>

#include "runtime/report_frame.h"
#include "vartu/runtime/report.h"

namespace vartu::module::compliance {

// LOC:V91, LOC:V90, LOC:V60, LOC:V30, LOC:VP30, LOC:VP60, LOC:VP90: the
// brackets, most overdue first.
enum Bracket { V91, V90, V60, V30, VP30, VP60, VP90 };
// The bracket of an item programmed for `programmed` (a day number, 0 when
// none) against the reference date.
Bracket bracket(int32_t programmed, int32_t reference);

// LOC:PREVENTIVO, the eight counters and the grand-total break field.
const std::vector<Local>& locals();
// The grand-total break field is 1 from the start and never changes.
void early(ReportRun& run);
// The view takes GLO:FILTRADO and GLO:ORDEN, nothing else.
void viewSettings(ReportRun& run);
// One record: its label, its counters, its detail band.
void classify(ReportRun& run);

struct Variant {
  const char* subtitle = "";
  rep::Rect subtitleAt;
  const char* ref = "";
  int refX = 917, refY = 479;
};

// The page header with the reference date and the column headings.
rep::Band header(const Variant& v);
// The counters in the order of the export line.
rep::Band detail(rep::Rect at, bool hidden);
// "Total" with the sums since `reset` started.
rep::Band groupFooter(const char* reset);
// The grand-total break around `inner`, with its "Total General" footer.
rep::Break grandTotal(std::vector<rep::Break> inner);
// The instruction group of the activity reports around the item group.
rep::Break byInstruction(rep::Break item);
// The paper, area, fonts and page footer of the three reports.
rep::Report report(const Variant& v, rep::Break grand);

// An activity report: instruction rows read with their catalogue entry and
// their item, so that the filter on the item drops rows whose item is
// missing or no longer pending.
ReportProcedure byActivity(const char* entry, const char* procedure, const rep::Report* layout);

}  // namespace vartu::module::compliance
