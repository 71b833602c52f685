// "Unidades Operativas Reportadas ": the arrangement of the readings and the
// one row of criteria it needs (a period, a range of equipment or a range of
// units); builds the selection texts and calls the chosen report.
#include <array>

#include "context/module_vars.h"
#include "frame/entries.h"
#include "frame/export.h"
#include "runtime/window_frame.h"
#include "vartu/host/context.h"

VARTU_EXPORT void VARTU_RPTUOMFECH();
VARTU_EXPORT void VARTU_RPTUOMMAQ();
VARTU_EXPORT void VARTU_RPTUOMUOP();

namespace {

using namespace vartu;
using namespace vartu::module;
using K = ControlKind;

// The values serve as indexes into kRows, so Fechas is 0, Equipos 1 and Unidades 2. Reordering one
// without the other would show the wrong entries.
enum Row { Fechas, Equipos, Unidades };

// Upper-casing and trimming make the comparison independent of case and padding. Unidades is the
// fallback: "Unidades Operativas" gets there by matching neither of the first two texts, and so
// does an empty value. A fourth choice in the drop list would need its own test here.
Row chosen() {
  std::string c = upper(GLO::MUOCLASIFICADO.trimmed());
  return c == "FECHAS" ? Fechas : c == "EQUIPOS" ? Equipos : Unidades;
}

// Label, entries and buttons of each row.
const std::array<std::array<const char*, 5>, 3> kRows = {{
    {"?String:Fecha", "?glo:fecha_d", "?Button5", "?glo:fecha_h", "?Button6"},
    {"?String:Equipo", "?glo:nro_maquina", "?CallLookup", "?glo:nro_maquina_h", "?CallLookup:2"},
    {"?Prompt:UO", "?glo:uo", "?CallLookup:3", "?glo:uo_h", "?CallLookup:4"},
}};

// Goes through the three rows and not just the chosen one, so the row shown before is hidden in
// the same pass. With Equipos, row 1 is shown and rows 0 and 2 are hidden. Their values stay in
// the globals.
void rowShown(WindowRun& w) {
  Row r = chosen();
  for (size_t i = 0; i < kRows.size(); ++i)
    for (const char* name : kRows[i]) w.show(name, i == static_cast<size_t>(r));
}

// Hung on .everyEvent, so the Aceptar button follows typing, lookups, the calendar and a change of
// arrangement. Just the chosen row counts: with Equipos, both equipment numbers are needed and
// empty dates don't matter. Dates count as filled in when above zero, texts when something is left
// after trimming.
void aceptarWhenComplete(WindowRun& w) {
  bool complete = false;
  switch (chosen()) {
    case Fechas: complete = GLO::FECHA_D.num() > 0 && GLO::FECHA_H.num() > 0; break;
    case Equipos: complete = !GLO::NRO_MAQUINA.trimmed().empty() && !GLO::NRO_MAQUINA_H.trimmed().empty(); break;
    case Unidades: complete = !GLO::UO.trimmed().empty() && !GLO::UO_H.trimmed().empty(); break;
  }
  w.enable("?Button2", complete);
}

// Joins two conditions that must both hold, with both ends included: from "A01" to "A10" selects
// A01, A10 and what sorts between them. The comparison follows text order, so codes of unequal
// length may not sort as numbers would. Trimming keeps the padding of the entries out of the
// filter.
std::string between(const char* field, const Var& from, const Var& to) {
  return WindowRun::allOf({WindowRun::condition(field, "  >= ", from.trimmed()),
                           WindowRun::condition(field, " <= ", to.trimmed())});
}

// Has no check of its own for missing criteria; it relies on aceptarWhenComplete keeping the
// button disabled until the row is filled in. The texts are set before each call because the
// reports take their order and selection from these globals, not from arguments.
void aceptar(WindowRun& w) {
  GLO::ORDEN.clear();
  // Needed for Fechas, which sets no filter: otherwise the range of an earlier report by equipment
  // or unit would remain in the global.
  GLO::FILTRADO.clear();
  switch (chosen()) {
    case Fechas:
      // The date comes first because the report breaks on it. The period isn't put into a filter;
      // the report compares FECHA_D and FECHA_H itself.
      GLO::ORDEN.set("UOM:F_REPORTE,UOM:NRO_MAQUINA");
      w.call(&VARTU_RPTUOMFECH);
      break;
    case Equipos:
      GLO::ORDEN.set("UOM:NRO_MAQUINA,UOM:F_REPORTE");
      GLO::FILTRADO.set(between("UOM:NRO_MAQUINA", GLO::NRO_MAQUINA, GLO::NRO_MAQUINA_H));
      w.call(&VARTU_RPTUOMMAQ);
      break;
    case Unidades:
      // Unit, then equipment, matches the outer and inner breaks of the report; the date just
      // orders the rows within a machine.
      GLO::ORDEN.set("UOM:UO,UOM:NRO_MAQUINA,UOM:F_REPORTE");
      GLO::FILTRADO.set(between("UOM:UO", GLO::UO, GLO::UO_H));
      w.call(&VARTU_RPTUOMUOP);
      break;
  }
}

// Lookups 1 and 2 choose equipment and 3 and 4 choose units, each number tying an entry to its row
// in .lookups. A control that belongs to one arrangement must also be listed in kRows, or it would
// stay visible in the other two.
const WindowDescription kWindow{
    .entry = "WNDUOREPORTADAS",
    .procedure = "Vartu:WndUOreportadas",
    .title = "Unidades Operativas Reportadas ",
    .w = 248,
    .h = 104,
    .controls = {
        {.kind = K::Prompt, .text = "Clasificacion por :", .at = {62, 12}},
        {.kind = K::DropList, .name = "?GLO:MUOCLASIFICADO", .var = "GLO:MUOCLASIFICADO", .at = {125, 12, 0, 10},
         .action = does(rowShown), .choices = {"Fechas", "Equipos", "Unidades Operativas"}},
        {.kind = K::String, .text = "Desde", .at = {81, 29, 23, 10}},
        {.kind = K::String, .text = "Hasta", .at = {168, 29, 25, 10}},
        {.kind = K::String, .name = "?String:Equipo", .text = "Equipo : ", .at = {44, 40}},
        {.kind = K::Entry, .name = "?glo:nro_maquina", .var = "GLO:NRO_MAQUINA", .pic = "@s12", .at = {75, 40, 56, 10}, .lookup = 1},
        {.kind = K::Button, .name = "?CallLookup", .text = "...", .at = {133, 40, 12, 10}, .action = lookupFor("?glo:nro_maquina")},
        {.kind = K::Entry, .name = "?glo:nro_maquina_h", .var = "GLO:NRO_MAQUINA_H", .pic = "@s12", .at = {161, 40, 56, 10}, .lookup = 2},
        {.kind = K::Button, .name = "?CallLookup:2", .text = "...", .at = {219, 40, 12, 10}, .action = lookupFor("?glo:nro_maquina_h")},
        {.kind = K::String, .name = "?String:Fecha", .text = "Fecha :", .at = {47, 54}},
        {.kind = K::Entry, .name = "?glo:fecha_d", .var = "GLO:FECHA_D", .pic = "@d6.", .at = {75, 54, 56, 10}},
        {.kind = K::Button, .name = "?Button5", .text = "C", .at = {133, 54, 12, 10}, .action = calendarOn("?glo:fecha_d")},
        {.kind = K::Entry, .name = "?glo:fecha_h", .var = "GLO:FECHA_H", .pic = "@d6.", .at = {161, 54, 56, 10}},
        {.kind = K::Button, .name = "?Button6", .text = "C", .at = {219, 54, 12, 10}, .action = calendarOn("?glo:fecha_h")},
        {.kind = K::Prompt, .name = "?Prompt:UO", .text = "Unidad Operativa :", .at = {12, 69}},
        {.kind = K::Entry, .name = "?glo:uo", .var = "GLO:UO", .pic = "@s2", .at = {75, 69, 56, 10}, .lookup = 3},
        {.kind = K::Button, .name = "?CallLookup:3", .text = "...", .at = {133, 69, 12, 10}, .action = lookupFor("?glo:uo")},
        {.kind = K::Entry, .name = "?glo:uo_h", .var = "GLO:UO_H", .pic = "@s2", .at = {161, 69, 56, 10}, .lookup = 4},
        {.kind = K::Button, .name = "?CallLookup:4", .text = "...", .at = {219, 69, 12, 10}, .action = lookupFor("?glo:uo_h")},
        {.kind = K::Button, .name = "?Button2", .text = "Aceptar", .at = {68, 83, 54, 14}, .icon = "Aceptar.ICO", .action = does(aceptar)},
        {.kind = K::Button, .name = "?Close", .text = "Salir", .at = {124, 83, 54, 14}, .icon = "Exits.ico"},
    },
    .secured = {"?glo:nro_maquina", "?glo:nro_maquina_h", "?CallLookup:2", "?glo:fecha_d", "?Button5", "?glo:fecha_h",
                "?Button6", "?glo:uo", "?CallLookup:3", "?glo:uo_h", "?CallLookup:4", "?CallLookup", "?Button2",
                "?Close"},
    .tables = {host::TableId::MAQ, host::TableId::UOP, host::TableId::UOM},
    .lookups = {{1, &host::Services::SLCMAQ, MAQ::NRO_MAQUINA, MAQ::MAQLLAVE},
                {2, &host::Services::SLCMAQ, MAQ::NRO_MAQUINA, MAQ::MAQLLAVE},
                {3, &host::Services::BRWUOP, UOP::UO, UOP::UOPLLAVE},
                {4, &host::Services::BRWUOP, UOP::UO, UOP::UOPLLAVE}},
    .ranges = {{"?glo:nro_maquina", "?glo:nro_maquina_h"}, {"?glo:uo", "?glo:uo_h"}},
    .defaults =
        [](WindowRun& w) {
          GLO::MUOCLASIFICADO.set("Equipos");
          // Comes after the arrangement is set, because rowShown reads it through chosen(); the
          // window thus opens with the equipment row.
          rowShown(w);
        },
    .everyEvent = aceptarWhenComplete,
    .calls = {&VARTU_RPTUOMFECH, &VARTU_RPTUOMMAQ, &VARTU_RPTUOMUOP},
};

}  // namespace

VARTU_WINDOW(WNDUOREPORTADAS, "Unidades Operativas Reportadas ", "Unidades operativas e historia", kWindow);
