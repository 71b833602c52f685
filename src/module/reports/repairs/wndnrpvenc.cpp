// "Vencidas a Una Fecha": the limit date of the overdue external repairs.
#include "frame/entries.h"
#include "frame/export.h"
#include "runtime/window_frame.h"

// The report entry behind Aceptar, declared for its address alone; it takes no arguments and the
// limit date travels in a global.
VARTU_EXPORT void VARTU_RPTNRPVENC();

namespace {

using namespace vartu;
using namespace vartu::module;
using K = ControlKind;

// The single date is held in GLO:FECHA_H, the same global that the date-range windows use for the
// end of their range, so it is not private to this window.
const WindowDescription kWindow{
    .entry = "WNDNRPVENC",
    .procedure = "Vartu:WndNRPvenc",
    .title = "Vencidas a Una Fecha",
    .w = 112,
    .h = 56,
    .controls = {
        {.kind = K::Prompt, .text = "Fecha Limite  :", .at = {16, 14}},
        {.kind = K::Entry, .name = "?GLO:FECHA_H", .var = "GLO:FECHA_H", .pic = "@d5.", .at = {53, 14, 36, 8}},
        {.kind = K::Button, .name = "?Button3", .text = "C", .at = {90, 14, 8, 8}, .action = calendarOn("?GLO:FECHA_H")},
        {.kind = K::Button, .name = "?Button2", .text = "Aceptar", .at = {18, 37, 36, 11}, .icon = "Aceptar.ICO", .action = runs(&VARTU_RPTNRPVENC)},
        {.kind = K::Button, .name = "?Close", .text = "Salir", .at = {58, 37, 30, 11}, .icon = "Exits.ico"},
    },
    .secured = {"?Close", "?Button2", "?glo:fecha_h", "?Button3"},
};

}  // namespace

// The same kWindow carries this name and title too, as .entry and .title; keep the pairs alike.
VARTU_WINDOW(WNDNRPVENC, "Vencidas a Una Fecha", "Reparaciones externas", kWindow);
