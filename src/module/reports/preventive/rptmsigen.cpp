// Every pending calendar-driven preventive item, with the days each is late
// or still pending relative to the reference date.
#include "frame/entries.h"
#include "reports/preventive/msi_status.h"

namespace {

using namespace vartu;
using namespace vartu::module;

// Describes a status report through the shared msi_status builders: dateLayout turns these
// positions and captions into the page, and byDate supplies the run. Just the texts and
// coordinates are set here, so bands and columns are changed in msi_status, which also serves
// RPTMSIPRG.
const rep::Report kLayout = msi_status::dateLayout({
    .area = {281, 1688, 8167, 8573},
    .header = {.at = {271, 344, 8198, 1302},
               .title = "Estado de Mantenimiento Preventivo General",
               .titleAt = {2594, 240},
               .ref = "Ref.Vartu:RptMSIgen",
               .companyAt = {896, 10},
               .productAt = {896, 219},
               .refAt = {896, 479},
               .userX = 2063,
               .subtitleAt = {5427, 479}},
    .caption = "Referencia Hasta :",
    .captionAt = {2958, 479},
    .dateAt = {4188, 479},
    .upperY = 844,
    .lowerY = 1052,
    .fechaX = 3677,
    .periodX = 885,
});

// Leaves programmed unset; RPTMSIPRG sets it, and that is the one behavioural difference between
// the two procedures.
const ReportProcedure kProcedure = msi_status::byDate({
    .entry = "RPTMSIGEN",
    .procedure = "Vartu:RptMSIgen",
    .layout = &kLayout,
});

}  // namespace

VARTU_REPORT(RPTMSIGEN, "Estado de Mantenimiento Preventivo General", "Mantenimiento preventivo", kProcedure);
