// The pending preventive items of one operating unit whose reference
// quantity is at most the chosen limit, with what is left of each and
// whether it needs attention.
#include "frame/entries.h"
#include "reports/preventive/msi_status.h"

namespace {

using namespace vartu;
using namespace vartu::module;

const rep::Report kLayout = msi_status::unitLayout({
    .area = {281, 1729, 8167, 8531},
    .header = {.at = {271, 344, 8198, 1365},
               .title = "Estado de Mantenimiento Preventivo por Unidades Operativas",
               .titleAt = {2344, 240},
               .ref = "Ref.Vartu:RptMSIUOPprg",
               .companyAt = {1000, 10},
               .productAt = {979, 240},
               .refAt = {958, 479},
               .userX = 2323,
               .subtitleAt = {5417, 479}},
    .unitCaptionAt = {3333, 479},
    .unitAt = {4802, 479},
    .limitCaption = "Menores a :",
    .limitCaptionAt = {3417, 688},
    .limitAt = rep::Rect{4292, 688},
    .upperY = 927,
    .lowerY = 1135,
});

const ReportProcedure kProcedure = msi_status::byUnit({
    .entry = "RPTMSIUOPPRG",
    .procedure = "Vartu:RptMSIUOPprg",
    .caption = "GEnerando Reportes...",
    .layout = &kLayout,
    .programmed = true,
});

}  // namespace

VARTU_REPORT_OF(RPTMSIUOPPRG, "Estado de Mantenimiento Preventivo por Unidades Operativas", "programadas",
                "Mantenimiento preventivo", kProcedure);
