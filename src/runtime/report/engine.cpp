#include "vartu/runtime/engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "vartu/runtime/clock.h"
#include "vartu/runtime/picture.h"
#include "vartu/runtime/text.h"

namespace vartu {

Binder::~Binder() = default;
std::function<const Value*()> Binder::peek(const std::string&) { return {}; }

namespace {

bool sameValue(const Value& a, const Value& b) {
  // Trailing blanks do not count, so "AB  " and "AB" stay in one group. When just one side is
  // text, the other is compared by its text form.
  if (isText(a.type) && isText(b.type)) return rtrimView(a.text) == rtrimView(b.text);
  if (isText(a.type) || isText(b.type)) return rtrim(a.asText()) == rtrim(b.asText());
  return a.number == b.number;
}

// The same value to the bit, so that it formats the same.
bool identical(const Value& a, const Value& b) {
  return a.type == b.type && a.text == b.text &&
         std::memcmp(&a.number, &b.number, sizeof a.number) == 0;
}

// Where a band prints: on the page (its header and footer), in the flow of
// the printing area, or in the flow as a group footer.
enum class BandRole { Page, Flow, GroupFooter };

// Every band of the report in its order: the page header, each break's
// header, inner breaks, details and footer, the details outside any break,
// the page footer.
void forEachBand(const rep::Report& r, const std::function<void(const rep::Band&, BandRole)>& fn) {
  std::function<void(const rep::Break&)> inBreak = [&](const rep::Break& b) {
    fn(b.header, BandRole::Flow);
    for (const rep::Break& in : b.inner) inBreak(in);
    for (const rep::Band& d : b.details) fn(d, BandRole::Flow);
    fn(b.footer, BandRole::GroupFooter);
  };
  fn(r.header, BandRole::Page);
  for (const rep::Break& b : r.breaks) inBreak(b);
  for (const rep::Band& d : r.details) fn(d, BandRole::Flow);
  fn(r.footer, BandRole::Page);
}

// Built-in images live in the runtime's resources.
std::string imageFile(const std::string& name) {
  // A file that exists under the given name wins over the resource of that name.
  if (!name.empty() && std::filesystem::exists(name)) return name;
  return ":/vartu/" + name;
}

}  // namespace

ReportEngine::ReportEngine(const rep::Report& report, Binder& binder) : report_(report) {
  int number = 0;
  forEachBand(report, [&](const rep::Band& band, BandRole role) {
    for (const rep::Control& c : band.controls) {
      number = c.number > 0 ? c.number : number + 1;
      numbers_[&c] = number;
      if (c.kind != rep::Kind::Value && c.kind != rep::Kind::Total) continue;
      auto g = binder.bind(c.var);
      if (!g) throw std::invalid_argument(std::string("variable desconocida en el informe: ") + c.var);
      getters_[&c] = Source{std::move(*g), binder.peek(c.var), {}};
      if (c.kind == rep::Kind::Total) totals_[&c] = 0;
      else if (role == BandRole::GroupFooter) footerValues_.push_back(&c);
    }
  });
  std::function<void(const rep::Break&)> bindBreak = [&](const rep::Break& b) {
    auto g = binder.bind(b.var);
    if (!g) throw std::invalid_argument(std::string("variable de corte desconocida: ") + b.var);
    breakVars_[&b] = Source{std::move(*g), binder.peek(b.var), {}};
    for (const rep::Break& in : b.inner) bindBreak(in);
  };
  for (const rep::Break& b : report.breaks) bindBreak(b);

  std::vector<const rep::Break*> path;
  for (const rep::Break& b : report.breaks) index(b, path);
  for (const rep::Band& d : report.details) paths_[&d] = {};

  // A total restarts with the break its reset names.
  std::function<const rep::Break*(const std::vector<rep::Break>&, const char*)> findBreak =
      [&](const std::vector<rep::Break>& list, const char* name) -> const rep::Break* {
    for (const rep::Break& b : list) {
      if (std::string(b.name) == name) return &b;
      if (auto r = findBreak(b.inner, name)) return r;
    }
    return nullptr;
  };
  auto findDetail = [&](const char* name) -> const rep::Band* {
    for (auto& [band, path] : paths_)
      if (std::string(band->name) == name) return band;
    return nullptr;
  };
  for (auto& [c, sum] : totals_) {
    if (*c->reset) {
      const rep::Break* b = findBreak(report.breaks, c->reset);
      if (!b) throw std::invalid_argument(std::string("corte desconocido: ") + c->reset);
      totalReset_[c] = b;
    }
    if (*c->tally) {
      if (const rep::Break* b = findBreak(report.breaks, c->tally)) totalTally_[c] = b;
      else if (const rep::Band* d = findDetail(c->tally)) tallyBand_[c] = d;
      else throw std::invalid_argument(std::string("corte o detalle desconocido: ") + c->tally);
    }
  }
}

ReportEngine::~ReportEngine() = default;

// Records for each detail the breaks around it, outermost first: a detail in B, itself inside A,
// gets {A, B}. The path is one shared stack that is copied at each detail, so every push needs its
// pop.
void ReportEngine::index(const rep::Break& b, std::vector<const rep::Break*>& path) {
  path.push_back(&b);
  for (const rep::Band& d : b.details) paths_[&d] = path;
  for (const rep::Break& in : b.inner) index(in, path);
  path.pop_back();
}

// Pictures are parsed once per control, not once per printed value.
const Picture& ReportEngine::picture(const rep::Control& c) const {
  auto it = pictures_.find(&c);
  if (it == pictures_.end()) it = pictures_.emplace(&c, Picture::parse(c.pic)).first;
  return it->second;
}

// A control without a width is as wide as its picture's content can be, so
// that a right-justified or centred value aligns on the picture's width.
int ReportEngine::naturalWidth(const rep::Control& c, const page::Font& f) const {
  // A control's font is fixed for the run: its natural width is measured once.
  if (auto it = natural_.find(&c); it != natural_.end()) return it->second;
  return natural_[&c] = measureNatural(c, f);
}

// Returns 0 when the picture sets no width; printBand then neither cuts nor aligns the text. Dates
// and times are measured on a sample with two-digit parts, other pictures on a row of zeros, six
// of them for a width of 6.
int ReportEngine::measureNatural(const rep::Control& c, const page::Font& f) const {
  const Picture& p = picture(c);
  switch (p.kind) {
    case PictureKind::Date: return text::width(f, format(p, Value::ofNumber(dateFromYmd(2028, 12, 28), VarType::Date)));
    case PictureKind::Time: return text::width(f, format(p, Value::ofNumber(timeFromHms(23, 58, 58), VarType::Time)));
    case PictureKind::None: return 0;
    default: return p.width > 0 ? text::width(f, std::string(static_cast<size_t>(p.width), '0')) : 0;
  }
}

// The cell of a number set from the left: its picture's widest figure,
// each blank it pads with one digit wide. Every number of the picture ends
// where that cell ends, so a column lines up whatever its figures.
int ReportEngine::figureCell(const rep::Control& c, const page::Font& f) const {
  if (auto it = cells_.find(&c); it != cells_.end()) return it->second;
  const Picture& p = picture(c);
  const std::string widest = widestFigure(p);
  const int pads = p.width - static_cast<int>(widest.size());
  return cells_[&c] = text::width(f, widest) + std::max(pads, 0) * text::width(f, "0");
}

int ReportEngine::bandX(const rep::Band& band, bool pageBand) const {
  if (pageBand) return std::max(band.at.x, 0);
  // -1 leaves the band at the area's left edge; any other value is the
  // band's own offset, which may reach left of the area (AT(-167,...)).
  return std::max(report_.area.x, 0) + (band.at.x == -1 ? 0 : band.at.x);
}

// The right edge of the printing area; a page header or footer may reach
// its own band's right edge.
int ReportEngine::areaRight(const rep::Band& band, bool pageBand) const {
  const int paper = pageW_ > 0 ? pageW_ : report_.paper.width;
  const int area = report_.area.w > 0 ? std::max(report_.area.x, 0) + report_.area.w : paper;
  if (!pageBand) return area;
  return std::max(area, band.at.w > 0 ? bandX(band, true) + band.at.w : paper);
}

// The page x before which a text of `c` ends: the next control on its line
// (a text, a value, an image or a vertical rule standing to its right
// across its height), else the right edge of the printing area.
int ReportEngine::textLimit(const rep::Band& band, bool pageBand, const rep::Control& c) const {
  if (auto it = limits_.find(&c); it != limits_.end()) return it->second;
  const int ox = bandX(band, pageBand);
  int limit = areaRight(band, pageBand);
  // A text's line is as high as its font, whatever its box: a box that
  // reaches into the next line leaves that line's controls alone.
  const int cx = std::max(c.at.x, 0), top = std::max(c.at.y, 0);
  const int bottom = top + text::height(fontOf(c));
  for (const rep::Control& d : band.controls) {
    const int dx = std::max(d.at.x, 0), dy = std::max(d.at.y, 0);
    if (&d == &c || d.hidden || dx <= cx) continue;
    int dh;
    if (d.kind == rep::Kind::Line) {
      if (d.at.w != 0 || d.at.h <= 0) continue;  // an underline is no column
      dh = d.at.h;
    } else if (d.kind == rep::Kind::Image) {
      dh = std::max(d.at.h, 0);
    } else {
      dh = text::height(fontOf(d));
    }
    if (std::max(top, dy) < std::min(bottom, dy + dh)) limit = std::min(limit, ox + dx);
  }
  return limits_[&c] = limit;
}

// The page x after which a figure of `c` may begin: the end of the control
// before it on its line (its box, else its natural width; a text value set
// from the left, the end of what it holds, as far as it prints), else the
// paper's left edge.
const ReportEngine::Floor& ReportEngine::floorOf(const rep::Band& band, bool pageBand, const rep::Control& c) const {
  if (auto it = floors_.find(&c); it != floors_.end()) return it->second;
  const int ox = bandX(band, pageBand);
  Floor floor;
  const int cx = std::max(c.at.x, 0), top = std::max(c.at.y, 0);
  const int bottom = top + text::height(fontOf(c));
  for (const rep::Control& d : band.controls) {
    const int dx = std::max(d.at.x, 0), dy = std::max(d.at.y, 0);
    if (&d == &c || d.hidden || dx >= cx || d.kind == rep::Kind::Line || d.kind == rep::Kind::Image) continue;
    const page::Font df = fontOf(d);
    if (std::max(top, dy) >= std::min(bottom, dy + text::height(df))) continue;
    if (d.at.w <= 0 && d.kind == rep::Kind::Value && d.just == rep::Just::Left &&
        (picture(d).kind == PictureKind::Text || picture(d).kind == PictureKind::None)) {
      floor.texts.push_back(&d);
      continue;
    }
    const int dw = d.at.w > 0 ? d.at.w
                   : d.kind == rep::Kind::Text
                       ? text::width(df, options_.translate ? options_.translate(d.text) : std::string(d.text))
                       : naturalWidth(d, df);
    floor.fixed = std::max(floor.fixed, ox + dx + dw);
  }
  return floors_[&c] = std::move(floor);
}

int ReportEngine::figureFloor(const rep::Band& band, bool pageBand, const rep::Control& c,
                              const std::map<const rep::Control*, Value>* snapshot) const {
  const Floor& f = floorOf(band, pageBand, c);
  int floor = f.fixed;
  const int ox = bandX(band, pageBand);
  for (const rep::Control* d : f.texts) {
    std::string s = textOf(*d, snapshot);
    s.resize(rtrimView(s).size());
    if (s.empty()) continue;
    const int x = ox + std::max(d->at.x, 0);
    floor = std::max(floor, std::min(x + text::width(fontOf(*d), s), textLimit(band, pageBand, *d)));
  }
  return floor;
}

namespace {

// How far apart (thousandths of an inch) two texts in a font of `size`
// points must end and begin not to read as one: 1/25 of the font's em,
// about what the sides of its letters leave between them within a word.
int apartAt(int size) { return (size * 1000 + 1799) / 1800; }

// The longest whole-character start of `s` no wider than `room`.
void cutToWidth(std::string& s, const page::Font& f, int room) {
  if (s.empty() || text::fits(f, s, room)) return;
  if (room <= 0) {  // a control placed at or past the edge: nothing of it shows
    s.clear();
    return;
  }
  std::vector<size_t> ends;  // byte ends of the character starts
  for (size_t i = 0; i < s.size(); ++i)
    if (i + 1 == s.size() || (static_cast<unsigned char>(s[i + 1]) & 0xC0) != 0x80) ends.push_back(i + 1);
  size_t lo = 0, hi = ends.size() - 1;  // the first `lo` characters fit; all of them do not
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (text::width(f, std::string_view(s).substr(0, ends[mid - 1])) <= room) lo = mid;
    else hi = mid - 1;
  }
  s.resize(lo > 0 ? ends[lo - 1] : 0);
  s.resize(rtrimView(s).size());
}

}  // namespace

namespace {

// A number, a date, a time, a total or the page number: never cut, as a
// cut number is another number.
inline bool isFigure(const rep::Control& c, const Picture& p) {
  if (c.kind == rep::Kind::PageNo || c.kind == rep::Kind::Total) return true;
  return c.kind == rep::Kind::Value && *c.pic && p.kind != PictureKind::Text && p.kind != PictureKind::None;
}

// A number set from the left: its cell places it.
bool isCell(const rep::Control& c, const Picture& p) {
  return isFigure(c, p) && c.just == rep::Just::Left && p.kind == PictureKind::Number && !p.zeroFill;
}

// Where in its place, `own` wide from `x`, a figure `tw` wide starts.
int figureStart(const rep::Control& c, bool cell, int x, int own, int tw) {
  if (cell) return x + std::max(own - tw, 0);
  if (c.just == rep::Just::Left) return x;
  return c.just == rep::Just::Center ? x + (own - tw) / 2 : x + own - tw;
}

}  // namespace

int ReportEngine::figurePlace(const rep::Control& c, const page::Font& f, bool cell) const {
  if (cell) return c.at.w > 0 ? std::min(figureCell(c, f), c.at.w) : figureCell(c, f);
  return c.at.w > 0 ? c.at.w : naturalWidth(c, f);
}

int ReportEngine::placeText(const rep::Band& band, bool pageBand, const rep::Control& c, const page::Font& f,
                            std::string& s, int x, int* size,
                            const std::map<const rep::Control*, Value>* snapshot, bool* besideRoom,
                            int& width, bool& near) const {
  const Picture& p = picture(c);
  const bool figure = isFigure(c, p);
  const bool cell = figure && c.just == rep::Just::Left && p.kind == PictureKind::Number && !p.zeroFill;
  width = -1;
  near = false;
  // Trailing blanks always go, leading ones unless the text is set from
  // the left (a number's stand for digits: its cell places it).
  s.resize(rtrimView(s).size());
  if (c.just != rep::Just::Left || cell) s.erase(0, s.find_first_not_of(' '));
  if (s.empty()) return x;
  if (figure) {
    // A figure wider than its place grows away from its justification, up
    // to the control beside it and the edge; where even that room is too
    // small it prints smaller, every digit whole and apart from the next.
    const int own = figurePlace(c, f, cell);
    auto start = [&](int tw) {
      width = tw;
      return figureStart(c, cell, x, own, tw);
    };
    const int tw = text::width(f, s);
    if (tw <= own || !size) return start(tw);
    if (besideRoom) *besideRoom = !floorOf(band, pageBand, c).texts.empty();
    const int lo = figureFloor(band, pageBand, c, snapshot), hi = textLimit(band, pageBand, c);
    if (start(tw) >= lo && start(tw) + tw <= hi) return start(tw);
    const int blank = text::width(f, " ");
    const int avail = c.just == rep::Just::Right    ? x + own - lo - blank
                      : c.just == rep::Just::Center ? hi - lo - 2 * blank
                                                    : hi - x - blank;
    page::Font smaller = f;
    while (smaller.size > 4 && text::width(smaller, s) > avail) --smaller.size;
    if (smaller.size == f.size) return start(tw);
    *size = smaller.size;
    return start(text::width(smaller, s));
  }
  // A value keeps to its control's width; a literal text is shown whole,
  // its width only placing it.
  const int x0 = x;
  if (c.at.w > 0 && c.kind != rep::Kind::Text) cutToWidth(s, f, c.at.w);
  const int w = c.at.w > 0 ? c.at.w : c.just == rep::Just::Left ? 0 : naturalWidth(c, f);
  int tw = -1;
  if (w > 0 || c.just != rep::Just::Left) {
    tw = text::width(f, s);
    if (c.just == rep::Just::Center) x += (w - tw) / 2;
    else if (c.just == rep::Just::Right) x += w - tw;
  }
  // A text as wide as its content (or a literal past its width) ends
  // before the next control on its line; a value keeps to its own width;
  // neither passes the printing area. What would is cut, a blank short.
  const bool ownWidth = c.at.w > 0 && c.kind != rep::Kind::Text;
  const int limit = ownWidth ? areaRight(band, pageBand) : textLimit(band, pageBand, c);
  width = tw;
  // A value already within its width, and that width within the limit,
  // needs no second look.
  if (ownWidth && x0 + c.at.w <= limit) return x;
  if (tw >= 0 ? tw <= limit - x : text::fits(f, s, limit - x - apartAt(f.size))) return x;
  // Unmeasured, it ends short of the limit or near it: near it, it is
  // measured when it is set apart from the next text.
  if (tw < 0 && text::fits(f, s, limit - x)) {
    near = true;
    return x;
  }
  cutToWidth(s, f, limit - x - text::width(f, " "));
  width = -1;
  // Cut at the area's edge, a box may still reach past the next control.
  near = ownWidth;
  return x;
}

std::vector<const rep::Control*> ReportEngine::textsNotWhole() const {
  std::vector<const rep::Control*> out;
  forEachBand(report_, [&](const rep::Band& band, BandRole role) {
    const bool pageBand = role == BandRole::Page;
    for (const rep::Control& c : band.controls) {
      if (c.kind != rep::Kind::Text || c.hidden) continue;
      const page::Font f = fontOf(c);
      std::string s = options_.translate ? options_.translate(c.text) : std::string(c.text);
      std::string shown = s;
      int width;
      bool near;
      placeText(band, pageBand, c, f, shown, bandX(band, pageBand) + std::max(c.at.x, 0), nullptr, nullptr, nullptr,
                width, near);
      s.resize(rtrimView(s).size());
      if (c.just != rep::Just::Left) s.erase(0, s.find_first_not_of(' '));
      // A ruler's run of dashes (or a leader's dots) stops where its room
      // does; its words must show.
      const bool fillCut = s.rfind(shown, 0) == 0 && s.find_first_not_of("-_. ", shown.size()) == std::string::npos &&
                           shown.find_first_not_of("-_. ") != std::string::npos;
      if (shown != s && !fillCut) out.push_back(&c);
    }
  });
  return out;
}

int ReportEngine::controlNumber(const rep::Control* c) const {
  auto it = numbers_.find(c);
  return it == numbers_.end() ? 0 : it->second;
}

void ReportEngine::open(const EngineOptions& options, PageSink& sink) {
  options_ = options;
  text::requireApplication();
  sink.open();
  sink_ = &sink;
  fonts_.clear();
  plans_.clear();
  lastPlan_ = {};
  pageW_ = report_.paper.width;
  pageH_ = report_.paper.height;
  if (options_.landscape) std::swap(pageW_, pageH_);
  // The layouts are drawn for the upright page. Turned, the page is shorter:
  // the flow ends that much higher and the page footer moves up with it, so
  // that nothing prints past the paper's edge.
  lost_ = options_.landscape ? std::max(report_.paper.height - report_.paper.width, 0) : 0;
  open_ = true;
}

page::Font ReportEngine::fontOf(const rep::Control& c) const {
  // The font given in the options replaces everything, style and colour included.
  if (options_.font) return *options_.font;
  page::Font f;
  // Face and size fall back separately, from control to report to Arial 10, while bold, italic and
  // colour come from the control alone.
  f.face = c.font.face ? c.font.face : (report_.font.face ? report_.font.face : "Arial");
  f.size = c.font.size ? c.font.size : (report_.font.size ? report_.font.size : 10);
  f.bold = c.font.bold;
  f.italic = c.font.italic;
  f.color = c.font.color;
  return f;
}

const page::Font& ReportEngine::controlFont(const rep::Control& c) const {
  auto it = fonts_.find(&c);
  if (it == fonts_.end()) it = fonts_.emplace(&c, fontOf(c)).first;
  return it->second;
}

Value ReportEngine::valueOf(const rep::Control& c, const std::map<const rep::Control*, Value>* snapshot) const {
  Value scratch;
  const Value& v = currentOf(c, snapshot, scratch);
  if (&v == &scratch) return scratch;
  return v;
}

const Value& ReportEngine::currentOf(const rep::Control& c, const std::map<const rep::Control*, Value>* snapshot,
                                     Value& scratch) const {
  switch (c.kind) {
    case rep::Kind::PageNo: scratch = Value::ofNumber(pageNo_, VarType::Long); break;
    case rep::Kind::Total: {
      const VarType type = getters_.at(&c).read().type;
      scratch = Value::ofNumber(totals_.at(&c), isText(type) ? VarType::Real : type);
      break;
    }
    case rep::Kind::Value:
      if (snapshot)
        if (auto it = snapshot->find(&c); it != snapshot->end()) return it->second;
      return getters_.at(&c).read();
    default: scratch = {};
  }
  return scratch;
}

std::string ReportEngine::textFrom(const rep::Control& c, const Value& v) const {
  std::string s;
  textInto(c, v, s);
  return s;
}

void ReportEngine::textInto(const rep::Control& c, const Value& v, std::string& out) const {
  switch (c.kind) {
    case rep::Kind::Text: out = options_.translate ? options_.translate(c.text) : std::string(c.text); break;
    case rep::Kind::PageNo:
    case rep::Kind::Total: formatInto(picture(c), v, out); break;
    case rep::Kind::Value:
      if (*c.pic) formatInto(picture(c), v, out);
      else out = v.asText();
      break;
    default: out.clear();
  }
}

std::string ReportEngine::textOf(const rep::Control& c,
                                 const std::map<const rep::Control*, Value>* snapshot) const {
  return textFrom(c, valueOf(c, snapshot));
}

int ReportEngine::bandHeight(const rep::Band& band) const {
  // A band whose every control is hidden only feeds the totals: it takes no
  // room, or a summary's details would leave their height blank, a page and
  // more between a group's heading and its total.
  if (!band.controls.empty() &&
      std::all_of(band.controls.begin(), band.controls.end(), [](const rep::Control& c) { return c.hidden; }))
    return 0;
  int off = std::max(band.at.y, 0);
  if (band.at.h >= 0) return off + band.at.h;
  int h = 0;
  for (const rep::Control& c : band.controls) {
    int y = std::max(c.at.y, 0);
    int ch = c.at.h >= 0 ? c.at.h
             : c.kind == rep::Kind::Line ? 0
             : text::height(fontOf(c));
    h = std::max(h, y + ch);
  }
  return off + h;
}

void ReportEngine::startPage() {
  ++pageNo_;
  page_ = std::make_unique<page::WmfWriter>(pageW_, pageH_);
  cursor_ = std::max(report_.area.y, 0);
  printBand(report_.header, true, nullptr);
}

void ReportEngine::finishPage() {
  drawBand(report_.footer, bandX(report_.footer, true), std::max(report_.footer.at.y, 0) - lost_, nullptr);
  sink_->take(pageNo_, std::move(page_));
}

void ReportEngine::finish() {
  // A run that printed nothing still gives one page when the page header or footer has controls.
  if (pageNo_ == 0 && (!report_.header.controls.empty() || !report_.footer.controls.empty())) startPage();
}

void ReportEngine::endPage() {
  if (!open_) return;
  if (page_) finishPage();
  sink_->finish();
}

void ReportEngine::cancel() {
  page_.reset();
  if (sink_) sink_->cancel();
}

void ReportEngine::printBand(const rep::Band& band, bool pageBand,
                             const std::map<const rep::Control*, Value>* snapshot) {
  if (!open_) throw std::logic_error("el informe no está abierto");
  if (pageBand) {
    drawBand(band, bandX(band, true), std::max(band.at.y, 0), snapshot);
    return;
  }
  if (auto at = place(band, snapshot)) drawBand(band, at->first, at->second, snapshot);
}

// Whether any control of the band leaves a mark on the page. A total counts
// as one whatever it holds: it may change as the band is placed.
bool ReportEngine::drawsSomething(const rep::Band& band,
                                  const std::map<const rep::Control*, Value>* snapshot) const {
  for (const rep::Control& c : band.controls) {
    if (c.hidden) continue;
    if (c.kind != rep::Kind::Value && c.kind != rep::Kind::Text) return true;
    std::string s = textOf(c, snapshot);
    if (s.find_first_not_of(' ') != std::string::npos) return true;
  }
  return false;
}

// Where the flow puts a band, starting a page when it does not fit on this
// one. A band that shows nothing never starts a page: at the end of a page
// it is dropped and the page ends; before the first page, or a page that a
// group asked for, it leaves its space at the top of the page that comes.
std::optional<std::pair<int, int>> ReportEngine::place(const rep::Band& band,
                                                       const std::map<const rep::Control*, Value>* snapshot) {
  if (band.controls.empty() && band.at.h <= 0) return std::nullopt;
  const int h = bandHeight(band);
  const int top = std::max(report_.area.y, 0), bottom = top + report_.area.h - lost_;
  const bool fits = report_.area.h <= 0 || cursor_ + h <= bottom || cursor_ <= top;
  if (!page_ || pageDue_ || !fits) {
    if (!drawsSomething(band, snapshot)) {
      // Dropped at a page's end, it leaves the blank bands after it no top
      // to wait at: they go too.
      if (pageDue_ || (!page_ && !dropped_)) pendingSpace_ += h;
      else dropped_ = true;
      if (page_) finishPage();  // before what comes with this band is added up
      pageDue_ = false;
      return std::nullopt;
    }
    dropped_ = false;
    int space = std::exchange(pendingSpace_, 0);
    if (page_) finishPage();
    startPage();
    pageDue_ = false;
    if (report_.area.h <= 0 || cursor_ + space + h <= bottom) cursor_ += space;
  }
  std::pair<int, int> at{bandX(band, false), cursor_ + std::max(band.at.y, 0)};
  cursor_ += h;
  return at;
}

ReportEngine::BandPlan& ReportEngine::planOf(const rep::Band& band, bool pageBand) const {
  // Mostly the band of the line before: a run of details.
  if (lastPlan_.first == &band) return *lastPlan_.second;
  auto [it, fresh] = plans_.try_emplace(&band);
  BandPlan& plan = it->second;
  lastPlan_ = {&band, &plan};
  if (!fresh) return plan;
  const size_t n = band.controls.size();
  plan.items.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const rep::Control& c = band.controls[i];
    Slot& slot = plan.items[i];
    slot.prints = !c.hidden && c.kind != rep::Kind::Line && c.kind != rep::Kind::Image;
    if (!slot.prints) continue;
    const Picture& p = picture(c);
    slot.figure = isFigure(c, p);
    slot.cell = isCell(c, p);
    if (slot.figure) slot.own = figurePlace(c, controlFont(c), slot.cell);
    slot.limit = textLimit(band, pageBand, c);
    // What the control prints with and from, found once a run.
    slot.font = &controlFont(c);
    slot.apart = apartAt(slot.font->size);
    if (auto g = getters_.find(&c); g != getters_.end() && c.kind == rep::Kind::Value) slot.source = &g->second;
    plan.order.push_back(static_cast<int>(i));
  }
  auto byX = [&](int a, int b) { return band.controls[a].at.x < band.controls[b].at.x; };
  std::stable_sort(plan.order.begin(), plan.order.end(), byX);
  // On the same line: across each other's height, as textLimit sees them.
  for (int i : plan.order) {
    const rep::Control& c = band.controls[i];
    const int cx = std::max(c.at.x, 0), top = std::max(c.at.y, 0), bottom = top + text::height(fontOf(c));
    for (int j : plan.order) {
      const rep::Control& d = band.controls[j];
      const int dy = std::max(d.at.y, 0);
      if (std::max(d.at.x, 0) <= cx || std::max(top, dy) >= std::min(bottom, dy + text::height(fontOf(d)))) continue;
      plan.items[i].right.push_back(j);
      plan.items[i].clear =
          std::min(plan.items[i].clear, bandX(band, pageBand) + std::max(d.at.x, 0) -
                                            std::max(plan.items[i].apart, plan.items[j].apart));
    }
  }
  for (int i : plan.order) plan.items[i].shortOfNext = plan.items[i].limit - plan.items[i].apart <= plan.items[i].clear;
  return plan;
}

void ReportEngine::keepApart(const rep::Band& band, bool pageBand, BandPlan& plan) const {
  for (int i : plan.order) {
    Slot& slot = plan.items[i];
    slot.dx = slot.placed.dx;
    slot.size = slot.placed.size;
    slot.w = slot.placed.w;
    slot.len = slot.placed.text.size();
    slot.leftEnd = INT_MIN;
  }
  for (int i : plan.order) {
    Slot& a = plan.items[i];
    if (!a.len) continue;
    int j = -1;
    for (int k : a.right)
      if (plan.items[k].len) {
        j = k;
        break;
      }
    if (j < 0) continue;
    Slot& b = plan.items[j];
    const int sa = a.placed.x + a.dx, sb = b.placed.x + b.dx;
    const int apart = std::max(a.apart, b.apart);
    int ea;
    if (a.w >= 0) {
      ea = sa + a.w;
    } else if (!a.placed.near && a.limit - a.apart + apart <= sb) {
      ea = a.limit - a.apart;  // at the latest
    } else {
      // Not changed since it was placed: its width holds as long as its text.
      a.w = a.placed.w = text::width(*a.font, std::string_view(a.placed.text).substr(0, a.len));
      ea = sa + a.w;
    }
    b.leftEnd = std::max(b.leftEnd, ea);
    if (ea + apart > sb) separate(band, pageBand, plan, i, j, ea);
  }
}

// `a`, ending at `ea`, touches or runs into `b`, the next text on its line.
// A figure of the two prints smaller, keeping the edge its place sets it
// by; else one moves away from the other, as far as a blank of its font;
// else a text before is cut, a blank short of the next.
void ReportEngine::separate(const rep::Band& band, bool pageBand, BandPlan& plan, int i, int j, int ea) const {
  Slot& a = plan.items[i];
  Slot& b = plan.items[j];
  const rep::Control& ca = band.controls[i];
  const rep::Control& cb = band.controls[j];
  const int sa = a.placed.x + a.dx, sb = b.placed.x + b.dx;
  auto blank = [&](const rep::Control& c) { return text::width(controlFont(c), " "); };
  auto shown = [&](const Slot& s) { return std::string_view(s.placed.text).substr(0, s.len); };
  // The largest size below the one it prints in that leaves the gap.
  auto shrink = [&](Slot& s, const rep::Control& c, bool before) {
    const page::Font& f = controlFont(c);
    const int gap = blank(c);
    page::Font smaller = f;
    for (smaller.size = (s.size ? s.size : f.size) - 1; smaller.size >= 4; --smaller.size) {
      const int w = text::width(smaller, shown(s));
      const int start = figureStart(c, s.cell, s.placed.x, s.own, w);
      if (before ? start + w + gap <= sb : start >= ea + gap) {
        s.size = smaller.size;
        s.w = w;
        s.dx = start - s.placed.x;
        return true;
      }
    }
    return false;
  };
  // A figure set from its right keeps that edge as it shrinks: it only
  // draws away from a text before it, one set from its left from one after.
  if (b.figure && (b.cell || cb.just != rep::Just::Left) && shrink(b, cb, false)) return;
  if (a.figure && !a.cell && ca.just != rep::Just::Right && shrink(a, ca, true)) return;
  if (a.figure) {
    const int to = sb - blank(ca) - a.w;
    if (to >= (a.leftEnd == INT_MIN ? 0 : a.leftEnd + blank(ca))) {
      a.dx += to - sa;
      return;
    }
  }
  if (b.figure) {
    const int to = ea + blank(cb);
    int room = areaRight(band, pageBand);
    for (int k : b.right)
      if (plan.items[k].len) {
        room = std::min(room, plan.items[k].placed.x + plan.items[k].dx - blank(cb));
        break;
      }
    if (to + b.w <= room) {
      b.dx += to - sb;
      return;
    }
  }
  if (!a.figure) {
    std::string cut(shown(a));
    cutToWidth(cut, controlFont(ca), sb - blank(ca) - sa);
    a.len = cut.size();  // a start of its text
    a.w = a.len ? text::width(controlFont(ca), cut) : 0;
  }
}

void ReportEngine::drawBand(const rep::Band& band, int ox, int oy,
                            const std::map<const rep::Control*, Value>* snapshot) {
  const bool pageBand = &band == &report_.header || &band == &report_.footer;
  BandPlan& plan = planOf(band, pageBand);
  const size_t n = band.controls.size();
  // Every text of the line is placed before any is drawn: where one prints
  // may depend on the one beside it. Where each starts at its control's
  // place or after it, and ends short of the next control, none touches.
  Slot* const items = plan.items.data();
  const rep::Control* const controls = band.controls.data();
  for (size_t i = 0; i < n; ++i) {
    Slot& slot = items[i];
    if (!slot.prints) continue;
    const rep::Control& c = controls[i];
    const int x = ox + std::max(c.at.x, 0);
    Value scratch;
    const Value& v = slot.source && !snapshot ? slot.source->read() : currentOf(c, snapshot, scratch);
    Placed& last = slot.placed;
    if (slot.fresh || last.beside || last.x != x || !identical(last.value, v)) {
      // Kept before the text is placed: placing it may read other values.
      slot.fresh = false;
      last.value = v;
      textInto(c, last.value, last.text);
      last.size = 0;
      last.beside = false;
      last.dx = placeText(band, pageBand, c, *slot.font, last.text, x, &last.size, snapshot, &last.beside, last.w,
                          last.near) -
                x;
      last.x = x;
      const bool was = last.apart;
      last.apart = last.text.empty() || (last.dx >= 0 && (last.w >= 0 ? x + last.dx + last.w <= slot.clear
                                                                       : !last.near && slot.shortOfNext));
      if (was != last.apart) plan.near += last.apart ? -1 : 1;
    }
  }
  const bool apart = plan.near == 0;
  if (!apart) keepApart(band, pageBand, plan);
  for (size_t i = 0; i < n; ++i) {
    const rep::Control& c = controls[i];
    if (c.hidden) continue;
    int x = ox + std::max(c.at.x, 0), y = oy + std::max(c.at.y, 0);
    switch (c.kind) {
      case rep::Kind::Line: page_->line(x, y, std::max(c.at.w, 0), std::max(c.at.h, 0)); break;
      case rep::Kind::Image: {
        // Which file an image shows is settled once per report, not per page.
        auto it = images_.find(&c);
        if (it == images_.end()) {
          std::string builtIn = imageFile(c.text);
          std::string file = *c.role && !options_.logoFile.empty() && std::filesystem::exists(options_.logoFile)
                                 ? options_.logoFile
                                 : builtIn;
          it = images_.emplace(&c, std::make_pair(file, builtIn)).first;
        }
        const auto& [file, builtIn] = it->second;
        if (!page_->image(x, y, c.at.w, c.at.h, file) && file != builtIn)
          page_->image(x, y, c.at.w, c.at.h, builtIn);  // a logo that is no image
        break;
      }
      default: {
        const Slot& slot = items[i];
        // As placed, or as set apart from the texts beside it.
        int dx = slot.placed.dx, size = slot.placed.size;
        std::string_view shown = slot.placed.text;
        if (!apart) dx = slot.dx, size = slot.size, shown = shown.substr(0, slot.len);
        if (shown.empty()) break;
        const page::Font& f = *slot.font;
        if (size && size != f.size) {
          page::Font smaller = f;
          smaller.size = size;
          // on the line of the figures beside it, not above it
          page_->text(x + dx, y + text::height(f) - text::height(smaller), smaller, shown);
        } else {
          page_->text(x + dx, y, f, shown);
        }
      }
    }
  }
}

void ReportEngine::print(const rep::Band& detail) {
  if (!open_) throw std::logic_error("el informe no está abierto");
  auto pit = paths_.find(&detail);
  if (pit == paths_.end()) throw std::logic_error("banda de detalle ajena al informe");
  const auto& path = pit->second;

  size_t first = path.size();
  for (size_t i = 0; i < path.size(); ++i) {
    if (i >= openGroups_.size() || openGroups_[i].first != path[i] ||
        !sameValue(openGroups_[i].second, breakVars_.at(path[i]).read())) {
      first = i;
      break;
    }
  }
  if (first < path.size()) {
    while (openGroups_.size() > first) closeGroup();
    for (size_t i = first; i < path.size(); ++i) {
      openGroups_.emplace_back(path[i], breakVars_.at(path[i]).read());
      // The page the header may close still shows the totals without it.
      auto at = place(path[i]->header, nullptr);
      for (auto& [c, b] : totalReset_)
        if (b == path[i]) totals_[c] = 0;
      for (auto& [c, b] : totalTally_)
        if (b == path[i]) totals_[c] += getters_.at(c).read().asNumber();
      if (at) drawBand(path[i]->header, at->first, at->second, nullptr);
    }
  }
  // A detail adds up once it has its place: a total at the foot of the page
  // it leaves holds only the details printed there.
  auto at = place(detail, nullptr);
  for (auto& [c, sum] : totals_) {
    if (totalTally_.count(c)) continue;
    auto only = tallyBand_.find(c);
    if (only == tallyBand_.end() || only->second == &detail) sum += getters_.at(c).read().asNumber();
  }
  if (at) drawBand(detail, at->first, at->second, nullptr);
  for (const rep::Control* c : footerValues_) lastValues_[c] = getters_.at(c).read();
}

// Closes the innermost group. Its footer is printed before the page break is marked, so it stays
// with its group, while a footer of an outer group goes to the next page.
void ReportEngine::closeGroup() {
  const rep::Break* b = openGroups_.back().first;
  printBand(b->footer, false, &lastValues_);
  if (b->pageAfter) pageDue_ = true;
  openGroups_.pop_back();
}

void ReportEngine::endGroups() {
  while (!openGroups_.empty()) closeGroup();
}

std::vector<std::string> ReportEngine::breakLines(const rep::Control& c, std::string_view text) const {
  return text::breakLines(fontOf(c), text, c.at.w);
}

std::vector<std::string> ReportEngine::exportFields(const rep::Band& detail) const {
  std::vector<std::string> out;
  size_t n = 0;
  exportFields(detail, out, n);
  return out;
}

void ReportEngine::exportFields(const rep::Band& detail, std::vector<std::string>& out, size_t& n) const {
  // The next field's string; taken before the one after it is asked for.
  auto next = [&]() -> std::string& {
    if (n == out.size()) out.emplace_back();
    return out[n++];
  };
  for (const rep::Control& c : detail.controls) {
    if (c.kind == rep::Kind::Text) {
      next() = std::to_string(controlNumber(&c));
      continue;
    }
    if (c.kind != rep::Kind::Value && c.kind != rep::Kind::Total) continue;
    Value total;
    if (c.kind == rep::Kind::Total) total = Value::ofNumber(totals_.at(&c));
    const Value& v = c.kind == rep::Kind::Total ? total : getters_.at(&c).read();
    static const Picture kExport2 = Picture::parse("@n015.2"), kExport0 = Picture::parse("@n015"),
                         kExportDate = Picture::parse("@D6.");
    const Picture& p = picture(c);
    std::string& field = next();
    switch (p.kind) {
      case PictureKind::Number:
        if (p.upper) field = Value::ofNumber(v.asNumber()).asText();
        else formatInto(p.decimals ? kExport2 : kExport0, v, field);
        break;
      case PictureKind::Date:
        if (p.upper) field = Value::ofNumber(v.asNumber()).asText();
        else formatInto(kExportDate, v, field);
        break;
      case PictureKind::Time: field = Value::ofNumber(v.asNumber()).asText(); break;
      default:
        if (isText(v.type)) field.assign(rtrimView(v.text));
        else field = rtrim(v.asText());
    }
  }
}

}  // namespace vartu
