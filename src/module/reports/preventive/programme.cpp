/*
 * Supplies the parts shared by the reports that list programme rows under their date: the page
 * header, the date group's header, the date limit, the per-row lookups and the export line.
 * withinLimit decides whether a row counts, and perRow then loads its related records and prints
 * it. Both work on the current record buffers, so the MSI record of the row must be loaded before
 * the limit is tested.
 */
#include "reports/preventive/programme.h"

#include "context/module_vars.h"
#include "runtime/fonts.h"
#include "runtime/page_header.h"
#include "runtime/records.h"
#include "vartu/host/data.h"
#include "vartu/runtime/picture.h"

namespace vartu::module::programme {

using rep::Kind;

namespace {
}  // namespace

rep::Band header(const HeaderPlaces& p) {
  std::vector<rep::Control> c = {
      {.kind = Kind::Text, .text = p.subtitle, .at = p.subtitleAt, .font = {.size = 9}},
      {.kind = Kind::Text, .text = "A la fecha :", .at = {3156, 719}},
      {.var = "GLO:FECHA_D", .pic = "@d6.", .at = {3906, 719}},
      {.kind = Kind::Text, .text = "Preventivo", .at = p.preventivo, .font = kBold},
      {.kind = Kind::Text, .text = "Descripción", .at = p.descripcion, .font = kBold},
      {.kind = Kind::Text, .text = "Tipo", .at = p.tipo, .font = kBold},
      {.kind = Kind::Text, .text = "Cumpl", .at = p.cumpl, .font = kBold},
  };
  // Further headings follow the four common ones, so a report can add columns without changing
  // them.
  c.insert(c.end(), p.more.begin(), p.more.end());
  return formA({.at = p.at,
                .title = "Programa de Mantenimiento Preventivo ",
                .ref = p.ref,
                .titleX = 2646,
                .titleY = 229,
                .leftX = 1000,
                .productY = 229,
                .refY = p.refY,
                .userX = p.userX,
                .subtitleX = p.tituloX,
                .companyJust = rep::Just::Center,
                .subtitleY = p.tituloY,
                .userY = p.userY,
                .timeY = p.timeY},
               std::move(c));
}

rep::Band dateHeader() {
  return {.name = "date header",
          .at = {0, 0, -1, 219},
          .controls = {
              {.kind = Kind::Line, .at = {125, 10, 7729, 0}},
              {.kind = Kind::Text, .text = "Fecha", .at = {323, 21, 490, 208}, .font = kBold},
              {.var = "MSI:F_MP", .pic = "@D6.", .at = {1083, 31}},
          }};
}

// Inclusive: an item programmed on the limit date itself stays in.
bool withinLimit(ReportRun&) { return MSI::F_MP.num() <= GLO::FECHA_D.num(); }

// Each buffer is cleared before its key is set; the other way round, the clearing would wipe the
// key. The detail prints last, once both lookups are done.
void perRow(ReportRun& r, host::FieldRef maq, host::FieldRef period) {
  host::clearBuffer(host::TableId::MAQ);
  MAQ::NRO_MAQUINA.set(maq.get());
  fetchOrClear(MAQ::MAQLLAVE);
  host::clearBuffer(host::TableId::TPE);
  TPE::PERIOD.set(period.get());
  fetchOrClear(TPE::TPELLAVE);
  r.print(r.band("detail"));
}

std::vector<std::string> line(std::initializer_list<Field> fields) {
  std::vector<std::string> out;
  // An empty picture means plain text. `pic` must not be null, as its first character is read.
  for (const Field& f : fields) out.push_back(*f.pic ? format(f.pic, f.field.get()) : f.field.str());
  return out;
}

}  // namespace vartu::module::programme
