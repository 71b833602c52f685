// "Informe de Historicos de Matenimiento": the period, the kind of
// maintenance, an optional range of equipment and which lists to print;
// checks that the criteria are complete and calls the history report.
#include "context/module_vars.h"
#include "frame/entries.h"
#include "frame/export.h"
#include "runtime/window_frame.h"
#include "vartu/host/context.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/errors.h"

// Declared outside the unnamed namespace so that the name refers to the report defined elsewhere;
// inside it, the function would have internal linkage and the link would fail.
VARTU_EXPORT void VARTU_RPTHMP();

namespace {

using namespace vartu;
using namespace vartu::module;
using K = ControlKind;

// These names must match the .name texts in kWindow. The captions "Desde" and "Hasta" are left out
// because they also head the two date entries, which stay visible.
const char* const kEquipment[] = {"?Prompt:Equipo", "?glo:nro_maquina", "?CallLookup", "?glo:nro_maquina_h",
                                  "?CallLookup:2"};

// The check box is compared as text, so an empty value counts as not chosen, just like "0".
bool equipmentChosen() { return GLO::SLCMAQ.trimmed() == "1"; }

// Runs when the check box changes and once from .defaults, so the row agrees with GLO:SLCMAQ from
// the start. Hiding doesn't clear the equipment numbers.
void equipmentShown(WindowRun& w) {
  for (const char* name : kEquipment) w.show(name, equipmentChosen());
}

void aceptar(WindowRun& w) {
  // A date of zero or less counts as missing. The equipment range is looked at only with the box
  // ticked, so hidden entries can't block the report: two dates with SLCMAQ at "0" and no
  // equipment are enough.
  bool incomplete = GLO::FECHA_D.num() <= 0 || GLO::FECHA_H.num() <= 0 ||
                    (equipmentChosen() && (GLO::NRO_MAQUINA.trimmed().empty() || GLO::NRO_MAQUINA_H.trimmed().empty()));
  if (incomplete) {
    messages()->message("Diligencie campos Solicitados", "Revise", Icon::Exclamation, Button::Ok, Button::Ok);
    // The focus goes back to the first field of the window, whichever criterion was missing, and
    // the report isn't called.
    w.window().focus = w.control("?GLO:TPMANTENIMIENTO").feq;
    return;
  }
  w.call(&VARTU_RPTHMP);
}

// The numbers in .lookup pair an entry with the first figure of a row in .lookups, while the "..."
// buttons find their entry by name through lookupFor. Renaming an entry therefore touches its
// button, .secured, .ranges and kEquipment as well.
const WindowDescription kWindow{
    .entry = "WNDRPTHMP",
    .procedure = "Vartu:WndRptHMP",
    .title = "Informe de Historicos de Matenimiento",
    .w = 207,
    .h = 160,
    .controls = {
        {.kind = K::Prompt, .text = "De  :", .at = {22, 8}},
        {.kind = K::DropList, .name = "?GLO:TPMANTENIMIENTO", .var = "GLO:TPMANTENIMIENTO", .at = {38, 8, 60, 10},
         .choices = {"Preventivos", "Correctivos", "Ambos"}},
        {.kind = K::Check, .name = "?GLO:SLCMAQ", .text = "Selecciona Equipos ?", .var = "GLO:SLCMAQ", .at = {38, 23},
         .action = does(equipmentShown)},
        {.kind = K::Prompt, .name = "?Prompt:Equipo", .text = "Equipo :", .at = {8, 37}},
        {.kind = K::Entry, .name = "?glo:nro_maquina", .var = "GLO:NRO_MAQUINA", .pic = "@s12", .at = {38, 37, 60, 10}, .lookup = 1},
        {.kind = K::Button, .name = "?CallLookup", .text = "...", .at = {99, 37, 12, 10}, .action = lookupFor("?glo:nro_maquina")},
        {.kind = K::Entry, .name = "?glo:nro_maquina_h", .var = "GLO:NRO_MAQUINA_H", .pic = "@s12", .at = {117, 37, 60, 10}, .lookup = 2},
        {.kind = K::Button, .name = "?CallLookup:2", .text = "...", .at = {179, 37, 12, 10}, .action = lookupFor("?glo:nro_maquina_h")},
        {.kind = K::String, .text = "Desde", .at = {38, 53}},
        {.kind = K::String, .text = "Hasta", .at = {117, 53}},
        {.kind = K::String, .text = "Fecha : ", .at = {11, 65}},
        {.kind = K::Entry, .name = "?glo:fecha_d", .var = "GLO:FECHA_D", .pic = "@d6.", .at = {38, 65, 60, 10}},
        {.kind = K::Button, .name = "?Button3", .text = "C", .at = {99, 65, 12, 10}, .action = calendarOn("?glo:fecha_d")},
        {.kind = K::Entry, .name = "?glo:fecha_h", .var = "GLO:FECHA_H", .pic = "@d6.", .at = {117, 65, 60, 10}},
        {.kind = K::Button, .name = "?Button4", .text = "C", .at = {179, 65, 12, 10}, .action = calendarOn("?glo:fecha_h")},
        {.kind = K::Group, .text = "Imprimir  ", .at = {11, 79, 159, 49}},
        // Ten units high, as the system draws a check box: taller ones would
        // overlap, the boxes standing eleven units apart.
        {.kind = K::Check, .name = "?GLO:INST", .text = "  Instructivo ?", .var = "GLO:INST", .at = {38, 91, 0, 10}},
        {.kind = K::Check, .name = "?GLO:CUA", .text = "  Cuadrillas ?", .var = "GLO:CUA", .at = {38, 103, 0, 10}},
        {.kind = K::Check, .name = "?GLO:MAT", .text = "  Materiales ?", .var = "GLO:MAT", .at = {38, 114, 0, 10}},
        {.kind = K::Button, .name = "?Button2", .text = "Aceptar", .at = {39, 137, 0, 14}, .icon = "Aceptar.ICO",
         .action = does(aceptar)},
        {.kind = K::Button, .name = "?Close", .text = "Salir", .at = {99, 137, 59, 14}, .icon = "Exits.ico"},
    },
    .secured = {"?glo:nro_maquina", "?CallLookup", "?glo:nro_maquina_h", "?CallLookup:2", "?glo:fecha_d", "?Close",
                "?Button4", "?Button3", "?Button2", "?glo:fecha_h"},
    .tables = {host::TableId::MAQ},
    .lookups = {{1, &host::Services::SLCMAQ, MAQ::NRO_MAQUINA, MAQ::MAQLLAVE},
                {2, &host::Services::SLCMAQ, MAQ::NRO_MAQUINA, MAQ::MAQLLAVE}},
    .ranges = {{"?glo:nro_maquina", "?glo:nro_maquina_h"}},
    .defaults =
        [](WindowRun& w) {
          // The value has to be spelled like one of the choices of the drop list.
          GLO::TPMANTENIMIENTO.set("Ambos");
          GLO::SLCMAQ.set("0");
          GLO::FECHA_D.set(static_cast<double>(today()));
          // Dates are day numbers, so adding 30 moves the end thirty days ahead: a start of 80000
          // gives an end of 80030.
          GLO::FECHA_H.set(static_cast<double>(today() + 30));
          GLO::INST.set(1);
          GLO::CUA.set(1);
          GLO::MAT.set(1);
          // Must follow the setting of SLCMAQ, since it reads that value to decide whether the
          // equipment row is hidden.
          equipmentShown(w);
        },
    .calls = {&VARTU_RPTHMP},
};

}  // namespace

VARTU_WINDOW(WNDRPTHMP, "Informe de Historicos de Matenimiento", "Unidades operativas e historia", kWindow);
