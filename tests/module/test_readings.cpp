// Reported operating units: the readings by date, by equipment and by unit
// with their orders and totals, and the window that shows one row of
// criteria at a time.
#include <gtest/gtest.h>

#include <sstream>

#include "context/module_vars.h"
#include "harness.h"
#include "page_texts.h"
#include "vartu/host/context.h"
#include "vartu/runtime/clock.h"

extern "C" {
// The entries take no arguments, so a test passes its period, filter and order through the GLO
// variables before the call.
void VARTU_RPTUOMFECH();
void VARTU_RPTUOMMAQ();
void VARTU_RPTUOMUOP();
void VARTU_WNDUOREPORTADAS();
}

namespace vartu::test {
namespace {

// Three consecutive days, which the reports print as 01.03.2025, 02.03.2025 and 03.03.2025.
const int32_t D1 = dateFromYmd(2025, 3, 1), D2 = D1 + 1, D3 = D1 + 2;

struct Reading {
  const char* maq;
  const char* uo;
  int32_t day;
  double q;
};

// Writes one INSERT per reading, in the order given. Texts go between quotes unescaped, so a
// reading must not hold an apostrophe. The result ends in a semicolon, which lets a test append
// statements of its own.
std::string fixture(const std::vector<Reading>& rs) {
  std::string sql =
      "INSERT INTO UOP (UO, DESCRIPCION) VALUES ('HR','Horas'),('KM','Kilometros');"
      "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION) VALUES ('M1','Volqueta'),('M2','Cargador');";
  for (const Reading& r : rs) {
    std::ostringstream s;
    s << "INSERT INTO UOM (NRO_MAQUINA, UO, F_REPORTE, UO_Q) VALUES ('" << r.maq << "','" << r.uo << "'," << r.day
      << "," << r.q << ");";
    sql += s.str();
  }
  return sql;
}

// Unsorted on purpose, so that a report's order cannot come from the insertion order. With the
// default period of D1 to D2 five of the six readings qualify; the one on D3 is there to show
// which reports apply the dates.
const std::vector<Reading> kReadings = {
    {"M2", "HR", D1, 5}, {"M1", "KM", D1, 100}, {"M1", "HR", D1, 10}, {"M1", "HR", D2, 7},
    {"M9", "XX", D2, 3},  // neither the equipment nor the unit exists
    {"M2", "HR", D3, 1},
};

// A quantity as the export lines carry it: no decimals, padded with zeros to 15 characters, so 10
// becomes 000000000000010.
std::string q(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%015.0f", v);
  return b;
}

// The destination has to be in the script before the entry is called. The result is the lines of
// the export file for "Archivo" and the texts of the previewed pages otherwise. The comparison
// goes through std::string because two char pointers would compare by address.
std::vector<std::string> run(Host& h, void (*entry)(), const char* dest = "Archivo") {
  h.script.add(std::string("dest ") + dest + " " + h.base());
  EXPECT_EQ(h.call(entry), 1);
  return dest == std::string("Archivo") ? readLines(h.base() + ".syt") : pages::flat(h.preview.dump);
}

class Readings : public ::testing::Test {
 protected:
  // The GLO variables are globals that outlive a test, so each test starts from the same criteria:
  // the period D1 to D2, the by-date order, no filter and empty equipment and unit ranges.
  void SetUp() override {
    GLO::FECHA_D.set(static_cast<double>(D1));
    GLO::FECHA_H.set(static_cast<double>(D2));
    GLO::FILTRADO.clear();
    GLO::ORDEN.set("UOM:F_REPORTE,UOM:NRO_MAQUINA");
    for (Var* v : {&GLO::NRO_MAQUINA, &GLO::NRO_MAQUINA_H, &GLO::UO, &GLO::UO_H}) v->clear();
  }
};

TEST_F(Readings, ByDateKeepsThePeriodAndSumsEveryUnitOfTheDate) {
  Host h(fixture(kReadings));
  // The reading on D3 falls outside the period. Within D1, M1's HR line precedes its KM line
  // although KM was inserted first.
  EXPECT_EQ(run(h, VARTU_RPTUOMFECH), (std::vector<std::string>{
                                          "M1,HR,Horas,Volqueta," + q(10) + ",",
                                          "M1,KM,Kilometros,Volqueta," + q(100) + ",",
                                          "M2,HR,Horas,Cargador," + q(5) + ",",
                                          "M1,HR,Horas,Volqueta," + q(7) + ",",
                                          "M9,XX,,," + q(3) + ",",  // printed, its descriptions empty
                                      }));
  std::vector<std::string> shown = run(h, VARTU_RPTUOMFECH, "Pantalla");
  // Quantities are added whatever their unit: 10 + 100 + 5 = 115 on the first date, and 7 + 3 = 10
  // on the second, where the 3 belongs to the unknown equipment M9.
  EXPECT_EQ(pages::after(shown, "Total Fecha", 2),
            (std::vector<std::vector<std::string>>{{"01.03.2025", "115"}, {"02.03.2025", "10"}}));
  EXPECT_EQ(pages::after(shown, "En esta Fecha", 1).size(), 2u);
}

TEST_F(Readings, TheOrderTextWinsOverTheKeyAndAFilterGoesThroughTheParser) {
  Host h(fixture(kReadings));
  GLO::ORDEN.set("UOM:NRO_MAQUINA,UOM:F_REPORTE");  // the by-date report keyed on the date
  std::vector<std::string> lines = run(h, VARTU_RPTUOMFECH);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(0, 6), "M1,HR,");
  // This line tells the two orders apart: by equipment M1's three readings come first and M2 is
  // fourth, while by date the fourth line is M1's reading of D2.
  EXPECT_EQ(lines[3].substr(0, 6), "M2,HR,");

  // A filter text naming something outside the view is refused before any
  // row is read: the stop message, and no export file left behind.
  GLO::ORDEN.set("UOM:NRO_MAQUINA,UOM:F_REPORTE");
  GLO::FILTRADO.set("UOM:NRO_MAQUINA >= 'M1' OR 1=1; DELETE FROM UOM");
  // A name of its own, because the run above has already left an export file under the plain base.
  h.script.add("dest Archivo " + h.base() + "2");
  h.call(VARTU_RPTUOMMAQ);
  EXPECT_FALSE(std::filesystem::exists(h.base() + "2.syt"));
  ASSERT_FALSE(h.messages.shown.empty());
  GLO::FILTRADO.clear();
  // Six lines, the one on D3 included: this report does not apply the period that SetUp left in
  // place.
  EXPECT_EQ(run(h, VARTU_RPTUOMMAQ).size(), kReadings.size());  // nothing was deleted
}

TEST_F(Readings, ByEquipmentSubtotalsEachUnitAndIgnoresTheDates) {
  GLO::ORDEN.set("UOM:NRO_MAQUINA,UOM:F_REPORTE");
  GLO::FILTRADO.set("UOM:NRO_MAQUINA  >= 'M1' AND UOM:NRO_MAQUINA <= 'M1'");
  GLO::FECHA_D.set(static_cast<double>(D3 + 10));  // no reading lies in it
  GLO::FECHA_H.set(static_cast<double>(D3 + 10));
  Host h(fixture({{"M1", "HR", D1, 10}, {"M1", "HR", D2, 7}, {"M1", "KM", D3, 100}, {"M2", "HR", D1, 5}}));
  EXPECT_EQ(run(h, VARTU_RPTUOMMAQ), (std::vector<std::string>{"HR,Horas,01.03.2025," + q(10) + ",",
                                                              "HR,Horas,02.03.2025," + q(7) + ",",
                                                              "KM,Kilometros,03.03.2025," + q(100) + ","}));
  std::vector<std::string> shown = run(h, VARTU_RPTUOMMAQ, "Pantalla");
  // All three totals share the caption "Total": 10 + 7 = 17 for hours, 100 for kilometres, then
  // the equipment's own, 17 + 100 = 117, under its description.
  EXPECT_EQ(pages::after(shown, "Total", 2), (std::vector<std::vector<std::string>>{
                                                 {"Horas", "17"}, {"Kilometros", "100"}, {"Volqueta", "117"}}));
}

TEST_F(Readings, ByUnitTotalsEachEquipmentWithinItsUnit) {
  GLO::ORDEN.set("UOM:UO,UOM:NRO_MAQUINA,UOM:F_REPORTE");
  GLO::FILTRADO.set("UOM:UO  >= 'HR' AND UOM:UO <= 'HR'");
  Host h(fixture(kReadings));
  // The filter keeps the four HR readings, ordered by equipment and then by date. M2's reading of
  // D3 is listed, so the period does not limit this report either.
  EXPECT_EQ(run(h, VARTU_RPTUOMUOP), (std::vector<std::string>{
                                         "01.03.2025," + q(10) + ",M1,Volqueta,", "02.03.2025," + q(7) + ",M1,Volqueta,",
                                         "01.03.2025," + q(5) + ",M2,Cargador,", "03.03.2025," + q(1) + ",M2,Cargador,"}));
  std::vector<std::string> shown = run(h, VARTU_RPTUOMUOP, "Pantalla");
  // The two equipment totals, then the unit's.
  EXPECT_EQ(pages::after(shown, "Total", 2),
            (std::vector<std::vector<std::string>>{{"Horas", "17"}, {"Horas", "6"}, {"Horas", "23"}}));
}

class ReadingsWindow : public Readings {
 protected:
  int open(Host& h, const std::string& script) {
    h.script.add(script);
    return h.call(VARTU_WNDUOREPORTADAS);
  }
  // Looks a control up in the host's toolkit after the window has returned, so it shows the state
  // the script ended in. The reference must not be kept beyond the host.
  static const WindowControl& c(Host& h, const char* name) { return *h.toolkit->shownControl(name); }
};

TEST_F(ReadingsWindow, OneRowAtATimeAndAceptarOnlyWhenItIsComplete) {
  struct Case {
    const char* script;
    const char* row;  // the row shown at the end
    bool enabled;
  };
  const char* const rows[] = {"?glo:fecha_d", "?glo:nro_maquina", "?glo:uo"};
  // A row is complete when both its ends are filled. The dates start complete because SetUp fills
  // the period, and a 0 empties one end. A lower end typed alone also fills the upper one, but an
  // upper end typed alone leaves the lower one empty.
  const std::vector<Case> cases = {
      {"", "?glo:nro_maquina", false},  // "Equipos" when the window opens
      {"type ?glo:nro_maquina M1\ntype ?glo:nro_maquina_h M2", "?glo:nro_maquina", true},
      {"select ?GLO:MUOCLASIFICADO Fechas", "?glo:fecha_d", true},
      {"select ?GLO:MUOCLASIFICADO Fechas\ntype ?glo:fecha_h 0", "?glo:fecha_d", false},
      {"select ?GLO:MUOCLASIFICADO Unidades Operativas", "?glo:uo", false},
      {"select ?GLO:MUOCLASIFICADO Unidades Operativas\ntype ?glo:uo HR", "?glo:uo", true},  // "Hasta" raised
      {"select ?GLO:MUOCLASIFICADO Unidades Operativas\ntype ?glo:uo_h KM", "?glo:uo", false},
  };
  for (const Case& k : cases) {
    // The framework runs SetUp once per test, not per case; without this call the values typed in
    // one case would still fill the rows of the next.
    SetUp();
    Host h(fixture(kReadings));
    EXPECT_EQ(open(h, k.script), 2);
    for (const char* r : rows) EXPECT_EQ(c(h, r).hidden, std::string(r) != k.row) << k.script << " " << r;
    EXPECT_EQ(c(h, "?Button2").disabled, !k.enabled) << k.script;
  }
}

TEST_F(ReadingsWindow, AceptarBuildsEachArrangementsTexts) {
  Host h(fixture(kReadings));
  // Raised to "M2" as text; then run by equipment.
  EXPECT_EQ(open(h, "type ?glo:nro_maquina M2\ntype ?glo:nro_maquina_h M1\ntype ?glo:nro_maquina M2\n"
                    "press Aceptar\ndest Archivo " + h.base()),
            2);
  EXPECT_EQ(GLO::NRO_MAQUINA_H.trimmed(), "M2");
  // The double space before >= is part of the text the window builds, and the comparison is exact.
  EXPECT_EQ(GLO::FILTRADO.trimmed(), "UOM:NRO_MAQUINA  >= 'M2' AND UOM:NRO_MAQUINA <= 'M2'");
  EXPECT_EQ(GLO::ORDEN.trimmed(), "UOM:NRO_MAQUINA,UOM:F_REPORTE");
  // M2's readings of D1 and D3.
  EXPECT_EQ(readLines(h.base() + ".syt").size(), 2u);

  // A new host does not reset the GLO variables in this test, so each window's texts are checked
  // before the next one opens. The filter expected here names the unit alone, although the
  // previous window was filled in by equipment.
  Host u(fixture(kReadings));
  EXPECT_EQ(open(u, "select ?GLO:MUOCLASIFICADO Unidades Operativas\npress ?CallLookup:3\nlookup HR\n"
                    "press ?CallLookup:4\nlookup KM\npress Aceptar\ndest Archivo " + u.base()),
            2);
  EXPECT_TRUE(u.journalHas("BRWUOP \"4\""));
  EXPECT_EQ(GLO::FILTRADO.trimmed(), "UOM:UO  >= 'HR' AND UOM:UO <= 'KM'");
  EXPECT_EQ(GLO::ORDEN.trimmed(), "UOM:UO,UOM:NRO_MAQUINA,UOM:F_REPORTE");
  // Every reading but the one of unit XX, which sorts after KM.
  EXPECT_EQ(readLines(u.base() + ".syt").size(), 5u);

  // "Fechas": the dates are the only criterion and no filter is built.
  Host d(fixture(kReadings));
  // A leftover text, so that the empty filter below proves the window cleared it.
  GLO::FILTRADO.set("left from before");
  EXPECT_EQ(open(d, "select ?GLO:MUOCLASIFICADO Fechas\ntype ?glo:fecha_h 01.03.25\npress Aceptar\ndest Archivo " +
                        d.base()),
            2);
  EXPECT_EQ(GLO::FILTRADO.trimmed(), "");
  EXPECT_EQ(GLO::ORDEN.trimmed(), "UOM:F_REPORTE,UOM:NRO_MAQUINA");
  // The typed date is D1, which narrows the period to one day and its three readings.
  EXPECT_EQ(readLines(d.base() + ".syt").size(), 3u);
}

TEST_F(ReadingsWindow, ControlSecurityKeepsAceptarOffAndNoRightsMakeLookupsViewOnly) {
  // The added rows bar ?Button2 for one group and give the user VISOR no rights at all. The first
  // window runs before the user is switched, the second as VISOR.
  Host h(fixture(kReadings) +
         "INSERT INTO SEG_CONTROL (APLICACION, PROCESO, CONTROL, GRUPO, NOEJEC, VER) "
         "VALUES ('MANT','Vartu:WndUOreportadas','?Button2','ADM','1','D');"
         "INSERT INTO SEG_ACCESO (USUARIO, APLICACION, PROCESO, A_ADI, A_MOD, A_BOR, A_VERONLY) "
         "VALUES ('VISOR','MANT','*',0,0,0,0);");
  EXPECT_EQ(open(h, "type ?glo:nro_maquina M1\ntype ?glo:nro_maquina_h M2"), 2);
  // Both ends are filled, which enabled the button in the cases of the earlier test; here the
  // control's own rule prevails, and the entry field beside it stays usable.
  EXPECT_TRUE(c(h, "?Button2").disabled);  // complete, yet not allowed
  EXPECT_FALSE(c(h, "?glo:nro_maquina").disabled);

  CTX::USUARIO.set("VISOR");
  EXPECT_EQ(open(h, "press ?CallLookup:2\nlookup M2\nselect ?GLO:MUOCLASIFICADO Unidades Operativas\n"
                    "press ?CallLookup:4\nlookup cancel"),
            2);
  EXPECT_TRUE(h.journalHas("SLCMAQ \"6\""));
  // The same lookup received "4" in the test above, where the user was not VISOR. The call is
  // journalled even though the script cancels the lookup.
  EXPECT_TRUE(h.journalHas("BRWUOP \"6\""));
}

}  // namespace
}  // namespace vartu::test
