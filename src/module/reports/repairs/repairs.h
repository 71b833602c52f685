#pragma once
// What the external-repair reports share: the quoted and real totals of a
// repair, and the one-line-per-repair listing that five of them print with
// their own places.
#include <array>
#include <vector>

#include "runtime/report_frame.h"
#include "vartu/runtime/report.h"

namespace vartu::module::repairs {

// LOC:V_COT and LOC:V_REA, the report-local totals of the repairs.
const std::vector<Local>& amounts();
// Sets LOC:V_COT to the quoted and LOC:V_REA to the real total of the
// current repair (labour and materials), rounded to whole units.
void setAmounts(ReportRun& run);

// A repair's record: its totals set, then the report's detail printed.
void printRepair(ReportRun& run);

// The record filter of the cost reports: a completed repair ("R") back
// within GLO:FECHA_D to GLO:FECHA_H, both bounds included.
bool completedInRange(ReportRun& run);

// The listing's places, as each report gives them.
struct ListingPlaces {
  rep::Rect area;
  rep::Rect header;
  rep::Rect title;
  const char* subtitle = nullptr;  // none when null
  rep::Rect subtitleAt;
  const char* ref = "";
  rep::Rect refAt;
  std::vector<rep::Control> range;  // the chosen dates, where the report prints them
  // "Número", the "Fechas" and "V a l o r" rulers, "Salida", "Equipo",
  // "Taller", "Salida", "Estimada", "Entrada", "Cotizado", "Real", "Reparación".
  std::array<rep::Rect, 12> headings;
  rep::Rect detail;
  // N_SALIDA, NRO_MAQUINA, PROVEEDOR, F_SALIDA, F_ESTIMADA, F_ENTRADA,
  // LOC:V_COT, LOC:V_REA, DESCRIPCION.
  std::array<rep::Rect, 9> values;
  rep::Rect footer;
};

rep::Report listing(const ListingPlaces& p);

}  // namespace vartu::module::repairs
