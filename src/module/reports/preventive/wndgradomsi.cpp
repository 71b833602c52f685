// "Grado de Cumplimiento de Preventivos": the analysis kind, the reference
// date and an optional range of equipment; builds the filter and the order
// of the chosen compliance report and calls it.
#include "context/module_vars.h"
#include "frame/entries.h"
#include "frame/export.h"
#include "runtime/window_frame.h"
#include "vartu/host/context.h"
#include "vartu/runtime/clock.h"

// Collects the choices for a compliance report and passes them on through global variables, since
// w.call is given nothing but the function to run. The drop list and the check box call
// rangeShown, and aceptarWhenComplete runs on every event to switch the accept button. Once
// pressed, that button runs aceptar, which must store GLO::FILTRADO and GLO::ORDEN before it calls
// one of these three reports.
VARTU_EXPORT void VARTU_RPTGRAMSI();
VARTU_EXPORT void VARTU_RPTGRAINSMSI();
VARTU_EXPORT void VARTU_RPTGRAINSMSID();

namespace {

using namespace vartu;
using namespace vartu::module;
using K = ControlKind;

// These names must match those in kWindow. The check box itself is not among them, so it stays
// visible and the range can be brought back.
const char* const kRange[] = {"?String:Desde", "?String:Hasta", "?Prompt:Equipo", "?glo:desde",
                              "?CallLookup",   "?glo:hasta",    "?CallLookup:3"};

// Hiding the fields does not clear GLO:DESDE and GLO:HASTA; old values stay there, and aceptar
// ignores them while the box is unticked.
void rangeShown(WindowRun& w) {
  bool shown = w.var("LOC:EQPC").whole() != 0;
  for (const char* name : kRange) w.show(name, shown);
}

// A date is always needed, and both ends of the range once the box is ticked. With a date and just
// \"Desde\" filled in, the button stays disabled; unticking the box enables it.
void aceptarWhenComplete(WindowRun& w) {
  bool range = w.var("LOC:EQPC").whole() != 0;
  w.enable("?OkButton", GLO::F_ID.num() > 0 &&
                            (!range || (!GLO::DESDE.trimmed().empty() && !GLO::HASTA.trimmed().empty())));
}

void aceptar(WindowRun& w) {
  // Pending items are the base condition, and a range narrows it with both ends included: from M1
  // to M5 keeps M1 and M5 themselves.
  std::string filter = WindowRun::condition("MSI:CUMPL", " = ", "N");
  if (w.var("LOC:EQPC").whole() != 0)
    filter = rtrim(filter) + " AND " +
             WindowRun::allOf({WindowRun::condition("MSI:NRO_MAQUINA", "  >= ", GLO::DESDE.trimmed()),
                               WindowRun::condition("MSI:NRO_MAQUINA", " <= ", GLO::HASTA.trimmed())});
  GLO::FILTRADO.set(filter);
  std::string kind = upper(w.var("LOC:TPGRADO").trimmed());
  // Returns here so that the order set for this report is not replaced by the one below.
  if (kind == "PREVENTIVO") {
    GLO::ORDEN.set("MSI:F_MP,MSI:NRO_MAQUINA,MSI:PERIOD");
    w.call(&VARTU_RPTGRAMSI);
    return;
  }
  // Puts the instruction first, so all items of one instruction come together for both reports by
  // activity.
  GLO::ORDEN.set("INS:NRO_INST,MSI:F_MP,MSI:NRO_MAQUINA,MSI:PERIOD");
  // Compares the whole text, so \"Actividad Detallado\" falls to the detailed report, as would any
  // other value. Renaming a choice in the drop list means changing these comparisons too.
  w.call(kind == "ACTIVIDAD" ? &VARTU_RPTGRAINSMSI : &VARTU_RPTGRAINSMSID);
}

const WindowDescription kWindow{
    .entry = "WNDGRADOMSI",
    .procedure = "Vartu:WndGradoMSI",
    .title = "Grado de Cumplimiento de Preventivos",
    .w = 273,
    .h = 100,
    .controls = {
        {.kind = K::Prompt, .text = "Analisis por :", .at = {28, 4}},
        {.kind = K::DropList, .name = "?LOC:TPGRADO", .var = "LOC:TPGRADO", .at = {74, 4, 60, 10},
         .action = does(rangeShown), .choices = {"Preventivo", "Actividad", "Actividad Detallado"}},
        {.kind = K::String, .text = "Cumplimiento Al :", .at = {16, 20}},
        {.kind = K::Entry, .name = "?GLO:F_ID", .var = "GLO:F_ID", .pic = "@d6.", .at = {74, 20, 57, 10}},
        {.kind = K::Button, .name = "?Button7", .text = "C", .at = {135, 20, 12, 10}, .action = calendarOn("?GLO:F_ID")},
        {.kind = K::Check, .name = "?LOC:EQPC", .text = "Selecciona Equipos ?", .var = "LOC:EQPC", .at = {74, 34},
         .action = does(rangeShown)},
        {.kind = K::String, .name = "?String:Desde", .text = "Desde", .at = {74, 48}},
        {.kind = K::String, .name = "?String:Hasta", .text = "Hasta", .at = {172, 49}},
        {.kind = K::Prompt, .name = "?Prompt:Equipo", .text = "Equipo  :", .at = {43, 61}},
        {.kind = K::Entry, .name = "?glo:desde", .var = "GLO:DESDE", .pic = "@s20", .at = {74, 61, 57, 10}, .lookup = 1},
        {.kind = K::Button, .name = "?CallLookup", .text = "...", .at = {134, 61, 12, 10}, .action = lookupFor("?glo:desde")},
        {.kind = K::Entry, .name = "?glo:hasta", .var = "GLO:HASTA", .pic = "@s20", .at = {173, 61, 57, 10}, .lookup = 2},
        {.kind = K::Button, .name = "?CallLookup:3", .text = "...", .at = {233, 61, 12, 10}, .action = lookupFor("?glo:hasta")},
        {.kind = K::Button, .name = "?OkButton", .text = "Aceptar", .at = {97, 79, 54, 14}, .icon = "Aceptar.ICO",
         .action = does(aceptar)},
        {.kind = K::Button, .name = "?Close", .text = "Salir", .at = {175, 79, 54, 14}, .icon = "Exits.ico"},
    },
    .secured = {"?CallLookup", "?glo:hasta", "?glo:desde", "?CallLookup:3", "?GLO:F_ID", "?Button7", "?Close",
                "?OkButton"},
    .tables = {host::TableId::INS, host::TableId::MAQ, host::TableId::MSI},
    .lookups = {{1, &host::Services::SLCMAQ, MAQ::NRO_MAQUINA, MAQ::MAQLLAVE},
                {2, &host::Services::SLCMAQ, MAQ::NRO_MAQUINA, MAQ::MAQLLAVE}},
    .ranges = {{"?glo:desde", "?glo:hasta"}},
    .locals = {{"LOC:TPGRADO", {VarType::String, 20}}, {"LOC:EQPC", {VarType::Byte}}},
    .defaults =
        [](WindowRun& w) {
          w.var("LOC:TPGRADO").set("Actividad");
          GLO::F_ID.set(static_cast<double>(today()));
          // Called last so that the range fields match the check box from the start, before any
          // control has been used.
          rangeShown(w);
        },
    .everyEvent = aceptarWhenComplete,
    .calls = {&VARTU_RPTGRAMSI, &VARTU_RPTGRAINSMSI, &VARTU_RPTGRAINSMSID},
};

}  // namespace

VARTU_WINDOW(WNDGRADOMSI, "Grado de Cumplimiento de Preventivos", "Mantenimiento preventivo", kWindow);
