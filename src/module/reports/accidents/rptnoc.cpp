// Fuel loads grouped by equipment, with each equipment's gallons and value.
#include "frame/entries.h"
#include "runtime/page_header.h"
#include "runtime/report_frame.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;

// Each machine forms a group that closes with a totals band. Both totals carry reset equipo, which
// is the name of the break and not of its variable, so renaming the break means changing both.
// They sum the same fields that the detail band prints: loads of 10.50 and 4.25 gallons for one
// machine give 14.75, and the next machine starts again from zero.
const rep::Report kLayout{
    .area = {479, 1740, 7177, 8594},
    .header = formB({.at = {490, 385, 7177, 1323},
                     .title = "Consumo de Combustibles",
                     .titleAt = {2771, 396, 2292, 208},
                     .ref = "Ref : - Vartu:imp690r",
                     .refAt = {1188, 667},
                     .productAt = rep::Rect{1188, 396},
                     .productFont = kArial8,
                     .userAt = rep::Rect{2900, 667},
                     .companyAt = {1188, 115},
                     .captionX = 5550,
                     .valueX = 6200,
                     .rows = {115, 396, 667}},
                    {
                        {.kind = Kind::Text, .text = "Combustible", .at = {1240, 1031, 990, 208}},
                        {.kind = Kind::Text, .text = "Fecha", .at = {3490, 1031, 573, 208}},
                        {.kind = Kind::Text, .text = "Galones ", .at = {4260, 1031, 656, 208}},
                        {.kind = Kind::Text, .text = "Valor", .at = {5000, 1031, 469, 208}},
                    }),
    .footer = {.name = "footer", .at = {469, 10365, 7188, 229}},
    .breaks = {{.name = "equipo",
                .var = "NOC:NRO_MAQUINA",
                .header = {.name = "equipment",
                           .at = {0, 0, -1, 240},
                           .controls = {
                               {.kind = Kind::Text, .text = "Equipo : ", .at = {167, 21, 729, 208}},
                               {.kind = Kind::Value, .var = "NOC:NRO_MAQUINA", .pic = "@s12", .at = {1042, 21, 938, 208}},
                               {.kind = Kind::Value, .var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {2031, 21, 2500, 208}},
                           }},
                .footer = {.name = "totals",
                           .at = {0, 0, -1, 344},
                           .controls = {
                               {.kind = Kind::Text, .text = "Total  .  .  .", .at = {2531, 63, 1031, 208}},
                               {.kind = Kind::Total, .var = "NOC:Q_GALONES", .pic = "@n8.2", .at = {4177, 63, 698, 208}, .reset = "equipo"},
                               {.kind = Kind::Total, .var = "NOC:VALOR", .pic = "@n10", .at = {5010, 63, 896, 208}, .reset = "equipo"},
                           }},
                .details = {{.name = "detail",
                             .at = {.h = 292},
                             .controls = {
                                 {.kind = Kind::Value, .var = "NOC:COMB", .pic = "@s2", .at = {1198, 31}},
                                 {.kind = Kind::Value, .var = "TCO:DESCRIP", .pic = "@s20", .at = {1708, 31, 1521, 208}},
                                 {.kind = Kind::Value, .var = "NOC:FECHA", .pic = "@D5.", .at = {3448, 31, 594, 208}},
                                 {.kind = Kind::Value, .var = "NOC:Q_GALONES", .pic = "@n8.2", .at = {4208, 31, 615, 208}},
                                 {.kind = Kind::Value, .var = "NOC:VALOR", .pic = "@n10", .at = {4958, 31, 802, 208}},
                             }}}}},
};

// Loads are read by NOCLLAVE, which has to keep a machine's loads together, since a machine that
// came back later would open a second group with a partial total. Two joins serve the bands: TCO
// gives the fuel description in each detail line, MAQ the machine description in the heading. No
// perRecord is set, as the joined values are all the bands need beyond NOC itself.
const ReportProcedure kProcedure{
    .entry = "RPTNOC",
    .procedure = "Vartu:RptNOC",
    .layout = &kLayout,
    .primary = host::TableId::NOC,
    .joins = {host::TableId::TCO, host::TableId::MAQ},  // fuel and equipment, blank when missing
    .step = StepKind::String,
    .stepField = NOC::NRO_MAQUINA,
    .key = NOC::NOCLLAVE,
};

}  // namespace

// The entry name repeats the entry text in kProcedure, and the two have to change together.
VARTU_REPORT(RPTNOC, "Consumo de Combustibles", "Accidentes y combustibles", kProcedure);
