/*
 * Turns a text into the value of a variable found by name, the variable's type choosing how it is
 * read: as a date, a text or a number. Each refusal throws std::invalid_argument before set() is
 * reached.
 */
#include <stdexcept>
#include <string>

#include "vartu/host/context.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/value.h"

namespace vartu::host {

void assignVariable(const std::string& name, const std::string& value) {
  Var* v = VarRegistry::instance().find(name);
  if (!v) throw std::invalid_argument("variable desconocida: " + name);
  const VarType type = v->typeSpec().type;
  if (type == VarType::Date) {
    auto d = parseDate(value);
    if (!d && !value.empty()) throw std::invalid_argument("fecha no válida para " + name + ": " + value);
    // An empty text stores 0 as the date; text that parseDate cannot read has already been
    // refused.
    v->set(static_cast<double>(d.value_or(0)));
    return;
  }
  if (isText(type)) {
    if (std::string why = textRefusal(*v, value); !why.empty()) throw std::invalid_argument(why);
    v->set(value);
    return;
  }
  // A number the variable cannot hold is refused, never wrapped or read as 0.
  double d = 0;
  if (!rtrim(value).empty()) {
    std::optional<double> n = parseDecimal(rtrim(value));
    if (!n) throw std::invalid_argument(name + " espera un número: " + value);
    d = *n;
  }
  if (std::string why = numberRefusal(*v, d, value); !why.empty()) throw std::invalid_argument(why);
  v->set(d);
}

}  // namespace vartu::host
