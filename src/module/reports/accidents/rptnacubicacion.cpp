// Accidents by location: a location heading per area and, inside it, an
// equipment heading per accident date.
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "runtime/page_header.h"
#include "runtime/records.h"
#include "runtime/report_frame.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;


// Two nested breaks: the outer one watches NAC:AREA, the inner one NAC:FECHA, and the detail band
// belongs to the inner one. Three accidents in one area, two on one date and one on the next, give
// one location heading, two equipment headings and three detail lines. The heading shows
// DPT:DESCRIPCION and ARE:DESCRIPCION, which come from the lookups in perRecord, while
// MAQ:DESCRIPCION comes from the join.
const rep::Report kLayout{
    .area = {438, 1646, 7583, 8563},
    .header = formB({.at = {448, 354, 7573, 1271},
                     .title = "Accidentes por Localización",
                     .titleAt = {2771, 219, 2292, 208},
                     .ref = "Ref :- Vartu:imp695r",
                     .refAt = {1083, 479},
                     .productAt = rep::Rect{1083, 250},
                     .productFont = kArial8,
                     .companyAt = {1083, 10}},
                    {
                        {.kind = Kind::Text, .text = "Fecha", .at = {42, 938, 490, 208}},
                        {.kind = Kind::Text, .text = "Hora", .at = {667, 938, 385, 208}},
                        {.kind = Kind::Text, .text = "Turno", .at = {1156, 938, 417, 208}},
                        {.kind = Kind::Text, .text = "Operador", .at = {1656, 948, 938, 208}},
                        {.kind = Kind::Text, .text = "Descripción del Accidente", .at = {3948, 948, 2156, 208}},
                    }),
    .footer = {.name = "footer", .at = {438, 10219, 7594, 229}},
    // The location changes with the area code alone, the equipment heading
    // with the accident date.
    .breaks = {{.name = "area",
                .var = "NAC:AREA",
                .header = {.name = "location",
                           .at = {0, 0, -1, 594},
                           .controls = {
                               {.kind = Kind::Text, .text = "Departamento", .at = {1875, 83, 1125, 208}},
                               {.kind = Kind::Text, .text = "Area", .at = {3823, 83, 479, 208}},
                               {.kind = Kind::Text, .text = "Localización : ", .at = {719, 375}},
                               {.kind = Kind::Value, .var = "NAC:DPTO", .pic = "@s2", .at = {1844, 375, 208, 208}},
                               {.kind = Kind::Value, .var = "DPT:DESCRIPCION", .pic = "@s20", .at = {2052, 375, 1521, 208}, .font = kArial},
                               {.kind = Kind::Value, .var = "NAC:AREA", .pic = "@s3", .at = {3823, 375, 281, 208}},
                               {.kind = Kind::Value, .var = "ARE:DESCRIPCION", .pic = "@s20", .at = {4125, 375, 1521, 208}, .font = kArial},
                           }},
                .footer = {.name = "area footer", .at = {0, 0, -1, 271}},
                .inner = {{.name = "fecha",
                           .var = "NAC:FECHA",
                           .header = {.name = "equipment",
                                      .at = {0, 0, -1, 250},
                                      .controls = {
                                          {.kind = Kind::Text, .text = "Máquina : ", .at = {750, 31}},
                                          {.kind = Kind::Value, .var = "NAC:NRO_MAQUINA", .pic = "@s12", .at = {1490, 31, 938, 208}},
                                          {.kind = Kind::Value, .var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {2406, 31, 2500, 208}},
                                      }},
                           .footer = {.name = "fecha footer", .at = {0, 0, -1, 188}},
                           .details = {{.name = "detail",
                                        .at = {.h = 281},
                                        .controls = {
                                            {.kind = Kind::Value, .var = "NAC:FECHA", .pic = "@D5.", .at = {63, 42}},
                                            {.kind = Kind::Value, .var = "NAC:HORA", .pic = "@t1", .at = {667, 42, 406, 208}},
                                            {.kind = Kind::Value, .var = "NAC:TURNO", .pic = "@s5", .at = {1177, 42, 427, 208}},
                                            {.kind = Kind::Value, .var = "NAC:OPERADOR", .pic = "@s30", .at = {1656, 42, 2250, 208}},
                                            {.kind = Kind::Value, .var = "NAC:DESCRIPCION", .pic = "@s30", .at = {3969, 42, 3010, 208}},
                                        }}}}}}},
};

// The run follows NACLLAVE3 with the department as step field, and that order has to keep an
// area's records together, and its dates together inside it, for the breaks to group them. ARE and
// DPT are listed under others because perRecord fetches them itself; MAQ is joined and needs no
// code here.
const ReportProcedure kProcedure{
    .entry = "RPTNACUBICACION",
    .procedure = "Vartu:RptNACubicacion",
    .layout = &kLayout,
    .primary = host::TableId::NAC,
    .others = {host::TableId::ARE, host::TableId::DPT},
    .joins = {host::TableId::MAQ},  // the equipment of each accident, blank when missing
    .step = StepKind::String,
    .stepField = NAC::DPTO,
    .key = NAC::NACLLAVE3,
    .perRecord =
        [](ReportRun& r) {
          // The key field is set in the DPT buffer first, because the fetch takes its key from
          // there. The same pattern follows for ARE.
          DPT::DPTO.set(NAC::DPTO.get());
          fetchOrClear(DPT::DPTLLAVE);
          ARE::AREA.set(NAC::AREA.get());
          fetchOrClear(ARE::ARELLAVE);
          // With a perRecord of its own the report prints its detail band itself, and does so
          // after both fetches, so that the description buffers belong to this accident and not to
          // the one before. The band is found by name, so renaming it in kLayout means changing it
          // here too.
          r.print(r.band("detail"));
        },
};

}  // namespace

// The group text is the same as that of the other accident and fuel reports and has to match them
// letter for letter to stay one group.
VARTU_REPORT(RPTNACUBICACION, "Accidentes por Localización", "Accidentes y combustibles", kProcedure);
