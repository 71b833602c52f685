// The periodicity table, with the class of each periodicity spelt out.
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
    .area = {365, 1479, 8115, 7510},
    .header = formA({.at = {365, 271, 8115, 1177}, .title = "Tabla de Periodicidades", .ref = "Ref.Vartu:RptTPE"},
                    {
                        {.kind = Kind::Text, .text = "Periodicidad", .at = {1125, 885}, .font = k9},
                        {.kind = Kind::Text, .text = "Clase", .at = {3323, 885, 510, 208}, .font = k9},
                        {.kind = Kind::Text, .text = "Forma de Reportar", .at = {4542, 698}},
                        {.kind = Kind::Text, .text = "Nro. Dias", .at = {4958, 885, 771, 208}, .font = k9},
                        {.kind = Kind::Text, .text = "Unidades Operativas", .at = {5667, 885}},
                    }),
    .footer = {.name = "footer", .at = {344, 9000, 8135, 229}},
    .details = {{.name = "detail",
                 .at = {.h = 302},
                 .controls = {
                     {.kind = Kind::Line, .at = {52, 0, 7948, 0}},
                     {.kind = Kind::Value, .var = "TPE:PERIOD", .pic = "@s4", .at = {1156, 52}},
                     {.kind = Kind::Value, .var = "TPE:DESCRIP", .pic = "@s20", .at = {1531, 52}},
                     {.kind = Kind::Value, .var = "LOC:CLA", .pic = "@s10", .at = {3656, 52, 792, 208}},
                     {.kind = Kind::Value, .var = "TPE:FORM_REP", .pic = "@s1", .at = {4615, 52}},
                     {.kind = Kind::Value, .var = "TPE:UO_Q_REF", .pic = "@n8b", .at = {6000, 52}},
                     {.kind = Kind::Value, .var = "TPE:CLASE", .pic = "@s1", .at = {3375, 52, 115, 208}},
                     {.kind = Kind::Value, .var = "TPE:NRO_DIAS", .pic = "@N5b", .at = {5083, 52, 427, 208}},
                     {.kind = Kind::Line, .at = {52, 260, 7948, 0}},
                 }}},
};

// Returns string literals, so the result can be kept without copying.
const char* classLabel(const std::string& clase) {
  // Trailing blanks and case do not matter, so "p " gives "Preventivo"; a leading blank is kept
  // and gives no label.
  std::string c = upper(rtrim(clase));
  if (c == "P") return "Preventivo";
  if (c == "C") return "Correctivo";
  // An empty or unknown class prints no label, but its raw letter still shows in the TPE:CLASE
  // column beside it.
  return "";
}

const ReportProcedure kProcedure{
    .entry = "RPTTPE",
    .procedure = "Vartu:RptTPE",
    .layout = &kLayout,
    .primary = host::TableId::TPE,
    .step = StepKind::String,
    .stepField = TPE::PERIOD,
    .key = TPE::TPELLAVE,
    .locals = {{"LOC:CLA", {VarType::CString, 11}}},
    .perRecord =
        [](ReportRun& r) {
          r.local("LOC:CLA").set(classLabel(TPE::CLASE.str()));
          r.print(r.band("detail"));
        },
};

}  // namespace

VARTU_REPORT(RPTTPE, "Tabla de Periodicidades", "Tablas de referencia", kProcedure);
