#include "runtime/criteria.h"

#include <charconv>
#include <cstdio>
#include <map>

#include "runtime/describe.h"
#include "runtime/report_frame.h"
#include "vartu/host/context.h"
#include "vartu/host/queue.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/value.h"

namespace vartu::module {

namespace {

struct Filling {
  std::map<std::string, std::string> before;  // every GLO: value when the window opened
  std::optional<Criteria> taken;
};
thread_local Filling* t_filling = nullptr;

}  // namespace

std::string settingText(const std::string& name) {
  const Var* v = VarRegistry::instance().find(name);
  if (!v) return {};
  switch (v->typeSpec().type) {
    case VarType::String:
    case VarType::CString: return v->trimmed();
    case VarType::Date: {
      const Ymd d = ymdFromDate(static_cast<int32_t>(v->whole()));
      if (d.year == 0) return "0";
      char b[16];
      std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day);
      return b;
    }
    case VarType::Real:
    case VarType::Decimal: {
      char b[64];
      auto [end, ec] = std::to_chars(b, b + sizeof b, v->num());
      return ec == std::errc() ? std::string(b, end) : std::string();
    }
    default: return std::to_string(v->whole());
  }
}

bool fillingCriteria(const ReportProcedure& p) {
  if (!t_filling) return false;
  if (t_filling->taken) return true;
  Criteria c;
  c.report = std::string("VARTU:") + p.entry;
  // What the report reads, always; what it prints of the context, when the
  // window set it (the program's own values, the company and the user, are
  // the run's to give).
  std::vector<std::string> names(p.reads.begin(), p.reads.end());
  for (const std::string& n : printedVars(p))
    if (auto b = t_filling->before.find(upper(n)); b == t_filling->before.end() || b->second != settingText(n))
      names.push_back(n);
  for (const std::string& n : names) {
    const std::string value = settingText(n);
    if (value.find_first_of("\r\n") != std::string::npos)
      c.refusal = n + " lleva un salto de línea y no cabe en un criterio NOMBRE=VALOR";
    const Var* v = VarRegistry::instance().find(n);
    c.lines.push_back((v ? v->name() : n) + "=" + value);
  }
  // The classification chosen in the window lives in the thread's queue,
  // which no --set carries: run so, the report would not be grouped as chosen.
  if (host::QCL().records() > 0)
    c.refusal = "el informe se agrupa por la clasificación elegida en la ventana, que no se guarda entre los "
                "criterios; suscriba la ventana con un guion de eventos (vartu subscribe --events)";
  t_filling->taken = std::move(c);
  host::globalResponse() = RequestCompleted;
  return true;
}

bool criteriaTaken() { return t_filling && t_filling->taken; }

std::optional<Criteria> fillCriteria(void (*window)()) {
  Filling f;
  for (const Var* v : VarRegistry::instance().all())
    if (upper(v->name()).rfind("GLO:", 0) == 0) f.before[upper(v->name())] = settingText(v->name());
  Filling* outer = t_filling;
  t_filling = &f;
  try {
    window();
  } catch (...) {
    t_filling = outer;
    throw;
  }
  t_filling = outer;
  return std::move(f.taken);
}

}  // namespace vartu::module
