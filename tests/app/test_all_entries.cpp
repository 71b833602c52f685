// Every built entry point, as the host program calls it, on the demo
// database: reports run to the export file and to the page bundle, windows
// open and close. Catches a report whose layout names an unknown variable,
// a view that does not parse, or a crash, wherever it is.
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

#include "shell.h"

namespace {

namespace fs = std::filesystem;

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

TEST_F(AllEntries, EveryReportRunsToTheExportFileAndThePageBundle) {
  auto reports = entries("RPT");
  ASSERT_FALSE(reports.empty());
  for (const std::string& r : reports) {
    std::string base = dir->path().toStdString() + "/" + r;
    Result a = sh(vartu() + " run " + r + " --db " + db + " --dest Archivo --tmpfile " + base);
    EXPECT_EQ(a.status, 0) << r << "\n" << a.out;
    EXPECT_TRUE(fs::exists(base + ".syt")) << r;
    Result m = sh(vartu() + " run " + r + " --db " + db + " --dest MetaFile --tmpfile " + base);
    EXPECT_EQ(m.status, 0) << r << "\n" << m.out;
    std::ifstream manifest(base + ".wsy");
    std::string first;
    std::getline(manifest, first);
    EXPECT_EQ(first.rfind("#REPORT,AT(", 0), 0u) << r << ": " << first;
    EXPECT_TRUE(fs::exists(base + "001.wmf")) << r;
  }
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

TEST_F(AllEntries, TheBreakProcedureTakesItsTextArgumentAndAnswersNothing) {
  // It completes no run of its own: its response stays 0, which exits as not completed.
  Result r = sh(vartu() + " run ROMPIMIENTOMAQ --db " + db);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(r.out, "");
}

}  // namespace
