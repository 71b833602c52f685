// The status of pending preventive maintenance, by calendar and by
// operating unit: the day counts, the quantities left and the attention
// mark, what each report lists, its page and its window, on small fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "context/module_vars.h"
#include "harness.h"
#include "vartu/host/context.h"
#include "vartu/runtime/clock.h"

extern "C" {
void VARTU_RPTMSIPRG();
void VARTU_RPTMSIGEN();
void VARTU_RPTMSIUOPPRG();
void VARTU_RPTMSIUOPGEN();
void VARTU_WNDMSIPRG();
void VARTU_WNDMSIUOPPRG();
}

namespace vartu::test {
namespace {

// The run date: SOURCE_DATE_EPOCH fixes it for the whole suite (read when
// first needed, once the test program has set its clock).
int32_t runDate() {
  static const int32_t t = today();
  return t;
}

struct Item {
  const char* maq;
  const char* period;
  int32_t fmp = 0;  // days from the run date
  const char* tipo = "P";
  const char* cumpl = "N";
  const char* uo = "";
  double ref = 0, ap = 0, alerta = 0;
};

std::string rows(const std::vector<Item>& items) {
  std::string sql =
      "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION) VALUES ('M1','Volqueta'),('M2','Grua');"
      "INSERT INTO TPE (PERIOD, DESCRIP, CLASE) VALUES ('P1','Mensual','P'),('P2','Anual','C');"
      "INSERT INTO UOP (UO, DESCRIPCION) VALUES ('KM','Kilometros'),('HR','Horas');";
  for (const Item& i : items) {
    std::ostringstream s;
    s << "INSERT INTO MSI (NRO_MAQUINA, PERIOD, DESCRIPCION, CUMPL, F_MP, TIPO_MP, ESTADO, UO, UO_Q_REF, UO_AP, "
         "UO_Q_ALERTA) VALUES ('"
      << i.maq << "','" << i.period << "','Cambio de aceite','" << i.cumpl << "'," << runDate() + i.fmp << ",'" << i.tipo
      << "','A','" << i.uo << "'," << i.ref << "," << i.ap << "," << i.alerta << ");";
    sql += s.str();
  }
  return sql;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::istringstream in(line);
  for (std::string x; std::getline(in, x, ',');) f.push_back(x);
  return f;
}

std::vector<std::string> exportOf(Host& h, void (*entry)(), const std::string& suffix = "") {
  h.script.add("dest Archivo " + h.base() + suffix);
  EXPECT_EQ(h.call(entry), 1);
  return readLines(h.base() + suffix + ".syt");
}

int count(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

bool hasLine(const std::string& dump, const std::string& line) {
  std::istringstream in(dump);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

// Keyed so that the key's order differs from the order of programmed dates.
const std::vector<Item> kByDate = {
    {"M1", "P1", -5},
    {"M2", "P1", 0},
    {"M1", "P2", 12},
    {"M2", "P2", 3},
    {"M9", "P1", 10},  // no such equipment
    {"M1", "P9", -1},  // no such periodicity
    // Never listed: driven by use, already fulfilled, of another type.
    {"M1", "P3", -2, "U"},
    {"M2", "P3", -2, "P", "S"},
    {"M2", "P4", -2, "X"},
};

TEST(MsiStatusByDate, ColumnByRunDateCountByReferenceDate) {
  // "equipment/periodicity Atraso Pendiente", in programmed-date order.
  struct Case {
    void (*entry)();
    int32_t reference;  // days from the run date
    std::vector<std::string> listed;
  } cases[] = {
      {VARTU_RPTMSIPRG, 0, {"M1/P1 -5 0", "M1/P9 -1 0", "M2/P1 0 0"}},
      {VARTU_RPTMSIGEN, 0, {"M1/P1 -5 0", "M1/P9 -1 0", "M2/P1 0 0", "M2/P2 0 3", "M9/P1 0 10", "M1/P2 0 12"}},
      // Ten days on: what is not late today counts down to the reference
      // date, and an item due on it exactly is listed.
      {VARTU_RPTMSIPRG, 10, {"M1/P1 -15 0", "M1/P9 -11 0", "M2/P1 0 -10", "M2/P2 0 -7", "M9/P1 0 0"}},
      {VARTU_RPTMSIGEN, 10,
       {"M1/P1 -15 0", "M1/P9 -11 0", "M2/P1 0 -10", "M2/P2 0 -7", "M9/P1 0 0", "M1/P2 0 2"}},
      // A reference date in the past: an item late today stays in "Atraso"
      // even with a positive count.
      {VARTU_RPTMSIPRG, -3, {"M1/P1 -2 0"}},
      {VARTU_RPTMSIGEN, -3, {"M1/P1 -2 0", "M1/P9 2 0", "M2/P1 0 3", "M2/P2 0 6", "M9/P1 0 13", "M1/P2 0 15"}},
  };
  for (const Case& c : cases) {
    GLO::FECHA_D.set(static_cast<double>(runDate() + c.reference));
    Host h(rows(kByDate));
    std::vector<std::string> got;
    for (const std::string& l : exportOf(h, c.entry)) {
      auto f = fields(l);
      std::ostringstream s;
      s << f.at(0) << "/" << f.at(1) << " " << std::stod(f.at(3)) << " " << std::stod(f.at(4));
      got.push_back(s.str());
    }
    EXPECT_EQ(got, c.listed) << (c.entry == VARTU_RPTMSIPRG ? "RPTMSIPRG " : "RPTMSIGEN ") << c.reference;
    EXPECT_TRUE(h.journalHas("FNSQLFMT \"P\""));
    EXPECT_TRUE(h.journalHas("FNSQLFMT \"N\""));
  }
}

TEST(MsiStatusByDate, ExportLineKeepsItemsWithoutEquipmentOrPeriodicity) {
  GLO::FECHA_D.set(static_cast<double>(runDate()));
  Host h(rows(kByDate));
  auto lines = exportOf(h, VARTU_RPTMSIGEN);
  ASSERT_EQ(lines.size(), 6u);
  const std::string f = std::to_string(runDate() - 5), m = std::to_string(runDate() - 1), e = std::to_string(runDate() + 10);
  EXPECT_EQ(lines[0], "M1,P1,Volqueta,-00000000005.00,000000000000.00,Mensual,N,A," + f + ",P,");
  EXPECT_EQ(lines[1], "M1,P9,Volqueta,-00000000001.00,000000000000.00,,N,A," + m + ",,");
  EXPECT_EQ(lines[4], "M9,P1,,000000000000.00,000000000010.00,Mensual,N,A," + e + ",P,");
}

// Unit KM unless said; in the order of the quantity reported.
const std::vector<Item> kByUnit = {
    {"M1", "P1", 0, "U", "N", "KM", 500, 480, 50},
    {"M1", "P2", 0, "U", "N", "KM", 500, 450, 50},
    {"M2", "P1", 0, "U", "N", "KM", 500, 600, 50},
    {"M2", "P2", 0, "U", "N", "KM", 1000, 0, 0},
    {"M9", "P1", 0, "U", "N", "KM", 1001, 10, 0},
    {"M9", "P2", 0, "U", "N", "HR", 100, 5, 0},   // another unit
    {"M1", "P3", 0, "P", "N", "KM", 100, 5, 0},   // driven by the calendar
    {"M2", "P3", 0, "U", "S", "KM", 100, 5, 0},   // fulfilled
    {"M1", "P4", 0, "U", "N", "", 100, 7, 200},   // no unit
    {"M1", "P9", 0, "U", "N", "LT", 300, 100, 10},  // no such periodicity
};

TEST(MsiStatusByUnit, QuantityLeftAttentionAndInclusiveLimit) {
  // "equipment/periodicity left attention".
  struct Case {
    void (*entry)();
    const char* unit;
    double limit;
    std::vector<std::string> listed;
  } cases[] = {
      // 480 of 500 leaves 20, under the alert of 50; 450 leaves 50, equal
      // to it: no attention; 600 leaves -100. 1000 is within the limit 1000.
      {VARTU_RPTMSIUOPPRG, "KM", 1000, {"M2/P2 1000 0", "M1/P2 50 0", "M1/P1 20 1", "M2/P1 -100 1"}},
      {VARTU_RPTMSIUOPGEN, "KM", 1000, {"M2/P2 1000 0", "M9/P1 991 0", "M1/P2 50 0", "M1/P1 20 1", "M2/P1 -100 1"}},
      {VARTU_RPTMSIUOPPRG, "KM", 999, {"M1/P2 50 0", "M1/P1 20 1", "M2/P1 -100 1"}},
      {VARTU_RPTMSIUOPGEN, "HR", 0, {"M9/P2 95 0"}},
      {VARTU_RPTMSIUOPGEN, "", 0, {"M1/P4 93 1"}},
      {VARTU_RPTMSIUOPPRG, "LT", 1000, {"M1/P9 200 0"}},
  };
  for (const Case& c : cases) {
    GLO::UO.set(c.unit);
    GLO::UO_Q_REF.set(c.limit);
    Host h(rows(kByUnit));
    std::vector<std::string> got;
    for (const std::string& l : exportOf(h, c.entry)) {
      auto f = fields(l);
      std::ostringstream s;
      s << f.at(0) << "/" << f.at(1) << " " << std::stod(f.at(5)) << " " << f.at(8);
      got.push_back(s.str());
    }
    EXPECT_EQ(got, c.listed) << (c.entry == VARTU_RPTMSIUOPPRG ? "RPTMSIUOPPRG " : "RPTMSIUOPGEN ") << c.unit
                             << " " << c.limit;
    EXPECT_TRUE(h.journalHas(std::string("FNSQLFMT \"") + c.unit + "\""));
  }
  GLO::UO.set("KM");
  Host h(rows(kByUnit));
  auto lines = exportOf(h, VARTU_RPTMSIUOPGEN);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4],
            "M2,P1,Cambio de aceite,000000000000500,000000000000600,-00000000000100,Mensual,000000000000050,1,N,A,P,");
  EXPECT_EQ(lines[0], "M2,P2,Cambio de aceite,000000000001000,000000000000000,000000000001000,Anual,000000000000000,0,N,A,C,");
  // An item whose periodicity is missing keeps its line, with the
  // periodicity's fields blank.
  GLO::UO.set("LT");
  Host g(rows(kByUnit));
  EXPECT_EQ(exportOf(g, VARTU_RPTMSIUOPGEN),
            std::vector<std::string>{
                "M1,P9,Cambio de aceite,000000000000300,000000000000100,000000000000200,,000000000000010,0,N,A,,"});
}

TEST(MsiStatus, EachReportItsCaptionHeaderPlacesAndManifest) {
  struct Case {
    void (*entry)();
    const char* caption;
    const char* manifest;
    std::vector<std::string> drawn;  // dump lines of the page
    std::vector<std::string> absent;
  } cases[] = {
      {VARTU_RPTMSIPRG, "Generando Reportes...",
       "#REPORT,AT(281,1698,8167,8563),PAPER(PAPER:LETTER)#DETAIL,AT(10,,8135,323)",
       {"text 3188 552 \"Arial\" 9 bold \"Estado de Mantenimiento Preventivo\"",
        "text 1198 573 \"Arial\" 8 \"ORVEN - Kaltro Ltda\"", "text 1198 823 \"Arial\" 8 \"Ref.Vartu:RptMSIprg\"",
        "text 3334 823 \"Arial\" 9 \"Programadas Hasta :\"", "text 4792 823 \"Arial\" 10 bold \"01.01.2026\"",
        "text 3959 1229 \"Arial\" 9 \"Fecha\"", "text 1156 1750 \"Arial\" 10 \"P1\""},
       {"Referencia Hasta :"}},
      {VARTU_RPTMSIGEN, "Generando Reportes...",
       "#REPORT,AT(281,1688,8167,8573),PAPER(PAPER:LETTER)#DETAIL,AT(10,,8135,323)",
       {"text 2865 584 \"Arial\" 9 bold \"Estado de Mantenimiento Preventivo General\"",
        "text 1167 563 \"Arial\" 8 \"ORVEN - Kaltro Ltda\"", "text 1167 823 \"Arial\" 8 \"Ref.Vartu:RptMSIgen\"",
        "text 3229 823 \"Arial\" 9 \"Referencia Hasta :\"", "text 4459 823 \"Arial\" 10 bold \"01.01.2026\"",
        "text 3948 1188 \"Arial\" 9 \"Fecha\"", "text 1176 1740 \"Arial\" 10 \"P1\""},
       {"Programadas Hasta :"}},
      {VARTU_RPTMSIUOPPRG, "GEnerando Reportes...",
       "#REPORT,AT(281,1729,8167,8531),PAPER(PAPER:LETTER)#DETAIL,AT(10,,8135,323)",
       {"text 2615 584 \"Arial\" 9 bold \"Estado de Mantenimiento Preventivo por Unidades Operativas\"",
        "text 1250 584 \"Arial\" 8 \"ORVEN - Kaltro Ltda\"", "text 1229 823 \"Arial\" 8 \"Ref.Vartu:RptMSIUOPprg\"",
        "text 3604 823 \"Arial\" 9 \"Unidades Operativas :\"", "text 5073 823 \"Arial\" 10 bold \"KM\"",
        "text 3688 1032 \"Arial\" 10 \"Menores a :\"", "text 4833 1032 \"Arial\" 10 \"1,000\"",
        "text 729 1271 \"Arial\" 9 bold \"Preventivo\"", "text 5750 1479 \"Arial\" 10 \"Atencion\""},
       {"General"}},
      {VARTU_RPTMSIUOPGEN, "Generando Reportes...",
       "#REPORT,AT(281,1719,8167,8542),PAPER(PAPER:LETTER)#DETAIL,AT(10,,8135,323)",
       {"text 2511 584 \"Arial\" 9 bold \"Estado de Mantenimiento Preventivo por Unidades Operativas\"",
        "text 1271 594 \"Arial\" 8 \"ORVEN - Kaltro Ltda\"", "text 1271 823 \"Arial\" 8 \"Ref.Vartu:RptMSIUOPgen\"",
        "text 3344 823 \"Arial\" 9 \"Unidades Operativas :\"", "text 4813 823 \"Arial\" 10 bold \"KM\"",
        "text 3906 1032 \"Arial\" 10 \"General\"", "text 729 1250 \"Arial\" 9 bold \"Preventivo\""},
       {"Menores a :"}},
  };
  GLO::FECHA_D.set(static_cast<double>(dateFromYmd(2026, 1, 1)));
  GLO::UO.set("KM");
  GLO::UO_Q_REF.set(1000);
  for (const Case& c : cases) {
    bool byUnit = c.entry == VARTU_RPTMSIUOPPRG || c.entry == VARTU_RPTMSIUOPGEN;
    Host h(rows(byUnit ? kByUnit : kByDate));
    // The bundle's destination shows no preview: the page is read from a second run.
    h.script.add("dest MetaFile " + h.base() + "\ndest Archivo " + h.base());
    ASSERT_EQ(h.call(c.entry), 1) << c.manifest;
    EXPECT_EQ(readLines(h.base() + ".wsy").at(0), c.manifest);
    ASSERT_EQ(h.call(c.entry), 1) << c.manifest;
    ASSERT_FALSE(h.toolkit->windows.empty());
    EXPECT_EQ(h.toolkit->windows.front().title, c.caption) << c.manifest;
    for (const std::string& l : c.drawn) EXPECT_TRUE(hasLine(h.preview.dump, l)) << c.manifest << "\n" << l;
    for (const std::string& t : c.absent)
      EXPECT_EQ(h.preview.dump.find("\"" + t + "\""), std::string::npos) << c.manifest << " " << t;
  }
}

TEST(MsiStatusWindows, ByDateOpensOnTodayTakesTheCalendarAndRunsBothReports) {
  GLO::FECHA_D.set(static_cast<double>(runDate() - 100));
  Host h(rows(kByDate));
  h.script.add("key Alt+F12\nmessage yes\npress ?Button3\ncalendar " + std::to_string(runDate() + 10) +
               "\npress Programadas\ndest Archivo " + h.base() + "\npress ?Button5\ndest Archivo " + h.base() + "x");
  EXPECT_EQ(h.call(VARTU_WNDMSIPRG), 2);
  EXPECT_EQ(h.messages.shown.size(), 1u);  // the Alt+F12 question only
  EXPECT_EQ(h.toolkit->windows.front().title, "Estado de Mantenimiento Por Periodicidad");
  // The calendar opened on the date the window set.
  EXPECT_TRUE(h.journalHas("O_CALENDAR \"" + std::to_string(runDate()) + "\""));
  EXPECT_EQ(GLO::FECHA_D.whole(), runDate() + 10);
  EXPECT_EQ(readLines(h.base() + ".syt").size(), 5u);
  EXPECT_EQ(readLines(h.base() + "x.syt").size(), 6u);
  EXPECT_TRUE(h.journalHas("CTX045 \"?glo:fecha_d,?Button3,?Button4,?Button5,?Close\" \"\""));
}

TEST(MsiStatusWindows, ByUnitResetsTheLimitLooksUpTheUnitAndRunsBothReports) {
  GLO::UO.set("HR");
  GLO::UO_Q_REF.set(5);
  Host h(rows(kByUnit));
  h.script.add("key Alt+F12\nmessage yes\n"
               // Kept from before the window opened, and found: no lookup.
               "press Programadas\ndest Archivo " + h.base() + "a\n"
               // Not a unit: the lookup opens and its choice replaces it.
               "type ?glo:uo XX\nlookup KM\npress Programadas\ndest Archivo " + h.base() + "b\n"
               "type ?GLO:UO_Q_REF 999\npress Programadas\ndest Archivo " + h.base() + "c\n"
               "press ?CallLookup\nlookup cancel\npress General\ndest Archivo " + h.base() + "d");
  EXPECT_EQ(h.call(VARTU_WNDMSIUOPPRG), 2);
  EXPECT_EQ(h.toolkit->windows.front().title, "Estado de Mantenimiento por Unidades Operativas");
  EXPECT_EQ(readLines(h.base() + "a.syt").size(), 1u);  // HR's item, within the reset limit of 1000
  EXPECT_EQ(readLines(h.base() + "b.syt").size(), 4u);
  EXPECT_EQ(readLines(h.base() + "c.syt").size(), 3u);
  EXPECT_EQ(readLines(h.base() + "d.syt").size(), 5u);  // a cancelled lookup keeps KM
  EXPECT_EQ(GLO::UO.trimmed(), "KM");
  EXPECT_EQ(count(h.journalLines(), "BRWUOP \"4\""), 2);
  EXPECT_EQ(count(h.journalLines(), "BRWUOP"), 2);
  EXPECT_TRUE(h.journalHas("CTX045 \"?CallLookup,?glo:uo,?glo:uo_q_ref,?Button3,?Button4,?Close\" \"\""));
}

// The limit's entry takes what its "@n-9.0" shows and refuses aloud a
// number it cannot show or its variable cannot hold, keeping the typed
// text to be corrected.
TEST(MsiStatusWindows, ByUnitLimitTakesWhatItsPictureShowsAndRefusesLongerNumbers) {
  const struct {
    const char* typed;
    const char* shown;  // the entry's text afterwards
    bool refused;
  } cases[] = {
      {"9999999", "9,999,999", false},   {"9,999,999", "9,999,999", false}, {"-999999", "-999,999", false},
      {"10000000", "10000000", true},    {"-1000000", "-1000000", true},
      {"1234567890123456789", "1234567890123456789", true},
  };
  for (const auto& c : cases) {
    GLO::UO.set("HR");
    Host h(rows(kByUnit));
    h.script.add(std::string("type ?glo:uo_q_ref ") + c.typed);
    EXPECT_EQ(h.call(VARTU_WNDMSIUOPPRG), 2);
    EXPECT_EQ(!h.messages.shown.empty() &&
                  h.messages.shown[0].find("Número no válido: ") != std::string::npos &&
                  h.messages.shown[0].find(c.typed) != std::string::npos,
              c.refused)
        << c.typed;
    EXPECT_EQ(h.toolkit->shownControl("?GLO:UO_Q_REF")->text, c.shown) << c.typed;
  }
}

TEST(MsiStatusWindows, ByUnitUnknownUnitWithCancelledLookupKeepsTheTypedValueAndFocus) {
  GLO::UO.set("");
  Host h(rows(kByUnit));
  h.script.add("type ?glo:uo QQ\nlookup cancel");
  EXPECT_EQ(h.call(VARTU_WNDMSIUOPPRG), 2);
  const WindowControl* uo = h.toolkit->shownControl("?GLO:UO");
  ASSERT_NE(uo, nullptr);
  EXPECT_EQ(uo->text, "QQ");
  EXPECT_EQ(h.toolkit->windows.back().focus, uo->feq);
}

}  // namespace
}  // namespace vartu::test
