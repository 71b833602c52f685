// The fuel table: one line per fuel with its code, description and cost per
// gallon, in the order of the table's key.
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "runtime/page_header.h"
#include "runtime/report_frame.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;


const rep::Report kLayout{
    .area = {365, 1292, 8115, 7698},
    .header = formA({.at = {365, 271, 8115, 990},
                     .title = "Tabla de Combustibles",
                     .ref = "Ref.Vartu:RptTCO",
                     .userX = 2146,
                     .subtitleX = 5021},
                    {
                        {.kind = Kind::Text, .text = "Combustible", .at = {938, 750, 802, 208}, .font = {.face = "Arial"}},
                        {.kind = Kind::Text, .text = "Descripcion", .at = {1969, 750, 958, 208}, .font = {.face = "Arial"}},
                        {.kind = Kind::Text, .text = "Costo Galon", .at = {4302, 750}, .font = {.face = "Arial"}},
                    }),
    .footer = {.name = "footer", .at = {344, 9000, 8135, 229}},
    .details = {{.name = "detail",
                 .at = {.h = 260},
                 .controls = {
                     {.kind = Kind::Line, .at = {52, 0, 7948, 0}},
                     {.kind = Kind::Value, .var = "TCO:COMB", .pic = "@s2", .at = {938, 10}, .font = k8},
                     {.kind = Kind::Value, .var = "TCO:DESCRIP", .pic = "@s20", .at = {1990, 21}, .font = k8},
                     {.kind = Kind::Value, .var = "TCO:V_GALON", .pic = "@n8.2", .at = {4375, 21}, .font = k8},
                     {.kind = Kind::Line, .at = {52, 219, 7948, 0}},
                 }}},
};

const ReportProcedure kProcedure{
    .entry = "RPTTCO",
    .procedure = "Vartu:RptTCO",
    .layout = &kLayout,
    .primary = host::TableId::TCO,
    .step = StepKind::String,
    .stepField = TCO::COMB,
    .key = TCO::TCOLLAVE,
};

}  // namespace

VARTU_REPORT(RPTTCO, "Tabla de Combustibles", "Tablas de referencia", kProcedure);
