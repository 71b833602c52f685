// "Actividades": the programme up to the date limit, the items of each date
// grouped by the sequence number of their instructions.
#include "frame/entries.h"
#include "reports/preventive/programme.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;

// Prints the programme from INS rows, each joined to its MSI item and TIN text, in two nested
// groups: date outside, sequence number inside. The view order in kProcedure has to start with the
// same two fields, because a group closes as soon as its variable changes. On one date, rows with
// INS:SEC 10, 10, 20 give two activity headers; in the order 10, 20, 10 they would give three.
const rep::Report kLayout{
    .area = {313, 1531, 8156, 8521},
    .header = programme::header({.at = {302, 354, 8198, 1135},
                                 .subtitle = "Actividades",
                                 .subtitleAt = {3594, 469},
                                 .ref = "Ref.Vartu:RptINS",
                                 .refY = 469,
                                 .userX = 2094,
                                 .userY = 469,
                                 .tituloX = 5240,
                                 .tituloY = 469,
                                 .timeY = 469,
                                 .preventivo = {969, 885},
                                 .descripcion = {1896, 885},
                                 .tipo = {6417, 896},
                                 .cumpl = {6802, 896, 448, 208}}),
    .footer = {.name = "footer", .at = {292, 10083, 8167, 240}},
    .breaks = {{.name = "date",
                .var = "MSI:F_MP",
                .header = programme::dateHeader(),
                .footer = {.name = "date footer", .at = {0, 0, -1, 104}},
                // A group is a run of rows with one sequence number; its
                // header names the instruction of its first row.
                .inner = {{.name = "activity",
                           .var = "INS:SEC",
                           .header = {.name = "activity header",
                                      .at = {0, 0, -1, 292},
                                      .controls = {
                                          {.kind = Kind::Line, .at = {563, 21, 6677, 0}},
                                          {.kind = Kind::Text, .text = "Actividad", .at = {531, 83}},
                                          {.var = "INS:NRO_INST", .pic = "@N05", .at = {1135, 83}},
                                          {.var = "TIN:INSTRUCCION", .pic = "@s170", .at = {1615, 83}, .font = {.bold = true}},
                                      }},
                           .footer = {.name = "activity footer", .at = {0, 10, 8135, 104}},
                           .details = {{.name = "detail",
                                        .at = {10, 10, 8125, 208},
                                        .controls = {
                                            {.var = "INS:NRO_MAQUINA", .pic = "@s12", .at = {688, 31}},
                                            {.var = "INS:PERIOD", .pic = "@s4", .at = {1656, 31}},
                                            {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {2083, 31, 2281, 208}},
                                            {.var = "TPE:DESCRIP", .pic = "@s20", .at = {4563, 31}},
                                            {.var = "MSI:TIPO_MP", .pic = "@s1", .at = {6396, 31}},
                                            {.var = "MSI:CUMPL", .pic = "@s1", .at = {7000, 31, 188, 208}},
                                        }}}}}}},
};

// MSI has to be joined, not just looked up, since the view sorts on MSI:F_MP while the primary
// table is INS. After the two group fields the order goes on by machine and period, so the
// instruction named in an activity header is that of the lowest machine number in the group.
// viewSettings sets an order but no filter; withinLimit decides row by row, and GLO:FECHA_D is
// declared as read.
const ReportProcedure kProcedure{
    .entry = "RPTINS",
    .procedure = "Vartu:RptINS",
    .layout = &kLayout,
    .primary = host::TableId::INS,
    .others = {host::TableId::MAQ, host::TableId::TPE},
    .joins = {host::TableId::MSI, host::TableId::TIN},
    .viewSettings = [](ReportRun& r) { r.view().order = "MSI:F_MP,INS:SEC,INS:NRO_MAQUINA,INS:PERIOD"; },
    .keep = programme::withinLimit,
    .perRecord = [](ReportRun& r) { programme::perRow(r, INS::NRO_MAQUINA, INS::PERIOD); },
    .exportLine =
        [](ReportRun&) {
          // The export order is not the printed one: MSI:CUMPL comes before the type description
          // here and last on paper. The line carries neither the date nor the instruction, which
          // the page shows in group headers.
          return programme::line({{INS::NRO_MAQUINA}, {INS::PERIOD}, {MAQ::DESCRIPCION}, {MSI::CUMPL}, {TPE::DESCRIP},
                                  {MSI::TIPO_MP}});
        },
    .reads = {"GLO:FECHA_D"},
};

}  // namespace

// RPTINS, RPTMAT and RPTMSIR share one title, so "por actividad" is what identifies this one.
VARTU_REPORT_OF(RPTINS, "Programa de Mantenimiento Preventivo ", "por actividad",
                "Mantenimiento preventivo", kProcedure);
