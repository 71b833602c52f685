// The workers table: code, surname, first name and four tariffs.
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "runtime/page_header.h"
#include "runtime/report_frame.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;


// Controls are declared in the order the export line carries them.
const rep::Report kLayout{
    .area = {365, 1490, 8115, 7500},
    .header = formA({.at = {365, 271, 8115, 1198}, .title = "Tabla de Trabajadores ", .ref = "Ref.Vartu:RptTTR"},
                    {
                        {.kind = Kind::Text, .text = "Tarifas", .at = {5375, 729, 677, 208}, .font = kArial},
                        {.kind = Kind::Text, .text = "Empleado", .at = {458, 948, 802, 208}, .font = kArial},
                        {.kind = Kind::Text, .text = "Apellidos", .at = {1990, 948, 958, 208}, .font = kArial},
                        {.kind = Kind::Text, .text = "Nombre", .at = {3115, 948, 938, 208}, .font = kArial},
                        {.kind = Kind::Text, .text = "1            2           3            4", .at = {4885, 948}, .font = kArial},
                    }),
    .footer = {.name = "footer", .at = {344, 9000, 8135, 229}},
    .details = {{.name = "detail",
                 .at = {.h = 302},
                 .controls = {
                     {.kind = Kind::Line, .at = {52, 0, 7948, 0}},
                     {.kind = Kind::Value, .var = "TTR:TARIFA4", .pic = "@N6", .at = {6375, 21}, .font = k8},
                     {.kind = Kind::Value, .var = "TTR:TARIFA3", .pic = "@N6", .at = {5844, 21}, .font = k8},
                     {.kind = Kind::Value, .var = "TTR:TARIFA2", .pic = "@N6", .at = {5271, 21}, .font = k8},
                     {.kind = Kind::Value, .var = "TTR:EMPLEADO", .pic = "@s20", .at = {438, 10}, .font = k8},
                     {.kind = Kind::Value, .var = "TTR:APPELLIDO", .pic = "@s20", .at = {1792, 21}, .font = k8},
                     {.kind = Kind::Value, .var = "TTR:NOMBRE", .pic = "@s15", .at = {3438, 21}, .font = k8},
                     {.kind = Kind::Value, .var = "TTR:TARIFA1", .pic = "@N6", .at = {4771, 21}, .font = k8},
                     {.kind = Kind::Line, .at = {52, 260, 7948, 0}},
                 }}},
};

const ReportProcedure kProcedure{
    .entry = "RPTTTR",
    .procedure = "Vartu:RptTTR",
    .layout = &kLayout,
    .primary = host::TableId::TTR,
    .step = StepKind::String,
    .stepField = TTR::EMPLEADO,
    .key = TTR::TTRLLAVE,
};

}  // namespace

VARTU_REPORT(RPTTTR, "Tabla de Trabajadores ", "Tablas de referencia", kProcedure);
