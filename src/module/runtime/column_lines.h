#pragma once
// A long text broken into the lines it occupies in a report column, for
// reports that print it one line per detail band (instructions of the
// instruction table, of a work sheet, of a maintenance in the history). The
// column is a text control of the report, usually in a band that is never
// printed; each line then goes into a text variable of `maxChars`
// characters:
//
//   for (const std::string& l : columnLines(run, run.band("measure").controls.front(), text, 60)) ...
#include <string>
#include <string_view>
#include <vector>

#include "runtime/report_frame.h"

namespace vartu::module {

// The lines of the text in the column, by the report engine's own line
// breaking with the column's font and width. A line of narrow letters that
// holds more than `maxChars` characters ends at its last blank within them
// and the text goes on from there, broken into the column again, so that
// no text is lost to the variable's length. A blank text has no lines.
std::vector<std::string> columnLines(const ReportRun& run, const rep::Control& column, std::string text,
                                     size_t maxChars);

}  // namespace vartu::module
