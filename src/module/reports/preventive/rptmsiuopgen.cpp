// Every pending preventive item of one operating unit, with what is left of
// each and whether it needs attention.
#include "frame/entries.h"
#include "reports/preventive/msi_status.h"

namespace {

using namespace vartu;
using namespace vartu::module;

// Configures the shared status report by operating unit: msi_status::unitLayout builds the layout
// from these positions and captions, and msi_status::byUnit builds the procedure for runReport. No
// limitAt is given, so the caption \"General\" stands alone where Vartu:RptMSIUOPprg shows its
// limit.
const rep::Report kLayout = msi_status::unitLayout({
    .area = {281, 1719, 8167, 8542},
    .header = {.at = {271, 344, 8198, 1354},
               .title = "Estado de Mantenimiento Preventivo por Unidades Operativas ",
               .titleAt = {2240, 240},
               .ref = "Ref.Vartu:RptMSIUOPgen",
               .companyAt = {1000, 10},
               .companyJust = rep::Just::Center,
               .productAt = {1000, 250},
               .refAt = {1000, 479},
               .userX = 2333,
               .subtitleAt = {5250, 688}},
    .unitCaptionAt = {3073, 479},
    .unitAt = {4542, 479},
    .limitCaption = "General",
    .limitCaptionAt = {3635, 688},
    .upperY = 906,
    .lowerY = 1115,
});

const ReportProcedure kProcedure = msi_status::byUnit({
    .entry = "RPTMSIUOPGEN",
    .procedure = "Vartu:RptMSIUOPgen",
    .layout = &kLayout,
});

}  // namespace

VARTU_REPORT_OF(RPTMSIUOPGEN, "Estado de Mantenimiento Preventivo por Unidades Operativas ", "general",
                "Mantenimiento preventivo", kProcedure);
