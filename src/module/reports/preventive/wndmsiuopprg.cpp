// "Estado de Mantenimiento por Unidades Operativas": the operating unit of
// the status reports by use, looked up in its table, and the quantity limit
// of "Programadas", 1000 on every opening.
#include "context/module_vars.h"
#include "frame/entries.h"
#include "frame/export.h"
#include "runtime/window_frame.h"

VARTU_EXPORT void VARTU_RPTMSIUOPPRG();
VARTU_EXPORT void VARTU_RPTMSIUOPGEN();

namespace {

using namespace vartu;
using namespace vartu::module;
using K = ControlKind;

// Operating-unit lookups are the window's third and fourth.
constexpr int kUnitLookup = 3;

const WindowDescription kWindow{
    .entry = "WNDMSIUOPPRG",
    .procedure = "Vartu:WndMSIUOPprg",
    .title = "Estado de Mantenimiento por Unidades Operativas",
    .w = 165,
    .h = 90,
    .controls = {
        {.kind = K::Prompt, .text = "Unidades Operativas : ", .at = {33, 10}},
        {.kind = K::Entry, .name = "?GLO:UO", .var = "GLO:UO", .pic = "@s2", .at = {91, 10, 16, 8}, .lookup = kUnitLookup},
        {.kind = K::Button, .name = "?CallLookup", .text = "...", .at = {108, 10, 8, 8}, .action = lookupFor("?GLO:UO")},
        {.kind = K::Prompt, .text = "UO Menores a :", .at = {50, 25}},
        {.kind = K::Entry, .name = "?GLO:UO_Q_REF", .var = "GLO:UO_Q_REF", .pic = "@n-9.0", .at = {91, 25, 40, 8}},
        {.kind = K::Button, .name = "?Button3", .text = "Programadas", .at = {62, 44, 41, 12}, .action = runs(&VARTU_RPTMSIUOPPRG)},
        {.kind = K::Button, .name = "?Button4", .text = "General", .at = {62, 56, 41, 12}, .action = runs(&VARTU_RPTMSIUOPGEN)},
        {.kind = K::Button, .name = "?Close", .text = "Salir", .at = {66, 75, 32, 11}, .icon = "Exits.ico"},
    },
    .secured = {"?CallLookup", "?glo:uo", "?glo:uo_q_ref", "?Button3", "?Button4", "?Close"},
    .tables = {host::TableId::UOP},
    .lookups = {{kUnitLookup, &host::Services::BRWUOP, UOP::UO, UOP::UOPLLAVE}},
    // GLO:UO keeps the last unit chosen in the module; only the limit starts over.
    .defaults = [](WindowRun&) { GLO::UO_Q_REF.set(1000); },
};

}  // namespace

VARTU_WINDOW(WNDMSIUOPPRG, "Estado de Mantenimiento por Unidades Operativas", "Mantenimiento preventivo", kWindow);
