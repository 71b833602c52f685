// Quoted and real costs of the completed external repairs back within a
// date range, grouped by workshop, with real-cost totals per workshop and
// running totals at the foot of every page.
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "reports/repairs/repairs.h"
#include "runtime/page_header.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;


// A change in NRP:PROVEEDOR ends a group, so the records have to come in workshop order or a
// workshop's total would be split. Totals marked with .reset "taller" start again for each
// workshop, and that text must equal the break's name; those in the page foot run on. Workshops
// with real totals of 300 and 200 show 300 and 200 in their own footers and 500 at the foot after
// both. Each repair takes two lines in a band 531 high: order number and equipment at 63, date and
// costs at 292. A control moved between the lines needs its height changed, not its position in
// the list.
const rep::Report kLayout{
    .area = {219, 1729, 8208, 8292},
    .header = formB({.at = {219, 375, 8219, 1344},
                     .title = "Costo de Reparaciones Externas por Taller",
                     .titleAt = {2865, 271},
                     .ref = "Ref : Vartu:rep6702",
                     .productAt = rep::Rect{1240, 271},
                     .productFont = kArial8,
                     // Clear of the long reference, and the right part clear
                     // of the range's four-digit years.
                     .userAt = rep::Rect{2380, 479},
                     .captionX = 6250,
                     .valueX = 6900},
                    {
                        {.kind = Kind::Text, .text = "Realizadas del  :", .at = {3104, 542}},
                        {.var = "GLO:FECHA_D", .pic = "@d6.", .at = {4198, 542}},
                        {.kind = Kind::Text, .text = "al ", .at = {4969, 542}},
                        {.var = "GLO:FECHA_H", .pic = "@d6.", .at = {5146, 542}},
                        {.kind = Kind::Text, .text = "Número", .at = {104, 844, 740, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Fecha", .at = {3313, 844, 458, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "------ Valor Cotizado -------------", .at = {3938, 844, 1573, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "---------------- Valor Real -------------------------", .at = {5667, 844, 2000, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Salida", .at = {83, 1094, 500, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Equipo", .at = {594, 1094, 479, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Realizado", .at = {3313, 1094, 542, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Mano de Obra", .at = {4021, 1094, 833, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Materiales", .at = {4979, 1094, 677, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Mano de Obra", .at = {5708, 1094, 823, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Materiales", .at = {6552, 1094, 604, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Total ", .at = {7448, 1094, 385, 208}, .font = k8},
                    }),
    // Never reset: each page's foot carries the totals so far.
    .footer = {.name = "footer",
               .at = {208, 10052, 8219, 458},
               .controls = {
                   {.kind = Kind::Text, .text = "Total General  .  .  .", .at = {2938, 198}},
                   {.kind = Kind::Total, .var = "NRP:VR_REAL_MO", .pic = "@n12", .at = {5740, 198, 844, 208}, .font = k9},
                   {.kind = Kind::Total, .var = "NRP:VR_REAL_MT", .pic = "@n12", .at = {6594, 198, 844, 208}, .font = k9},
                   {.kind = Kind::Total, .var = "LOC:V_REA", .pic = "@n10", .at = {7490, 198, 698, 208}, .font = k9},
               }},
    .breaks = {{
        .name = "taller",
        .var = "NRP:PROVEEDOR",
        .header = {.name = "taller.header",
                   .at = {10, 10, 8177, 240},
                   .controls = {
                       {.kind = Kind::Text, .text = "Taller :", .at = {104, 31}, .font = k9},
                       {.var = "NRP:PROVEEDOR", .pic = "@s21", .at = {625, 31}, .font = k9},
                       {.var = "PRO:RAZONSOCIAL", .pic = "@s60", .at = {2281, 31}, .font = k9},
                   }},
        .footer = {.name = "taller.footer",
                   .at = {10, 0, 9552, 302},
                   .controls = {
                       {.kind = Kind::Text, .text = "Total Taller   .  .  .", .at = {3917, 31, 1250, 208}},
                       {.kind = Kind::Total, .var = "NRP:VR_REAL_MO", .pic = "@n12", .at = {5740, 31, 823, 208}, .font = k9, .reset = "taller"},
                       {.kind = Kind::Total, .var = "NRP:VR_REAL_MT", .pic = "@n12", .at = {6531, 31, 885, 208}, .font = k9, .reset = "taller"},
                       {.kind = Kind::Total, .var = "LOC:V_REA", .pic = "@n10", .at = {7469, 31}, .font = k9, .reset = "taller"},
                   }},
        // Two lines, in the order of the export line.
        .details = {{.name = "detail",
                     .at = {10, -1, 9167, 531},
                     .controls = {
                         {.var = "NRP:NRO_MAQUINA", .pic = "@s12", .at = {635, 63}, .font = k9},
                         {.var = "LOC:V_REA", .pic = "@n10", .at = {7469, 292}, .font = k9},
                         {.var = "NRP:VR_REAL_MT", .pic = "@n12", .at = {6573, 292}, .font = k9},
                         {.var = "NRP:VR_REAL_MO", .pic = "@n12", .at = {5750, 292, 813, 208}, .font = k9},
                         {.var = "NRP:N_SALIDA", .pic = "@n6", .at = {94, 63, 458, 208}, .font = k9},
                         {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {1719, 63}, .font = k8},
                         {.var = "NRP:F_ENTRADA", .pic = "@d5.", .at = {3333, 292, 594, 208}, .font = k9},
                         {.var = "NRP:VR_COTIZ_MO", .pic = "@n12", .at = {4042, 292, 865, 208}, .font = k9},
                         {.var = "NRP:VR_COTIZ_MT", .pic = "@n12", .at = {4896, 292}, .font = k9},
                     }}},
    }},
};

// Step field, key and the layout's break all follow the workshop and must stay in agreement. PRO
// gives the name in the group header, MAQ the equipment description on the first line of each
// detail. completedInRange picks the repairs by the date they came back, not by the promised one,
// so a repair promised inside the range but returned after it is left out. Because printRepair
// runs for the repairs kept, LOC:V_REA holds the current repair's rounded labour plus materials
// when its detail prints.
const ReportProcedure kProcedure{
    .entry = "RPTNRPPROCOSTOS",
    .procedure = "Vartu:RptNRPPROcostos",
    .layout = &kLayout,
    .primary = host::TableId::NRP,
    .joins = {host::TableId::PRO, host::TableId::MAQ},
    .step = StepKind::String,
    .stepField = NRP::PROVEEDOR,
    .key = NRP::NRPLLAVE2,
    .locals = repairs::amounts(),
    .keep = repairs::completedInRange,
    .perRecord = repairs::printRepair,
    .reads = {"GLO:FECHA_D", "GLO:FECHA_H"},
};

}  // namespace

// Differs from the cost report by equipment in its grouping and layout, not in which repairs it
// takes: both share completedInRange and the same two date variables, so a change to that filter
// reaches both. The totals columns cover real costs only; quoted labour and materials appear on
// the detail lines and are not added up. A further total would need a control in the group footer
// with the reset and one in the page foot without it.
VARTU_REPORT(RPTNRPPROCOSTOS, "Costo de Reparaciones Externas por Taller", "Reparaciones externas", kProcedure);
