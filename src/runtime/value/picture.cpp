#include "vartu/runtime/picture.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <optional>

#include "vartu/runtime/clock.h"

namespace vartu {
namespace {

constexpr int kMaxWidth = 65535;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Reads a run of digits at the front of `s`.
std::optional<int> takeNumber(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && isDigit(s[n])) ++n;
  if (n == 0 || n > 5) return std::nullopt;
  int v = 0;
  std::from_chars(s.data(), s.data() + n, v);
  s.remove_prefix(n);
  return v;
}

bool takeChar(std::string_view& s, char c) {
  if (s.empty() || lower(s.front()) != c) return false;
  s.remove_prefix(1);
  return true;
}

// Bytes of the UTF-8 character starting at s[i]; a malformed byte counts as
// one character of its own, so that no text is ever lost or cut mid-sequence.
size_t charLen(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

std::vector<std::string_view> chars(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    const size_t n = charLen(s, i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string blanks(int width) { return std::string(static_cast<size_t>(width), ' '); }
std::string hashes(int width) { return std::string(static_cast<size_t>(width), '#'); }

std::string twoDigits(long long v) {
  return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

double numberOf(const Value& v) { return isText(v.type) ? v.asNumber() : v.number; }

// A number as sign and decimal digits, rounded half away from zero at
// `decimals`. Rounding works on the shortest decimal form of the double, so
// that 2.675 rounds to 2.68 as the user reads it, not as binary stores it.
struct Decimal {
  bool negative = false;
  std::string whole;  // no leading zeros, "0" at least
  std::string frac;   // exactly `decimals` digits
  bool zero() const {
    return whole.find_first_not_of('0') == std::string::npos &&
           frac.find_first_not_of('0') == std::string::npos;
  }
};

Decimal toDecimal(double x, int decimals) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  std::string_view s(buf, ec == std::errc() ? static_cast<size_t>(end - buf) : 0);
  Decimal d;
  if (!s.empty() && s.front() == '-') {
    d.negative = true;
    s.remove_prefix(1);
  }
  const size_t dot = s.find('.');
  d.whole = std::string(s.substr(0, dot));
  std::string frac = dot == std::string_view::npos ? std::string() : std::string(s.substr(dot + 1));
  const bool roundUp = static_cast<int>(frac.size()) > decimals && frac[decimals] >= '5';
  frac.resize(static_cast<size_t>(decimals), '0');
  if (roundUp) {
    std::string all = d.whole + frac;
    int i = static_cast<int>(all.size()) - 1;
    for (; i >= 0 && all[i] == '9'; --i) all[i] = '0';
    if (i < 0) all.insert(all.begin(), '1');
    else ++all[i];
    d.whole = all.substr(0, all.size() - frac.size());
    frac = all.substr(all.size() - frac.size());
  }
  d.frac = frac;
  if (d.whole.empty()) d.whole = "0";
  if (d.zero()) d.negative = false;  // -0.001 through "@n8.2" is plain 0.00
  return d;
}

// Sign, whole digits (grouped by the picture) and decimals laid out in the
// picture's width, in one string.
std::string composeNumber(const Picture& p, bool negative, std::string_view whole, std::string_view frac) {
  const size_t sign = negative ? 1 : 0, tail = p.decimals > 0 ? 1 + frac.size() : 0;
  std::string out;
  if (p.zeroFill) {
    const int room = p.width - static_cast<int>(sign + tail);
    const size_t zeros = static_cast<int>(whole.size()) < room ? static_cast<size_t>(room) - whole.size() : 0;
    out.reserve(sign + zeros + whole.size() + tail);
    if (negative) out.push_back('-');
    out.append(zeros, '0');
    out.append(whole);
  } else {
    // A figure wider than its picture shows whole, past the picture's
    // width: hashes in its place would hide it.
    const size_t commas = p.grouping && !whole.empty() ? (whole.size() - 1) / 3 : 0;
    const size_t length = sign + whole.size() + commas + tail;
    const size_t pad = static_cast<int>(length) < p.width ? static_cast<size_t>(p.width) - length : 0;
    out.reserve(pad + length);
    out.append(pad, ' ');
    if (negative) out.push_back('-');
    const size_t n = whole.size();
    for (size_t i = 0; i < n; ++i) {
      if (commas && i > 0 && (n - i) % 3 == 0) out.push_back(',');
      out.push_back(whole[i]);
    }
  }
  if (p.decimals > 0) {
    out.push_back('.');
    out.append(frac);
  }
  return out;
}

std::string formatNumber(const Picture& p, double x) {
  if (!std::isfinite(x)) return hashes(p.width);
  // Without decimals, rounding the double half away from zero rounds its
  // shortest decimal form alike: a fraction's half, n.5, is a double of
  // its own below 2^52, so the shortest form reaches .5 exactly when the
  // double does. The fraction is not written out to be rounded.
  if (p.decimals == 0 && std::fabs(x) < 4503599627370496.0) x = std::round(x);
  // A whole number (counts, quantities, codes) has no rounding to do: its
  // digits are those of the integer, its decimals zeros.
  if (std::fabs(x) < 9007199254740992.0 && x == std::trunc(x)) {
    const auto n = static_cast<long long>(x);
    if (p.blankZero && n == 0) return blanks(p.width);
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, n < 0 ? -n : n).ptr;
    const std::string zeros(static_cast<size_t>(std::max(p.decimals, 0)), '0');
    return composeNumber(p, n < 0, std::string_view(digits, static_cast<size_t>(end - digits)), zeros);
  }
  const Decimal d = toDecimal(x, p.decimals);
  if (p.blankZero && d.zero()) return blanks(p.width);
  // A negative value shows its "-" whether or not the picture asks for it:
  // dropping the sign would print a different number.
  return composeNumber(p, d.negative, d.whole, d.frac);
}

std::string formatDate(const Picture& p, double x) {
  const long long day = std::llround(x);
  if (day == 0 || !std::isfinite(x)) return day == 0 ? blanks(p.width) : hashes(p.width);
  const Ymd ymd = ymdFromDate(static_cast<int32_t>(std::clamp<long long>(day, -1, INT32_MAX)));
  if (ymd.year == 0) return hashes(p.width);
  const char sep = p.separator ? p.separator : '/';
  std::string year = p.style == 5 ? twoDigits(ymd.year % 100) : std::to_string(ymd.year);
  return twoDigits(ymd.day) + sep + twoDigits(ymd.month) + sep + year;
}

std::string formatTime(const Picture& p, double x) {
  const long long t = std::isfinite(x) ? std::llround(x) : -1;
  if (t == 0) return blanks(p.width);
  if (t < 0 || t > timeFromHms(24, 0, 0)) return hashes(p.width);
  const long long c = t - 1;
  const long long h = c / 360000, m = c / 6000 % 60, s = c / 100 % 60;
  const char sep = p.separator ? p.separator : ':';
  switch (p.style) {
    case 1: return twoDigits(h) + sep + twoDigits(m);
    case 3: {
      // 12-hour clock, always two hour digits: midnight 12:00AM, noon 12:00PM.
      const long long h12 = h % 12 == 0 ? 12 : h % 12;
      return twoDigits(h12) + sep + twoDigits(m) + (h % 24 < 12 ? "AM" : "PM");
    }
    default: return twoDigits(h) + sep + twoDigits(m) + sep + twoDigits(s);
  }
}

// "@p...p": '<' and '#' are digit positions, filled from the right; a
// leading zero shows as a blank in a '<' position and as "0" in a '#' one.
// A number with more digits than positions shows them all, the first
// ones before the first position.
std::string formatPattern(const Picture& p, double x) {
  const std::string_view body = std::string_view(p.raw).substr(2, p.raw.size() - 3);
  std::vector<std::string> out;
  for (std::string_view c : chars(body)) out.emplace_back(c);
  const long long n = std::isfinite(x) ? std::llround(x) : 0;
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (!std::isfinite(x)) digits.clear();
  size_t next = digits.size();
  bool signPlaced = n >= 0;
  size_t first = out.size();
  for (size_t i = out.size(); i-- > 0;) {
    std::string& c = out[i];
    if (c != "<" && c != "#") continue;
    first = i;
    if (!std::isfinite(x)) {
      c = "#";
    } else if (next > 0) {
      c = std::string(1, digits[--next]);
    } else if (!signPlaced) {
      c = "-";
      signPlaced = true;
    } else {
      c = c == "#" ? "0" : " ";
    }
  }
  if (first < out.size() && (next > 0 || !signPlaced))
    out[first] = (signPlaced ? "" : "-") + digits.substr(0, next) + out[first];
  std::string s;
  for (const auto& c : out) s += c;
  return s;
}

}  // namespace

Picture Picture::parse(std::string_view pic) {
  Picture p;
  p.raw = std::string(pic);
  const Picture none = p;
  if (pic.size() < 3 || pic[0] != '@') return none;
  p.upper = isUpper(pic[1]);
  std::string_view rest = pic.substr(2);
  switch (lower(pic[1])) {
    case 's': {
      auto w = takeNumber(rest);
      if (!w || *w < 1 || !rest.empty()) return none;
      p.kind = PictureKind::Text;
      p.width = *w;
      p.grouping = false;
      return p;
    }
    case 'n': {
      p.minus = takeChar(rest, '-');
      if (rest.size() > 1 && rest[0] == '0' && isDigit(rest[1])) {
        p.zeroFill = true;
        p.grouping = false;
        rest.remove_prefix(1);
      }
      auto w = takeNumber(rest);
      if (!w || *w < 1) return none;
      p.width = *w;
      if (takeChar(rest, '.')) {
        auto d = takeNumber(rest);
        if (!d) return none;
        p.decimals = *d;
      }
      p.blankZero = takeChar(rest, 'b');
      if (!rest.empty() || p.width > kMaxWidth || p.decimals >= p.width) return none;
      p.kind = PictureKind::Number;
      return p;
    }
    case 'd':
    case 't': {
      const bool date = lower(pic[1]) == 'd';
      auto style = takeNumber(rest);
      if (!style) return none;
      p.style = *style;
      if (!rest.empty() && (rest[0] == '.' || rest[0] == '/' || rest[0] == '-' ||
                            (!date && rest[0] == ':'))) {
        p.separator = rest[0];
        rest.remove_prefix(1);
      }
      p.blankZero = takeChar(rest, 'b');
      if (!rest.empty()) return none;
      if (date) {
        if (p.style != 5 && p.style != 6) return none;
        p.kind = PictureKind::Date;
        p.width = p.style == 5 ? 8 : 10;
      } else {
        if (p.style != 1 && p.style != 3 && p.style != 4) return none;
        p.kind = PictureKind::Time;
        p.width = p.style == 1 ? 5 : p.style == 3 ? 7 : 8;
      }
      p.grouping = false;
      return p;
    }
    case 'p': {
      if (rest.size() < 2 || lower(rest.back()) != 'p') return none;
      const std::string_view body = rest.substr(0, rest.size() - 1);
      if (body.find_first_of("<#") == std::string_view::npos) return none;
      p.kind = PictureKind::Pattern;
      p.width = static_cast<int>(chars(body).size());
      p.grouping = false;
      return p;
    }
    default:
      return none;
  }
}

std::string format(std::string_view picture, const Value& v) {
  return format(Picture::parse(picture), v);
}

std::string format(const Picture& p, const Value& v) {
  switch (p.kind) {
    case PictureKind::Text: {
      std::string out;
      formatInto(p, v, out);
      return out;
    }
    case PictureKind::Number: return formatNumber(p, numberOf(v));
    case PictureKind::Date: return formatDate(p, numberOf(v));
    case PictureKind::Time: return formatTime(p, numberOf(v));
    case PictureKind::Pattern: return formatPattern(p, numberOf(v));
    case PictureKind::None: break;
  }
  // Not a picture of the system: the value as plain text rather than nothing.
  return isText(v.type) ? v.text : v.asText();
}

void formatInto(const Picture& p, const Value& v, std::string& out) {
  if (p.kind != PictureKind::Text) {
    out = format(p, v);
    return;
  }
  const std::string converted = isText(v.type) ? std::string() : v.asText();
  const std::string_view text = isText(v.type) ? std::string_view(v.text) : std::string_view(converted);
  // Whole characters up to the width, then blanks up to it; a run of
  // plain ASCII is a character a byte.
  size_t end = 0;
  int n = 0;
  while (end < text.size() && n < p.width) {
    if (static_cast<unsigned char>(text[end]) < 0x80) {
      ++end;
      ++n;
    } else {
      end += charLen(text, end);
      ++n;
    }
  }
  out.assign(text.data(), end);
  out.append(static_cast<size_t>(p.width - n), ' ');
}

bool fitsPicture(const Picture& p, const Value& v) {
  if (p.kind != PictureKind::Number && p.kind != PictureKind::Pattern) return true;
  return chars(format(p, v)).size() <= static_cast<size_t>(p.width);
}

std::string widestFigure(const Picture& p) {
  if (p.kind != PictureKind::Number) return {};
  const int tail = p.decimals > 0 ? p.decimals + 1 : 0;
  auto length = [&](int digits) { return digits + (p.grouping ? (digits - 1) / 3 : 0) + tail; };
  int digits = 0;
  while (length(digits + 1) <= p.width) ++digits;
  if (digits == 0) return {};
  std::string s;
  for (int i = 0; i < digits; ++i) {
    if (p.grouping && i > 0 && (digits - i) % 3 == 0) s += ',';
    s += '9';
  }
  if (p.decimals > 0) s += "." + std::string(static_cast<size_t>(p.decimals), '9');
  return s;
}

}  // namespace vartu
