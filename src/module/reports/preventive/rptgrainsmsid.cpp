// Compliance of the pending preventive maintenance by activity, with each
// item and its bracket under every instruction it carries.
#include "frame/entries.h"
#include "reports/preventive/compliance.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;

// Lists pending preventive items under each instruction, with a grand total, by nesting shared
// compliance builders: the item band goes into byInstruction, that into grandTotal, that into
// report. The group runs on LOC:PREVENTIVO, and its header prints the item's own MSI fields.
// byActivity then receives the layout by address.
const rep::Report kLayout = compliance::report(
    {.subtitle = "Actividades Detallado", .subtitleAt = {3125, 479}, .ref = "Ref.Vartu:RptgraINSMSId", .refX = 1021},
    compliance::grandTotal({compliance::byInstruction({
        .name = "preventivo",
        .var = "LOC:PREVENTIVO",
        .header = {.name = "preventivo.header",
                   .at = {0, 0, -1, 219},
                   .controls = {
                       {.var = "LOC:PREVENTIVO", .pic = "@s30", .at = {552, 21}},
                       {.var = "MSI:DESCRIPCION", .pic = "@s40", .at = {2469, 21}},
                       {.var = "MSI:F_MP", .pic = "@D6.", .at = {4823, 21}},
                       {.var = "MSI:TIPO_MP", .pic = "@s1", .at = {5625, 21}},
                       {.var = "MSI:CUMPL", .pic = "@s1", .at = {5875, 21}},
                   }},
        .details = {compliance::detail({21, -1, 8917, 167}, false)},
    })}));

// Keeps a pointer to kLayout rather than a copy, so the layout must stay a namespace-scope object
// that outlives it.
const ReportProcedure kProcedure = compliance::byActivity("RPTGRAINSMSID", "Vartu:RptgraINSMSId", &kLayout);

}  // namespace

// Shares its title with RPTGRAINSMSI; "detalle" against "resumen" tells the two apart.
VARTU_REPORT_OF(RPTGRAINSMSID, "Grado de Cumplimiento de Preventivos", "por actividad, detalle",
                "Mantenimiento preventivo", kProcedure);
