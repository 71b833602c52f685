// The maintenance crews: each crew with its supervisor, then one line per
// member with the member's names and tariffs. The members come from one SQL
// statement per crew on the crew-member table.
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "runtime/page_header.h"
#include "runtime/records.h"
#include "runtime/report_frame.h"
#include "runtime/sub_listing.h"
#include "vartu/host/services.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;


// Controls are declared in the order the export line carries them; the
// captions of the crew block carry the numbers the system gives them.
const rep::Report kLayout{
    .area = {375, 1479, 8094, 8635},
    .header = formA({.at = {365, 333, 8135, 1125},
                     .title = "Cuadrillas de Mantenimiento",
                     .ref = "Ref.Vartu:RptTCT",
                     .titleY = 260,
                     .leftX = 938,
                     .productY = 260,
                     .pageNoW = 698,
                     .userX = 2240,
                     .subtitleX = 5010},
                    {
                        {.kind = Kind::Text, .text = "Cuadrilla", .at = {135, 885, 604, 208}, .font = kArialBold},
                        {.kind = Kind::Text, .text = "Supervisor", .at = {2302, 885}, .font = kArialBold},
                    }),
    .footer = {.name = "footer", .at = {365, 10146, 8115, 271}},
    .breaks = {{.name = "crew",
                .var = "TCU:NMB_CUAD",
                .header = {.name = "crew header", .at = {0, 0, -1, 94}, .controls = {{.kind = Kind::Line, .at = {59, 31, 7969, 0}}}},
                .footer = {.name = "crew footer", .at = {0, 0, -1, 83}, .controls = {{.kind = Kind::Line, .at = {94, 21, 7969, 0}}}},
                .details = {
                    {.name = "crew",
                     .at = {.h = 646},
                     .controls = {
                         {.kind = Kind::Value, .var = "TCU:NMB_CUAD", .pic = "@s2", .at = {135, 31}, .font = kArialBold},
                         {.kind = Kind::Value, .var = "TCU:DESCRIP", .pic = "@s20", .at = {385, 31}, .font = kArialBold},
                         {.kind = Kind::Value, .var = "TCU:SUPERVISOR", .pic = "@S12", .at = {2073, 31}, .font = kArial},
                         {.kind = Kind::Value, .var = "LOC:SUPERVISOR", .pic = "@s40", .at = {3115, 31}, .font = kArial},
                         {.kind = Kind::Text, .text = "Tarifas", .at = {5448, 198, 677, 208}, .font = kArial, .number = 23},
                         {.kind = Kind::Text, .text = "Apellidos", .at = {1990, 417, 958, 208}, .font = kArial},
                         {.kind = Kind::Text, .text = "Nombre", .at = {3115, 417, 938, 208}, .font = kArial},
                         {.kind = Kind::Text, .text = "1            2           3            4", .at = {4823, 417, 2771, 208}, .font = kArial},
                         {.kind = Kind::Text, .text = "Empleado", .at = {281, 427, 802, 208}, .font = kArial},
                     }},
                    {.name = "worker",
                     .at = {10, 10, 8083, 188},
                     .controls = {
                         {.kind = Kind::Value, .var = "TTR:TARIFA4", .pic = "@N6", .at = {6375, 21}, .font = k8},
                         {.kind = Kind::Value, .var = "TTR:TARIFA3", .pic = "@N6", .at = {5844, 21}, .font = k8},
                         {.kind = Kind::Value, .var = "TTR:TARIFA2", .pic = "@N6", .at = {5271, 21}, .font = k8},
                         {.kind = Kind::Value, .var = "TCT:EMPLEADO", .pic = "@S12", .at = {927, 21}, .font = k8},
                         {.kind = Kind::Value, .var = "TTR:APPELLIDO", .pic = "@s20", .at = {1792, 21}, .font = k8},
                         {.kind = Kind::Value, .var = "TTR:NOMBRE", .pic = "@s15", .at = {3438, 21}, .font = k8},
                         {.kind = Kind::Value, .var = "TTR:TARIFA1", .pic = "@N6", .at = {4771, 21}, .font = k8},
                     }},
                }}},
};

void perCrew(ReportRun& r) {
  host::clearBuffer(host::TableId::TTR);
  TTR::EMPLEADO.set(TCU::SUPERVISOR.get());
  fetchOrClear(TTR::TTRLLAVE);
  r.local("LOC:SUPERVISOR").set(TTR::APPELLIDO.str() + " " + TTR::NOMBRE.str());
  r.print(r.band("crew"));

  // Refused, and the user went on: the crew is listed without members.
  const rep::Band& worker = r.band("worker");
  forEachRow(host::TableId::TCT, "SELECT * FROM TCT  WHERE  TCT.NMB_CUAD = " + host::services()->FNSQLFMT(TCU::NMB_CUAD.str()),
             " TCT ", [&] {
               TTR::EMPLEADO.set(TCT::EMPLEADO.get());
               fetchOrClear(TTR::TTRLLAVE);
               r.print(worker);
             });
}

// One line per crew: the crew block, then the last member printed; blank
// member fields for a crew without members.
std::vector<std::string> crewLine(ReportRun& r) {
  // Runs on what perCrew left in the buffers: the crew's fields and, in TCT and TTR, the last
  // member read.
  std::vector<std::string> fields = r.exportFields(r.band("crew"));
  const rep::Band& worker = r.band("worker");
  // Read even when no member was printed, because its size tells how many columns to fill.
  std::vector<std::string> member = r.exportFields(worker);
  // For a crew without members TTR still holds the supervisor, whose names and tariffs would
  // otherwise be exported as a member's. Blanking the fields instead of dropping them keeps the
  // column count equal for all crews.
  if (!r.printed(worker)) member.assign(member.size(), std::string());
  fields.insert(fields.end(), member.begin(), member.end());
  return fields;
}

const ReportProcedure kProcedure{
    .entry = "RPTTCT",
    .procedure = "Vartu:RptTCT",
    .layout = &kLayout,
    .primary = host::TableId::TCU,
    .withRelated = false,
    .others = {host::TableId::TCT},
    .step = StepKind::String,
    .stepField = TCU::NMB_CUAD,
    .key = TCU::TCULLAVE,
    .locals = {{"LOC:SUPERVISOR", {VarType::String, 40}}},
    .perRecord = perCrew,
    .exportLine = crewLine,
};

}  // namespace

VARTU_REPORT(RPTTCT, "Cuadrillas de Mantenimiento", "Tablas de referencia", kProcedure);
