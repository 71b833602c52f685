// The operating-unit readings of a range of equipment, with subtotals per
// unit and a total per equipment.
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


const rep::Report kLayout{
    .area = {323, 1292, 8146, 8833},
    .header = formA({.at = {313, 135, 8177, 1104},
                     .title = "Unidades Operativas Reportadas ",
                     .ref = "Ref.Vartu:RptUOMmaq",
                     .titleX = 2740},
                    {
                        {.kind = Kind::Text, .text = "por Equipo", .at = {3323, 479}},
                        heading("Equipo ", {188, 865}),
                        heading("Descripción", {1208, 865}),
                        heading("Unidad Operativa", {2156, 865}),
                        heading("Fecha", {4771, 688}),
                        heading("Reporte", {4771, 865}),
                        heading("Cantidad", {5656, 844}),
                    }),
    .footer = {.name = "footer", .at = {344, 10135, 8125, 219}},
    .breaks = {{
        .name = "equipo",
        .var = "UOM:NRO_MAQUINA",
        .header = {.name = "equipo.header",
                   .at = {0, 0, -1, 260},
                   .controls = {
                       {.kind = Kind::Line, .at = {73, 10, 7760, 0}},
                       {.var = "UOM:NRO_MAQUINA", .pic = "@s12", .at = {125, 52, 781, 208}, .font = k8},
                       {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {1156, 52, 2083, 208}, .font = {.size = 8, .bold = true}},
                   }},
        .footer = {.name = "equipo.footer",
                   .at = {0, 0, -1, 260},
                   .controls = {
                       {.kind = Kind::Text, .text = "Total", .at = {1969, 10}, .font = {.size = 9, .bold = true}},
                       {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {2677, 10, 2083, 208}, .font = k8},
                       {.kind = Kind::Total, .var = "UOM:UO_Q", .pic = "@n8", .at = {5677, 10}, .font = k9, .just = Just::Right, .reset = "equipo"},
                       {.kind = Kind::Line, .at = {73, 208, 7760, 0}},
                   }},
        .inner = {{
            .name = "unidad",
            .var = "UOM:UO",
            .footer = {.name = "unidad.footer",
                       .at = {0, 0, -1, 229},
                       .controls = {
                           {.kind = Kind::Text, .text = "Total", .at = {2823, 21}, .font = {.size = 8, .bold = true}},
                           {.var = "UOP:DESCRIPCION", .pic = "@s30", .at = {3208, 21, 1938, 198}, .font = k8},
                           {.kind = Kind::Total, .var = "UOM:UO_Q", .pic = "@n8", .at = {5677, 21}, .font = k9, .just = Just::Right, .reset = "unidad"},
                       }},
            // In the order of the export line.
            .details = {{.name = "detail",
                         .at = {.h = 208},
                         .controls = {
                             {.var = "UOM:UO", .pic = "@s2", .at = {2021, 0, 198, 198}, .font = k8},
                             {.var = "UOP:DESCRIPCION", .pic = "@s30", .at = {2229, 0, 1938, 198}, .font = k8},
                             {.var = "UOM:F_REPORTE", .pic = "@d6.", .at = {4688, 10, 594, 198}, .font = k8},
                             {.var = "UOM:UO_Q", .pic = "@n8", .at = {5750, 10}, .font = k8, .just = Just::Right},
                         }}},
        }},
    }},
};

// There is no .keep here: the range of equipment arrives ready made in GLO:FILTRADO, and
// filterAndOrder is used so that this text takes effect along with GLO:ORDEN. Both must therefore
// be set before the report is called, as aceptar in wnduoreportadas.cpp does. The step field is
// the variable of the outer break, so a change to the grouping has to be carried through the step,
// the key and the order text together. Equipment numbers are handled as text, hence
// StepKind::String.
const ReportProcedure kProcedure{
    .entry = "RPTUOMMAQ",
    .procedure = "Vartu:RptUOMmaq",
    .layout = &kLayout,
    .primary = host::TableId::UOM,
    .joins = readings::joins(),
    .step = StepKind::String,
    .stepField = UOM::NRO_MAQUINA,
    .key = UOM::UOMLLAVE,
    .viewSettings = readings::filterAndOrder,
    .reads = {"GLO:FILTRADO", "GLO:ORDEN"},
};

}  // namespace

// The criteria window reaches this report as VARTU_RPTUOMMAQ, so the entry name here, the one in
// kProcedure and the declaration in wnduoreportadas.cpp have to change together.
VARTU_REPORT_OF(RPTUOMMAQ, "Unidades Operativas Reportadas ", "por equipos",
                "Unidades operativas e historia", kProcedure);
