#pragma once
// One mapping from a page font to a QFont, shared by text measurement and the
// page player so that what is measured is what is drawn.
#include <QFont>

#include <string>

#include "vartu/runtime/page.h"

namespace vartu::page::detail {

// The QFont for `font` at its point size; "Arial" and "MS Sans Serif" resolve
// to the metric-compatible Liberation Sans.
QFont qfont(const Font& font);

}  // namespace vartu::page::detail

namespace vartu::page::detail {

// The font file fontconfig chooses for the face, weight and slant, the faces
// resolved as for the QFont above; an empty path when there is none.
struct FontFile {
  std::string path;
  int index = 0;
  // How the layout measures the face, from the font Qt takes for it: that
  // may be another file of the same family (the Type 1 copies that come
  // beside the OpenType URW fonts, without kerning), and Qt's ascent is the
  // OS/2 table's Windows one, which for PostScript outlines is well above
  // what HarfBuzz gives. What is drawn from this file follows the layout.
  bool kerns = true;  // whether the layout kerns it
  double ascent = 0;  // top of a text's cell to its baseline, in ems; 0 unknown
  bool operator==(const FontFile&) const = default;
};
FontFile fontFile(const Font& font);

}  // namespace vartu::page::detail
