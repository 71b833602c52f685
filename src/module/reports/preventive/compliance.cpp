/*
 * Sorts each record of the compliance reports into a bracket by the days between its programmed
 * date and the reference date, and builds the bands and breaks that print and sum the result.
 * classify sets one bracket counter to 1 and the others to 0; detail prints these values, and
 * groupFooter and grandTotal print their sums. Counters are placed by column order but emitted in
 * export order, so both arrays must hold the same eight names. A procedure whose layout uses
 * grandTotal needs both locals, which declares the break field, and early, which sets it.
 */
#include "reports/preventive/compliance.h"

#include <array>

#include "runtime/page_header.h"
#include "vartu/host/context.h"
#include "vartu/host/dict.h"

namespace vartu::module::compliance {

using rep::Control;
using rep::Just;
using rep::Kind;
using rep::Rect;

namespace {

// The counters in the order of the export line; `at` follows the brackets'
// order with LOC:VT last.
constexpr std::array<const char*, 8> kExportOrder = {"LOC:V91", "LOC:V90", "LOC:V30", "LOC:VP30",
                                                     "LOC:VP60", "LOC:VP90", "LOC:VT", "LOC:V60"};
// The first seven names stand at the index of their Bracket value, which classify relies on: V60
// is 2 and kColumns[2] is LOC:V60. A change in the enum's order must be repeated here and in the x
// positions given to row.
constexpr std::array<const char*, 8> kColumns = {"LOC:V91",  "LOC:V90",  "LOC:V60",  "LOC:V30",
                                                 "LOC:VP30", "LOC:VP60", "LOC:VP90", "LOC:VT"};
constexpr const char* kGeneral = "LOC:GENERAL";

// The comparison goes through string_view because comparing the bare pointers would test
// addresses, not text. A name outside the list gives 0, the same index as LOC:V91, so callers pass
// only names from the lists above.
size_t column(const char* var) {
  for (size_t i = 0; i < kColumns.size(); ++i)
    if (std::string_view(kColumns[i]) == var) return i;
  return 0;
}

// Walks the export order but takes each place from `at` by column index. LOC:V60, for instance, is
// the last control made and still gets at[2], the third column from the left.
std::vector<Control> counters(Kind kind, const std::array<Rect, 8>& at, bool hidden, const char* reset) {
  std::vector<Control> c;
  for (const char* var : kExportOrder)
    c.push_back({.kind = kind,
                 .var = var,
                 .pic = std::string_view(var) == "LOC:VT" ? "@n-13b" : "@n-12b",
                 .at = at[column(var)],
                 .just = Just::Right,
                 .hidden = hidden,
                 .reset = reset});
  return c;
}

// The eight x positions are in column order and share one y; width and height keep their defaults.
std::array<Rect, 8> row(std::array<int, 8> xs, int y) {
  std::array<Rect, 8> r;
  for (size_t i = 0; i < xs.size(); ++i) r[i] = {xs[i], y};
  return r;
}

}  // namespace

// With reference 1000, an item programmed for 1030 is 30 days ahead and falls in VP30, while 1031
// falls in VP60. One programmed for 910 is 90 days overdue and falls in V90, while 909 falls in
// V91.
Bracket bracket(int32_t programmed, int32_t reference) {
  if (programmed > reference) {
    int32_t d = programmed - reference;
    // VP90 has no upper limit: it takes everything more than 60 days ahead, even beyond 90.
    return d <= 30 ? VP30 : d <= 60 ? VP60 : VP90;
  }
  // Due on the reference date itself counts as overdue by 0 days.
  int32_t d = reference - programmed;
  // An item without a date arrives as 0, so its distance is the whole reference day number and it
  // lands in V91 once that number exceeds 90.
  return d <= 30 ? V30 : d <= 60 ? V60 : d <= 90 ? V90 : V91;
}

const std::vector<Local>& locals() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<Local> l = [] {
    std::vector<Local> v = {{"LOC:PREVENTIVO", {VarType::CString, 31}}, {kGeneral, {VarType::Long}}};
    for (const char* c : kColumns) v.push_back({c, {VarType::Long}});
    return v;
  }();
  return l;
}

void early(ReportRun& run) { run.local(kGeneral).set(1.0); }

void viewSettings(ReportRun& run) {
  run.view().filter = GLO::FILTRADO.trimmed();
  run.view().order = GLO::ORDEN.trimmed();
}

// The counters must be set before the print, since the detail band shows their current values.
void classify(ReportRun& run) {
  run.local("LOC:PREVENTIVO").set(rtrim(MSI::NRO_MAQUINA.str()) + " " + rtrim(MSI::PERIOD.str()));
  Bracket b = bracket(static_cast<int32_t>(MSI::F_MP.whole()), static_cast<int32_t>(GLO::F_ID.whole()));
  // Writes all seven brackets, zeros included, so that no 1 is left over from the previous record.
  for (size_t i = 0; i < 7; ++i) run.local(kColumns[i]).set(i == static_cast<size_t>(b) ? 1.0 : 0.0);
  // Counts every record once, which makes the sum of LOC:VT equal to the sums of the seven
  // brackets together.
  run.local("LOC:VT").set(1.0);
  run.print(run.band("detail"));
}

// The date shown is GLO:F_ID, the same field classify measures against. The column headings have
// positions of their own, so moving a counter column in detail means moving its heading here too.
rep::Band header(const Variant& v) {
  auto text = [](const char* t, Rect at) { return Control{.kind = Kind::Text, .text = t, .at = at}; };
  return formA({.at = {229, 469, 8333, 1813},
                .title = "Grado de Cumplimiento de Preventivos",
                .ref = v.ref,
                .titleX = 2479,
                .titleY = 260,
                .refX = v.refX,
                .refY = v.refY,
                // The longer reference texts of these reports reach past the usual place.
                .userX = 2450},
               {
                   text(v.subtitle, v.subtitleAt),
                   text("Fecha de Referencia :", {2438, 854}),
                   {.var = "GLO:F_ID", .pic = "@d6.", .at = {3813, 854}},
                   text("---------------------------------Vencidas-------------------------------------------------------",
                        {1167, 1146, 3208, 208}),
                   text("--------------Proyectadas a Vencer-----------------------------------", {4427, 1146, 2667, 208}),
                   text("Mas 90", {1198, 1354, 521, 208}),
                   text("Dias", {1198, 1594, 438, 208}),
                   text("A 90", {2219, 1333, 417, 208}),
                   text("Dias   ", {2219, 1594, 396, 208}),
                   text("A 60  ", {3135, 1344, 365, 208}),
                   text("Dias   ", {3135, 1594, 396, 208}),
                   text("A 30", {4010, 1344, 354, 208}),
                   text("Dias   ", {4010, 1594, 396, 208}),
                   text("A 30  ", {4760, 1365}),
                   text("Dias ", {4760, 1594, 396, 208}),
                   text("A 60  ", {5604, 1365, 365, 208}),
                   text("Dias  ", {5604, 1594, 354, 208}),
                   text("A 90  ", {6500, 1365, 365, 208}),
                   text("Dias   ", {6500, 1594, 396, 208}),
                   text("Total   ", {7281, 1365}),
               });
}

rep::Band detail(Rect at, bool hidden) {
  return {.name = "detail",
          .at = at,
          .controls = counters(Kind::Value, row({1010, 1979, 2865, 3740, 4594, 5396, 6125, 6958}, 0), hidden, "")};
}

// `reset` carries the name of the break that owns the footer, as byInstruction does with
// "instruccion". The totals stand 20 or 21 units to the right of the detail counters.
rep::Band groupFooter(const char* reset) {
  std::vector<Control> c = {{.kind = Kind::Line, .at = {177, 21, 8073, 0}},
                            {.kind = Kind::Text, .text = "Total", .at = {500, 63}}};
  for (Control& t : counters(Kind::Total, row({1031, 2000, 2885, 3760, 4615, 5417, 6146, 6979}, 52), false, reset))
    c.push_back(t);
  c.push_back({.kind = Kind::Line, .at = {177, 240, 8073, 0}});
  return {.name = "group.footer", .at = {0, 10, 8260, 271}, .controls = std::move(c)};
}

// The break field holds 1 for the whole run, so its value never changes between records and the
// sums cover the entire report. The rectangles are in column order, not export order.
rep::Break grandTotal(std::vector<rep::Break> inner) {
  std::array<Rect, 8> at = {Rect{938, 83, 813, 198}, Rect{1906, 83, 813, 198}, Rect{2792, 83, 813, 198},
                            Rect{3667, 83, 813, 198}, Rect{4521, 83, 813, 198}, Rect{5323, 83, 813, 198},
                            Rect{6146, 83},           Rect{6979, 83}};
  std::vector<Control> c = {{.kind = Kind::Line, .at = {104, 21, 8052, 0}},
                            {.kind = Kind::Text, .text = "Total General ", .at = {125, 83}}};
  for (Control& t : counters(Kind::Total, at, false, "general")) c.push_back(t);
  c.push_back({.kind = Kind::Line, .at = {104, 281, 8052, 0}});
  return {.name = "general",
          .var = kGeneral,
          .header = {.name = "general.header", .at = {.h = 52}},
          .footer = {.name = "general.footer", .at = {0, 0, -1, 354}, .controls = std::move(c)},
          .inner = std::move(inner)};
}

// The item break becomes the only inner break, so items are grouped within their instruction. The
// footer's reset name must match this break's name.
rep::Break byInstruction(rep::Break item) {
  return {.name = "instruccion",
          .var = "INS:NRO_INST",
          .header = {.name = "instruccion.header",
                     .at = {0, 0, 8313, 292},
                     .controls = {
                         {.kind = Kind::Line, .at = {177, 21, 8073, 0}},
                         {.kind = Kind::Text, .text = "Instruccion  :", .at = {271, 73}, .font = {.bold = true}},
                         {.var = "INS:NRO_INST", .pic = "@N05", .at = {1104, 73}},
                         {.var = "TIN:INSTRUCCION", .pic = "@s120", .at = {1552, 73, 4271, 208}, .font = {.bold = true}},
                     }},
          .footer = groupFooter("instruccion"),
          .inner = {std::move(item)}};
}

// Only the pointer to the layout is passed on, so the caller has to keep the report alive as long
// as the procedure is used. Of the fields read, GLO:FILTRADO and GLO:ORDEN serve viewSettings, and
// GLO:F_ID serves classify and the page header.
ReportProcedure byActivity(const char* entry, const char* procedure, const rep::Report* layout) {
  return {.entry = entry,
          .procedure = procedure,
          .layout = layout,
          .primary = host::TableId::INS,
          .joins = {host::TableId::TIN, host::TableId::MSI},
          .locals = locals(),
          .early = early,
          .viewSettings = viewSettings,
          .perRecord = classify,
          .reads = {"GLO:FILTRADO", "GLO:ORDEN", "GLO:F_ID"}};
}

rep::Report report(const Variant& v, rep::Break grand) {
  return {.area = {240, 2292, 8323, 7875},
          .paper = {.width = 9500, .height = 11000, .name = "PAPER:USER,9500,11000"},
          .font = {"Arial", 8},
          .header = header(v),
          .footer = {.name = "footer", .at = {229, 10177, 8344, 198}},
          .breaks = {std::move(grand)}};
}

}  // namespace vartu::module::compliance
