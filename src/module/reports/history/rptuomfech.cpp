// The operating-unit readings of a period by date, with the quantity of
// every unit of the date summed in its footer.
#include "context/module_vars.h"
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "reports/history/readings.h"
#include "runtime/page_header.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using readings::heading;
using rep::Just;
using rep::Kind;


// The break on UOM:F_REPORTE relies on readings arriving sorted by date, which the order text in
// GLO:ORDEN has to ensure. The Total control restarts with the break named in .reset: quantities
// of 10, 5 and 7 on one date print 22 in its footer, whatever their units, and the next date
// starts from zero. The area starts at 1427 and is 8729 high, so it ends at 10156, exactly where
// the page footer begins; moving one of them means adjusting the other.
const rep::Report kLayout{
    .area = {229, 1427, 8208, 8729},
    .header = formA({.at = {240, 271, 8229, 1115},
                     .title = "Unidades Operativas Reportadas ",
                     .ref = "Ref.Vartu:RptUOMfech",
                     .titleX = 2740},
                    {
                        {.kind = Kind::Text, .text = "por Fecha", .at = {3323, 479}},
                        heading("Equipo ", {188, 885}),
                        heading("Descripción", {1208, 885}),
                        heading("Unidad Operativa", {3438, 885}),
                        heading("Cantidad", {6281, 885}),
                    }),
    .footer = {.name = "footer", .at = {229, 10156, 8208, 219}},
    .breaks = {{
        .name = "fecha",
        .var = "UOM:F_REPORTE",
        .header = {.name = "fecha.header",
                   .at = {0, 0, -1, 229},
                   .controls = {
                       {.kind = Kind::Line, .at = {104, 21, 7948, 0}},
                       {.kind = Kind::Text, .text = "En esta Fecha", .at = {594, 42}, .font = k8},
                       {.var = "UOM:F_REPORTE", .pic = "@d6.", .at = {1656, 42, 594, 198}, .font = {.size = 8, .bold = true}},
                   }},
        .footer = {.name = "fecha.footer",
                   .at = {0, 0, -1, 292},
                   .controls = {
                       {.kind = Kind::Text, .text = "Total Fecha ", .at = {2542, 31}, .font = {.bold = true}},
                       {.var = "UOM:F_REPORTE", .pic = "@d6.", .at = {3573, 31, 594, 198}, .font = k8},
                       {.kind = Kind::Total, .var = "UOM:UO_Q", .pic = "@n8", .at = {6271, 31}, .font = k8, .just = Just::Right, .reset = "fecha"},
                       {.kind = Kind::Line, .at = {104, 240, 7948, 0}},
                   }},
        // In the order of the export line.
        .details = {{.name = "detail",
                     .at = {.h = 240},
                     .controls = {
                         {.var = "UOM:NRO_MAQUINA", .pic = "@s12", .at = {156, 21}, .font = k8},
                         {.var = "UOM:UO", .pic = "@s2", .at = {3302, 31, 198, 198}, .font = k8},
                         {.var = "UOP:DESCRIPCION", .pic = "@s30", .at = {3510, 31, 1938, 198}, .font = k8},
                         {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {1010, 21}, .font = {.size = 8, .bold = true}},
                         {.var = "UOM:UO_Q", .pic = "@n8", .at = {6271, 42}, .font = k8, .just = Just::Right},
                     }}},
    }},
};

// The date has to agree in three places: the step field here, the break variable in the layout and
// the first term of GLO:ORDEN. It is compared as a number, hence StepKind::Real. GLO:FILTRADO is
// absent from .reads because the period is tested reading by reading in .keep instead of
// travelling as a filter text.
const ReportProcedure kProcedure{
    .entry = "RPTUOMFECH",
    .procedure = "Vartu:RptUOMfech",
    .caption = "Generasndo Reportes...",
    .layout = &kLayout,
    .primary = host::TableId::UOM,
    .joins = readings::joins(),
    .step = StepKind::Real,
    .stepField = UOM::F_REPORTE,
    .key = UOM::UOMLLAVE1,
    .viewSettings = readings::orderOnly,
    .keep =
        [](ReportRun&) {
          double day = UOM::F_REPORTE.num();
          // Both ends belong to the period. With FECHA_D at 80000 and FECHA_H at 80030, days 80000
          // and 80030 stay and 80031 is dropped. A start later than the end keeps no reading.
          return day >= GLO::FECHA_D.num() && day <= GLO::FECHA_H.num();
        },
    .reads = {"GLO:ORDEN", "GLO:FECHA_D", "GLO:FECHA_H"},
};

}  // namespace

VARTU_REPORT_OF(RPTUOMFECH, "Unidades Operativas Reportadas ", "por fechas",
                "Unidades operativas e historia", kProcedure);
