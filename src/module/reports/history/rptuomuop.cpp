// The operating-unit readings of a range of units, with a total per
// equipment within each unit and a total per unit.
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


// The nesting is the reverse of the report by equipment: the unit is the outer break and the
// equipment the inner one. The unit is printed once in the outer header, so the detail rows carry
// just date, quantity and equipment. Rows must come sorted by unit and then by equipment, or the
// groups would be split. Within one unit, a machine with 8 and 4 and another with 6 give equipment
// footers of 12 and 6 and a unit footer of 18. The header ends at 292 + 1219 = 1511, just above
// the area at 1521.
const rep::Report kLayout{
    .area = {229, 1521, 8240, 8771},
    .header = formA({.at = {229, 292, 8250, 1219},
                     .title = "Unidades Operativas Reportadas",
                     .ref = "Ref.Vartu:RptUOMuop"},
                    {
                        {.kind = Kind::Text, .text = "Por Unidad Operativa", .at = {3302, 479}},
                        heading("Unidad Operativa", {260, 802}),
                        heading("Fecha", {4594, 802}),
                        heading("Reporte", {4594, 979}),
                        heading("Equipo ", {1250, 979}),
                        heading("Descripción", {2271, 979}),
                        heading("Cantidad", {5813, 979}),
                    }),
    .footer = {.name = "footer", .at = {219, 10313, 8271, 229}},
    .breaks = {{
        .name = "unidad",
        .var = "UOM:UO",
        .header = {.name = "unidad.header",
                   .at = {0, 0, -1, 260},
                   .controls = {
                       {.kind = Kind::Line, .at = {63, 21, 8042, 0}},
                       {.var = "UOM:UO", .pic = "@s2", .at = {281, 63, 198, 198}, .font = k9},
                       {.var = "UOP:DESCRIPCION", .pic = "@s30", .at = {479, 63, 2083, 198}, .font = {.size = 9, .bold = true}},
                   }},
        .footer = {.name = "unidad.footer",
                   .at = {0, 0, -1, 260},
                   .controls = {
                       {.kind = Kind::Text, .text = "Total", .at = {1563, 21}, .font = {.bold = true}},
                       {.var = "UOP:DESCRIPCION", .pic = "@s30", .at = {1979, 21, 2083, 198}, .font = k9},
                       {.kind = Kind::Total, .var = "UOM:UO_Q", .pic = "@n8", .at = {5823, 21}, .font = k9, .just = Just::Right, .reset = "unidad"},
                       {.kind = Kind::Line, .at = {63, 219, 8042, 0}},
                   }},
        .inner = {{
            .name = "equipo",
            .var = "UOM:NRO_MAQUINA",
            .footer = {.name = "equipo.footer",
                       .at = {0, 0, -1, 219},
                       .controls = {
                           {.kind = Kind::Text, .text = "Total ", .at = {2260, 21}, .font = {.size = 9, .bold = true}},
                           {.var = "UOP:DESCRIPCION", .pic = "@s30", .at = {2656, 21, 2083, 198}, .font = k9},
                           {.kind = Kind::Total, .var = "UOM:UO_Q", .pic = "@n8", .at = {5823, 21}, .font = k9, .just = Just::Right, .reset = "equipo"},
                       }},
            // In the order of the export line.
            .details = {{.name = "detail",
                         .at = {.h = 177},
                         .controls = {
                             {.var = "UOM:F_REPORTE", .pic = "@d6.", .at = {4448, 10}, .font = k9},
                             {.var = "UOM:UO_Q", .pic = "@n8", .at = {5823, 10}, .font = k9, .just = Just::Right},
                             {.var = "UOM:NRO_MAQUINA", .pic = "@s12", .at = {938, 10, 927, 208}, .font = k9},
                             {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {1885, 10, 2083, 208}, .font = k9},
                         }}},
        }},
    }},
};

// The range of units is applied through GLO:FILTRADO, and GLO:ORDEN supplies the sequence that the
// two breaks depend on. Stepping is on UOM::UO, the outer break variable, and goes with its own
// key, UOMLLAVE2, where the report by equipment uses UOMLLAVE. The unit is a text code, so the
// step is StepKind::String. The pointer to kLayout stays valid because the layout is a constant at
// namespace scope and lives as long as the module.
const ReportProcedure kProcedure{
    .entry = "RPTUOMUOP",
    .procedure = "Vartu:RptUOMuop",
    .layout = &kLayout,
    .primary = host::TableId::UOM,
    .joins = readings::joins(),
    .step = StepKind::String,
    .stepField = UOM::UO,
    .key = UOM::UOMLLAVE2,
    .viewSettings = readings::filterAndOrder,
    .reads = {"GLO:FILTRADO", "GLO:ORDEN"},
};

}  // namespace

// The window in wnduoreportadas.cpp declares and calls this entry as VARTU_RPTUOMUOP; a new name
// has to be carried over there, both in aceptar and in the window's .calls.
VARTU_REPORT_OF(RPTUOMUOP, "Unidades Operativas Reportadas", "por unidades operativas",
                "Unidades operativas e historia", kProcedure);
