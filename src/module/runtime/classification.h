#pragma once
// The classification breakdown of the equipment catalogue: the list of
// classification fields in GLO:QCL (the company's structure levels, the
// equipment type and the equipment class), their descriptions, and the
// break value of the current equipment.
#include <string>
#include <string_view>

namespace vartu::module {

// The equipment field that holds the value of a classification, by its
// name (letter case aside): "MAQ:Sucursal" for "SUCURSAL"; blank for a name
// that is no classification field.
std::string classificationField(std::string_view name);

// The kind of a classification by its name.
enum class ClassKind { Type, Class, Level };
ClassKind classKind(std::string_view name);

// The code-table indexes of equipment types and classes, read from the
// system variables when the catalogue window opens.
void readTypeAndClassIndexes();

// The description of a classification value: the code table for types and
// classes, the structure values (per company or common) for a level; blank
// when missing.
std::string classificationDescription(std::string_view name, bool perCompany, const std::string& value);

// The sort key of the GLO:QCL buffer: its priority and the first 20
// characters of its name.
void sortKeyOfBuffer();

// Empties GLO:QCL and lists every classification field of the user's
// company in it, sorted by priority then name, each without priority or range.
void buildClassificationList();

// GLO:RPMTO, GLO:CAMRPMTO, GLO:DESCPMTO and GLO:STRING99 for the current
// equipment record and the chosen fields of GLO:QCL.
void computeBreakValues();

// The value of a concatenation "MAQ:A & MAQ:B" over the current records'
// fields; an operand that names no field gives nothing.
std::string concatenatedFields(std::string_view expression);

}  // namespace vartu::module
