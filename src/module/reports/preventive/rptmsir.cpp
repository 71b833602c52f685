// "Preventivos": one line per item programmed up to the date limit, under
// its programmed date, fulfilled items beside pending ones.
#include "frame/entries.h"
#include "reports/preventive/programme.h"

namespace {

using namespace vartu;
using namespace vartu::module;

// Prints one line per MSI record under its programmed date. Two breaks are nested, MSI:F_MP
// outside and LOC:PREVENTIVO inside; the inner header and footer hold no controls and only add
// space around each item. The inner variable is a local, so perRecord has to fill it for each row,
// and the view order keeps rows of one date and item together.
const rep::Report kLayout{
    .area = {313, 1563, 8156, 8490},
    .header = programme::header({.at = {302, 354, 8198, 1177},
                                 .subtitle = "Preventivos",
                                 .subtitleAt = {3594, 479},
                                 .ref = "Ref.Vartu:RptMSIr",
                                 .userX = 2219,
                                 .tituloX = 5052,
                                 .preventivo = {948, 917},
                                 .descripcion = {1885, 917},
                                 .tipo = {6198, 927},
                                 .cumpl = {6583, 927, 448, 208}}),
    .footer = {.name = "footer", .at = {292, 10083, 8167, 240}},
    .breaks = {{.name = "date",
                .var = "MSI:F_MP",
                .header = programme::dateHeader(),
                .footer = {.name = "date footer", .at = {0, 0, -1, 104}},
                .inner = {{.name = "item",
                           .var = "LOC:PREVENTIVO",
                           .header = {.name = "item header", .at = {0, 0, -1, 94}},
                           .footer = {.name = "item footer", .at = {0, 10, 8135, 104}},
                           .details = {{.name = "detail",
                                        .at = {10, 10, 8125, 208},
                                        .controls = {
                                            {.var = "LOC:PREVENTIVO", .pic = "@s20", .at = {542, 31}},
                                            {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {1854, 31}},
                                            {.var = "TPE:DESCRIP", .pic = "@s20", .at = {4115, 31}},
                                            {.var = "MSI:TIPO_MP", .pic = "@s1", .at = {6188, 31}},
                                            {.var = "MSI:CUMPL", .pic = "@s1", .at = {6792, 31, 188, 208}},
                                        }}}}}}},
};

// No filter is set on MSI:CUMPL, in contrast to RPTMSI, so its value is printed and exported to
// tell the rows apart. Date leads the order because it is the outer break; machine and period
// follow, the two parts of the inner one.
const ReportProcedure kProcedure{
    .entry = "RPTMSIR",
    .procedure = "Vartu:RptMSIr",
    .layout = &kLayout,
    .primary = host::TableId::MSI,
    .withRelated = false,
    .others = {host::TableId::INS, host::TableId::TIN, host::TableId::MAQ, host::TableId::TPE},
    .locals = {{"LOC:PREVENTIVO", {VarType::CString, 21}}},
    .viewSettings = [](ReportRun& r) { r.view().order = "MSI:F_MP,MSI:NRO_MAQUINA,MSI:PERIOD"; },
    .keep = programme::withinLimit,
    .perRecord =
        [](ReportRun& r) {
          // Built before perRow, so that whatever perRow does with the row already finds the new
          // item in the break variable. The parts are joined without the space that RPTMSI puts
          // between them.
          r.local("LOC:PREVENTIVO").set(MSI::NRO_MAQUINA.str() + MSI::PERIOD.str());
          programme::perRow(r, MSI::NRO_MAQUINA, MSI::PERIOD);
        },
    .exportLine =
        [](ReportRun& r) {
          // The key comes from the run's local, trimmed of padding, and takes third place here
          // although it opens the printed line.
          return std::vector<std::string>{MAQ::DESCRIPCION.str(), TPE::DESCRIP.str(),
                                          r.local("LOC:PREVENTIVO").trimmed(), MSI::CUMPL.str(), MSI::TIPO_MP.str()};
        },
    .reads = {"GLO:FECHA_D"},
};

}  // namespace

// "lista de preventivos" distinguishes it from RPTINS and RPTMAT under their common title.
VARTU_REPORT_OF(RPTMSIR, "Programa de Mantenimiento Preventivo ", "lista de preventivos",
                "Mantenimiento preventivo", kProcedure);
