// Every external repair, one line each, in the order of its workshop.
#include "frame/entries.h"
#include "reports/repairs/repairs.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;

// The workshop comes first on the line: its value, third in .values, sits at 31, followed by the
// equipment at 823 and the order number at 1854. The headings follow suit at 42, 833 and 1865, so
// a column moved here has to move in both lists.
const rep::Report kLayout = repairs::listing({
    .area = {521, 1865, 7906, 8458},
    .header = {500, 427, 7917, 1438},
    .title = {3396, 250},
    .subtitle = "Por Taller de Servicio",
    .subtitleAt = {3573, 531},
    .ref = "Ref : Vartu:",
    .refAt = {1125, 531},
    .headings = {{{1865, 906, 740, 208}, {2573, 906, 1896, 208}, {4615, 906, 1135, 208}, {1865, 1146, 500, 208},
                  {833, 1156, 792, 208}, {42, 1156, 479, 208}, {2531, 1146, 469, 208}, {3260, 1156, 635, 208},
                  {3979, 1156, 594, 208}, {4615, 1156, 594, 208}, {5396, 1156, 406, 208}, {6333, 1156, 1042, 208}}},
    .detail = {10, 10, 8333, 260},
    .values = {{{1854, 42, 563, 208}, {823, 42, 938, 208}, {31, 42, 792, 208}, {2521, 42}, {3250, 42, 625, 208},
                {3948, 42}, {4583, 42, 802, 208}, {5375, 42, 802, 208}, {6333, 42, 2417, 208}}},
    .footer = {531, 10354, 7938, 271},
});

// Field and key both select the workshop order. Without a .keep, repairs in every state are
// listed.
const ReportProcedure kProcedure{
    .entry = "RPTNRPPRO",
    .procedure = "Vartu:RptNRPPRO",
    .layout = &kLayout,
    .primary = host::TableId::NRP,
    .step = StepKind::String,
    .stepField = NRP::PROVEEDOR,
    .key = NRP::NRPLLAVE2,
    .locals = repairs::amounts(),

    .perRecord = repairs::printRepair,
};

}  // namespace

// The menu text names the order, as the title is shared.
VARTU_REPORT_OF(RPTNRPPRO, "Reparaciones Externas", "por taller de servicio", "Reparaciones externas", kProcedure);
