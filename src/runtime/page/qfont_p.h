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
};
FontFile fontFile(const Font& font);

}  // namespace vartu::page::detail
