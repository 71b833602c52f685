// The repairs not cancelled whose promised return date is on or before a limit.
#include "context/module_vars.h"
#include "frame/entries.h"
#include "reports/repairs/repairs.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;

// The header shows only the upper limit, as the filter has no lower one. The values sit at 146 in
// a band 385 high, which leaves space above each line.
const rep::Report kLayout = repairs::listing({
    .area = {396, 1667, 7792, 8625},
    .header = {396, 344, 7792, 1313},
    .title = {3625, 260},
    .ref = "Ref : Vartu:",
    .refAt = {1052, 510},
    .range = {{.kind = Kind::Text, .text = "Vencidas al : ", .at = {3729, 510}},
              {.var = "GLO:FECHA_H", .pic = "@d6.", .at = {4740, 510}}},
    .headings = {{{1052, 802, 740, 208}, {2573, 802, 1896, 208}, {4615, 802, 1135, 208}, {1052, 1052, 500, 208},
                  {21, 1052, 792, 208}, {1635, 1052, 479, 208}, {2531, 1042, 469, 208}, {3260, 1052, 635, 208},
                  {3979, 1052, 594, 208}, {4615, 1052, 594, 208}, {5396, 1052, 406, 208}, {6281, 1052, 1042, 208}}},
    .detail = {10, 10, 8333, 385},
    .values = {{{1042, 146, 563, 208}, {10, 146, 938, 208}, {1625, 146, 792, 208}, {2521, 146}, {3250, 146, 625, 208},
                {3948, 146}, {4583, 146, 802, 208}, {5375, 146, 802, 208}, {6250, 146, 2417, 208}}},
    .footer = {365, 10333, 7833, 260},
});

// A repair promised exactly on the limit is kept: with a limit of 100, both 100 and 0 pass and 101
// does not. The only state dropped is "N". GLO:FECHA_H is the one variable the filter and header
// use, so it is the only one in .reads.
const ReportProcedure kProcedure{
    .entry = "RPTNRPVENC",
    .procedure = "Vartu:RptNRPvenc",
    .layout = &kLayout,
    .primary = host::TableId::NRP,
    .step = StepKind::String,
    .stepField = NRP::NRO_MAQUINA,
    .key = NRP::NRPLLAVE1,
    .locals = repairs::amounts(),
    // No lower bound: a repair without a promised date is always overdue.
    .keep = [](ReportRun&) { return NRP::ESTADO.str() != "N" && NRP::F_ESTIMADA.num() <= GLO::FECHA_H.num(); },
    .perRecord = repairs::printRepair,
    .reads = {"GLO:FECHA_H"},
};

}  // namespace

// The text after the title sets this listing apart from the other four.
VARTU_REPORT_OF(RPTNRPVENC, "Reparaciones Externas", "vencidas a una fecha", "Reparaciones externas", kProcedure);
