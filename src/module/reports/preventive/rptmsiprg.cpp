// The pending calendar-driven preventive items programmed up to the
// reference date, with the days each is late or still pending.
#include "frame/entries.h"
#include "reports/preventive/msi_status.h"

namespace {

using namespace vartu;
using namespace vartu::module;

// Uses the same msi_status builders as RPTMSIGEN, with its own captions and positions. The layout
// goes to byDate by address, and the programmed flag narrows the run to items up to the reference
// date.
const rep::Report kLayout = msi_status::dateLayout({
    .area = {281, 1698, 8167, 8563},
    .header = {.at = {271, 344, 8198, 1333},
               .title = "Estado de Mantenimiento Preventivo",
               .titleAt = {2917, 208, 3104, 208},
               .ref = "Ref.Vartu:RptMSIprg",
               .companyAt = {917, 10},
               .productAt = {927, 229},
               .refAt = {927, 479},
               .userX = 2167,
               .subtitleAt = {5542, 479}},
    .caption = "Programadas Hasta : ",
    .captionAt = {3063, 479, 1406, 208},
    .dateAt = {4521, 479},
    .upperY = 885,
    .lowerY = 1094,
    .fechaX = 3688,
    .periodX = 865,
});

// Without programmed the run would select like RPTMSIGEN, while the page would still be captioned
// "Programadas Hasta : ".
const ReportProcedure kProcedure = msi_status::byDate({
    .entry = "RPTMSIPRG",
    .procedure = "Vartu:RptMSIprg",
    .layout = &kLayout,
    .programmed = true,
});

}  // namespace

VARTU_REPORT(RPTMSIPRG, "Estado de Mantenimiento Preventivo", "Mantenimiento preventivo", kProcedure);
