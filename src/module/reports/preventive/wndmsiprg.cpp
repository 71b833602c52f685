// "Estado de Mantenimiento Por Periodicidad": the reference date of the
// calendar-driven status reports, today on every opening.
#include "context/module_vars.h"
#include "frame/entries.h"
#include "frame/export.h"
#include "runtime/window_frame.h"
#include "vartu/runtime/clock.h"

VARTU_EXPORT void VARTU_RPTMSIPRG();
VARTU_EXPORT void VARTU_RPTMSIGEN();

namespace {

using namespace vartu;
using namespace vartu::module;
using K = ControlKind;

const WindowDescription kWindow{
    .entry = "WNDMSIPRG",
    .procedure = "Vartu:WndMSIprg",
    .title = "Estado de Mantenimiento Por Periodicidad",
    .w = 144,
    .h = 68,
    // The buttons are numbered in window order, as the secured names list them.
    .controls = {
        {.kind = K::Prompt, .text = "Programadas Hasta :", .at = {16, 8, 0, 10}},
        {.kind = K::Entry, .name = "?GLO:FECHA_D", .var = "GLO:FECHA_D", .pic = "@d6.", .at = {69, 8, 0, 10}},
        {.kind = K::Button, .name = "?Button3", .text = "C", .at = {106, 7, 10, 10}, .action = calendarOn("?GLO:FECHA_D")},
        {.kind = K::Button, .name = "?Button4", .text = "Programadas", .at = {43, 25, 56, 10}, .action = runs(&VARTU_RPTMSIPRG)},
        {.kind = K::Button, .name = "?Button5", .text = "General ", .at = {43, 35, 56, 10}, .action = runs(&VARTU_RPTMSIGEN)},
        {.kind = K::Button, .name = "?Close", .text = "Salir", .at = {59, 52, 29, 11}, .icon = "Exits.ico"},
    },
    .secured = {"?glo:fecha_d", "?Button3", "?Button4", "?Button5", "?Close"},
    .defaults = [](WindowRun&) { GLO::FECHA_D.set(static_cast<double>(today())); },
};

}  // namespace

VARTU_WINDOW(WNDMSIPRG, "Estado de Mantenimiento Por Periodicidad", "Mantenimiento preventivo", kWindow);
