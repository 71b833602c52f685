// "Seleccion de Campos de Clasificacion": every classification field of the
// user's company in one list; the user gives some a priority and a range
// in the form and goes on to the catalogue.
#include <cstdio>

#include "frame/entries.h"
#include "frame/export.h"
#include "runtime/classification.h"
#include "runtime/window_frame.h"
#include "vartu/host/context.h"
#include "vartu/host/queue.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/picture.h"

// Declared outside the unnamed namespace on purpose: inside it the name would have internal
// linkage and would not refer to the exported form that indicar opens.
VARTU_EXPORT void VARTU_FRMCLAMAQ();

namespace {

using namespace vartu;
using namespace vartu::module;
using K = ControlKind;

// One column of the list. An empty field, never a null one, marks the column that cell composes
// itself instead of reading it from the queue.
struct Column {
  int width;
  const char* heading;
  const char* field;
  const char* pic;
};

// The order here is the order of the cells in each row and of the headings, since listQueue walks
// this one table for both. Fields are looked up by name in the queue, so each name must be one the
// queue knows.
const Column kColumns[] = {
    {33, "Prioridad", "QCL:CNS", "@n3"},
    {113, "Nombre", "QCL:PROMPT", "@s40"},
    {0, "Clasificacion", "QCL:CLASIFICA", "@s60"},
    {80, "Desde", "QCL:DESDE", "@s20"},
    {80, "Hasta", "QCL:HASTA", "@s20"},
    {160, "", "QCL:CAMPO", "@s40"},
    {96, "", "", "@s24"},  // the sort key as text
    {12, "Prioridad", "QCL:ORDEN_CNS", "@n3"},
    {80, "Clasificacion", "QCL:ORDEN_NOMBRE", "@s20"},
    {4, "qcl : Ind cia", "QCL:PORCIA", "@n1"},
};

std::string cell(host::ClassificationQueue& q, const Column& c) {
  if (!*c.field) {
    // The priority is padded to four places so that the key sorts as text in numeric order: 7 with
    // the name AREA gives "   7AREA", which comes before "  12AREA". Without the padding "12"
    // would sort before "7". snprintf cuts whatever does not fit in the 16 bytes, ending zero
    // included.
    char key[16];
    std::snprintf(key, sizeof key, "%4lld", q.ORDEN_CNS.whole());
    return format(Picture::parse(c.pic), Value::ofText(key + q.ORDEN_NOMBRE.str()));
  }
  // Ordinary cells lose the trailing blanks that the picture may add; leading ones stay.
  return rtrim(format(Picture::parse(c.pic), q.field(c.field)->get()));
}

// The list shows the queue as it stands; the highlighted row stays where it was.
void listQueue(WindowRun& w) {
  // Rebuilds the rows from the queue, so it must run again after any change to it. The column
  // descriptions are made on the first call only, and the CLASIFICA column is the one flagged for
  // finding rows.
  host::ClassificationQueue& q = host::QCL();
  WindowControl& list = w.control("?List");
  // Rows are found by their classification's name (see highlighted).
  if (list.columns.empty())
    for (const Column& c : kColumns) list.columns.push_back({c.width, c.heading, c.field == std::string_view("QCL:CLASIFICA")});
  list.choices.clear();
  // Queue rows count from 1, and get both loads the row into the queue's fields and returns false
  // past the last one. cell therefore reads the row just loaded.
  for (size_t i = 1; q.get(i); ++i) {
    std::string row;
    // Comparing addresses tells the first column from the others, so a tab goes between cells and
    // none at the start.
    for (const Column& c : kColumns) row += (&c == kColumns ? "" : "\t") + cell(q, c);
    list.choices.push_back(row);
  }
  // The selection is kept as text. Text that is no number gives 0, and 0 or a number past the end
  // goes back to row 1; with 3 rows, "5" becomes "1". An empty list has "0", meaning no row.
  int chosen = std::atoi(list.text.c_str());
  if (chosen < 1 || chosen > static_cast<int>(list.choices.size())) list.text = list.choices.empty() ? "0" : "1";
}

// A row chosen by its classification name ("select ?List Area") or by its number.
void highlighted(WindowRun& w) {
  WindowControl& list = w.control("?List");
  const std::string chosen = list.text;
  // Text made only of digits is taken as a row number and left alone, without a range check here;
  // indicar finds out through get whether the row exists. A classification named only with digits
  // cannot be chosen by name.
  if (!chosen.empty() && chosen.find_first_not_of("0123456789") == std::string::npos) return;
  host::ClassificationQueue& q = host::QCL();
  // Set before the search so that a name not found ends with no row selected. The copy in chosen
  // is needed because this line overwrites the text being searched for.
  list.text = "0";
  for (size_t i = 1; q.get(i); ++i)
    if (upper(q.CLASIFICA.trimmed()) == upper(rtrim(chosen))) {
      // Case and trailing blanks do not count, and the first match wins when two rows carry the
      // same name.
      list.text = std::to_string(i);
      return;
    }
}

void indicar(WindowRun& w) {
  host::ClassificationQueue& q = host::QCL();
  // get does two jobs: it stops when no row is selected, and it makes the selected row the current
  // one before the form opens.
  if (!q.get(static_cast<size_t>(std::atoi(w.control("?List").text.c_str())))) return;
  w.call(&VARTU_FRMCLAMAQ);
  // The form may have changed a priority, so the queue is sorted again before the list is rebuilt.
  // The selection stays at its row number, which after the sort may belong to another
  // classification.
  q.sort();
  listQueue(w);
}

void continuar(WindowRun& w) {
  GLO::FILTRADO.clear();
  GLO::ORDEN.clear();
  host::ClassificationQueue& q = host::QCL();
  bool chosen = false;
  // One row with a priority above 0 is enough. The loop still runs to the end of the queue, since
  // chosen only short-circuits the test and not the walk.
  for (size_t i = 1; q.get(i); ++i) chosen = chosen || q.CNS.whole() > 0;
  if (!chosen)
    messages()->message("No Indico Clasificacion", "Seleccion de Campos de Clasificacion", Icon::Exclamation,
                       Button::Ok, Button::Ok);
  GLO::FILTRADO.clear();
  GLO::ORDEN.clear();
  // The 1 matters to WNDSLCMAQ: its continua keeps the queue only when the response is 1 and
  // empties it otherwise. The filter and order cleared above are rebuilt there from the queue.
  w.close(1);
}

const WindowDescription kWindow{
    .entry = "WINCLAMAQ",
    .procedure = "Vartu:WinClaMAQ",
    .title = "Seleccion de Campos de Clasificacion",
    .w = 329,
    .h = 157,
    .controls = {
        {.kind = K::Sheet, .name = "?Sheet1", .at = {8, 6, 313, 128}},
        {.kind = K::Tab, .name = "?Tab1", .text = "Unidad Organizacional", .at = {12, 8, 305, 124}},
        {.kind = K::List, .name = "?List", .at = {20, 22, 288, 91}, .action = does(highlighted)},
        {.kind = K::Button, .name = "?IndicarClasificacion", .text = "Indicar Clasificacion", .at = {19, 117, 83, 14},
         .action = does(indicar)},
        {.kind = K::Button, .name = "?ContinuarInforme", .text = "Continuar con Informe", .at = {19, 138},
         .action = does(continuar)},
        {.kind = K::Button, .name = "?Cancel", .text = "Cancelar", .at = {254, 138, 0, 16}},
    },
    .secured = {"?IndicarClasificacion", "?ContinuarInforme", "?Cancel"},
    .closeButton = "?Cancel",
    .tables = {host::TableId::DTR, host::TableId::MTD, host::TableId::DTS, host::TableId::DTX, host::TableId::TRC,
               host::TableId::MAQ},
    .defaults =
        [](WindowRun& w) {
          // The queue must be filled before listQueue reads it; the other way round the window
          // would open with an empty list.
          buildClassificationList();
          listQueue(w);
        },
};

}  // namespace

VARTU_WINDOW(WINCLAMAQ, "Seleccion de Campos de Clasificacion", "Equipos", kWindow);
