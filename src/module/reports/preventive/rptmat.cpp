// "Materiales": the programme up to the date limit, the items of each date
// grouped by the material they use, with the estimated quantities totalled
// per material and per date.
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "reports/preventive/programme.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Just;
using rep::Kind;


// Prints the programme from MAT rows in two nested groups, date outside and material inside, and
// sums MAT:Q_EST at both levels. The two Total controls read the same field and differ in their
// reset: "material" starts again with each material, "date" runs on across the materials of a day.
// With quantities 2.0 and 3.0 of one material and 1.5 of another on the same date, the material
// footers show 5.0 and 1.5 and the date footer 6.5. The reset names must match the break names, so
// rename them together.
const rep::Report kLayout{
    .area = {313, 1583, 8156, 8469},
    .header = programme::header({.at = {302, 354, 8198, 1208},
                                 .subtitle = "Materiales",
                                 .subtitleAt = {3594, 479},
                                 .ref = "Ref.Vartu:RptMAT",
                                 .userX = 2115,
                                 .tituloX = 5125,
                                 .preventivo = {958, 969},
                                 .descripcion = {1896, 969},
                                 .tipo = {5531, 979},
                                 .cumpl = {5917, 979, 448, 208},
                                 .more = {{.kind = Kind::Text, .text = "Cantidad", .at = {6500, 740, 635, 208}, .font = kBold},
                                          {.kind = Kind::Text, .text = "Estimada", .at = {6500, 969, 646, 208}, .font = kBold}}}),
    .footer = {.name = "footer", .at = {292, 10083, 8167, 240}},
    .breaks = {{.name = "date",
                .var = "MSI:F_MP",
                .header = programme::dateHeader(),
                .footer = {.name = "date footer",
                           .at = {0, 0, -1, 260},
                           .controls = {
                               {.kind = Kind::Text, .text = "Total a Fecha", .at = {1771, 10}, .font = kBold},
                               {.var = "MSI:F_MP", .pic = "@D5.", .at = {2771, 10}},
                               {.kind = Kind::Total, .var = "MAT:Q_EST", .pic = "@n6.1", .at = {6500, 10}, .just = Just::Right, .reset = "date"},
                               {.kind = Kind::Line, .at = {125, 208, 7729, 0}},
                           }},
                .inner = {{.name = "material",
                           .var = "MAT:MATERIAL",
                           .header = {.name = "material header",
                                      .at = {0, 0, -1, 292},
                                      .controls = {
                                          {.kind = Kind::Line, .at = {563, 21, 6677, 0}},
                                          {.kind = Kind::Text, .text = "Material", .at = {531, 83}},
                                          {.var = "MAT:MATERIAL", .pic = "@S10", .at = {1073, 83}},
                                          {.var = "TMA:DESCRIPCION", .pic = "@s40", .at = {1990, 83, 2500, 208}, .font = kBold},
                                      }},
                           .footer = {.name = "material footer",
                                      .at = {0, 10, 8135, 250},
                                      .controls = {
                                          {.kind = Kind::Text, .text = "Total ", .at = {2958, 10}, .font = k8BoldItalic},
                                          {.var = "TMA:DESCRIPCION", .pic = "@s40", .at = {3385, 10, 2500, 208}, .font = k8Bold},
                                          {.kind = Kind::Total, .var = "MAT:Q_EST", .pic = "@n6.1", .at = {6604, 10}, .font = k8, .just = Just::Right, .reset = "material"},
                                          {.kind = Kind::Line, .at = {563, 198, 6677, 0}},
                                      }},
                           .details = {{.name = "detail",
                                        .at = {10, -1, 8125, 208},
                                        .controls = {
                                            {.var = "MAT:NRO_MAQUINA", .pic = "@s12", .at = {625, 21}},
                                            {.var = "MAT:PERIOD", .pic = "@s4", .at = {1417, 21, 354, 208}},
                                            // Starts where the periodicity's box ends (1740 in the
                                            // original layout, under which a four-character code
                                            // printed into the description); the same right edge.
                                            {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {1771, 21, 2250, 208}},
                                            {.var = "TPE:DESCRIP", .pic = "@s20", .at = {4146, 21}},
                                            {.var = "MSI:TIPO_MP", .pic = "@s1", .at = {5510, 21}},
                                            {.var = "MSI:CUMPL", .pic = "@s1", .at = {6115, 21, 188, 208}},
                                            {.var = "MAT:Q_EST", .pic = "@n6.1", .at = {6594, 21}, .just = Just::Right},
                                        }}}}}}},
};

// The order has to begin with MSI:F_MP and MAT:MATERIAL, the variables of the two breaks. If
// machine came before material, a material used on two machines could split into several groups on
// one date, each with its own partial total. MSI is joined because the view sorts on its date; TMA
// is joined as well and gives the material description used in both the header and the footer of
// the group. Unlike RPTINS, this procedure also names a step, with the material as a string field
// and a key of the same MAT table; the three settings belong together and change together.
const ReportProcedure kProcedure{
    .entry = "RPTMAT",
    .procedure = "Vartu:RptMAT",
    .layout = &kLayout,
    .primary = host::TableId::MAT,
    .others = {host::TableId::MAQ, host::TableId::TPE},
    .joins = {host::TableId::MSI, host::TableId::TMA},
    .step = StepKind::String,
    .stepField = MAT::MATERIAL,
    .key = MAT::MATLLAVE1,
    .viewSettings = [](ReportRun& r) { r.view().order = "MSI:F_MP,MAT:MATERIAL,MAT:NRO_MAQUINA,MAT:PERIOD"; },
    .keep = programme::withinLimit,
    .perRecord = [](ReportRun& r) { programme::perRow(r, MAT::NRO_MAQUINA, MAT::PERIOD); },
    .exportLine =
        [](ReportRun&) {
          // The quantity gets its own picture with two decimals, while the page prints one, so
          // 2.25 keeps its last digit only in the export. Date and material are absent from the
          // line, since on paper they appear in the group bands and not in the detail. The order
          // again differs from the printed columns, with MSI:CUMPL ahead of the quantity.
          return programme::line({{MAT::NRO_MAQUINA}, {MAT::PERIOD}, {MAQ::DESCRIPCION}, {MSI::CUMPL},
                                  {MAT::Q_EST, "@n015.2"}, {TPE::DESCRIP}, {MSI::TIPO_MP}});
        },
    .reads = {"GLO:FECHA_D"},
};

}  // namespace

// "por material" sets it apart from RPTINS and RPTMSIR, which carry the same title.
VARTU_REPORT_OF(RPTMAT, "Programa de Mantenimiento Preventivo ", "por material",
                "Mantenimiento preventivo", kProcedure);
