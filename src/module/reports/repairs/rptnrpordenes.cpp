// The work orders for the outside workshops: for the repairs not yet
// completed, one letter per workshop headed by its first repair, with the
// description of every repair of the workshop below it.
#include "frame/entries.h"
#include "reports/repairs/repairs.h"
#include "runtime/page_header.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;

// The group header takes its order number, equipment and promised date from the repair that opens
// the group; later repairs of the same workshop add only their description. For orders 12, 15 and
// 20 to one workshop, the letter is numbered 12 and lists three descriptions. At their stated
// heights, header and footer take 2490 + 1427 = 3917 of the area's 8865, which leaves room for ten
// details of 490.
const rep::Report kLayout{
    .area = {479, 1344, 7760, 8865},
    .header = formB({.at = {490, 385, 7750, 938},
                     .title = "Ordenes de Reparaciones Externas",
                     .titleAt = {2771, 240, -1, 208},
                     .ref = "Ref : Vartu:",
                     .product = "Orven -  Kaltro Ltda",
                     .userAt = rep::Rect{1983, 479}},
                    {}),
    .footer = {.name = "footer", .at = {469, 10229, 7760, 271}},
    .breaks = {{
        .name = "taller",
        .var = "NRP:PROVEEDOR",
        .header = {.name = "taller.header",
                   .at = {0, 0, -1, 2490},
                   .controls = {
                       {.kind = Kind::Text, .text = "Srs :", .at = {281, 125}},
                       {.var = "NRP:PROVEEDOR", .pic = "@s21", .at = {583, 125}},
                       {.var = "PRO:RAZONSOCIAL", .pic = "@s60", .at = {2167, 125, 2250, 208}},
                       {.kind = Kind::Text, .text = "Orden de Trabajo Nro. : ", .at = {4615, 115, 1521, 208}},
                       {.var = "NRP:N_SALIDA", .pic = "@n6", .at = {6323, 115}},
                       {.kind = Kind::Text, .text = "Atn :", .at = {281, 427}},
                       {.var = "PRO:R_LEGAL", .pic = "@s30", .at = {583, 427}},
                       {.var = "PRO:DIRECCION", .pic = "@s30", .at = {583, 646}},
                       {.var = "PRO:CIUDAD", .pic = "@s5", .at = {2833, 646, 427, 208}},
                       {.kind = Kind::Text, .text = "Favor Realizar al Equipo : ", .at = {281, 1063}},
                       {.var = "NRP:NRO_MAQUINA", .pic = "@s12", .at = {2042, 1063, 938, 208}},
                       {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {3000, 1063, 2500, 208}},
                       {.kind = Kind::Text, .text = "Los Trabajos que se describen a continuación, Los cuales son requeridos",
                        .at = {281, 1490, 5521, 208}},
                       {.kind = Kind::Text, .text = "Para : ", .at = {281, 1833}},
                       {.var = "NRP:F_ESTIMADA", .pic = "@d5.", .at = {740, 1833, 740, 208}},
                   }},
        .footer = {.name = "taller.footer",
                   .at = {0, 0, -1, 1427},
                   .controls = {
                       {.kind = Kind::Text, .text = "Atentamente ", .at = {604, 271, 1125, 208}},
                       {.kind = Kind::Text, .text = "______________________________________________", .at = {604, 656}},
                   }},
        .details = {{.name = "detail",
                     .at = {10, -1, 8333, 490},
                     .controls = {{.var = "NRP:DESCRIPCION", .pic = "@s255", .at = {63, 115, 7656, 208}, .font = {.size = 9}}}}},
    }},
};

// Stepping by workshop keeps the repairs of one workshop together, which the break on
// NRP:PROVEEDOR needs to produce a single letter. PRO fills in the addressee and MAQ the
// equipment's description. There are no locals and no printRepair because the layout shows no
// amounts; a control on LOC:V_COT or LOC:V_REA would need both added.
const ReportProcedure kProcedure{
    .entry = "RPTNRPORDENES",
    .procedure = "Vartu:RptNRPordenes",
    .layout = &kLayout,
    .primary = host::TableId::NRP,
    .joins = {host::TableId::MAQ, host::TableId::PRO},
    .step = StepKind::String,
    .stepField = NRP::PROVEEDOR,
    .key = NRP::NRPLLAVE2,
    .maximizePreview = false,
    // Completed repairs need no order; any other state, blank too, gets one.
    .keep = [](ReportRun&) { return NRP::ESTADO.str() != "R"; },
};

}  // namespace

// No date variables are read, since the filter looks only at the repair's state.
VARTU_REPORT(RPTNRPORDENES, "Ordenes de Reparaciones Externas", "Reparaciones externas", kProcedure);
