// "Reubicacion de Equipos": for each equipment of the window's statement,
// where it sits now at each structure level and since when, and how it was
// relocated level by level, by the mode and the period of WININFDTRV.
#include "context/module_vars.h"
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "runtime/location_block.h"
#include "runtime/page_header.h"
#include "runtime/records.h"
#include "runtime/report_frame.h"
#include "runtime/sub_listing.h"
#include "vartu/host/context.h"
#include "vartu/host/queue.h"
#include "vartu/host/services.h"
#include "vartu/runtime/picture.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;


// The two detail bands are alternatives that the code prints by name: location for headings and
// current places, change for one relocation. The LOC: variables are the locals declared in
// kProcedure, and the QCL: values are read from the queue's buffer at the moment of printing, so
// both must be filled before each print. The b in the @D6.b pictures leaves a zero date blank,
// which lets the location band serve as a heading.
const rep::Report kLayout{
    .area = {365, 1406, 8115, 8677},
    .header = formA({.at = {365, 271, 8115, 1104},
                     .title = "Reubicacion de Equipos",
                     .ref = "Ref.Vartu:RptDTRVMAQ",
                     .titleY = 281},
                    {
                        {.kind = Kind::Text, .text = "Equipo", .at = {271, 865, 802, 208}, .font = kArial},
                        {.kind = Kind::Text, .text = "Descripcion", .at = {1708, 865, 958, 208}, .font = kArial},
                        {.kind = Kind::Text, .text = "Fecha", .at = {5500, 865}, .font = kArial},
                    }),
    .footer = {.name = "footer", .at = {354, 10104, 8135, 229}},
    .breaks = {{
        .name = "equipo",
        .var = "MAQ:NRO_MAQUINA",
        .header = {.name = "equipmentHeader",
                   .at = {0, 0, -1, 250},
                   .controls = {
                       {.kind = Kind::Line, .at = {94, 10, 7875, 0}},
                       {.kind = Kind::Value, .var = "MAQ:NRO_MAQUINA", .pic = "@s16", .at = {260, 42}},
                       {.kind = Kind::Value, .var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {1656, 42},
                        .font = {.bold = true}},
                       {.kind = Kind::Value, .var = "MAQ:F_ADQUIRI", .pic = "@d6.", .at = {5365, 42}},
                   }},
        .footer = {.name = "equipmentFooter", .at = {-1, -1, -1, 125}},
        .details = {{.name = "location",
                     .at = {-1, -1, -1, 229},
                     .controls = {
                         {.kind = Kind::Value, .var = "QCL:PROMPT", .pic = "@s20", .at = {167, 10}},
                         {.kind = Kind::Value, .var = "QCL:CAMPO", .pic = "@s40", .at = {1667, 10}},
                         {.kind = Kind::Value, .var = "LOC:FDESDE", .pic = "@D6.b", .at = {4271, 10}},
                         {.kind = Kind::Value, .var = "LOC:FHASTA", .pic = "@D6.b", .at = {5083, 10}},
                     }},
                    {.name = "change",
                     .at = {-1, -1, -1, 354},
                     .controls = {
                         {.kind = Kind::Line, .at = {146, 21, 7854, 0}},
                         {.kind = Kind::Value, .var = "LOC:DESINDICEA", .pic = "@s40", .at = {1667, 73}},
                         {.kind = Kind::Value, .var = "DTRV:DATOINDICEA", .pic = "@s20", .at = {135, 73}},
                         {.kind = Kind::Value, .var = "DTRV:FCAMBIO", .pic = "@d6.", .at = {4271, 73}},
                         {.kind = Kind::Value, .var = "DTRV:FVIGENCIA", .pic = "@d6.", .at = {5083, 73}},
                         {.kind = Kind::Value, .var = "DTRV:COD_MOTIVO", .pic = "@s2", .at = {5865, 73}},
                         {.kind = Kind::Value, .var = "TMT:MOTIVO", .pic = "@s25", .at = {6083, 73}},
                         {.kind = Kind::Line, .at = {146, 292, 7854, 0}},
                     }}},
    }},
};

// 31/12/9999: a current value holds until further notice.
constexpr double kForever = 2994626;

std::string fsql(const std::string& v) { return host::services()->FNSQLFMT(v); }

// The period counts only when GLO:FECHAS is 1, and both ends belong to it: with 100 to 200, the
// dates 100 and 200 are inside and 201 is outside.
bool outsidePeriod(double date) {
  return GLO::FECHAS.whole() == 1 && (date < GLO::F_D.num() || date > GLO::F_H.num());
}

// The changes of the equipment at the level in the queue's buffer.
std::string changesAtLevel() {
  // The level comes from the queue's buffer, so the caller must have fetched the entry first. The
  // text ends inside the WHERE clause because callers add a further condition or the ORDER BY.
  return "SELECT * FROM DTRV WHERE  DTRV.ENTIDAD = " + fsql("MAQ") + " AND " + " DTRV.CODIGOENTIDAD = " +
         fsql(MAQ::NRO_MAQUINA.str()) + " AND " + " DTRV.INDICE = " + fsql(host::QCL().CLASIFICA.trimmed());
}

const Picture& exportDate() {
  static const Picture p = Picture::parse("@D6.");
  return p;
}

// One export line per printed line: the fields that line shows, and those
// of cleared records for the others.

void writeLocationLine(ReportRun& r) {
  host::ClassificationQueue& q = host::QCL();
  static const std::string noDate = format(exportDate(), Value::ofNumber(0, VarType::Date));
  // Both writers fill the same ten columns: four for the location line, then six for the change
  // line. Here the dates go out as plain numbers, so an open-ended Hasta is written as 2994626,
  // whereas the change dates are formatted.
  r.writeLine({rtrim(q.PROMPT.str()), q.CAMPO.trimmed(), Value::ofNumber(r.local("LOC:FDESDE").num()).asText(),
               Value::ofNumber(r.local("LOC:FHASTA").num()).asText(), "", "", noDate, noDate, "", ""});
}

void writeChangeLine(ReportRun& r) {
  r.writeLine({"", "", "0", "0", rtrim(r.local("LOC:DESINDICEA").str()), DTRV::DATOINDICEA.str(),
               format(exportDate(), DTRV::FCAMBIO.get()), format(exportDate(), DTRV::FVIGENCIA.get()),
               DTRV::COD_MOTIVO.str(), TMT::MOTIVO.str()});
}

void currentLocation(ReportRun& r) {
  host::ClassificationQueue& q = host::QCL();
  Var& since = r.local("LOC:FDESDE");
  Var& until = r.local("LOC:FHASTA");
  // This first line is only a caption: no value, and zero dates that print blank.
  q.PROMPT.set("Localizacion Actual");
  q.CAMPO.clear();
  since.set(0);
  until.set(0);
  r.print(r.band("location"));
  writeLocationLine(r);
  for (size_t i = 1; q.get(i); ++i) {
    // A level none of the known names has no value of its own: its dates
    // are those of a blank value.
    location::placeEquipment();
    // Reset for every level, so that a date from the level before cannot carry over.
    since.set(0);
    bool found = false;
    forEachRow(host::TableId::DTRV,
               changesAtLevel() + " AND " + " DTRV.DATOINDICE = " + fsql(q.DESDE.trimmed()) + " ORDER BY DTRV.FCAMBIO",
               " DTRV ", [&] {
                 // Rows arrive by ascending FCAMBIO and each overwrites the last, so the latest
                 // change to the current value decides. Changes taking effect on days 12 and 35,
                 // in that order, leave 35.
                 since.set(DTRV::FVIGENCIA.get());
                 found = true;
               });
    // With no change on record for this value, the equipment has been there since it was acquired.
    // The flag is needed because a row could itself carry a zero date.
    if (!found) since.set(MAQ::F_ADQUIRI.get());
    until.set(kForever);
    r.print(r.band("location"));
    writeLocationLine(r);
  }
}

void changes(ReportRun& r) {
  host::ClassificationQueue& q = host::QCL();
  for (size_t i = 1; q.get(i); ++i) {
    // These are copied out because the row handler overwrites PROMPT, DESDE and CAMPO in the
    // buffer. Nothing is put back, so the queue entries stay as they were and the next get loads a
    // fresh one.
    const std::string levelPrompt = rtrim(q.PROMPT.str());
    const std::string level = q.CLASIFICA.trimmed();
    const bool perCompany = q.PORCIA.whole() != 0;
    bool headed = false;
    forEachRow(host::TableId::DTRV, changesAtLevel() + " ORDER BY DTRV.FCAMBIO", " DTRV ", [&] {
      if (outsidePeriod(DTRV::FVIGENCIA.num())) return;
      // The caption waits for the first change inside the period, so a level without one prints
      // nothing at all.
      if (!headed) {
        q.PROMPT.set("Reubicacion de ");
        q.CAMPO.set(levelPrompt);
        r.local("LOC:FDESDE").set(0);
        r.local("LOC:FHASTA").set(0);
        r.print(r.band("location"));
        writeLocationLine(r);
        headed = true;
      }
      q.DESDE.set(DTRV::DATOINDICEA.get());
      // The description passes through CAMPO, a field of the queue, before it is copied to the
      // local that the change band prints.
      q.CAMPO.set(location::describe(level, q.DESDE.trimmed(), perCompany));
      host::clearBuffer(host::TableId::TMT);
      TMT::COD_MOTIVO.set(DTRV::COD_MOTIVO.get());
      fetchOrClear(TMT::TMTLLAVE);
      r.local("LOC:DESINDICEA").set(q.CAMPO.get());
      r.print(r.band("change"));
      writeChangeLine(r);
    });
  }
}

// The whole report is made while the one logo record is processed, one
// equipment a step so that the run can be followed and cancelled.
thread_local Rows tEquipment;

// Runs for the single logo record and opens the statement held in GLO:FILTRADO; nextEquipment then
// takes one row a call.
void openEquipment(ReportRun&) { tEquipment.open(host::TableId::MAQ, GLO::FILTRADO.trimmed(), " MAQ "); }

// Handles one equipment and answers whether to call again; false comes only when the rows have run
// out.
bool nextEquipment(ReportRun& r) {
  if (!tEquipment.next()) {
    tEquipment.close();
    return false;
  }
  // Equipment acquired outside the period is skipped whole, even if it has changes inside it. The
  // answer is still true so that the run goes on to the next one.
  if (outsidePeriod(MAQ::F_ADQUIRI.num())) return true;
  const std::string mode = upper(GLO::TPUBICA.trimmed());
  const bool levels = host::QCL().records() > 0;
  // SOLO CAMBIOS leaves out the current location and LOCALIZACION ACTUAL leaves out the changes;
  // any other mode prints both, location first. Without levels in the queue neither part is
  // printed.
  if (mode != "SOLO CAMBIOS" && levels) currentLocation(r);
  if (mode != "LOCALIZACION ACTUAL" && levels) changes(r);
  return true;
}

const ReportProcedure kProcedure{
    .entry = "RPTDTRVMAQ",
    .procedure = "Vartu:RptDTRVMAQ",
    .layout = &kLayout,
    .primary = host::TableId::VSV,
    .others = {host::TableId::DTR, host::TableId::DTRV, host::TableId::TMT, host::TableId::DTS, host::TableId::DTX,
               host::TableId::MAQ, host::TableId::TRC},
    .locals = {{"LOC:FDESDE", {VarType::Date}},
               {"LOC:FHASTA", {VarType::Date}},
               {"LOC:DESINDICEA", {VarType::String, 40}}},
    // The structure levels of the user's company, in their order.
    .early =
        [](ReportRun&) {
          host::ClassificationQueue& q = host::QCL();
          // The queue is emptied first, so that a second run in the thread does not list each
          // level twice.
          q.free();
          q.clearBuffer();
          location::forEachLevel([&] { q.add(); });
        },
    .viewSettings =
        [](ReportRun& r) {
          // The literal is put in upper case to match the UPPER on the column. The filter is meant
          // to leave the one logo record, and a second match would make the whole equipment list
          // run again.
          r.view().filter = "UPPER(VSV:IDVARIABLE) = " + upper(rtrim(fsql("Rpt:Logo")));
        },
    .perRecord = openEquipment,
    .more = nextEquipment,
    .ownLines = true,
    // A cancelled run lets go of its statement.
    .ending = [](ReportRun&) { tEquipment.close(); },
    .reads = {"GLO:CIAUSR", "GLO:FILTRADO", "GLO:TPUBICA", "GLO:FECHAS", "GLO:F_D", "GLO:F_H"},
};

}  // namespace

VARTU_REPORT(RPTDTRVMAQ, "Reubicacion de Equipos", "Equipos", kProcedure);
