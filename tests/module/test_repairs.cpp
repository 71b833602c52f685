// The external-repair family: the cost reports and their window, the work
// orders, the three listings, and the pending and overdue repairs with
// their windows, on small fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <iomanip>
#include <sstream>

#include "context/module_vars.h"
#include "harness.h"
#include "page_texts.h"
#include "vartu/host/context.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/text.h"

extern "C" {
// The entry points take no arguments and return nothing. A test therefore passes the date range
// through GLO::FECHA_D and GLO::FECHA_H and the user's answers through the Host script, then reads
// the outcome from h.call: 1 after each report here, 2 after each window.
void VARTU_RPTNRPMAQCOSTOS();
void VARTU_RPTNRPPROCOSTOS();
void VARTU_RPTNRPORDENES();
void VARTU_RPTNRPMAQ();
void VARTU_RPTNRPNRO();
void VARTU_RPTNRPPRO();
void VARTU_RPTNRPFECHAS();
void VARTU_RPTNRPVENC();
void VARTU_WNDNRPCOSTOS();
void VARTU_WNDNRPFECHAS();
void VARTU_WNDNRPVENC();
}

namespace vartu::test {
namespace {

namespace fs = std::filesystem;

// Gives dates as plain day numbers, so fixtures can do arithmetic on them: D + 5 below is 6 March
// 2025, and D - 1 is the day before the range opens.
int32_t day(int y, int m, int d) { return dateFromYmd(y, m, d); }

// The fixtures name only the fields they care about. A date left at 0 means there is none, and a
// state left out is "R", a completed repair. Designated initializers must follow the declaration
// order, so moving a field here breaks the lists below. The text members are borrowed pointers and
// must stay valid until rows() has run.
struct Repair {
  int n;
  const char* maq;
  const char* pro;
  int32_t salida = 0, estimada = 0, entrada = 0;
  double cotMo = 0, cotMt = 0, realMo = 0, realMt = 0;
  const char* estado = "R";
  const char* desc = "";
};

// Builds the SQL script that fills a Host. The workshops T1 and T3 and the equipment M1 and M2 are
// always inserted, so a repair that names T9 or M9 exercises a lookup that finds nothing.
std::string rows(const std::vector<Repair>& rs) {
  std::string sql =
      "INSERT INTO PRO (PROVEEDOR, RAZONSOCIAL, DIRECCION, CIUDAD, R_LEGAL) VALUES "
      "('T1','Taller Uno','Calle 1','BOG','Ana Ruiz'),('T3','Taller Tres','Calle 3','MED','Luis Paz');"
      "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION) VALUES ('M1','Volqueta'),('M2','Cargador');";
  for (const Repair& r : rs) {
    // Values are pasted as they are: a text must not hold an apostrophe, and amounts take the
    // stream's default six significant digits. 1500000000 becomes 1.5e+09, which is still exact.
    // Keep amounts within six digits when a test expects an exact figure.
    std::ostringstream s;
    s << "INSERT INTO NRP (N_SALIDA, NRO_MAQUINA, PROVEEDOR, F_SALIDA, F_ESTIMADA, F_ENTRADA, VR_COTIZ_MO, "
         "VR_COTIZ_MT, VR_REAL_MO, VR_REAL_MT, ESTADO, DESCRIPCION) VALUES ("
      << r.n << ",'" << r.maq << "','" << r.pro << "'," << r.salida << "," << r.estimada << "," << r.entrada << ","
      << r.cotMo << "," << r.cotMt << "," << r.realMo << "," << r.realMt << ",'" << r.estado << "','" << r.desc
      << "');";
    sql += s.str();
  }
  return sql;
}

// The destination answer has to be queued before the call, because the report consumes it while it
// runs. The same run also leaves its pages in h.preview.dump, so callers can check the export and
// the printed texts together.
std::vector<std::string> exportOf(Host& h, void (*entry)()) {
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(entry), 1);
  return readLines(h.base() + ".syt");
}

// Callers pass the text with its quotes, as the dump writes it, so "Volqueta" matches a whole
// printed text and not a part of a longer one.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) ++n;
  return n;
}

// The texts that follow `label` on a page (a footer's totals).
std::vector<std::string> after(const std::vector<std::string>& page, const std::string& label, size_t n) {
  // Only the first match counts: on a page with several group footers the result belongs to the
  // first group. The min stops at the end of the page when fewer than n texts follow.
  for (size_t i = 0; i < page.size(); ++i)
    if (page[i] == label) return {page.begin() + long(i) + 1, page.begin() + long(std::min(page.size(), i + 1 + n))};
  // A missing label gives an empty list, which fails the caller's comparison instead of reading
  // past the page.
  return {};
}

// A text of a page with the room it takes on the paper.
struct Box {
  // The position comes from the dump and the size from measuring the text in its font, so x + w is
  // the right edge and y + h the far edge downwards.
  int x, y, w, h;
  std::string text;
};

// Rebuilds the boxes from the dump: a "page " line opens a new page, and each "text " line after
// it adds one box to that page. Other lines are skipped, as is text before the first page.
std::vector<std::vector<Box>> pageBoxes(const std::string& dump) {
  std::vector<std::vector<Box>> pages;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("page ", 0) == 0) pages.emplace_back();
    if (line.rfind("text ", 0) != 0 || pages.empty()) continue;
    std::istringstream f(line.substr(5));
    page::Font font;
    int x = 0, y = 0;
    std::string face, word;
    // A text line reads x, y, quoted face, size, an optional weight word, then the quoted content.
    // The trailing std::ws matters: it leaves the next character ready for the peek that tells a
    // weight word from the opening quote of the content.
    f >> x >> y >> std::quoted(face) >> font.size >> std::ws;
    font.face = face;
    if (f.peek() != '"') f >> word, font.bold = word == "bold";
    std::string content;
    f >> std::quoted(content);
    pages.back().push_back({x, y, text::width(font, content), text::height(font), content});
  }
  return pages;
}

// The pairs of texts on a page that print over each other.
std::vector<std::string> overlaps(const std::vector<Box>& page) {
  std::vector<std::string> out;
  // Starting j after i compares each pair once and never a text with itself.
  for (size_t i = 0; i < page.size(); ++i)
    for (size_t j = i + 1; j < page.size(); ++j) {
      const Box &a = page[i], &b = page[j];
      // The comparisons are strict, so boxes that only touch are not reported: a text from x 100
      // with width 400 ends at 500, and one that starts at 500 is clear of it.
      if (a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
        out.push_back("\"" + a.text + "\" / \"" + b.text + "\"");
    }
  return out;
}

// The range is 1 to 31 March 2025. These must stay above kCosts, which is initialised from them in
// the order of the file.
const int32_t D = day(2025, 3, 1), H = day(2025, 3, 31);

class NrpCostos : public ::testing::Test {
 protected:
  // The range lives in global variables that outlast a test, so each test of this fixture starts
  // from the same dates. A test that needs another range sets it in its own body.
  void SetUp() override {
    GLO::FECHA_D.set(static_cast<double>(D));
    GLO::FECHA_H.set(static_cast<double>(H));
  }
};

// Repairs 1, 3, 6 and 7 are kept. Repair 5 has a return date inside the range, so its state "P"
// alone drops it, while 2 and 4 miss the range by one day on either side.
const std::vector<Repair> kCosts = {
    // Kept: the bounds themselves; the total is rounded, not its parts.
    {.n = 1, .maq = "M1", .pro = "T1", .entrada = D, .cotMo = 50, .cotMt = 60, .realMo = 100.4, .realMt = 200.2},
    {.n = 2, .maq = "M1", .pro = "T1", .entrada = D - 1, .realMo = 7},             // a day early
    {.n = 3, .maq = "M1", .pro = "T9", .entrada = H, .realMo = 10, .realMt = 5},    // workshop missing
    {.n = 4, .maq = "M1", .pro = "T1", .entrada = H + 1, .realMo = 7},             // a day late
    {.n = 5, .maq = "M1", .pro = "T1", .entrada = D + 3, .realMo = 7, .estado = "P"},
    {.n = 6, .maq = "M2", .pro = "T3", .entrada = D + 5, .realMo = 1000, .realMt = 0.5},
    {.n = 7, .maq = "M9", .pro = "T1", .entrada = D + 6, .realMo = 1},             // equipment missing
};

// Lines come in equipment order: M1 with repairs 1 and 3, then M2, then M9. The first line shows
// the rounding: 100.4 + 200.2 = 300.6 exports as 301, although its parts export as 100 and 200.
// The missing workshop T9 leaves an empty name and does not drop the repair.
TEST_F(NrpCostos, ByEquipmentKeepsCompletedRepairsBackInTheRangeOneLineEach) {
  Host h(rows(kCosts));
  EXPECT_EQ(exportOf(h, VARTU_RPTNRPMAQCOSTOS),
            (std::vector<std::string>{
                "000000000000301,000000000000200,000000000000100,000000000000001,T1,01.03.2025,000000000000050,"
                "000000000000060,Taller Uno,",
                "000000000000015,000000000000005,000000000000010,000000000000003,T9,31.03.2025,000000000000000,"
                "000000000000000,,",
                "000000000001001,000000000000001,000000000001000,000000000000006,T3,06.03.2025,000000000000000,"
                "000000000000000,Taller Tres,",
                "000000000000001,000000000000000,000000000000001,000000000000007,T1,07.03.2025,000000000000000,"
                "000000000000000,Taller Uno,",
            }));
  // Repairs 1 and 3, apart only by skipped ones, share one group.
  const std::string& d = h.preview.dump;
  // One head and one footer for each of M1, M2 and M9; the group of M9 prints even though that
  // equipment has no record.
  EXPECT_EQ(count(d, "\"Equipo :\""), 3) << d;
  EXPECT_EQ(count(d, "\"Total Equipo   .  .  .\""), 3);
  EXPECT_EQ(count(d, "\"Volqueta\""), 1);
  auto page = pages::texts(d).at(0);
  // Footers add up figures already rounded per repair. For M1 that is 100 + 10, 200 + 5 and 301 +
  // 15. The general total is 301 + 15 + 1001 + 1 = 1,318, where the unrounded amounts would give
  // 1,317, and it need not equal 1,111 + 206.
  EXPECT_EQ(after(page, "Total Equipo   .  .  .", 3), (std::vector<std::string>{"110", "205", "316"}));
  EXPECT_EQ(after(page, "Total General  .  .  .", 3), (std::vector<std::string>{"1,111", "206", "1,318"}));
  EXPECT_EQ(count(d, "Orven - Kaltro Ltda"), 0);  // this header has no product line
  EXPECT_NE(d.find("\"Costo de Reparaciones Externas por Equipo\""), std::string::npos);
  EXPECT_NE(d.find("\"01.03.25\""), std::string::npos);
}

// Zero is compared like any other date and does not mean "no limit". With a range of 0 to 0,
// repair 1 is inside, repair 2 falls after it, and repair 3 is dropped for its empty state.
TEST_F(NrpCostos, WithBothDatesEmptyOnlyRepairsWithoutReturnDateAreListed) {
  GLO::FECHA_D.set(0);
  GLO::FECHA_H.set(0);
  Host h(rows({{.n = 1, .maq = "M1", .pro = "T1", .entrada = 0, .realMo = 3},
               {.n = 2, .maq = "M1", .pro = "T1", .entrada = D, .realMo = 4},
               {.n = 3, .maq = "M1", .pro = "T1", .entrada = 0, .realMo = 5, .estado = ""}}));
  auto lines = exportOf(h, VARTU_RPTNRPMAQCOSTOS);
  ASSERT_EQ(lines.size(), 1u);
  // The first field is the total, 15 digits and a comma, hence 16 characters.
  EXPECT_EQ(lines[0].substr(0, 16), "000000000000003,");
}

// A repair's totals hold what its amounts add up to, past the range of a
// LONG too: 2,000,000,000 of labour and as much of materials printed a
// total of -294,967,296.
TEST_F(NrpCostos, TotalsOfALargeRepairDoNotWrap) {
  const std::vector<Repair> big = {{.n = 1, .maq = "M1", .pro = "T1", .estimada = D, .entrada = D, .cotMo = 1500000000,
                                    .cotMt = 1500000000, .realMo = 2000000000, .realMt = 2000000000}};
  Host h(rows(big));
  auto lines = exportOf(h, VARTU_RPTNRPMAQCOSTOS);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 16), "000004000000000,");
  auto page = pages::texts(h.preview.dump).at(0);
  EXPECT_EQ(after(page, "Total Equipo   .  .  .", 3),
            (std::vector<std::string>{"2,000,000,000", "2,000,000,000", "4,000,000,000"}));
  EXPECT_EQ(after(page, "Total General  .  .  .", 3),
            (std::vector<std::string>{"2,000,000,000", "2,000,000,000", "4,000,000,000"}));
  // The listing adds up its amounts separately, so it is checked too: the quoted total,
  // 1,500,000,000 twice, comes just before the real one.
  Host l(rows(big));
  lines = exportOf(l, VARTU_RPTNRPNRO);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(",000003000000000,000004000000000,"), std::string::npos) << lines[0];
}

// There are 25 repairs of 1000 for each of three equipments, enough for at least three pages. The
// general footer carries the running sum from page to page, while each equipment's footer starts
// again from zero.
TEST_F(NrpCostos, PageFootersRunOnWhileGroupFootersRestart) {
  std::vector<Repair> many;
  for (int i = 1; i <= 75; ++i)
    many.push_back({.n = i, .maq = i <= 25 ? "M1" : i <= 50 ? "M2" : "M3", .pro = "T1", .entrada = D, .realMo = 1000});
  Host h(rows(many));
  EXPECT_EQ(exportOf(h, VARTU_RPTNRPMAQCOSTOS).size(), 75u);
  auto pages = pages::texts(h.preview.dump);
  ASSERT_GE(pages.size(), 3u);
  double before = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    auto foot = after(pages[i], "Total General  .  .  .", 1);
    ASSERT_EQ(foot.size(), 1u) << "page " << i + 1;
    // The grouping commas have to go first, because std::stod stops at one and would read "25,000"
    // as 25.
    std::string digits;
    for (char c : foot[0])
      if (c != ',' && c != ' ') digits += c;
    double v = std::stod(digits);
    EXPECT_GT(v, before) << "page " << i + 1;
    before = v;
  }
  // The last page has to show all 75 repairs, 75 x 1000.
  EXPECT_EQ(before, 75000);
  for (auto& p : pages)
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      // A footer that did not restart would show 50,000 for M2 and 75,000 for M3.
      if (p[i] == "Total Equipo   .  .  .") {
        EXPECT_EQ(p[i + 1], "25,000");
      }
    }
  // The page bundle holds the same pages.
  Host b(rows(many));
  b.script.add("dest MetaFile " + b.base());
  ASSERT_EQ(b.call(VARTU_RPTNRPMAQCOSTOS), 1);
  auto manifest = readLines(b.base() + ".wsy");
  // The manifest has one line for the report itself and one for each page.
  ASSERT_EQ(manifest.size(), pages.size() + 1);
  EXPECT_EQ(manifest[0], "#REPORT,AT(333,1896,8000,8375),PAPER(PAPER:LETTER)#DETAIL,AT(-167,10,8156,271)");
}

// The same repairs as by equipment, now in the order T1, T3, T9. The missing records change sides:
// M9 gives an empty equipment name in its line, and T9 still forms a group of its own.
TEST_F(NrpCostos, ByWorkshopGroupsByProviderWithItsOwnLineAndHeader) {
  Host h(rows(kCosts));
  EXPECT_EQ(exportOf(h, VARTU_RPTNRPPROCOSTOS),
            (std::vector<std::string>{
                "M1,000000000000301,000000000000200,000000000000100,000000000000001,Volqueta,01.03.2025,"
                "000000000000050,000000000000060,",
                "M9,000000000000001,000000000000000,000000000000001,000000000000007,,07.03.2025,000000000000000,"
                "000000000000000,",
                "M2,000000000001001,000000000000001,000000000001000,000000000000006,Cargador,06.03.2025,"
                "000000000000000,000000000000000,",
                "M1,000000000000015,000000000000005,000000000000010,000000000000003,Volqueta,31.03.2025,"
                "000000000000000,000000000000000,",
            }));
  const std::string& d = h.preview.dump;
  EXPECT_EQ(count(d, "\"Taller :\""), 3);
  EXPECT_EQ(count(d, "\"Orven - Kaltro Ltda\""), 1);
  EXPECT_NE(d.find("\"Ref : Vartu:rep6702\""), std::string::npos);
  EXPECT_NE(d.find("\"01.03.2025\""), std::string::npos);  // the range in "@d6."
  EXPECT_NE(d.find("\"Total Taller   .  .  .\""), std::string::npos);
}

// The globals are cleared first, so the reports can only get their range from the window. The
// first run covers 1 to 5 March and finds repair 1; the calendar then moves the end to 31 March
// and the second run finds all four. The "x" in the second destination keeps it from replacing the
// first export.
TEST_F(NrpCostos, WindowRunsBothReportsWithTheTypedDatesAndStaysOpen) {
  Host h(rows(kCosts));
  GLO::FECHA_D.set(0);
  GLO::FECHA_H.set(0);
  h.script.add("type ?GLO:FECHA_D 01.03.25\ntype ?glo:fecha_h 05.03.25\npress Por Equipo\ndest Archivo " + h.base() +
               "\npress ?Button6\ncalendar 31.03.2025\npress Por Taller\ndest Archivo " + h.base() + "x");
  EXPECT_EQ(h.call(VARTU_WNDNRPCOSTOS), 2);
  EXPECT_TRUE(h.messages.shown.empty()) << h.messages.shown.front();
  EXPECT_EQ(readLines(h.base() + ".syt").size(), 1u);   // repair 1 only
  EXPECT_EQ(readLines(h.base() + "x.syt").size(), 4u);  // up to the date the calendar gave
  EXPECT_TRUE(h.journalHas("O_CALENDAR \"" + std::to_string(day(2025, 3, 5)) + "\""));
  EXPECT_TRUE(h.journalHas("O_VERIFI \"ADMIN\" \"MANT        \" \"Vartu:RptNRPMAQcostos\""));
  EXPECT_TRUE(h.journalHas("O_VERIFI \"ADMIN\" \"MANT        \" \"Vartu:RptNRPPROcostos\""));
  EXPECT_EQ(h.preview.shown, 2);
  EXPECT_EQ(h.toolkit->windows.front().title, "Costos Reales");
}

// No report runs here, so an empty database is enough. The expected list is a single string, so
// the order of the controls counts as much as their names.
TEST_F(NrpCostos, WindowQueueHoldsItsSecuredControlsInOrder) {
  Host h;
  h.script.add("key Alt+F12\nmessage yes");
  EXPECT_EQ(h.call(VARTU_WNDNRPCOSTOS), 2);
  EXPECT_TRUE(h.journalHas(
      "CTX045 \"?glo:fecha_d,?Button2,?Button3,?Close,?glo:fecha_h,?Button6,?Button5\" \"\""));
}

// The states "A", empty and "P" are listed and "R" is skipped. T1 has two open repairs: its letter
// takes equipment and date from repair 10, and repair 11 adds only its description.
TEST(NrpOrdenes, OneLetterPerWorkshopFromItsFirstOpenRepair) {
  Host h(rows({
      {.n = 10, .maq = "M2", .pro = "T1", .estimada = day(2025, 4, 2), .estado = "A", .desc = "Cambiar frenos"},
      {.n = 11, .maq = "M1", .pro = "T1", .estimada = day(2025, 4, 9), .estado = "", .desc = "Soldar chasis"},
      {.n = 12, .maq = "M1", .pro = "T1", .estado = "R", .desc = "Ya reparado"},
      {.n = 13, .maq = "M1", .pro = "T3", .estado = "P", .desc = "Pintura"},
  }));
  EXPECT_EQ(exportOf(h, VARTU_RPTNRPORDENES),
            (std::vector<std::string>{"Cambiar frenos,", "Soldar chasis,", "Pintura,"}));
  const std::string& d = h.preview.dump;
  EXPECT_EQ(count(d, "\"Srs :\""), 2);
  EXPECT_EQ(count(d, "\"Atentamente\""), 2);
  EXPECT_EQ(count(d, "\"Ya reparado\""), 0);
  EXPECT_EQ(count(d, "\"Cargador\""), 1);  // the head names the first repair's equipment ...
  EXPECT_EQ(count(d, "\"Volqueta\""), 1);  // ... and T3's its own
  EXPECT_EQ(count(d, "\"02.04.25\""), 1);
  EXPECT_EQ(count(d, "\"09.04.25\""), 0);
  EXPECT_GE(count(d, "\"Orven -  Kaltro Ltda\""), 1);
  EXPECT_FALSE(h.preview.maximized);
}

// The repairs are inserted as 3, 1, 2, an order none of the three reports expects, so a listing
// that ignored its key would fail.
TEST(NrpListings, EveryRepairInTheOrderOfTheReportsKey) {
  const std::vector<Repair> rs = {
      {.n = 3, .maq = "M1", .pro = "T3", .salida = 81000, .estimada = day(2025, 5, 1), .cotMo = 10.4, .cotMt = 0.2,
       .realMo = 20, .realMt = 0.6, .estado = "R", .desc = "Motor"},
      {.n = 1, .maq = "M2", .pro = "T3", .salida = 81001, .estado = "P", .desc = "Caja"},
      {.n = 2, .maq = "M1", .pro = "T1", .estado = "N", .desc = "Luces"},
  };
  struct Case {
    void (*entry)();
    std::vector<int> order;
    const char* subtitle;
  } cases[] = {{VARTU_RPTNRPMAQ, {2, 3, 1}, "Por Equipos"},
               {VARTU_RPTNRPNRO, {1, 2, 3}, "Por Número de Salida"},
               {VARTU_RPTNRPPRO, {2, 1, 3}, "Por Taller de Servicio"}};
  for (const Case& c : cases) {
    Host h(rows(rs));
    auto lines = exportOf(h, c.entry);
    ASSERT_EQ(lines.size(), 3u) << c.subtitle;
    // The repair number is the last field, so the final two characters are its digit and the
    // comma. This holds only while the fixture's numbers have one digit.
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(lines[i].substr(lines[i].size() - 2), std::to_string(c.order[i]) + ",") << c.subtitle << " " << lines[i];
    EXPECT_NE(h.preview.dump.find(std::string("\"") + c.subtitle + "\""), std::string::npos) << c.subtitle;
    EXPECT_NE(h.preview.dump.find("\"Orven - Kaltro Ltda\""), std::string::npos);
  }
  // Amounts are added before rounding: 10.4 + 0.2 = 10.6 exports as 11, while rounding the parts
  // first would give 10.
  Host h(rows(rs));
  auto lines = exportOf(h, VARTU_RPTNRPNRO);
  // F_SALIDA as its plain day number, the other two dates "@D6." (blank when
  // there is none), the totals rounded.
  EXPECT_EQ(lines[2], "T3,M1,01.05.2025,81000,          ,Motor,000000000000011,000000000000021,000000000000003,");
  EXPECT_EQ(lines[0], "T3,M2,          ,81001,          ,Caja,000000000000000,000000000000000,000000000000001,");
}

// Both reports select by promised date and leave out the cancelled state "N". The dates-range
// report includes both bounds, lists nothing when they are reversed, and counts a missing date as
// 0, so repair 6 appears once the range starts at 0. The overdue report looks only at the upper
// limit.
TEST(NrpPendientes, StateAndPromisedDateDecideWhatIsListed) {
  const int32_t d = day(2025, 6, 1), hh = day(2025, 6, 30);
  const std::vector<Repair> rs = {
      {.n = 1, .maq = "M1", .pro = "T1", .estimada = d, .entrada = d, .estado = "R"},  // back already: still listed
      {.n = 2, .maq = "M1", .pro = "T1", .estimada = hh, .estado = ""},
      {.n = 3, .maq = "M1", .pro = "T1", .estimada = d + 3, .estado = "N"},            // cancelled
      {.n = 4, .maq = "M1", .pro = "T1", .estimada = d - 1, .estado = "P"},
      {.n = 5, .maq = "M1", .pro = "T1", .estimada = hh + 1, .estado = "P"},
      {.n = 6, .maq = "M2", .pro = "T1", .estimada = 0, .estado = "P"},               // no promised date
  };
  struct Case {
    void (*entry)();
    int32_t from, to;
    std::vector<int> listed;
  } cases[] = {
      {VARTU_RPTNRPFECHAS, d, hh, {1, 2}},
      {VARTU_RPTNRPFECHAS, 0, hh, {1, 2, 4, 6}},
      {VARTU_RPTNRPFECHAS, hh, d, {}},
      {VARTU_RPTNRPVENC, d, hh, {1, 2, 4, 6}},
      {VARTU_RPTNRPVENC, d, 0, {6}},
  };
  for (const Case& c : cases) {
    GLO::FECHA_D.set(static_cast<double>(c.from));
    GLO::FECHA_H.set(static_cast<double>(c.to));
    Host h(rows(rs));
    std::vector<int> got;
    // The repair number closes each line as 15 digits and a comma; std::stoi drops the leading
    // zeros.
    for (auto& l : exportOf(h, c.entry)) got.push_back(std::stoi(l.substr(l.size() - 16, 15)));
    EXPECT_EQ(got, c.listed) << (c.entry == VARTU_RPTNRPVENC ? "VENC " : "FECHAS ") << c.from << "-" << c.to;
  }
  // The last case left the limit at 0, so the dates are set again before the header is checked.
  GLO::FECHA_D.set(static_cast<double>(d));
  GLO::FECHA_H.set(static_cast<double>(hh));
  Host h(rows(rs));
  exportOf(h, VARTU_RPTNRPVENC);
  EXPECT_NE(h.preview.dump.find("\"Vencidas al :\""), std::string::npos);
  EXPECT_NE(h.preview.dump.find("\"30.06.2025\""), std::string::npos);
  EXPECT_EQ(h.preview.dump.find("\"al\""), std::string::npos);  // no range: GLO:FECHA_D is not printed
  Host b(rows(rs));
  b.script.add("dest MetaFile " + b.base());
  ASSERT_EQ(b.call(VARTU_RPTNRPVENC), 1);
  EXPECT_EQ(readLines(b.base() + ".wsy")[0],
            "#REPORT,AT(396,1667,7792,8625),PAPER(PAPER:LETTER)#DETAIL,AT(10,10,8333,385)");
}

TEST(NrpVentanas, CalendarButtonsOpenOnTheTypedDateAndAceptarRunsTheReport) {
  {
    // The calendar's 5 June replaces the typed 20 June, which leaves the repair of the 10th
    // outside. A run that finds nothing still publishes its export, as an empty file.
    Host h(rows({{.n = 1, .maq = "M1", .pro = "T1", .estimada = day(2025, 6, 10), .estado = "P"}}));
    h.script.add("type ?glo:fecha_h 20.06.25\npress ?Button3\ncalendar 05.06.2025\npress Aceptar\ndest Archivo " +
                 h.base());
    EXPECT_EQ(h.call(VARTU_WNDNRPVENC), 2);
    EXPECT_TRUE(h.journalHas("O_CALENDAR \"" + std::to_string(day(2025, 6, 20)) + "\""));
    EXPECT_EQ(GLO::FECHA_H.whole(), day(2025, 6, 5));
    EXPECT_TRUE(fs::exists(h.base() + ".syt"));
    EXPECT_EQ(fs::file_size(h.base() + ".syt"), 0u);  // the 10th is after the limit the calendar gave
  }
  {
    // Both ends of the range come from the calendar here, 1 and 30 June, so the repair of the 10th
    // is listed.
    Host h(rows({{.n = 1, .maq = "M1", .pro = "T1", .estimada = day(2025, 6, 10), .estado = "P"}}));
    h.script.add("press ?Button3\ncalendar 01.06.2025\npress ?Button4\ncalendar 30.06.2025\npress Aceptar\n"
                 "dest Archivo " + h.base());
    EXPECT_EQ(h.call(VARTU_WNDNRPFECHAS), 2);
    EXPECT_EQ(readLines(h.base() + ".syt").size(), 1u);
    EXPECT_EQ(h.toolkit->windows.front().title, "Pendientes de Llegar Entre Fechas");
  }
}

// Demo-sized figures and four-digit years in the headers leave every text
// of every report clear of its neighbours.
TEST(NrpPaginas, NoTextPrintsOverAnother) {
  GLO::FECHA_D.set(static_cast<double>(day(2025, 12, 30)));
  GLO::FECHA_H.set(static_cast<double>(day(2026, 12, 31)));
  // One repair is completed and the other is "P", because the cost reports and the work orders
  // pick opposite states and each needs a row to lay out.
  const std::vector<Repair> rs = {
      {.n = 12, .maq = "M1", .pro = "T1", .salida = day(2026, 11, 1), .estimada = day(2026, 11, 9),
       .entrada = day(2026, 11, 17), .cotMo = 3442500, .cotMt = 8975800, .realMo = 5999180, .realMt = 9096479,
       .desc = "Reparación de la transmisión: cambio de discos de embrague."},
      {.n = 21, .maq = "M2", .pro = "T3", .salida = day(2026, 12, 2), .estimada = day(2026, 12, 17),
       .entrada = day(2026, 12, 28), .cotMo = 12418300, .realMo = 8616768, .realMt = 3614625, .estado = "P", .desc = "Pintura"},
  };
  for (auto entry : {VARTU_RPTNRPMAQCOSTOS, VARTU_RPTNRPPROCOSTOS, VARTU_RPTNRPORDENES, VARTU_RPTNRPMAQ,
                     VARTU_RPTNRPNRO, VARTU_RPTNRPPRO, VARTU_RPTNRPFECHAS, VARTU_RPTNRPVENC}) {
    Host h(rows(rs));
    ASSERT_EQ(h.call(entry), 1);
    auto pages = pageBoxes(h.preview.dump);
    ASSERT_FALSE(pages.empty());
    // Comparing with an empty list, instead of asking whether it is empty, makes a failure print
    // the colliding texts. Only the first page is checked.
    EXPECT_EQ(overlaps(pages[0]), std::vector<std::string>{}) << h.preview.dump.substr(0, 120);
  }
}

// Through a repair listing: a figure past its picture prints whole with
// its grouping, on the page and in the export; a long repair text runs to
// the printing area's right edge and no further, while its export field
// keeps it whole; the numbers of one column end at one x.
TEST(NrpPaginas, WholeFiguresTextsCutAtTheAreaNumbersInLine) {
  // Kept in a named string because the Repair below only points at its characters, and the checks
  // compare against it again.
  const std::string longDesc =
      "Reparación de la transmisión: cambio de discos de embrague, del volante y de los retenes del eje, con "
      "prueba en carretera de cuarenta kilómetros";
  const std::vector<Repair> rs = {
      {.n = 5, .maq = "M1", .pro = "T1", .cotMo = 80000000, .cotMt = 70000000, .desc = "Pintura"},
      {.n = 12345, .maq = "M2", .pro = "T3", .cotMo = 1, .desc = longDesc.c_str()},
  };
  Host h(rows(rs));
  const std::vector<std::string> lines = exportOf(h, VARTU_RPTNRPNRO);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(",Pintura,000000150000000,"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("," + longDesc + ","), std::string::npos) << lines[1];
  auto pages = pageBoxes(h.preview.dump);
  ASSERT_EQ(pages.size(), 1u);
  // The area's left edge plus its width, so no text may pass 8187.
  const int areaRight = 354 + 7833;
  std::vector<int> numberEnds;
  bool figure = false, cut = false;
  for (const Box& b : pages[0]) {
    EXPECT_LE(b.x + b.w, areaRight) << b.text;
    figure |= b.text == "150,000,000";
    // Finds the shortened description: a text that begins longDesc without being all of it. The
    // single word "Reparación" also fits that test and is left out so that it is not taken for the
    // cut text.
    if (b.text != longDesc && longDesc.rfind(b.text, 0) == 0 && b.text != "Reparación") {
      cut = true;
      EXPECT_GT(b.x + b.w, areaRight - 200) << "cut no sooner than it must: " << b.text;
    }
    // Right edges of the two repair numbers. They differ in length, so the edges agree only if the
    // column is aligned on the right.
    if (b.text == "5" || b.text == "12,345") numberEnds.push_back(b.x + b.w);
  }
  // Without these two flags the loop would also pass on a page where neither text was printed.
  EXPECT_TRUE(figure) << h.preview.dump;
  EXPECT_TRUE(cut) << h.preview.dump;
  ASSERT_EQ(numberEnds.size(), 2u) << h.preview.dump;
  EXPECT_NEAR(numberEnds[0], numberEnds[1], 1);
  EXPECT_EQ(overlaps(pages[0]), std::vector<std::string>{});
}

}  // namespace
}  // namespace vartu::test
