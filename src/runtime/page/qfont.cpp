#include "qfont_p.h"

#include <QString>

#include <mutex>

namespace vartu::page::detail {

namespace {

void substituteOnce() {
  // QFont::insertSubstitution changes a process-wide table without a lock:
  // once, before the first font is resolved through here.
  static std::once_flag once;
  std::call_once(once, [] {
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  });
}

}  // namespace

QFont qfont(const Font& font) {
  substituteOnce();
  QFont f(QString::fromStdString(font.face));
  f.setPointSizeF(font.size > 0 ? font.size : 1);
  f.setBold(font.bold);
  f.setItalic(font.italic);
  // Unhinted outlines scale linearly, so widths measured at 1000 dpi hold at
  // the preview's 96 dpi and the PDF's 1200 dpi alike.
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(true);
  return f;
}

}  // namespace vartu::page::detail
