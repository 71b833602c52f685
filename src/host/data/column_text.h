#pragma once
// What both backends do with a text column once its bytes are in a record
// buffer's value, so that a row reads the same from either.
#include "vartu/runtime/value.h"

namespace vartu::host::detail {

// STRING is padded to its length and a text longer than its field is cut,
// through the type's own coercion; any other text loses its trailing blanks.
inline void fitText(const TypeSpec& typeSpec, Value& v) {
  if (typeSpec.type == VarType::String || (typeSpec.length > 1 && v.text.size() > size_t(typeSpec.length - 1))) {
    v = typeSpec.coerce(v);
    return;
  }
  while (!v.text.empty() && v.text.back() == ' ') v.text.pop_back();
}

}  // namespace vartu::host::detail
