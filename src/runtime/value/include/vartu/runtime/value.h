#pragma once
// Typed values of the system: context variables, module variables, procedure
// locals and record fields all share these types and their assignment rules.
#include <functional>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vartu/runtime/export.h"

namespace vartu {

enum class VarType : uint8_t {
  String,   // STRING(n): fixed length, blank-padded
  CString,  // CSTRING(n): at most n-1 characters, trailing blanks removed
  Byte,     // unsigned 8 bits
  Short,    // signed 16 bits
  Long,     // signed 32 bits
  Real,     // 64-bit floating point
  Decimal,  // DECIMAL(p,s)
  Date,     // LONG day number from 28 December 1800, 0 = none
  Time,     // LONG hundredths after midnight plus one, 0 = none
};

VARTU_RUNTIME_API bool isText(VarType t);

// A value as it travels between buffers, pictures and export lines.
struct VARTU_RUNTIME_API Value {
  VarType type = VarType::CString;
  std::string text;   // for text types
  double number = 0;  // for numeric types

  static Value ofText(std::string s) { return {VarType::CString, std::move(s), 0}; }
  static Value ofNumber(double d, VarType t = VarType::Real) { return {t, {}, d}; }
  // Numeric view of any value (texts are parsed, blank is 0) and text view
  // of any value (numbers without trailing zeros).
  double asNumber() const;
  std::string asText() const;
};

// The declared shape of a variable or field.
struct VARTU_RUNTIME_API TypeSpec {
  VarType type = VarType::CString;
  int length = 0;  // STRING/CSTRING length; DECIMAL precision
  int scale = 0;   // DECIMAL digits after the point

  // Applies the assignment rules of the type: STRING pads or cuts to length,
  // CSTRING cuts to length-1 and drops trailing blanks, integer types wrap to
  // their width, DECIMAL rounds to its scale and keeps its precision.
  Value coerce(const Value& v) const;
  Value blank() const;
};

// A named, typed, guarded single copy (context and module variables).
// Every read and every write is one whole, locked access.
class VARTU_RUNTIME_API Var {
 public:
  Var(std::string name, TypeSpec typeSpec);
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;

  const std::string& name() const { return name_; }
  const TypeSpec& typeSpec() const { return spec_; }

  Value get() const;
  std::string str() const;  // text as stored (STRING padded)
  std::string trimmed() const;  // text with trailing blanks removed
  double num() const;
  long long whole() const;

  void set(const Value& v);
  void set(std::string_view s);
  void set(const char* s) { set(std::string_view(s)); }
  void set(double d);
  void set(int d) { set(static_cast<double>(d)); }
  void set(long long d) { set(static_cast<double>(d)); }
  void clear();

 private:
  std::string name_;
  TypeSpec spec_;
  mutable std::mutex m_;
  Value v_;
};

// What the calling thread reads of the variables while one of these lives:
// the names of those whose first use was a read, so their value on entry
// mattered (a variable written first is set by the run itself). It tells
// what an entry really takes from its caller.
class VARTU_RUNTIME_API VarReads {
 public:
  VarReads();
  ~VarReads();
  VarReads(const VarReads&) = delete;
  VarReads& operator=(const VarReads&) = delete;
  std::vector<std::string> inputs() const;  // in the order first read

  // Internal to Var.
  void note(const Var* v, bool read);

 private:
  struct Seen {
    const Var* var;
    std::string name;  // the variable may be gone when inputs() is asked
    bool read;
  };
  VarReads* outer_;
  std::vector<Seen> seen_;
};

// Why `text` cannot be stored whole in `v`: longer, trailing blanks aside,
// than the variable holds (STRING(n) n characters, CSTRING(n) n - 1).
// Empty when it fits or the variable is not a sized text. A value that
// does not fit is refused, never cut: a cut filter selects other rows, a
// cut base name writes beside another file.
VARTU_RUNTIME_API std::string textRefusal(const Var& v, std::string_view text);
// Why the number `d` (as written: `written`) cannot be stored in the numeric
// variable `v`: outside the range of an integer type, not whole for one, or
// more whole digits than a DECIMAL(p,s) holds (its decimals beyond s are
// rounded, as any assignment does). Says what the variable admits; empty
// when it fits or the variable is REAL or a text. A number that does not
// fit is refused, never wrapped: 10000000 in a DECIMAL(7,0) would be 0.
VARTU_RUNTIME_API std::string numberRefusal(const Var& v, double d, std::string_view written);
// The same for a value of type `t` named `name` ("TTR:TARIFA1").
VARTU_RUNTIME_API std::string numberRefusal(const TypeSpec& t, std::string_view name, double d,
                                            std::string_view written);

// Variables by their system name ("GLO:FECHA_D"), letter case aside.
// The host registers the context variables, the module its own.
class VARTU_RUNTIME_API VarRegistry {
 public:
  static VarRegistry& instance();
  void add(Var* v);
  void remove(Var* v);
  Var* find(std::string_view name) const;
  std::vector<Var*> all() const;

 private:
  mutable std::mutex m_;
  std::vector<Var*> vars_;
};

// Trailing blanks and NULs removed: a copy, or a view into `s`.
VARTU_RUNTIME_API std::string rtrim(std::string_view s);
VARTU_RUNTIME_API std::string_view rtrimView(std::string_view s);
// Leading blanks removed too (a typed text, an operand).
VARTU_RUNTIME_API std::string trimBlanks(std::string_view s);
// A number as people write one: optional sign, digits, at most one point
// ("-12.50", "+3", ".5"). Hexadecimal, exponents, "inf" and "nan" are not
// numbers here, and neither is one a double cannot hold (1e-400 would
// silently read as 0). Nothing when the text is not such a number.
VARTU_RUNTIME_API std::optional<double> parseDecimal(std::string_view s);
// Byte length of the first `chars` characters of a UTF-8 text.
VARTU_RUNTIME_API size_t utf8Prefix(std::string_view s, size_t chars);
VARTU_RUNTIME_API std::string upper(std::string_view s);

// Reads a value where a report keeps it (a field, a variable).
using Getter = std::function<Value()>;

}  // namespace vartu
