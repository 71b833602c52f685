// The accident reports by location and by equipment, and the fuel
// consumption report, with their form B page headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "harness.h"
#include "page_texts.h"
#include "vartu/host/demo.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/picture.h"

extern "C" void VARTU_RPTNACUBICACION();
extern "C" void VARTU_RPTNAC();
extern "C" void VARTU_RPTNOC();

namespace vartu::test {
namespace {

long count(const std::vector<std::string>& v, const std::string& s) { return std::count(v.begin(), v.end(), s); }

bool has(const std::vector<std::string>& v, const std::string& s) { return count(v, s) > 0; }

// The text that follows `s` in drawing order.
std::string after(const std::vector<std::string>& v, const std::string& s) {
  auto it = std::find(v.begin(), v.end(), s);
  return it == v.end() || it + 1 == v.end() ? std::string() : *(it + 1);
}

std::vector<std::string> run(Host& h, void (*entry)()) {
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(entry), 1);
  return readLines(h.base() + ".syt");
}

// 31.12.2024, 30.12.2024, 29.12.2024; 17:30 and 08:05 as stored times.
const char* kAccidents =
    "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION) VALUES ('M1','Volqueta'),('M2','Grua');"
    "INSERT INTO DPT (DPTO, DESCRIPCION) VALUES ('D1','Planta');"
    "INSERT INTO ARE (AREA, DESCRIPCION) VALUES ('A1','Taller');"
    "INSERT INTO NAC (NRO_MAQUINA, DPTO, AREA, FECHA, HORA, TURNO, OPERADOR, DESCRIPCION) VALUES "
    "('M1','D1','A1',81818,6300001,'T1','Pedro','Golpe en el guardabarros delantero izquierdo'),"
    "('M2','D1','A1',81818,2910001,'T2','Maria','Rotura de espejo'),"
    "('M2','D1','A1',81817,2910001,'T2','Maria','Pinchazo'),"
    "('M2','D1','A1',81816,2910001,'T2','Maria','Choque'),"
    "('M1','D2','A1',81818,6300002,'T1','Pedro','Otro departamento'),"
    "('M9','D3','A9',81818,6300001,'T3','Ana','Sin equipo');";

TEST(Rptnacubicacion, LocationAndEquipmentHeadingsFollowAreaAndDate) {
  Host h(kAccidents);
  auto lines = run(h, VARTU_RPTNACUBICACION);
  // Department order; date and time as plain numbers, the description whole.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "81818,6300001,T1,Pedro,Golpe en el guardabarros delantero izquierdo,",
                       "81816,2910001,T2,Maria,Choque,", "81817,2910001,T2,Maria,Pinchazo,",
                       "81818,2910001,T2,Maria,Rotura de espejo,", "81818,6300002,T1,Pedro,Otro departamento,",
                       "81818,6300001,T3,Ana,Sin equipo,"}));
  auto t = pages::flat(h.preview.dump);
  // Area A1 holds both departments; area A9 is the second location.
  EXPECT_EQ(count(t, "Localización :"), 2);
  EXPECT_EQ(after(t, "Localización :"), "D1");
  EXPECT_EQ(after(t, "D1"), "Planta");
  EXPECT_EQ(after(t, "A1"), "Taller");
  // A department and an area without a record show blank names.
  EXPECT_EQ(after(t, "A9"), "Máquina :");
  // M1 on the 31st, M2 on the 29th, 30th and 31st, then M9: the D2 accident of
  // M1 on the 31st follows M2's accident of the same date in the same area, so
  // it stays under M2's heading.
  EXPECT_EQ(count(t, "Máquina :"), 5);
  EXPECT_EQ(count(t, "Grua"), 3);
  // The missing equipment prints with an empty description.
  EXPECT_EQ(after(t, "M9"), "31.12.24");
  // Cut to 30 characters on paper.
  EXPECT_TRUE(has(t, "Golpe en el guardabarros delan"));
  EXPECT_TRUE(has(t, "17:30"));
  EXPECT_TRUE(has(t, "Accidentes por Localización"));
  EXPECT_TRUE(has(t, "Ref :- Vartu:imp695r"));
  EXPECT_FALSE(has(t, "ADMIN"));  // this header carries no user
}

TEST(Rptnacubicacion, SameAreaAndDateOfAnotherEquipmentStaysUnderTheFirstHeading) {
  Host h(
      "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION) VALUES ('M1','Volqueta'),('M2','Grua');"
      "INSERT INTO NAC (NRO_MAQUINA, DPTO, AREA, FECHA, HORA, TURNO, OPERADOR, DESCRIPCION) VALUES "
      "('M1','D1','A1',81818,1,'T1','Pedro','Uno'),('M2','D1','A1',81818,1,'T1','Pedro','Dos');");
  run(h, VARTU_RPTNACUBICACION);
  auto t = pages::flat(h.preview.dump);
  EXPECT_EQ(count(t, "Máquina :"), 1);
  EXPECT_EQ(count(t, "Volqueta"), 1);
  EXPECT_EQ(count(t, "Grua"), 0);
  EXPECT_TRUE(has(t, "Dos"));
}

// The heading's boxes are only as wide as its pictures: the demo's
// department and area codes print there whole, not cut.
TEST(Rptnacubicacion, DemoLocationCodesPrintWhole) {
  QTemporaryDir demo;
  std::string path = demo.filePath(QStringLiteral("demo.sqlite")).toStdString();
  host::buildDemoDatabase(path, 20);
  std::vector<std::string> codes;
  std::string sql = "INSERT INTO NAC (NRO_MAQUINA, DPTO, AREA, FECHA) VALUES ";
  {
    host::SqliteLibrary lib(path);
    int n = 0;
    for (const auto& row : lib.query("SELECT DISTINCT DPTO, AREA FROM NAC")) {
      std::string dpto = row[0].asText(), area = row[1].asText();
      codes.push_back(dpto);
      codes.push_back(area);
      // Each followed by an accident of another area, so that each opens its own location.
      sql += std::string(n > 0 ? "," : "") + "('M','" + dpto + "','" + area + "'," + std::to_string(2 * n + 1) +
             "),('M','" + dpto + "','-'," + std::to_string(2 * n + 2) + ")";
      ++n;
    }
  }
  ASSERT_GT(codes.size(), 4u);
  Host h(sql + ";");
  run(h, VARTU_RPTNACUBICACION);
  auto t = pages::flat(h.preview.dump);
  for (const std::string& c : codes) EXPECT_TRUE(has(t, c)) << c;
}

TEST(Rptnac, GroupsByEquipmentWithTheDateLastInTheExport) {
  Host h(kAccidents);
  auto lines = run(h, VARTU_RPTNAC);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "6300001,T1,Pedro,Golpe en el guardabarros delantero izquierdo,81818,",
                       "6300002,T1,Pedro,Otro departamento,81818,", "2910001,T2,Maria,Choque,81816,",
                       "2910001,T2,Maria,Pinchazo,81817,", "2910001,T2,Maria,Rotura de espejo,81818,",
                       "6300001,T3,Ana,Sin equipo,81818,"}));
  auto t = pages::flat(h.preview.dump);
  EXPECT_EQ(count(t, "Máquina :"), 3);
  EXPECT_EQ(after(t, "M1"), "Volqueta");
  EXPECT_EQ(after(t, "M9"), "31.12.24");  // no equipment record: empty description, the next line follows
  EXPECT_TRUE(has(t, "Accidentes"));
  EXPECT_TRUE(has(t, "Ref :- Vartu:imp635r"));
  EXPECT_TRUE(has(t, "ADMIN"));
}

TEST(FormB, HeadersShowTheRunDateTimeAndPage) {
  struct Case {
    const char* name;
    void (*entry)();
    const char* product;
  } cases[] = {{"RPTNACUBICACION", VARTU_RPTNACUBICACION, "Orven - Kaltro Ltda"},
               {"RPTNAC", VARTU_RPTNAC, "Orven - Kaltro Ltda"},
               {"RPTNOC", VARTU_RPTNOC, "Orven - Kaltro Ltda"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host h(kAccidents);
    run(h, c.entry);
    auto t = pages::flat(h.preview.dump);
    EXPECT_EQ(after(t, "Fecha :"), format("@d5.", Value::ofNumber(today(), VarType::Date)));
    EXPECT_EQ(after(t, "Fecha :"), format("@d5.", GLO::FECHA.get()));
    EXPECT_EQ(after(t, "Hora :"), format("@t3", GLO::HORA.get()));
    EXPECT_EQ(after(t, "Página :"), "1");
    EXPECT_TRUE(has(t, c.product));
    EXPECT_TRUE(has(t, "Constructora Andina S.A."));
    EXPECT_NE(h.preview.dump.find("image "), std::string::npos);
  }
}

TEST(Rptnoc, GroupTotalsRestartForEachEquipment) {
  Host h(
      "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION) VALUES ('M1','Volqueta'),('M2','Grua');"
      "INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES ('AC','ACPM',0),('GA','Gasolina',0);"
      "INSERT INTO NOC (NRO_MAQUINA, COMB, FECHA, Q_GALONES, VALOR) VALUES "
      "('M1','AC',81817,10.25,125000),('M1','GA',81818,5.5,60000.4),('M2','XX',81818,3,1000);");
  auto lines = run(h, VARTU_RPTNOC);
  EXPECT_EQ(lines, (std::vector<std::string>{"AC,ACPM,81817,000000000010.25,000000000125000,",
                                              "GA,Gasolina,81818,000000000005.50,000000000060000,",
                                              "XX,,81818,000000000003.00,000000000001000,"}));
  auto t = pages::flat(h.preview.dump);
  EXPECT_EQ(count(t, "Equipo :"), 2);
  EXPECT_EQ(count(t, "Total  .  .  ."), 2);
  // M1: 15.75 gallons and 185,000; M2 alone after the reset.
  auto first = std::find(t.begin(), t.end(), "Total  .  .  .");
  ASSERT_LE(first + 3, t.end());
  EXPECT_EQ(*(first + 1), "15.75");
  EXPECT_EQ(*(first + 2), "185,000");
  auto second = std::find(first + 1, t.end(), "Total  .  .  .");
  ASSERT_LE(second + 3, t.end());
  EXPECT_EQ(*(second + 1), "3.00");
  EXPECT_EQ(*(second + 2), "1,000");
  // A fuel code without a fuel record prints an empty name.
  EXPECT_EQ(after(t, "XX"), "31.12.24");
  EXPECT_TRUE(has(t, "10.25"));
  EXPECT_TRUE(has(t, "125,000"));
  EXPECT_TRUE(has(t, "Ref : - Vartu:imp690r"));
  EXPECT_TRUE(has(t, "ADMIN"));
}

}  // namespace
}  // namespace vartu::test
