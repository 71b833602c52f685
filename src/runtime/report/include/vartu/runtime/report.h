#pragma once
// Report structures: a printing area on a paper, a page header and footer,
// breaks with their group headers and footers, detail bands, and controls.
// Reports describe themselves with these as static data; positions and
// sizes are thousandths of an inch, -1 meaning "natural" or "default".
#include <string>
#include <vector>

#include "vartu/runtime/export.h"

namespace vartu::rep {

struct Rect {
  int x = -1, y = -1, w = -1, h = -1;
};

struct Paper {
  int width = 8500, height = 11000;
  const char* name = "PAPER:LETTER";  // as the manifest line writes it
};

// Unset members take the report's default font.
struct FontSpec {
  const char* face = nullptr;
  int size = 0;
  bool bold = false;
  unsigned color = 0;
  bool italic = false;
};

enum class Kind { Text, Value, Total, PageNo, Line, Image };
enum class Just { Left, Center, Right };

struct Control {
  Kind kind = Kind::Value;
  const char* text = "";   // Text: the literal; Image: the file ("KALTRO.JPG")
  const char* var = "";    // Value/Total: the variable's system name ("TCO:COMB")
  const char* pic = "";    // picture
  Rect at;                 // Line: x, y, length along x (w), along y (h)
  FontSpec font;
  Just just = Just::Left;
  bool transparent = false;
  bool hidden = false;     // takes part in totals, not printed
  const char* reset = "";  // Total: the break that restarts it; "" = whole report
  // Total: the break each of whose groups adds the value once, as the group
  // starts, or the one detail band whose printing adds it; "" = each detail
  // band printed adds it.
  const char* tally = "";
  const char* role = "";   // "logo" marks the header image that CTX:LOGO replaces
  // The control's number where the layout leaves out controls the system
  // counts before it; the controls after it go on from there. 0: the next
  // number in declaration order.
  int number = 0;
};

struct Band {
  const char* name = "";
  Rect at;  // page bands: their place on the page; others: x offset, y offset, width, height
  std::vector<Control> controls;
};

struct Break {
  const char* name = "";
  const char* var = "";  // break variable
  Band header;
  Band footer;
  std::vector<Break> inner;
  std::vector<Band> details;
  // A new page starts after the group footer, unless nothing more prints.
  bool pageAfter = false;
};

struct Report {
  Rect area;  // printing area on the page
  Paper paper;
  FontSpec font{"Arial", 10};
  Band header;  // page header
  Band footer;  // page footer
  std::vector<Break> breaks;
  std::vector<Band> details;  // details outside any break
};

}  // namespace vartu::rep
