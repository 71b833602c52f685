// The equipment catalogue and its classification breakdown: the list of
// classification fields, the form that gives one a priority and a range, the
// break values, the selection texts the catalogue window builds and what the
// catalogue prints and exports, on a small structure of two companies.
#include <gtest/gtest.h>

#include <array>

#include "context/module_vars.h"
#include "harness.h"
#include "page_texts.h"
#include "structure_rows.h"
#include "runtime/classification.h"
#include "vartu/host/context.h"
#include "vartu/host/queue.h"

extern "C" {
// With C linkage the linker matches these entries by name alone, so a parameter list written
// wrongly here still links. The signatures must be kept in step with the definitions by hand.
void VARTU_WINCLAMAQ();
void VARTU_FRMCLAMAQ();
void VARTU_WNDSLCMAQ();
void VARTU_RPTMAQ();
void VARTU_ROMPIMIENTOMAQ(const char*);
}

namespace vartu::test {
namespace {

// The values are picked so that totals tell which rows were counted: M1 to M4 sum to 650, Sucursal
// 01 holds M1 and M2 (300), and 02 holds M3 (300). M4 has blank levels and no purchase date. M1
// has two associated equipment, M2, which is in the catalogue, and M9, which has no MAQ row, so a
// printed M9 can only come from the association.
const std::string kStructure = std::string(kStructureRows) +
    "INSERT INTO MTD (INDICE, CODIGO, DESCRIPCION) VALUES ('TIPOMAQ','TR','Tractor'),('TIPOMAQ','GR','Grua'),"
    "('CLASEMAQ','PES','Pesada');"
    "INSERT INTO VSV (IDVARIABLE, VALOR, DESCRIPCION, TIPO) VALUES ('MAQ:TPMAQUINA','TIPOMAQ','',''),"
    "('MAQ:CLMAQUINA','CLASEMAQ','','');"
    "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION, TPMAQUINA, CLMAQUINA, F_ADQUIRI, VALOR, MONEDA, Sucursal, Seccion) "
    "VALUES ('M1','Tractor A','TR','PES',80000,100,'COP','01','S1'),('M2','Grua B','GR','PES',80001,200,'USD','01',''),"
    "('M3','Arado C','TR','',80002,300,'COP','02',''),('M4','Bomba','','',0,50,'COP','','');"
    "INSERT INTO MAQA (NRO_MAQ_P, NRO_MAQ_H) VALUES ('M1','M2'),('M1','M9');";

// Takes one cell of each row of a list, counting from 0. The cells of a row are parted by tabs,
// and the loop overwrites cell until it has read number n: for n = 2 it reads three cells and
// keeps the third.
std::vector<std::string> column(const WindowControl& list, size_t n) {
  std::vector<std::string> out;
  for (const std::string& row : list.choices) {
    std::istringstream in(row);
    std::string cell;
    for (size_t i = 0; i <= n && std::getline(in, cell, '\t'); ++i) {}
    out.push_back(cell);
  }
  return out;
}

class Equipment : public ::testing::Test {
 protected:
  // The GLO variables outlive a single Host, so what an earlier test left in them would leak into
  // the next. This runs once per test, not per case: in tests that loop over cases, values left by
  // one case are still there when the next begins.
  void SetUp() override {
    GLO::CIAUSR.set("01");
    GLO::SALTORPMTO.set(0);
    GLO::MAQA.set(0);
    GLO::FILTRADO.clear();
    GLO::ORDEN.clear();
  }
  // The list of WINCLAMAQ as it stood when the window closed.
  static const WindowControl& list(Host& h) {
    // The search does not stop at the first match, so when several windows carry the title the one
    // opened last wins. The reference returned points into the toolkit of h and must not be used
    // after h is gone.
    const WindowControl* l = nullptr;
    for (auto& w : h.toolkit->windows)
      if (w.title == "Seleccion de Campos de Clasificacion")
        for (auto& c : w.controls)
          if (c.name == "?List") l = &c;
    // Throwing ends the test with a message where dereferencing a null pointer would bring down
    // the whole test program.
    if (!l) throw std::runtime_error("no list shown");
    return *l;
  }
};

// The window answers 2 when it is closed without going on to the report; pressing "Continuar con
// Informe" gives 1.
TEST_F(Equipment, ListHoldsTheCompanysLevelsThenTypeAndClassSortedByName) {
  Host h(kStructure);
  h.script.add("close");
  EXPECT_EQ(h.call(VARTU_WINCLAMAQ), 2);
  const WindowControl& l = list(h);
  // Cells are read by position: 0 is the priority, 1 the prompt, 2 the name, 3 and 4 the range, 5
  // the equipment field and 9 the per-company flag. A column added in the middle shifts these
  // numbers in the other tests as well.
  EXPECT_EQ(column(l, 2), (std::vector<std::string>{"Clase Equipo", "SECCION", "Sucursal", "Tipo Equipo", "Zona"}));
  // The blank prompt falls back to the name; a name that is no
  // classification field has no equipment field of its own.
  EXPECT_EQ(column(l, 1), (std::vector<std::string>{"Clase de Equipo", "Seccion", "Sucursal", "Tipo de Equipo", "Zona"}));
  // Zona comes last with an empty cell, so a level without a field must not repeat the field of
  // the row before it.
  EXPECT_EQ(column(l, 5), (std::vector<std::string>{"MAQ:CLMAQUINA", "MAQ:Seccion", "MAQ:Sucursal", "MAQ:TPMAQUINA", ""}));
  // The per-company flag of the last level read is not carried to types and classes.
  EXPECT_EQ(column(l, 9), (std::vector<std::string>{"0", "1", "0", "0", "0"}));
  EXPECT_TRUE(h.journalHas("FNSQLFMT \"01\""));
  EXPECT_TRUE(h.journalHas("VERDTR \"30\" \"0\""));
  EXPECT_EQ(l.columns.size(), 10u);
  // The name column orders the rows but has width 0: the user sees the prompt, while the scripts
  // can still select a row by its name.
  EXPECT_EQ(l.columns[2].width, 0);
}

// The form is opened and cancelled only so that the toolkit records it; its controls can then be
// checked after both windows have closed. The four numbers are x, y, width and height.
TEST_F(Equipment, ClassificationWindowsPlaceTheirControlsAsLaidOut) {
  Host h(kStructure);
  h.script.add("select ?List Sucursal\npress Indicar Clasificacion\npress Cancelar\nclose");
  h.call(VARTU_WINCLAMAQ);
  struct Case {
    const char* window;
    const char* control;
    std::array<int, 4> at;  // 0: the natural size
  } cases[] = {
      {"Seleccion de Campos de Clasificacion", "?List", {20, 22, 288, 91}},
      {"Seleccion de Campos de Clasificacion", "?IndicarClasificacion", {19, 117, 83, 14}},
      {"Seleccion de Campos de Clasificacion", "?ContinuarInforme", {19, 138, 0, 0}},
      {"Seleccion de Campos de Clasificacion", "?Cancel", {254, 138, 0, 16}},
      {"Asignar Clasificacion", "?QCL:CLASIFICA", {93, 8, 0, 0}},
      {"Asignar Clasificacion", "?QCL:CNS", {134, 25, 0, 10}},
      {"Asignar Clasificacion", "?QCL:HASTA", {128, 65, 86, 10}},
      {"Asignar Clasificacion", "?Button2", {69, 83, 0, 0}},
  };
  for (const Case& c : cases) {
    const WindowControl* found = nullptr;
    for (auto& w : h.toolkit->windows)
      if (w.title == c.window)
        for (auto& ctl : w.controls)
          if (ctl.name == c.control) found = &ctl;
    ASSERT_NE(found, nullptr) << c.control;
    EXPECT_EQ((std::array<int, 4>{found->x, found->y, found->w, found->h}), c.at) << c.control;
    // Only the form's classification name stands out, in green.
    EXPECT_EQ(found->color, std::string(c.control) == "?QCL:CLASIFICA" ? 0x008000 : -1) << c.control;
  }
}

// Three visits to the form: one range completed through a lookup, one typed with "Hasta" first,
// and one cancelled. The order of the typed lines matters, since "Desde" is copied only into a
// blank "Hasta".
TEST_F(Equipment, FormGivesPriorityAndRangeAndTheListSortsByPriority) {
  Host h(kStructure);
  GLO::INDICETPMAQ.set("TIPOMAQ");
  h.script.add(
      // "Desde" into a blank "Hasta"; an unknown "Hasta" chosen in the lookup.
      "select ?List Sucursal\npress Indicar Clasificacion\ntype ?QCL:CNS 2\ntype ?QCL:DESDE 01\n"
      "type ?QCL:HASTA 07\nlookup 02\npress Aceptar\n"
      // A filled "Hasta" stays; the code table of types serves the type.
      "select ?List Tipo Equipo\npress Indicar Clasificacion\ntype ?QCL:CNS 1\ntype ?QCL:HASTA TR\n"
      "type ?QCL:DESDE GR\npress Aceptar\n"
      // Cancelled: nothing written back.
      "select ?List Zona\npress Indicar Clasificacion\ntype ?QCL:CNS 5\npress Cancelar\n"
      "close");
  EXPECT_EQ(h.call(VARTU_WINCLAMAQ), 2);
  const WindowControl& l = list(h);
  // Rows sort by priority and then by name, so the three left at 0 come first, Zona among them
  // because its 5 was cancelled, followed by Tipo Equipo with 1 and Sucursal with 2.
  EXPECT_EQ(column(l, 2), (std::vector<std::string>{"Clase Equipo", "SECCION", "Zona", "Tipo Equipo", "Sucursal"}));
  EXPECT_EQ(column(l, 0), (std::vector<std::string>{"  0", "  0", "  0", "  1", "  2"}));
  EXPECT_EQ(column(l, 3), (std::vector<std::string>{"", "", "", "GR", "01"}));
  EXPECT_EQ(column(l, 4), (std::vector<std::string>{"", "", "", "TR", "02"}));
  // The unknown 07 opened the lookup for a level that is not per company. GR and TR both exist
  // under TIPOMAQ, so the types needed no lookup and BRWMTD must not appear.
  EXPECT_TRUE(h.journalHas("SLCDTS \"4\""));
  EXPECT_FALSE(h.journalHas("BRWMTD \"4\""));
}

TEST_F(Equipment, FormLookupCancelledKeepsTheFocusOnTheEntry) {
  Host h(kStructure);
  // S9 is unknown, so the lookup opens and is cancelled. Two closes follow because the form is
  // still open over the list: the first ends the form, the second WINCLAMAQ.
  h.script.add("select ?List SECCION\npress Indicar Clasificacion\ntype ?QCL:DESDE S9\nlookup cancel\nclose\nclose");
  h.call(VARTU_WINCLAMAQ);
  // SECCION carries the per-company flag, so its lookup is SLCDTX and not the SLCDTS that Sucursal
  // uses.
  EXPECT_TRUE(h.journalHas("SLCDTX \"4\""));
  const auto& form = h.toolkit->windows.back();
  ASSERT_EQ(form.title, "Asignar Clasificacion");
  bool focused = false, hastaBlank = false;
  for (auto& c : form.controls) {
    // The window keeps its focus as a control number, so it is compared with the number of the
    // entry and not with its name.
    if (c.name == "?QCL:DESDE") focused = c.feq == form.focus;
    if (c.name == "?QCL:HASTA") hastaBlank = c.text.empty();
  }
  EXPECT_TRUE(focused);
  EXPECT_TRUE(hastaBlank);
}

TEST_F(Equipment, ContinuingWithoutPriorityWarnsAndStillCompletes) {
  Host h(kStructure);
  // A leftover filter is planted to show that continuing without any priority empties it;
  // otherwise the report would run with an old selection.
  GLO::FILTRADO.set("x");
  h.script.add("press Continuar con Informe");
  EXPECT_EQ(h.call(VARTU_WINCLAMAQ), 1);
  ASSERT_EQ(h.messages.shown.size(), 1u);
  EXPECT_EQ(h.messages.shown[0], "Seleccion de Campos de Clasificacion: No Indico Clasificacion");
  EXPECT_EQ(GLO::FILTRADO.str(), "");
}

// The break values on the test's own thread, its queue and its buffers.
TEST_F(Equipment, BreakValuesConcatenateTheChosenFieldsInPriorityOrder) {
  // The routine is called directly and not through h.call, because it works on the queue and
  // record buffers of the calling thread, which this test has just filled.
  Host h(kStructure);
  GLO::INDICETPMAQ.set("TIPOMAQ");
  struct Entry {
    int cns;
    const char* name;
    const char* campo;
    int porCia;
    const char* prompt;
  };
  // For M1 with Sucursal at 1 and Tipo Equipo at 2, the values 01 and TR join without a separator
  // to 01TR, the prompts join with a blank, and the descriptions with a comma. The comma stays
  // even when a description is missing, hence "," for M4 and ",Sur" for M3. Entries with priority
  // 0 are skipped.
  struct Case {
    const char* maq;
    std::vector<Entry> entries;
    const char* rpmto;
    const char* camrpmto;
    const char* descpmto;
  } cases[] = {
      {"M1", {{1, "Sucursal", "MAQ:Sucursal", 0, "Sucursal"}, {2, "Tipo Equipo", "MAQ:TPMAQUINA", 1, "Tipo de Equipo"}},
       "01TR", "Sucursal Tipo de Equipo", "Norte,Tractor"},
      // Equal priorities: the names' order; a per-company level reads DTX.
      {"M1", {{1, "Tipo Equipo", "MAQ:TPMAQUINA", 0, "Tipo"}, {1, "SECCION", "MAQ:Seccion", 1, "Seccion"}},
       "S1TR", "Seccion Tipo", "Soldadura,Tractor"},
      // Values without description still form the group.
      {"M4", {{1, "Sucursal", "MAQ:Sucursal", 0, "Sucursal"}, {3, "Tipo Equipo", "MAQ:TPMAQUINA", 0, "Tipo"}}, "",
       "Sucursal Tipo", ","},
      // A level without a field of its own gives nothing of another's.
      {"M3", {{1, "Zona", "", 0, "Zona"}, {2, "Sucursal", "MAQ:Sucursal", 0, "Sucursal"}}, "02", "Zona Sucursal", ",Sur"},
      // Nothing chosen.
      {"M1", {{0, "Sucursal", "MAQ:Sucursal", 0, "Sucursal"}}, "", "", ""},
  };
  for (const Case& c : cases) {
    host::ClassificationQueue& q = host::QCL();
    q.free();
    for (const Entry& e : c.entries) {
      q.CNS.set(e.cns), q.CLASIFICA.set(e.name), q.CAMPO.set(e.campo), q.PORCIA.set(e.porCia), q.PROMPT.set(e.prompt);
      // addSorted orders by these two keys, not by CNS and CLASIFICA, so they must be filled
      // before it is called. With equal priorities SECCION sorts ahead of Tipo Equipo, which is
      // why S1 comes before TR.
      q.ORDEN_CNS.set(e.cns), q.ORDEN_NOMBRE.set(std::string(e.name).substr(0, 20));
      q.addSorted();
    }
    MAQ::NRO_MAQUINA.set(c.maq);
    // The break values come from the current MAQ record, so the row must be in the buffer before
    // the call.
    ASSERT_TRUE(host::data()->fetch(MAQ::MAQLLAVE));
    VARTU_ROMPIMIENTOMAQ(nullptr);
    EXPECT_EQ(GLO::RPMTO.str(), c.rpmto) << c.maq << " " << c.camrpmto;
    EXPECT_EQ(GLO::CAMRPMTO.str(), c.camrpmto);
    EXPECT_EQ(GLO::DESCPMTO.str(), c.descpmto) << c.camrpmto;
    // STRING99 holds the same prompts cut at 20 characters: "Sucursal Tipo de Equipo" has 23 and
    // becomes "Sucursal Tipo de Equ".
    EXPECT_EQ(GLO::STRING99.str(), std::string(c.camrpmto).substr(0, 20));
  }
  // The queue belongs to the test's thread and would otherwise keep the last case's entries for
  // whatever runs next on it.
  host::QCL().free();
}

// Names are parted by "&", blanks around them are ignored and case does not matter. Empty pieces,
// unknown fields and quoted literals add nothing, so the last expression gives just 01.
TEST(EquipmentFields, ConcatenationReadsFieldsByNameNeverAnythingElse) {
  Host h("INSERT INTO MAQ (NRO_MAQUINA, Sucursal, grupo) VALUES ('M1','01','G2');");
  MAQ::NRO_MAQUINA.set("M1");
  ASSERT_TRUE(host::data()->fetch(MAQ::MAQLLAVE));
  EXPECT_EQ(module::concatenatedFields("MAQ:Sucursal & MAQ:grupo"), "01G2");
  EXPECT_EQ(module::concatenatedFields("maq:GRUPO&MAQ:Sucursal"), "G201");
  EXPECT_EQ(module::concatenatedFields("MAQ:Sucursal &  & MAQ:NOEXISTE & 'x'"), "01");
}

struct Scripts {
  std::string script;  // the catalogue window's events before "Continua"
  std::string classification;  // WINCLAMAQ's events, when classified
};

// The order of the script is the order in which the windows ask: catalogue options, "Continua",
// the classification list if it opens, the destination, and the closing of the catalogue window.
// "Archivo" writes the .syt export under h.base(); "MetaFile" fills h.preview instead.
void catalogue(Host& h, const Scripts& r, const char* dest = "Archivo") {
  h.script.add(r.script + "\npress Continua\n" + r.classification + "\ndest " + dest + " " + h.base() + "\nclose");
  EXPECT_EQ(h.call(VARTU_WNDSLCMAQ), 2);
}

// Classification is on unless a script unchecks it, so cases with an empty first script still go
// through WINCLAMAQ. The filter and order are compared as exact text, blanks and letter case
// included, and the exported rows then show that they select and sort as meant: by description, M2
// to M4 come out as Arado, Bomba, Grua.
TEST_F(Equipment, CatalogueWindowBuildsTheSelectionTextsExactly) {
  struct Case {
    Scripts run;
    const char* filtrado;
    const char* orden;
    std::vector<std::string> listed;
  } cases[] = {
      {{"check ?LOC:CLASIFICADO 0"}, "", "MAQ:NRO_MAQUINA", {"M1", "M2", "M3", "M4"}},
      {{"check ?LOC:CLASIFICADO 0\ncheck ?LOC:DESMAQ 1\ncheck ?LOC:RANGO 1\ntype ?glo:desde M2\ntype ?glo:hasta M4"},
       " MAQ:NRO_MAQUINA  >= 'M2' AND  MAQ:NRO_MAQUINA <= 'M4'",
       "MAQ:DESCRIPCION,MAQ:NRO_MAQUINA",
       {"M3", "M4", "M2"}},
      // Two fields: the first as chosen, the others upper-cased; the "And" connector.
      {{"check ?LOC:DESMAQ 1\ncheck ?LOC:RANGO 1\ntype ?glo:desde M1\ntype ?glo:hasta M3",
        "select ?List Sucursal\npress Indicar Clasificacion\ntype ?QCL:CNS 1\ntype ?QCL:DESDE 01\ntype ?QCL:HASTA 02\n"
        "press Aceptar\nselect ?List Tipo Equipo\npress Indicar Clasificacion\ntype ?QCL:CNS 2\ntype ?QCL:DESDE GR\n"
        "type ?QCL:HASTA TR\npress Aceptar\npress Continuar con Informe"},
       " MAQ:NRO_MAQUINA  >= 'M1' AND  MAQ:NRO_MAQUINA <= 'M3' And MAQ:SUCURSAL >= '01' AND MAQ:SUCURSAL <= '02' And "
       "MAQ:TPMAQUINA >= 'GR' AND MAQ:TPMAQUINA <= 'TR'",
       "MAQ:Sucursal,MAQ:TPMAQUINA,MAQ:DESCRIPCION,MAQ:NRO_MAQUINA",
       {"M2", "M1", "M3"}},
      // Blank bounds keep only the equipment without a value at the level;
      // a level without an equipment field of its own neither filters nor orders.
      {{"", "select ?List Sucursal\npress Indicar Clasificacion\ntype ?QCL:CNS 1\npress Aceptar\n"
            "select ?List Zona\npress Indicar Clasificacion\ntype ?QCL:CNS 2\npress Aceptar\npress Continuar con Informe"},
       "MAQ:SUCURSAL >= '' AND MAQ:SUCURSAL <= ''",
       "MAQ:Sucursal,MAQ:NRO_MAQUINA",
       {"M4"}},
      // WINCLAMAQ cancelled: no grouping.
      {{"", "press Cancelar"}, "", "MAQ:NRO_MAQUINA", {"M1", "M2", "M3", "M4"}},
  };
  for (const Case& c : cases) {
    Host h(kStructure);
    catalogue(h, c.run);
    // The last case expects an empty filter right after one that set it, so the window itself has
    // to reset the text on each run.
    EXPECT_EQ(GLO::FILTRADO.str(), c.filtrado);
    EXPECT_EQ(GLO::ORDEN.str(), c.orden);
    std::vector<std::string> listed;
    // The equipment number is the first field of an export line, up to the first comma.
    for (const std::string& l : readLines(h.base() + ".syt")) listed.push_back(l.substr(0, l.find(',')));
    EXPECT_EQ(listed, c.listed) << c.orden;
    EXPECT_TRUE(h.journalHas("ODRIVERPEGAR \"\""));
    EXPECT_EQ(GLO::SALTORPMTO.whole(), 0);
  }
}

// With the range on, "Continua" needs both bounds. Typing "Desde" replaces "Hasta" even when it is
// filled, so M3 becomes M1, and a lookup fills both. Blanking "Hasta" afterwards hides the button
// again.
TEST_F(Equipment, RangeHidesContinuaWhileHalfEmptyAndDesdeOverwritesHasta) {
  struct Case {
    const char* script;
    bool continua;
    const char* hasta;
  } cases[] = {
      {"", true, ""},
      {"check ?LOC:RANGO 1", false, ""},
      {"check ?LOC:RANGO 1\ntype ?glo:hasta M3", false, "M3"},
      {"check ?LOC:RANGO 1\ntype ?glo:hasta M3\ntype ?glo:desde M1", true, "M1"},
      {"check ?LOC:RANGO 1\npress ?CallLookup\nlookup M2", true, "M2"},
      {"check ?LOC:RANGO 1\ntype ?glo:desde M1\ntype ?glo:hasta ", false, ""},
  };
  for (const Case& c : cases) {
    Host h(kStructure);
    h.script.add(std::string(c.script) + "\nclose");
    EXPECT_EQ(h.call(VARTU_WNDSLCMAQ), 2);
    const auto& shown = h.toolkit->windows.back();
    for (auto& ctl : shown.controls)
      if (ctl.name == "?Button5") {
        EXPECT_EQ(!ctl.hidden, c.continua) << c.script;
      }
    EXPECT_EQ(GLO::HASTA.str(), c.hasta) << c.script;
  }
}

TEST_F(Equipment, UnclassifiedCatalogueHasNoGroupHeaderAndOneSubtotal) {
  Host h(kStructure);
  // A page per group is asked for although there are no groups; the report must still fit on one
  // page.
  GLO::SALTORPMTO.set(1);
  catalogue(h, {"check ?LOC:CLASIFICADO 0\ncheck ?GLO:SALTORPMTO 1"}, "MetaFile");
  EXPECT_EQ(h.preview.pages, 1u);
  auto texts = pages::flat(h.preview.dump);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Total"), 1);
  // The two texts after "Total" are the count and the value: 4 and 100 + 200 + 300 + 50 = 650,
  // added up regardless of currency. Texts match whole, so "Total General" is not counted as a
  // "Total".
  EXPECT_EQ(pages::after(texts, "Total", 2), (std::vector<std::vector<std::string>>{{"4", "650"}}));
  auto general = pages::after(texts, "Total General", 2);
  ASSERT_EQ(general.size(), 1u);
  EXPECT_EQ(general[0], (std::vector<std::string>{"4", "650"}));
}

TEST_F(Equipment, PagePerGroupLeavesNoEmptyPageAfterTheLast) {
  Host h(kStructure);
  catalogue(h,
            {"check ?GLO:SALTORPMTO 1",
             "select ?List Sucursal\npress Indicar Clasificacion\ntype ?QCL:CNS 1\ntype ?QCL:DESDE 01\n"
             "type ?QCL:HASTA 02\npress Aceptar\npress Continuar con Informe"},
            "MetaFile");
  // Exactly two pages, Norte and Sur: a page break after the last group would give a third. M4 has
  // no Sucursal and falls outside the range 01 to 02.
  auto p = pages::texts(h.preview.dump);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NE(std::find(p[0].begin(), p[0].end(), "Norte"), p[0].end());
  EXPECT_NE(std::find(p[1].begin(), p[1].end(), "Sur"), p[1].end());
  // Group subtotals restart; the page footer runs on over the report.
  EXPECT_EQ(pages::after(p[0], "Total General", 2)[0], (std::vector<std::string>{"2", "300"}));
  // The second footer includes the first page: 2 + 1 equipment and 300 + 300 in value.
  EXPECT_EQ(pages::after(p[1], "Total General", 2)[0], (std::vector<std::string>{"3", "600"}));
  EXPECT_EQ(pages::after(p[1], "Sur", 2)[0][0], "M3");
}

// M1 lists two associated equipment; they count neither as equipment nor
// in the value, in the group subtotals or at the foot of the page.
TEST_F(Equipment, AssociatedEquipmentAddsNothingToTheCountsAndSums) {
  // A subtotal row has the group's name only when the report is classified, so the length of the
  // first expected row decides how many texts are read after each "Total".
  struct Case {
    Scripts run;
    std::vector<std::vector<std::string>> subtotals;
    std::vector<std::string> general;
  } cases[] = {
      {{"check ?LOC:CLASIFICADO 0\ncheck ?GLO:MAQA 1"}, {{"4", "650"}}, {"4", "650"}},
      {{"check ?GLO:MAQA 1",
        "select ?List Sucursal\npress Indicar Clasificacion\ntype ?QCL:CNS 1\ntype ?QCL:DESDE 01\n"
        "type ?QCL:HASTA 02\npress Aceptar\npress Continuar con Informe"},
       {{"Norte", "2", "300"}, {"Sur", "1", "300"}},
       {"3", "600"}},
  };
  for (const Case& c : cases) {
    Host h(kStructure);
    catalogue(h, c.run, "MetaFile");
    auto texts = pages::flat(h.preview.dump);
    // M9 must be printed first of all; without it the sums would be right merely because no
    // associated equipment was listed.
    ASSERT_NE(std::find(texts.begin(), texts.end(), "M9"), texts.end()) << c.run.script;
    EXPECT_EQ(pages::after(texts, "Total", c.subtotals[0].size()), c.subtotals) << c.run.script;
    auto general = pages::after(texts, "Total General", 2);
    ASSERT_FALSE(general.empty());
    // The footer is printed on each page and accumulates, so only the last one holds the report's
    // total.
    EXPECT_EQ(general.back(), c.general) << c.run.script;
  }
}

// M1 has two associates but its single export line carries only M9, and that field is blank on the
// lines that follow, so nothing is carried over from one equipment to the next. Values are padded
// with zeros to 15 digits, and M4's date of 0 comes out as ten blanks, which keeps the field's
// width.
TEST_F(Equipment, AssociatedEquipmentIsListedAndOnlyItsOwnReachesTheExportLine) {
  Host h(kStructure);
  catalogue(h, {"check ?LOC:CLASIFICADO 0\ncheck ?GLO:MAQA 1"});
  EXPECT_EQ(readLines(h.base() + ".syt"),
            (std::vector<std::string>{
                "M1,Tractor A,09.01.2020,000000000000100,COP,000000000000001,M9,,",
                "M2,Grua B,10.01.2020,000000000000200,USD,000000000000001,,,",
                "M3,Arado C,11.01.2020,000000000000300,COP,000000000000001,,,",
                "M4,Bomba,          ,000000000000050,COP,000000000000001,,,",
            }));
  EXPECT_TRUE(h.journalHas("FNSQLFMT \"M1\""));
}

}  // namespace
}  // namespace vartu::test
