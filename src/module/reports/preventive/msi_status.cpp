/*
 * Builds the layouts and the procedures for two families of reports on pending items, one measured
 * in days and one in units of use. byDate and byUnit each fill a Family with their joins, locals,
 * filter, sort order and calculations, and report turns it into a ReportProcedure. For each record
 * the family's calculation writes the LOC fields first, and the detail band then prints them. The
 * layouts are built apart from the procedures and reach them through Status.layout, so a layout
 * must belong to the same family as the procedure: its detail names that family's LOC fields.
 */
#include "reports/preventive/msi_status.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "context/module_vars.h"
#include "runtime/fonts.h"
#include "runtime/page_header.h"
#include "runtime/window_frame.h"
#include "vartu/host/context.h"
#include "vartu/host/dict.h"

namespace vartu::module::msi_status {

namespace {

using rep::Control;
using rep::Just;
using rep::Kind;


// Only the title passes on its width and height. The company, product, reference and subtitle
// places give just the coordinates named here, so a size set in those rectangles has no effect.
rep::Band header(const HeaderPlaces& h, std::vector<Control> beyond) {
  return formA({.at = h.at,
                .title = h.title,
                .ref = h.ref,
                .titleX = h.titleAt.x,
                .titleY = h.titleAt.y,
                .leftX = h.companyAt.x,
                .productY = h.productAt.y,
                .refX = h.refAt.x,
                .refY = h.refAt.y,
                .userX = h.userX,
                .subtitleX = h.subtitleAt.x,
                .productX = h.productAt.x,
                .companyJust = h.companyJust,
                .titleW = h.titleAt.w,
                .titleH = h.titleAt.h,
                .subtitleY = h.subtitleAt.y},
               std::move(beyond));
}

// One column heading. A row that stops after `lower` gets the -1 sizes and the k9 font, while an
// explicit {} as font, as "Atencion" has, selects a default FontSpec instead of k9.
struct Heading {
  const char* text;
  int x;
  bool lower;  // on the second row of headings
  int w = -1, h = -1;
  rep::FontSpec font = k9;
};

// Appends to the controls already in the list, so the captions put there earlier stay in front.
// With upperY 900 and lowerY 1100, a heading marked lower is placed at 1100 and the others at 900.
void addHeadings(std::vector<Control>& c, const std::vector<Heading>& hs, int upperY, int lowerY) {
  for (const Heading& h : hs)
    c.push_back({.kind = Kind::Text, .text = h.text, .at = {h.x, h.lower ? lowerY : upperY, h.w, h.h}, .font = h.font});
}

const rep::Rect kFooter{271, 10281, 8177, 198};
const rep::Rect kDetail{10, -1, 8135, 323};
// Together with kRuleBelow this frames the detail line: the fields stand at y 52, between the
// rules at 21 and 271, within a band 323 high.
const Control kRuleAbove{.kind = Kind::Line, .at = {31, 21, 7875, 0}};
const Control kRuleBelow{.kind = Kind::Line, .at = {31, 271, 7875, 0}};

// What sets the two families apart besides their layouts.
struct Family {
  std::vector<host::TableId> joins;
  std::vector<Local> locals;
  const char* order = "";
  // A function rather than a ready list, so that globals such as GLO::UO are read when the view is
  // set up, not when the procedure is built.
  std::function<std::vector<std::string>()> conditions;  // of the view's filter
  std::function<void(ReportRun&)> values;                // the item's own figures
  // Dropped by report for a "General" status, so a family can always supply it.
  std::function<bool(ReportRun&)> withinLimit;           // the "Programadas" validation
  std::vector<const char*> reads;                        // what the window hands over
};

// Takes the family by value and moves its parts into the procedure. The lambdas own their copies
// of the functions, so nothing refers back to `f` after the return.
ReportProcedure report(Family f, const Status& s) {
  return ReportProcedure{
      .entry = s.entry,
      .procedure = s.procedure,
      .caption = s.caption,
      .layout = s.layout,
      .primary = host::TableId::MSI,
      // Opened with the items as the system does, though never read.
      .others = {host::TableId::VSV},
      // A missing related row leaves its fields blank and keeps the item.
      .joins = std::move(f.joins),
      .step = StepKind::String,
      .stepField = MSI::NRO_MAQUINA,
      .key = MSI::MSILLAVE,
      .locals = std::move(f.locals),
      .viewSettings =
          [conditions = std::move(f.conditions), order = f.order](ReportRun& r) {
            // All conditions are joined into one filter, so an item has to meet every one of them.
            r.view().filter = WindowRun::allOf(conditions());
            r.view().order = order;
          },
      .keep = s.programmed ? std::move(f.withinLimit) : nullptr,
      .perRecord =
          [values = std::move(f.values)](ReportRun& r) {
            // The figures come before the print because the detail band shows the LOC fields that
            // `values` sets.
            values(r);
            r.print(r.band("detail"));
          },
      .reads = std::move(f.reads),
  };
}

}  // namespace

// The places in `p` cover what varies between the reports of this family; the other heading
// positions and the detail fields are fixed here. LOC:ATRAZO and LOC:ADELA must be declared by the
// procedure, as byDate does.
rep::Report dateLayout(const DatePlaces& p) {
  std::vector<Control> c = {
      {.kind = Kind::Text, .text = p.caption, .at = p.captionAt, .font = k9},
      {.var = "GLO:FECHA_D", .pic = "@d6.", .at = p.dateAt, .font = kBold},
  };
  addHeadings(c,
              {{"Preventivo", 458, false, -1, -1, k9Bold},
               {"Fecha", p.fechaX, false},
               {"------ Dias ---------", 4521, false},
               {"Estado", 5813, false, 479, 208},
               {"Tipo de", 6521, false, 635, 198},
               {"Equipo", 83, true, 406, 208},
               {"Periodicidad", 583, true, 1063, 208},
               {"Mantenimiento", 3438, true, 906, 208},
               {"Atraso", 4406, true, 500, 208},
               {"Pendiente", 5094, true, 573, 208},
               {"Mantenimiento", 6427, true, 906, 208}},
              p.upperY, p.lowerY);
  return rep::Report{
      .area = p.area,
      .header = header(p.header, std::move(c)),
      .footer = {.name = "footer", .at = kFooter},
      // In the order of the export line.
      .details = {{.name = "detail",
                   .at = kDetail,
                   .controls = {
                       kRuleAbove,
                       {.var = "MSI:NRO_MAQUINA", .pic = "@s12", .at = {52, 52}},
                       {.var = "MSI:PERIOD", .pic = "@s4", .at = {p.periodX, 52}},
                       {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {1229, 52}},
                       {.var = "LOC:ATRAZO", .pic = "@n-9.2", .at = {4344, 52}, .just = Just::Right},
                       {.var = "LOC:ADELA", .pic = "@n-9.2", .at = {5063, 52, 615, 208}, .just = Just::Right},
                       {.var = "TPE:DESCRIP", .pic = "@s20", .at = {6396, 52}},
                       {.var = "MSI:CUMPL", .pic = "@s1", .at = {5990, 52}},
                       {.var = "MSI:ESTADO", .pic = "@s1", .at = {5802, 52}},
                       {.var = "MSI:F_MP", .pic = "@D6.", .at = {3542, 52}},
                       {.var = "TPE:CLASE", .pic = "@s1", .at = {6229, 52, 156, 208}},
                       kRuleBelow,
                   }}},
  };
}

// Counterpart of dateLayout for use quantities. The detail takes its description from MSI and not
// from MAQ, which is why byUnit joins only TPE.
rep::Report unitLayout(const UnitPlaces& p) {
  std::vector<Control> c = {
      {.kind = Kind::Text, .text = "Unidades Operativas :", .at = p.unitCaptionAt, .font = k9},
      {.var = "GLO:UO", .pic = "@s4", .at = p.unitAt, .font = kBold},
      {.kind = Kind::Text, .text = p.limitCaption, .at = p.limitCaptionAt},
  };
  // Without a place for the limit, the report shows its caption alone and no value.
  if (p.limitAt) c.push_back({.var = "GLO:UO_Q_REF", .pic = "@n9", .at = *p.limitAt});
  addHeadings(c,
              {{"Preventivo", 458, false, -1, -1, k9Bold},
               {"------ Unidades Operativas ---------", 3271, false},
               {"Estado", 6073, false, 479, 208},
               {"Tipo de", 6729, false, 635, 198},
               {"Equipo", 83, true, 406, 208},
               {"Periodicidad", 583, true, 1063, 208},
               {"Referencia    Reporte     Faltan      Alerta", 3177, true},
               {"Atencion", 5479, true, -1, -1, {}},
               {"Mantenimiento", 6635, true, 906, 208}},
              p.upperY, p.lowerY);
  return rep::Report{
      .area = p.area,
      .header = header(p.header, std::move(c)),
      .footer = {.name = "footer", .at = kFooter},
      // In the order of the export line.
      .details = {{.name = "detail",
                   .at = kDetail,
                   .controls = {
                       kRuleAbove,
                       {.var = "MSI:NRO_MAQUINA", .pic = "@s12", .at = {52, 52}, .font = k8Bold},
                       {.var = "MSI:PERIOD", .pic = "@s4", .at = {844, 52}, .font = k8Bold},
                       {.var = "MSI:DESCRIPCION", .pic = "@s30", .at = {1240, 52}, .font = k8},
                       {.var = "MSI:UO_Q_REF", .pic = "@n7", .at = {3271, 52}, .font = k8, .just = Just::Right},
                       {.var = "MSI:UO_AP", .pic = "@n7", .at = {3802, 52, 615, 208}, .font = k8, .just = Just::Right},
                       {.var = "LOC:UO_Q", .pic = "@n-6", .at = {4521, 52}, .font = k8Bold, .just = Just::Right},
                       {.var = "TPE:DESCRIP", .pic = "@s20", .at = {6604, 52}, .font = k8},
                       {.var = "MSI:UO_Q_ALERTA", .pic = "@n7", .at = {4958, 52}, .font = k8, .just = Just::Right},
                       {.var = "LOC:ALERTA", .pic = "@s1", .at = {5646, 52}, .font = k8Bold},
                       {.var = "MSI:CUMPL", .pic = "@s1", .at = {6198, 52}, .font = k8},
                       {.var = "MSI:ESTADO", .pic = "@s1", .at = {6010, 52}, .font = k8},
                       {.var = "TPE:CLASE", .pic = "@s1", .at = {6438, 52, 156, 208}, .font = k8},
                       kRuleBelow,
                   }}},
  };
}

// MAQ is joined for the equipment description in the detail, TPE for the type and class. The limit
// test includes items programmed exactly on GLO:FECHA_D and runs only for a "Programadas" status.
ReportProcedure byDate(const Status& s) {
  return report(
      {.joins = {host::TableId::MAQ, host::TableId::TPE},
       .locals = {{"LOC:ATRAZO", {VarType::Decimal, 9, 2}}, {"LOC:ADELA", {VarType::Decimal, 9, 2}}},
       .order = "MSI:F_MP,MSI:NRO_MAQUINA,MSI:PERIOD",
       .conditions =
           [] {
             return std::vector<std::string>{WindowRun::condition("MSI:TIPO_MP", " = ", "P"),
                                             WindowRun::condition("MSI:CUMPL", " = ", "N")};
           },
       // The column is chosen by the run date, the count by the reference
       // date; the two differ when the window was given another date.
       .values =
           [](ReportRun& r) {
             // With reference date 1000 and run date 990, an item programmed for 985 gives -15 and
             // is late, so LOC:ATRAZO is -15 and LOC:ADELA 0. One programmed for 995 gives -5 but
             // is not late, so the -5 goes to LOC:ADELA. A negative count means a date before the
             // reference date.
             double programmed = MSI::F_MP.num();
             double days = programmed - GLO::FECHA_D.num();
             // Strictly less: an item programmed for the run date itself is not late.
             bool late = programmed < GLO::FECHA.num();
             // Both fields are set for every item, the unused one to 0, so that neither keeps the
             // figure of the item before.
             r.local("LOC:ATRAZO").set(late ? days : 0.0);
             r.local("LOC:ADELA").set(late ? 0.0 : days);
           },
       .withinLimit = [](ReportRun&) { return MSI::F_MP.num() <= GLO::FECHA_D.num(); },
       .reads = {"GLO:FECHA_D"}},
      s);
}

// The limit compares the item's own MSI:UO_Q_REF with the global of the same name, inclusively;
// the quantity left plays no part in it. The sort runs on MSI:UO_AP, so the printed order does not
// follow the limit field.
ReportProcedure byUnit(const Status& s) {
  return report(
      {.joins = {host::TableId::TPE},
       .locals = {{"LOC:UO_Q", {VarType::Real}}, {"LOC:ALERTA", {VarType::String, 1}}},
       .order = "MSI:UO_AP,MSI:NRO_MAQUINA,MSI:PERIOD",
       .conditions =
           [] {
             // A blank unit is a value like any other: it selects the items without one.
             return std::vector<std::string>{WindowRun::condition("MSI:TIPO_MP", " = ", "U"),
                                             WindowRun::condition("MSI:UO", " = ", GLO::UO.trimmed()),
                                             WindowRun::condition("MSI:CUMPL", " = ", "N")};
           },
       .values =
           [](ReportRun& r) {
             // A reference of 5000 and a report of 4800 leave 200. An alert quantity of 250
             // exceeds that and sets the mark to "1"; one of 200 leaves it "0". Once the reported
             // use passes the reference, the result is negative, and even an alert quantity of 0
             // sets the mark.
             double left = MSI::UO_Q_REF.num() - MSI::UO_AP.num();
             r.local("LOC:UO_Q").set(left);
             // Strictly greater: an item exactly at its threshold needs no attention yet.
             r.local("LOC:ALERTA").set(MSI::UO_Q_ALERTA.num() > left ? "1" : "0");
           },
       .withinLimit = [](ReportRun&) { return MSI::UO_Q_REF.num() <= GLO::UO_Q_REF.num(); },
       .reads = {"GLO:UO", "GLO:UO_Q_REF"}},
      s);
}

}  // namespace vartu::module::msi_status
