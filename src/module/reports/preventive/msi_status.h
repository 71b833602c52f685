#pragma once
// The status of pending preventive maintenance, in its two twin families:
// items that fall due by the calendar (RPTMSIPRG, RPTMSIGEN) and items that
// fall due by use of an operating unit (RPTMSIUOPPRG, RPTMSIUOPGEN). Each
// family has a "Programadas" report, which validates every record against
// the window's limit, and a "General" one, which takes every pending item;
// the four differ otherwise only in where their controls stand.
#include <optional>

#include "runtime/report_frame.h"
#include "vartu/runtime/report.h"

namespace vartu::module::msi_status {

// The page header's own places: the standard block (form A) where the
// report moves it.
struct HeaderPlaces {
  rep::Rect at;
  const char* title = "";
  rep::Rect titleAt;
  const char* ref = "";
  rep::Rect companyAt;
  rep::Just companyJust = rep::Just::Left;
  rep::Rect productAt;
  rep::Rect refAt;
  int userX = 0;
  rep::Rect subtitleAt;
};

// By calendar: the reference date with its caption, the two rows of column
// headings, and the one detail field that moves.
struct DatePlaces {
  rep::Rect area;
  HeaderPlaces header;
  const char* caption = "";  // "Programadas Hasta : ", "Referencia Hasta :"
  rep::Rect captionAt;
  rep::Rect dateAt;  // GLO:FECHA_D
  int upperY = 0, lowerY = 0;
  int fechaX = 0;    // the "Fecha" heading
  int periodX = 0;   // MSI:PERIOD in the detail
};
rep::Report dateLayout(const DatePlaces& p);

// By operating unit: the unit and the limit with their captions, and the
// two rows of column headings.
struct UnitPlaces {
  rep::Rect area;
  HeaderPlaces header;
  rep::Rect unitCaptionAt;  // "Unidades Operativas :"
  rep::Rect unitAt;         // GLO:UO
  const char* limitCaption = "";
  rep::Rect limitCaptionAt;
  std::optional<rep::Rect> limitAt;  // GLO:UO_Q_REF, where the report shows it
  int upperY = 0, lowerY = 0;
};
rep::Report unitLayout(const UnitPlaces& p);

// One report of a family.
struct Status {
  const char* entry = "";
  const char* procedure = "";
  const char* caption = "Generando Reportes...";
  const rep::Report* layout = nullptr;
  bool programmed = false;  // "Programadas": only the items within the window's limit
};

// Items of type "P": the day count from the reference date GLO:FECHA_D, in
// "Atraso" when the item is late on the run date, otherwise in "Pendiente".
ReportProcedure byDate(const Status& s);
// Items of type "U" of the unit GLO:UO: the quantity left and the attention
// mark; "Programadas" up to the quantity GLO:UO_Q_REF.
ReportProcedure byUnit(const Status& s);

}  // namespace vartu::module::msi_status
