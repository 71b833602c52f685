/*
 * Checks what a user writes for a subscription before it is stored: name, destination, recipients,
 * days kept, criteria and query columns. Refusals are thrown as std::invalid_argument with a
 * message for the user, except a query that cannot be prepared, which is a runtime_error. Criteria
 * and query columns both pass through readVariable, which ties a name to the variables its entry
 * reads. The last functions describe a subscription's criteria and work out its next run.
 */
#include "vartu/host/subscription_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <vector>

#include "vartu/host/context.h"
#include "vartu/host/schedule.h"
#include "vartu/host/text.h"
#include "vartu/runtime/value.h"

namespace vartu::host::subs {

namespace {

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so "ñ" is two bytes but one
// character.
size_t characters(const std::string& s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

void checkName(const std::string& name) {
  if (name.empty()) throw std::invalid_argument("falta el nombre de la suscripción");
  if (name.find_first_of(" \t\r\n/") != std::string::npos || characters(name) > 60)
    throw std::invalid_argument("el nombre de una suscripción no lleva blancos ni / (hasta 60 caracteres): " + name);
}

std::string canonicalDestination(const std::string& d) {
  // Compares without regard to case but returns the listed spelling, so "disco" is stored as
  // "Disco".
  for (const char* name : {"Archivo", "MetaFile", "Disco"})
    if (lowerText(d) == lowerText(name)) return name;
  throw std::invalid_argument("--dest de una suscripción: Archivo, MetaFile o Disco (no " + d + ")");
}

std::string checkRecipients(const std::string& text) {
  std::string out;
  std::stringstream in(text);
  std::string a;
  while (std::getline(in, a, ',')) {
    a = trimText(a);
    // Blank items, as after a trailing comma, are dropped, and a text with no items gives an empty
    // list.
    if (a.empty()) continue;
    if (a.find('@') == std::string::npos || a.find_first_of(" <>\"\r\n\t") != std::string::npos)
      throw std::invalid_argument("dirección de correo no válida: " + a);
    out += (out.empty() ? "" : ",") + a;
  }
  return out;
}

int checkKeepDays(const std::string& text) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  // *end refuses trailing text such as "30d". A number too big for long comes back from strtol as
  // its limit, which the upper bound refuses.
  if (text.empty() || *end || n < 1 || n > 36500) throw std::invalid_argument("--keep espera un número de días: " + text);
  return static_cast<int>(n);
}

namespace {

// The variable `name`, when `entry` reads it.
const Var& readVariable(const std::string& entry, const std::vector<std::string>& variables, const std::string& name,
                        const std::string& value) {
  // "VARTU:RPTTCO" appears in the messages as "RPTTCO".
  const std::string shortName = entry.rfind("VARTU:", 0) == 0 ? entry.substr(6) : entry;
  const Var* wanted = VarRegistry::instance().find(name);
  if (!wanted) assignVariable(name, value);  // refuses it: no such variable
  if (!wanted) throw std::invalid_argument("variable desconocida: " + name);
  // Compares registry entries, not spellings, so two names that find resolves to one variable
  // count as the same.
  const bool listed = std::any_of(variables.begin(), variables.end(),
                                  [&](const std::string& n) { return VarRegistry::instance().find(n) == wanted; });
  if (!listed)
    throw std::invalid_argument(shortName + " no lee " + name + " (vartu help " + shortName + " dice lo que lee)");
  return *wanted;
}

}  // namespace

std::vector<std::string> queryColumnsOf(Store& store, const std::string& sql) {
  try {
    return store.queryColumns(sql);
  } catch (const StoreError& e) {
    throw std::runtime_error(std::string("--query: la consulta no se puede preparar: ") + e.what());
  }
}

void checkQueryColumns(const std::string& entry, const std::vector<std::string>& variables,
                       const std::vector<std::string>& columns) {
  for (const std::string& column : columns) {
    // This column carries the recipients of a row, so it needs no variable behind it.
    if (lowerText(column) == "destinatarios") continue;
    if (lowerText(column).rfind("glo:", 0) != 0)
      throw std::invalid_argument("--query: la columna " + column + " de la consulta no es una variable GLO: ni destinatarios");
    try {
      // The empty value matters only in the refusal of an unknown variable; here nothing is
      // assigned to a known one.
      readVariable(entry, variables, column, "");
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(std::string("--query: ") + e.what());
    }
  }
}

void checkSetting(const std::string& entry, const std::vector<std::string>& variables, const std::string& name,
                  const std::string& value) {
  const Var* wanted = &readVariable(entry, variables, name, value);
  std::string given = value;
  if (isRelativeDate(value)) {
    if (wanted->typeSpec().type != VarType::Date)
      throw std::invalid_argument(name + " no es una fecha: " + value + " solo vale para una variable de fecha");
    try {
      // Now and UTC serve only to test the form and give a sample date for the trial assignment
      // below. The dereference holds because isRelativeDate has already seen the braces.
      given = *relativeDate(value, std::time(nullptr), "UTC");  // its form; the date comes when a run falls due
    } catch (const ScheduleError& e) {
      throw std::invalid_argument(e.what());
    }
  }
  // The same refusal `vartu run --set` makes. The variable then holds its
  // value again: a desktop checking a subscription's criteria runs reports
  // of its own over the same context.
  Var& v = *VarRegistry::instance().find(name);
  const Value before = v.get();
  try {
    assignVariable(name, given);
  } catch (...) {
    // The assignment may have failed after touching the variable, so the old value returns on this
    // path too.
    v.set(before);
    throw;
  }
  v.set(before);
}

void checkCriterion(const std::string& entry, const std::vector<std::string>& variables, const std::string& line) {
  const size_t eq = line.find('=');
  // A line break would make one criterion read back as two. The split is at the first '=', so the
  // value may contain more of them.
  if (eq == std::string::npos || line.find('\n') != std::string::npos)
    throw std::invalid_argument("--set espera NOMBRE=VALOR: " + line);
  try {
    checkSetting(entry, variables, line.substr(0, eq), line.substr(eq + 1));
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string("--set: ") + e.what());
  }
}

std::string describeCriteria(const Subscription& s, int64_t due) {
  std::string out;
  for (const std::string& line : criteriaLines(s.criteria)) {
    out += (out.empty() ? "" : "; ") + line;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    try {
      // A relative date is followed by the date it gives for this due time; other values are
      // listed as written.
      if (std::optional<std::string> d = relativeDate(line.substr(eq + 1), due, s.schedule.zone)) out += " (" + *d + ")";
    } catch (const ScheduleError&) {
      out += " (no válida)";
    }
  }
  return out;
}

std::optional<int64_t> nextRun(const Subscription& s, int64_t now) {
  if (!s.active) return std::nullopt;
  // nextDue looks strictly after its argument, so since - 1 lets a run due exactly at since count.
  return nextDue(s.schedule, std::max(now, s.since - 1));
}

void setActive(Subscription& s, bool active, int64_t now) {
  // Only going from paused to active moves since: due times that passed during the pause are not
  // made up, and activating an active subscription changes nothing.
  if (active && !s.active) s.since = now;
  s.active = active;
}

}  // namespace vartu::host::subs
