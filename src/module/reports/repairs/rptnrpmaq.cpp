// Every external repair, one line each, in the order of its equipment.
#include "frame/entries.h"
#include "reports/repairs/repairs.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;

// Without a .range, the subtitle is the first control in the header and the column headings follow
// it. Moving a column means changing its entry in both .headings and .values, whose indexes
// differ: the equipment is the fifth heading, at 63, but the second value, at 10.
const rep::Report kLayout = repairs::listing({
    .area = {458, 1854, 7927, 8490},
    .header = {469, 438, 7906, 1375},
    .title = {3385, 260, -1, 208},
    .subtitle = "Por Equipos",
    .subtitleAt = {3708, 531},
    .ref = "Ref : Vartu:",
    .refAt = {1104, 531},
    .headings = {{{1052, 875, 740, 208}, {2573, 875, 1896, 208}, {4615, 875, 1135, 208}, {1052, 1125, 500, 208},
                  {63, 1125, 792, 208}, {1635, 1125, 479, 208}, {2531, 1125, 469, 208}, {3260, 1125, 635, 208},
                  {3979, 1125, 594, 208}, {4615, 1125, 594, 208}, {5396, 1125, 406, 208}, {6260, 1125, 1042, 208}}},
    .detail = {10, 10, 8333, 229},
    .values = {{{1042, 31, 563, 208}, {10, 31, 938, 208}, {1625, 31, 792, 208}, {2521, 31}, {3250, 31, 625, 208},
                {3948, 31}, {4583, 31, 802, 208}, {5375, 31, 802, 208}, {6250, 31, 2417, 208}}},
    .footer = {458, 10354, 7979, 271},
});

// No .keep is set, so cancelled and completed repairs get a line too, and no date variables need
// to be read.
const ReportProcedure kProcedure{
    .entry = "RPTNRPMAQ",
    .procedure = "Vartu:RptNRPMAQ",
    .layout = &kLayout,
    .primary = host::TableId::NRP,
    .step = StepKind::String,
    .stepField = NRP::NRO_MAQUINA,
    .key = NRP::NRPLLAVE1,
    .locals = repairs::amounts(),

    .perRecord = repairs::printRepair,
};

}  // namespace

// The text after the shared title names the order.
VARTU_REPORT_OF(RPTNRPMAQ, "Reparaciones Externas", "por equipos", "Reparaciones externas", kProcedure);
