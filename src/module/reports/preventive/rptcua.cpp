// "Cuadrillas": the programme up to the date limit, the items of each date
// grouped by the crew assigned to them.
#include "frame/entries.h"
#include "reports/preventive/programme.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;

// Nests the crew break inside the date break, so a crew with work on two dates gets a header under
// each. The breaks rely on rows arriving sorted by MSI:F_MP and then CUA:NMB_CUAD, which the view
// order in kProcedure provides. The detail mixes sources: CUA fields come from the primary row,
// MSI fields from a join, and the MAQ and TPE descriptions from the lookups in perRow.
const rep::Report kLayout{
    .area = {313, 1542, 8156, 8510},
    .header = programme::header({.at = {302, 354, 8198, 1135},
                                 .subtitle = "Cuadrillas",
                                 .subtitleAt = {3594, 500},
                                 .ref = "Ref.Vartu:RptCUA",
                                 .refY = 500,
                                 .userX = 2188,
                                 .userY = 500,
                                 .tituloX = 5135,
                                 .tituloY = 500,
                                 .preventivo = {948, 896},
                                 .descripcion = {1885, 896},
                                 .tipo = {6438, 906},
                                 .cumpl = {6823, 906, 448, 208}}),
    .footer = {.name = "footer", .at = {292, 10083, 8167, 240}},
    .breaks = {{.name = "date",
                .var = "MSI:F_MP",
                .header = programme::dateHeader(),
                .footer = {.name = "date footer", .at = {0, 0, -1, 104}},
                .inner = {{.name = "crew",
                           .var = "CUA:NMB_CUAD",
                           .header = {.name = "crew header",
                                      .at = {0, 0, -1, 292},
                                      .controls = {
                                          {.kind = Kind::Line, .at = {563, 21, 6677, 0}},
                                          {.kind = Kind::Text, .text = "Cuadrilla ", .at = {385, 83}},
                                          {.var = "CUA:NMB_CUAD", .pic = "@s2", .at = {990, 83}},
                                          {.var = "TCU:DESCRIP", .pic = "@s20", .at = {1354, 83}, .font = {.bold = true}},
                                      }},
                           .footer = {.name = "crew footer", .at = {0, 10, 8135, 104}},
                           .details = {{.name = "detail",
                                        .at = {10, 10, 8125, 229},
                                        .controls = {
                                            {.var = "CUA:NRO_MAQUINA", .pic = "@s12", .at = {583, 42}},
                                            {.var = "CUA:PERIOD", .pic = "@s4", .at = {1563, 42}},
                                            {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {1990, 42, 2281, 208}},
                                            {.var = "TPE:DESCRIP", .pic = "@s20", .at = {4531, 42}},
                                            {.var = "MSI:TIPO_MP", .pic = "@s1", .at = {6427, 42}},
                                            {.var = "MSI:CUMPL", .pic = "@s1", .at = {7031, 42, 188, 208}},
                                        }}}}}}},
};

// MSI has to be joined because the sort order, the date limit and the date break all use MSI:F_MP;
// TCU supplies the crew's description for the group header. MAQ and TPE are listed apart from the
// joins since perRow fetches them by key from the row's equipment and periodicity. Within a crew,
// the last two order fields sort the rows by equipment and then periodicity.
const ReportProcedure kProcedure{
    .entry = "RPTCUA",
    .procedure = "Vartu:RptCUA",
    .layout = &kLayout,
    .primary = host::TableId::CUA,
    .others = {host::TableId::MAQ, host::TableId::TPE},
    .joins = {host::TableId::MSI, host::TableId::TCU},
    .viewSettings = [](ReportRun& r) { r.view().order = "MSI:F_MP,CUA:NMB_CUAD,CUA:NRO_MAQUINA,CUA:PERIOD"; },
    .keep = programme::withinLimit,
    .perRecord = [](ReportRun& r) { programme::perRow(r, CUA::NRO_MAQUINA, CUA::PERIOD); },
    .exportLine =
        [](ReportRun&) {
          // The export has its own field order, starting with the TPE description, and carries
          // neither the date nor the crew. No field is given a picture, so each goes out as its
          // plain text. The MAQ and TPE fields belong to the row only after perRow has fetched
          // them.
          return programme::line({{TPE::DESCRIP}, {CUA::NRO_MAQUINA}, {CUA::PERIOD}, {MAQ::DESCRIPCION}, {MSI::CUMPL},
                                  {MSI::TIPO_MP}});
        },
    .reads = {"GLO:FECHA_D"},
};

}  // namespace

// RPTCUA is also the text of kProcedure.entry, so a rename has to touch both. kProcedure is local
// to this source file, so the registration has to stay here with it.
VARTU_REPORT_OF(RPTCUA, "Programa de Mantenimiento Preventivo ", "por cuadrilla",
                "Mantenimiento preventivo", kProcedure);
