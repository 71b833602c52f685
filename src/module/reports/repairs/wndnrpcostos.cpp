// "Costos Reales": the return-date range of the completed external repairs,
// and the two cost reports, by equipment and by workshop.
#include "frame/entries.h"
#include "frame/export.h"
#include "runtime/window_frame.h"

VARTU_EXPORT void VARTU_RPTNRPMAQCOSTOS();
VARTU_EXPORT void VARTU_RPTNRPPROCOSTOS();

namespace {

using namespace vartu;
using namespace vartu::module;
using K = ControlKind;

const WindowDescription kWindow{
    .entry = "WNDNRPCOSTOS",
    .procedure = "Vartu:WndNRPcostos",
    .title = "Costos Reales",
    .w = 142,
    .h = 90,
    .controls = {
        {.kind = K::Prompt, .text = "Desde", .at = {29, 11}},
        {.kind = K::Prompt, .text = "Hasta", .at = {87, 11}},
        {.kind = K::Prompt, .text = "Fecha : ", .at = {8, 21}},
        {.kind = K::Entry, .name = "?GLO:FECHA_D", .var = "GLO:FECHA_D", .pic = "@d5.", .at = {29, 21, 36, 9}},
        // Both "C" buttons open the calendar on the date beside them, as the
        // other date windows of the family do.
        {.kind = K::Button, .name = "?Button5", .text = "C", .at = {67, 21, 10, 9}, .action = calendarOn("?GLO:FECHA_D")},
        {.kind = K::Entry, .name = "?GLO:FECHA_H", .var = "GLO:FECHA_H", .pic = "@d5.", .at = {87, 21, 36, 9}},
        {.kind = K::Button, .name = "?Button6", .text = "C", .at = {125, 21, 10, 9}, .action = calendarOn("?GLO:FECHA_H")},
        {.kind = K::Button, .name = "?Button2", .text = "Por Equipo", .at = {56, 42, 43, 11}, .action = runs(&VARTU_RPTNRPMAQCOSTOS)},
        {.kind = K::Button, .name = "?Button3", .text = "Por Taller", .at = {56, 53, 43, 11}, .action = runs(&VARTU_RPTNRPPROCOSTOS)},
        {.kind = K::Button, .name = "?Close", .text = "Salir", .at = {61, 72, 30, 11}, .icon = "Exits.ico"},
    },
    .secured = {"?glo:fecha_d", "?Button2", "?Button3", "?Close", "?glo:fecha_h", "?Button6", "?Button5"},
};

}  // namespace

VARTU_WINDOW(WNDNRPCOSTOS, "Costos Reales", "Reparaciones externas", kWindow);
