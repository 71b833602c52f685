/*
 * Collects the structure levels of the user's company, pairs each with the value of the equipment
 * in the MAQ buffer, and prints the result. The steps share the GLO:QCL buffer: forEachLevel fills
 * in a level, placeEquipment reads it back and adds number, value and description, and printBlock
 * queues every row before printing any. A caller's perLevel must therefore use the buffer before
 * the next row overwrites it.
 */
#include "runtime/location_block.h"

#include "runtime/records.h"
#include "runtime/sub_listing.h"
#include "vartu/host/context.h"
#include "vartu/host/data.h"
#include "vartu/host/queue.h"
#include "vartu/host/services.h"

namespace vartu::module::location {

const std::array<Level, 10>& levels() {
  static const std::array<Level, 10> table{{
      {"Sucursal", 1, MAQ::Sucursal},
      {"Area", 2, MAQ::Area},
      {"Seccion", 3, MAQ::Seccion},
      {"Ubicacion", 4, MAQ::Ubicacion},
      {"Depto", 5, MAQ::Dpto},
      {"OFICIO", 6, MAQ::Oficio},
      {"Nivel", 7, MAQ::Nivel},
      {"Ccosto", 8, MAQ::CCosto},
      {"Grupo", 9, MAQ::grupo},
      {"SubGrupo", 10, MAQ::Subgrupo},
  }};
  return table;
}

const Level* findLevel(std::string_view name) {
  const std::string wanted = upper(rtrimView(name));
  // Both sides are upper-cased and the wanted name loses its trailing blanks, so "oficio " finds
  // "OFICIO", number 6.
  for (const Level& l : levels())
    if (upper(l.name) == wanted) return &l;
  return nullptr;
}

std::string describe(std::string_view level, std::string_view code, bool perCompany) {
  if (perCompany) {
    host::clearBuffer(host::TableId::DTX);
    DTX::COMPANIA.set(GLO::CIAUSR.trimmed());
    DTX::INDICE.set(rtrimView(level));
    DTX::CODIGO.set(rtrimView(code));
    fetchOrClear(DTX::DTXLLAVE);
    return DTX::DESCRIPCION.str();
  }
  host::clearBuffer(host::TableId::DTS);
  DTS::INDICE.set(rtrimView(level));
  DTS::CODIGO.set(rtrimView(code));
  fetchOrClear(DTS::DTSLLAVE);
  return DTS::DESCRIPCION.str();
}

bool forEachLevel(const std::function<void()>& perLevel) {
  host::ClassificationQueue& q = host::QCL();
  const std::string query = "SELECT * FROM TRC  WHERE  TRC.COMPANIA = " + host::services()->FNSQLFMT(GLO::CIAUSR.str()) +
                            " ORDER BY TRC.INDICE ";
  return forEachRow(host::TableId::TRC, query, " ", [&] {
    GLO::INDICE.set(TRC::INDICE.get());
    // DTR is not fetched here: its PORCIA and PROMPT are read from the buffer after VERDTR has
    // run, so the order matters.
    q.CLASIFICA.set(rtrim(host::services()->VERDTR(TRC::INDICE.str(), 0)));
    q.PORCIA.set(DTR::PORCIA.get());
    q.PROMPT.set(DTR::PROMPT.get());
    if (q.PROMPT.trimmed().empty()) q.PROMPT.set(q.CLASIFICA.get());
    if (!q.CLASIFICA.trimmed().empty()) perLevel();
  });
}

void placeEquipment() {
  host::ClassificationQueue& q = host::QCL();
  const Level* level = findLevel(q.CLASIFICA.trimmed());
  if (!level) {
    // The buffer still holds the previous level's values, which would otherwise be queued under
    // this one.
    q.CNS.set(0);
    q.DESDE.clear();
    q.CAMPO.clear();
    return;
  }
  q.CNS.set(level->cns);
  q.DESDE.set(level->field.get());
  q.CAMPO.set(describe(q.CLASIFICA.trimmed(), q.DESDE.trimmed(), q.PORCIA.whole() != 0));
}

void printBlock(ReportRun& run, const rep::Band& locationBand) {
  host::ClassificationQueue& q = host::QCL();
  q.free();
  // The fields the block sets start blank, so that an export line written
  // after it never carries another item's location.
  for (Var* v : {&q.CNS, &q.CLASIFICA, &q.DESDE, &q.CAMPO, &q.PORCIA, &q.PROMPT}) v->clear();
  forEachLevel([&] {
    placeEquipment();
    q.add();
  });
  if (q.records() > 0) {
    // The heading borrows the level band, with its text in PROMPT and CAMPO blank; q.get then
    // overwrites both from the queued rows.
    q.PROMPT.set("Localizacion");
    q.CAMPO.clear();
    run.print(locationBand);
    for (size_t i = 1; i <= q.records(); ++i) {
      q.get(i);
      run.print(locationBand);
    }
  }
  q.free();
}

}  // namespace vartu::module::location
