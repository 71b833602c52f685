#include "vartu/runtime/text.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <stdexcept>
#include <unordered_map>

#include "qfont_p.h"
#include "word_hash_p.h"

namespace vartu::text {

namespace {

// A paint device whose logical resolution is 1000 dpi: fonts sized for it
// measure in thousandths of an inch. One per thread, as QImage is not
// shared across threads here.
const QImage& thousandthsDevice() {
  thread_local const QImage device = [] {
    QImage img(1, 1, QImage::Format_RGB32);
    img.setDotsPerMeterX(39370);  // 1000 dpi
    img.setDotsPerMeterY(39370);
    return img;
  }();
  return device;
}

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Looking a font up and shaping a text are the costly steps of laying out a
// report line: each thread keeps its fonts' metrics, and the widths of the
// texts it measured (codes, dates and names repeat from line to line).
// Hashed eight bytes at a time: texts are short and looked up a few times
// a line.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    return size_t(page_detail::hashWords(s, 0, [](uint64_t) {}));
  }
};

// Figures, dates and times are many and mostly different: they are measured
// as the sum of their characters' advances when the font sets these
// characters side by side without kerning, which is checked pair by pair
// once per font. Advances are whole 64ths, so their sum is exact.
constexpr std::string_view kFigures = "0123456789 .,-+/:$%";
// Which bytes are figures, looked up once a character.
constexpr std::array<bool, 256> kIsFigure = [] {
  std::array<bool, 256> is{};
  for (char c : kFigures) is[static_cast<unsigned char>(c)] = true;
  return is;
}();

struct Metrics {
  explicit Metrics(const page::Font& f) : fm(page::detail::qfont(f), &thousandthsDevice()) {
    for (char c : kFigures) {
      advance[static_cast<unsigned char>(c)] = fm.horizontalAdvance(QLatin1Char(c));
      measured[static_cast<unsigned char>(c)] = true;
    }
    for (char a : kFigures)
      for (char b : kFigures) {
        const char pair[2] = {a, b};
        const double together = fm.horizontalAdvance(QString::fromLatin1(pair, 2));
        if (together != advance[static_cast<unsigned char>(a)] + advance[static_cast<unsigned char>(b)])
          figuresAdd = false;
      }
  }
  // The width of a text made only of figures, or nothing.
  std::optional<int> figures(std::string_view s) const {
    if (!figuresAdd) return std::nullopt;
    double w = 0;
    for (char c : s) {
      if (!kIsFigure[static_cast<unsigned char>(c)]) return std::nullopt;
      w += advance[static_cast<unsigned char>(c)];
    }
    return qRound(w);
  }
  // No less than the width of a text of printable ASCII characters, or
  // nothing: the sum of their advances, what each pair of neighbours adds
  // when set together (kerning), and one widest advance to spare. The
  // characters and pairs are measured the first time the font meets them:
  // names and descriptions are many and mostly different, their pairs few.
  std::optional<int> atMost(std::string_view s) {
    double w = slack;
    unsigned char prev = 0;
    for (char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x20 || c > 0x7E) return std::nullopt;
      if (!measured[c]) [[unlikely]] {
        advance[c] = fm.horizontalAdvance(QLatin1Char(ch));
        measured[c] = true;
      }
      if (prev) {
        // Not measured yet while below 0: a gain is never less than 0.
        double& gain = gains[prev][c];
        if (gain < 0) [[unlikely]] {
          const char pair[2] = {static_cast<char>(prev), ch};
          gain = std::max(fm.horizontalAdvance(QString::fromLatin1(pair, 2)) - advance[prev] - advance[c], 0.0);
        }
        w += gain;
      }
      w += advance[c];
      prev = c;
    }
    return qCeil(w);
  }
  QFontMetricsF fm;
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> widths;
  double advance[128] = {};
  bool measured[128] = {};
  // What each pair of printable ASCII characters adds, by their codes.
  std::array<std::array<double, 128>, 128> gains = [] {
    std::array<std::array<double, 128>, 128> g;
    for (auto& row : g) row.fill(-1);
    return g;
  }();
  double slack = fm.maxWidth();
  bool figuresAdd = true;
};

// What a thread keeps for measuring: the fonts' metrics, and the
// application object it checked last. One thread-local object, looked up
// once a measurement.
struct Measuring {
  struct Entry {
    page::Font font;
    std::unique_ptr<Metrics> metrics;
  };
  std::vector<Entry> cache;
  size_t last = 0;
  const QCoreApplication* checked = nullptr;
};

Measuring& measuring() {
  thread_local Measuring m;
  return m;
}

Metrics& metricsFor(Measuring& m, const page::Font& f) {
  // A report measures in one font after another for long stretches: the
  // font asked for last is checked first.
  auto& cache = m.cache;
  auto same = [&](const page::Font& a) { return a.size == f.size && a.bold == f.bold && a.italic == f.italic && a.face == f.face; };
  if (m.last < cache.size() && same(cache[m.last].font)) return *cache[m.last].metrics;
  for (size_t i = 0; i < cache.size(); ++i)
    if (same(cache[i].font)) return *cache[m.last = i].metrics;
  cache.push_back({f, std::make_unique<Metrics>(f)});
  m.last = cache.size() - 1;
  return *cache.back().metrics;
}

Metrics& metricsFor(const page::Font& f) { return metricsFor(measuring(), f); }

}  // namespace

void requireApplication() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw std::logic_error(
        "vartu runtime: text measurement and page painting need a QGuiApplication; the host "
        "must create one (on the \"offscreen\" platform for batch runs) before running reports");
}

namespace {

// The font's metrics, the application checked again only when it is not
// the one seen last.
Metrics& checkedMetrics(const page::Font& f) {
  Measuring& m = measuring();
  if (!m.checked || QCoreApplication::instance() != m.checked) {
    requireApplication();
    m.checked = QCoreApplication::instance();
  }
  return metricsFor(m, f);
}

}  // namespace

namespace {

int widthIn(Metrics& m, std::string_view utf8) {
  if (auto w = m.figures(utf8)) return *w;
  if (auto it = m.widths.find(utf8); it != m.widths.end()) return it->second;
  const int w = qRound(m.fm.horizontalAdvance(qstr(utf8)));
  if (m.widths.size() >= 16384) m.widths.clear();
  m.widths.emplace(std::string(utf8), w);
  return w;
}

}  // namespace

int width(const page::Font& font, std::string_view utf8) { return widthIn(checkedMetrics(font), utf8); }

bool fits(const page::Font& font, std::string_view utf8, int room) {
  Metrics& m = checkedMetrics(font);
  if (auto w = m.figures(utf8)) return *w <= room;
  if (auto it = m.widths.find(utf8); it != m.widths.end()) return it->second <= room;
  if (auto w = m.atMost(utf8); w && *w <= room) return true;
  return widthIn(m, utf8) <= room;
}

int height(const page::Font& font) {
  requireApplication();
  return qRound(metricsFor(font).fm.height());
}

std::vector<std::string> breakLines(const page::Font& font, std::string_view utf8, int width) {
  requireApplication();
  QString text = qstr(utf8);
  // Report texts come blank-padded; an empty or blank text occupies no line.
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  if (text.isEmpty()) return {};
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);

  QTextLayout layout(text, page::detail::qfont(font), &thousandthsDevice());
  QTextOption option;
  // A word longer than the column is cut rather than overflowing it.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  std::vector<std::string> lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width > 0 ? width : 1);
    QString piece = text.mid(line.textStart(), line.textLength());
    while (!piece.isEmpty() && (piece.back().isSpace() || piece.back() == QChar::LineSeparator))
      piece.chop(1);
    lines.push_back(piece.toStdString());
  }
  layout.endLayout();
  return lines;
}

}  // namespace vartu::text
