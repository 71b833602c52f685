// Every report on the demo database, as its golden files under tests/golden/
// hold it: the preview's page dump (REPORT.dump), where the report writes
// one its export file (REPORT.syt), and the manifest of its page bundle
// (REPORT.wsy, the run's folder written DIR). Runs under a fixed
// SOURCE_DATE_EPOCH, so the demo's dates, the printed date and time and the
// criteria are the same on every machine.
//
// A change that alters a report's output fails here with a unified diff.
// When the change is meant, rewrite the goldens and review them in the
// commit:
//   VARTU_UPDATE_GOLDEN=1 ctest --test-dir build -R Golden
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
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

const char* const kEpoch = "1766361600";  // 22.12.2025 00:00 UTC

const fs::path kGolden = fs::path(VARTU_SOURCE_DIR) / "tests" / "golden";

bool updating() {
  const char* v = std::getenv("VARTU_UPDATE_GOLDEN");
  return v && *v && std::string(v) != "0";
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class Golden : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The children inherit it, and criteria() reads today from it.
    setenv("SOURCE_DATE_EPOCH", kEpoch, 1);
    setenv("TZ", "UTC", 1);
    dir = new QTemporaryDir;
    db = dir->path().toStdString() + "/demo.sqlite";
    ASSERT_EQ(sh(vartu() + " demo-db " + quote(db)).status, 0);
  }
  static void TearDownTestSuite() { delete dir; }

  // Compares `actual` with the golden file `name`, or rewrites it. An
  // absent output (`present` false) must have no golden file.
  static void check(const std::string& name, const fs::path& actual, bool present) {
    const fs::path golden = kGolden / name;
    if (updating()) {
      fs::create_directories(kGolden);
      if (present) fs::copy_file(actual, golden, fs::copy_options::overwrite_existing);
      else fs::remove(golden);
      return;
    }
    if (!present) {
      EXPECT_FALSE(fs::exists(golden)) << name << ": the report no longer writes it";
      return;
    }
    ASSERT_TRUE(fs::exists(golden)) << name << ": no golden file (VARTU_UPDATE_GOLDEN=1 writes it)";
    if (slurp(golden) == slurp(actual)) return;
    Result d = sh("diff -u " + quote(golden.string()) + " " + quote(actual.string()) + " | head -n 200");
    ADD_FAILURE() << name << " differs from its golden file (VARTU_UPDATE_GOLDEN=1 rewrites it):\n" << d.out;
  }

  static QTemporaryDir* dir;
  static std::string db;
};
QTemporaryDir* Golden::dir = nullptr;
std::string Golden::db;

std::vector<std::string> reports() {
  std::vector<std::string> names;
  std::istringstream in(sh(vartu() + " entries 2>/dev/null").out);
  for (std::string l; std::getline(in, l);) {
    std::string name = l.substr(0, l.find('\t'));
    if (name.rfind("VARTU:RPT", 0) == 0) names.push_back(name.substr(6));
  }
  return names;
}

TEST_F(Golden, EveryReportOnTheDemoPrintsItsGoldenPagesAndExportLines) {
  const std::vector<std::string> all = reports();
  ASSERT_EQ(all.size(), 36u);
  const std::string work = dir->path().toStdString();
  std::set<std::string> expected;
  for (const std::string& r : all) {
    SCOPED_TRACE(r);
    const std::string base = work + "/" + r;
    Result run = sh("cd " + quote(work) + " && " + vartu() + " run " + r + " --db " + quote(db) + criteria(r) +
                    " --dest Archivo --tmpfile " + quote(base) + " --preview dump=" + quote(base + ".dump"));
    EXPECT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(fs::exists(base + ".dump")) << run.out;
    EXPECT_GT(fs::file_size(base + ".dump"), 0u);
    const bool exported = fs::exists(base + ".syt") && fs::file_size(base + ".syt") > 0;
    check(r + ".dump", base + ".dump", true);
    check(r + ".syt", base + ".syt", exported);
    expected.insert(r + ".dump");
    if (exported) expected.insert(r + ".syt");

    const std::string bundle = work + "/bundle/" + r;
    fs::create_directories(work + "/bundle");
    Result mf = sh("cd " + quote(work) + " && " + vartu() + " run " + r + " --db " + quote(db) + criteria(r) +
                   " --dest MetaFile --tmpfile " + quote(bundle));
    EXPECT_EQ(mf.status, 0) << mf.out;
    std::string manifest = slurp(bundle + ".wsy");
    for (size_t p = manifest.find(work + "/bundle/"); p != std::string::npos; p = manifest.find(work + "/bundle/", p))
      manifest.replace(p, work.size() + 8, "DIR/");
    std::ofstream(base + ".wsy", std::ios::binary) << manifest;
    check(r + ".wsy", base + ".wsy", !manifest.empty());
    expected.insert(r + ".wsy");
  }
  // A golden file of a report that is gone, or renamed, is stale.
  ASSERT_TRUE(fs::is_directory(kGolden));
  for (const auto& e : fs::directory_iterator(kGolden)) {
    const std::string name = e.path().filename().string();
    if (expected.count(name)) continue;
    if (updating()) fs::remove(e.path());
    else ADD_FAILURE() << "tests/golden/" << name << " belongs to no report";
  }
}

// On one processor the layout saves its pages and the print file makes its
// own without threads of their own: the same pages, export lines and print
// file as on all of them.
TEST_F(Golden, OnOneProcessorEveryReportGivesWhatItGivesOnAll) {
  if (updating()) GTEST_SKIP() << "the goldens are being rewritten";
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  // One of them, not always the first: suites run side by side.
  int cpu = -1;
  for (int skip = int(getpid() % CPU_COUNT(&all)); skip >= 0; --skip)
    do ++cpu;
    while (!CPU_ISSET(cpu, &all));
  const std::string one = "taskset -c " + std::to_string(cpu) + " ";
  const std::string work = dir->path().toStdString() + "/one";
  fs::create_directories(work);
  for (const std::string& r : reports()) {
    SCOPED_TRACE(r);
    const std::string base = work + "/" + r;
    Result run = sh("cd " + quote(work) + " && " + one + vartu() + " run " + r + " --db " + quote(db) + criteria(r) +
                    " --dest Archivo --tmpfile " + quote(base) + " --preview dump=" + quote(base + ".dump"));
    EXPECT_EQ(run.status, 0) << run.out;
    check(r + ".dump", base + ".dump", true);
    check(r + ".syt", base + ".syt", fs::exists(base + ".syt") && fs::file_size(base + ".syt") > 0);
    // The print file, against the same report's on every processor.
    for (const std::string& pin : {one, std::string()}) {
      Result pdf = sh("cd " + quote(work) + " && " + pin + vartu() + " run " + r + " --db " + quote(db) + criteria(r) +
                      " --dest Disco --tmpfile " + quote(base + (pin.empty() ? ".all.pdf" : ".one.pdf")) +
                      " --preview print");
      EXPECT_EQ(pdf.status, 0) << pdf.out;
    }
    EXPECT_EQ(slurp(base + ".one.pdf"), slurp(base + ".all.pdf")) << "the print files differ";
  }
}

}  // namespace
