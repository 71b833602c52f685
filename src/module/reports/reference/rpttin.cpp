// The maintenance instructions: each instruction's text broken into the
// lines it occupies in its column, its number on the first line only.
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "runtime/page_header.h"
#include "runtime/column_lines.h"
#include "runtime/report_frame.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;


const rep::Report kLayout{
    .area = {302, 1365, 8177, 8844},
    .header = formA({.at = {302, 271, 8177, 1083}, .title = "Tabla de Instrucciones", .ref = "Ref.Vartu:RptTIN"},
                    {
                        {.kind = Kind::Text, .text = "Instruccion", .at = {302, 833}, .font = k9},
                        {.kind = Kind::Text, .text = "Texto", .at = {3302, 833, 510, 208}, .font = k9},
                    }),
    .footer = {.name = "footer", .at = {292, 10240, 8167, 198}},
    .details = {
        // Never printed: its control only breaks the instruction into lines.
        {.name = "text",
         .at = {.h = 292},
         .controls = {{.kind = Kind::Value, .var = "TIN:INSTRUCCION", .at = {885, 10, 6604, 208}}}},
        {.name = "line",
         .at = {.h = 219},
         .controls = {
             {.kind = Kind::Value, .var = "TIN:NRO_INST", .pic = "@N05b", .at = {427, 10}},
             {.kind = Kind::Value, .var = "LOC:INSTRUCCION", .pic = "@s90", .at = {885, 10, 6604, 208}},
         }},
    },
};

constexpr size_t kLineLength = 90;

void perInstruction(ReportRun& r) {
  const rep::Control& column = r.band("text").controls.front();
  std::vector<std::string> lines = columnLines(r, column, TIN::INSTRUCCION.str(), kLineLength);
  // An instruction without text still shows its number.
  if (lines.empty()) lines.emplace_back();
  const Value number = TIN::NRO_INST.get();
  const rep::Band& line = r.band("line");
  for (size_t n = 0; n < lines.size(); ++n) {
    r.local("LOC:INSTRUCCION").set(lines[n]);
    if (n > 0) TIN::NRO_INST.set(0.0);
    r.print(line);
  }
  // The export line carries the instruction's own number.
  TIN::NRO_INST.set(number);
}

// The number, the last printed line and the whole text.
std::vector<std::string> instructionLine(ReportRun& r) {
  std::vector<std::string> fields = r.exportFields(r.band("line"));
  for (std::string& f : r.exportFields(r.band("text"))) fields.push_back(std::move(f));
  return fields;
}

const ReportProcedure kProcedure{
    .entry = "RPTTIN",
    .procedure = "Vartu:RptTIN",
    .caption = "GEnerando Reportes...",
    .layout = &kLayout,
    .primary = host::TableId::TIN,
    .step = StepKind::Long,
    .stepField = TIN::NRO_INST,
    .key = TIN::TINLLAVE,
    .locals = {{"LOC:INSTRUCCION", {VarType::String, 90}}},
    .perRecord = perInstruction,
    .exportLine = instructionLine,
};

}  // namespace

VARTU_REPORT(RPTTIN, "Tabla de Instrucciones", "Tablas de referencia", kProcedure);
