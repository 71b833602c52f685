#pragma once
// Where an equipment sits in the company's administrative structure: the
// structure levels configured for the user's company (GLO:CIAUSR), each with
// its prompt and the description of the equipment's value at that level.
//
// A report that prints the block declares a location band of its own with
// `QCL:PROMPT` ("@s20") and `QCL:CAMPO` ("@s40") and, once the equipment is
// in the MAQ buffer, calls
//
//   location::printBlock(run, run.band("location"));
//
// which prints the heading line "Localizacion" and one band per level (none
// at all for a company without levels) and leaves GLO:QCL empty, its buffer
// holding the last level printed. Reports that walk the levels themselves
// (the structure-change report) use forEachLevel, findLevel and describe.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/report_frame.h"
#include "vartu/host/dict.h"

namespace vartu::module::location {

// A structure level the equipment record knows: its name, its number and
// the equipment field holding the equipment's value at the level.
struct Level {
  const char* name;  // "Seccion"
  int32_t cns;       // QCL:CNS
  host::FieldRef field;  // MAQ:Seccion
};

// The ten levels, in the order names are matched.
const std::array<Level, 10>& levels();
// The level of a name, letter case aside; nullptr when none of the ten.
const Level* findLevel(std::string_view name);

// The description of a value at a level: from DTX for the user's company
// when the level is kept per company, from DTS otherwise. The record is
// fetched into that table's buffer, which a miss leaves cleared; blank
// when missing.
std::string describe(std::string_view level, std::string_view code, bool perCompany);

// Reads the levels of the user's company, in TRC order. For each row
// GLO:INDICE takes the level code and the GLO:QCL buffer its name
// (QCL:CLASIFICA, from VERDTR), its company flag (QCL:PORCIA) and its
// prompt (QCL:PROMPT, the name when blank); `perLevel` then runs unless the
// name is blank. A refused statement shows the runtime's stop message (the
// error text, one blank, the file error text); answers false then.
bool forEachLevel(const std::function<void()>& perLevel);

// For the level in the GLO:QCL buffer and the equipment in the MAQ buffer:
// QCL:CNS, QCL:DESDE (the equipment's value) and QCL:CAMPO (its
// description). A level none of the ten gets number 0 and a blank value and
// description.
void placeEquipment();

// The whole block, printed through the report's location band.
void printBlock(ReportRun& run, const rep::Band& locationBand);

}  // namespace vartu::module::location
