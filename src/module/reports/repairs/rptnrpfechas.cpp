// The repairs not cancelled whose promised return date lies between two dates.
#include "context/module_vars.h"
#include "frame/entries.h"
#include "reports/repairs/repairs.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;

// No subtitle is given, so listing() puts only the four range controls ahead of the column
// headings. The user's place is derived from .refAt: 1031 + 900 puts it at 1931, on the same
// height of 615.
const rep::Report kLayout = repairs::listing({
    .area = {354, 2073, 8010, 8271},
    .header = {385, 417, 7979, 1646},
    .title = {2979, 323, 2292, 208},
    .ref = "Ref : Vartu",
    .refAt = {1031, 615},
    .range = {{.kind = Kind::Text, .text = "Pendientes de Llegar del : ", .at = {1833, 917, 1698, 208}},
              {.var = "GLO:FECHA_D", .pic = "@d5.", .at = {3625, 917, 729, 208}},
              {.kind = Kind::Text, .text = "al ", .at = {4396, 917, 250, 208}},
              {.var = "GLO:FECHA_H", .pic = "@d5.", .at = {4656, 917, 885, 208}}},
    .headings = {{{1052, 1156, 740, 208}, {2552, 1167, 1896, 208}, {4615, 1156, 1135, 208}, {1052, 1406, 500, 208},
                  {21, 1406, 792, 208}, {1635, 1406, 479, 208}, {2531, 1396, 469, 208}, {3260, 1406, 635, 208},
                  {3979, 1406, 594, 208}, {4615, 1406, 594, 208}, {5396, 1406, 406, 208}, {6250, 1406, 1042, 208}}},
    .detail = {10, 10, 7979, 250},
    .values = {{{1073, 52, 563, 208}, {42, 42, 938, 208}, {1656, 52, 792, 208}, {2552, 52}, {3281, 52, 625, 208},
                {3979, 52}, {4615, 52, 802, 208}, {5406, 52, 802, 208}, {6281, 52, 2417, 208}}},
    .footer = {354, 10365, 8000, 229},
});

// The locals and printRepair belong together: the layout prints LOC:V_COT and LOC:V_REA, and
// printRepair sets them for each record kept.
const ReportProcedure kProcedure{
    .entry = "RPTNRPFECHAS",
    .procedure = "Vartu:RptNRPfechas",
    .layout = &kLayout,
    .primary = host::TableId::NRP,
    .step = StepKind::String,
    .stepField = NRP::NRO_MAQUINA,
    .key = NRP::NRPLLAVE1,
    .locals = repairs::amounts(),
    // Only a cancelled repair is left out; one already back still counts.
    .keep =
        [](ReportRun&) {
          double promised = NRP::F_ESTIMADA.num();
          // Both limits are included: with limits 100 and 110, promised values of 100 and 110 are
          // kept and 111 is dropped. A promised value of zero passes only when the lower limit is
          // zero or less.
          return NRP::ESTADO.str() != "N" && promised >= GLO::FECHA_D.num() && promised <= GLO::FECHA_H.num();
        },
    .perRecord = repairs::printRepair,
    .reads = {"GLO:FECHA_D", "GLO:FECHA_H"},
};

}  // namespace

// The five listings share one title, so the text after it is what tells this one apart.
VARTU_REPORT_OF(RPTNRPFECHAS, "Reparaciones Externas", "pendientes de llegar entre fechas",
                "Reparaciones externas", kProcedure);
