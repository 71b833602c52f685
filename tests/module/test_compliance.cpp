// Preventive compliance: the brackets against the reference date, the
// reports by item and by activity with their totals, and their window.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "context/module_vars.h"
#include "harness.h"
#include "page_texts.h"
#include "reports/preventive/compliance.h"
#include "vartu/host/context.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/text.h"

extern "C" {
void VARTU_RPTGRAMSI();
void VARTU_RPTGRAINSMSI();
void VARTU_RPTGRAINSMSID();
void VARTU_WNDGRADOMSI();
}

namespace vartu::test {
namespace {

using module::compliance::Bracket;

// Day number of the reference date. The fixtures give due dates as offsets from it, so R - 91 is
// 91 days overdue and R + 1 falls due the next day.
const int32_t R = dateFromYmd(2025, 6, 30);
// The reports are run directly in many tests, without the window that would build their filter and
// order. These three strings stand in for its result, and the window tests compare what it builds
// against them.
const std::string kPending = "MSI:CUMPL = 'N'";
const std::string kByItem = "MSI:F_MP,MSI:NRO_MAQUINA,MSI:PERIOD";
const std::string kByActivity = "INS:NRO_INST,MSI:F_MP,MSI:NRO_MAQUINA,MSI:PERIOD";

// One row of MSI. The pointers are not owned, so the strings behind them must live until items()
// has built the SQL.
struct Item {
  const char* maq;
  int32_t fmp;
  const char* cumpl = "N";
};

// Gives every row the period P1, which is why the reports head an item as "B10 P1". The values go
// into the SQL unescaped, so a code with an apostrophe would break the statement.
std::string items(const std::vector<Item>& is) {
  std::string sql;
  for (const Item& i : is) {
    std::ostringstream s;
    s << "INSERT INTO MSI (NRO_MAQUINA, PERIOD, DESCRIPCION, CUMPL, F_MP, TIPO_MP) VALUES ('" << i.maq
      << "','P1','Item " << i.maq << "','" << i.cumpl << "'," << i.fmp << ",'U');";
    sql += s.str();
  }
  return sql;
}

// The export line of an item in `b`: 1 in its bracket's place and in
// LOC:VT's, the seventh.
std::string lineOf(Bracket b) {
  // V91, V90, V30, VP30, VP60, VP90, VT, V60
  static const int place[] = {0, 1, 7, 2, 3, 4, 5};
  // The enumerator's value indexes place. Value 2 maps to column 7, so that line has ones in
  // columns 6 and 7, counted from 0, and zeros elsewhere. Reordering the enumerators means
  // reordering place too.
  std::string line;
  for (int i = 0; i < 8; ++i) line += (i == place[b] || i == 6 ? "000000000000001" : "000000000000000") + std::string(",");
  return line;
}

// The destination must be queued before the call, since the report takes it from the script. The
// response is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::vector<std::string> exportOf(Host& h, void (*entry)()) {
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(entry), 1);
  return readLines(h.base() + ".syt");
}

class Compliance : public ::testing::Test {
 protected:
  // The GLO variables outlive a single test, so each test starts again from the same date, filter
  // and order and from empty bounds.
  void SetUp() override {
    GLO::F_ID.set(static_cast<double>(R));
    GLO::FILTRADO.set(kPending);
    GLO::ORDEN.set(kByItem);
    GLO::DESDE.clear();
    GLO::HASTA.clear();
  }
};

TEST_F(Compliance, BracketBoundariesAgainstTheReferenceDate) {
  using enum Bracket;
  // Both edges of the brackets are covered, two cases for each of the seven. The dates ascend
  // because the report sorts by F_MP first: export line i can then be compared with case i.
  const std::vector<std::pair<int32_t, Bracket>> cases = {
      {0, V91},  // no programmed date: overdue by more than 90 days
      {R - 91, V91}, {R - 90, V90}, {R - 61, V90}, {R - 60, V60}, {R - 31, V60}, {R - 30, V30},
      {R, V30},  // due on the reference date: overdue by 0 days
      {R + 1, VP30}, {R + 30, VP30}, {R + 31, VP60}, {R + 60, VP60}, {R + 61, VP90}, {R + 400, VP90},
  };
  std::vector<Item> fixture;
  // Sized up front because the fixture keeps c_str() pointers into these strings. Growing the
  // vector later could move them and leave the pointers dangling.
  std::vector<std::string> names(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    names[i] = "B" + std::to_string(10 + i);
    fixture.push_back({names[i].c_str(), cases[i].first});
  }
  fixture.push_back({"B99", R, "S"});  // fulfilled: never listed
  Host h(items(fixture));
  std::vector<std::string> lines = exportOf(h, VARTU_RPTGRAMSI);
  // Stops the test on a wrong count, as the loop below indexes lines by case.
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(module::compliance::bracket(cases[i].first, R), cases[i].second) << "F_MP = R" << cases[i].first - R;
    EXPECT_EQ(lines[i], lineOf(cases[i].second)) << "F_MP = R" << cases[i].first - R;
  }

  // One group per item, its counters only in the footer, and the grand total.
  h.script.add("dest Pantalla " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTGRAMSI), 1);
  std::vector<std::string> all = pages::flat(h.preview.dump);
  // Beside the heading "Total   " of each page.
  EXPECT_EQ(pages::after(all, "Total", 0).size(), cases.size() + h.preview.pages);
  EXPECT_EQ(pages::after(all, "Preventivo :", 1).front(), std::vector<std::string>{"B10 P1"});
  // Seven brackets with two items each, then their sum, 14. B99 adds nothing because the filter
  // drops it before it is counted.
  EXPECT_EQ(pages::after(all, "Total General", 8),
            (std::vector<std::vector<std::string>>{{"2", "2", "2", "2", "2", "2", "2", "14"}}));
  EXPECT_EQ(std::count(all.begin(), all.end(), "B99 P1"), 0);
}

const char* kActivities =
    "INSERT INTO TIN (NRO_INST, INSTRUCCION) VALUES (1,'Cambiar aceite'),(2,'Revisar frenos');"
    "INSERT INTO INS (NRO_MAQUINA, PERIOD, SEC, NRO_INST) VALUES "
    "('A','P1',1,1),('A','P1',2,2),('B','P1',1,2),('D','P1',1,1),('X','P1',1,1);";

TEST_F(Compliance, ActivityReportsCountEachInstructionOfAPendingItem) {
  GLO::ORDEN.set(kByActivity);
  // C has no instruction, D is fulfilled, X has no item at all.
  Host h(items({{"A", R}, {"B", R + 10}, {"C", R - 100}, {"D", R, "S"}}) + kActivities);
  // Sorted by instruction, then date: instruction 1 gives A, instruction 2 gives A and then B. A
  // is due on R, hence V30 twice, and B ten days later, hence VP30.
  EXPECT_EQ(exportOf(h, VARTU_RPTGRAINSMSI),
            (std::vector<std::string>{lineOf(Bracket::V30), lineOf(Bracket::V30), lineOf(Bracket::VP30)}));

  h.script.add("dest Pantalla " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTGRAINSMSI), 1);
  std::vector<std::string> summary = pages::flat(h.preview.dump);
  EXPECT_EQ(pages::after(summary, "Instruccion  :", 2),
            (std::vector<std::vector<std::string>>{{"00001", "Cambiar aceite"}, {"00002", "Revisar frenos"}}));
  // Hidden detail counters still feed the sums: V30 and VT, then V30, VP30 and VT
  // (the first "Total" is the column heading, above its line of "Dias").
  EXPECT_EQ(pages::after(summary, "Total", 3),
            (std::vector<std::vector<std::string>>{
                {"Dias", "Dias", "Dias"}, {"1", "1", "Instruccion  :"}, {"1", "1", "2"}}));
  // Counts pairs of item and instruction, not items: A counts twice under V30 and B once under
  // VP30, which makes 3. Brackets with a zero total print nothing, so only three numbers follow.
  EXPECT_EQ(pages::after(summary, "Total General", 3), (std::vector<std::vector<std::string>>{{"2", "1", "3"}}));
  EXPECT_EQ(std::count(summary.begin(), summary.end(), "A P1"), 0);  // no item lines in the summary

  h.script.add("dest MetaFile " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTGRAINSMSID), 1);
  EXPECT_EQ(readLines(h.base() + ".wsy").front(),
            "#REPORT,AT(240,2292,8323,7875),PAPER(PAPER:USER,9500,11000)#DETAIL,AT(21,,8917,167)");
  h.script.add("dest Pantalla " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTGRAINSMSID), 1);
  std::vector<std::string> detailed = pages::flat(h.preview.dump);
  EXPECT_EQ(std::count(detailed.begin(), detailed.end(), "A P1"), 2);  // under both of its instructions
  EXPECT_EQ(std::count(detailed.begin(), detailed.end(), "B P1"), 1);
  for (const char* absent : {"C P1", "D P1", "X P1"}) EXPECT_EQ(std::count(detailed.begin(), detailed.end(), absent), 0);
  // Only the first occurrence is looked at: the item's description and its due date follow its
  // code on the detail line.
  EXPECT_EQ(pages::after(detailed, "A P1", 2).front(), (std::vector<std::string>{"Item A", "30.06.2025"}));
}

TEST_F(Compliance, PageIsTheUserSizedPaperInArial8) {
  Host h(items({{"A", R}}));
  h.script.add("dest MetaFile " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTGRAMSI), 1);
  page::Page first = page::readWmf(h.base() + "001.wmf");
  EXPECT_EQ(first.width, 9500);
  EXPECT_EQ(first.height, 11000);
  // Controls without a font of their own take the report's Arial 8.
  std::string dump = page::dump(first, 1);
  for (const char* drawn : {"\"Arial\" 8 \"Fecha de Referencia :\"", "\"Arial\" 8 \"Item A\"",
                            "\"Arial\" 8 \"Total General\"", "\"Arial\" 8 bold \"Preventivo :\""})
    EXPECT_NE(dump.find(drawn), std::string::npos) << drawn << "\n" << dump;
}

// The texts of a dumped page that print over each other.
std::vector<std::string> overlaps(const std::string& dump) {
  // The rectangle a text covers, with x and y taken as its top left corner and the size measured
  // from its font.
  struct Box {
    int x, y, w, h;
    std::string text;
  };
  std::vector<Box> boxes;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    // Only text lines matter here; images and other drawn things may lie under a text.
    if (line.rfind("text ", 0) != 0) continue;
    std::istringstream f(line.substr(5));
    page::Font font;
    int x = 0, y = 0;
    std::string face, word, content;
    f >> x >> y >> std::quoted(face) >> font.size >> std::ws;
    font.face = face;
    // The style word is optional: if the next character is not a quote, a word such as bold stands
    // before the content. Both expressions joined by the comma belong to the if.
    if (f.peek() != '"') f >> word, font.bold = word == "bold";
    f >> std::quoted(content);
    boxes.push_back({x, y, text::width(font, content), text::height(font), content});
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const Box &a = boxes[i], &b = boxes[j];
      // The comparisons are strict, so boxes that merely touch do not count. A text at x 0 with
      // width 10 and one at x 10 are neighbours, not an overlap.
      if (a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
        out.push_back("\"" + a.text + "\" / \"" + b.text + "\"");
    }
  return out;
}

TEST_F(Compliance, NoTextOfAPagePrintsOverAnother) {
  GLO::ORDEN.set(kByActivity);
  Host h(items({{"A", R - 100}, {"B", R + 10}}) + kActivities);
  for (void (*entry)() : {VARTU_RPTGRAMSI, VARTU_RPTGRAINSMSI, VARTU_RPTGRAINSMSID}) {
    // The order by activity names a field of INS, so the report by item gets its own order.
    GLO::ORDEN.set(entry == VARTU_RPTGRAMSI ? kByItem : kByActivity);
    h.script.add("dest MetaFile " + h.base());
    ASSERT_EQ(h.call(entry), 1);
    std::string dump = page::dump(page::readWmf(h.base() + "001.wmf"), 1);
    EXPECT_EQ(overlaps(dump), std::vector<std::string>{}) << dump.substr(0, 400);
  }
}

class ComplianceWindow : public Compliance {
 protected:
  // Plays the script in the window and returns its response, which these tests expect to be 2
  // whether the window was closed or a report was run from it.
  int open(Host& h, const std::string& script) {
    h.script.add(script);
    return h.call(VARTU_WNDGRADOMSI);
  }
  // Reads the state the control was left in, after the window has returned.
  static bool hidden(Host& h, const char* name) { return h.toolkit->shownControl(name)->hidden; }
  static bool disabled(Host& h, const char* name) { return h.toolkit->shownControl(name)->disabled; }
};

const char* kEquipment = "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION) VALUES ('100','a'),('1000','b'),('200','c'),('300','d');";

TEST_F(ComplianceWindow, RangeShowsWithItsCheckBoxAndAceptarWaitsForBothBounds) {
  // Undoes the date set by SetUp, so that the window has to supply today's date itself.
  GLO::F_ID.clear();
  Host h(kEquipment);
  EXPECT_EQ(open(h, "close"), 2);
  for (const char* c : {"?String:Desde", "?String:Hasta", "?Prompt:Equipo", "?glo:desde", "?CallLookup", "?glo:hasta",
                        "?CallLookup:3"})
    EXPECT_TRUE(hidden(h, c)) << c;
  EXPECT_EQ(GLO::F_ID.whole(), today());
  EXPECT_FALSE(disabled(h, "?OkButton"));
  EXPECT_EQ(h.toolkit->shownControl("?LOC:TPGRADO")->text, "Actividad");

  Host h2(kEquipment);
  EXPECT_EQ(open(h2, "check ?LOC:EQPC 1\ntype ?glo:hasta 100"), 2);  // "Desde" left blank
  EXPECT_FALSE(hidden(h2, "?glo:hasta"));
  EXPECT_FALSE(hidden(h2, "?CallLookup:3"));
  EXPECT_TRUE(disabled(h2, "?OkButton"));

  Host h3(kEquipment);
  EXPECT_EQ(open(h3, "type ?GLO:F_ID 0"), 2);  // no reference date
  EXPECT_TRUE(disabled(h3, "?OkButton"));
}

TEST_F(ComplianceWindow, AceptarBuildsTheFilterAndOrderOfTheChosenReport) {
  Host h(kEquipment + items({{"100", R}, {"1000", R}, {"200", R}, {"300", R}, {"150", R, "S"}}));
  // The last script line is for the report that Aceptar starts, which asks for its destination
  // while the window's call is still running.
  EXPECT_EQ(open(h, "select ?LOC:TPGRADO Preventivo\ncheck ?LOC:EQPC 1\ntype ?glo:desde 100\ntype ?glo:hasta 200\n"
                    "press Aceptar\ndest Archivo " + h.base()),
            2);
  // Item 150 lies between the bounds as text but is fulfilled, so the first condition removes it;
  // 300 fails the upper bound.
  EXPECT_EQ(GLO::FILTRADO.trimmed(), "MSI:CUMPL = 'N' AND MSI:NRO_MAQUINA  >= '100' AND MSI:NRO_MAQUINA <= '200'");
  EXPECT_EQ(GLO::ORDEN.trimmed(), kByItem);
  EXPECT_TRUE(h.journalHas("O_VERIFI \"ADMIN\" \"MANT        \" \"Vartu:RptgraMSI\""));
  EXPECT_EQ(readLines(h.base() + ".syt").size(), 3u);  // 100, 1000 and 200: bounds included, compared as text

  Host h2(items({{"A", R}}) + kActivities);
  // With the range's check box left alone, the filter has no equipment condition. Item A has two
  // instructions and so gives two export lines.
  EXPECT_EQ(open(h2, "select ?LOC:TPGRADO Actividad Detallado\npress Aceptar\ndest Archivo " + h2.base()), 2);
  EXPECT_EQ(GLO::FILTRADO.trimmed(), kPending);
  EXPECT_EQ(GLO::ORDEN.trimmed(), kByActivity);
  EXPECT_TRUE(h2.journalHas("O_VERIFI \"ADMIN\" \"MANT        \" \"Vartu:RptgraINSMSId\""));
  EXPECT_EQ(readLines(h2.base() + ".syt").size(), 2u);
}

TEST_F(ComplianceWindow, UnknownEquipmentOpensTheLookupAndNoRightsMeanViewOnly) {
  Host h(kEquipment);
  EXPECT_EQ(open(h, "check ?LOC:EQPC 1\ntype ?glo:desde 555\nlookup cancel"), 2);
  // Cancelling the lookup keeps the unknown code as typed and puts the focus back on its field.
  EXPECT_EQ(GLO::DESDE.trimmed(), "555");
  EXPECT_EQ(h.toolkit->windows.back().focus, h.toolkit->shownControl("?glo:desde")->feq);
  EXPECT_TRUE(h.journalHas("SLCMAQ \"4\""));

  Host viewer(std::string(kEquipment) +
              "INSERT INTO SEG_ACCESO (USUARIO, APLICACION, PROCESO, A_ADI, A_MOD, A_BOR, A_VERONLY) "
              "VALUES ('VISOR','MANT','*',0,0,0,0);");
  CTX::USUARIO.set("VISOR");
  // A user whose rights are all 0 can still open the window, use the lookup button and take the
  // chosen code as the upper bound.
  EXPECT_EQ(open(viewer, "check ?LOC:EQPC 1\npress ?CallLookup:3\nlookup 300"), 2);
  EXPECT_TRUE(viewer.journalHas("SLCMAQ \"6\""));
  EXPECT_EQ(GLO::HASTA.trimmed(), "300");
}

TEST_F(ComplianceWindow, AcceptingDesdeRaisesHastaComparedAsText) {
  struct Case {
    const char* script;
    const char* hasta;
  } cases[] = {
      {"type ?glo:hasta 1000\ntype ?glo:desde 200", "200"},  // "1000" < "200" as text
      {"type ?glo:hasta 300\ntype ?glo:desde 200", "300"},
      {"type ?glo:hasta 100\npress ?CallLookup\nlookup 200", "200"},  // after its lookup too
      {"type ?glo:desde 100\ntype ?glo:hasta 1000\ntype ?glo:hasta 100", "100"},  // accepting "Hasta" changes nothing
  };
  for (const Case& c : cases) {
    // Clears the bounds left by the case before. Otherwise the 200 that the first case leaves in
    // HASTA would be there when the next one starts.
    SetUp();
    Host h(kEquipment);
    EXPECT_EQ(open(h, std::string("check ?LOC:EQPC 1\n") + c.script), 2);
    EXPECT_EQ(GLO::HASTA.trimmed(), c.hasta) << c.script;
  }
}

}  // namespace
}  // namespace vartu::test
