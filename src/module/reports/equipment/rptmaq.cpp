// "Catalogo de Equipos": the company's equipment with its acquisition date
// and value, grouped by the classification fields chosen in GLO:QCL, with the
// equipment associated to each one when asked.
#include <algorithm>

#include "context/module_vars.h"
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "runtime/classification.h"
#include "runtime/page_header.h"
#include "runtime/records.h"
#include "runtime/report_frame.h"
#include "runtime/sub_listing.h"
#include "vartu/host/context.h"
#include "vartu/host/services.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;


// Only layout's classified variant uses this band. Its three values are globals, not fields of
// MAQ, so they must hold the new group's texts before the header prints. GLO:DESCPMTO appears
// again in the group footer, next to the group's totals.
rep::Band groupHeader() {
  return {.name = "groupHeader",
          .at = {0, 0, -1, 375},
          .controls = {
              {.kind = Kind::Value, .var = "GLO:CAMRPMTO", .pic = "@s255", .at = {250, 10}},
              {.kind = Kind::Value, .var = "GLO:RPMTO", .pic = "@s255", .at = {1021, 177}},
              {.kind = Kind::Value, .var = "GLO:DESCPMTO", .pic = "@s255", .at = {4167, 177}, .font = {.bold = true}},
          }};
}

// Unclassified, the group header takes no space; the footer may end the page.
// Only the equipment's own line adds up: its associated equipment counts
// neither as equipment nor in the value.
rep::Report layout(bool classified, bool pagePerGroup) {
  // Both totals are tallied on the "detail" band, so printing an "associated" band leaves them
  // unchanged. The footer totals have no reset and run through the whole report, while those of
  // the group footer start again at each "rompimiento". With equipment worth 100 and 250 in one
  // group and 50 in the next, the groups show 2 and 350, then 1 and 50, and the general total
  // shows 3 and 400. The page break after a group needs both flags, so pagePerGroup alone changes
  // nothing.
  return {
      .area = {271, 1521, 8188, 8813},
      .header = formA({.at = {250, 333, 8208, 1167}, .title = "Catalogo de Equipos", .ref = "Ref.Vartu:RptMAQ"},
                      {
                          {.kind = Kind::Text, .text = "Equipo ", .at = {188, 927, 719, 208}, .font = k9Bold},
                          {.kind = Kind::Text, .text = "Descripción", .at = {1208, 927, 990, 208}, .font = k9Bold},
                          {.kind = Kind::Text, .text = "Fecha", .at = {3646, 927, 344, 208}, .font = k9Bold},
                          {.kind = Kind::Text, .text = "Valor", .at = {5010, 927, 688, 208}, .font = k9Bold},
                      }),
      .footer = {.name = "footer",
                 .at = {271, 10354, 8188, 240},
                 .controls = {
                     {.kind = Kind::Text, .text = "Total General", .at = {2323, 0}},
                     {.kind = Kind::Total, .var = "LOC:NRO", .pic = "@N4", .at = {3979, 10}, .font = k8,
                      .just = rep::Just::Right, .tally = "detail"},
                     {.kind = Kind::Total, .var = "MAQ:VALOR", .pic = "@n15", .at = {4573, 10, 1083, 208},
                      .font = k8, .just = rep::Just::Right, .tally = "detail"},
                 }},
      .breaks = {{
          .name = "rompimiento",
          .var = "GLO:RPMTO",
          .header = classified ? groupHeader() : rep::Band{.name = "groupHeader", .at = {0, 0, -1, 0}},
          .footer = {.name = "groupFooter",
                     .at = {0, 0, -1, 250},
                     .controls = {
                         {.kind = Kind::Text, .text = "Total ", .at = {292, 10}},
                         {.kind = Kind::Value, .var = "GLO:DESCPMTO", .pic = "@s255", .at = {969, 10},
                          .font = k8Bold},
                         {.kind = Kind::Total, .var = "LOC:NRO", .pic = "@n4b", .at = {3979, 10}, .font = k8,
                          .just = rep::Just::Right, .reset = "rompimiento",
                          .tally = "detail"},
                         {.kind = Kind::Total, .var = "MAQ:VALOR", .pic = "@n15", .at = {4573, 10, 1083, 208},
                          .font = k8, .just = rep::Just::Right, .reset = "rompimiento",
                          .tally = "detail"},
                         {.kind = Kind::Line, .at = {115, 188, 8000, 0}},
                     }},
          .details = {{.name = "detail",
                       .at = {10, 10, 8156, 302},
                       .controls = {
                           {.kind = Kind::Line, .at = {83, 31, 7969, 0}},
                           {.kind = Kind::Value, .var = "MAQ:NRO_MAQUINA", .pic = "@s12", .at = {104, 52},
                            .font = k8},
                           {.kind = Kind::Value, .var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {979, 52, 2344, 198},
                            .font = k8Bold},
                           {.kind = Kind::Value, .var = "MAQ:F_ADQUIRI", .pic = "@d6.", .at = {3542, 52}},
                           {.kind = Kind::Value, .var = "MAQ:VALOR", .pic = "@n15", .at = {4563, 52, 1083, 208},
                            .font = k8, .just = rep::Just::Right},
                           {.kind = Kind::Value, .var = "MAQ:MONEDA", .pic = "@s3", .at = {5833, 52}, .font = k8},
                           {.kind = Kind::Value, .var = "LOC:NRO", .pic = "@n5", .at = {6802, 52}, .hidden = true},
                           {.kind = Kind::Line, .at = {104, 260, 7938, 0}},
                       }},
                      {.name = "associated",
                       .at = {-1, -1, -1, 188},
                       .controls = {
                           {.kind = Kind::Value, .var = "MAQA:NRO_MAQ_H", .pic = "@s12", .at = {719, 10},
                            .font = k8},
                           {.kind = Kind::Value, .var = "A_MAQ:DESCRIPCION", .pic = "@s40",
                            .at = {1604, 10, 2344, 198}, .font = k8},
                       }}},
          .pageAfter = classified && pagePerGroup,
      }},
  };
}

// The three layouts are built once and stay constant. The ReportProcedure objects below keep their
// addresses, so the layouts must live as long as the program and stand above those objects.
const rep::Report kPlain = layout(false, false);
const rep::Report kClassified = layout(true, false);
const rep::Report kPaged = layout(true, true);

// Runs for each equipment: it prepares the values, prints the detail line and then, if GLO:MAQA
// asks for it, one line per row of MAQA that names this equipment as NRO_MAQ_P.
void perEquipment(ReportRun& r) {
  // LOC:NRO is a constant 1 that the totals add up, which turns a sum into a count of equipment.
  // It prints hidden in the detail band and must be set before that band prints.
  r.local("LOC:NRO").set(1);
  // This has to come before the detail prints, because the break watches GLO:RPMTO. Computed
  // afterwards, the values would be one equipment late and a line could land in the previous
  // group.
  computeBreakValues();
  r.print(r.band("detail"));
  // With the option off MAQA is not queried at all, and equipmentLine finds the associated band
  // unprinted.
  if (GLO::MAQA.whole() == 0) return;
  const rep::Band& band = r.band("associated");
  // The equipment number goes through FNSQLFMT before it is joined to the statement. An equipment
  // with no rows in MAQA runs the lambda zero times and prints only its detail.
  forEachRow(host::TableId::MAQA,
             "SELECT * FROM MAQA  WHERE  MAQA.NRO_MAQ_P = " + host::services()->FNSQLFMT(MAQ::NRO_MAQUINA.str()), " MAQA ",
             [&] {
               // The associated equipment is read through A_MAQ, a buffer apart from MAQ, so the
               // main equipment's fields stay intact while its list prints. The order matters:
               // clear the buffer, put the key in, then fetch by MAQLLAVE. Clearing after the key
               // was set would lose the key.
               host::clearBuffer(host::TableId::A_MAQ);
               A_MAQ::NRO_MAQUINA.set(MAQA::NRO_MAQ_H.get());
               // When the associated number has no equipment record the line still prints: its
               // number comes from MAQA, and the description is blank instead of the previous
               // row's.
               fetchOrClear(A_MAQ::MAQLLAVE);
               r.print(band);
             });
}

// Builds one export line per equipment: the detail fields first, then the two fields of the
// associated band. However many associated lines were printed, exportFields is called once for
// that band, so the line does not grow with them.
std::vector<std::string> equipmentLine(ReportRun& r) {
  std::vector<std::string> line = r.exportFields(r.band("detail"));
  // An equipment without associated equipment carries none of an earlier one.
  const rep::Band& associated = r.band("associated");
  // The test is whether the band printed, not whether GLO:MAQA is on, because an equipment can
  // have no associated rows even with the option on.
  if (r.printed(associated)) {
    for (std::string& f : r.exportFields(associated)) line.push_back(std::move(f));
  } else {
    // The 2 matches the two controls of the associated band, NRO_MAQ_H and DESCRIPCION. If a
    // control is added there this number must follow, or lines with and without associated
    // equipment would have different numbers of columns.
    line.insert(line.end(), 2, std::string());
  }
  return line;
}

// The three runs share everything except the layout pointer, so a change to the view, the locals
// or the export line reaches all of them.
ReportProcedure procedure(const rep::Report* l) {
  return {
      .entry = "RPTMAQ",
      .procedure = "Vartu:RptMAQ",
      .layout = l,
      .primary = host::TableId::MAQ,
      .others = {host::TableId::A_MAQ, host::TableId::MAQA},
      .locals = {{"LOC:NRO", {VarType::Long}}},
      .viewSettings =
          [](ReportRun& r) {
            // Filter and order arrive ready made in globals; WNDSLCMAQ fills them in
            // selectionTexts just before it calls this report. The order has to begin with the
            // classification fields, otherwise equal groups would not be adjacent and one group
            // would print in several pieces.
            r.view().filter = GLO::FILTRADO.trimmed();
            r.view().order = GLO::ORDEN.trimmed();
          },
      .perRecord = perEquipment,
      .exportLine = equipmentLine,
      .reads = {"GLO:CLASIFICADO", "GLO:SALTORPMTO", "GLO:FILTRADO", "GLO:ORDEN", "GLO:MAQA"},
  };
}

const ReportProcedure kPlainRun = procedure(&kPlain);
const ReportProcedure kClassifiedRun = procedure(&kClassified);
const ReportProcedure kPagedRun = procedure(&kPaged);

// The classified flag is one character: "0" or less is unchecked.
const ReportProcedure& chooseLayout() {
  // This is a comparison of text, not of numbers. An empty flag or a blank sorts before "0" and
  // gives the plain run, as "0" itself does, while "1" sorts after it and goes on to the next
  // line.
  if (GLO::CLASIFICADO.str() <= std::string("0")) return kPlainRun;
  // The page option is looked at only once the report is known to be classified, so a
  // GLO:SALTORPMTO left on has no effect on an unclassified catalogue.
  return GLO::SALTORPMTO.whole() != 0 ? kPagedRun : kClassifiedRun;
}

}  // namespace

// chooseLayout returns a reference to one of the three runs listed here. A new variant must be
// added both to its choice and to this list.
VARTU_REPORT_CHOOSING(RPTMAQ, "Catalogo de Equipos", "", "Equipos", chooseLayout, &kPlainRun, &kClassifiedRun,
                      &kPagedRun);
