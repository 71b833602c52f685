/*
 * Prints three lists for one item: crews, materials and instructions. Each printer clears the
 * record buffers it fills, then walks the rows of the item's query through forEachRow, fetches the
 * related records and prints bands. The bands take their values from those shared buffers and from
 * the run's locals, so whatever a band shows must be loaded before its print call.
 */
#include "runtime/work_sheet.h"

#include "runtime/column_lines.h"
#include "runtime/records.h"
#include "runtime/sub_listing.h"
#include "vartu/host/data.h"
#include "vartu/host/services.h"

namespace vartu::module::worksheet {

namespace {

std::string between(host::TableId t) { return " " + host::table(t).prefix + " "; }

}  // namespace

std::string itemQuery(host::TableId table, std::string_view maq, std::string_view period) {
  const std::string& t = host::table(table).prefix;
  // Both values go through FNSQLFMT to become SQL literals; the prefix is spliced in as it stands,
  // so it has to come from the host's table dictionary.
  return "SELECT * FROM " + t + "  WHERE  " + t + ".NRO_MAQUINA = " + host::services()->FNSQLFMT(std::string(maq)) +
         " AND " + " " + t + ".PERIOD     = " + host::services()->FNSQLFMT(std::string(period));
}

// TTR serves twice: it holds the supervisor while the crew band prints, then each member in turn.
// The crew band must therefore print before the member loop starts.
void printCrews(ReportRun& run, const Crews& c, std::string_view maq, std::string_view period) {
  Var& apellidos = run.local("APELLIDOS");
  for (host::TableId t : {c.table, host::TableId::TCU, host::TableId::TTR, host::TableId::TCT}) host::clearBuffer(t);
  apellidos.clear();
  forEachRow(c.table, itemQuery(c.table, maq, period), between(c.table), [&] {
    host::clearBuffer(host::TableId::TCU);
    TCU::NMB_CUAD.set(c.code.get());
    fetchOrClear(TCU::TCULLAVE);
    host::clearBuffer(host::TableId::TTR);
    TTR::EMPLEADO.set(TCU::SUPERVISOR.get());
    fetchOrClear(TTR::TTRLLAVE);
    run.print(*c.crew);
    // A crew without members leaves no member of an earlier crew behind.
    host::clearBuffer(host::TableId::TCT);
    apellidos.clear();
    forEachRow(host::TableId::TCT,
               "SELECT * FROM TCT  WHERE  TCT.NMB_CUAD = " + host::services()->FNSQLFMT(TCU::NMB_CUAD.str()),
               between(host::TableId::TCT), [&] {
                 host::clearBuffer(host::TableId::TTR);
                 TTR::EMPLEADO.set(TCT::EMPLEADO.get());
                 fetchOrClear(TTR::TTRLLAVE);
                 apellidos.set(TTR::APPELLIDO.str() + " " + TTR::NOMBRE.str());
                 run.print(*c.member);
               });
  });
}

void printMaterials(ReportRun& run, const Materials& m, std::string_view maq, std::string_view period) {
  host::clearBuffer(m.table);
  host::clearBuffer(host::TableId::TMA);
  run.print(*m.caption);
  forEachRow(m.table, itemQuery(m.table, maq, period), between(m.table), [&] {
    // The previous row's material is dropped before the key is set.
    host::clearBuffer(host::TableId::TMA);
    TMA::MATERIAL.set(m.material.get());
    fetchOrClear(TMA::TMALLAVE);
    run.print(*m.line);
  });
}

void printInstructions(ReportRun& run, const Instructions& i, std::string_view maq, std::string_view period) {
  Var& line = run.local("LOC:INSTRUCCION");
  host::clearBuffer(i.table);
  for (host::TableId t : i.related) host::clearBuffer(t);
  line.clear();
  run.print(*i.caption);
  forEachRow(i.table, itemQuery(i.table, maq, period), between(i.table), [&] {
    std::vector<std::string> lines = columnLines(run, *i.column, i.text(), i.lineLength);
    for (size_t n = 0; n < lines.size(); ++n) {
      line.set(lines[n]);
      // Zeroing once is enough, as the fields stay 0 until the next row is read: of three lines,
      // the first prints the row's values, the second and third print 0.
      if (n == 1)
        for (const host::FieldRef& f : i.firstLineOnly) f.set(0.0);
      run.print(*i.line);
    }
  });
}

}  // namespace vartu::module::worksheet
