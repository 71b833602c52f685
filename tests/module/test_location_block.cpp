// The equipment location block and the work-sheet pieces around it, through
// a small report over the equipment table that prints each equipment's code
// and then its block: level names in any letter case, blank prompts, values
// per company or common, unknown levels, companies without levels and a
// refused statement.
#include <gtest/gtest.h>

#include <thread>

#include "harness.h"
#include "page_texts.h"
#include "runtime/location_block.h"
#include "runtime/report_frame.h"
#include "vartu/host/context.h"
#include "vartu/host/queue.h"

namespace vartu::test {
namespace {

using namespace vartu::module;
using rep::Kind;

const rep::Report kLayout{
    .area = {302, 1417, 8188, 9073},
    .details = {
        {.name = "equipment", .at = {.h = 229}, .controls = {{.var = "MAQ:NRO_MAQUINA", .pic = "@s12", .at = {100, 10}}}},
        {.name = "location",
         .at = {.h = 229},
         .controls = {{.var = "QCL:PROMPT", .pic = "@s20", .at = {1250, 10}}, {.var = "QCL:CAMPO", .pic = "@s40", .at = {2813, 10}}}},
    },
};

std::vector<size_t> g_queueAfter;  // GLO:QCL entries left after each block

const ReportProcedure kProcedure{
    .entry = "RPTMSI",
    .procedure = "Vartu:RptLocation",
    .layout = &kLayout,
    .primary = host::TableId::MAQ,
    .others = {host::TableId::TRC, host::TableId::DTR, host::TableId::DTS, host::TableId::DTX},
    .key = MAQ::MAQLLAVE,
    .perRecord =
        [](ReportRun& r) {
          r.print(r.band("equipment"));
          location::printBlock(r, r.band("location"));
          g_queueAfter.push_back(host::QCL().records());
        },
};

void runLocation() { runReport(kProcedure); }

// Level L1 is named in lower case and has no prompt; L2 keeps its values
// per company; L3 is none of the known levels; L4 has no definition.
const char* kStructure =
    "INSERT INTO TRC (COMPANIA, INDICE) VALUES ('01','L2'),('01','L1'),('01','L3'),('01','L4'),('02','L1');"
    "INSERT INTO DTR (INDICE, NOMBRE, PORCIA, PROMPT) VALUES ('L1','seccion',0,''),('L2','Area',1,'Area de trabajo'),"
    "('L3','Division',0,'Division');"
    "INSERT INTO DTS (INDICE, CODIGO, DESCRIPCION) VALUES ('seccion','S1','Seccion uno'),('Area','A1','Comun'),"
    "('Division','','Sin valor propio');"
    "INSERT INTO DTX (INDICE, CODIGO, COMPANIA, DESCRIPCION) VALUES ('Area','A1','01','Area norte'),"
    "('Area','A1','02','Otra empresa');"
    "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION, Seccion, Area) VALUES ('M1','Volqueta','S1','A1'),"
    "('M2','Grua','S9','A1');";

std::vector<std::string> exportOf(Host& h) {
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(runLocation), 1);
  return readLines(h.base() + ".syt");
}

TEST(LocationBlock, OneLinePerConfiguredLevelUnderItsHeading) {
  Host h(kStructure);
  GLO::CIAUSR.set("01");
  g_queueAfter.clear();
  h.script.add("dest Pantalla " + h.base());
  ASSERT_EQ(h.call(runLocation), 1);
  // Blank texts draw nothing; the page number comes last.
  EXPECT_EQ(pages::flat(h.preview.dump),
            (std::vector<std::string>{// In TRC order: L1 ("seccion") prints its name as prompt and the
                                      // common value; L2 its company's own value; L3 a blank
                                      // description, not L2's.
                                      "M1", "Localizacion", "seccion", "Seccion uno", "Area de trabajo",
                                      "Area norte", "Division",
                                      // A value without description: its prompt alone.
                                      "M2", "Localizacion", "seccion", "Area de trabajo", "Area norte",
                                      "Division", "1 / 1"}));
  // The queue is empty after each block.
  EXPECT_EQ(g_queueAfter, (std::vector<size_t>{0, 0}));
  EXPECT_TRUE(h.journalHas("FNSQLFMT \"01\""));
  EXPECT_TRUE(h.journalHas("VERDTR \"L4\" \"0\""));
}

// Runs the report to "Archivo": the export line carries the equipment and
// the location entry current after the block.
TEST(LocationBlock, CompanyWithoutLevelsPrintsNothing) {
  Host h(kStructure);
  GLO::CIAUSR.set("03");
  EXPECT_EQ(exportOf(h), (std::vector<std::string>{"M1,", "M2,"}));
}

TEST(LocationBlock, ClassificationQueueKeepsItsSortKeyOrder) {
  host::ClassificationQueue& q = host::QCL();
  q.free();
  for (auto [cns, name] : {std::pair{2, "Zona"}, {0, "Sucursal"}, {2, "Area"}, {0, "Grupo"}}) {
    q.ORDEN_CNS.set(cns);
    q.ORDEN_NOMBRE.set(name);
    q.CLASIFICA.set(name);
    q.addSorted();
  }
  std::vector<std::string> got;
  for (size_t i = 1; q.get(i); ++i) got.push_back(q.CLASIFICA.trimmed());
  EXPECT_EQ(got, (std::vector<std::string>{"Grupo", "Sucursal", "Area", "Zona"}));
  q.get(2);
  q.PROMPT.set("Cambiado");
  ASSERT_TRUE(q.put());
  q.get(2);
  EXPECT_EQ(q.PROMPT.trimmed(), "Cambiado");
  EXPECT_EQ(host::QCL().field("qcl:prompt"), &q.PROMPT);
  q.free();
  EXPECT_FALSE(q.get(1));
}

// Two reports printing locations on two threads never see each other's
// entries.
TEST(LocationBlock, EachThreadHasItsOwnQueue) {
  host::QCL().free();
  host::QCL().CLASIFICA.set("Area");
  host::QCL().add();
  size_t seen = 99;
  std::thread other([&] {
    seen = host::QCL().records();
    host::QCL().add();
    host::QCL().add();
  });
  other.join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(host::QCL().records(), 1u);
  host::QCL().free();
}

TEST(LocationBlock, LevelNamesMatchInAnyLetterCase) {
  struct Case {
    const char* name;
    int32_t cns;
  } cases[] = {{"SECCION", 3}, {"seccion", 3}, {"SeCcIoN  ", 3}, {"oficio", 6}, {"SUBGRUPO", 10}, {"Division", 0}, {"", 0}};
  for (const Case& c : cases) {
    const location::Level* l = location::findLevel(c.name);
    EXPECT_EQ(l ? l->cns : 0, c.cns) << c.name;
  }
  EXPECT_EQ(location::findLevel("depto")->field.name(), "MAQ:Dpto");
}

// FNSQLFMT of a host that writes values the statement parser refuses.
class BadFormat : public host::HostServices {
 public:
  using HostServices::HostServices;
  std::string FNSQLFMT(const std::string& v) override { return "'" + v + "'; DELETE FROM TRC"; }
};

TEST(LocationBlock, RefusedStatementStopsTheRunWithOneBlankAndPublishesNothing) {
  Host h(kStructure);
  GLO::CIAUSR.set("01");
  auto services = std::make_shared<BadFormat>(h.data, &h.script, h.journal, h.mail, host::HostDefaults{"Archivo", h.base()});
  host::installServices(services);
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(runLocation), 2);
  EXPECT_FALSE(std::filesystem::exists(h.base() + ".syt"));
  ASSERT_EQ(h.messages.shown.size(), 1u);
  EXPECT_EQ(h.messages.shown[0].find(" TRC "), std::string::npos) << h.messages.shown[0];
  EXPECT_NE(h.messages.shown[0].find("¿Terminar la aplicación?"), std::string::npos);
  host::installServices(h.services);
}

}  // namespace
}  // namespace vartu::test
