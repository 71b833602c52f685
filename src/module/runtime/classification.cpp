/*
 * Lists the fields by which equipment can be grouped and turns the chosen ones into the break
 * value, captions and descriptions of the current record. The list lives in the shared queue
 * host::QCL, where a priority (CNS) above 0 marks an entry as chosen. buildClassificationList
 * fills it with nothing chosen, and computeBreakValues later walks it and reads the equipment
 * fields by name. readTypeAndClassIndexes has to run before types and classes are described,
 * because their lookup uses the two indexes it stores.
 */
#include "runtime/classification.h"

#include <array>

#include "context/module_vars.h"
#include "runtime/location_block.h"
#include "runtime/records.h"
#include "vartu/host/context.h"
#include "vartu/host/queue.h"
#include "vartu/host/services.h"

namespace vartu::module {

namespace {

struct FieldOfName {
  const char* name;
  const char* field;
};

// Compared upper-cased on both sides; the first match holds.
constexpr std::array<FieldOfName, 12> kFields = {{
    {"Ubicacion", "MAQ:Ubicacion"},
    {"Ccosto", "MAQ:CCosto"},
    {"Area", "MAQ:Area"},
    {"Depto", "MAQ:Dpto"},
    {"Nivel", "MAQ:Nivel"},
    {"Grupo", "MAQ:grupo"},
    {"SubGrupo", "MAQ:Subgrupo"},
    {"Seccion", "MAQ:Seccion"},
    {"Sucursal", "MAQ:Sucursal"},
    {"Oficio", "MAQ:Oficio"},
    {"Division", "MAQ:Division"},
    {"Subdivision", "MAQ:SubDivision"},
}};

// The caller fills name, field, prompt and PORCIA in the buffer first; this resets the rest. The
// sort key is taken after CNS becomes 0 and before the insertion, otherwise the entry would be
// placed by the key of an earlier one.
void addEntry(host::ClassificationQueue& q) {
  q.CNS.set(0);
  q.DESDE.clear();
  q.HASTA.clear();
  sortKeyOfBuffer();
  q.addSorted();
}

}  // namespace

// The key is a copy, so it must be taken again whenever CNS or CLASIFICA changes in the buffer.
void sortKeyOfBuffer() {
  host::ClassificationQueue& q = host::QCL();
  q.ORDEN_CNS.set(q.CNS.get());
  q.ORDEN_NOMBRE.set(q.CLASIFICA.str().substr(0, 20));
}

// Trailing blanks are dropped before comparing, so a padded "SUBGRUPO  " still gives
// "MAQ:Subgrupo".
std::string classificationField(std::string_view name) {
  const std::string n = upper(rtrim(name));
  for (const FieldOfName& f : kFields)
    if (upper(f.name) == n) return f.field;
  return {};
}

// Whatever is neither of the two fixed names counts as a level, a blank name included.
ClassKind classKind(std::string_view name) {
  const std::string n = upper(rtrim(name));
  return n == "TIPO EQUIPO" ? ClassKind::Type : n == "CLASE EQUIPO" ? ClassKind::Class : ClassKind::Level;
}

void readTypeAndClassIndexes() {
  auto s = host::services();
  GLO::INDICETPMAQ.set(s->LEERVSV("MAQ:TPMAQUINA", 1, "Tipo de maquinaria", "Alfanumerica", "").substr(0, 20));
  GLO::INDICECLMAQ.set(s->LEERVSV("MAQ:CLMAQUINA", 1, "Clase de Maquinaria", "Alfanumerica", "").substr(0, 20));
}

std::string classificationDescription(std::string_view name, bool perCompany, const std::string& value) {
  switch (classKind(name)) {
    case ClassKind::Type:
    case ClassKind::Class: {
      // Emptied first so that no field of an earlier code-table record stays beside the index and
      // code set below.
      host::clearBuffer(host::TableId::MTD);
      MTD::INDICE.set(classKind(name) == ClassKind::Type ? GLO::INDICETPMAQ.trimmed() : GLO::INDICECLMAQ.trimmed());
      MTD::CODIGO.set(rtrim(value));
      fetchOrClear(MTD::MTDLLAVE);
      return MTD::DESCRIPCION.str();
    }
    case ClassKind::Level: break;
  }
  return location::describe(name, value, perCompany);
}

void buildClassificationList() {
  host::ClassificationQueue& q = host::QCL();
  q.free();
  location::forEachLevel([&] {
    // A level that is no classification field groups and filters by
    // nothing rather than by the field of the level listed before it.
    q.CAMPO.set(classificationField(q.CLASIFICA.trimmed()));
    addEntry(q);
  });
  // Types and classes are no structure level: their values are never per company.
  q.PORCIA.set(0);
  // addEntry leaves these fields alone, so each of the two entries sets its own name, field and
  // prompt, while PORCIA stays 0 for both.
  q.CLASIFICA.set("Tipo Equipo");
  q.CAMPO.set("MAQ:TPMAQUINA");
  q.PROMPT.set("Tipo de Equipo");
  addEntry(q);
  q.CLASIFICA.set("Clase Equipo");
  q.CAMPO.set("MAQ:CLMAQUINA");
  q.PROMPT.set("Clase de Equipo");
  addEntry(q);
}

std::string concatenatedFields(std::string_view expression) {
  std::string out;
  size_t start = 0;
  // With "MAQ:Area & MAQ:Dpto" the first operand ends at position 9 and the second starts at 10;
  // their values are joined with nothing between. The <= lets an empty expression or a trailing &
  // yield one empty operand, which is skipped.
  while (start <= expression.size()) {
    size_t amp = expression.find('&', start);
    std::string operand = trimBlanks(expression.substr(start, amp == std::string_view::npos ? std::string_view::npos
                                                                                           : amp - start));
    host::FieldRef f{};
    if (!operand.empty() && host::findField(operand, &f)) out += f.str();
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

void computeBreakValues() {
  GLO::RPMTO.clear();
  GLO::DESCPMTO.clear();
  GLO::CAMRPMTO.clear();
  GLO::STRING99.clear();
  host::ClassificationQueue& q = host::QCL();
  std::string fields, captions, descriptions;
  int chosen = 0;
  // Entries count from 1 and get() loads each into the queue's buffer, so whatever the buffer held
  // before the call is lost. Queue order decides the order of the joined values.
  for (size_t i = 1; q.get(i); ++i) {
    if (q.CNS.whole() <= 0) continue;
    ++chosen;
    fields += (chosen == 1 ? "" : " , ") + q.CAMPO.trimmed();
    captions += (chosen == 1 ? "" : " ") + rtrim(q.PROMPT.str());
    // Only the value used for the description is cut to 20 characters; the break value below is
    // built from the whole fields.
    std::string value = rtrim(concatenatedFields(q.CAMPO.trimmed()).substr(0, 20));
    std::string description = classificationDescription(q.CLASIFICA.trimmed(), q.PORCIA.whole() != 0, value);
    descriptions += (chosen == 1 ? "" : ",") + description;
  }
  GLO::CAMRPMTO.set(captions);
  GLO::DESCPMTO.set(descriptions);
  if (!rtrim(fields).empty()) {
    // The list is joined with commas, "MAQ:Area , MAQ:CCosto", and becomes "MAQ:Area &
    // MAQ:CCosto", the form that concatenatedFields splits.
    for (char& c : fields)
      if (c == ',') c = '&';
    GLO::RPMTO.set(concatenatedFields(fields));
  }
  GLO::STRING99.set(GLO::CAMRPMTO.trimmed().substr(0, 20));
}

}  // namespace vartu::module
