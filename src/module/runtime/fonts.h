#pragma once
// The fonts the reports share, named once. A control's font names only what
// differs from the report's default font (face, size, weight, slant).
#include "vartu/runtime/report.h"

namespace vartu::module {

inline constexpr rep::FontSpec k8{.size = 8};
inline constexpr rep::FontSpec k9{.size = 9};
inline constexpr rep::FontSpec kBold{.bold = true};
inline constexpr rep::FontSpec k8Bold{.size = 8, .bold = true};
inline constexpr rep::FontSpec k9Bold{.size = 9, .bold = true};
inline constexpr rep::FontSpec k8BoldItalic{.size = 8, .bold = true, .italic = true};
inline constexpr rep::FontSpec kArial{.face = "Arial"};
inline constexpr rep::FontSpec kArialBold{.face = "Arial", .bold = true};
inline constexpr rep::FontSpec kArial8{.face = "Arial", .size = 8};

}  // namespace vartu::module
