#pragma once
// What both backends do with a text column once its bytes are in a record
// buffer's value, so that a row reads the same from either.
#include <cstring>
#include <string_view>

#include "vartu/runtime/value.h"

namespace vartu::host::detail {

// A text column's bytes `s` into `v` (of `typeSpec`'s type). STRING is
// padded to its length and a text longer than its field is cut, through
// the type's own coercion; any other text loses its trailing blanks, and
// one that fits is copied once, without them.
inline void fitText(const TypeSpec& typeSpec, std::string_view s, Value& v) {
  if (typeSpec.type == VarType::String || (typeSpec.length > 1 && s.size() > size_t(typeSpec.length - 1))) {
    v.text.assign(s.data(), s.size());
    v = typeSpec.coerce(v);
    return;
  }
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  // Over the text the value held (the same field of an earlier row):
  // shortened or lengthened in place, where assign() takes the general path.
  std::string& t = v.text;
  const size_t had = t.size();
  if (n <= had) {
    if (n > 0) std::memcpy(t.data(), s.data(), n);
    t.resize(n);
  } else if (n <= t.capacity()) {
    t.append(s.data() + had, n - had);
    if (had > 0) std::memcpy(t.data(), s.data(), had);
  } else {
    t.assign(s.data(), n);
  }
}

}  // namespace vartu::host::detail
