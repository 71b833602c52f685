#include "qfont_p.h"

#include <QRawFont>
#include <QString>

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace vartu::page::detail {

namespace {

// The faces the reports name that this system has under another family:
// the metric-compatible free one.
constexpr const char* kStandIns[][2] = {{"Arial", "Liberation Sans"}, {"MS Sans Serif", "Liberation Sans"}};

void substituteOnce() {
  // QFont::insertSubstitution changes a process-wide table without a lock:
  // once, before the first font is resolved through here.
  static std::once_flag once;
  std::call_once(once, [] {
    for (const auto& [face, family] : kStandIns)
      QFont::insertSubstitution(QString::fromLatin1(face), QString::fromLatin1(family));
  });
}

std::string familyOf(const std::string& face) {
  for (const auto& [name, family] : kStandIns)
    if (face == name) return family;
  return face;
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

FontFile fontFile(const Font& font) {
  const std::string family = familyOf(font.face);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, font.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  FontFile out;
  FcChar8* path = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    out.path = reinterpret_cast<const char*>(path);
    FcPatternGetInteger(match, FC_INDEX, 0, &out.index);
  }
  if (match) FcPatternDestroy(match);
  Font large = font;
  large.size = 100;  // whole pixels at any size would round small ones
  const QRawFont measured = QRawFont::fromFont(qfont(large));
  out.kerns = !measured.fontTable("GPOS").isEmpty() || !measured.fontTable("kern").isEmpty();
  if (measured.pixelSize() > 0) out.ascent = measured.ascent() / measured.pixelSize();
  return out;
}

}  // namespace vartu::page::detail
