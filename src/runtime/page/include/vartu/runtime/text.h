#pragma once
// Text measurement from real font metrics (needs a Qt application object).
#include <string>
#include <string_view>
#include <vector>

#include "vartu/runtime/export.h"
#include "vartu/runtime/page.h"

namespace vartu::text {

// Widths and heights in thousandths of an inch.
VARTU_RUNTIME_API int width(const page::Font& font, std::string_view utf8);
// Whether width(font, utf8) <= room, without shaping the text when a
// bound from its characters' advances settles it.
VARTU_RUNTIME_API bool fits(const page::Font& font, std::string_view utf8, int room);
VARTU_RUNTIME_API int height(const page::Font& font);
// The lines the text occupies in a column `width` wide.
VARTU_RUNTIME_API std::vector<std::string> breakLines(const page::Font& font, std::string_view utf8,
                                                      int width);
// Throws std::logic_error when the host did not create the Qt application object.
VARTU_RUNTIME_API void requireApplication();

}  // namespace vartu::text
