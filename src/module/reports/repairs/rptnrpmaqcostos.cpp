// Quoted and real costs of the completed external repairs back within a
// date range, grouped by equipment, with real-cost totals per equipment and
// running totals at the foot of every page.
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "reports/repairs/repairs.h"
#include "runtime/page_header.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;


// Records must arrive sorted by NRP:NRO_MAQUINA, because a change in it closes one group and opens
// the next; unsorted, one equipment would print several partial totals. The .reset names must
// match the break's name, "equipo". With real totals of 100 and 50 for two equipments, their group
// footers show 100 and 50, while the page foot, which has no reset, reaches 150. The group footer
// starts at -167, so its labour total at 5698 lands on 5531, the place used in the page foot; 6552
// and 7438 likewise land on 6385 and 7271.
const rep::Report kLayout{
    .area = {333, 1896, 8000, 8375},
    .header = formB({.at = {354, 344, 7990, 1521},
                     .title = "Costo de Reparaciones Externas por Equipo",
                     .titleAt = {2344, 313},
                     .ref = "Ref : Vartu:",
                     .productAt = std::nullopt,
                     .userAt = rep::Rect{1983, 479}},
                    {
                        {.kind = Kind::Text, .text = "Realizadas del  :", .at = {2354, 740}},
                        {.var = "GLO:FECHA_D", .pic = "@d5.", .at = {3625, 740}},
                        {.kind = Kind::Text, .text = "al ", .at = {4281, 740}},
                        {.var = "GLO:FECHA_H", .pic = "@d5.", .at = {4708, 740}},
                        {.kind = Kind::Text, .text = "Número", .at = {104, 1021, 740, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Fecha", .at = {3313, 1021, 458, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "------ Valor Cotizado -------------", .at = {3938, 1021, 1573, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "---------------- Valor Real -------------------------", .at = {5667, 1021, 2000, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Salida", .at = {83, 1271, 500, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Taller", .at = {615, 1271, 479, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Realizado", .at = {3313, 1271, 542, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Mano de Obra", .at = {4021, 1271, 833, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Materiales", .at = {4979, 1271, 677, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Mano de Obra", .at = {5708, 1271, 823, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Materiales", .at = {6552, 1271, 604, 208}, .font = k8},
                        {.kind = Kind::Text, .text = "Total ", .at = {7448, 1271, 385, 208}, .font = k8},
                    }),
    // Never reset: each page's foot carries the totals so far, each under
    // its own column as the equipment's totals stand (the bands in the area
    // start 167 left of it).
    .footer = {.name = "footer",
               .at = {333, 10292, 8000, 323},
               .controls = {
                   {.kind = Kind::Text, .text = "Total General  .  .  .", .at = {2938, 21}},
                   {.kind = Kind::Total, .var = "NRP:VR_REAL_MO", .pic = "@n12", .at = {5531, 21, 823, 208}, .font = k9},
                   {.kind = Kind::Total, .var = "NRP:VR_REAL_MT", .pic = "@n12", .at = {6385, 21, 885, 208}, .font = k9},
                   {.kind = Kind::Total, .var = "LOC:V_REA", .pic = "@n10", .at = {7271, 21, 792, 208}, .font = k9},
               }},
    .breaks = {{
        .name = "equipo",
        .var = "NRP:NRO_MAQUINA",
        .header = {.name = "equipo.header",
                   .at = {10, 10, 8156, 292},
                   .controls = {
                       {.kind = Kind::Text, .text = "Equipo : ", .at = {104, 63, 542, 208}, .font = k9},
                       {.var = "NRP:NRO_MAQUINA", .pic = "@s12", .at = {771, 63, 938, 208}, .font = k9},
                       {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {1750, 63, 2500, 208}, .font = k9},
                   }},
        .footer = {.name = "equipo.footer",
                   .at = {-167, 0, 8156, 292},
                   .controls = {
                       {.kind = Kind::Text, .text = "Total Equipo   .  .  .", .at = {3917, 31, 1250, 208}},
                       {.kind = Kind::Total, .var = "NRP:VR_REAL_MO", .pic = "@n12", .at = {5698, 31, 823, 208}, .font = k9, .reset = "equipo"},
                       {.kind = Kind::Total, .var = "NRP:VR_REAL_MT", .pic = "@n12", .at = {6552, 31, 885, 208}, .font = k9, .reset = "equipo"},
                       {.kind = Kind::Total, .var = "LOC:V_REA", .pic = "@n10", .at = {7438, 31, 792, 208}, .font = k9, .reset = "equipo"},
                   }},
        // In the order of the export line.
        .details = {{.name = "detail",
                     .at = {-167, 10, 8156, 271},
                     .controls = {
                         {.var = "LOC:V_REA", .pic = "@n10", .at = {7438, 10, 708, 208}, .font = k9},
                         {.var = "NRP:VR_REAL_MT", .pic = "@n12", .at = {6542, 10, 875, 208}, .font = k9},
                         {.var = "NRP:VR_REAL_MO", .pic = "@n12", .at = {5719, 10, 813, 208}, .font = k9},
                         {.var = "NRP:N_SALIDA", .pic = "@n6", .at = {104, 10, 500, 208}, .font = k9},
                         {.var = "NRP:PROVEEDOR", .pic = "@s10", .at = {604, 10, 792, 208}, .font = k9},
                         {.var = "NRP:F_ENTRADA", .pic = "@d5.", .at = {3302, 10, 594, 208}, .font = k9},
                         {.var = "NRP:VR_COTIZ_MO", .pic = "@n12", .at = {4010, 10, 865, 208}, .font = k9},
                         {.var = "NRP:VR_COTIZ_MT", .pic = "@n12", .at = {4958, 10, 844, 208}, .font = k9},
                         {.var = "PRO:RAZONSOCIAL", .pic = "@s60", .at = {1396, 10, 1677, 208}, .font = k8},
                     }}},
    }},
};

// The step field is also the variable the layout breaks on, so changing the order means changing
// the break too. PRO supplies the workshop name on each detail line and MAQ the equipment
// description in the group header. For a repair that passes the filter, printRepair must set
// LOC:V_REA before the band prints, since both the line and the totals use it. That value is
// rounded per repair: two repairs with labour of 10.4 and no materials add up to 20 under the
// total, while their labour adds up to 20.8.
const ReportProcedure kProcedure{
    .entry = "RPTNRPMAQCOSTOS",
    .procedure = "Vartu:RptNRPMAQcostos",
    .layout = &kLayout,
    .primary = host::TableId::NRP,
    // A repair whose workshop or equipment is missing still prints, its names blank.
    .joins = {host::TableId::PRO, host::TableId::MAQ},
    .step = StepKind::String,
    .stepField = NRP::NRO_MAQUINA,
    .key = NRP::NRPLLAVE1,
    .locals = repairs::amounts(),
    .keep = repairs::completedInRange,
    .perRecord = repairs::printRepair,
    .reads = {"GLO:FECHA_D", "GLO:FECHA_H"},
};

}  // namespace

// The title here matches the one in the page header. LOC:V_COT is also set for each repair, though
// this layout has no control for it: the quoted labour and materials appear as separate columns,
// and only the real cost gets a combined one. Both dates listed in .reads serve twice, in the
// filter and in the header's range, so the printed period is the one the repairs were chosen by.
VARTU_REPORT(RPTNRPMAQCOSTOS, "Costo de Reparaciones Externas por Equipo", "Reparaciones externas", kProcedure);
