/*
 * Holds the set-up shared by the history reports: the tables to join, the view's filter and order
 * copied from GLO::FILTRADO and GLO::ORDEN, and a bold heading control.
 */
#include "reports/history/readings.h"

#include "vartu/host/context.h"

namespace vartu::module::readings {

const std::vector<host::TableId>& joins() {
  static const std::vector<host::TableId> j = {host::TableId::UOP, host::TableId::MAQ};
  return j;
}

void orderOnly(ReportRun& run) { run.view().order = rtrim(GLO::ORDEN.str()); }

void filterAndOrder(ReportRun& run) {
  run.view().filter = GLO::FILTRADO.trimmed();
  orderOnly(run);
}

rep::Control heading(const char* text, rep::Rect at) {
  return {.kind = rep::Kind::Text, .text = text, .at = at, .font = {.size = 9, .bold = true}};
}

}  // namespace vartu::module::readings
