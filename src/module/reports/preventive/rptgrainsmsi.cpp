// Compliance of the pending preventive maintenance by activity: one group
// per instruction counting the pending items that carry it.
#include "frame/entries.h"
#include "reports/preventive/compliance.h"

namespace {

using namespace vartu;
using namespace vartu::module;

const rep::Report kLayout = compliance::report(
    {.subtitle = "Actividades ", .subtitleAt = {3198, 479}, .ref = "Ref.Vartu:RptgraINSMSI"},
    compliance::grandTotal({compliance::byInstruction({
        .name = "preventivo",
        .var = "LOC:PREVENTIVO",
        .details = {compliance::detail({21, -1, 8917, 73}, true)},
    })}));

const ReportProcedure kProcedure = compliance::byActivity("RPTGRAINSMSI", "Vartu:RptgraINSMSI", &kLayout);

}  // namespace

VARTU_REPORT_OF(RPTGRAINSMSI, "Grado de Cumplimiento de Preventivos", "por actividad, resumen",
                "Mantenimiento preventivo", kProcedure);
