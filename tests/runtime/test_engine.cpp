// The layout engine: breaks, totals, pagination, hidden controls, fonts,
// export fields — testable through the page dump without a database.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "vartu/runtime/engine.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/text.h"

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

// Reads the pages back from the files the engine saved, so a test has to call endPage first for
// its last page to be included.
std::string dumpAll(const ReportEngine& e) {
  std::string s;
  int n = 0;
  for (auto& p : e.pages()) s += page::dump(page::readWmf(p), ++n);
  return s;
}

// Only the texts, one a line, in page order.
std::vector<std::string> texts(const ReportEngine& e) {
  std::vector<std::string> out;
  std::istringstream in(dumpAll(e));
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("page ", 0) == 0) out.push_back(l);
    // A text line quotes the font name as well as the text, so the search runs from the end.
    // Quotes inside a text are dumped with a backslash before them and do not match a space
    // followed by a quote.
    size_t q = l.rfind(" \"");
    // For a line ending in 10 "i1" of 24 characters, q is 19: the text starts at 21, past the
    // space and the quote, and is 24 - 19 - 3 = 2 long, without the closing quote.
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
  ReportEngine e(r, v);
  e.open({});
  const rep::Band& d = r.breaks[0].inner[0].details[0];
  // The values of n are powers of two, so each total shows exactly which rows went into it. The
  // last row changes A but keeps B at "y": the inner group must still close and reopen, because
  // the outer one does.
  struct Row { const char *a, *b, *item; int n; } rows[] = {
      {"1", "x", "i1", 1}, {"1", "x", "i2", 2}, {"1", "y", "i3", 4}, {"2", "y", "i4", 8}};
  for (const Row& row : rows) {
    // All variables are set before print, which notices the change of group from them. The footers
    // it then prints still total the rows before this one: "ftr B" shows 1 + 2 = 3 although N is
    // already 4.
    a.set(row.a), b.set(row.b), item.set(row.item), n.set(row.n);
    e.print(d);
  }
  // No further row comes to close the last groups, so endGroups prints their footers; it has to
  // run before endPage completes the page.
  e.endGroups();
  e.endPage();
  // The outer footer shows its own total and then the running one: 7 and 7 for the first group, 8
  // and 15 for the second.
  EXPECT_EQ(texts(e), (std::vector<std::string>{
                          "page 1", "Página     1", "hdr A", "hdr B", "i1", "i2", "ftr B", "    3", "hdr B", "i3",
                          "ftr B", "    4", "ftr A", "    7", "    7", "hdr A", "hdr B", "i4", "ftr B", "    8",
                          "ftr A", "    8", "   15"}));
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
  // The total has both a tally and a reset: it adds ONE once for each "inner" group and starts
  // again with each "outer" group.
  rep::Break outer{.name = "outer", .var = "A",
                   .footer = {.at = {.h = 200},
                              .controls = {{.kind = Kind::Total, .var = "ONE", .pic = "@n3", .at = {0, 0},
                                            .reset = "outer", .tally = "inner"}}},
                   .inner = {inner}};
  rep::Report r{.area = {500, 1000, 7500, 9000}, .breaks = {outer}};
  ReportEngine e(r, v);
  e.open({});
  // Groups x (3 details, counted), y (counted 0), z (counted) under "1"; w under "2".
  struct Row { const char *a, *b; int one; } rows[] = {
      {"1", "x", 1}, {"1", "x", 1}, {"1", "x", 1}, {"1", "y", 0}, {"1", "z", 1}, {"2", "w", 1}};
  for (const Row& row : rows) {
    // ITEM repeats the group's letter, so the output shows which group each detail belongs to.
    a.set(row.a), b.set(row.b), one.set(row.one), item.set(row.b);
    e.print(r.breaks[0].inner[0].details[0]);
  }
  e.endGroups();
  e.endPage();
  // Group "1" gives x 1 + y 0 + z 1 = 2; adding on every detail would give 4. Group "2" starts
  // afresh and gives 1.
  EXPECT_EQ(texts(e), (std::vector<std::string>{"page 1", "x", "x", "x", "y", "z", "  2", "w", "  1"}));
}

TEST(Engine, GroupWithoutPrintedDetailPrintsNothing) {
  Vars v;
  // The variables are never set here, but the engine looks up every name when it is built and
  // would throw if one were absent.
  v.add("A", {VarType::CString, 5});
  v.add("B", {VarType::CString, 5});
  v.add("ITEM", {VarType::CString, 11});
  v.add("N", {VarType::Long});
  rep::Report r = nested();
  ReportEngine e(r, v);
  e.open({});
  // Opening the report has printed the page header but no group header, as those wait for a first
  // detail. With no group open, there is no footer to print either.
  e.endGroups();
  e.finish();
  e.endPage();
  EXPECT_EQ(texts(e), (std::vector<std::string>{"page 1", "Página     1"}));
}

TEST(Engine, BandsThatDoNotFitStartANewPageWithItsHeader) {
  Vars v;
  Var& item = v.add("ITEM", {VarType::CString, 11});
  // The page footer stands at 10000, below the area that runs from 1000 to 2000, so it takes no
  // room from the details.
  rep::Report r{.area = {500, 1000, 7500, 1000},
                .header = {.at = {500, 200, 7500, 700},
                           .controls = {{.kind = Kind::PageNo, .pic = "@pPágina  <<<#p", .at = {6000, 0}}}},
                .footer = {.at = {500, 10000, 7500, 200}, .controls = {{.kind = Kind::Text, .text = "pie", .at = {0, 0}}}},
                .details = {{.at = {.h = 300}, .controls = {{.var = "ITEM", .pic = "@s10", .at = {0, 0}}}}}};
  ReportEngine e(r, v);
  e.open({});
  // Three bands use 900 of the 1000; a fourth would need 1200 and moves to the next page. Seven
  // rows thus fill two pages and leave one row on a third, whose footer comes with endPage.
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

// Pages are saved behind the layout: a page that cannot be written still
// fails the run, at a later hand-over or at the end, and no page after it is
// written.
TEST(Engine, APageThatCannotBeWrittenFailsTheRunLater) {
  Vars v;
  Var& item = v.add("ITEM", {VarType::CString, 11});
  rep::Report r{.area = {500, 1000, 7500, 1000},
                .details = {{.at = {.h = 300}, .controls = {{.var = "ITEM", .pic = "@s10", .at = {0, 0}}}}}};
  ReportEngine e(r, v);
  e.open({});
  for (int i = 1; i <= 4; ++i) {
    item.set("r" + std::to_string(i));
    e.print(r.details[0]);
  }
  e.endPage();  // r1-r3, then r4 on a page of its own, both written
  ASSERT_EQ(e.pages().size(), 2u);
  // The folder is taken from a saved page's path. Removing it makes every later save into it fail.
  const std::filesystem::path dir = std::filesystem::path(e.pages()[0]).parent_path();
  std::filesystem::remove_all(dir);
  // The whole loop is inside the check because the error may surface at any of the prints or only
  // at endPage. The 26 rows, at three a page, make nine pages, enough for several hand-overs after
  // the first failure.
  EXPECT_THROW(
      {
        for (int i = 5; i <= 30; ++i) {
          item.set("r" + std::to_string(i));
          e.print(r.details[0]);
        }
        e.endPage();
      },
      page::IoError);
  // The folder must not come back: neither the failed save nor a later page may create it again.
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(Engine, BandsInTheAreaKeepTheirOwnXOffsetEvenWhenNegative) {
  Vars v;
  Var& item = v.add("ITEM", {VarType::CString, 11});
  // The second number, 10, is a gap above the band, and the control stands 300 to the right of the
  // band's own left edge.
  auto band = [](int x) {
    return rep::Band{.at = {x, 10, 8156, 300}, .controls = {{.var = "ITEM", .pic = "@s10", .at = {300, 0}}}};
  };
  rep::Report r{.area = {500, 1000, 7500, 9000}, .details = {band(-167), band(40), {.at = {.h = 300}, .controls = {{.var = "ITEM", .pic = "@s10", .at = {300, 0}}}}}};
  ReportEngine e(r, v);
  e.open({});
  for (const rep::Band& d : r.details) {
    item.set("x");
    e.print(d);
  }
  e.endPage();
  // Across: 500 - 167 + 300 = 633, 500 + 40 + 300 = 840 and 500 + 300 = 800. Down: the first band
  // starts at 1000 + 10, the second at 1010 + 300 + 10 = 1320, and the third, without a gap, at
  // 1620.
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
  // The total names no reset, so it runs over the whole report. It stands in the page footer,
  // which is printed at endPage, after both details have been added.
  r.footer = {.at = {0, 10000, 8000, 200}, .controls = {{.kind = Kind::Total, .var = "N", .pic = "@n8.2", .at = {0, 0}}}};
  ReportEngine e(r, v);
  e.open({});
  n.set(1.25);
  e.print(r.details[0]);
  n.set(2.5);
  e.print(r.details[0]);
  e.endPage();
  // 1.25 + 2.5 = 3.75, set to the right in the eight characters of @n8.2. The details themselves
  // leave no text.
  EXPECT_EQ(texts(e), (std::vector<std::string>{"page 1", "    3.75"}));
}

TEST(Engine, ChosenFontReachesEveryControlIncludingTheHeader) {
  Vars v;
  rep::Report r{.area = {0, 1000, 8000, 9000},
                .header = {.at = {0, 0, 8000, 900},
                           .controls = {{.kind = Kind::Text, .text = "Título", .at = {100, 100}, .font = {.size = 9, .bold = true}}}},
                .details = {{.at = {.h = 200}, .controls = {{.kind = Kind::Text, .text = "x", .at = {0, 0}}}}}};
  ReportEngine e(r, v);
  // The font given at opening replaces a control's font as a whole, not just its face: the title
  // asks for 9 points bold and must come out at 12 points and not bold.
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
  ReportEngine e(r, v);
  e.open({.landscape = true});
  e.print(r.details[0]);
  e.endPage();
  page::Page p = page::readWmf(e.pages()[0]);
  // Page units are thousandths of an inch, so this is a letter sheet, 11 by 8.5 inches, lying on
  // its side.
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
  ReportEngine e(r, v);
  e.open({});
  const std::string text = "uno dos tres cuatro cinco seis siete ocho nueve diez";
  auto small = e.breakLines(r.details[0].controls[0], text);
  auto big = e.breakLines(r.details[0].controls[1], text);
  ASSERT_GT(small.size(), 1u);
  EXPECT_GT(big.size(), small.size());
  // The first control names no font, so its lines are measured in the default, Arial at 10 points.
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
  ReportEngine e(r, v);
  e.open({});
  for (int value : {5, 12345}) {
    n.set(value);
    e.print(r.details[0]);
  }
  e.endPage();
  page::Page p = page::readWmf(e.pages()[0]);
  std::vector<int> rights;
  // Each text's right edge is its left position plus its measured width. The report has no header
  // or footer, so the two values are the only texts on the page.
  for (const page::Op& op : p.ops)
    if (op.kind == page::Op::Text) rights.push_back(op.x + text::width(op.font, op.text));
  ASSERT_EQ(rights.size(), 2u);
  // Positions and widths are whole thousandths of an inch, so rounding may move an edge slightly;
  // 2 units are allowed for it. The common edge lies at 1000 plus the width of six zeros in the
  // control's font.
  EXPECT_NEAR(rights[0], rights[1], 2);
  EXPECT_NEAR(rights[1], 1000 + text::width({"Arial", 8}, "000000"), 2);
}

}  // namespace
}  // namespace vartu
