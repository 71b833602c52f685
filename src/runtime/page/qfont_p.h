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
  // Whether the layout kerns the face. Qt may measure it with another file
  // of the same family, one without kerning (the Type 1 copies that come
  // beside the OpenType URW fonts): what is drawn from this file is then
  // set without kerning too, as it was measured.
  bool kerns = true;
};
FontFile fontFile(const Font& font);

}  // namespace vartu::page::detail
