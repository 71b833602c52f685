#pragma once
// The preventive programme up to the date limit GLO:FECHA_D, in the views
// that list one line per row under its programmed date: the list of
// preventives (RPTMSIR) and the work by crew, activity and material (RPTCUA,
// RPTINS, RPTMAT). They share the page header with the programme's title,
// the date group, the date limit and the per-row fetch of the equipment
// and its periodicity; the general programme (RPTMSI) prints one work sheet
// per item instead.
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/report_frame.h"
#include "vartu/host/dict.h"
#include "vartu/runtime/report.h"

namespace vartu::module::programme {

// Where one report's page header puts its controls.
struct HeaderPlaces {
  rep::Rect at;
  const char* subtitle = "";  // "Cuadrillas", size 9
  rep::Rect subtitleAt;
  const char* ref = "";       // "Ref.Vartu:RptCUA"
  int refY = 479;
  int userX = 0;
  int userY = 479;
  int tituloX = 0;            // LOC:TITULO, centred
  int tituloY = 479;
  int timeY = 479;
  // The column headings "Preventivo", "Descripción", "Tipo", "Cumpl".
  rep::Rect preventivo, descripcion, tipo, cumpl;
  std::vector<rep::Control> more;  // further headings
};
rep::Band header(const HeaderPlaces& p);

// The date group's header: a rule, "Fecha" and the programmed date.
rep::Band dateHeader();

// Rows whose item is programmed after the date limit are left out.
bool withinLimit(ReportRun& r);

// The equipment and the periodicity of the row, each cleared when missing;
// then the detail band prints.
void perRow(ReportRun& r, host::FieldRef maq, host::FieldRef period);

// The export line of a row: the fields' texts without trailing blanks;
// a number through its export picture when one is given.
struct Field {
  host::FieldRef field;
  const char* pic = "";
};
std::vector<std::string> line(std::initializer_list<Field> fields);

}  // namespace vartu::module::programme
