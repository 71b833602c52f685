// The reference-table listings: crews with their members, periodicities,
// materials, workers, operating units and instructions.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "harness.h"
#include "page_texts.h"
#include "vartu/host/context.h"
#include "vartu/runtime/text.h"

extern "C" void VARTU_RPTTCT();
extern "C" void VARTU_RPTTPE();
extern "C" void VARTU_RPTTMA();
extern "C" void VARTU_RPTTTR();
extern "C" void VARTU_RPTUOP();
extern "C" void VARTU_RPTTIN();

namespace vartu::test {
namespace {

long count(const std::vector<std::string>& v, const std::string& s) { return std::count(v.begin(), v.end(), s); }

// Runs a report to "Archivo" and answers its export lines.
std::vector<std::string> exportOf(Host& h, void (*entry)()) {
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(entry), 1);
  return readLines(h.base() + ".syt");
}

const char* kCrews =
    "INSERT INTO TTR (EMPLEADO, APPELLIDO, NOMBRE, TARIFA1, TARIFA2, TARIFA3, TARIFA4) VALUES "
    "('S1','Rojas','Ana',0,0,0,0),('W1','Perez','Juan',11,12,13,14),('W2','Gomez','Luis',21,22,23,24),"
    "('W3','Diaz','Eva',31,32,33,34);"
    "INSERT INTO TCU (NMB_CUAD, DESCRIP, SUPERVISOR) VALUES ('A','Mecanicos','S1'),('B','Sin gente','NADIE'),"
    "('C','Electricos','W1'),('''Q','Comillas','S1');"
    "INSERT INTO TCT (NMB_CUAD, EMPLEADO) VALUES ('A','W1'),('A','W2'),('A','W3'),('C','W9'),('''Q','W2');";

TEST(Rpttct, OneExportLinePerCrewWithTheLastMemberPrinted) {
  Host h(kCrews);
  EXPECT_EQ(exportOf(h, VARTU_RPTTCT),
            (std::vector<std::string>{
                // The crew with a quote in its code reaches its member through FNSQLFMT.
                "'Q,Comillas,S1,Rojas Ana,23,24,25,26,27,24,23,22,W2,Gomez,Luis,21,",
                "A,Mecanicos,S1,Rojas Ana,23,24,25,26,27,34,33,32,W3,Diaz,Eva,31,",
                // No members: blank member fields, not the supervisor's lookup.
                "B,Sin gente,NADIE,,23,24,25,26,27,,,,,,,,",
                // A member without a worker record: empty names and zero tariffs.
                "C,Electricos,W1,Perez Juan,23,24,25,26,27,0,0,0,W9,,,0,",
            }));
  EXPECT_TRUE(h.journalHas("FNSQLFMT \"'Q\""));
  EXPECT_TRUE(h.journalHas("FNSQLFMT \"A\""));
}

TEST(Rpttct, CrewBlocksRulesAndMemberLinesPrintInOrder) {
  Host h(kCrews);
  h.script.add("dest Pantalla " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTTCT), 1);
  auto t = pages::flat(h.preview.dump);
  // Each crew block shows its own code, also after a crew without members.
  auto at = [&](const std::string& s) { return std::find(t.begin(), t.end(), s) - t.begin(); };
  EXPECT_LT(at("'Q"), at("Comillas"));
  EXPECT_LT(at("Mecanicos"), at("Sin gente"));
  EXPECT_EQ(t[static_cast<size_t>(at("Electricos") - 1)], "C");
  EXPECT_EQ(t[static_cast<size_t>(at("Sin gente") - 1)], "B");
  EXPECT_EQ(count(t, "Tarifas"), 4);
  EXPECT_EQ(count(t, "Perez"), 1);  // W1 is only a supervisor's and a missing member's name elsewhere
  EXPECT_EQ(count(t, "Gomez"), 2);
  EXPECT_EQ(count(t, "Rojas Ana"), 2);
  // Zero tariffs print as zeros.
  EXPECT_GE(count(t, "0"), 4);
  // One opening and one closing rule per crew.
  std::istringstream in(h.preview.dump);
  int rules = 0;
  for (std::string l; std::getline(in, l);)
    if (l.rfind("line ", 0) == 0) ++rules;
  EXPECT_EQ(rules, 8);
  EXPECT_NE(std::find(t.begin(), t.end(), "Cuadrillas de Mantenimiento"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "Ref.Vartu:RptTCT"), t.end());
}

// FNSQLFMT of a host that writes values the statement parser refuses.
class BadFormat : public host::HostServices {
 public:
  using HostServices::HostServices;
  std::string FNSQLFMT(const std::string& v) override { return "'" + v + "'; DELETE FROM TCT"; }
};

TEST(Rpttct, RefusedStatementShowsTheStopMessageAndEndsTheRunPublishingNothing) {
  Host h(kCrews);
  auto services = std::make_shared<BadFormat>(h.data, &h.script, h.journal, h.mail, host::HostDefaults{"Archivo", h.base()});
  host::installServices(services);
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(VARTU_RPTTCT), 2);
  EXPECT_FALSE(std::filesystem::exists(h.base() + ".syt"));
  ASSERT_EQ(h.messages.shown.size(), 1u);
  EXPECT_NE(h.messages.shown[0].find(" TCT "), std::string::npos) << h.messages.shown[0];
  EXPECT_NE(h.messages.shown[0].find("¿Terminar la aplicación?"), std::string::npos);
  // Nothing of the refused statement reached the database.
  host::SqliteLibrary fresh(h.path + "/test.sqlite");
  EXPECT_EQ(fresh.query("SELECT COUNT(*) FROM TCT").at(0).at(0).number, 5);
}

TEST(Rpttpe, ClassLabelAndBlankWhenZeroFields) {
  Host h(
      "INSERT INTO TPE (PERIOD, DESCRIP, CLASE, NRO_DIAS, FORM_REP, UO_Q_REF) VALUES "
      "('D1','Diaria','p',1,'F',250),('M1','Mensual','c',30,'H',0),('X1','Otra','X',0,'',0),"
      "('Z1','Sin clase','',0,'F',0);");
  EXPECT_EQ(exportOf(h, VARTU_RPTTPE),
            (std::vector<std::string>{"D1,Diaria,Preventivo,F,000000000000250,p,1,",
                                      "M1,Mensual,Correctivo,H,000000000000000,c,30,",
                                      "X1,Otra,,,000000000000000,X,0,", "Z1,Sin clase,,F,000000000000000,,0,"}));
  auto t = pages::flat(h.preview.dump);
  EXPECT_EQ(count(t, "Preventivo"), 1);
  EXPECT_EQ(count(t, "Correctivo"), 1);
  EXPECT_EQ(count(t, "250"), 1);
  // Zero days and zero quantities print blank: only the two non-zero days show.
  EXPECT_EQ(count(t, "1"), 1);
  EXPECT_EQ(count(t, "30"), 1);
  EXPECT_EQ(count(t, "0"), 0);
}

TEST(ReferenceListings, ExportLinesTitlesAndManifests) {
  struct Case {
    const char* name;
    void (*entry)();
    const char* sql;
    std::vector<std::string> lines;
    const char* title;
    const char* manifest;
  } cases[] = {
      {"RPTTMA", VARTU_RPTTMA,
       "INSERT INTO TMA (MATERIAL, DESCRIPCION, ARTICULO, COSTO) VALUES ('FIL','Filtro de aceite','INV-9',1234.5),"
       "('ACE','','',0);",
       {",ACE,,000000000000.00,", "INV-9,FIL,Filtro de aceite,000000001234.50,"}, "Tabla de Materiales",
       "#REPORT,AT(365,1313,8115,7677),PAPER(PAPER:LETTER)#DETAIL,AT(,,,260)"},
      {"RPTTTR", VARTU_RPTTTR,
       "INSERT INTO TTR (EMPLEADO, APPELLIDO, NOMBRE, TARIFA1, TARIFA2, TARIFA3, TARIFA4) VALUES "
       "('E1','Perez','Juan',1,2,3,4),('E0','Cero','Nulo',0,0,0,0);",
       {"0,0,0,E0,Cero,Nulo,0,", "4,3,2,E1,Perez,Juan,1,"}, "Tabla de Trabajadores",
       "#REPORT,AT(365,1490,8115,7500),PAPER(PAPER:LETTER)#DETAIL,AT(,,,302)"},
      {"RPTUOP", VARTU_RPTUOP, "INSERT INTO UOP (UO, DESCRIPCION) VALUES ('HR','Horas'),('KM','Kilometros  ');",
       {"HR,Horas,", "KM,Kilometros,"}, "Unidades Operativas",
       "#REPORT,AT(365,1385,8115,7604),PAPER(PAPER:LETTER)#DETAIL,AT(,,,260)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Host h(c.sql);
      EXPECT_EQ(exportOf(h, c.entry), c.lines);
      auto t = pages::flat(h.preview.dump);
      EXPECT_NE(std::find(t.begin(), t.end(), c.title), t.end());
      EXPECT_NE(std::find(t.begin(), t.end(), std::string("Ref.Vartu:Rpt") + (c.name + 3)), t.end());
    }
    Host h(c.sql);
    h.script.add("dest MetaFile " + h.base());
    ASSERT_EQ(h.call(c.entry), 1);
    auto manifest = readLines(h.base() + ".wsy");
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest[0], c.manifest);
  }
}

const page::Font kReportFont{"Arial", 10, false, 0};

std::string sqlText(const std::string& s) {
  std::string out = "'";
  for (char ch : s) out += ch == '\'' ? std::string("''") : std::string(1, ch);
  return out + "'";
}

// The text lines printed after an instruction's number, up to the next number.
std::vector<std::string> linesAfter(const std::vector<std::string>& t, const std::string& number) {
  auto it = std::find(t.begin(), t.end(), number);
  std::vector<std::string> out;
  if (it == t.end()) return out;
  for (++it; it != t.end() && !(it->size() == 5 && it->rfind("000", 0) == 0) && it->find(" / ") == std::string::npos;
       ++it)
    out.push_back(*it);
  return out;
}

TEST(Rpttin, InstructionTextBreaksIntoLinesWithItsNumberOnTheFirstOnly) {
  std::string wrapped =
      "Revisar el nivel de aceite del motor con el equipo detenido y en terreno plano, completar con aceite "
      "de la misma viscosidad y anotar la cantidad.";
  std::string narrow;  // one line of the column by width, yet far more than 90 characters
  for (int i = 0; i < 50; ++i) narrow += "il ";
  Host h("INSERT INTO TIN (NRO_INST, INSTRUCCION) VALUES (7," + sqlText(wrapped) + "),(8,'Engrasar.'),(9,''),(10," +
         sqlText(narrow) + ");");
  auto lines = exportOf(h, VARTU_RPTTIN);
  ASSERT_EQ(lines.size(), 4u);
  auto t = pages::flat(h.preview.dump);
  for (const char* n : {"00007", "00008", "00009", "00010"}) EXPECT_EQ(count(t, n), 1) << n;

  struct Case {
    const char* number;
    std::string text;
    size_t atLeast;
  } cases[] = {{"00007", wrapped, 2}, {"00008", "Engrasar.", 1}, {"00010", rtrim(narrow), 2}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.number);
    auto printed = linesAfter(t, c.number);
    ASSERT_GE(printed.size(), c.atLeast);
    std::string joined;
    for (const std::string& l : printed) {
      EXPECT_LE(l.size(), 90u);
      EXPECT_LE(text::width(kReportFont, l), 6604);
      joined += (joined.empty() ? "" : " ") + l;
    }
    EXPECT_EQ(joined, c.text);  // nothing of the text is lost
    // The export carries the instruction's own number, the last printed line and the whole text.
    size_t row = i == 2 ? 3 : i;
    EXPECT_EQ(lines[row], std::to_string(std::stoi(c.number)) + "," + printed.back() + "," + c.text + ",");
  }
  // An instruction without text still shows its number.
  EXPECT_TRUE(linesAfter(t, "00009").empty());
  EXPECT_EQ(lines[2], "9,,,");
  EXPECT_EQ(h.toolkit->windows.at(0).title, "GEnerando Reportes...");
}

// A line of narrow letters ends within the 90 characters and the text flows
// on: no line could have taken the next line's first word, and a new line
// in the text still starts a line of its own.
TEST(Rpttin, LongLinesFlowOnWithoutShortLinesInTheMiddle) {
  std::string para =
      "Calibrar válvulas del motor según especificación del fabricante. Registrar las holguras medidas en la hoja "
      "de vida del equipo y reportar cualquier desgaste anormal al supervisor de la cuadrilla.";
  std::string narrow;
  for (int i = 0; i < 80; ++i) narrow += "il ";
  Host h("INSERT INTO TIN (NRO_INST, INSTRUCCION) VALUES (1," + sqlText(para + "\nFirmar la hoja.") + "),(2," +
         sqlText(rtrim(narrow)) + ");");
  auto lines = exportOf(h, VARTU_RPTTIN);
  auto t = pages::flat(h.preview.dump);
  auto chars = [](const std::string& s) { return std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }); };
  for (const char* n : {"00001", "00002"}) {
    SCOPED_TRACE(n);
    auto printed = linesAfter(t, n);
    ASSERT_GE(printed.size(), 3u);
    for (size_t k = 0; k + 1 < printed.size(); ++k) {
      if (printed[k + 1] == "Firmar la hoja.") continue;
      std::string longer = printed[k] + " " + printed[k + 1].substr(0, printed[k + 1].find(' '));
      EXPECT_TRUE(chars(longer) > 90 || text::width(kReportFont, longer) > 6604) << printed[k];
    }
  }
  auto first = linesAfter(t, "00001");
  EXPECT_EQ(first.back(), "Firmar la hoja.");
  EXPECT_EQ(first[first.size() - 2].substr(first[first.size() - 2].size() - 10), "cuadrilla.");
  ASSERT_EQ(lines.size(), 2u);
  // The text's new line does not split the export record.
  EXPECT_EQ(lines[0], "1,Firmar la hoja.," + para + " Firmar la hoja.,");
}

}  // namespace
}  // namespace vartu::test
