#pragma once
// What the three reports of the reported operating units share: readings
// read with their unit and their equipment, in the order the window chose.
#include <vector>

#include "runtime/report_frame.h"
#include "vartu/runtime/report.h"

namespace vartu::module::readings {

// A reading whose unit or equipment is missing still prints, that
// description blank.
const std::vector<host::TableId>& joins();
// The order text only; the period is the record test's.
void orderOnly(ReportRun& run);
// The filter text and the order text.
void filterAndOrder(ReportRun& run);
// A column heading of the page header.
rep::Control heading(const char* text, rep::Rect at);

}  // namespace vartu::module::readings
