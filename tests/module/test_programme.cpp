// The preventive programme up to a date limit: the general programme's work
// sheets and export lines, the list of preventives, the views by crew,
// activity and material, and the window that chooses among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "context/module_vars.h"
#include "harness.h"
#include "page_texts.h"
#include "vartu/host/context.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/text.h"

extern "C" {
void VARTU_RPTMSI();
void VARTU_RPTMSIR();
void VARTU_RPTCUA();
void VARTU_RPTINS();
void VARTU_RPTMAT();
void VARTU_WNDPROGRAMAMSI();
}

namespace vartu::test {
namespace {

int32_t limit() {
  static const int32_t t = today();
  return t;
}

std::string item(const char* maq, const char* period, int days, const char* cumpl = "N") {
  std::ostringstream s;
  s << "('" << maq << "','" << period << "','Cambio " << period << "','" << cumpl << "'," << limit() + days
    << ",'P',250,225)";
  return s.str();
}

// An instruction that the 4469-wide column of the work sheet breaks into
// three lines, each within the 60 characters of LOC:INSTRUCCION.
const char* kLongInstruction =
    "REVISAR EL NIVEL DE ACEITE DEL MOTOR Y COMPLETAR HASTA LA MARCA SUPERIOR DE LA VARILLA, CAMBIAR EL "
    "FILTRO DE AIRE SI PRESENTA SUCIEDAD";

std::string reference() {
  return std::string(
             "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION, Seccion) VALUES ('M1','Volqueta','S1'),('M2','Grua','');"
             "INSERT INTO TPE (PERIOD, DESCRIP, CLASE, FORM_REP) VALUES ('P1','Mensual','p','p'),('P2','Anual','C','U');"
             "INSERT INTO TRC (COMPANIA, INDICE) VALUES ('01','L1');"
             "INSERT INTO DTR (INDICE, NOMBRE, PORCIA, PROMPT) VALUES ('L1','Seccion',0,'Sección');"
             "INSERT INTO DTS (INDICE, CODIGO, DESCRIPCION) VALUES ('Seccion','S1','Taller');"
             "INSERT INTO TTR (EMPLEADO, APPELLIDO, NOMBRE) VALUES ('S1','Rojas','Ana'),('W1','Perez','Juan'),"
             "('W2','Gomez','Luis');"
             "INSERT INTO TCU (NMB_CUAD, DESCRIP, SUPERVISOR) VALUES ('A','Mecanicos','S1'),('B','Sin gente','S1');"
             "INSERT INTO TCT (NMB_CUAD, EMPLEADO) VALUES ('A','W1'),('A','W2');"
             "INSERT INTO TMA (MATERIAL, DESCRIPCION) VALUES ('X1','Aceite'),('X2','Filtro');"
             "INSERT INTO TIN (NRO_INST, INSTRUCCION) VALUES (7,'") +
         kLongInstruction + "'),(8,'Ajustar correas');";
}

const std::string kItems = "INSERT INTO MSI (NRO_MAQUINA, PERIOD, DESCRIPCION, CUMPL, F_MP, TIPO_MP, UO_Q_REF, UO_Q_ALERTA) VALUES ";

// M1/P1 on the limit with every list; M2/P2 without lists; M2/P1 a day
// late; M1/P2 fulfilled.
std::string workSheets() {
  return reference() + kItems + item("M1", "P1", 0) + "," + item("M2", "P2", -5) + "," + item("M2", "P1", 1) + "," +
         item("M1", "P2", -2, "S") +
         ";INSERT INTO CUA (NRO_MAQUINA, PERIOD, NMB_CUAD, HORAS_EST) VALUES ('M1','P1','A',2.5),('M1','P1','B',1);"
         "INSERT INTO MAT (NRO_MAQUINA, PERIOD, MATERIAL, Q_EST) VALUES ('M1','P1','X1',3.5),('M1','P1','X9',1);"
         "INSERT INTO INS (NRO_MAQUINA, PERIOD, SEC, NRO_INST) VALUES ('M1','P1',1,7);";
}

std::vector<std::string> run(Host& h, void (*entry)(), const std::string& dest = "Archivo") {
  GLO::FECHA_D.set(static_cast<double>(limit()));
  GLO::CIAUSR.set("01");
  h.script.add("dest " + dest + " " + h.base());
  EXPECT_EQ(h.call(entry), 1);
  return dest == "Archivo" ? readLines(h.base() + ".syt") : pages::flat(h.preview.dump);
}

long count(const std::vector<std::string>& v, const std::string& s) { return std::count(v.begin(), v.end(), s); }

TEST(Rptmsi, OneExportLinePerDueItemWithTheValuesOfItsLastBands) {
  Host h(workSheets());
  auto lines = run(h, VARTU_RPTMSI);
  ASSERT_EQ(lines.size(), 2u);
  // The last crew read (no members: blank member), its supervisor as the
  // worker last fetched, the last material (not in the catalogue), the
  // last instruction line with its number and sequence cleared.
  EXPECT_EQ(lines[0].substr(0, lines[0].find(",64,65,66,")),
            "Sección,Taller,40,B,Sin gente,43,Rojas,Ana,46,47,48,49,000000000001.00,S1,,,56,57,58,,"
            "000000000001.00,X9");
  EXPECT_NE(lines[0].find(",64,65,66,0,"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - std::string(kLongInstruction).size() - 4),
            std::string(",0,") + kLongInstruction + ",");
  // An item without lists carries cleared records, never the first item's.
  EXPECT_EQ(lines[1],
            "Sección,,40,,,43,,,46,47,48,49,000000000000.00,,,,56,57,58,,000000000000.00,,64,65,66,0,,0,,");
  // The filter the report sets itself, whatever the selection texts hold.
  EXPECT_TRUE(h.journalHas("FNSQLFMT \"N\""));
  EXPECT_TRUE(h.journalHas("FNSQLFMT \"M1\""));
  EXPECT_TRUE(h.journalHas("FNSQLFMT \"A\""));
}

TEST(Rptmsi, WorkSheetPrintsItsListsAndBreaksTheInstructionIntoLines) {
  GLO::FILTRADO.set("MSI:CUMPL = 'S'");
  Host h(workSheets());
  auto t = run(h, VARTU_RPTMSI, "Pantalla");
  GLO::FILTRADO.set("");
  // The two due items; the late and the fulfilled ones never appear.
  EXPECT_EQ(count(t, "M1 P1"), 1);
  EXPECT_EQ(count(t, "M2 P2"), 1);
  EXPECT_EQ(count(t, "M2 P1") + count(t, "M1 P2"), 0);
  EXPECT_EQ(count(t, "Preventivo"), 1);
  EXPECT_EQ(count(t, "Correctivo"), 1);
  EXPECT_EQ(count(t, "Periodicid"), 1);
  EXPECT_EQ(count(t, "Uoperativa"), 1);
  EXPECT_EQ(count(t, "Localizacion"), 2);
  // Crews only under the first item; both items show both captions.
  EXPECT_EQ(count(t, "Cuadrilla :"), 2);
  EXPECT_EQ(count(t, "Rojas Ana"), 0);
  EXPECT_EQ(count(t, "Perez Juan"), 1);
  EXPECT_EQ(count(t, "Gomez Luis"), 1);
  EXPECT_EQ(count(t, "Material"), 2);
  EXPECT_EQ(count(t, "Instrucción"), 2);
  // Three lines, the number and the sequence on the first only.
  const std::vector<std::string> lines = text::breakLines({.face = "Arial", .size = 10}, kLongInstruction, 4469);
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& l : lines) ASSERT_LE(l.size(), 60u) << l;
  auto first = std::find(t.begin(), t.end(), lines[0]);
  ASSERT_NE(first, t.end());
  ASSERT_GE(first - t.begin(), 2);
  EXPECT_EQ(*(first - 2), "00007");
  EXPECT_EQ(*(first - 1), "00001");
  EXPECT_EQ(*(first + 1), lines[1]);
  EXPECT_EQ(*(first + 2), lines[2]);
  EXPECT_EQ(count(t, "00007") + count(t, "00001"), 2);
  EXPECT_EQ(count(t, "- General -"), 1);
}

TEST(Rptmsir, DueItemsUnderTheirDatesInOrder) {
  Host h(reference() + kItems + item("M2", "P2", -5) + "," + item("M1", "P2", -2, "S") + "," + item("M2", "P1", 0) +
         "," + item("M1", "P1", 0) + "," + item("M1", "P9", -5) + "," + item("M1", "P3", 1) + ";");
  EXPECT_EQ(run(h, VARTU_RPTMSIR), (std::vector<std::string>{
                                       // Within a date by equipment, then periodicity; a missing
                                       // periodicity leaves its description blank.
                                       "Volqueta,,M1P9,N,P,",
                                       "Grua,Anual,M2P2,N,P,",
                                       // Fulfilled items are listed beside pending ones.
                                       "Volqueta,Anual,M1P2,S,P,",
                                       "Volqueta,Mensual,M1P1,N,P,",
                                       "Grua,Mensual,M2P1,N,P,",
                                   }));
  auto t = pages::flat(h.preview.dump);
  EXPECT_EQ(count(t, "Fecha"), 3);  // one header per date
  EXPECT_EQ(count(t, "Preventivos"), 1);
}

// Rows of items on the limit, three days before it and a day after it.
std::string byRows() {
  return reference() + kItems + item("M1", "P1", 0) + "," + item("M2", "P1", 0) + "," + item("M1", "P2", -3, "S") +
         "," + item("M2", "P2", 1) +
         ";INSERT INTO CUA (NRO_MAQUINA, PERIOD, NMB_CUAD, HORAS_EST) VALUES ('M2','P1','B',1),('M1','P1','A',2),"
         "('M2','P1','A',1),('M1','P2','A',3),('M2','P2','A',1);"
         "INSERT INTO INS (NRO_MAQUINA, PERIOD, SEC, NRO_INST) VALUES ('M2','P1',1,8),('M1','P1',1,7),"
         "('M1','P1',2,8),('M1','P2',1,7),('M2','P2',1,7);"
         "INSERT INTO MAT (NRO_MAQUINA, PERIOD, MATERIAL, Q_EST) VALUES ('M1','P1','X1',2),('M2','P1','X1',3),"
         "('M2','P1','X2',1.5),('M1','P2','X1',4),('M2','P2','X1',9);";
}

TEST(ProgrammeByRows, ExportLinesFollowEachViewsOrderUpToTheLimit) {
  struct Case {
    void (*entry)();
    std::vector<std::string> lines;
  } cases[] = {
      {VARTU_RPTCUA,
       {"Anual,M1,P2,Volqueta,S,P,", "Mensual,M1,P1,Volqueta,N,P,", "Mensual,M2,P1,Grua,N,P,",
        "Mensual,M2,P1,Grua,N,P,"}},
      {VARTU_RPTINS,
       {"M1,P2,Volqueta,S,Anual,P,", "M1,P1,Volqueta,N,Mensual,P,", "M2,P1,Grua,N,Mensual,P,",
        "M1,P1,Volqueta,N,Mensual,P,"}},
      {VARTU_RPTMAT,
       {"M1,P2,Volqueta,S,000000000004.00,Anual,P,", "M1,P1,Volqueta,N,000000000002.00,Mensual,P,",
        "M2,P1,Grua,N,000000000003.00,Mensual,P,", "M2,P1,Grua,N,000000000001.50,Mensual,P,"}},
  };
  for (const Case& c : cases) {
    Host h(byRows());
    EXPECT_EQ(run(h, c.entry), c.lines);
  }
}

TEST(ProgrammeByRows, InnerGroupsRepeatUnderEachDate) {
  {
    Host h(byRows());
    auto t = run(h, VARTU_RPTCUA, "Pantalla");
    // Crew A under both dates, crew B under the second.
    EXPECT_EQ(count(t, "Cuadrilla"), 3);
    EXPECT_EQ(count(t, "Mecanicos"), 2);
    EXPECT_EQ(count(t, "Sin gente"), 1);
    EXPECT_EQ(count(t, "Cuadrillas"), 1);
  }
  {
    Host h(byRows());
    auto t = run(h, VARTU_RPTINS, "Pantalla");
    // Sequence 1 on each date, sequence 2 on the second; the group of
    // sequence 1 on the limit names the instruction of its first row (7),
    // though its second row has another one.
    EXPECT_EQ(pages::after(t, "Actividad", 1),
              (std::vector<std::vector<std::string>>{{"00007"}, {"00007"}, {"00008"}}));
  }
}

TEST(ProgrammeByRows, MaterialTotalsAddUpToTheirDateTotal) {
  Host h(byRows());
  auto t = run(h, VARTU_RPTMAT, "Pantalla");
  auto trimmed = [](std::vector<std::vector<std::string>> groups) {
    for (auto& g : groups)
      for (auto& s : g) s.erase(0, s.find_first_not_of(' '));
    return groups;
  };
  EXPECT_EQ(trimmed(pages::after(t, "Total", 2)),
            (std::vector<std::vector<std::string>>{{"Aceite", "4.0"}, {"Aceite", "5.0"}, {"Filtro", "1.5"}}));
  auto dates = trimmed(pages::after(t, "Total a Fecha", 2));
  ASSERT_EQ(dates.size(), 2u);
  EXPECT_EQ(dates[0][1], "4.0");
  EXPECT_EQ(dates[1][1], "6.5");
  // Each material total's caption is bold italic, and nothing else is.
  std::istringstream dump(h.preview.dump);
  std::vector<std::string> italic;
  for (std::string l; std::getline(dump, l);)
    if (l.find(" italic ") != std::string::npos) italic.push_back(l.substr(l.find(" \"")));
  EXPECT_EQ(italic, std::vector<std::string>(3, " \"Arial\" 8 bold italic \"Total\""));
}

TEST(ProgrammeByRows, PageBundlesNameEachReportsAreaAndDetail) {
  struct Case {
    void (*entry)();
    const char* manifest;
  } cases[] = {
      {VARTU_RPTMSI, "#REPORT,AT(302,1417,8188,9073),PAPER(PAPER:LETTER)#DETAIL,AT(,,,292)"},
      {VARTU_RPTMSIR, "#REPORT,AT(313,1563,8156,8490),PAPER(PAPER:LETTER)#DETAIL,AT(10,10,8125,208)"},
      {VARTU_RPTCUA, "#REPORT,AT(313,1542,8156,8510),PAPER(PAPER:LETTER)#DETAIL,AT(10,10,8125,229)"},
      {VARTU_RPTINS, "#REPORT,AT(313,1531,8156,8521),PAPER(PAPER:LETTER)#DETAIL,AT(10,10,8125,208)"},
      {VARTU_RPTMAT, "#REPORT,AT(313,1583,8156,8469),PAPER(PAPER:LETTER)#DETAIL,AT(10,,8125,208)"},
  };
  for (const Case& c : cases) {
    Host h(byRows());
    run(h, c.entry, "MetaFile");
    auto manifest = readLines(h.base() + ".wsy");
    ASSERT_GE(manifest.size(), 2u) << c.manifest;
    EXPECT_EQ(manifest[0], c.manifest);
  }
}

// The work sheets' statements, the location levels and the joined views
// give the same lines on a PostgreSQL server.
TEST(ProgrammeBackends, SameExportLinesOnBothEngines) {
  VARTU_SKIP_WITHOUT_PG(Backend::Postgres);
  const std::pair<void (*)(), std::string> cases[] = {{VARTU_RPTMSI, workSheets()}, {VARTU_RPTMSIR, workSheets()},
                                                      {VARTU_RPTCUA, byRows()},       {VARTU_RPTINS, byRows()},
                                                      {VARTU_RPTMAT, byRows()}};
  for (const auto& [entry, rows] : cases) {
    // One host at a time: each installs its own data library.
    std::vector<std::string> expected;
    {
      Host lite(rows, Backend::Sqlite);
      expected = run(lite, entry);
    }
    EXPECT_FALSE(expected.empty());
    Host pg(rows, Backend::Postgres);
    EXPECT_EQ(run(pg, entry), expected);
  }
}

TEST(Wndprogramamsi, OpensOnTodayAndMaterialsAndRunsTheChosenViewsWhileStayingOpen) {
  GLO::FECHA_D.set(static_cast<double>(limit() - 100));
  GLO::CIAUSR.set("01");
  Host h(byRows());
  const int32_t later = limit() + 1;
  h.script.add(
      // The default view, then the calendar's date.
      "key Alt+F12\nmessage yes\npress Continuar\ndest Archivo " + h.base() + "a\n" +
      "press ?Button3\ncalendar " + std::to_string(later) + "\npress Continuar\ndest Archivo " + h.base() + "b\n" +
      "select ?LOC:TPPROGRAMA Trabajadores\npress Continuar\ndest Archivo " + h.base() + "c\n" +
      "select ?loc:tpprograma Preventivo\npress Continuar\ndest Archivo " + h.base() + "d\n" +
      "select ?LOC:TPPROGRAMA General\npress Continuar\ndest Archivo " + h.base() + "e\n" +
      "select ?LOC:TPPROGRAMA Actividades\npress Continuar\ndest Archivo " + h.base() + "f");
  EXPECT_EQ(h.call(VARTU_WNDPROGRAMAMSI), 2);
  EXPECT_EQ(h.toolkit->windows.front().title, "Programa de Manteniento Preventivo");
  EXPECT_TRUE(h.journalHas("O_CALENDAR \"" + std::to_string(limit()) + "\""));
  EXPECT_EQ(readLines(h.base() + "a.syt").size(), 4u);  // materials up to today
  EXPECT_EQ(readLines(h.base() + "b.syt").size(), 5u);  // and the day after
  EXPECT_EQ(readLines(h.base() + "c.syt").size(), 5u);
  EXPECT_EQ(readLines(h.base() + "d.syt").size(), 4u);
  EXPECT_EQ(readLines(h.base() + "e.syt").size(), 3u);  // pending items only
  EXPECT_EQ(readLines(h.base() + "f.syt").size(), 5u);
  EXPECT_TRUE(h.journalHas("CTX045 \"?glo:fecha_d,?Button3,?Button5,?Close\" \"\""));
}

}  // namespace
}  // namespace vartu::test
