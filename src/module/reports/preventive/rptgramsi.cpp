// Compliance of the pending preventive maintenance by item: one group per
// item with its bracket against the reference date, and the grand total.
#include "frame/entries.h"
#include "reports/preventive/compliance.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;

// Prints one block per preventive item, with a header, a group footer and a grand total closing
// the report. The group breaks on LOC:PREVENTIVO, so the rows of an item have to arrive next to
// each other. The records come from MSI, and the compliance hooks named in kProcedure prepare the
// run and classify each record before the bands sum it.
const rep::Report kLayout = compliance::report(
    {.subtitle = "Preventivo", .subtitleAt = {3198, 500}, .ref = "Ref.Vartu:RptgraMSI", .refY = 500},
    compliance::grandTotal({{
        .name = "preventivo",
        .var = "LOC:PREVENTIVO",
        .header = {.name = "preventivo.header",
                   .at = {0, 0, 8313, 292},
                   .controls = {
                       {.kind = Kind::Line, .at = {177, 21, 8073, 0}},
                       {.kind = Kind::Text, .text = "Preventivo :", .at = {271, 73}, .font = {.bold = true}},
                       {.var = "LOC:PREVENTIVO", .pic = "@s20", .at = {1104, 73}, .font = {.bold = true}},
                       {.var = "MSI:DESCRIPCION", .pic = "@s40", .at = {2385, 73}},
                       {.var = "MSI:F_MP", .pic = "@D6.", .at = {4760, 73}},
                       {.var = "MSI:CUMPL", .pic = "@s1", .at = {5542, 73}},
                       {.var = "MSI:TIPO_MP", .pic = "@s1", .at = {5802, 73}},
                   }},
        .footer = compliance::groupFooter("preventivo"),
        // Its counters are not printed: the band only feeds the sums.
        .details = {compliance::detail({21, -1, 8917, 73}, true)},
    }}));

// Spelled out field by field, where the reports by activity go through compliance::byActivity:
// here MSI itself is the primary table. The locals and all three hooks come from compliance, so a
// change made there reaches this report too.
const ReportProcedure kProcedure{
    .entry = "RPTGRAMSI",
    .procedure = "Vartu:RptgraMSI",
    .layout = &kLayout,
    .primary = host::TableId::MSI,
    .locals = compliance::locals(),
    .early = compliance::early,
    .viewSettings = compliance::viewSettings,
    .perRecord = compliance::classify,
    .reads = {"GLO:FILTRADO", "GLO:ORDEN", "GLO:F_ID"},
};

}  // namespace

VARTU_REPORT_OF(RPTGRAMSI, "Grado de Cumplimiento de Preventivos", "por mantenimiento",
                "Mantenimiento preventivo", kProcedure);
