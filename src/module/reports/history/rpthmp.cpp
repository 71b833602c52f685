// The maintenances carried out in a period, by date and item: the item's
// equipment and periodicity, where the equipment sits in the structure and,
// as the window asked, its crews with their hours and members, the
// materials with estimated and real quantities and the instructions with
// their fulfilment date. Each date closes with its count of preventive and
// corrective items.
#include "context/module_vars.h"
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "runtime/location_block.h"
#include "runtime/page_header.h"
#include "runtime/records.h"
#include "runtime/report_frame.h"
#include "runtime/sub_listing.h"
#include "runtime/work_sheet.h"
#include "vartu/host/context.h"
#include "vartu/host/data.h"
#include "vartu/host/queue.h"
#include "vartu/host/services.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;


// Makes a bold fixed text for the bands below. A number of 0 is the default for captions that give
// none; only the first captions of the crew, materials and instructions headings pass one.
rep::Control caption(const char* text, rep::Rect at, int number = 0) {
  return {.kind = Kind::Text, .text = text, .at = at, .font = kBold, .number = number};
}

// The detail bands are declared in the order of the export line, and each
// band's controls in the order the line carries them; captions carry the
// numbers the system gives them.
const rep::Report kLayout{
    .area = {302, 1375, 8188, 9115},
    .header = formA({.at = {302, 365, 8177, 979},
                     .title = "Informe de Historicos de Matenimiento",
                     .ref = "Ref.Vartu:RptHMP",
                     .titleX = 2906,
                     .subtitleX = 5438,
                     .subtitleY = 510},
                    {
                        {.kind = Kind::Text, .text = "Del :", .at = {2802, 510}, .font = k8},
                        {.var = "GLO:FECHA_D", .pic = "@d6.", .at = {3198, 510}, .font = k8},
                        {.kind = Kind::Text, .text = "Al :", .at = {4156, 510}, .font = k8},
                        {.var = "GLO:FECHA_H", .pic = "@d6.", .at = {4469, 510}, .font = k8},
                    }),
    .footer = {.name = "footer", .at = {302, 10490, 8188, 260}},
    .breaks = {{
        .name = "fecha",
        .var = "HMP:F_MP",
        .header = {.name = "fecha.header",
                   .at = {0, 0, -1, 271},
                   .controls = {
                       {.kind = Kind::Line, .at = {83, 21, 7948, 0}},
                       caption("Realizado :", {146, 52}),
                       {.var = "HMP:F_MP", .pic = "@D6.", .at = {1000, 63}},
                   }},
        .footer = {.name = "fecha.footer",
                   .at = {0, 0, -1, 302},
                   .controls = {
                       {.kind = Kind::Text, .text = "Total Preventivos", .at = {2719, 10}},
                       // Each item of the date counts once, when its header prints.
                       {.kind = Kind::Total, .var = "LOC:NROP", .pic = "@n3", .at = {3875, 10}, .reset = "fecha",
                        .tally = "item"},
                       {.kind = Kind::Text, .text = "Total Correctivos", .at = {4656, 10}},
                       {.kind = Kind::Total, .var = "LOC:NROC", .pic = "@n3", .at = {5760, 10}, .reset = "fecha",
                        .tally = "item"},
                       {.kind = Kind::Line, .at = {83, 219, 7958, 0}},
                   }},
        .inner = {{
            .name = "item",
            .var = "LOC:PREVENTIVO",
            .header = {.name = "item.header",
                       .at = {0, 0, -1, 615},
                       .controls = {
                           {.kind = Kind::Line, .at = {167, 31, 7865, 0}},
                           {.var = "LOC:PREVENTIVO", .pic = "@s20", .at = {719, 83}, .font = kBold},
                           {.var = "TPE:DESCRIP", .pic = "@s20", .at = {2292, 83}, .font = kBold},
                           {.var = "HMP:DESCRIPCION", .pic = "@s40", .at = {4490, 83}},
                           caption("Equipo : ", {104, 281}),
                           {.var = "HMP:NRO_MAQUINA", .pic = "@s12", .at = {719, 281}},
                           {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {1750, 281}},
                           {.var = "TPE:FORM_REP", .pic = "@s1", .at = {4979, 292}},
                           {.var = "TP", .pic = "@s10", .at = {5146, 292, 906, 208}},
                           {.var = "TPE:CLASE", .pic = "@s1", .at = {6052, 292, 188, 208}},
                           {.var = "CL", .pic = "@s10", .at = {6219, 292}},
                           {.var = "LOC:NROP", .pic = "@n3", .at = {7271, 292}, .hidden = true},
                           {.var = "LOC:NROC", .pic = "@n3", .at = {7656, 292}, .hidden = true},
                           {.kind = Kind::Line, .at = {83, 531, 8010, 0}},
                       }},
            .footer = {.name = "item.footer", .at = {0, 0, -1, 125}},
            .details = {
                {.name = "location",
                 .at = {.h = 229},
                 .controls = {
                     {.var = "QCL:PROMPT", .pic = "@s20", .at = {1250, 10}},
                     {.var = "QCL:CAMPO", .pic = "@s40", .at = {2813, 10}},
                 }},
                {.name = "crew",
                 .at = {.h = 688},
                 .controls = {
                     caption("Cuadrilla :", {188, 42, 708, 208}, 44),
                     {.var = "TCU:DESCRIP", .pic = "@s20", .at = {1354, 42, 1521, 208}},
                     caption("Supervisor : ", {2906, 42, 750, 208}),
                     {.var = "TTR:APPELLIDO", .pic = "@s20", .at = {4729, 42, 1521, 208}},
                     {.var = "TTR:NOMBRE", .pic = "@s15", .at = {6198, 42, 1156, 208}},
                     {.kind = Kind::Text, .text = "--------------------  H o r a s  ---------------------", .at = {4677, 250}},
                     caption("Apellidos ", {2115, 250, 750, 208}),
                     {.var = "HCD:HORAS_REAL", .pic = "@n6.1", .at = {6885, 469}},
                     {.var = "HCD:HORAS_EST", .pic = "@n6.1", .at = {5271, 469}},
                     caption("Codigo", {531, 479, 750, 208}),
                     caption("Nombre", {2604, 469, 719, 208}),
                     caption("Estimadas : ", {4354, 469}),
                     caption("Reales : ", {6146, 469}),
                     {.var = "TCU:SUPERVISOR", .pic = "@S12", .at = {3760, 42, 938, 208}},
                 }},
                {.name = "member",
                 .at = {.h = 188},
                 .controls = {
                     {.var = "TCT:EMPLEADO", .pic = "@s20", .at = {479, 10}},
                     {.var = "APELLIDOS", .pic = "@s35", .at = {2115, 10, 2615, 208}},
                 }},
                {.name = "materials heading",
                 .at = {.h = 458},
                 .controls = {
                     caption("Cantidades", {6469, 31, 854, 208}, 62),
                     caption("Material", {1375, 260, 563, 208}),
                     caption("Descripción", {2260, 260}),
                     caption("Estimadas ", {6104, 271, 885, 208}),
                     caption("Reales", {7156, 271, 823, 208}),
                 }},
                {.name = "material",
                 .at = {.h = 240},
                 .controls = {
                     {.var = "TMA:DESCRIPCION", .pic = "@s40", .at = {2281, 21}},
                     {.var = "HMT:Q_EST", .pic = "@n6.1", .at = {6115, 21, 635, 208}},
                     {.var = "HMT:Q_REAL", .pic = "@n6.1", .at = {7135, 31}},
                     {.var = "HMT:MATERIAL", .pic = "@S12", .at = {1292, 21}},
                 }},
                {.name = "instructions heading",
                 .at = {.h = 292},
                 .controls = {
                     caption("Sec.", {1146, 42, 354, 208}, 73),
                     caption("Descripción ", {1833, 42, 1000, 208}),
                     caption("Fecha", {6823, 31, 521, 208}),
                     caption("Cumplido", {7396, 31, 740, 208}),
                 }},
                {.name = "instruction",
                 .at = {.h = 219},
                 .controls = {
                     {.var = "LOC:INSTRUCCION", .pic = "@s60", .at = {1844, 10, 4469, 208}},
                     {.var = "HIN:F_CUMPL", .pic = "@D6.", .at = {6833, 21}},
                     {.var = "HIN:SEC", .pic = "@N05b", .at = {1104, 10}},
                 }},
                // Never printed: its control only breaks the instruction into lines.
                {.name = "instruction text",
                 .at = {.h = 292},
                 .controls = {{.var = "HIN:INSTRUCCION", .at = {1844, 10, 4469, 208}}}},
            },
        }},
    }},
};

// Must agree with the length of LOC:INSTRUCCION in the locals and with its @s60 picture. Lines
// broken longer than the variable would lose their end.
constexpr size_t kInstructionLength = 60;  // LOC:INSTRUCCION

// The period and the kind of maintenance asked for; the item's periodicity
// and its class. The class is compared in upper case both for the count and
// for the kind asked for, so that an item never counts as preventive under
// "Correctivos"; an item without periodicity is corrective.
bool keep(ReportRun& r) {
  // Both counts go back to 0 for each record, because the totals of the date add them when the
  // item header prints. A kept record has exactly one of them at 1. Two preventive items and one
  // corrective on a date give LOC:NROP 1, 1, 0 and LOC:NROC 0, 0, 1, so the date closes with 2 and
  // 1.
  Var& nrop = r.local("LOC:NROP");
  Var& nroc = r.local("LOC:NROC");
  nrop.set(0), nroc.set(0);
  double day = HMP::F_MP.num();
  // Both ends of the period are included: a maintenance dated on GLO:FECHA_D or on GLO:FECHA_H is
  // kept. The test comes before the lookup of the periodicity, so records outside the period cost
  // no fetch.
  if (day < GLO::FECHA_D.num() || day > GLO::FECHA_H.num()) return false;
  // This is the variable the "item" break watches, so equipment and periodicity together make an
  // item: the same equipment with two periodicities on one date gives two item headers. It is also
  // printed as the first text of that header.
  r.local("LOC:PREVENTIVO").set(HMP::NRO_MAQUINA.str() + " " + HMP::PERIOD.str());
  // The buffer is cleared, the key is put in and then the record is fetched, in that order. If the
  // periodicity does not exist the record ends cleared, CLASE is blank and the item counts as
  // corrective.
  host::clearBuffer(host::TableId::TPE);
  TPE::PERIOD.set(HMP::PERIOD.get());
  fetchOrClear(TPE::TPELLAVE);
  // Upper case and trimmed, so "p" and "P" with trailing blanks both mean preventive; any other
  // class, a blank one included, does not.
  bool preventive = upper(rtrim(TPE::CLASE.str())) == "P";
  // The texts are exactly ten characters long, the length of the local CL.
  r.local("CL").set(preventive ? "Preventivo" : "Correctivo");
  (preventive ? nrop : nroc).set(1);
  // Only these two words restrict the kind of maintenance; any other text, or none, keeps both
  // kinds. A record refused here has already set its count, but no header prints for it and the
  // next record starts from 0.
  std::string asked = upper(GLO::TPMANTENIMIENTO.trimmed());
  if (asked == "PREVENTIVOS" && !preventive) return false;
  if (asked == "CORRECTIVOS" && preventive) return false;
  // The text is cut to the ten characters that TP holds. A FORM_REP other than P, as when the
  // periodicity is missing, gives "Uoperativa".
  r.local("TP").set(upper(rtrim(TPE::FORM_REP.str())) == "P" ? "Periodicid" : "Uoperativa");
  return true;
}

// Prints the body of one item that keep has accepted: the location, then the lists that were asked
// for, in a fixed order. keep has already set the locals of the item header and loaded TPE, so
// this function reads only the equipment itself.
void perItem(ReportRun& r) {
  // An equipment that no longer exists leaves MAQ cleared, and the header prints a blank
  // description beside the number, which comes from HMP.
  host::clearBuffer(host::TableId::MAQ);
  MAQ::NRO_MAQUINA.set(HMP::NRO_MAQUINA.get());
  fetchOrClear(MAQ::MAQLLAVE);
  // A list switched off leaves cleared records, never an earlier item's, to
  // the export line.
  for (host::TableId t : {host::TableId::HCD, host::TableId::TCU, host::TableId::TTR, host::TableId::TCT,
                          host::TableId::HMT, host::TableId::TMA, host::TableId::HIN})
    host::clearBuffer(t);
  // Locals are not part of any table buffer, so the clearing above does not reach them. Left
  // alone, the last member's name and the last instruction line would pass into the export line of
  // an item that has none.
  r.local("APELLIDOS").clear();
  r.local("LOC:INSTRUCCION").clear();

  location::printBlock(r, r.band("location"));
  // Equipment and periodicity are the key that ties the three lists to this item; taking them once
  // gives each list the same pair.
  const std::string maq = HMP::NRO_MAQUINA.str(), period = HMP::PERIOD.str();
  // The crews come from HCD. The band for the crew and the band for its members are passed
  // separately, so the worksheet code needs to know nothing of this layout.
  if (GLO::CUA.whole() != 0)
    worksheet::printCrews(r, {.table = host::TableId::HCD, .code = HCD::NMB_CUAD, .crew = &r.band("crew"),
                              .member = &r.band("member")},
                          maq, period);
  // The heading band goes along with the line band, which leaves the printing of the column
  // captions to the list itself.
  if (GLO::MAT.whole() != 0)
    worksheet::printMaterials(r, {.table = host::TableId::HMT, .material = HMT::MATERIAL,
                                  .caption = &r.band("materials heading"), .line = &r.band("material")},
                              maq, period);
  // The instruction is broken into lines, and HIN:SEC is named in firstLineOnly: an instruction of
  // three lines shows its number beside the first only. The text comes through a function because
  // it must be read from HIN anew for each instruction. The column passed is the control of the
  // "instruction text" band, which has the same width of 4469 as the printed LOC:INSTRUCCION; the
  // two should change together.
  if (GLO::INST.whole() != 0)
    worksheet::printInstructions(r, {.table = host::TableId::HIN,
                                     .text = [] { return HIN::INSTRUCCION.str(); },
                                     .firstLineOnly = {HIN::SEC},
                                     .caption = &r.band("instructions heading"),
                                     .line = &r.band("instruction"),
                                     .column = &r.band("instruction text").controls.front(),
                                     .lineLength = kInstructionLength},
                                 maq, period);
  // The location lines show fields of this queue, so it is emptied at the end of each item. Rows
  // left in it could appear under the next item.
  host::QCL().free();
}

// Every list's fields, from the buffers as the item left them.
std::vector<std::string> itemLine(ReportRun& r) {
  std::vector<std::string> fields;
  // The names must match bands of kLayout and follow its order, since this sequence decides the
  // columns of the export. The "instruction text" band is included although it is not printed, so
  // the full instruction is exported besides its last printed line.
  for (const char* band : {"location", "crew", "member", "materials heading", "material", "instructions heading",
                           "instruction", "instruction text"})
    for (std::string& f : r.exportFields(r.band(band))) fields.push_back(std::move(f));
  return fields;
}

void selection(ReportRun& r) {
  // The kind of maintenance asked for doubles as the report's title text. Its length of 60 is set
  // by titleLength in kProcedure.
  r.local("LOC:TITULO").set(GLO::TPMANTENIMIENTO.trimmed());
  // The date comes first because the outer break watches HMP:F_MP, then the two fields that make
  // up the item. In another order the same date would open and close several times, each with a
  // partial count.
  r.view().order = "HMP:F_MP,HMP:NRO_MAQUINA,HMP:PERIOD";
  // Only "1" applies the range of equipment, both ends included; otherwise the view has no filter.
  // The period is never part of the filter: keep tests it record by record, so a report without a
  // range reads the records of all dates.
  if (GLO::SLCMAQ.trimmed() == "1") {
    std::string filter = "HMP:NRO_MAQUINA  >= " + host::services()->FNSQLFMT(GLO::NRO_MAQUINA.str()) + " AND " +
                         "HMP:NRO_MAQUINA <= " + host::services()->FNSQLFMT(GLO::NRO_MAQUINA_H.str());
    // The text is limited to kQueryBuffer characters, and trailing blanks are removed after the
    // cut so that one ending in a blank does not keep it.
    r.view().filter = rtrim(filter.substr(0, kQueryBuffer));
  }
}

// Ties the functions above to the report. The locals declared here must cover each name that is
// passed to r.local or used as a control variable without a table or global, and their lengths
// bound the texts that keep stores. The ending step empties the queue QCN when the report is over,
// apart from QCL, which perItem empties for each item.
const ReportProcedure kProcedure{
    .entry = "RPTHMP",
    .procedure = "Vartu:RptHMP",
    .caption = "Progreso ...",
    .cancel = "Cancelar",
    .layout = &kLayout,
    .primary = host::TableId::HMP,
    .others = {host::TableId::DTR, host::TableId::TPE, host::TableId::MAQ, host::TableId::HCD, host::TableId::TCU,
               host::TableId::TTR, host::TableId::TCT, host::TableId::HMT, host::TableId::TMA, host::TableId::HIN,
               host::TableId::TRC, host::TableId::DTS, host::TableId::DTX},
    .titleLength = 60,
    .locals = {{"LOC:PREVENTIVO", {VarType::CString, 21}},
               {"CL", {VarType::String, 10}},
               {"TP", {VarType::String, 10}},
               {"LOC:NROP", {VarType::Long}},
               {"LOC:NROC", {VarType::Long}},
               {"APELLIDOS", {VarType::String, 35}},
               {"LOC:INSTRUCCION", {VarType::String, 60}}},
    .viewSettings = selection,
    .keep = keep,
    .perRecord = perItem,
    .exportLine = itemLine,
    .ending = [](ReportRun&) { host::QCN().free(); },
    .reads = {"GLO:TPMANTENIMIENTO", "GLO:SLCMAQ", "GLO:NRO_MAQUINA", "GLO:NRO_MAQUINA_H", "GLO:FECHA_D", "GLO:CIAUSR",
              "GLO:FECHA_H", "GLO:INST", "GLO:CUA", "GLO:MAT"},
};

}  // namespace

VARTU_REPORT(RPTHMP, "Informe de Historicos de Matenimiento", "Unidades operativas e historia", kProcedure);
