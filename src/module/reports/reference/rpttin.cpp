// The maintenance instructions: each instruction's text broken into the
// lines it occupies in its column, its number on the first line only.
#include <algorithm>

#include "frame/entries.h"
#include "runtime/page_header.h"
#include "runtime/report_frame.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;

const rep::FontSpec k9{.size = 9};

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

size_t utf8Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Byte offset of the first `chars` characters.
size_t utf8Prefix(std::string_view s, size_t chars) {
  size_t i = 0;
  for (size_t n = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n++ == chars) break;
  return i;
}

// The lines of the instruction in its column, each of at most the 90
// characters of LOC:INSTRUCCION. A line of narrow letters can hold more; it
// ends at its last blank within 90 characters and the text goes on from
// there, broken into the column again, so that no text is lost and no short
// line is left in the middle of a paragraph.
std::vector<std::string> instructionLines(const ReportRun& r, const rep::Control& column, std::string text) {
  std::vector<std::string> out;
  for (;;) {
    std::vector<std::string> lines = r.breakLines(column, text);
    size_t pos = 0;
    size_t i = 0;
    for (; i < lines.size() && utf8Length(lines[i]) <= kLineLength; ++i) {
      out.push_back(lines[i]);
      size_t at = text.find(lines[i], pos);
      if (at != std::string::npos) pos = at + lines[i].size();
    }
    if (i == lines.size()) return out;
    const std::string& line = lines[i];
    size_t cut = utf8Prefix(line, kLineLength);
    size_t blank = line.rfind(' ', cut);
    size_t end = blank != std::string::npos && blank > 0 ? blank : cut;
    out.push_back(rtrim(line.substr(0, end)));
    size_t at = text.find(line, pos);
    // What follows the line keeps its own separator: a blank or a new line.
    std::string after;
    if (at != std::string::npos) after = text.substr(at + line.size());
    else
      for (size_t k = i + 1; k < lines.size(); ++k) after += " " + lines[k];
    std::string tail = line.substr(end);
    tail.erase(0, tail.find_first_not_of(' '));
    if (tail.empty()) {
      // The cut fell at the line's own end: its line break is spent.
      after.erase(0, std::min(after.find_first_not_of(' '), after.size()));
      if (after.rfind("\r\n", 0) == 0) after.erase(0, 2);
      else if (after.rfind('\n', 0) == 0) after.erase(0, 1);
    }
    text = tail + after;
  }
}

void perInstruction(ReportRun& r) {
  const rep::Control& column = r.band("text").controls.front();
  std::vector<std::string> lines = instructionLines(r, column, TIN::INSTRUCCION.str());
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
    .manifest = "#REPORT,AT(302,1365,8177,8844),PAPER(PAPER:LETTER)#DETAIL,AT(,,,292)",
    .primary = host::TableId::TIN,
    .step = StepKind::Long,
    .stepField = TIN::NRO_INST,
    .key = TIN::TINLLAVE,
    .locals = {{"LOC:INSTRUCCION", {VarType::String, 90}}},
    .perRecord = perInstruction,
    .exportLine = instructionLine,
};

}  // namespace

VARTU_PROCEDURE(RPTTIN, "Tabla de Instrucciones", "Tablas de referencia") { runReport(kProcedure); }
