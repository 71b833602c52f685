#include "vartu/runtime/text.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QTextLayout>

#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "page/qfont_p.h"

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
struct Metrics {
  explicit Metrics(const page::Font& f) : fm(page::detail::qfont(f), &thousandthsDevice()) {}
  QFontMetricsF fm;
  std::unordered_map<std::string, int> widths;
};

Metrics& metricsFor(const page::Font& f) {
  thread_local std::map<std::tuple<std::string, int, bool>, std::unique_ptr<Metrics>> cache;
  auto key = std::make_tuple(f.face, f.size, f.bold);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, std::make_unique<Metrics>(f)).first;
  return *it->second;
}

}  // namespace

void requireApplication() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw std::logic_error(
        "vartu runtime: text measurement and page painting need a QGuiApplication; the host "
        "must create one (on the \"offscreen\" platform for batch runs) before running reports");
}

int width(const page::Font& font, std::string_view utf8) {
  requireApplication();
  Metrics& m = metricsFor(font);
  std::string key(utf8);
  if (auto it = m.widths.find(key); it != m.widths.end()) return it->second;
  const int w = qRound(m.fm.horizontalAdvance(qstr(utf8)));
  if (m.widths.size() >= 16384) m.widths.clear();
  m.widths.emplace(std::move(key), w);
  return w;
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
