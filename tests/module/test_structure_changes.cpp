// The structure-change report and its window: the current location with its
// "since" dates, the relocations level by level, the three modes, the
// period, one export line per printed line, on a small structure.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "context/module_vars.h"
#include "harness.h"
#include "page_texts.h"
#include "structure_rows.h"
#include "vartu/host/context.h"
#include "vartu/runtime/picture.h"

extern "C" {
// The window turns the user's choices into the GLO settings, among them the SQL statement in
// GLO::FILTRADO, and then starts the report, which reads them. The report tests set the same GLO
// variables by hand and call the report directly.
void VARTU_WININFDTRV();
void VARTU_RPTDTRVMAQ();
}

namespace vartu::test {
namespace {

// Levels in TRC order: Sucursal (common), Zona (no known name), SECCION (per company).
const std::string kFixture = std::string(kStructureRows) +
    "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION, F_ADQUIRI, Sucursal, Seccion) VALUES "
    "('M1','Tractor A',80000,'01','S1'),('M2','Grua B',80001,'01',''),('M3','Arado C',80002,'02',''),"
    "('M4','Bomba',0,'','');"
    "INSERT INTO TMT (COD_MOTIVO, MOTIVO) VALUES ('01','Traslado');"
    "INSERT INTO DTRV (ENTIDAD, CODIGOENTIDAD, INDICE, DATOINDICE, DATOINDICEA, FCAMBIO, FVIGENCIA, COD_MOTIVO) VALUES "
    "('MAQ','M1','Sucursal','01','02',80100,80105,'01'),('MAQ','M1','Sucursal','02','03',80050,80052,'99'),"
    "('MAQ','M2','SECCION','','S1',80200,80201,'01'),('OTRA','M3','Sucursal','02','01',80300,80301,'01');"
    "INSERT INTO VSV (IDVARIABLE, VALOR, DESCRIPCION, TIPO) VALUES ";

// kFixture ends at an open VALUES, so each of these two constants completes the statement with one
// row. They differ in whether a logo is defined, which the window requires before it starts the
// report.
const std::string kWithLogo = kFixture + "('RPT:Logo','logo.jpg','Logo','Alfanumerica');";
const std::string kWithoutLogo = kFixture + "('OTRA','x','','');";

// By description the order is M3 (Arado C), M4 (Bomba), M2 (Grua B), M1 (Tractor A), which differs
// from the order of the equipment numbers.
const std::string kAll = "SELECT * FROM MAQ ORDER BY MAQ.DESCRIPCION";
// A date column without a date holds ten blanks in the export line, not an empty field.
const std::string kNoDate = "          ";

std::string day(int d) { return format(Picture::parse("@D6."), Value::ofNumber(d, VarType::Date)); }

// Builds a heading or location line. It has the same ten columns as a change line, with the four
// location columns filled and the six change columns empty.
std::string loc(const std::string& prompt, const std::string& campo, int since, int until) {
  return prompt + "," + campo + "," + std::to_string(since) + "," + std::to_string(until) + ",,," + kNoDate + "," +
         kNoDate + ",,,";
}
// Builds a relocation line: the location columns are empty, with their two numbers as 0. The from
// argument is the row's DATOINDICEA and desc is the name of that value, so M1's row from 01 to 02
// gives "Sur,02".
std::string change(const std::string& desc, const std::string& from, int cambio, int vigencia, const std::string& cod,
                   const std::string& motivo) {
  return ",,0,0," + desc + "," + from + "," + day(cambio) + "," + day(vigencia) + "," + cod + "," + motivo + ",";
}

struct Settings {
  const char* mode;
  // With fechas at 0 no period applies and from and to have no effect.
  int fechas = 0, from = 0, to = 0;
  const char* company = "01";
};

// Puts the settings in the GLO variables, runs the report to an export file and returns its lines.
// The Host stays with the caller, who can still check its messages.
std::vector<std::string> run(Host& h, const Settings& s, const std::string& filtrado = kAll) {
  GLO::FILTRADO.set(filtrado);
  GLO::TPUBICA.set(s.mode);
  GLO::FECHAS.set(s.fechas);
  GLO::F_D.set(s.from);
  GLO::F_H.set(s.to);
  GLO::CIAUSR.set(s.company);
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(VARTU_RPTDTRVMAQ), 1);
  return readLines(h.base() + ".syt");
}

// The "until" value expected on every level of a current location.
const int kForever = 2994626;

TEST(StructureChanges, ModesPeriodAndSinceDatesLineByLine) {
  // Ordered by date, although the fixture inserts the 80100 change before the 80050 one. Code 03
  // has no structure row and 99 no reason row, so their texts stay empty.
  const std::vector<std::string> m1Changes = {
      loc("Reubicacion de", "Sucursal", 0, 0),
      change("", "03", 80050, 80052, "99", ""),  // no description, no reason
      change("Sur", "02", 80100, 80105, "01", "Traslado"),
  };
  // M1 shows how the dates work. Its Sucursal changes took effect on 80052 and 80105, so the
  // current one dates from 80105; its Zona never changed and dates from the acquisition, 80000. In
  // the period 80000 to 80104 the second change is dropped although it was made on 80100, because
  // the effective date decides. M3's only change row belongs to another ENTIDAD and is not
  // counted. The mode is matched without regard to case.
  struct Case {
    Settings settings;
    std::vector<std::string> lines;
  } cases[] = {
      // Only equipment with changes appears, in the statement's order (by description).
      {{"Solo Cambios"},
       {loc("Reubicacion de", "Seccion", 0, 0), change("Soldadura", "S1", 80200, 80201, "01", "Traslado"),
        m1Changes[0], m1Changes[1], m1Changes[2]}},
      // Every equipment, one line per level; never relocated: since acquired.
      // The unknown level shows nothing of its own and dates as a blank value.
      {{"localizacion ACTUAL"},
       {loc("Localizacion Actual", "", 0, 0), loc("Sucursal", "Sur", 80002, kForever), loc("Zona", "", 80002, kForever),
        loc("Seccion", "", 80002, kForever),
        loc("Localizacion Actual", "", 0, 0), loc("Sucursal", "", 0, kForever), loc("Zona", "", 0, kForever),
        loc("Seccion", "", 0, kForever),
        loc("Localizacion Actual", "", 0, 0), loc("Sucursal", "Norte", 80001, kForever), loc("Zona", "", 80001, kForever),
        loc("Seccion", "", 80201, kForever),
        loc("Localizacion Actual", "", 0, 0), loc("Sucursal", "Norte", 80105, kForever), loc("Zona", "", 80000, kForever),
        loc("Seccion", "Soldadura", 80000, kForever)}},
      // Acquired outside the period: left out; changes effective outside it
      // are not listed; the "since" dates ignore the period.
      {{"Ambos", 1, 80000, 80104},
       {loc("Localizacion Actual", "", 0, 0), loc("Sucursal", "Sur", 80002, kForever), loc("Zona", "", 80002, kForever),
        loc("Seccion", "", 80002, kForever),
        loc("Localizacion Actual", "", 0, 0), loc("Sucursal", "Norte", 80001, kForever), loc("Zona", "", 80001, kForever),
        loc("Seccion", "", 80201, kForever),
        loc("Localizacion Actual", "", 0, 0), loc("Sucursal", "Norte", 80105, kForever), loc("Zona", "", 80000, kForever),
        loc("Seccion", "Soldadura", 80000, kForever), m1Changes[0], m1Changes[1]}},
      // A company without structure levels prints nothing.
      {{"Ambos", 0, 0, 0, "03"}, {}},
  };
  for (const Case& c : cases) {
    Host h(kWithLogo);
    EXPECT_EQ(run(h, c.settings), c.lines) << c.settings.mode << " " << c.settings.company;
    // The streamed front() is evaluated only when the check fails, so it is not called on an empty
    // list.
    EXPECT_TRUE(h.messages.shown.empty()) << h.messages.shown.front();
  }
}

TEST(StructureChanges, EquipmentHeaderOnlyAboveItsOwnLines) {
  Host h(kWithLogo);
  h.script.add("dest MetaFile " + h.base());
  GLO::FILTRADO.set(kAll);
  GLO::TPUBICA.set("Solo Cambios");
  GLO::FECHAS.set(0);
  GLO::CIAUSR.set("01");
  EXPECT_EQ(h.call(VARTU_RPTDTRVMAQ), 1);
  // The header is checked on the preview pages because the export lines carry no equipment number
  // or description.
  auto texts = pages::flat(h.preview.dump);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "M3"), 0);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "M4"), 0);
  EXPECT_EQ(pages::after(texts, "M2", 1)[0][0], "Grua B");
  EXPECT_EQ(pages::after(texts, "M1", 1)[0][0], "Tractor A");
  // One heading per relocated level, not per change: M2's Seccion and M1's Sucursal, whose two
  // changes share a heading.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Reubicacion de"), 2);
  // The statements, exactly as sent.
  EXPECT_TRUE(h.journalHas("FNSQLFMT \"Rpt:Logo\""));
  EXPECT_TRUE(h.journalHas("FNSQLFMT \"SECCION\""));
}

TEST(StructureChanges, RefusedStatementStopsTheRunWithItsTableAndPublishesNothing) {
  Host h(kWithLogo);
  // The stop message's default goes on with the application, not the run.
  GLO::FILTRADO.set("DELETE FROM MAQ");
  // The report runs whatever statement GLO::FILTRADO holds, so a DELETE here tests its own
  // refusal, without the window that normally builds the text.
  GLO::TPUBICA.set("Ambos");
  GLO::CIAUSR.set("01");
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(VARTU_RPTDTRVMAQ), 2);
  EXPECT_FALSE(std::filesystem::exists(h.base() + ".syt"));
  ASSERT_EQ(h.messages.shown.size(), 1u);
  EXPECT_NE(h.messages.shown[0].find("Sentencia SQL no permitida MAQ "), std::string::npos) << h.messages.shown[0];
}

TEST(StructureChanges, LongRunCanBeCancelledPartWay) {
  // Adds 20000 machines so that the run is still going when its first tick gives the toolkit the
  // chance to cancel.
  Host h(kWithLogo +
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
         "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION, F_ADQUIRI, Sucursal) SELECT printf('X%05d', i), 'Equipo', 80000, '01' "
         "FROM n;");
  auto toolkit = std::make_shared<CancelAfterFirstTick>(&h.script);
  h.toolkit = toolkit;
  installToolkit(toolkit);
  GLO::FILTRADO.set(kAll);
  GLO::TPUBICA.set("Ambos");
  GLO::FECHAS.set(0);
  GLO::CIAUSR.set("01");
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(VARTU_RPTDTRVMAQ), 2);
  ASSERT_TRUE(toolkit->pressed) << "the run ended before its first tick was shown";
  EXPECT_TRUE(h.preview.incomplete);
  EXPECT_GT(h.preview.pages, 0u);
  EXPECT_FALSE(std::filesystem::exists(h.base() + ".syt"));
}

TEST(StructureChangesWindow, LogoCheckDefaultsAndTheWholeStatement) {
  {
    // The inner block ends this Host before the next one is built.
    Host h(kWithoutLogo);
    h.script.add("press Informe\nclose");
    EXPECT_EQ(h.call(VARTU_WININFDTRV), 2);
    ASSERT_EQ(h.messages.shown.size(), 1u);
    EXPECT_EQ(h.messages.shown[0], "Revise: Defina Ubicacion del Logo");
    // O_GETDEV is the request for a destination, so its absence shows that the report was not
    // started.
    EXPECT_FALSE(h.journalHas("O_GETDEV"));
  }
  Host h(kWithLogo);
  GLO::CIAUSR.set("01");
  // Values other than the defaults, so the checks below can tell that opening the window resets
  // them.
  GLO::TPUBICA.set("Ambos");
  GLO::FECHAS.set(1);
  // "Hasta" is typed first as M1; typing M2 in "Desde" then puts the start above the end, which
  // must pull the end up to M2.
  h.script.add("check ?LOC:RANGOENTIDAD 1\ntype ?glo:hasta M1\ntype ?glo:desde M2\npress Informe\ndest Archivo " +
               h.base() + "\nclose");
  // Closing the window gives 2 even though a report was completed from it.
  EXPECT_EQ(h.call(VARTU_WININFDTRV), 2);
  // "Hasta" raised to "Desde"; the defaults of every opening.
  EXPECT_EQ(GLO::FILTRADO.str(),
            "SELECT * FROM MAQ WHERE  MAQ.NRO_MAQUINA >= 'M2' AND  MAQ.NRO_MAQUINA <= 'M2' ORDER BY MAQ.DESCRIPCION");
  EXPECT_EQ(GLO::TPUBICA.trimmed(), "Solo Cambios");
  // The heading for the level and the change itself.
  EXPECT_EQ(readLines(h.base() + ".syt").size(), 2u);  // M2's one change
  // The settings window opened first; the report's progress window comes after it in the list.
  const auto& shown = h.toolkit->windows.front();
  for (auto& c : shown.controls)
    if (c.name == "?LOC:RANGOENTIDAD") {
      EXPECT_EQ(c.caption, "En Rango de Equipos ?");
    } else if (c.name == "?glo:f_d" || c.name == "?Button9") {
      // The period fields are hidden although FECHAS was set to 1 before the call, because the
      // window opens with the period switched off.
      EXPECT_TRUE(c.hidden) << c.name;
    }
}

}  // namespace
}  // namespace vartu::test
