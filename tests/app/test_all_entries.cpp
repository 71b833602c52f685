// Every built entry point, as the host program calls it, on the demo
// database: reports run to the export file and to the page bundle, each
// with something to print, windows open and close. Catches a report whose
// layout names an unknown variable, a view that does not parse, demo data
// that leaves a report empty, or a crash, wherever it is.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo_criteria.h"
#include "shell.h"

namespace {

namespace fs = std::filesystem;

using vartu::test::criteria;
using vartu::test::Result;
using vartu::test::sh;
using vartu::test::vartu;

std::vector<std::string> entries(const std::string& prefix) {
  std::vector<std::string> names;
  std::istringstream in(sh(vartu() + " entries 2>/dev/null").out);
  for (std::string l; std::getline(in, l);) {
    std::string name = l.substr(0, l.find('\t'));
    if (name.rfind("VARTU:" + prefix, 0) == 0) names.push_back(name.substr(6));
  }
  return names;
}

size_t lineCount(const std::string& path) {
  std::ifstream in(path);
  size_t n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
}

class AllEntries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    db = dir->path().toStdString() + "/demo.sqlite";
    ASSERT_EQ(sh(vartu() + " demo-db " + db + " --scale 300").status, 0);
  }
  static void TearDownTestSuite() { delete dir; }
  static QTemporaryDir* dir;
  static std::string db;
};
QTemporaryDir* AllEntries::dir = nullptr;
std::string AllEntries::db;

// The module's entry points as the host lists them, INIT and KILL first.
const char* const kSystem[] = {
    "INIT", "KILL", "RPTTCO", "RPTTCT", "RPTTIN", "RPTTMA", "RPTTPE", "RPTTTR", "RPTUOP",
    "WININFDTRV", "RPTDTRVMAQ", "WNDGRADOMSI", "RPTGRAINSMSI", "RPTGRAINSMSID", "RPTGRAMSI",
    "RPTMSIPRG", "WNDMSIPRG", "RPTMSIGEN", "RPTMSIUOPPRG", "WNDMSIUOPPRG", "RPTMSIUOPGEN",
    "RPTCUA", "WNDPROGRAMAMSI", "RPTINS", "RPTMAT", "RPTMSI", "RPTMSIR", "WNDSLCMAQ",
    "ROMPIMIENTOMAQ", "RPTMAQ", "FRMCLAMAQ", "WINCLAMAQ", "WNDUOREPORTADAS", "RPTUOMFECH",
    "RPTUOMMAQ", "RPTUOMUOP", "WNDRPTHMP", "RPTHMP", "RPTNACUBICACION", "RPTNAC", "RPTNOC",
    "RPTNRPMAQCOSTOS", "WNDNRPCOSTOS", "RPTNRPPROCOSTOS", "RPTNRPORDENES", "RPTNRPFECHAS",
    "WNDNRPFECHAS", "RPTNRPMAQ", "RPTNRPNRO", "RPTNRPPRO", "RPTNRPVENC", "WNDNRPVENC"};

TEST_F(AllEntries, TheModuleExportsEveryEntryPointOfTheSystemInItsOrder) {
  std::vector<std::string> listed = entries("");
  EXPECT_EQ(listed, std::vector<std::string>(std::begin(kSystem), std::end(kSystem)));
  EXPECT_EQ(listed.size(), 52u);
  // Each one also under its C name, for a host that looks it up itself.
  void* lib = dlopen(VARTU_BIN_DIR "/libvartu.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const std::string& e : listed) EXPECT_NE(dlsym(lib, ("VARTU_" + e).c_str()), nullptr) << e;
  dlclose(lib);
}

TEST_F(AllEntries, EveryReportRunsToTheExportFileAndThePageBundle) {
  auto reports = entries("RPT");
  ASSERT_FALSE(reports.empty());
  for (const std::string& r : reports) {
    std::string base = dir->path().toStdString() + "/" + r;
    Result a = sh(vartu() + " run " + r + " --db " + db + criteria(r) + " --dest Archivo --tmpfile " + base);
    EXPECT_EQ(a.status, 0) << r << "\n" << a.out;
    EXPECT_GT(lineCount(base + ".syt"), 0u) << r << ": the demo gives it nothing to print";
    Result m = sh(vartu() + " run " + r + " --db " + db + criteria(r) + " --dest MetaFile --tmpfile " + base);
    EXPECT_EQ(m.status, 0) << r << "\n" << m.out;
    std::ifstream manifest(base + ".wsy");
    std::string first;
    std::getline(manifest, first);
    EXPECT_EQ(first.rfind("#REPORT,AT(", 0), 0u) << r << ": " << first;
    EXPECT_TRUE(fs::exists(base + "001.wmf")) << r;
  }
}

// One rule for every report that reads a selection text, be it a filter
// or a whole statement: one that cannot run stops the run, which says why,
// fails, and publishes nothing.
TEST_F(AllEntries, EveryReportStopsOnARefusedSelectionAndPublishesNothing) {
  int taking = 0;
  for (const std::string& r : entries("RPT")) {
    if (sh(vartu() + " help " + r).out.find("GLO:FILTRADO") == std::string::npos) continue;
    ++taking;
    const std::string out = dir->path().toStdString() + "/refused-" + r;
    fs::create_directory(out);
    for (const char* dest : {"Archivo", "MetaFile"}) {
      Result a = sh(vartu() + " run " + r + " --db " + db + criteria(r) + " --set 'GLO:FILTRADO=MAQ:NADA = 1'" +
                    " --dest " + dest + " --tmpfile " + out + "/x");
      EXPECT_EQ(a.status, 2) << r << " " << dest << "\n" << a.out;
      const bool said = a.out.find("Filtro no válido") != std::string::npos ||
                        a.out.find("Sentencia SQL no permitida") != std::string::npos;
      EXPECT_TRUE(said) << r << "\n" << a.out;
      EXPECT_TRUE(fs::is_empty(out)) << r << " " << dest << ": published " << fs::directory_iterator(out)->path();
    }
  }
  EXPECT_GE(taking, 7);
}

TEST_F(AllEntries, EveryWindowOpensAndClosesWithoutAScript) {
  auto windows = entries("W");
  auto forms = entries("FRM");
  windows.insert(windows.end(), forms.begin(), forms.end());
  for (const std::string& w : windows) {
    Result r = sh(vartu() + " run " + w + " --db " + db);
    // Closed by its close box: cancelled, not crashed.
    EXPECT_EQ(r.status, 2) << w << "\n" << r.out;
  }
}

// The README's example: the history's window opens on the period from
// today on, and the demo has repairs of today, with their location.
TEST_F(AllEntries, TheHistoryWindowShowsTodaysRepairsOfTheDemo) {
  std::string base = dir->path().toStdString() + "/hmp";
  std::ofstream(base + ".ev") << "press Aceptar\nclose\n";
  Result r = sh(vartu() + " run WNDRPTHMP --db " + db + " --events " + base + ".ev --dest Archivo --tmpfile " + base);
  EXPECT_EQ(r.status, 2) << r.out;
  std::ifstream in(base + ".syt");
  std::string first;
  ASSERT_TRUE(std::getline(in, first)) << "nothing listed";
  EXPECT_EQ(first.rfind("Ccosto,Contrato ", 0), 0u) << first;
}

TEST_F(AllEntries, TheBreakProcedureTakesItsTextArgumentAndAnswersNothing) {
  // Its response stays 0, as it has no run of its own to answer for; nothing
  // was cancelled either, so the host reports it as completed.
  Result r = sh(vartu() + " run ROMPIMIENTOMAQ --db " + db);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

}  // namespace
