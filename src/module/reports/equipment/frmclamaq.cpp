// "Asignar Clasificacion": the priority and the range of one classification,
// edited on the queue's buffer; "Desde" and "Hasta" are looked up in the code
// table (types, classes) or in the structure values of the level.
#include "context/module_vars.h"
#include "frame/entries.h"
#include "runtime/classification.h"
#include "runtime/window_frame.h"
#include "vartu/host/context.h"
#include "vartu/host/queue.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using K = ControlKind;

// The numbers start at 1 and do three jobs: they are passed to the window's lookup, they identify
// the rows of the lookups list in kWindow, and, less one, they index the arrays in keyOf and
// codeOf. A new value needs a row in each, in the same order.
enum Lookup { CodeTable = 1, CommonValues = 2, CompanyValues = 3 };

// The buffer of the lookup that serves the classification, set up with the
// index or level (and company) and the code; answers its lookup.
Lookup prepare(const std::string& code) {
  host::ClassificationQueue& q = host::QCL();
  const std::string name = q.CLASIFICA.trimmed();
  // Types and classes share the code table MTD and differ only in the index they use. Any level
  // goes on below the switch, where a nonzero PORCIA selects the company's own values in DTX and
  // zero the common ones in DTS.
  switch (classKind(name)) {
    case ClassKind::Type:
    case ClassKind::Class: {
      const std::string index = classKind(name) == ClassKind::Type ? GLO::INDICETPMAQ.trimmed() : GLO::INDICECLMAQ.trimmed();
      GLO::INDICEMTD.set(index);
      host::clearBuffer(host::TableId::MTD);
      MTD::INDICE.set(index);
      MTD::CODIGO.set(rtrim(code));
      return CodeTable;
    }
    case ClassKind::Level: break;
  }
  GLO::INDICE.set(name);
  if (q.PORCIA.whole() != 0) {
    // The buffer is cleared before the key fields are set, so nothing from an earlier record stays
    // in it.
    host::clearBuffer(host::TableId::DTX);
    DTX::COMPANIA.set(GLO::CIAUSR.trimmed());
    DTX::INDICE.set(name);
    DTX::CODIGO.set(rtrim(code));
    return CompanyValues;
  }
  host::clearBuffer(host::TableId::DTS);
  DTS::INDICE.set(name);
  DTS::CODIGO.set(rtrim(code));
  return CommonValues;
}

const host::KeyRef& keyOf(Lookup l) {
  static const host::KeyRef keys[] = {MTD::MTDLLAVE, DTS::DTSLLAVE, DTX::DTXLLAVE};
  return keys[l - 1];
}

const host::FieldRef& codeOf(Lookup l) {
  static const host::FieldRef codes[] = {MTD::CODIGO, DTS::CODIGO, DTX::CODIGO};
  return codes[l - 1];
}

void desdeIntoBlankHasta() {
  host::ClassificationQueue& q = host::QCL();
  // Only a blank Hasta is filled: Desde 100 with Hasta blank becomes the range 100 to 100, while a
  // Hasta of 200 stays.
  if (q.HASTA.trimmed().empty()) q.HASTA.set(q.DESDE.get());
}

// Leaving a bound: a code that is not on file opens the lookup; cancelling
// it keeps the focus on the entry.
bool checked(WindowRun& w, const char* entry) {
  // The control name without its question mark is the variable name: ?QCL:DESDE gives QCL:DESDE.
  Var& bound = w.var(std::string(entry).substr(1));
  // A blank bound is accepted without a lookup.
  if (bound.trimmed().empty()) return true;
  Lookup l = prepare(bound.trimmed());
  if (host::data()->fetch(keyOf(l))) return true;
  if (w.lookup(l, 4) == 1) {
    // The chosen code is read from the buffer of the table that prepare selected, hence codeOf
    // with the same lookup.
    bound.set(codeOf(l).get());
    return true;
  }
  w.window().focus = w.control(entry).feq;
  return false;
}

// The button opens the lookup at once, without first testing whether the code is on file. Unless
// the lookup answers 1, the bound keeps its value.
void chosenInto(WindowRun& w, const char* entry) {
  Var& bound = w.var(std::string(entry).substr(1));
  Lookup l = prepare(bound.trimmed());
  if (w.lookup(l, 4) == 1) bound.set(codeOf(l).get());
}

void aceptar(WindowRun& w) {
  // The sort key is worked out from the buffer before put writes that buffer back to the queue
  // entry. Until put runs, the edits exist in the buffer alone, so leaving through Cancel does not
  // store them.
  sortKeyOfBuffer();
  host::QCL().put();
  w.close(1);
}

const WindowDescription kWindow{
    .entry = "FRMCLAMAQ",
    .procedure = "Vartu:FrmClaMAQ",
    .title = "Asignar Clasificacion",
    .w = 255,
    .h = 109,
    .controls = {
        {.kind = K::String, .text = "Clasificacion :", .at = {41, 8}},
        {.kind = K::String, .name = "?QCL:CLASIFICA", .var = "QCL:CLASIFICA", .pic = "@s20", .at = {93, 8},
         .color = 0x008000},
        {.kind = K::Prompt, .name = "?QCL:CNS:Prompt", .text = "Prioridad", .at = {96, 25}},
        {.kind = K::Spin, .name = "?QCL:CNS", .var = "QCL:CNS", .pic = "@n3", .at = {134, 25, 0, 10}},
        {.kind = K::String, .name = "?QCL:PROMPT", .var = "QCL:PROMPT", .pic = "@s40", .at = {61, 42}},
        {.kind = K::String, .text = "Desde", .at = {47, 53}},
        {.kind = K::String, .text = "Hasta", .at = {149, 53}},
        {.kind = K::Entry, .name = "?QCL:DESDE", .var = "QCL:DESDE", .pic = "@s20", .at = {15, 65, 86, 10},
         .action = does([](WindowRun& w) {
           if (checked(w, "?QCL:DESDE")) desdeIntoBlankHasta();
         })},
        {.kind = K::Button, .name = "?ButtonDesde", .text = "...", .at = {103, 65, 14, 10},
         .action = does([](WindowRun& w) {
           chosenInto(w, "?QCL:DESDE");
           // This runs after a cancelled lookup too, and then copies whatever Desde already held.
           desdeIntoBlankHasta();
         })},
        {.kind = K::Entry, .name = "?QCL:HASTA", .var = "QCL:HASTA", .pic = "@s20", .at = {128, 65, 86, 10},
         .action = does([](WindowRun& w) { checked(w, "?QCL:HASTA"); })},
        {.kind = K::Button, .name = "?ButtonHasta", .text = "...", .at = {217, 65, 14, 10},
         .action = does([](WindowRun& w) { chosenInto(w, "?QCL:HASTA"); })},
        {.kind = K::Button, .name = "?Button2", .text = "Aceptar", .at = {69, 83}, .action = does(aceptar)},
        {.kind = K::Button, .name = "?Cancel", .text = "Cancelar", .at = {125, 83}},
    },
    .secured = {"?QCL:DESDE", "?ButtonDesde", "?QCL:HASTA", "?ButtonHasta", "?Button2", "?Cancel"},
    .closeButton = "?Cancel",
    .tables = {host::TableId::DTR, host::TableId::MTD, host::TableId::DTX, host::TableId::DTS},
    .lookups = {{CodeTable, &host::Services::BRWMTD, MTD::CODIGO, MTD::MTDLLAVE},
                {CommonValues, &host::Services::SLCDTS, DTS::CODIGO, DTS::DTSLLAVE},
                {CompanyValues, &host::Services::SLCDTX, DTX::CODIGO, DTX::DTXLLAVE}},
    .defaults = [](WindowRun& w) { w.control("?QCL:PROMPT").centered = true; },
};

}  // namespace

VARTU_WINDOW(FRMCLAMAQ, "Asignar Clasificacion", "Equipos", kWindow);
