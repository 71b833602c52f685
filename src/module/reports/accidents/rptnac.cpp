// Accidents grouped by equipment.
#include "frame/entries.h"
#include "runtime/page_header.h"
#include "runtime/report_frame.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;

// The date prints at the left but is declared last, so the export line
// carries it last.
const rep::Report kLayout{
    .area = {531, 1719, 7167, 8688},
    .header = formB({.at = {521, 344, 7177, 1344},
                     .title = "Accidentes",
                     .titleAt = {2771, 396, 1448, 208},
                     .ref = "Ref :- Vartu:imp635r",
                     .refAt = {1219, 667},
                     .productAt = rep::Rect{1208, 396},
                     .productFont = kArial8,
                     .userAt = rep::Rect{2900, 667},
                     .companyAt = {1208, 115},
                     .captionX = 5550,
                     .valueX = 6200,
                     .rows = {115, 396, 667}},
                    {
                        {.kind = Kind::Text, .text = "Fecha", .at = {63, 1073, 490, 208}},
                        {.kind = Kind::Text, .text = "Hora", .at = {667, 1073, 385, 208}},
                        {.kind = Kind::Text, .text = "Turno", .at = {1177, 1073, 417, 208}},
                        {.kind = Kind::Text, .text = "Operador", .at = {1656, 1073, 938, 208}},
                        {.kind = Kind::Text, .text = "Descripción del Accidente", .at = {3969, 1073, 2156, 208}},
                    }),
    .footer = {.name = "footer", .at = {510, 10427, 7156, 208}},
    .breaks = {{.name = "maquina",
                .var = "NAC:NRO_MAQUINA",
                .header = {.name = "equipment",
                           .at = {0, 0, -1, 313},
                           .controls = {
                               {.kind = Kind::Text, .text = "Máquina : ", .at = {323, 52}},
                               {.kind = Kind::Value, .var = "NAC:NRO_MAQUINA", .pic = "@s12", .at = {1031, 52, 938, 208}},
                               {.kind = Kind::Value, .var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {1958, 52, 2500, 208}},
                           }},
                .footer = {.name = "maquina footer", .at = {0, 0, -1, 229}},
                .details = {{.name = "detail",
                             .at = {.h = 250},
                             .controls = {
                                 {.kind = Kind::Value, .var = "NAC:HORA", .pic = "@t1", .at = {667, 42, 406, 208}},
                                 {.kind = Kind::Value, .var = "NAC:TURNO", .pic = "@s5", .at = {1177, 42, 427, 208}},
                                 {.kind = Kind::Value, .var = "NAC:OPERADOR", .pic = "@s30", .at = {1656, 42, 2250, 208}},
                                 {.kind = Kind::Value, .var = "NAC:DESCRIPCION", .pic = "@s30", .at = {3969, 42, 3010, 208}},
                                 {.kind = Kind::Value, .var = "NAC:FECHA", .pic = "@D5.", .at = {63, 52}},
                             }}}}},
};

// Runs through NAC by NACLLAVE, with the machine number as the step field. The break in kLayout
// starts a group whenever NAC:NRO_MAQUINA changes, so the key has to deliver one machine's records
// together, or that machine would be headed more than once. Records for machines M1, M1, M2 give
// two headings and three detail lines. The MAQ join supplies the description in the heading.
// Captions in the page header and values in the detail band are placed separately and must be
// moved together: Hora stands at 667 in both, Turno at 1177.
const ReportProcedure kProcedure{
    .entry = "RPTNAC",
    .procedure = "Vartu:RptNAC",
    .layout = &kLayout,
    .primary = host::TableId::NAC,
    .joins = {host::TableId::MAQ},  // the equipment of each accident, blank when missing
    .step = StepKind::String,
    .stepField = NAC::NRO_MAQUINA,
    .key = NAC::NACLLAVE,
};

}  // namespace

// The macro stands outside the unnamed namespace and takes kProcedure by name. That namespace
// gives kProcedure and kLayout internal linkage, so the other reports can reuse both names without
// a clash at link time. The entry name here and the entry text in kProcedure have to stay the
// same.
VARTU_REPORT(RPTNAC, "Accidentes", "Accidentes y combustibles", kProcedure);
