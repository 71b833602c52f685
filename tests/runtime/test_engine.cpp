// The layout engine: breaks, totals, pagination, hidden controls, fonts,
// export fields — testable through the page dump without a database.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "vartu/runtime/clock.h"
#include "vartu/runtime/engine.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/text.h"
#include "recording_sink.h"

namespace vartu {
namespace {

using rep::Kind;

// Supplies report variables by name. The map owns each Var through a pointer, so the references
// handed out by add and the pointers held by getters stay valid as more variables are added.
// Adding a name twice destroys the earlier Var and leaves those dangling.
class Vars : public Binder {
 public:
  Var& add(const std::string& name, TypeSpec typeSpec) {
    vars[name] = std::make_unique<Var>(name, typeSpec);
    return *vars[name];
  }
  // A getter reads the Var when it is called, not when it is bound, so a test can set new values
  // between two prints. The Vars object must outlive the engine that holds its getters.
  std::optional<Getter> bind(const std::string& name) override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    Var* v = it->second.get();
    return Getter([v] { return v->get(); });
  }
  std::map<std::string, std::unique_ptr<Var>> vars;
};

// Values held where a binder can show them in place, as the record
// buffers are; with `peeks` false it only hands out copies.
class Fields : public Binder {
 public:
  explicit Fields(bool peeks) : peeks_(peeks) {}
  std::optional<Getter> bind(const std::string& name) override {
    Value* v = &values[name];
    return Getter([v] { return *v; });
  }
  std::function<const Value*()> peek(const std::string& name) override {
    if (!peeks_) return {};
    const Value* v = &values[name];
    return [v] { return v; };
  }
  std::map<std::string, Value> values;

 private:
  bool peeks_;
};

// An engine whose pages are kept in memory.
class TestEngine : public ReportEngine {
 public:
  using ReportEngine::ReportEngine;
  void open(const EngineOptions& options) { ReportEngine::open(options, sink); }
  const std::vector<page::Page>& pages() const { return sink.pages; }
  test::RecordingSink sink;
};

std::string dumpAll(const TestEngine& e) {
  std::string s;
  int n = 0;
  for (const page::Page& p : e.pages()) s += page::dump(p, ++n);
  return s;
}

// Only the texts, one a line, in page order.
std::vector<std::string> texts(const TestEngine& e) {
  std::vector<std::string> out;
  std::istringstream in(dumpAll(e));
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("page ", 0) == 0) out.push_back(l);
    size_t q = l.rfind(" \"");
    if (l.rfind("text ", 0) == 0 && q != std::string::npos) out.push_back(l.substr(q + 2, l.size() - q - 3));
  }
  return out;
}

// Builds a report grouped by A and, within it, by B, from the inside out because each level is
// copied into the one around it. Tests therefore reach the detail band through the finished
// report. The footers carry totals of N that restart with the inner group, with the outer group,
// or not at all.
rep::Report nested() {
  rep::Band detail{.name = "detail", .at = {.h = 200}, .controls = {{.var = "ITEM", .pic = "@s10", .at = {0, 0}}}};
  rep::Break inner{.name = "inner", .var = "B",
                   .header = {.at = {.h = 200}, .controls = {{.kind = Kind::Text, .text = "hdr B", .at = {0, 0}}}},
                   .footer = {.at = {.h = 200},
                              .controls = {{.kind = Kind::Text, .text = "ftr B", .at = {0, 0}},
                                           {.kind = Kind::Total, .var = "N", .pic = "@n5", .at = {2000, 0}, .reset = "inner"}}},
                   .details = {detail}};
  rep::Break outer{.name = "outer", .var = "A",
                   .header = {.at = {.h = 200}, .controls = {{.kind = Kind::Text, .text = "hdr A", .at = {0, 0}}}},
                   .footer = {.at = {.h = 200},
                              .controls = {{.kind = Kind::Text, .text = "ftr A", .at = {0, 0}},
                                           {.kind = Kind::Total, .var = "N", .pic = "@n5", .at = {2000, 0}, .reset = "outer"},
                                           {.kind = Kind::Total, .var = "N", .pic = "@n5", .at = {3000, 0}}}},
                   .inner = {inner}};
  return rep::Report{.area = {500, 1000, 7500, 9000},
                     .header = {.at = {500, 200, 7500, 700},
                                .controls = {{.kind = Kind::PageNo, .pic = "@pPágina  <<<#p", .at = {6000, 0}}}},
                     .breaks = {outer}};
}

TEST(Engine, NestedBreaksPrintFootersInnermostFirstThenHeaders) {
  Vars v;
  Var& a = v.add("A", {VarType::CString, 5});
  Var& b = v.add("B", {VarType::CString, 5});
  Var& item = v.add("ITEM", {VarType::CString, 11});
  Var& n = v.add("N", {VarType::Long});
  rep::Report r = nested();
  TestEngine e(r, v);
  e.open({});
  const rep::Band& d = r.breaks[0].inner[0].details[0];
  struct Row { const char *a, *b, *item; int n; } rows[] = {
      {"1", "x", "i1", 1}, {"1", "x", "i2", 2}, {"1", "y", "i3", 4}, {"2", "y", "i4", 8}};
  for (const Row& row : rows) {
    a.set(row.a), b.set(row.b), item.set(row.item), n.set(row.n);
    e.print(d);
  }
  e.endGroups();
  e.endPage();
  EXPECT_EQ(texts(e), (std::vector<std::string>{
                          "page 1", "Página     1", "hdr A", "hdr B", "i1", "i2", "ftr B", "3", "hdr B", "i3",
                          "ftr B", "4", "ftr A", "7", "7", "hdr A", "hdr B", "i4", "ftr B", "8",
                          "ftr A", "8", "15"}));
}

// Values read in place print, break, add up and export as their copies do.
TEST(Engine, ValuesReadInPlaceGiveWhatCopiesGive) {
  struct Row { const char *a, *b, *item; double n; } rows[] = {
      {"1", "x", "una descripción larga de equipo", 1}, {"1", "x", "una descripción larga de equipo", 2},
      {"1", "y", "i3", 4.5}, {"2", "y", "i3", 8}, {"2", "y", "otra descripción larga", 8}};
  std::vector<std::string> printed[2], exported[2];
  for (bool peeks : {false, true}) {
    Fields v(peeks);
    rep::Report r = nested();
    TestEngine e(r, v);
    e.open({});
    const rep::Band& d = r.breaks[0].inner[0].details[0];
    for (const Row& row : rows) {
      v.values["A"] = Value::ofText(row.a);
      v.values["B"] = Value::ofText(row.b);
      v.values["ITEM"] = Value::ofText(row.item);
      v.values["N"] = Value::ofNumber(row.n);
      e.print(d);
      for (const std::string& f : e.exportFields(d)) exported[peeks].push_back(f);
    }
    e.endGroups();
    e.endPage();
    printed[peeks] = texts(e);
  }
  EXPECT_EQ(printed[1], printed[0]);
  EXPECT_EQ(exported[1], exported[0]);
  EXPECT_EQ(printed[0], (std::vector<std::string>{"page 1", "Página     1", "hdr A", "hdr B", "una descri", "una descri",
                                                  "ftr B", "3", "hdr B", "i3", "ftr B", "5", "ftr A", "8", "8", "hdr A",
                                                  "hdr B", "i3", "otra descr", "ftr B", "16", "ftr A", "16", "24"}));
}

// A count of groups: each inner group adds its value once however many
// details it prints, and the count restarts with the outer group.
TEST(Engine, TotalTalliedByGroupCountsEachGroupOnce) {
  Vars v;
  Var& a = v.add("A", {VarType::CString, 5});
  Var& b = v.add("B", {VarType::CString, 5});
  Var& item = v.add("ITEM", {VarType::CString, 11});
  Var& one = v.add("ONE", {VarType::Long});
  rep::Band detail{.name = "detail", .at = {.h = 200}, .controls = {{.var = "ITEM", .pic = "@s10", .at = {0, 0}}}};
  rep::Break inner{.name = "inner", .var = "B",
                   .header = {.at = {.h = 200}, .controls = {{.var = "ONE", .pic = "@n3", .at = {0, 0}, .hidden = true}}},
                   .details = {detail}};
  rep::Break outer{.name = "outer", .var = "A",
                   .footer = {.at = {.h = 200},
                              .controls = {{.kind = Kind::Total, .var = "ONE", .pic = "@n3", .at = {0, 0},
                                            .reset = "outer", .tally = "inner"}}},
                   .inner = {inner}};
  rep::Report r{.area = {500, 1000, 7500, 9000}, .breaks = {outer}};
  TestEngine e(r, v);
  e.open({});
  // Groups x (3 details, counted), y (counted 0), z (counted) under "1"; w under "2".
  struct Row { const char *a, *b; int one; } rows[] = {
      {"1", "x", 1}, {"1", "x", 1}, {"1", "x", 1}, {"1", "y", 0}, {"1", "z", 1}, {"2", "w", 1}};
  for (const Row& row : rows) {
    a.set(row.a), b.set(row.b), one.set(row.one), item.set(row.b);
    e.print(r.breaks[0].inner[0].details[0]);
  }
  e.endGroups();
  e.endPage();
  EXPECT_EQ(texts(e), (std::vector<std::string>{"page 1", "x", "x", "x", "y", "z", "2", "w", "1"}));
}

TEST(Engine, GroupWithoutPrintedDetailPrintsNothing) {
  Vars v;
  v.add("A", {VarType::CString, 5});
  v.add("B", {VarType::CString, 5});
  v.add("ITEM", {VarType::CString, 11});
  v.add("N", {VarType::Long});
  rep::Report r = nested();
  TestEngine e(r, v);
  e.open({});
  e.endGroups();
  e.finish();
  e.endPage();
  EXPECT_EQ(texts(e), (std::vector<std::string>{"page 1", "Página     1"}));
}

TEST(Engine, BandsThatDoNotFitStartANewPageWithItsHeader) {
  Vars v;
  Var& item = v.add("ITEM", {VarType::CString, 11});
  rep::Report r{.area = {500, 1000, 7500, 1000},
                .header = {.at = {500, 200, 7500, 700},
                           .controls = {{.kind = Kind::PageNo, .pic = "@pPágina  <<<#p", .at = {6000, 0}}}},
                .footer = {.at = {500, 10000, 7500, 200}, .controls = {{.kind = Kind::Text, .text = "pie", .at = {0, 0}}}},
                .details = {{.at = {.h = 300}, .controls = {{.var = "ITEM", .pic = "@s10", .at = {0, 0}}}}}};
  TestEngine e(r, v);
  e.open({});
  for (int i = 1; i <= 7; ++i) {
    item.set("r" + std::to_string(i));
    e.print(r.details[0]);
  }
  e.endPage();
  // 1000 high: three bands of 300 a page.
  EXPECT_EQ(texts(e), (std::vector<std::string>{"page 1", "Página     1", "r1", "r2", "r3", "pie", "page 2",
                                                "Página     2", "r4", "r5", "r6", "pie", "page 3",
                                                "Página     3", "r7", "pie"}));
  EXPECT_NE(dumpAll(e).find("text 500 1600"), std::string::npos);  // r3 at the third place
}

// Each page goes to the sink as soon as it is laid out, numbered in order;
// the end waits for the sink, a cancel tells it, and a page the sink
// cannot keep fails the print that finished it.
TEST(Engine, HandsEachFinishedPageToItsSink) {
  Vars v;
  Var& item = v.add("ITEM", {VarType::CString, 11});
  rep::Report r{.area = {500, 1000, 7500, 1000},
                .details = {{.at = {.h = 300}, .controls = {{.var = "ITEM", .pic = "@s10", .at = {0, 0}}}}}};
  TestEngine e(r, v);
  e.open({});
  EXPECT_EQ(e.sink.opened, 1);
  for (int i = 1; i <= 7; ++i) {
    item.set("r" + std::to_string(i));
    e.print(r.details[0]);
    // r4 starts page 2, which hands page 1 over; r7 starts page 3.
    EXPECT_EQ(e.sink.numbers.size(), i < 4 ? 0u : i < 7 ? 1u : 2u) << i;
  }
  EXPECT_EQ(e.sink.finished, 0);
  e.endPage();
  EXPECT_EQ(e.sink.numbers, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(e.sink.finished, 1);
  e.cancel();
  EXPECT_EQ(e.sink.cancelled, 1);

  TestEngine failing(r, v);
  failing.sink.failAt = 2;
  failing.open({});
  EXPECT_THROW(
      {
        for (int i = 1; i <= 7; ++i) {
          item.set("r" + std::to_string(i));
          failing.print(r.details[0]);
        }
      },
      page::IoError);
  EXPECT_EQ(failing.sink.numbers, std::vector<int>{1});
}

// Page files are saved behind the layout: a page that cannot be written
// still fails the run, at a later hand-over or at the end, and no page
// after it is written. The folder goes with the sink.
TEST(Engine, PageFilesWrittenBehindTheLayoutFailTheRunLater) {
  Vars v;
  Var& item = v.add("ITEM", {VarType::CString, 11});
  rep::Report r{.area = {500, 1000, 7500, 1000},
                .details = {{.at = {.h = 300}, .controls = {{.var = "ITEM", .pic = "@s10", .at = {0, 0}}}}}};
  std::filesystem::path dir;
  {
    PageFiles files;
    int told = 0;
    files.onWritten = [&told](int n) { told = n; };
    ReportEngine e(r, v);
    e.open({}, files);
    for (int i = 1; i <= 4; ++i) {
      item.set("r" + std::to_string(i));
      e.print(r.details[0]);
    }
    e.endPage();  // r1-r3, then r4 on a page of its own, both written
    ASSERT_EQ(files.files().size(), 2u);
    EXPECT_EQ(files.written(), 2);
    EXPECT_EQ(told, 2);
    EXPECT_NE(page::dump(page::readWmf(files.files()[1]), 2).find("\"r4\""), std::string::npos);
    dir = std::filesystem::path(files.files()[0]).parent_path();
    EXPECT_EQ(dir.filename().string().rfind(kPageFolderPrefix, 0), 0u);
    for (const std::string& f : files.files()) std::filesystem::remove(f);
    std::filesystem::remove_all(dir);
    EXPECT_THROW(
        {
          for (int i = 5; i <= 30; ++i) {
            item.set("r" + std::to_string(i));
            e.print(r.details[0]);
          }
          e.endPage();
        },
        page::IoError);
    EXPECT_FALSE(std::filesystem::exists(dir));
  }
  // A sink that goes removes its folder and the pages in it.
  auto files = std::make_unique<PageFiles>();
  {
    ReportEngine e(r, v);
    e.open({}, *files);
    item.set("x");
    e.print(r.details[0]);
    e.endPage();
  }
  ASSERT_EQ(files->files().size(), 1u);
  dir = std::filesystem::path(files->files()[0]).parent_path();
  EXPECT_TRUE(std::filesystem::exists(files->files()[0]));
  files.reset();
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(Engine, BandsInTheAreaKeepTheirOwnXOffsetEvenWhenNegative) {
  Vars v;
  Var& item = v.add("ITEM", {VarType::CString, 11});
  auto band = [](int x) {
    return rep::Band{.at = {x, 10, 8156, 300}, .controls = {{.var = "ITEM", .pic = "@s10", .at = {300, 0}}}};
  };
  rep::Report r{.area = {500, 1000, 7500, 9000}, .details = {band(-167), band(40), {.at = {.h = 300}, .controls = {{.var = "ITEM", .pic = "@s10", .at = {300, 0}}}}}};
  TestEngine e(r, v);
  e.open({});
  for (const rep::Band& d : r.details) {
    item.set("x");
    e.print(d);
  }
  e.endPage();
  std::string dump = dumpAll(e);
  // area 500, the band's offset, the control's 300; the last band has none
  EXPECT_NE(dump.find("text 633 1010 "), std::string::npos) << dump;
  EXPECT_NE(dump.find("text 840 1320 "), std::string::npos) << dump;
  EXPECT_NE(dump.find("text 800 1620 "), std::string::npos) << dump;
}

TEST(Engine, HiddenControlsAddUpButDoNotPrint) {
  Vars v;
  Var& n = v.add("N", {VarType::Real});
  rep::Report r{.area = {0, 0, 8000, 9000},
                .details = {{.at = {.h = 200}, .controls = {{.var = "N", .pic = "@n8.2", .at = {0, 0}, .hidden = true}}}},
};
  r.footer = {.at = {0, 10000, 8000, 200}, .controls = {{.kind = Kind::Total, .var = "N", .pic = "@n8.2", .at = {0, 0}}}};
  TestEngine e(r, v);
  e.open({});
  n.set(1.25);
  e.print(r.details[0]);
  n.set(2.5);
  e.print(r.details[0]);
  e.endGroups();
  e.finish();  // nothing of the details shows: the page comes for its footer
  e.endPage();
  EXPECT_EQ(texts(e), (std::vector<std::string>{"page 1", "3.75"}));
}

TEST(Engine, ChosenFontReachesEveryControlIncludingTheHeader) {
  Vars v;
  rep::Report r{.area = {0, 1000, 8000, 9000},
                .header = {.at = {0, 0, 8000, 900},
                           .controls = {{.kind = Kind::Text, .text = "Título", .at = {100, 100}, .font = {.size = 9, .bold = true}}}},
                .details = {{.at = {.h = 200}, .controls = {{.kind = Kind::Text, .text = "x", .at = {0, 0}}}}}};
  TestEngine e(r, v);
  e.open({.font = page::Font{"Courier New", 12, false, 0}});
  e.print(r.details[0]);
  e.endPage();
  std::string d = dumpAll(e);
  EXPECT_NE(d.find("text 100 100 \"Courier New\" 12 \"Título\""), std::string::npos) << d;
  EXPECT_NE(d.find("\"Courier New\" 12 \"x\""), std::string::npos) << d;
}

TEST(Engine, LandscapeSwapsThePage) {
  Vars v;
  rep::Report r{.area = {0, 0, 8000, 9000}, .details = {{.at = {.h = 200}, .controls = {{.kind = Kind::Text, .text = "x"}}}}};
  TestEngine e(r, v);
  e.open({.landscape = true});
  e.print(r.details[0]);
  e.endPage();
  const page::Page& p = e.pages()[0];
  EXPECT_EQ(p.width, 11000);
  EXPECT_EQ(p.height, 8500);
}

TEST(Engine, ExportFieldsFollowThePictureRules) {
  Vars v;
  v.add("T", {VarType::CString, 21}).set("Texto   ");
  v.add("BL", {VarType::String, 5}).set("");
  v.add("N", {VarType::Real}).set(1234.5);
  v.add("W", {VarType::Long}).set(7);
  v.add("D", {VarType::Date}).set(81818);  // 31.12.2024
  v.add("U", {VarType::Long}).set(42);
  v.add("H", {VarType::Time}).set(6300001);
  // The case of the picture letter decides the form. @n fills the number with zeros to 15
  // characters and @d writes the formatted date, while @N and @D give the bare number; @t1 gives
  // the bare time value too. Trailing spaces of a string are dropped.
  rep::Report r{.area = {0, 0, 8000, 9000},
                .details = {{.at = {.h = 200},
                             .controls = {{.var = "T", .pic = "@s20"}, {.var = "BL", .pic = "@s5"},
                                          {.var = "N", .pic = "@n10.2"}, {.var = "W", .pic = "@n6"},
                                          {.var = "D", .pic = "@d5."}, {.var = "D", .pic = "@D6."},
                                          {.var = "U", .pic = "@N6"}, {.var = "H", .pic = "@t1"},
                                          {.kind = Kind::Line, .at = {0, 0, 100, 0}},
                                          {.kind = Kind::Text, .text = "lit"}}}}};
  ReportEngine e(r, v);
  // The fields are read without opening the report. A line gives no field but still takes a
  // number: the eight variables are 1 to 8, the line is 9, and the literal text exports its own
  // number, 10, instead of its words.
  EXPECT_EQ(e.exportFields(r.details[0]),
            (std::vector<std::string>{"Texto", "", "000000001234.50", "000000000000007", "31.12.2024", "81818",
                                      "42", "6300001", "10"}));
}

TEST(Engine, ExplicitControlNumberIsKeptAndTheNextControlsGoOnFromIt) {
  Vars v;
  rep::Report r{.area = {0, 0, 8000, 9000},
                .header = {.controls = {{.kind = Kind::Text, .text = "h1"}, {.kind = Kind::Text, .text = "h2"}}},
                .details = {{.at = {.h = 200},
                             .controls = {{.kind = Kind::Text, .text = "a"},
                                          {.kind = Kind::Text, .text = "b", .number = 23},
                                          {.kind = Kind::Text, .text = "c"}}}}};
  ReportEngine e(r, v);
  // Counting starts in the page header, where h1 and h2 take 1 and 2. So "a" is 3, "b" keeps its
  // 23, and "c" follows with 24.
  EXPECT_EQ(e.exportFields(r.details[0]), (std::vector<std::string>{"3", "23", "24"}));
}

TEST(Engine, TextBreaksAtTheControlWidthInItsFont) {
  Vars v;
  rep::Report r{.area = {0, 0, 8000, 9000},
                .details = {{.at = {.h = 200},
                             .controls = {{.kind = Kind::Text, .at = {0, 0, 1500, 200}},
                                          {.kind = Kind::Text, .at = {0, 0, 1500, 200}, .font = {.size = 20}}}}}};
  TestEngine e(r, v);
  e.open({});
  const std::string text = "uno dos tres cuatro cinco seis siete ocho nueve diez";
  auto small = e.breakLines(r.details[0].controls[0], text);
  auto big = e.breakLines(r.details[0].controls[1], text);
  ASSERT_GT(small.size(), 1u);
  EXPECT_GT(big.size(), small.size());
  for (const auto& l : small) EXPECT_LE(text::width({"Arial", 10, false, 0}, l), 1500) << l;
  EXPECT_TRUE(e.breakLines(r.details[0].controls[0], "   ").empty());
}

TEST(Engine, UnknownVariableIsRefusedWhenTheReportIsBuilt) {
  Vars v;
  // Vars answers nullopt for NOPE, and the constructor turns that into the exception, before any
  // page is opened.
  rep::Report r{.details = {{.controls = {{.var = "NOPE", .pic = "@s5"}}}}};
  EXPECT_THROW(ReportEngine(r, v), std::invalid_argument);
}

}  // namespace
}  // namespace vartu

namespace vartu {
namespace {

// Right-justified values without a width line up on the picture's width.
TEST(Engine, RightJustifiedValuesWithoutWidthAlignOnTheirPicture) {
  Vars v;
  Var& n = v.add("N", {VarType::Long});
  rep::Report r{.area = {0, 0, 8000, 9000},
                .details = {{.at = {.h = 200},
                             .controls = {{.var = "N", .pic = "@n6", .at = {1000, 0}, .font = {.size = 8},
                                           .just = rep::Just::Right}}}}};
  TestEngine e(r, v);
  e.open({});
  for (int value : {5, 12345}) {
    n.set(value);
    e.print(r.details[0]);
  }
  e.endPage();
  const page::Page& p = e.pages()[0];
  std::vector<int> rights;
  for (const page::Op& op : p.ops)
    if (op.kind == page::Op::Text) rights.push_back(op.x + text::width(op.font, op.text));
  ASSERT_EQ(rights.size(), 2u);
  EXPECT_NEAR(rights[0], rights[1], 2);
  EXPECT_NEAR(rights[1], 1000 + text::width({"Arial", 8}, "000000"), 2);
}

}  // namespace
}  // namespace vartu

namespace vartu {
namespace {

// "page N" and, for each text, its y on the page and the text.
std::vector<std::string> placed(const TestEngine& e) {
  std::vector<std::string> out;
  int n = 0;
  for (const page::Page& p : e.pages()) {
    out.push_back("page " + std::to_string(++n));
    for (const page::Op& op : p.ops)
      if (op.kind == page::Op::Text) out.push_back(std::to_string(op.y) + " " + op.text);
  }
  return out;
}

// One group break "g" on G around a detail of 300 showing ITEM, in an area
// 1000 high from y 1000; the page footer at 10000 shows the running sum of
// N and the count of groups, never reset.
struct Flow {
  rep::Band header{.name = "g.header", .at = {.h = 200}, .controls = {{.kind = Kind::Text, .text = "hdr", .at = {0, 0}}}};
  rep::Band footer{.name = "g.footer", .at = {.h = 200}, .controls = {{.kind = Kind::Text, .text = "ftr", .at = {0, 0}}}};
  rep::Band detail{.name = "detail", .at = {.h = 300}, .controls = {{.var = "ITEM", .pic = "@s10", .at = {0, 0}}}};
  bool pageAfter = false;

  rep::Report report() const {
    return {.area = {500, 1000, 7500, 1000},
            .footer = {.at = {500, 10000, 7500, 200},
                       .controls = {{.kind = Kind::Total, .var = "N", .pic = "@n5", .at = {0, 0}},
                                    {.kind = Kind::Total, .var = "ONE", .pic = "@n3", .at = {1000, 0}, .tally = "g"}}},
            .breaks = {{.name = "g", .var = "G", .header = header, .footer = footer, .details = {detail},
                        .pageAfter = pageAfter}}};
  }
};

struct Row {
  const char* group;
  const char* item;  // blank: the detail shows nothing
  int n;
};

std::vector<std::string> run(const Flow& flow, const std::vector<Row>& rows) {
  Vars v;
  Var& g = v.add("G", {VarType::CString, 5});
  Var& item = v.add("ITEM", {VarType::CString, 11});
  Var& n = v.add("N", {VarType::Long});
  v.add("ONE", {VarType::Long}).set(1);
  rep::Report r = flow.report();
  TestEngine e(r, v);
  e.open({});
  for (const Row& row : rows) {
    g.set(row.group), item.set(row.item), n.set(row.n);
    e.print(r.breaks[0].details[0]);
  }
  e.endGroups();
  e.finish();
  e.endPage();
  return placed(e);
}

// A page's foot holds what was printed up to the page's end: the band that
// moves on to the next page counts there, whether a detail or the header
// of a new group.
TEST(Engine, PageFooterTotalsHoldOnlyWhatThePagePrinted) {
  struct Case {
    const char* what;
    std::vector<Row> rows;
    std::vector<std::string> pages;
  } cases[] = {
      {"a detail moves on",
       {{"1", "a", 1}, {"1", "b", 2}, {"1", "c", 4}, {"1", "d", 8}},
       {"page 1", "1000 hdr", "1200 a", "1500 b", "10000 3", "10000 1",
        "page 2", "1000 c", "1300 d", "1600 ftr", "10000 15", "10000 1"}},
      {"a new group's header moves on",
       {{"1", "a", 1}, {"1", "b", 2}, {"2", "c", 4}},
       {"page 1", "1000 hdr", "1200 a", "1500 b", "1800 ftr", "10000 3", "10000 1",
        "page 2", "1000 hdr", "1200 c", "1500 ftr", "10000 7", "10000 2"}},
      {"the last detail fills the page exactly",
       {{"1", "a", 1}, {"1", "b", 2}, {"1", "c", 4}, {"1", "d", 8}, {"1", "e", 16}, {"1", "f", 32}},
       {"page 1", "1000 hdr", "1200 a", "1500 b", "10000 3", "10000 1",
        "page 2", "1000 c", "1300 d", "1600 e", "10000 31", "10000 1",
        "page 3", "1000 f", "1300 ftr", "10000 63", "10000 1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(Flow{}, c.rows), c.pages) << c.what;
}

// The layouts are drawn for the upright page. Turned, the page is 2500
// shorter: the flow ends that much higher and the page footer moves up with
// it, so no detail and no running total prints past the paper's edge.
TEST(Engine, LandscapeKeepsTheFlowAndThePageFooterOnThePaper) {
  struct Case {
    bool landscape;
    std::vector<std::string> pages;
  } cases[] = {
      {false,
       {"page 1", "1000 a", "2000 b", "3000 c", "4000 d", "5000 e", "6000 f", "7000 g", "8000 h", "10000 8"}},
      {true,
       {"page 1", "1000 a", "2000 b", "3000 c", "4000 d", "5000 e", "6000 f", "7500 6",  //
        "page 2", "1000 g", "2000 h", "7500 8"}},
  };
  for (const Case& c : cases) {
    Vars v;
    Var& item = v.add("ITEM", {VarType::CString, 11});
    v.add("N", {VarType::Long}).set(1);
    rep::Report r{.area = {0, 1000, 8000, 9000},
                  .footer = {.at = {0, 10000, 8000, 200},
                             .controls = {{.kind = Kind::Total, .var = "N", .pic = "@n5", .at = {0, 0}}}},
                  .details = {{.at = {.h = 1000}, .controls = {{.var = "ITEM", .pic = "@s10", .at = {0, 0}}}}}};
    TestEngine e(r, v);
    e.open({.landscape = c.landscape});
    for (const char* i : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
      item.set(i);
      e.print(r.details[0]);
    }
    e.finish();
    e.endPage();
    EXPECT_EQ(placed(e), c.pages) << (c.landscape ? "landscape" : "portrait");
  }
}

// A band that shows nothing never starts a page: at the end of a page it
// is dropped and the page ends there; before a page that a group asked for
// it waits at the top of that page, and is gone when nothing follows.
TEST(Engine, BandsThatShowNothingStartNoPage) {
  Flow spacer;  // the group footer is blank space, as between equipment
  spacer.footer = {.name = "g.footer", .at = {.h = 300}};
  Flow paged;
  paged.pageAfter = true;
  paged.header = {.name = "g.header", .at = {.h = 200}, .controls = {{.var = "G", .pic = "@s5", .at = {0, 0}}}};
  Flow summary;  // the details only feed the totals, as in a summary report
  summary.detail.controls[0].hidden = true;
  struct Case {
    const char* what;
    const Flow& flow;
    std::vector<Row> rows;
    std::vector<std::string> pages;
  } cases[] = {
      {"the last footer does not fit", spacer,
       {{"1", "a", 1}, {"1", "b", 2}},
       {"page 1", "1000 hdr", "1200 a", "1500 b", "10000 3", "10000 1"}},
      {"a footer at the page end leaves the next group to the next page", spacer,
       {{"1", "a", 1}, {"1", "b", 2}, {"2", "c", 4}},
       {"page 1", "1000 hdr", "1200 a", "1500 b", "10000 3", "10000 1",
        "page 2", "1000 hdr", "1200 c", "10000 7", "10000 2"}},
      {"a blank detail at the page end counts from the next page on", Flow{},
       {{"1", "a", 1}, {"1", "b", 2}, {"1", "", 4}, {"1", "d", 8}},
       {"page 1", "1000 hdr", "1200 a", "1500 b", "10000 3", "10000 1",
        "page 2", "1000 d", "1300 ftr", "10000 15", "10000 1"}},
      {"blank bands after one dropped at the page end are dropped too", spacer,
       {{"1", "a", 1}, {"1", "b", 2}, {"1", "", 4}, {"2", "c", 8}},
       {"page 1", "1000 hdr", "1200 a", "1500 b", "10000 3", "10000 1",
        "page 2", "1000 hdr", "1200 c", "10000 15", "10000 2"}},
      {"a blank header after a page break keeps its place on the new page", paged,
       {{"1", "a", 1}, {"", "b", 2}},
       {"page 1", "1000 1", "1200 a", "1500 ftr", "10000 1", "10000 1",
        "page 2", "1200 b", "1500 ftr", "10000 3", "10000 2"}},
      {"a blank first header keeps its place on the first page", paged,
       {{"", "a", 1}},
       {"page 1", "1200 a", "1500 ftr", "10000 1", "10000 1"}},
      {"details whose every control is hidden take no room, and still add up", summary,
       {{"1", "a", 1}, {"1", "b", 2}, {"1", "c", 4}, {"1", "d", 8}, {"2", "e", 16}},
       {"page 1", "1000 hdr", "1200 ftr", "1400 hdr", "1600 ftr", "10000 31", "10000 2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.flow, c.rows), c.pages) << c.what;
}

// A total may name the one detail band that adds it up: the lines printed
// under an equipment do not count as equipment.
TEST(Engine, TotalTalliedByADetailBandCountsOnlyThatBand) {
  Vars v;
  Var& n = v.add("N", {VarType::Long});
  Var& one = v.add("ONE", {VarType::Long});
  rep::Report r{.area = {0, 1000, 8000, 9000},
                .footer = {.at = {0, 10000, 8000, 200},
                           .controls = {{.kind = Kind::Total, .var = "ONE", .pic = "@n3", .at = {0, 0}, .tally = "own"},
                                        {.kind = Kind::Total, .var = "N", .pic = "@n5", .at = {1000, 0}, .tally = "own"},
                                        {.kind = Kind::Total, .var = "N", .pic = "@n5", .at = {2000, 0}}}},
                .details = {{.name = "own", .at = {.h = 200}, .controls = {{.var = "N", .pic = "@n5", .hidden = true}}},
                            {.name = "extra", .at = {.h = 200}, .controls = {{.kind = Kind::Text, .text = "+"}}}}};
  TestEngine e(r, v);
  e.open({});
  one.set(1);
  for (int value : {100, 10}) {
    n.set(value);
    e.print(r.details[0]);
    if (value == 100) e.print(r.details[1]);
  }
  e.endPage();
  EXPECT_EQ(texts(e), (std::vector<std::string>{"page 1", "+", "2", "110", "210"}));
  r.footer.controls[0].tally = "nowhere";
  EXPECT_THROW(ReportEngine(r, v), std::invalid_argument);
}

// What a detail band of one control printed: its texts and where each ends.
struct Printed {
  std::string text;
  int x = 0, right = 0;
};

std::vector<Printed> printedTexts(const TestEngine& e) {
  std::vector<Printed> out;
  for (const page::Page& p : e.pages())
    for (const page::Op& op : p.ops)
      if (op.kind == page::Op::Text) out.push_back({op.text, op.x, op.x + text::width(op.font, op.text)});
  return out;
}

// A figure too wide for its picture prints whole, with its grouping, and
// grows away from its justification; its export field is whole too.
TEST(Engine, FiguresTooWideForTheirPicturePrintWholeGrowingAwayFromTheirJustification) {
  const page::Font f8{"Arial", 8};
  struct Case {
    const char* pic;
    rep::Just just;
    int w;  // the control's width, or -1
    double value;
    const char* shown;
    const char* exported;
  } cases[] = {
      {"@n10", rep::Just::Right, -1, 123456789.0, "123,456,789", "000000123456789"},
      {"@n10", rep::Just::Right, 700, 12345678901.0, "12,345,678,901", "000012345678901"},
      {"@n10", rep::Just::Left, -1, 1234567890.0, "1,234,567,890", "000001234567890"},
      {"@n8.2", rep::Just::Center, 500, -123456.5, "-123,456.50", "-00000123456.50"},
      {"@n-9.2", rep::Just::Left, 300, 98765432.1, "98,765,432.10", "000098765432.10"},
      {"@N05", rep::Just::Left, -1, 1234567.0, "1234567", "1234567"},
      {"@n015", rep::Just::Left, -1, 1234567890123456.0, "1234567890123456", "1234567890123456"},
  };
  for (const Case& c : cases) {
    Vars v;
    v.add("N", {VarType::Real}).set(c.value);
    rep::Report r{.area = {0, 0, 8000, 9000},
                  .details = {{.at = {.h = 200},
                               .controls = {{.var = "N", .pic = c.pic, .at = {3000, 0, c.w, -1}, .font = {.size = 8},
                                             .just = c.just}}}}};
    TestEngine e(r, v);
    e.open({});
    e.print(r.details[0]);
    EXPECT_EQ(e.exportFields(r.details[0]), std::vector<std::string>{c.exported}) << c.pic;
    e.endPage();
    const std::vector<Printed> p = printedTexts(e);
    ASSERT_EQ(p.size(), 1u) << c.pic;
    EXPECT_EQ(p[0].text, c.shown) << c.pic;
    const int box = c.w > 0 ? c.w : text::width(f8, std::string(static_cast<size_t>(Picture::parse(c.pic).width), '0'));
    switch (c.just) {
      case rep::Just::Left: EXPECT_EQ(p[0].x, 3000) << c.pic; break;
      case rep::Just::Right: EXPECT_NEAR(p[0].right, 3000 + box, 1) << c.pic; break;
      case rep::Just::Center: EXPECT_NEAR(p[0].x + p[0].right, 2 * 3000 + box, 2) << c.pic; break;
    }
  }
}

// Where growing would run a figure into the control beside it or past the
// edge, it prints smaller in its place instead, every digit whole: two
// workshop totals side by side read as one number otherwise, and a grand
// total lost its last digit at the paper's edge.
TEST(Engine, FiguresWithoutRoomToGrowPrintSmallerApartFromTheirNeighbours) {
  const page::Font f9{"Arial", 9};
  struct Case {
    const char* what;
    std::vector<rep::Control> controls;
    std::vector<const char*> shown;  // by x
    std::vector<bool> smaller;
    const char* t = "";  // what the text value T holds
  } cases[] = {
      {"two left-set totals, the first too wide for its box",
       {{.kind = Kind::Total, .var = "A", .pic = "@n12", .at = {1000, 0, 823, 208}, .font = {.size = 9}},
        {.kind = Kind::Total, .var = "B", .pic = "@n12", .at = {1791, 0, 885, 208}, .font = {.size = 9}}},
       {"3,252,346,382", "4,716,228,933"},
       {true, false}},
      {"a left-set total at the area's right edge",
       {{.kind = Kind::Total, .var = "A", .pic = "@n10", .at = {7300, 0, 698, 208}, .font = {.size = 9}}},
       {"3,252,346,382"},
       {true}},
      {"a right-set figure that would grow into the caption before it",
       {{.kind = Kind::Text, .text = "Total", .at = {1000, 0, 500, 208}},
        {.var = "B", .pic = "@n8", .at = {1550, 0, 400, 208}, .font = {.size = 9}, .just = rep::Just::Right}},
       {"Total", "4,716,228,933"},
       {false, true}},
      {"a figure with room beside it grows and keeps its size",
       {{.kind = Kind::Total, .var = "A", .pic = "@n10", .at = {1000, 0, 500, 208}, .font = {.size = 9}}},
       {"3,252,346,382"},
       {false}},
      // A group's description with no box before its count: the count of
      // 2,000 equipment printed in size 4 as if the description were 255
      // characters long.
      {"a right-set figure after a blank text without a box grows into its room",
       {{.var = "T", .pic = "@s255", .at = {300, 0}, .font = {.size = 9}},
        {.var = "A", .pic = "@n4b", .at = {3979, 0}, .font = {.size = 9}, .just = rep::Just::Right}},
       {"3,252,346,382"},
       {false}},
      {"and up to the end of what such a text holds",
       {{.var = "T", .pic = "@s255", .at = {300, 0}, .font = {.size = 9}},
        {.var = "A", .pic = "@n4b", .at = {3979, 0}, .font = {.size = 9}, .just = rep::Just::Right}},
       {"Medellín,Volqueta", "3,252,346,382"},
       {false, false},
       "Medellín,Volqueta"},
      {"a text that reaches the figure leaves it only its own place",
       {{.var = "T", .pic = "@s255", .at = {300, 0}, .font = {.size = 9}},
        {.var = "A", .pic = "@n4b", .at = {2300, 0}, .font = {.size = 9}, .just = rep::Just::Right}},
       {"Medellín,Volqueta,Retroexcavador", "3,252,346,382"},
       {false, true},
       "Medellín,Volqueta,Retroexcavadora,Sección"},
  };
  for (const Case& c : cases) {
    Vars v;
    v.add("T", {VarType::CString, 256}).set(c.t);
    v.add("A", {VarType::Real}).set(3252346382.0);
    v.add("B", {VarType::Real}).set(4716228933.0);
    rep::Report r{.area = {0, 0, 8000, 9000}, .details = {{.at = {.h = 300}, .controls = c.controls}}};
    TestEngine e(r, v);
    e.open({});
    e.print(r.details[0]);
    e.endPage();
    std::vector<const page::Op*> ops;
    for (const page::Op& op : e.pages()[0].ops)
      if (op.kind == page::Op::Text) ops.push_back(&op);
    ASSERT_EQ(ops.size(), c.shown.size()) << c.what;
    int end = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
      const page::Op& op = *ops[i];
      EXPECT_EQ(op.text, c.shown[i]) << c.what;
      EXPECT_EQ(op.font.size < f9.size, c.smaller[i]) << c.what << ": " << op.text << " in " << op.font.size;
      EXPECT_GT(op.x, end) << c.what << ": " << op.text << " runs into the text before it";
      end = op.x + text::width(op.font, op.text);
      EXPECT_LE(end, 8000) << c.what << ": " << op.text << " passes the area's edge";
    }
  }
}

// The same figure on the next line has the room its own line leaves: after
// a long description it prints smaller, after a short one whole.
TEST(Engine, AFiguresRoomFollowsTheTextBeforeItFromLineToLine) {
  Vars v;
  Var& t = v.add("T", {VarType::CString, 256});
  v.add("A", {VarType::Real}).set(3252346382.0);
  rep::Report r{.area = {0, 0, 8000, 9000},
                .details = {{.at = {.h = 300},
                             .controls = {{.var = "T", .pic = "@s255", .at = {300, 0}, .font = {.size = 9}},
                                          {.var = "A", .pic = "@n4b", .at = {2300, 0}, .font = {.size = 9},
                                           .just = rep::Just::Right}}}}};
  TestEngine e(r, v);
  e.open({});
  for (const char* text : {"Medellín,Volqueta,Retroexcavadora,Sección", "Norte", "Medellín,Volqueta,Retroexcavadora"}) {
    t.set(text);
    e.print(r.details[0]);
  }
  e.endPage();
  std::map<int, int> sizeAt;  // by line: the page file keeps the texts of a font together
  for (const page::Op& op : e.pages()[0].ops)
    if (op.kind == page::Op::Text && op.text == "3,252,346,382") sizeAt[op.y] = op.font.size;
  std::vector<int> sizes;
  for (const auto& [y, size] : sizeAt) sizes.push_back(size);
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_LT(sizes[0], 9);
  EXPECT_EQ(sizes[1], 9);
  EXPECT_LT(sizes[2], 9);
}

// In the user's larger font two texts of a line may meet where the layout
// left them apart: two amounts read as one ("7,311,0002,201,870"), a
// number runs into the workshop's code. Where they would touch, a figure
// prints smaller keeping the edge it is set by, or moves, a blank of its
// font away; a text is cut a blank short. Texts closer than 1/25 of an em
// read as one; texts apart stay as they were.
TEST(Engine, TextsThatWouldTouchInTheChosenFontAreSetApart) {
  const page::Font f12{"Arial", 12};
  const int blank = text::width(f12, " ");
  // What happened to each text, against it printed alone.
  enum Fate { Same, Smaller, Moved, Cut };
  struct Case {
    const char* what;
    std::vector<rep::Control> controls;
    std::vector<Fate> fates;  // by x
  } cases[] = {
      {"two amounts whose boxes overlap",
       {{.var = "A", .pic = "@n12", .at = {1000, 0, 844, 208}}, {.var = "B", .pic = "@n12", .at = {1761, 0, 813, 208}}},
       {Same, Smaller}},
      {"a number set by its cell, then a code at its box's end",
       {{.var = "N", .pic = "@n6", .at = {104, 0, 500, 208}}, {.var = "T", .pic = "@s10", .at = {604, 0, 792, 208}}},
       {Moved, Same}},
      {"a date set from the left running into the text after it",
       {{.var = "D", .pic = "@d6.", .at = {1000, 0}}, {.kind = Kind::Text, .text = "al ", .at = {1771, 0}}},
       {Smaller, Same}},
      {"a caption ending where a date begins",
       {{.kind = Kind::Text, .text = "Para : ", .at = {1000, 0}},
        {.var = "D", .pic = "@d5.", .at = {1000 + text::width(f12, "Para :"), 0}}},
       {Same, Moved}},
      {"two captions that meet",
       {{.kind = Kind::Text, .text = "Turno", .at = {1000, 0, 417, 208}},
        {.kind = Kind::Text, .text = "Operador", .at = {1000 + text::width(f12, "Turno"), 0, 938, 208}}},
       {Cut, Same}},
      {"a value cut at its box that still reaches the next",
       {{.var = "T", .pic = "@s20", .at = {1000, 0, 1488, 208}}, {.kind = Kind::Text, .text = "Ana", .at = {900 + text::width(f12, "Martínez Restrepo"), 0}}},
       {Cut, Same}},
      // 6 thousandths read as a gap in 10 points, not in 12.
      {"a date too close to the text after it",
       {{.var = "D", .pic = "@d5.", .at = {1000, 0}},
        {.kind = Kind::Text, .text = "al ", .at = {1000 + text::width(f12, "17.11.24") + 6, 0}}},
       {Smaller, Same}},
      {"texts apart",
       {{.var = "N", .pic = "@n6", .at = {104, 0, 500, 208}},
        {.var = "T", .pic = "@s10", .at = {604 + 7, 0, 792, 208}}},
       {Same, Same}},
  };
  auto run = [&](const std::vector<rep::Control>& controls) {
    Fields v(true);
    v.values["A"] = Value::ofNumber(7311000.0);
    v.values["B"] = Value::ofNumber(2201870.0);
    v.values["N"] = Value::ofNumber(162.0);
    v.values["D"] = Value::ofNumber(dateFromYmd(2024, 11, 17), VarType::Date);
    v.values["T"] = Value::ofText(controls[0].pic == std::string("@s20") ? "Martínez Restrepo" : "TAL003");
    rep::Report r{.area = {0, 0, 8000, 9000}, .details = {{.at = {.h = 300}, .controls = controls}}};
    TestEngine e(r, v);
    e.open({.font = f12});
    e.print(r.details[0]);
    e.endPage();
    std::vector<page::Op> ops;
    for (const page::Op& op : e.pages()[0].ops)
      if (op.kind == page::Op::Text) ops.push_back(op);
    std::sort(ops.begin(), ops.end(), [](const page::Op& a, const page::Op& b) { return a.x < b.x; });
    return ops;
  };
  for (const Case& c : cases) {
    const std::vector<page::Op> ops = run(c.controls);
    ASSERT_EQ(ops.size(), 2u) << c.what;
    const int end = ops[0].x + text::width(ops[0].font, ops[0].text);
    if (c.fates[0] == Same && c.fates[1] == Same)
      EXPECT_GT(ops[1].x, end) << c.what;
    else
      EXPECT_GE(ops[1].x - end, blank) << c.what << ": \"" << ops[0].text << "\" ends at " << end << ", \""
                                       << ops[1].text << "\" starts at " << ops[1].x;
    for (size_t i = 0; i < 2; ++i) {
      // Printed alone, with nothing beside it.
      std::vector<rep::Control> lone = c.controls;
      std::sort(lone.begin(), lone.end(), [](const rep::Control& a, const rep::Control& b) { return a.at.x < b.at.x; });
      lone = {lone[i]};
      const page::Op alone = run(lone)[0];
      const page::Op& op = ops[i];
      const int right = op.x + text::width(op.font, op.text), aloneRight = alone.x + text::width(alone.font, alone.text);
      SCOPED_TRACE(std::string(c.what) + ": " + op.text);
      switch (c.fates[i]) {
        case Same:
          EXPECT_EQ(op.text, alone.text);
          EXPECT_EQ(op.x, alone.x);
          EXPECT_EQ(op.font.size, 12);
          break;
        case Smaller:
          EXPECT_EQ(op.text, alone.text);
          EXPECT_LT(op.font.size, 12);
          // the edge its place sets it by
          EXPECT_TRUE(op.x == alone.x || right == aloneRight) << op.x << " " << right << " / " << alone.x;
          break;
        case Moved:
          EXPECT_EQ(op.text, alone.text);
          EXPECT_EQ(op.font.size, 12);
          EXPECT_NE(op.x, alone.x);
          break;
        case Cut:
          EXPECT_EQ(op.x, alone.x);
          EXPECT_LT(op.text.size(), alone.text.size());
          EXPECT_EQ(alone.text.rfind(op.text, 0), 0u);
          break;
      }
    }
  }
}

// The page counter is never cut to its control's width either.
TEST(Engine, PageNumberPrintsWholeBeyondItsWidth) {
  Vars v;
  rep::Report r{.area = {500, 1000, 7500, 9000},
                .header = {.at = {500, 200, 7500, 700},
                           .controls = {{.kind = Kind::PageNo, .pic = "@pPágina  <<<#p", .at = {6000, 0, 100, 135}}}},
                .details = {{.at = {.h = 200}, .controls = {{.kind = Kind::Text, .text = "x", .at = {0, 0}}}}}};
  TestEngine e(r, v);
  e.open({});
  e.print(r.details[0]);
  e.endPage();
  EXPECT_EQ(texts(e), (std::vector<std::string>{"page 1", "Página     1", "x"}));
}

// A text ends before the next control on its line and within the printing
// area (cut there, a blank short of it); figures are never cut; the export
// keeps the whole value.
TEST(Engine, TextsStopBeforeTheNextControlOnTheirLineAndAtTheAreaEdge) {
  const std::string longText = "Transformador trifásico de 150 kVA #10 con su tablero";
  struct Case {
    const char* what;
    std::vector<rep::Control> after;  // besides the text at x 100
    int textW;                         // the text control's width, or -1
    int limit;                         // where the text must end, 0: whole
  } cases[] = {
      {"a value to its right", {{.var = "D", .pic = "@s10", .at = {1500, 0}}}, -1, 1500},
      {"a date to its right, lower but across its height", {{.var = "D", .pic = "@s10", .at = {2000, 100}}}, -1, 2000},
      {"a vertical rule", {{.kind = Kind::Line, .at = {1800, 0, 0, 200}}}, -1, 1800},
      {"a control on the next line", {{.var = "D", .pic = "@s10", .at = {1500, 250}}}, -1, 0},
      {"an underline", {{.kind = Kind::Line, .at = {1500, 150, 2000, 0}}}, -1, 0},
      {"a hidden control", {{.var = "D", .pic = "@s10", .at = {1500, 0}, .hidden = true}}, -1, 0},
      {"a control to its left", {{.var = "D", .pic = "@s10", .at = {0, 0}}}, -1, 0},
      {"the area's right edge", {}, -1, 2600},
      {"its own width first", {{.var = "D", .pic = "@s10", .at = {2000, 0}}}, 1200, 1300},
      {"a value keeps to its own width", {{.var = "D", .pic = "@s10", .at = {1000, 0}}}, 1200, 1300},
  };
  for (const Case& c : cases) {
    Vars v;
    v.add("T", {VarType::CString, 101}).set(longText);
    v.add("D", {VarType::CString, 11}).set("11.11.2026");
    rep::Band detail{.at = {.h = 250}, .controls = {{.var = "T", .pic = "@s100", .at = {100, 0, c.textW, -1}}}};
    for (const rep::Control& a : c.after) detail.controls.push_back(a);
    const int areaW = std::string(c.what) == "the area's right edge" ? 2600 : 7000;
    rep::Report r{.area = {0, 0, areaW, 9000}, .details = {detail}};
    TestEngine e(r, v);
    e.open({});
    e.print(r.details[0]);
    EXPECT_EQ(e.exportFields(r.details[0])[0], longText) << c.what;
    e.endPage();
    const std::vector<Printed> p = printedTexts(e);
    ASSERT_FALSE(p.empty()) << c.what;
    EXPECT_EQ(p[0].x, 100) << c.what;
    if (c.limit == 0) {
      EXPECT_EQ(p[0].text, longText) << c.what;
    } else {
      EXPECT_LE(p[0].right, c.limit) << c.what;
      EXPECT_GT(p[0].right, c.limit - 400) << c.what << ": cut no more than it must";
      EXPECT_EQ(longText.rfind(p[0].text, 0), 0u) << c.what << ": " << p[0].text;
    }
  }
  // A text placed past the area's edge shows nothing, a value cut to
  // nothing by its width as well.
  for (int w : {-1, 1}) {
    Vars v;
    v.add("T", {VarType::CString, 11}).set("texto");
    rep::Report r{.area = {0, 0, 2000, 9000},
                  .details = {{.at = {.h = 250}, .controls = {{.var = "T", .pic = "@s10", .at = {2500, 0, w, -1}}}}}};
    TestEngine e(r, v);
    e.open({});
    e.print(r.details[0]);
    e.endPage();
    EXPECT_TRUE(printedTexts(e).empty()) << w;
  }
  // A figure standing where a text would be cut is shown whole.
  Vars v;
  v.add("N", {VarType::Real}).set(1234567.0);
  v.add("D", {VarType::CString, 11}).set("x");
  rep::Report r{.area = {0, 0, 2000, 9000},
                .details = {{.at = {.h = 250},
                             .controls = {{.var = "N", .pic = "@n12", .at = {1500, 0}},
                                          {.var = "D", .pic = "@s1", .at = {1600, 0}}}}}};
  TestEngine e(r, v);
  e.open({});
  e.print(r.details[0]);
  e.endPage();
  EXPECT_EQ(printedTexts(e)[0].text, "1,234,567");
}

// The blanks a number pads with are set one digit wide: every number of a
// left-set picture ends where its widest figure does, the widest at the
// control's x; texts keep their blanks as they are.
TEST(Engine, NumbersOfOnePictureEndAtOneX) {
  const page::Font f8{"Arial", 8};
  struct Case {
    const char* pic;
    std::vector<double> values;
    const char* widest;
  } cases[] = {
      {"@n8.2", {3, 38, 1234.5, -12.25, 0.5}, "9,999.99"},
      {"@n10", {1, 12345, 99999999, -5}, "99,999,999"},
      {"@n-13b", {7, 1234567890, 0.0}, "9,999,999,999"},
      {"@n6.1", {2.25, 999.9}, "999.9"},
  };
  for (const Case& c : cases) {
    Vars v;
    Var& n = v.add("N", {VarType::Real});
    rep::Report r{.area = {0, 0, 8000, 9000},
                  .details = {{.at = {.h = 200}, .controls = {{.var = "N", .pic = c.pic, .at = {1000, 0}, .font = {.size = 8}}}}}};
    TestEngine e(r, v);
    e.open({});
    for (double x : c.values) {
      n.set(x);
      e.print(r.details[0]);
    }
    e.endPage();
    const Picture pic = Picture::parse(c.pic);
    const int cell = text::width(f8, c.widest) +
                     (pic.width - static_cast<int>(std::string(c.widest).size())) * text::width(f8, "0");
    for (const Printed& p : printedTexts(e)) {
      EXPECT_EQ(p.text.find(' '), std::string::npos) << c.pic << " '" << p.text << "'";
      EXPECT_NEAR(p.right, 1000 + cell, 1) << c.pic << " " << p.text;
    }
  }
  // A text with blanks of its own keeps them.
  Vars v;
  v.add("T", {VarType::CString, 11}).set("  ab");
  rep::Report r{.area = {0, 0, 8000, 9000},
                .details = {{.at = {.h = 200}, .controls = {{.var = "T", .pic = "@s6", .at = {1000, 0}}}}}};
  TestEngine e(r, v);
  e.open({});
  e.print(r.details[0]);
  e.endPage();
  EXPECT_EQ(printedTexts(e)[0].text, "  ab");
}

// A heading is shown whole though its width is narrower than the text in
// its font; one that runs into the next control is what textsNotWhole names.
TEST(Engine, HeadingsPrintWholeAndTheLayoutCheckNamesThoseWithoutRoom) {
  const rep::FontSpec heading{.size = 9, .bold = true};
  Vars v;
  rep::Report r{.area = {200, 1000, 8000, 9000},
                .header = {.at = {200, 200, 8000, 800},
                           .controls = {{.kind = Kind::Text, .text = "Fecha", .at = {3646, 500, 344, 208}, .font = heading},
                                        {.kind = Kind::Text, .text = "Valor", .at = {5010, 500, 688, 208}, .font = heading},
                                        {.kind = Kind::Text, .text = "Descripción larga", .at = {6000, 500, 400, 208},
                                         .font = heading},
                                        {.kind = Kind::Text, .text = "Hasta", .at = {6600, 500}, .font = heading},
                                        {.kind = Kind::Text, .text = "---- Fechas --------------------------------------------------"
                                                 "------------------------------------------------------------",  // cut in its dashes
                                         .at = {1000, 500}, .font = heading}}},
                .details = {{.at = {.h = 200}, .controls = {{.kind = Kind::Text, .text = "x", .at = {0, 0}}}}}};
  TestEngine e(r, v);
  e.open({});
  EXPECT_EQ(e.textsNotWhole(), std::vector<const rep::Control*>{&r.header.controls[2]});
  e.print(r.details[0]);
  e.endPage();
  const std::vector<std::string> t = texts(e);
  // In reading order: the dashes at the left first.
  ASSERT_GE(t.size(), 5u);
  EXPECT_EQ(t[1].rfind("---- Fechas ---", 0), 0u);
  EXPECT_EQ(t[2], "Fecha");
  EXPECT_EQ(t[3], "Valor");
  EXPECT_EQ(std::string("Descripción larga").rfind(t[4], 0), 0u);
  EXPECT_LT(t[4].size(), std::string("Descripción larga").size());
}

}  // namespace
}  // namespace vartu
