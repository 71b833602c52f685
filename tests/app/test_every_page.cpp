// Every report on the scaled demo, read back from its page dump, against
// the rules every printed page keeps. The reports run once for the suite,
// with the criteria their windows would leave; each rule is a test of its
// own over the same pages, naming the report and the page it finds at fault.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "demo_criteria.h"
#include "shell.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/text.h"

namespace {

using vartu::test::criteria;
using vartu::test::sh;
using vartu::test::vartu;
namespace page = vartu::page;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// One report's run: its printing area as the page bundle's manifest gives
// it, and what each page draws, as its dump shows it.
struct ReportPages {
  std::string report;
  Rect area;
  int paperWidth = 8500, paperHeight = 11000;  // upright
  bool landscape = false;  // turned, the flow ends as much higher as the page is shorter
  std::vector<page::Page> pages;

  int areaBottom() const { return area.y + area.h - (landscape ? paperHeight - paperWidth : 0); }
  int pageHeight() const { return landscape ? paperWidth : paperHeight; }
  int pageWidth() const { return landscape ? paperHeight : paperWidth; }
  bool inArea(const page::Op& op) const { return op.y >= area.y && op.y < areaBottom(); }
  bool belowArea(const page::Op& op) const { return op.y >= areaBottom(); }
  std::string where(size_t page) const {
    return report + (landscape ? " (apaisado)" : "") + " page " + std::to_string(page + 1);
  }
};

// A quoted text of the dump from `at` on (the opening quote); `at` ends
// past the closing one.
std::string unquote(const std::string& line, size_t& at) {
  std::string out;
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] == '\\' && at + 1 < line.size()) ++at;
    out.push_back(line[at]);
  }
  ++at;
  return out;
}

// "text X Y "FACE" SIZE [bold] [italic] "content"", "line X Y DX DY",
// "image X Y W H", each page opened by "page N".
std::vector<page::Page> readDump(const std::string& path) {
  std::vector<page::Page> pages;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "page") {
      pages.emplace_back();
      continue;
    }
    if (pages.empty()) continue;
    page::Op op;
    words >> op.x >> op.y;
    if (kind == "line" || kind == "image") {
      op.kind = kind == "line" ? page::Op::Line : page::Op::Image;
      words >> op.w >> op.h;
    } else if (kind == "text") {
      size_t at = line.find('"');
      op.font.face = unquote(line, at);
      std::istringstream rest(line.substr(at));
      rest >> op.font.size;
      std::string word;
      while (rest >> word && word[0] != '"') {
        op.font.bold |= word == "bold";
        op.font.italic |= word == "italic";
      }
      at = line.find('"', at + 1);
      op.text = unquote(line, at);
    } else {
      continue;
    }
    pages.back().ops.push_back(op);
  }
  return pages;
}

// The first AT(x,y,w,h) of the manifest: the report's printing area.
std::optional<Rect> manifestArea(const std::string& path) {
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  std::smatch m;
  if (!std::regex_search(first, m, std::regex(R"(#REPORT,AT\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\))"))) return std::nullopt;
  return Rect{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

// The paper's upright width and height from the manifest's PAPER(...):
// letter unless the report names its own size.
std::pair<int, int> manifestPaper(const std::string& path) {
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  std::smatch m;
  if (std::regex_search(first, m, std::regex(R"(PAPER\(PAPER:USER,(\d+),(\d+)\))")))
    return {std::stoi(m[1]), std::stoi(m[2])};
  return {8500, 11000};
}

// A printed figure in hundredths ("1,234.50" is 123450), nothing when the
// text is no figure.
std::optional<int64_t> figure(const std::string& text) {
  static const std::regex number(R"(\s*(-?)([0-9]{1,3}(?:,[0-9]{3})*|[0-9]+)(?:\.([0-9]{1,2}))?\s*)");
  std::smatch m;
  if (!std::regex_match(text, m, number)) return std::nullopt;
  std::string digits = m[2];
  std::erase(digits, ',');
  std::string cents = m[3];
  cents.resize(2, '0');
  int64_t v = std::stoll(digits) * 100 + std::stoll(cents);
  return m[1].length() ? -v : v;
}

class EveryPage : public ::testing::Test {
 protected:
  // The reports on the demo at the scale of a large site: every report has
  // several pages to break, in a couple of seconds for all of them.
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    runs = new std::vector<ReportPages>;
    const std::string base = dir->path().toStdString();
    const std::string db = base + "/demo.sqlite";
    ASSERT_EQ(sh(vartu() + " demo-db " + db + " --scale 2000").status, 0);
    std::istringstream entries(sh(vartu() + " entries 2>/dev/null").out);
    std::vector<std::string> reports;
    for (std::string l; std::getline(entries, l);) {
      std::string name = l.substr(0, l.find('\t'));
      if (name.rfind("VARTU:RPT", 0) == 0) reports.push_back(name.substr(6));
    }
    ASSERT_EQ(reports.size(), 36u);
    // And turned, those whose page foot carries running totals and the
    // catalogue with its groups.
    const std::vector<std::string> turned = {"RPTMAQ", "RPTNRPMAQCOSTOS", "RPTNRPPROCOSTOS", "RPTGRAINSMSID"};
    for (size_t i = 0; i < reports.size() + turned.size(); ++i) {
      const bool landscape = i >= reports.size();
      ReportPages run{.report = landscape ? turned[i - reports.size()] : reports[i], .landscape = landscape};
      const std::string out = base + "/" + run.report + (landscape ? "-apaisado" : "");
      auto r = sh(vartu() + " run " + run.report + " --db " + db + " --dest MetaFile --tmpfile " + out +
                  criteria(run.report) + (landscape ? " --set CTX:LANDSCAPE=1" : "") + " --preview dump=" + out +
                  ".dump");
      ASSERT_EQ(r.status, 0) << run.report << ": " << r.out;
      auto area = manifestArea(out + ".wsy");
      ASSERT_TRUE(area) << run.report << ": no printing area in its manifest";
      run.area = *area;
      std::tie(run.paperWidth, run.paperHeight) = manifestPaper(out + ".wsy");
      run.pages = readDump(out + ".dump");
      runs->push_back(std::move(run));
    }
  }
  static void TearDownTestSuite() {
    delete runs;
    delete dir;
  }
  static QTemporaryDir* dir;
  static std::vector<ReportPages>* runs;
};
QTemporaryDir* EveryPage::dir = nullptr;
std::vector<ReportPages>* EveryPage::runs = nullptr;

// A page is started only for something to print in its area: a page with
// its header (and foot) alone is a page too many.
TEST_F(EveryPage, NoPageHoldsOnlyItsHeader) {
  for (const ReportPages& run : *runs) {
    EXPECT_FALSE(run.pages.empty()) << run.report;
    for (size_t p = 0; p < run.pages.size(); ++p) {
      bool printed = false;
      for (const page::Op& op : run.pages[p].ops) printed |= run.inArea(op);
      EXPECT_TRUE(printed) << run.where(p) << " holds only its header";
    }
  }
}

// The running totals at the foot of a page, and the detail lines they add
// up: a detail line is where a text starts at `keyX` in the area; a figure
// is the text in its column [x0, x1), `dy` below the key for a detail; a
// count counts the detail lines.
struct Column {
  int x0, x1;
  int dy = 0;
  bool count = false;
};
struct RunningTotals {
  const char* report;
  int keyX;
  std::vector<Column> columns;
};
const RunningTotals kRunningTotals[] = {
    // Equipment count and value.
    {"RPTMAQ", 385, {{4000, 4800, 0, true}, {4800, 6000}}},
    // Real labour, materials and their sum, each under its column; the key
    // is the return date, a text of fixed width that every detail prints.
    {"RPTNRPMAQCOSTOS", 3468, {{5800, 6600}, {6600, 7500}, {7500, 8400}}},
    {"RPTNRPPROCOSTOS", 3562, {{5900, 6700}, {6700, 7600}, {7600, 8400}}},
};

// Each figure at a page's foot holds the details printed up to that page's
// end, no more and no fewer; a figure the rules above do not know fails.
TEST_F(EveryPage, EveryPageFootersRunningTotalHoldsTheDetailsPrintedUpToIt) {
  for (const ReportPages& run : *runs) {
    const RunningTotals* totals = nullptr;
    for (const RunningTotals& t : kRunningTotals)
      if (run.report == t.report) totals = &t;
    const size_t columns = totals ? totals->columns.size() : 0;
    std::vector<int64_t> sum(columns, 0);
    size_t compared = 0;
    for (size_t p = 0; p < run.pages.size(); ++p) {
      const std::vector<page::Op>& ops = run.pages[p].ops;
      // What this page's details add.
      for (const page::Op& key : ops) {
        if (!totals || key.kind != page::Op::Text || key.x != totals->keyX || !run.inArea(key)) continue;
        for (size_t c = 0; c < columns; ++c) {
          const Column& col = totals->columns[c];
          if (col.count) {
            sum[c] += 100;
            continue;
          }
          std::vector<int64_t> found;
          for (const page::Op& op : ops)
            if (op.kind == page::Op::Text && op.y == key.y + col.dy && op.x >= col.x0 && op.x < col.x1)
              if (auto v = figure(op.text)) found.push_back(*v);
          ASSERT_EQ(found.size(), 1u) << run.where(p) << ": the detail at y " << key.y << " has no one figure in "
                                      << col.x0 << "-" << col.x1;
          sum[c] += found[0];
        }
      }
      // What its foot says.
      for (const page::Op& op : ops) {
        if (op.kind != page::Op::Text || !run.belowArea(op)) continue;
        auto v = figure(op.text);
        if (!v) continue;
        size_t c = 0;
        while (c < columns && !(op.x >= totals->columns[c].x0 && op.x < totals->columns[c].x1)) ++c;
        ASSERT_LT(c, columns) << run.where(p) << ": a figure at the foot that no rule knows: \"" << op.text
                              << "\" at x " << op.x;
        EXPECT_EQ(*v, sum[c]) << run.where(p) << ": the foot's figure at x " << op.x << " says \"" << op.text
                              << "\", the details printed up to it give " << sum[c] / 100;
        ++compared;
      }
    }
    if (totals) {
      EXPECT_GT(compared, run.pages.size()) << run.report << ": its foot's totals were not found";
    }
  }
}

// Where a text's ink may be: from its x as wide as it sets, as high as
// its font.
struct Box {
  int x0, x1, y0, y1;
};
Box boxOf(const page::Op& op) {
  return {op.x, op.x + vartu::text::width(op.font, op.text), op.y, op.y + vartu::text::height(op.font)};
}
bool shows(const page::Op& op) {
  return op.kind == page::Op::Text && op.text.find_first_not_of(' ') != std::string::npos;
}

// No text prints over another: a text ends before the next one on its line.
TEST_F(EveryPage, NoTwoTextsOverlap) {
  for (const ReportPages& run : *runs)
    for (size_t p = 0; p < run.pages.size(); ++p) {
      const std::vector<page::Op>& ops = run.pages[p].ops;
      std::vector<std::pair<Box, const page::Op*>> texts;
      for (const page::Op& op : ops)
        if (shows(op)) texts.emplace_back(boxOf(op), &op);
      for (size_t a = 0; a < texts.size(); ++a)
        for (size_t b = a + 1; b < texts.size(); ++b) {
          const Box &u = texts[a].first, &v = texts[b].first;
          if (std::max(u.x0, v.x0) < std::min(u.x1, v.x1) && std::max(u.y0, v.y0) < std::min(u.y1, v.y1))
            ADD_FAILURE() << run.where(p) << ": \"" << texts[a].second->text << "\" at " << u.x0 << "," << u.y0
                          << " and \"" << texts[b].second->text << "\" at " << v.x0 << "," << v.y0 << " overlap";
        }
    }
}

// No text runs past the printing area's right edge; the page's header and
// foot, above and below it, stay on the paper.
TEST_F(EveryPage, NoTextPassesThePrintingArea) {
  for (const ReportPages& run : *runs)
    for (size_t p = 0; p < run.pages.size(); ++p)
      for (const page::Op& op : run.pages[p].ops) {
        if (!shows(op)) continue;
        const int edge = run.inArea(op) ? run.area.x + run.area.w : run.pageWidth();
        const int right = boxOf(op).x1;
        EXPECT_LE(right, edge) << run.where(p) << ": \"" << op.text << "\" at " << op.x << "," << op.y << " ends at "
                               << right << ", past " << (run.inArea(op) ? "the printing area" : "the paper");
      }
}

// Nothing prints below the paper's foot, turned or upright.
TEST_F(EveryPage, NoTextPassesThePapersFoot) {
  for (const ReportPages& run : *runs)
    for (size_t p = 0; p < run.pages.size(); ++p)
      for (const page::Op& op : run.pages[p].ops) {
        if (!shows(op)) continue;
        EXPECT_LE(boxOf(op).y1, run.pageHeight())
            << run.where(p) << ": \"" << op.text << "\" at " << op.x << "," << op.y << " is past the paper's foot";
      }
}

// Every figure shows: no text is a hash fill in place of a number.
TEST_F(EveryPage, NoFigureIsHidden) {
  for (const ReportPages& run : *runs)
    for (size_t p = 0; p < run.pages.size(); ++p)
      for (const page::Op& op : run.pages[p].ops) {
        const bool hashed = op.text.find("##") != std::string::npos || op.text == "#";
        EXPECT_FALSE(op.kind == page::Op::Text && hashed)
            << run.where(p) << ": \"" << op.text << "\" at " << op.x << "," << op.y;
      }
}

}  // namespace
