// The report frame's own paths that no single report shows: a start that
// fails part-way, after its tables and its export file were opened.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "frame/entries.h"
#include "recording_sink.h"
#include "runtime/report_frame.h"
#include "vartu/host/context.h"
#include "vartu/runtime/entry.h"

extern "C" const VartuEntry* vartu_entry_table(size_t* count);

namespace vartu::test {
namespace {

namespace fs = std::filesystem;

const rep::Report kLayout{
    .area = {365, 1292, 8115, 7698},
    .details = {{.name = "detail", .at = {.h = 260}, .controls = {{.var = "TCO:COMB", .pic = "@s2", .at = {938, 10}}}}},
};

TEST(ReportFrame, ViewSettingsTheDataLayerRefusesEndTheRunCancelledWithNothingLeftOpen) {
  Host h("INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES ('AC','ACPM',1);");
  module::ReportProcedure p{
      .entry = "RPTTCO",
      .procedure = "Vartu:RptTCO",
      .layout = &kLayout,
      .primary = host::TableId::TCO,
      .step = module::StepKind::String,
      .stepField = TCO::COMB,
      .key = TCO::TCOLLAVE,
      .viewSettings = [](module::ReportRun& r) { r.view().filter = "NOSUCH = 1"; },
  };
  h.script.add("dest Archivo " + h.base());
  int response = -1, open = -1;
  std::vector<std::string> left;
  std::thread t([&] {
    host::globalResponse() = 1;  // what an earlier run on this thread left
    module::runReport(p);
    response = host::globalResponse();
    open = h.data->openCount(host::TableId::TCO);
    // Neither the export file nor a half-written one, while the thread lives on.
    for (auto& e : fs::directory_iterator(h.path)) left.push_back(e.path().filename().string());
  });
  t.join();
  EXPECT_EQ(response, 2);
  EXPECT_EQ(open, 0);
  ASSERT_EQ(h.messages.shown.size(), 1u);
  EXPECT_NE(h.messages.shown[0].find("NOSUCH"), std::string::npos) << h.messages.shown[0];
  EXPECT_EQ(h.preview.shown, 0);
  for (const std::string& f : left) EXPECT_EQ(f.rfind("salida", 0), std::string::npos) << f;
}

// Every variable binds to a blank value: what a layout prints of its
// literal texts does not depend on the data.
class AnyVariable : public Binder {
 public:
  std::optional<Getter> bind(const std::string&) override { return Getter([] { return Value::ofText(""); }); }
};

// Every literal text of every report (its headings, captions and rulers)
// prints whole: none reaches into the next control on its line or past the
// printing area, whatever the width its layout gives it.
TEST(ReportFrame, EveryReportsHeadingsPrintWhole) {
  size_t n = 0;
  const VartuEntry* table = vartu_entry_table(&n);
  int reports = 0, layouts = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::string name = table[i].name;
    if (name.rfind("VARTU:RPT", 0) != 0) continue;
    const module::EntryDescription* d = module::descriptionOf(name);
    ASSERT_TRUE(d && !d->reports.empty()) << name;
    ++reports;
    // Each layout a report may pick, not only the one it picks by default.
    for (const module::ReportProcedure* p : d->reports) {
      ASSERT_NE(p->layout, nullptr) << name;
      ++layouts;
      AnyVariable any;
      test::RecordingSink sink;
      ReportEngine e(*p->layout, any);
      e.open({}, sink);
      for (const rep::Control* c : e.textsNotWhole())
        ADD_FAILURE() << name << ": \"" << c->text << "\" at " << c->at.x << "," << c->at.y
                      << " has no room on its line to print whole";
    }
  }
  EXPECT_EQ(reports, 36);
  EXPECT_GT(layouts, reports);
}

}  // namespace
}  // namespace vartu::test
