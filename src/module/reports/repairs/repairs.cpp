/*
 * Gives the external-repair reports two computed totals, a print step, a date filter and a layout
 * builder. A report declares amounts() as its locals, and printRepair fills them from the current
 * NRP record just before printing, so controls bound to LOC:V_COT and LOC:V_REA show that record's
 * figures. The layout from listing() refers to the same locals by name, so a report using it needs
 * both amounts() and printRepair.
 */
#include "reports/repairs/repairs.h"

#include <cmath>

#include "context/module_vars.h"
#include "runtime/page_header.h"
#include "vartu/host/dict.h"

namespace vartu::module::repairs {

using rep::Control;
using rep::Kind;

// Whole amounts like the ones they add, but held as amounts are: a repair
// of more than 2,147,483,647 wrapped to a negative total in a LONG.
const std::vector<Local>& amounts() {
  // Built on the first call, so reports in other files can use it while their own namespace-scope
  // constants are being initialised, whatever the order.
  static const std::vector<Local> l = {{"LOC:V_COT", {VarType::Real}}, {"LOC:V_REA", {VarType::Real}}};
  return l;
}

void setAmounts(ReportRun& run) {
  // The sum is rounded, not its parts: 10.4 + 10.4 gives 21, where rounding first would give 20.
  // Halves go away from zero.
  run.local("LOC:V_COT").set(static_cast<double>(std::llround(NRP::VR_COTIZ_MO.num() + NRP::VR_COTIZ_MT.num())));
  run.local("LOC:V_REA").set(static_cast<double>(std::llround(NRP::VR_REAL_MO.num() + NRP::VR_REAL_MT.num())));
}

void printRepair(ReportRun& run) {
  setAmounts(run);
  // A grouped layout keeps its detail band inside its first break, a flat one at the top level.
  // The chosen list must not be empty, as front() needs an element.
  run.print(run.proc.layout->breaks.empty() ? run.proc.layout->details.front()
                                            : run.proc.layout->breaks.front().details.front());
}

bool completedInRange(ReportRun&) {
  if (NRP::ESTADO.str() != "R") return false;
  double back = NRP::F_ENTRADA.num();
  // If the lower bound is after the upper one, no repair passes.
  return back >= GLO::FECHA_D.num() && back <= GLO::FECHA_H.num();
}

rep::Report listing(const ListingPlaces& p) {
  static const char* const kHeadings[] = {
      "Número", "----------------  Fechas  ------------------", "------ V a l o r  -------", "Salida", "Equipo",
      "Taller", "Salida", "Estimada", "Entrada", "Cotizado", "Real", "Reparación"};
  std::vector<Control> head = p.range;
  if (p.subtitle) head.insert(head.begin(), {.kind = Kind::Text, .text = p.subtitle, .at = p.subtitleAt});
  // The texts pair with the places by index, so both lists must keep the same twelve entries in
  // the same order.
  for (size_t i = 0; i < p.headings.size(); ++i)
    head.push_back({.kind = Kind::Text, .text = kHeadings[i], .at = p.headings[i]});
  // The indexes below follow the order documented for ListingPlaces::values, not the order of the
  // controls.
  const auto& v = p.values;
  return rep::Report{
      .area = p.area,
      .header = formB({.at = p.header,
                       .title = "Reparaciones Externas",
                       .titleAt = p.title,
                       .ref = p.ref,
                       .refAt = p.refAt,
                       .userAt = rep::Rect{p.refAt.x + 900, p.refAt.y}},
                      std::move(head)),
      .footer = {.name = "footer", .at = p.footer},
      // In the order of the export line.
      .details = {{.name = "detail",
                   .at = p.detail,
                   .controls = {
                       {.var = "NRP:PROVEEDOR", .pic = "@s10", .at = v[2]},
                       {.var = "NRP:NRO_MAQUINA", .pic = "@s12", .at = v[1]},
                       {.var = "NRP:F_ESTIMADA", .pic = "@d5.", .at = v[4]},
                       {.var = "NRP:F_SALIDA", .pic = "@D5.", .at = v[3]},
                       {.var = "NRP:F_ENTRADA", .pic = "@d5.", .at = v[5]},
                       {.var = "NRP:DESCRIPCION", .pic = "@s255", .at = v[8], .font = {.size = 9}},
                       {.var = "LOC:V_COT", .pic = "@n10", .at = v[6]},
                       {.var = "LOC:V_REA", .pic = "@n10", .at = v[7]},
                       {.var = "NRP:N_SALIDA", .pic = "@n6", .at = v[0]},
                   }}},
  };
}

}  // namespace vartu::module::repairs
