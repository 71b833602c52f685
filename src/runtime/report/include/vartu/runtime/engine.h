#pragma once
// Lays out a report structure into pages: bands flow through the printing
// area, breaks print their group headers and footers, totals add up, and
// each finished page is handed at once to the run's page sink (page files,
// by default), so memory stays flat however long the report is.
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "vartu/runtime/export.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/page_sink.h"
#include "vartu/runtime/picture.h"
#include "vartu/runtime/report.h"
#include "vartu/runtime/value.h"

namespace vartu {

// Resolves the variable names that controls and breaks bind.
class VARTU_RUNTIME_API Binder {
 public:
  virtual ~Binder();
  // Nothing when the name is unknown.
  virtual std::optional<Getter> bind(const std::string& name) = 0;
  // Where the value `bind` reads lies, for reading it in place on the
  // thread that bound it (a record buffer's field): the layout compares,
  // formats and adds up a row's values without copying each. Nothing where
  // a value has no such place (a guarded variable): it is read through
  // `bind`'s getter.
  virtual std::function<const Value*()> peek(const std::string& name);
};

struct EngineOptions {
  bool landscape = false;
  std::optional<page::Font> font;  // every control takes it when set
  std::string logoFile;            // replaces the built-in logo when it exists
  std::function<std::string(const std::string&)> translate;  // literal texts, when set
};

class VARTU_RUNTIME_API ReportEngine {
 public:
  // Throws std::invalid_argument naming a variable the binder does not know.
  ReportEngine(const rep::Report& report, Binder& binder);
  ~ReportEngine();
  ReportEngine(const ReportEngine&) = delete;
  ReportEngine& operator=(const ReportEngine&) = delete;

  // Finished pages go to `sink`, which outlives the engine's use of it.
  // Throws page::IoError when the sink cannot keep pages.
  void open(const EngineOptions& options, PageSink& sink);
  bool isOpen() const { return open_; }

  // Prints a detail band with the breaks that enclose it. Throws
  // page::IoError when a page could not be kept (the failure of an earlier
  // page, found as the next one is handed over).
  void print(const rep::Band& detail);
  // Closes every open group (footers, innermost first).
  void endGroups();
  // Ends the current page, if one is started, and waits until the sink has
  // kept every page. Throws page::IoError when one could not be.
  void endPage();
  // At the end of a completed report: a report that printed nothing still
  // gives its page when its page header or footer has something to print.
  void finish();
  // The run is dropped: the page under way and those the sink has not
  // kept yet are lost.
  void cancel();

  // Pages begun so far.
  int pageNumber() const { return pageNo_; }

  // The texts an export line carries for a detail band, in control order.
  std::vector<std::string> exportFields(const rep::Band& detail) const;
  // The same into out[n], out[n + 1]..., reusing the strings there (a line a
  // row allocates nothing once they have grown); `n` ends past them.
  void exportFields(const rep::Band& detail, std::vector<std::string>& out, size_t& n) const;
  // Number of a control within the report, 1 upwards in declaration order.
  int controlNumber(const rep::Control* c) const;
  // The lines a text occupies in a control: word wrap at the control's
  // width, in the font the control prints with.
  std::vector<std::string> breakLines(const rep::Control& c, std::string_view text) const;

  const rep::Report& report() const { return report_; }
  // The literal texts of the layout that would not print whole (cut before
  // the next control on their line or at the printing area's edge): a
  // heading the layout has no room for. A ruler cut in its trailing dashes
  // is whole. Needs the Qt application object.
  std::vector<const rep::Control*> textsNotWhole() const;

 private:
  struct Bound;
  struct Group;
  page::Font fontOf(const rep::Control& c) const;
  // The same, made once per control and kept for the run.
  const page::Font& controlFont(const rep::Control& c) const;
  void printBand(const rep::Band& band, bool pageBand, const std::map<const rep::Control*, Value>* snapshot);
  // A flow band's origin on the page, or nothing when it is not drawn.
  std::optional<std::pair<int, int>> place(const rep::Band& band, const std::map<const rep::Control*, Value>* snapshot);
  void drawBand(const rep::Band& band, int ox, int oy, const std::map<const rep::Control*, Value>* snapshot);
  bool drawsSomething(const rep::Band& band, const std::map<const rep::Control*, Value>* snapshot) const;
  void startPage();
  void finishPage();
  void closeGroup();  // the innermost open group's footer
  int bandHeight(const rep::Band& band) const;
  std::string textOf(const rep::Control& c, const std::map<const rep::Control*, Value>* snapshot) const;
  // What textOf formats: the control's value (its total, page number), or
  // nothing for a literal text.
  Value valueOf(const rep::Control& c, const std::map<const rep::Control*, Value>* snapshot) const;
  std::string textFrom(const rep::Control& c, const Value& v) const;
  // The same into `out`, reusing its storage.
  void textInto(const rep::Control& c, const Value& v, std::string& out) const;
  void index(const rep::Break& b, std::vector<const rep::Break*>& path);

  const Picture& picture(const rep::Control& c) const;
  // How wide a figure's place is (`cell`: a number set from the left).
  int figurePlace(const rep::Control& c, const page::Font& f, bool cell) const;
  int naturalWidth(const rep::Control& c, const page::Font& f) const;
  int measureNatural(const rep::Control& c, const page::Font& f) const;
  int figureCell(const rep::Control& c, const page::Font& f) const;
  int bandX(const rep::Band& band, bool pageBand) const;
  int areaRight(const rep::Band& band, bool pageBand) const;
  int textLimit(const rep::Band& band, bool pageBand, const rep::Control& c) const;
  // What stands before a figure on its line: the end of the controls whose
  // room is fixed, and the texts set from the left without a box, which
  // take only as much room as what they hold.
  struct Floor {
    int fixed = 0;
    std::vector<const rep::Control*> texts;
  };
  const Floor& floorOf(const rep::Band& band, bool pageBand, const rep::Control& c) const;
  int figureFloor(const rep::Band& band, bool pageBand, const rep::Control& c,
                  const std::map<const rep::Control*, Value>* snapshot) const;
  // Where the text `s` of `c` starts on the page, given its control's x;
  // `s` is trimmed and cut as it prints. A figure too wide for the room it
  // has sets `size`, the smaller size it prints in; `besideRoom` is set
  // when where it prints depended on what stands before it.
  // `width` is set to the width it prints in, -1 where that was not
  // measured: a text set from the left without a box, which ends short of
  // the next control on its line by 1/25 of its font's em at least unless
  // `near` is set.
  int placeText(const rep::Band& band, bool pageBand, const rep::Control& c, const page::Font& f, std::string& s,
                int x, int* size, const std::map<const rep::Control*, Value>* snapshot, bool* besideRoom, int& width,
                bool& near) const;

  const rep::Report& report_;
  mutable std::unordered_map<const rep::Control*, Picture> pictures_;
  mutable std::unordered_map<const rep::Control*, int> natural_;
  mutable std::unordered_map<const rep::Control*, int> cells_;
  mutable std::unordered_map<const rep::Control*, int> limits_;
  mutable std::unordered_map<const rep::Control*, Floor> floors_;
  mutable std::unordered_map<const rep::Control*, page::Font> fonts_;
  // The text a control printed last and where it stood: a value that
  // comes again (a unit, a date, every heading of the page header) is not
  // formatted, measured and cut again.
  struct Source;
  struct Placed {
    int x = 0;  // the control's place
    Value value;
    std::string text;  // as it printed
    int dx = 0;        // from the control's place to where it printed
    int size = 0;      // a figure too wide for its room prints in this size
    int w = -1;        // the width it prints in, -1 while not measured
    bool near = false;    // not measured, it may end at the next control
    bool apart = true;    // it starts at its place or after and ends short of the next control
    bool beside = false;  // a figure grown towards a text before it: its room changes with that text
  };
  // A control of a band as it prints on the band's current line: as placed,
  // then set apart from the texts beside it.
  struct Slot {
    Placed placed;
    bool fresh = true;
    int dx = 0, size = 0, w = -1;
    size_t len = 0;       // how much of the placed text prints
    int leftEnd = 0;      // where the text before it on its line ends (INT_MIN: none)
    // Fixed for the run:
    bool prints = false;  // a text, a value, a total or a page number
    bool figure = false;  // a number, a date or a time: never cut
    bool cell = false;    // a number set from the left, placed by its cell
    int own = 0;          // a figure's place, as wide as its box, cell or picture
    int limit = 0;        // the page x its text ends before (textLimit)
    int apart = 0;        // how far from the next text its own must end, at least
    // Where a text of it must end for no text to its right on its line to
    // touch it, as long as that one starts at its control's place.
    int clear = INT_MAX;
    bool shortOfNext = false;  // a text of it not measured (nor near) ends by then
    const page::Font* font = nullptr;  // the control's, in fonts_
    const Source* source = nullptr;    // a value's, in getters_
    std::vector<int> right;  // the controls to its right on its line, nearest first
  };
  // A band's items, one a control, and those that print a text from left to
  // right. Made at the band's first line of a run.
  struct BandPlan {
    std::vector<Slot> items;
    std::vector<int> order;
    int near = 0;  // how many of its controls' texts, as placed, are not clear of the next
  };
  BandPlan& planOf(const rep::Band& band, bool pageBand) const;
  // Two texts of the line that would touch are set apart: the figure of
  // the two prints smaller or moves, a text is cut.
  void keepApart(const rep::Band& band, bool pageBand, BandPlan& plan) const;
  void separate(const rep::Band& band, bool pageBand, BandPlan& plan, int i, int j, int ea) const;
  mutable std::unordered_map<const rep::Band*, BandPlan> plans_;
  mutable std::pair<const rep::Band*, BandPlan*> lastPlan_;
  std::unordered_map<const rep::Control*, std::pair<std::string, std::string>> images_;  // file, built-in
  EngineOptions options_;
  bool open_ = false;
  // What a control or a break reads: in place where the binder can peek,
  // else a copy of it, kept until the next read.
  struct Source {
    Getter get;
    std::function<const Value*()> peek;
    mutable Value held;
    const Value& read() const {
      if (peek) return *peek();
      held = get();
      return held;
    }
  };
  // The value `c` prints: its own, its snapshot's, its total or page
  // number (in `scratch`).
  const Value& currentOf(const rep::Control& c, const std::map<const rep::Control*, Value>* snapshot,
                         Value& scratch) const;
  std::unordered_map<const rep::Control*, Source> getters_;
  std::unordered_map<const rep::Break*, Source> breakVars_;
  std::map<const rep::Control*, int> numbers_;
  std::map<const rep::Band*, std::vector<const rep::Break*>> paths_;
  std::map<const rep::Control*, double> totals_;
  std::map<const rep::Control*, const rep::Break*> totalReset_;
  std::map<const rep::Control*, const rep::Break*> totalTally_;
  std::map<const rep::Control*, const rep::Band*> tallyBand_;  // the one detail band that adds it up
  std::vector<const rep::Control*> footerValues_;
  std::map<const rep::Control*, Value> lastValues_;
  std::vector<std::pair<const rep::Break*, Value>> openGroups_;  // outermost first
  std::unique_ptr<page::WmfWriter> page_;
  int pageNo_ = 0;
  int cursor_ = 0;  // where the flow of bands has arrived
  bool pageDue_ = false;  // a footer asked for a new page before the next band
  int pendingSpace_ = 0;  // blank bands waiting for the top of the next page
  bool dropped_ = false;  // the page ended on a blank band dropped there
  PageSink* sink_ = nullptr;
  int pageW_ = 0, pageH_ = 0;
  int lost_ = 0;  // the height a landscape page has less than the paper the layout is for
};

}  // namespace vartu
