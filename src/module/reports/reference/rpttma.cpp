// The materials table: code, description, cost and inventory code.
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
    .area = {365, 1313, 8115, 7677},
    .header = formA({.at = {365, 271, 8115, 1000}, .title = "Tabla de Materiales", .ref = "Ref.Vartu:RptTMA"},
                    {
                        {.kind = Kind::Text, .text = "Material", .at = {948, 771, 802, 208}, .font = kArial},
                        {.kind = Kind::Text, .text = "Descripcion", .at = {1979, 771, 958, 208}, .font = kArial},
                        {.kind = Kind::Text, .text = "Costo", .at = {4458, 771}, .font = kArial},
                        {.kind = Kind::Text, .text = "Cod.Invetario", .at = {5688, 771}, .font = kArial},
                    }),
    .footer = {.name = "footer", .at = {344, 9000, 8135, 229}},
    .details = {{.name = "detail",
                 .at = {.h = 260},
                 .controls = {
                     {.kind = Kind::Line, .at = {52, 0, 7948, 0}},
                     {.kind = Kind::Value, .var = "TMA:ARTICULO", .pic = "@s10", .at = {5729, 10}, .font = k8},
                     {.kind = Kind::Value, .var = "TMA:MATERIAL", .pic = "@s10", .at = {938, 10}, .font = k8},
                     {.kind = Kind::Value, .var = "TMA:DESCRIPCION", .pic = "@s40", .at = {1792, 21}, .font = k8},
                     {.kind = Kind::Value, .var = "TMA:COSTO", .pic = "@n13.2", .at = {4375, 21}, .font = k8},
                     {.kind = Kind::Line, .at = {52, 219, 7948, 0}},
                 }}},
};

const ReportProcedure kProcedure{
    .entry = "RPTTMA",
    .procedure = "Vartu:RptTMA",
    .layout = &kLayout,
    .primary = host::TableId::TMA,
    .step = StepKind::String,
    .stepField = TMA::MATERIAL,
    .key = TMA::TMALLAVE,
};

}  // namespace

VARTU_REPORT(RPTTMA, "Tabla de Materiales", "Tablas de referencia", kProcedure);
