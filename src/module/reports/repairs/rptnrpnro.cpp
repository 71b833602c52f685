// Every external repair, one line each, in the order of its order number.
#include "frame/entries.h"
#include "reports/repairs/repairs.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;

// The order number leads the line here, so the first value sits at 31 and the equipment moves to
// 594. Only the places change: the entries keep the fixed index order that listing() expects,
// whatever their order across the page.
const rep::Report kLayout = repairs::listing({
    .area = {354, 1781, 7833, 8573},
    .header = {365, 354, 7823, 1417},
    .title = {3302, 292},
    .subtitle = "Por Número de Salida",
    .subtitleAt = {3427, 531},
    .ref = "Ref : Vartu",
    .refAt = {1177, 531},
    .headings = {{{31, 844, 740, 208}, {2563, 844, 1896, 208}, {4604, 844, 1135, 208}, {31, 1094, 500, 208},
                  {594, 1094, 792, 208}, {1625, 1094, 479, 208}, {2521, 1083, 469, 208}, {3250, 1094, 635, 208},
                  {3969, 1094, 594, 208}, {4604, 1146, 594, 208}, {5385, 1146, 406, 208}, {6219, 1146, 1042, 208}}},
    .detail = {10, -1, 8333, 313},
    .values = {{{31, 63, 563, 208}, {594, 63, 938, 208}, {1625, 63, 792, 208}, {2521, 63}, {3250, 63, 625, 208},
                {3948, 63}, {4583, 63, 802, 208}, {5375, 63, 802, 208}, {6208, 63, 2125, 208}}},
    .footer = {354, 10396, 7844, 240},
});

// This listing steps on a number, hence the Long step kind and a different key from the listings
// by equipment or workshop. Field, kind and key have to change together.
const ReportProcedure kProcedure{
    .entry = "RPTNRPNRO",
    .procedure = "Vartu:RptNRPnro",
    .layout = &kLayout,
    .primary = host::TableId::NRP,
    .step = StepKind::Long,
    .stepField = NRP::N_SALIDA,
    .key = NRP::NRPLLAVE,
    .locals = repairs::amounts(),

    .perRecord = repairs::printRepair,
};

}  // namespace

// The text after the title repeats the order given in the subtitle.
VARTU_REPORT_OF(RPTNRPNRO, "Reparaciones Externas", "por número de salida", "Reparaciones externas", kProcedure);
