// "Informes de Cambios de Estructuras Administrativas": which blocks the
// structure-change report prints, for all equipment or a range, optionally
// within a period; builds the report's whole SQL statement.
#include "context/module_vars.h"
#include "frame/entries.h"
#include "frame/export.h"
#include "runtime/window_frame.h"
#include "vartu/host/context.h"
#include "vartu/host/services.h"

// Kept outside the unnamed namespace so that it names the exported report. It is used twice below,
// in the call made by informe and in the window's list of calls.
VARTU_EXPORT void VARTU_RPTDTRVMAQ();

namespace {

using namespace vartu;
using namespace vartu::module;
using K = ControlKind;

// Control names that are shown or hidden together: prompt, entry and button for each end. They
// must match the names in kWindow, where the buttons are told apart only by number.
const char* const kRange[] = {"?Prompt:Desde", "?glo:desde", "?Button5", "?Prompt:Hasta", "?glo:hasta", "?Button6"};
const char* const kPeriod[] = {"?Prompt:Del", "?glo:f_d", "?Button8", "?Prompt:Al", "?glo:f_h", "?Button9"};

// Only the visibility follows the check box; the values in GLO:DESDE and GLO:HASTA stay as they
// are when the range is hidden. It runs both as the action of the check and when the window opens.
void showRange(WindowRun& w) {
  bool on = w.var("LOC:RANGOENTIDAD").whole() != 0;
  for (const char* c : kRange) w.show(c, on);
}

// Works like showRange, but its switch is the global GLO:FECHAS instead of a window local.
void showPeriod(WindowRun& w) {
  bool on = GLO::FECHAS.whole() != 0;
  for (const char* c : kPeriod) w.show(c, on);
}

void informe(WindowRun& w) {
  // Without a logo defined, nothing is written to GLO:FILTRADO and the report is not called.
  if (!WindowRun::logoDefined()) return;
  // GLO:FILTRADO carries a complete SELECT here, whereas RPTMAQ uses the same global for a bare
  // filter condition. It is set anew on each run, so the text of an earlier report does not
  // remain. This first form covers all equipment and stands when no range was asked for.
  GLO::FILTRADO.set("SELECT * FROM MAQ ORDER BY MAQ.DESCRIPCION");
  if (w.var("LOC:RANGOENTIDAD").whole() != 0) {
    auto s = host::services();
    // The range replaces the whole statement instead of adding to it, so the ORDER BY is repeated
    // and must stay the same in both. Both ends are included: with Desde and Hasta equal, only
    // that one number is selected. The period is not part of the statement; it stays in
    // GLO:FECHAS, GLO:F_D and GLO:F_H.
    GLO::FILTRADO.set("SELECT * FROM MAQ WHERE  MAQ.NRO_MAQUINA >= " + s->FNSQLFMT(GLO::DESDE.trimmed()) + " AND " +
                      " MAQ.NRO_MAQUINA <= " + s->FNSQLFMT(GLO::HASTA.trimmed()) + " ORDER BY MAQ.DESCRIPCION");
  }
  w.call(&VARTU_RPTDTRVMAQ);
}

// The pieces refer to each other by name and number. An entry with lookup 1 or 2 uses the row of
// that number in lookups, each "..." or "C" button names the entry it serves, and ranges ties the
// two equipment entries together. Renaming a control means changing its action, the secured list
// and the arrays above as well.
const WindowDescription kWindow{
    .entry = "WININFDTRV",
    .procedure = "Vartu:WinInfDTRV",
    .title = "Informes de Cambios de Estructuras Administrativas",
    .w = 345,
    .h = 118,
    .controls = {
        {.kind = K::Prompt, .text = "Tipo de Informe :", .at = {23, 4}},
        {.kind = K::DropList, .name = "?GLO:TPUBICA", .var = "GLO:TPUBICA", .at = {80, 4, 87, 10},
         .choices = {"Localizacion Actual", "Solo Cambios", "Ambos"}},
        {.kind = K::Check, .name = "?LOC:RANGOENTIDAD", .text = "En Rango de Entidades ?", .var = "LOC:RANGOENTIDAD",
         .at = {79, 22}, .action = does(showRange)},
        {.kind = K::Prompt, .name = "?Prompt:Desde", .text = "Desde :", .at = {51, 39}},
        {.kind = K::Entry, .name = "?glo:desde", .var = "GLO:DESDE", .pic = "@s20", .at = {80, 39, 0, 10}, .lookup = 1},
        {.kind = K::Button, .name = "?Button5", .text = "...", .at = {169, 39, 12, 10}, .action = lookupFor("?glo:desde")},
        {.kind = K::Prompt, .name = "?Prompt:Hasta", .text = "Hasta :", .at = {188, 39}},
        {.kind = K::Entry, .name = "?glo:hasta", .var = "GLO:HASTA", .pic = "@s20", .at = {213, 39, 0, 10}, .lookup = 2},
        {.kind = K::Button, .name = "?Button6", .text = "...", .at = {302, 39, 12, 10}, .action = lookupFor("?glo:hasta")},
        {.kind = K::Check, .name = "?GLO:FECHAS", .text = "En Rango de Fechas ?", .var = "GLO:FECHAS", .at = {79, 54},
         .action = does(showPeriod)},
        {.kind = K::Prompt, .name = "?Prompt:Del", .text = "Del :", .at = {61, 69}},
        {.kind = K::Entry, .name = "?glo:f_d", .var = "GLO:F_D", .pic = "@d6.", .at = {79, 69, 0, 10}},
        {.kind = K::Button, .name = "?Button8", .text = "C", .at = {127, 69, 12, 10}, .action = calendarOn("?glo:f_d")},
        {.kind = K::Prompt, .name = "?Prompt:Al", .text = "Al :", .at = {199, 69}},
        {.kind = K::Entry, .name = "?glo:f_h", .var = "GLO:F_H", .pic = "@d6.", .at = {213, 69, 0, 10}},
        {.kind = K::Button, .name = "?Button9", .text = "C", .at = {260, 69, 12, 10}, .action = calendarOn("?glo:f_h")},
        {.kind = K::Button, .name = "?Button7", .text = "Informe", .at = {87, 95, 53, 16}, .action = does(informe)},
        {.kind = K::Button, .name = "?Close", .text = "Salir", .at = {145, 95, 0, 16}, .icon = "Exits.ico"},
    },
    .secured = {"?glo:desde", "?Button5", "?glo:hasta", "?Button6", "?glo:f_d", "?Button8", "?glo:f_h", "?Button9",
                "?Button7", "?Close"},
    .tables = {host::TableId::EMP, host::TableId::MAQ, host::TableId::TRC},
    .lookups = {{1, &host::Services::SLCMAQ, MAQ::NRO_MAQUINA, MAQ::MAQLLAVE},
                {2, &host::Services::SLCMAQ, MAQ::NRO_MAQUINA, MAQ::MAQLLAVE}},
    .ranges = {{"?glo:desde", "?glo:hasta"}},
    // The equipment lookup is called directly, with request 4.
    .lookupsThroughManager = false,
    .resizer = true,
    .locals = {{"LOC:RANGOENTIDAD", {VarType::Byte}}},
    .defaults =
        [](WindowRun& w) {
          // The check is described with the general word "Entidades"; the caption set here when
          // the window opens replaces it with "Equipos".
          WindowControl& range = w.control("?LOC:RANGOENTIDAD");
          range.caption = "En Rango de Equipos ?";
          // The text must be spelled exactly as one of the choices of the drop list, because the
          // global holds the text and not a position.
          GLO::TPUBICA.set("Solo Cambios");
          w.var("LOC:RANGOENTIDAD").set(0);
          // Both switches are turned off before showRange and showPeriod run. These read the
          // switches, so called earlier they would show the controls by the values of the previous
          // use; GLO:FECHAS is a global and can still be on.
          GLO::FECHAS.set(0);
          showRange(w);
          showPeriod(w);
        },
    .calls = {&VARTU_RPTDTRVMAQ},
};

}  // namespace

VARTU_WINDOW(WININFDTRV, "Informes de Cambios de Estructuras Administrativas", "Equipos", kWindow);
