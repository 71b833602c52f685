#pragma once
// The lists of a maintenance work sheet, printed under an item by the
// general preventive programme (tables CUA, MAT, INS) and by the
// maintenance history (HCD, HMT, HIN): the crews with their supervisor and
// members, the materials and the instructions, each list read by an SQL
// statement on the item's equipment number and periodicity.
//
// The report declares the bands and the locals APELLIDOS (STRING(35)) and
// LOC:INSTRUCCION, then per item calls, for the lists it prints:
//
//   worksheet::printCrews(run, {.table = CUA, .code = CUA::NMB_CUAD, .crew = &run.band("crew"),
//                               .member = &run.band("member")}, maq, period);
//
// Each list starts from cleared records: after an item without rows its
// fields in an export line are blank, never those of an earlier item.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/report_frame.h"
#include "vartu/host/dict.h"

namespace vartu::module::worksheet {

// "SELECT * FROM CUA  WHERE  CUA.NRO_MAQUINA = 'M1' AND  CUA.PERIOD     = 'P1'"
std::string itemQuery(host::TableId table, std::string_view maq, std::string_view period);

struct Crews {
  host::TableId table;   // CUA, HCD
  host::FieldRef code;   // the row's crew code
  const rep::Band* crew = nullptr;
  const rep::Band* member = nullptr;
};
// Per crew: TCU and its supervisor in TTR, the crew band, then per member
// (TCT) the worker in TTR, APELLIDOS and the member band.
void printCrews(ReportRun& run, const Crews& c, std::string_view maq, std::string_view period);

struct Materials {
  host::TableId table;       // MAT, HMT
  host::FieldRef material;   // the row's material code
  const rep::Band* caption = nullptr;  // printed once, before the rows
  const rep::Band* line = nullptr;
};
// The caption band, then per row the material in TMA and the line band.
void printMaterials(ReportRun& run, const Materials& m, std::string_view maq, std::string_view period);

struct Instructions {
  host::TableId table;  // INS, HIN
  // Fetches what the row needs and answers its text.
  std::function<std::string()> text;
  // Set to 0 from an instruction's second line on, so they print once.
  std::vector<host::FieldRef> firstLineOnly;
  std::vector<host::TableId> related;  // cleared with the list (TIN)
  const rep::Band* caption = nullptr;  // printed once, before the rows
  const rep::Band* line = nullptr;
  const rep::Control* column = nullptr;  // the text control the lines are measured in
  size_t lineLength = 60;                // characters of LOC:INSTRUCCION
};
// The caption band, then per row one line band per line of its text in
// the column (none for an empty text), LOC:INSTRUCCION holding the line.
void printInstructions(ReportRun& run, const Instructions& i, std::string_view maq, std::string_view period);

}  // namespace vartu::module::worksheet
