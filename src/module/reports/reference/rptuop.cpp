// The operating units table: code and description.
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "runtime/page_header.h"
#include "runtime/report_frame.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;


// Each record prints inside a band 260 high. A rule at 0 and another at 219 box the row, and the
// two values sit between them at 10 and 21. Raising a value or lowering the second rule means
// checking the 260 as well.
const rep::Report kLayout{
    .area = {365, 1385, 8115, 7604},
    .header = formA({.at = {365, 271, 8115, 1083}, .title = "Unidades Operativas", .ref = "Ref.Vartu:RptUOP"},
                    {
                        {.kind = Kind::Text, .text = "Unidad Operativa", .at = {688, 781}, .font = kArial},
                        {.kind = Kind::Text, .text = "Descripcion", .at = {2021, 781, 958, 208}, .font = kArial},
                    }),
    .footer = {.name = "footer", .at = {344, 9000, 8135, 229}},
    .details = {{.name = "detail",
                 .at = {.h = 260},
                 .controls = {
                     {.kind = Kind::Line, .at = {52, 0, 7948, 0}},
                     {.kind = Kind::Value, .var = "UOP:UO", .pic = "@s2", .at = {938, 10}, .font = k8},
                     {.kind = Kind::Value, .var = "UOP:DESCRIPCION", .pic = "@s30", .at = {1990, 21}, .font = k8},
                     {.kind = Kind::Line, .at = {52, 219, 7948, 0}},
                 }}},
};

// Holds the address of kLayout and not a copy, so the layout has to stay at namespace scope. There
// is no filter and no step per record.
const ReportProcedure kProcedure{
    .entry = "RPTUOP",
    .procedure = "Vartu:RptUOP",
    .layout = &kLayout,
    .primary = host::TableId::UOP,
    .step = StepKind::String,
    .stepField = UOP::UO,
    .key = UOP::UOPLLAVE,
};

}  // namespace

// The title repeats the one in the layout's header, so change both together.
VARTU_REPORT(RPTUOP, "Unidades Operativas", "Tablas de referencia", kProcedure);
