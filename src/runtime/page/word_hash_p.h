#pragma once
// A hash of a short text taken eight bytes at a time, for the caches of
// texts that the layout and the print file look up on every line.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vartu::page_detail {

// The hash of `s`; its last bytes are padded with those of `pad`, and
// `each` sees every eight-byte word as it is mixed in.
template <class Each>
inline uint64_t hashWords(std::string_view s, uint64_t pad, Each&& each) {
  uint64_t h = s.size() * 0x9E3779B97F4A7C15ull;
  auto mix = [&](uint64_t w) {
    each(w);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  };
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    mix(w);
  }
  if (i < s.size()) {
    uint64_t w = pad;
    std::memcpy(&w, s.data() + i, s.size() - i);
    mix(w);
  }
  return h;
}

}  // namespace vartu::page_detail
