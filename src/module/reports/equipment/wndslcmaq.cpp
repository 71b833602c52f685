// "Especificaciones para Catalogp de Equipos": the catalogue's options, an
// optional range of equipment numbers and the classification fields chosen
// in WINCLAMAQ, turned into the selection texts of RPTMAQ.
#include "context/module_vars.h"
#include "frame/entries.h"
#include "frame/export.h"
#include "runtime/classification.h"
#include "runtime/window_frame.h"
#include "vartu/host/context.h"
#include "vartu/host/queue.h"
#include "vartu/host/services.h"
#include "vartu/runtime/errors.h"

// These two stand outside the unnamed namespace so that they refer to the exported entries that
// continua calls one after the other.
VARTU_EXPORT void VARTU_WINCLAMAQ();
VARTU_EXPORT void VARTU_RPTMAQ();

namespace {

using namespace vartu;
using namespace vartu::module;
using K = ControlKind;

// The two ends of the range with their prompts and lookup buttons. They are shown and hidden as
// one block, so a control added to the range belongs here too.
const char* const kRangeControls[] = {"?Prompt:Desde", "?glo:desde", "?CallLookup",
                                      "?Prompt:Hasta", "?glo:hasta", "?CallLookup:2"};

// The user cannot go on with a half-empty range.
void rangeControls(WindowRun& w) {
  // "Continua" is shown first and hidden again only if an end is missing. As everyEvent runs this
  // function, the button comes back once both ends are filled or the range is switched off.
  w.show("?Button5", true);
  // LOC:RANGO is a one-character text, so it is compared with "1"; an empty flag counts as off.
  bool range = w.var("LOC:RANGO").trimmed() == "1";
  for (const char* c : kRangeControls) w.show(c, range);
  if (range && (GLO::DESDE.trimmed().empty() || GLO::HASTA.trimmed().empty())) w.show("?Button5", false);
}

std::string fsql(const std::string& v) { return host::services()->FNSQLFMT(v); }

// Builds filter and order from the range and from the queue rows with a priority. With a range,
// one chosen field F and no order by description, the filter is the number range And the range of
// F, and the order is "F,MAQ:NRO_MAQUINA". With nothing chosen the filter is empty and the order
// is the equipment number alone.
void selectionTexts(WindowRun& w) {
  GLO::ORDEN.clear();
  GLO::FILTRADO.clear();
  std::string filter, order;
  if (w.var("LOC:RANGO").trimmed() == "1")
    filter = " MAQ:NRO_MAQUINA  >= " + fsql(GLO::DESDE.trimmed()) + " AND " + " MAQ:NRO_MAQUINA <= " +
             fsql(GLO::HASTA.trimmed());
  host::ClassificationQueue& q = host::QCL();
  bool first = true;
  // The rows are taken in the queue's order, and that order becomes the nesting of the groups.
  // Whoever changes priorities must sort the queue first, as indicar does in WINCLAMAQ.
  for (size_t i = 1; q.get(i); ++i) {
    // A level without an equipment field of its own filters and orders by nothing.
    const std::string field = q.CAMPO.trimmed();
    // A priority of 0 or less means the classification was not chosen. Skipping the row before
    // first is changed keeps the comma rule right when the first rows are skipped.
    if (q.CNS.whole() <= 0 || field.empty()) continue;
    order += first ? field : "," + upper(field);
    first = false;
    std::string c = upper(field) + " >= " + fsql(q.DESDE.trimmed()) + " AND " + upper(field) + " <= " +
                    fsql(q.HASTA.trimmed());
    // The filter may already hold the number range, so the join looks at whether it is empty and
    // not at first.
    filter += filter.empty() ? c : " And " + c;
  }
  // The equipment fields come last so that they order only inside each group. The number follows
  // the description to give equipment with equal descriptions a fixed order.
  std::string equipment = w.var("LOC:DESMAQ").whole() != 0 ? "MAQ:DESCRIPCION,MAQ:NRO_MAQUINA" : "MAQ:NRO_MAQUINA";
  order += order.empty() ? equipment : "," + upper(equipment);
  GLO::FILTRADO.set(filter);
  GLO::ORDEN.set(order);
}

void continua(WindowRun& w) {
  // Emptied before anything else, so that an unclassified run does not pick up classifications
  // from an earlier one in selectionTexts.
  host::QCL().free();
  if (w.var("LOC:CLASIFICADO").trimmed() == "1") {
    w.call(&VARTU_WINCLAMAQ);
    // Leaving WINCLAMAQ by any way other than its continue button drops the priorities given
    // there, and the selection is then built without classification fields.
    if (host::globalResponse() != 1) host::QCL().free();
  }
  // Has to follow the call to WINCLAMAQ, because that window fills the queue and clears
  // GLO:FILTRADO and GLO:ORDEN on its way out.
  selectionTexts(w);
  host::services()->ODRIVERPEGAR("");
  // The window's local is copied to the global because RPTMAQ chooses its layout by
  // GLO:CLASIFICADO and cannot see this window's locals. It must be set before the report is
  // called.
  GLO::CLASIFICADO.set(w.var("LOC:CLASIFICADO").get());
  w.call(&VARTU_RPTMAQ);
}

void ayuda(WindowRun&) {
  messages()->message(
      "Catalogo de Equipos:|"
      "- Clasificado ?: agrupa los equipos por los campos de clasificacion que indique, con su total.|"
      "- Pagina Por Rompimiento: cada grupo empieza en una pagina nueva.|"
      "- Por Descripcion ?: ordena los equipos por su descripcion.|"
      "- Entre Rangos ?: solo los equipos entre Desde y Hasta (ambos requeridos).|"
      "- Equipos Asociados ?: lista bajo cada equipo sus equipos asociados.",
      "Ayuda", Icon::Information, Button::Ok, Button::Ok);
}

// The lookup numbers 1 and 2 of the entries select the rows of lookups; both open the equipment
// selection and bring back NRO_MAQUINA. GLO:SALTORPMTO and GLO:MAQA are bound directly to globals,
// so RPTMAQ reads them without any copying.
const WindowDescription kWindow{
    .entry = "WNDSLCMAQ",
    .procedure = "Vartu:WndSlcMAQ",
    .title = "Especificaciones para Catalogp de Equipos",
    .w = 225,
    .h = 116,
    .font = "MS Sans Serif",
    .controls = {
        {.kind = K::Check, .name = "?LOC:CLASIFICADO", .text = "  Clasificado ?", .var = "LOC:CLASIFICADO",
         .at = {20, 10}},
        {.kind = K::Check, .name = "?GLO:SALTORPMTO", .text = "  Pagina Por Rompimiento", .var = "GLO:SALTORPMTO",
         .at = {110, 10}},
        {.kind = K::Check, .name = "?LOC:DESMAQ", .text = "Por Descripcion ?", .var = "LOC:DESMAQ", .at = {20, 26}},
        {.kind = K::Check, .name = "?GLO:MAQA", .text = "Equipos Asociados ?", .var = "GLO:MAQA", .at = {110, 26}},
        {.kind = K::Check, .name = "?LOC:RANGO", .text = "  Entre Rangos ?", .var = "LOC:RANGO", .at = {20, 44},
         .action = does(rangeControls)},
        {.kind = K::Prompt, .name = "?Prompt:Desde", .text = "Desde", .at = {20, 62}},
        {.kind = K::Entry, .name = "?glo:desde", .var = "GLO:DESDE", .pic = "@s12", .at = {48, 62, 60, 10}, .lookup = 1},
        {.kind = K::Button, .name = "?CallLookup", .text = "...", .at = {110, 62, 12, 10},
         .action = lookupFor("?glo:desde")},
        {.kind = K::Prompt, .name = "?Prompt:Hasta", .text = "Hasta", .at = {20, 78}},
        {.kind = K::Entry, .name = "?glo:hasta", .var = "GLO:HASTA", .pic = "@s12", .at = {48, 78, 60, 10}, .lookup = 2},
        {.kind = K::Button, .name = "?CallLookup:2", .text = "...", .at = {110, 78, 12, 10},
         .action = lookupFor("?glo:hasta")},
        {.kind = K::Button, .name = "?Button5", .text = "Continua", .at = {10, 96, 60, 14}, .action = does(continua)},
        {.kind = K::Button, .name = "?Help", .text = "Ayuda", .at = {82, 96, 60, 14}, .action = does(ayuda)},
        {.kind = K::Button, .name = "?Close", .text = "Salir", .at = {154, 96, 60, 14}, .icon = "Exits.ico"},
    },
    .secured = {"?glo:desde", "?CallLookup", "?glo:hasta", "?CallLookup:2", "?Close", "?Help", "?Button5"},
    .tables = {host::TableId::DTR, host::TableId::MTD, host::TableId::VSV, host::TableId::MAQ, host::TableId::TRC,
               host::TableId::DTX},
    .lookups = {{1, &host::Services::SLCMAQ, MAQ::NRO_MAQUINA, MAQ::MAQLLAVE},
                {2, &host::Services::SLCMAQ, MAQ::NRO_MAQUINA, MAQ::MAQLLAVE}},
    // Accepting "Desde" always sets "Hasta" to the same number.
    .ranges = {{"?glo:desde", "?glo:hasta", true}},
    .resizer = true,
    .locals = {{"LOC:CLASIFICADO", {VarType::String, 1}},
               {"LOC:DESMAQ", {VarType::Byte}},
               {"LOC:RANGO", {VarType::String, 1}}},
    .defaults =
        [](WindowRun& w) {
          GLO::DESDE.clear();
          GLO::HASTA.clear();
          // The catalogue is classified unless the user unchecks it. The local is text, hence "1"
          // and not a number.
          w.var("LOC:CLASIFICADO").set("1");
          host::QCL().free();
          // Called after both ends were cleared, so that the first display of the controls and of
          // "Continua" agrees with the values the window starts with.
          rangeControls(w);
          readTypeAndClassIndexes();
        },
    .resets = [](WindowRun&) { GLO::SALTORPMTO.set(0); },
    .everyEvent = rangeControls,
    .calls = {&VARTU_RPTMAQ},
};

}  // namespace

VARTU_WINDOW(WNDSLCMAQ, "Especificaciones para Catalogp de Equipos", "Equipos", kWindow);
