#pragma once
// One mapping from a page font to a QFont, shared by text measurement and the
// page player so that what is measured is what is drawn.
#include <QFont>

#include "vartu/runtime/page.h"

namespace vartu::page::detail {

// The QFont for `font` at its point size; "Arial" and "MS Sans Serif" resolve
// to the metric-compatible Liberation Sans.
QFont qfont(const Font& font);

}  // namespace vartu::page::detail
