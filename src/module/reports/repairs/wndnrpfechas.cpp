// "Pendientes de Llegar Entre Fechas": the range of promised return dates
// of the pending external repairs.
#include "frame/entries.h"
#include "frame/export.h"
#include "runtime/window_frame.h"

// Declared here because the description below takes its address: Aceptar runs this entry. It has
// no parameters, so the dates reach it through globals, not as arguments.
VARTU_EXPORT void VARTU_RPTNRPFECHAS();

namespace {

using namespace vartu;
using namespace vartu::module;
using K = ControlKind;

// Each entry is bound by name to a global, GLO:FECHA_D for the start and GLO:FECHA_H for the end.
// The "C" buttons name their entry by the same text as its .name, so renaming an entry means
// changing its button's calendarOn too.
const WindowDescription kWindow{
    .entry = "WNDNRPFECHAS",
    .procedure = "Vartu:WndNRPfechas",
    .title = "Pendientes de Llegar Entre Fechas",
    .w = 140,
    .h = 59,
    .controls = {
        {.kind = K::Prompt, .text = "Desde", .at = {32, 8}},
        {.kind = K::Prompt, .text = "Hasta", .at = {85, 8}},
        {.kind = K::Prompt, .text = "Fecha : ", .at = {11, 18}},
        {.kind = K::Entry, .name = "?GLO:FECHA_D", .var = "GLO:FECHA_D", .pic = "@d5.", .at = {32, 18, 36, 8}},
        {.kind = K::Button, .name = "?Button3", .text = "C", .at = {70, 18, 9, 8}, .action = calendarOn("?GLO:FECHA_D")},
        {.kind = K::Entry, .name = "?GLO:FECHA_H", .var = "GLO:FECHA_H", .pic = "@d5.", .at = {85, 18, 36, 8}},
        {.kind = K::Button, .name = "?Button4", .text = "C", .at = {123, 18, 9, 8}, .action = calendarOn("?GLO:FECHA_H")},
        {.kind = K::Button, .name = "?Button2", .text = "Aceptar", .at = {30, 40, 41, 11}, .icon = "Aceptar.ICO", .action = runs(&VARTU_RPTNRPFECHAS)},
        {.kind = K::Button, .name = "?Close", .text = "Salir", .at = {84, 40, 41, 11}, .icon = "Exits.ico"},
    },
    .secured = {"?glo:fecha_d", "?Close", "?Button4", "?Button3", "?Button2", "?glo:fecha_h"},
};

}  // namespace

// The name and title repeat .entry and .title of the description, so a change to one belongs in
// both.
VARTU_WINDOW(WNDNRPFECHAS, "Pendientes de Llegar Entre Fechas", "Reparaciones externas", kWindow);
