// A parameter window run to fill a subscription's criteria: the report its
// button calls does not run, and what that report would read comes back as
// --set lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "context/module_vars.h"
#include "frame/module.h"
#include "harness.h"
#include "structure_rows.h"
#include "runtime/criteria.h"
#include "runtime/describe.h"
#include "runtime/window_frame.h"
#include "vartu/host/context.h"
#include "vartu/host/queue.h"
#include "vartu/runtime/entry.h"

extern "C" {
void VARTU_WNDNRPCOSTOS();
void VARTU_WNDUOREPORTADAS();
void VARTU_WNDSLCMAQ();
void VARTU_RPTTCO();
const VartuEntry* vartu_entry_table(size_t* count);
const char* vartu_window_reports(const char* name);
}

namespace vartu::test {
namespace {

using namespace vartu::module;

std::optional<Criteria> fill(Host& h, void (*window)(), const std::string& script) {
  h.script.add(script);
  std::optional<Criteria> c;
  std::thread t([&] { c = fillCriteria(window); });
  t.join();
  return c;
}

TEST(WindowCriteria, AButtonsReportIsNotRunAndItsCriteriaComeBackAsSetLines) {
  struct Case {
    void (*window)();
    std::string script;
    std::string report;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {VARTU_WNDNRPCOSTOS, "type ?GLO:FECHA_D 01.03.25\ntype ?glo:fecha_h 05.03.25\npress Por Taller",
       "VARTU:RPTNRPPROCOSTOS", {"GLO:FECHA_D=2025-03-01", "GLO:FECHA_H=2025-03-05"}},
      // A handler that builds the filter and chooses the report by a list.
      {VARTU_WNDUOREPORTADAS, "type ?glo:nro_maquina M1\ntype ?glo:nro_maquina_h M2\npress Aceptar",
       "VARTU:RPTUOMMAQ",
       {"GLO:FILTRADO=UOM:NRO_MAQUINA  >= 'M1' AND UOM:NRO_MAQUINA <= 'M2'", "GLO:ORDEN=UOM:NRO_MAQUINA,UOM:F_REPORTE"}},
  };
  for (const Case& c : cases) {
    Host h;
    std::optional<Criteria> got = fill(h, c.window, c.script);
    ASSERT_TRUE(got) << c.report;
    EXPECT_EQ(got->report, c.report);
    EXPECT_EQ(got->lines, c.lines);
    EXPECT_EQ(got->refusal, "");
    EXPECT_EQ(h.preview.shown, 0) << "nothing ran";
    EXPECT_FALSE(h.journalHas("O_GETDEV \"" + c.report + "\"")) << "no destination was asked";
    for (const std::string& l : h.journalLines()) EXPECT_EQ(l.rfind("O_GETDEV", 0), std::string::npos) << l;
    EXPECT_FALSE(std::filesystem::exists(h.base() + ".syt"));
    EXPECT_TRUE(h.script.unplayed().empty()) << "the window closed as the report was chosen";
  }
}

TEST(WindowCriteria, AWindowClosedWithoutAReportGivesNoneAndAClassificationIsRefused) {
  Host h;
  EXPECT_FALSE(fill(h, VARTU_WNDNRPCOSTOS, "type ?GLO:FECHA_D 01.03.25\nclose"));
  EXPECT_EQ(h.preview.shown, 0);
  // The plain catalogue: what it prints of the window's choices comes too.
  Host plain(kStructureRows);
  std::optional<Criteria> c = fill(plain, VARTU_WNDSLCMAQ, "check ?LOC:CLASIFICADO 0\npress Continua");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->report, "VARTU:RPTMAQ");
  EXPECT_EQ(c->refusal, "");
  EXPECT_NE(std::find(c->lines.begin(), c->lines.end(), "GLO:CLASIFICADO=0"), c->lines.end());
  // Grouped by classification levels, it keeps them in the thread's queue,
  // which no --set line carries.
  Host classified(kStructureRows);
  c = fill(classified, VARTU_WNDSLCMAQ,
           "press Continua\nselect ?List Sucursal\npress Indicar Clasificacion\ntype ?QCL:CNS 1\npress Aceptar\n"
           "press Continuar con Informe");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->report, "VARTU:RPTMAQ");
  EXPECT_NE(c->refusal.find("clasificación elegida en la ventana"), std::string::npos) << c->refusal;
  EXPECT_EQ(classified.preview.shown, 0);
  host::QCL().free();
}

// Every window says which reports it may stand for, and every one of them
// is a report: the desktop fills a report's criteria from that window.
TEST(WindowCriteria, EveryWindowDeclaresTheReportsItCalls) {
  size_t n = 0;
  const VartuEntry* t = vartu_entry_table(&n);
  int windows = 0;
  for (size_t i = 0; i < n; ++i) {
    if (entryRole(t[i]) != EntryRole::Window) continue;
    const char* reports = vartu_window_reports(t[i].name);
    ASSERT_NE(reports, nullptr) << t[i].name;
    const std::string name = t[i].name;
    // The classification windows only feed the catalogue's window.
    if (name == "VARTU:WINCLAMAQ" || name == "VARTU:FRMCLAMAQ") {
      EXPECT_STREQ(reports, "") << name;
      continue;
    }
    ++windows;
    EXPECT_NE(std::string(reports), "") << name;
    for (size_t at = 0; *reports && at < std::strlen(reports); at = std::string(reports).find('\n', at) + 1)
      EXPECT_EQ(std::string(reports).compare(at, 9, "VARTU:RPT"), 0) << name << ": " << reports;
  }
  EXPECT_EQ(windows, 11);
  EXPECT_STREQ(vartu_window_reports("VARTU:WNDUOREPORTADAS"), "VARTU:RPTUOMFECH\nVARTU:RPTUOMMAQ\nVARTU:RPTUOMUOP\n");
  EXPECT_EQ(vartu_window_reports("VARTU:RPTTCO"), nullptr);
}

const WindowDescription kUndeclared{
    .entry = "WNDPRUEBA",
    .procedure = "Vartu:WndPrueba",
    .title = "Prueba",
    .w = 100,
    .h = 40,
    .controls = {{.kind = ControlKind::Button, .name = "?Button2", .text = "Aceptar", .at = {5, 5, 40, 11},
                  .action = does([](WindowRun& w) { w.call(&VARTU_RPTTCO); })}},
};

TEST(WindowCriteria, AReportAWindowDoesNotDeclareIsAFaultOfTheWindow) {
  Host h;
  h.script.add("press Aceptar");
  std::string why;
  std::thread t([&] {
    try {
      runWindow(kUndeclared);
    } catch (const std::logic_error& e) {
      why = e.what();
    }
  });
  t.join();
  EXPECT_EQ(why, "WNDPRUEBA llama a un informe que no declara en calls");
  EXPECT_EQ(h.preview.shown, 0);
}

}  // namespace
}  // namespace vartu::test
