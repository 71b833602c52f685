// "Programa de Manteniento Preventivo": the date limit of the programme,
// today on every opening, and the view to print; stays open for further
// runs.
#include "context/module_vars.h"
#include "frame/entries.h"
#include "frame/export.h"
#include "runtime/window_frame.h"
#include "vartu/runtime/clock.h"

VARTU_EXPORT void VARTU_RPTINS();
VARTU_EXPORT void VARTU_RPTMAT();
VARTU_EXPORT void VARTU_RPTCUA();
VARTU_EXPORT void VARTU_RPTMSIR();
VARTU_EXPORT void VARTU_RPTMSI();

namespace {

using namespace vartu;
using namespace vartu::module;
using K = ControlKind;

// The chosen view, by its clipped upper-cased name; any other runs nothing.
void continuar(WindowRun& w) {
  // The names are the upper-cased choices of the drop list in kWindow. A choice added there needs
  // a row here, or Continuar does nothing for it.
  static const struct {
    const char* view;
    void (*report)();
  } kViews[] = {{"ACTIVIDADES", &VARTU_RPTINS},
                {"MATERIALES", &VARTU_RPTMAT},
                {"TRABAJADORES", &VARTU_RPTCUA},
                {"PREVENTIVO", &VARTU_RPTMSIR},
                {"GENERAL", &VARTU_RPTMSI}};
  // Trimming takes off the padding of the 20-character local and upper() evens out the case, so
  // "Materiales" is compared as "MATERIALES". The comparison is of text, as one side is a
  // std::string.
  const std::string chosen = upper(w.var("LOC:TPPROGRAMA").trimmed());
  for (const auto& v : kViews)
    if (chosen == v.view) {
      w.call(v.report);
      return;
    }
}

const WindowDescription kWindow{
    .entry = "WNDPROGRAMAMSI",
    .procedure = "Vartu:WndProgramaMSI",
    .title = "Programa de Manteniento Preventivo",
    .w = 206,
    .h = 64,
    .controls = {
        {.kind = K::String, .text = "Hasta la Fecha :", .at = {17, 9, 0, 10}},
        {.kind = K::Entry, .name = "?GLO:FECHA_D", .var = "GLO:FECHA_D", .pic = "@d6.", .at = {72, 9, 60, 10}},
        {.kind = K::Button, .name = "?Button3", .text = "C", .at = {135, 9, 15, 10}, .action = calendarOn("?GLO:FECHA_D")},
        {.kind = K::Prompt, .text = "De :", .at = {51, 23}},
        {.kind = K::DropList, .name = "?LOC:TPPROGRAMA", .var = "LOC:TPPROGRAMA", .at = {71, 23, 60, 10},
         .choices = {"Actividades", "Materiales", "Trabajadores", "Preventivo", "General"}},
        {.kind = K::Button, .name = "?Button5", .text = "Continuar", .at = {71, 43, 0, 14}, .icon = "Aceptar.ICO",
         .action = does(continuar)},
        {.kind = K::Button, .name = "?Close", .text = "Salir", .at = {139, 43, 64, 14}, .icon = "Exits.ico"},
    },
    .secured = {"?glo:fecha_d", "?Button3", "?Button5", "?Close"},
    .locals = {{"LOC:TPPROGRAMA", {VarType::String, 20}}},
    .defaults =
        [](WindowRun& w) {
          // GLO:FECHA_D is shared by the module: WNDMSIPRG sets it too, and completedInRange in
          // repairs.cpp reads it as its lower bound. Opening this window replaces the date chosen
          // elsewhere.
          GLO::FECHA_D.set(static_cast<double>(today()));
          // Must be spelt as one of the drop list's choices. With it, Continuar pressed straight
          // after opening runs VARTU_RPTMAT.
          w.var("LOC:TPPROGRAMA").set("Materiales");
        },
    .calls = {&VARTU_RPTINS, &VARTU_RPTMAT, &VARTU_RPTCUA, &VARTU_RPTMSIR, &VARTU_RPTMSI},
};

}  // namespace

VARTU_WINDOW(WNDPROGRAMAMSI, "Programa de Manteniento Preventivo", "Mantenimiento preventivo", kWindow);
