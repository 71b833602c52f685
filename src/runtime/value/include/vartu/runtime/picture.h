#pragma once
// Display pictures: "@s20", "@n8.2", "@n-12b", "@N05", "@d6.", "@t4.",
// "@pPágina  <<<#p" ...
#include <string>
#include <string_view>

#include "vartu/runtime/export.h"
#include "vartu/runtime/value.h"

namespace vartu {

enum class PictureKind { None, Text, Number, Date, Time, Pattern };

struct VARTU_RUNTIME_API Picture {
  PictureKind kind = PictureKind::None;
  bool upper = false;     // upper-case picture letter ("@N6", "@D5.")
  int width = 0;          // characters
  int decimals = 0;
  bool zeroFill = false;  // "@N05", "@n015"
  bool minus = false;     // "@n-6"
  bool blankZero = false; // trailing "b"
  bool grouping = true;   // "," every three digits
  int style = 0;          // date 5/6, time 1/3/4
  char separator = 0;     // date and time: '.', '/', '-' or ':'
  std::string raw;

  // A text that is not one of the system's pictures parses as kind None,
  // through which a value shows as its plain text.
  static Picture parse(std::string_view pic);
};

// The value written through the picture (UTF-8).
VARTU_RUNTIME_API std::string format(std::string_view picture, const Value& v);
VARTU_RUNTIME_API std::string format(const Picture& picture, const Value& v);
// The same into `out`, whose storage a text picture reuses: a layout that
// formats a value a row allocates nothing for it.
VARTU_RUNTIME_API void formatInto(const Picture& picture, const Value& v, std::string& out);

// A number wider than its picture is written whole, past the picture's
// width; these tell it apart.
// Whether the value shows within the picture's width.
VARTU_RUNTIME_API bool fitsPicture(const Picture& picture, const Value& v);
// The widest figure a number picture shows within its width, in nines:
// "9,999.99" for "@n8.2", "99999" for "@N05"; "" for other pictures.
VARTU_RUNTIME_API std::string widestFigure(const Picture& picture);

}  // namespace vartu
