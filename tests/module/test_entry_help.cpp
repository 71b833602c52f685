// The help of an entry point says what the entry really takes from its
// caller: each variable a report reads before writing it is listed, and a
// window lists every control it shows, with the variable behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/module_vars.h"
#include "frame/entries.h"
#include "harness.h"
#include "runtime/report_frame.h"
#include "runtime/window_frame.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/entry.h"
#include "vartu/runtime/value.h"

extern "C" const VartuEntry* vartu_entry_table(size_t* count);
extern "C" const char* vartu_entry_help(const char* name);
extern "C" const char* const* vartu_entry_variables(const char* name, size_t* count);
extern "C" void VARTU_WNDNRPCOSTOS();

namespace vartu::test {
namespace {

// The context and module variables an entry read on its own thread before
// it wrote them.
std::vector<std::string> inputsOf(Host& h, void (*entry)()) {
  std::vector<std::string> inputs;
  h.call([] {});
  std::thread t([&] {
    VarReads reads;
    entry();
    for (const std::string& n : reads.inputs())
      if (n.rfind("GLO:", 0) == 0) inputs.push_back(n);
  });
  t.join();
  return inputs;
}

std::string helpOf(const char* name) {
  const char* h = vartu_entry_help(name);
  return h ? h : "";
}

TEST(EntryHelp, EveryReportListsWhatItReadsFromItsCaller) {
  size_t n = 0;
  const VartuEntry* table = vartu_entry_table(&n);
  int reports = 0;
  for (size_t i = 0; i < n; ++i) {
    std::string name = table[i].name;
    if (name.rfind("VARTU:RPT", 0) != 0) continue;
    SCOPED_TRACE(name);
    ++reports;
    std::string help = helpOf(table[i].name);
    ASSERT_NE(help.find("informe \"" + std::string(table[i].title) + "\""), std::string::npos) << help;
    Host h;
    // A range that a window would have set, so that reports reading one
    // get past their own checks.
    GLO::FECHA_D.set(static_cast<double>(*parseDate("01.01.2020")));
    GLO::FECHA_H.set(static_cast<double>(*parseDate("31.12.2030")));
    for (const std::string& v : inputsOf(h, reinterpret_cast<void (*)()>(table[i].function)))
      EXPECT_NE(help.find("  " + v + " "), std::string::npos) << v << " is read but not in the help: declare it in the report's ReportProcedure::reads\n" << help;
    GLO::FECHA_D.clear();
    GLO::FECHA_H.clear();
  }
  EXPECT_GT(reports, 20);
}

TEST(EntryHelp, AWindowListsItsControlsAsEventsNameThemAndTheirVariables) {
  std::string help = helpOf("VARTU:WNDNRPCOSTOS");
  ASSERT_NE(help.find("ventana \"Costos Reales\""), std::string::npos) << help;
  Host h;
  h.script.add("close");
  std::vector<std::string> inputs = inputsOf(h, VARTU_WNDNRPCOSTOS);
  ASSERT_FALSE(h.toolkit->windows.empty());
  int listed = 0;
  for (const WindowControl& c : h.toolkit->windows.front().controls) {
    if (c.name.empty() || c.name.rfind("?", 0) != 0) continue;
    if (c.kind != ControlKind::Entry && c.kind != ControlKind::Button && c.kind != ControlKind::Check &&
        c.kind != ControlKind::DropList && c.kind != ControlKind::List)
      continue;
    ++listed;
    EXPECT_NE(help.find("  " + c.name + " "), std::string::npos) << c.name << "\n" << help;
  }
  EXPECT_GE(listed, 5);
  for (const std::string& v : inputs) EXPECT_NE(help.find("en " + v), std::string::npos) << v << "\n" << help;
  EXPECT_NE(help.find("type ?GLO:FECHA_D TEXTO"), std::string::npos) << help;
  EXPECT_NE(help.find("GLO:FECHA_D (fecha)"), std::string::npos) << help;
}

// A control is named by what stands beside it or over its column on the
// screen, not by the last text declared before it.
TEST(EntryHelp, AnEntryTakesTheTextOnItsRowAndTheHeadingOverIt) {
  struct Case {
    const char* entry;
    std::string line;
  } cases[] = {
      {"VARTU:FRMCLAMAQ", "  ?QCL:DESDE            entrada, etiqueta \"Desde\", en QCL:DESDE"},
      {"VARTU:FRMCLAMAQ", "  ?QCL:HASTA            entrada, etiqueta \"Hasta\", en QCL:HASTA"},
      {"VARTU:WNDRPTHMP", "  ?glo:nro_maquina      entrada, etiqueta \"Equipo :\", en GLO:NRO_MAQUINA"},
      {"VARTU:WNDRPTHMP", "  ?glo:fecha_h          entrada, etiqueta \"Fecha : \" \"Hasta\", en GLO:FECHA_H"},
      {"VARTU:WNDNRPCOSTOS", "  ?GLO:FECHA_H          entrada, etiqueta \"Fecha : \", en GLO:FECHA_H"},
  };
  for (const Case& c : cases) EXPECT_NE(helpOf(c.entry).find(c.line), std::string::npos) << c.line << "\n" << helpOf(c.entry);
}

// A user who has only the help can answer each dialog a control opens.
TEST(EntryHelp, AControlThatOpensADialogSaysWhichAnswerTheScriptGives) {
  struct Case {
    const char* entry;
    std::string line;
  } cases[] = {
      {"VARTU:WNDNRPCOSTOS", "      press ?Button5   (abre el calendario: calendar FECHA)\n"},
      {"VARTU:WNDNRPCOSTOS", "      press ?Button2   (abre el destino del informe: dest TEXTO BASE o dest cancel)\n"},
      {"VARTU:WNDGRADOMSI", "      press ?CallLookup   (abre la búsqueda: lookup CLAVE o lookup cancel)\n"},
      {"VARTU:WNDGRADOMSI", "      type ?glo:hasta TEXTO   (lo que no está en su tabla abre la búsqueda"},
      {"VARTU:WNDGRADOMSI", "      press ?Close\n"},
  };
  for (const Case& c : cases) EXPECT_NE(helpOf(c.entry).find(c.line), std::string::npos) << c.line << "\n" << helpOf(c.entry);
}

// Help reads what the entry registered; it runs nothing, so what the
// process has set changes none of it. RPTMAQ picks its layout from
// GLO:CLASIFICADO and GLO:SALTORPMTO; its help is that of the layout it
// runs when nobody set them.
TEST(EntryHelp, HelpDoesNotFollowWhatTheProcessHasSet) {
  const std::string plain = helpOf("VARTU:RPTMAQ");
  GLO::CLASIFICADO.set("1");
  GLO::SALTORPMTO.set(1);
  EXPECT_EQ(helpOf("VARTU:RPTMAQ"), plain);
  GLO::CLASIFICADO.clear();
  GLO::SALTORPMTO.clear();
  EXPECT_EQ(plain.find("GLO:CAMRPMTO"), std::string::npos) << plain;
  EXPECT_NE(plain.find("  GLO:DESCPMTO "), std::string::npos) << plain;
}

std::vector<std::string> variablesOf(const char* name) {
  size_t n = 99;
  const char* const* v = vartu_entry_variables(name, &n);
  return v ? std::vector<std::string>(v, v + n) : std::vector<std::string>{"(null)"};
}

// What the host checks a --set against is what the help shows: a report's
// inputs, then what it prints of the context; a window's controls' variables.
TEST(EntryHelp, TheVariablesAnEntryTakesAreThoseItsHelpLists) {
  struct Case {
    const char* entry;
    std::vector<std::string> variables;
  } cases[] = {
      {"VARTU:RPTTCO", {"GLO:EMPRESA", "GLO:USUARIO"}},
      {"VARTU:RPTNRPFECHAS", {"GLO:FECHA_D", "GLO:FECHA_H", "GLO:EMPRESA", "GLO:USUARIO"}},
      {"VARTU:WNDNRPVENC", {"GLO:FECHA_H"}},
      // Its controls' locals are the window's own: --set cannot give them.
      {"VARTU:WNDPROGRAMAMSI", {"GLO:FECHA_D"}},
  };
  for (const Case& c : cases) EXPECT_EQ(variablesOf(c.entry), c.variables) << c.entry;
  size_t n = 0;
  const VartuEntry* table = vartu_entry_table(&n);
  for (size_t i = 0; i < n; ++i) {
    if (table[i].kind != VARTU_ENTRY_PROC) continue;
    const std::string help = helpOf(table[i].name);
    for (const std::string& v : variablesOf(table[i].name))
      EXPECT_TRUE(help.find("  " + v + " ") != std::string::npos || help.find(", en " + v + " ") != std::string::npos)
          << table[i].name << " takes " << v << " but its help does not list it\n" << help;
  }
}

// The exported table is kEntryOrder, each name with its registrar, and what
// a report or window registered names that same entry (a report's slot
// among the threads' copies is found by it).
TEST(EntryHelp, TheTableIsTheOrderedListAndEachDescriptionIsItsEntrys) {
  size_t n = 0;
  const VartuEntry* table = vartu_entry_table(&n);
  ASSERT_EQ(n, module::kEntryOrder.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string name = table[i].name;
    const std::string shortName = name.substr(6);
    EXPECT_EQ(shortName, module::kEntryOrder[i]);
    const module::EntryDescription* d = module::descriptionOf(name);
    if (table[i].kind != VARTU_ENTRY_PROC) {
      EXPECT_EQ(d, nullptr) << name;
      continue;
    }
    ASSERT_NE(d, nullptr) << name << " is a procedure without a description";
    EXPECT_NE(d->reports.empty(), d->window == nullptr) << name << ": a report or a window, not both";
    if (d->window) {
      EXPECT_EQ(d->window->entry, shortName);
    }
    for (const module::ReportProcedure* p : d->reports) EXPECT_EQ(p->entry, shortName);
    EXPECT_EQ(d->choose != nullptr, d->reports.size() > 1) << name << ": several layouts need a choice";
  }
}

TEST(EntryHelp, UnknownEntriesHaveNone) {
  EXPECT_EQ(vartu_entry_help("VARTU:NOHAY"), nullptr);
  EXPECT_EQ(variablesOf("VARTU:NOHAY"), std::vector<std::string>{"(null)"});
  // Given a text by its caller, it has no help and reads no variable.
  EXPECT_EQ(vartu_entry_help("VARTU:ROMPIMIENTOMAQ"), nullptr);
  EXPECT_EQ(variablesOf("VARTU:ROMPIMIENTOMAQ"), std::vector<std::string>{"(null)"});
}

}  // namespace
}  // namespace vartu::test
