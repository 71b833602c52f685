#include "vartu/runtime/value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vartu {

bool isText(VarType t) { return t == VarType::String || t == VarType::CString; }

std::string_view rtrimView(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return s.substr(0, n);
}

std::string rtrim(std::string_view s) { return std::string(rtrimView(s)); }

std::string trimBlanks(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : rtrim(s.substr(b));
}

std::optional<double> parseDecimal(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  bool any = false, point = false;
  for (char c : digits) {
    if (c == '.' && !point) point = true;
    else if (c >= '0' && c <= '9') any = true;
    else return std::nullopt;
  }
  if (!any) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  double d = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::fixed);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

static double parseNumber(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return 0;
  std::string tmp;
  tmp.reserve(s.size());
  for (char c : s)
    if (c != ',') tmp.push_back(c);  // grouped numbers as pictures print them
  char* end = nullptr;
  double d = std::strtod(tmp.c_str(), &end);
  return end == tmp.c_str() ? 0 : d;
}

static std::string numberText(double d) {
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

double Value::asNumber() const { return isText(type) ? parseNumber(text) : number; }
std::string Value::asText() const { return isText(type) ? text : numberText(number); }

// Integer widths wrap the way a store into a narrower integer does.
static double wrapInt(double d, int bits, bool isSigned) {
  if (!std::isfinite(d)) return 0;
  double t = std::trunc(d);
  long long v = static_cast<long long>(std::fmod(t, 18446744073709551616.0));
  unsigned long long mask = (bits == 64) ? ~0ull : ((1ull << bits) - 1);
  unsigned long long u = static_cast<unsigned long long>(v) & mask;
  if (isSigned && (u >> (bits - 1)) & 1) return static_cast<double>(static_cast<long long>(u | ~mask));
  return static_cast<double>(u);
}

size_t utf8Prefix(std::string_view s, size_t chars) {
  size_t i = 0, n = 0;
  while (i < s.size() && n < chars) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    ++n;
  }
  return std::min(i, s.size());
}

static size_t utf8Len(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

Value TypeSpec::blank() const {
  Value v;
  v.type = type;
  if (type == VarType::String) v.text.assign(static_cast<size_t>(std::max(length, 0)), ' ');
  return v;
}

Value TypeSpec::coerce(const Value& in) const {
  Value out;
  out.type = type;
  switch (type) {
    case VarType::String: {
      std::string s = in.asText();
      if (length > 0) {
        s.resize(utf8Prefix(s, static_cast<size_t>(length)));
        size_t n = utf8Len(s);
        if (n < static_cast<size_t>(length)) s.append(static_cast<size_t>(length) - n, ' ');
      }
      out.text = std::move(s);
      break;
    }
    case VarType::CString: {
      std::string s = in.asText();
      if (length > 1) s.resize(utf8Prefix(s, static_cast<size_t>(length - 1)));
      out.text = rtrim(s);
      break;
    }
    case VarType::Byte: out.number = wrapInt(in.asNumber(), 8, false); break;
    case VarType::Short: out.number = wrapInt(in.asNumber(), 16, true); break;
    case VarType::Long:
    case VarType::Date:
    case VarType::Time: out.number = wrapInt(in.asNumber(), 32, true); break;
    case VarType::Real: out.number = in.asNumber(); break;
    case VarType::Decimal: {
      double d = in.asNumber();
      double f = std::pow(10.0, scale);
      d = std::round(d * f) / f;
      // Digits beyond the precision are lost, as in a packed decimal store.
      if (length > 0) {
        double limit = std::pow(10.0, length - scale);
        d = std::fmod(d, limit);
      }
      out.number = d == 0 ? 0 : d;
      break;
    }
  }
  return out;
}

Var::Var(std::string name, TypeSpec typeSpec) : name_(std::move(name)), spec_(typeSpec), v_(typeSpec.blank()) {}

namespace {
thread_local VarReads* t_reads = nullptr;
}

VarReads::VarReads() : outer_(t_reads) { t_reads = this; }
VarReads::~VarReads() { t_reads = outer_; }

void VarReads::note(const Var* v, bool read) {
  for (const Seen& s : seen_)
    if (s.var == v) return;
  seen_.push_back({v, v->name(), read});
}

std::vector<std::string> VarReads::inputs() const {
  std::vector<std::string> names;
  for (const Seen& s : seen_)
    if (s.read && std::find(names.begin(), names.end(), s.name) == names.end()) names.push_back(s.name);
  return names;
}

Value Var::get() const {
  if (t_reads) t_reads->note(this, true);
  std::lock_guard l(m_);
  return v_;
}
std::string Var::str() const {
  if (t_reads) t_reads->note(this, true);
  std::lock_guard l(m_);
  return v_.asText();
}
std::string Var::trimmed() const { return rtrim(str()); }
double Var::num() const {
  if (t_reads) t_reads->note(this, true);
  std::lock_guard l(m_);
  return v_.asNumber();
}
long long Var::whole() const { return static_cast<long long>(num()); }

void Var::set(const Value& v) {
  if (t_reads) t_reads->note(this, false);
  Value c = spec_.coerce(v);
  std::lock_guard l(m_);
  v_ = std::move(c);
}
void Var::set(std::string_view s) { set(Value::ofText(std::string(s))); }
void Var::set(double d) { set(Value::ofNumber(d)); }
void Var::clear() {
  if (t_reads) t_reads->note(this, false);
  Value b = spec_.blank();
  std::lock_guard l(m_);
  v_ = std::move(b);
}

std::string textRefusal(const Var& v, std::string_view text) {
  const TypeSpec& t = v.typeSpec();
  size_t holds = 0;
  if (t.type == VarType::String && t.length > 0) holds = static_cast<size_t>(t.length);
  else if (t.type == VarType::CString && t.length > 1) holds = static_cast<size_t>(t.length - 1);
  if (holds == 0) return {};
  const size_t n = utf8Len(std::string(rtrimView(text)));
  if (n <= holds) return {};
  return "el valor de " + v.name() + " tiene " + std::to_string(n) + " caracteres y la variable admite " +
         std::to_string(holds);
}

std::string numberRefusal(const Var& v, double d, std::string_view written) {
  return numberRefusal(v.typeSpec(), v.name(), d, written);
}

std::string numberRefusal(const TypeSpec& t, std::string_view name, double d, std::string_view written) {
  double lo = 0, hi = 0;
  bool whole = true;
  switch (t.type) {
    case VarType::Byte: hi = 255; break;
    case VarType::Short: lo = -32768, hi = 32767; break;
    case VarType::Long:
    case VarType::Date:
    case VarType::Time: lo = -2147483648.0, hi = 2147483647.0; break;
    case VarType::Decimal: {
      if (t.length <= 0) return {};
      whole = false;
      const double f = std::pow(10.0, t.scale);
      hi = (std::pow(10.0, t.length - t.scale) * f - 1) / f;
      lo = -hi;
      d = std::round(d * f) / f;
      break;
    }
    case VarType::Real:
    case VarType::String:
    case VarType::CString: return {};
  }
  if (d >= lo && d <= hi && (!whole || d == std::trunc(d))) return {};
  auto shown = [&](double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", whole ? 0 : t.scale, x);
    return std::string(buf);
  };
  return "el valor " + std::string(written) + " no cabe en " + std::string(name) + ", que admite " +
         (whole ? "números enteros " : "") + "de " + shown(lo) + " a " + shown(hi);
}

VarRegistry& VarRegistry::instance() {
  static VarRegistry r;
  return r;
}
void VarRegistry::add(Var* v) {
  std::lock_guard l(m_);
  vars_.push_back(v);
}
void VarRegistry::remove(Var* v) {
  std::lock_guard l(m_);
  vars_.erase(std::remove(vars_.begin(), vars_.end(), v), vars_.end());
}
Var* VarRegistry::find(std::string_view name) const {
  std::string u = upper(rtrim(name));
  std::lock_guard l(m_);
  for (Var* v : vars_)
    if (upper(v->name()) == u) return v;
  return nullptr;
}
std::vector<Var*> VarRegistry::all() const {
  std::lock_guard l(m_);
  return vars_;
}

}  // namespace vartu
