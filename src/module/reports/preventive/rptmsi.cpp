// The general preventive programme: one work sheet per pending item due by
// the date limit, with its equipment and location, the crews with their
// supervisor and members, the materials and the instructions.
#include "context/module_vars.h"
#include "runtime/fonts.h"
#include "frame/entries.h"
#include "reports/preventive/programme.h"
#include "runtime/location_block.h"
#include "runtime/page_header.h"
#include "runtime/records.h"
#include "runtime/report_frame.h"
#include "runtime/window_frame.h"
#include "runtime/work_sheet.h"
#include "vartu/host/data.h"

namespace {

using namespace vartu;
using namespace vartu::module;
using rep::Kind;


// Detail bands in their declared order, which is also the order of the
// export line; the captions carry the numbers the system gives them.
const rep::Report kLayout{
    .area = {302, 1417, 8188, 9073},
    .header = formA({.at = {302, 365, 8177, 1021},
                     .title = "Programa de Mantenimiento Preventivo",
                     .ref = "Ref.Vartu:RptMSI",
                     .titleX = 2635,
                     .leftX = 969,
                     .userX = 2177,
                     .subtitleX = 4833},
                    {{.kind = Kind::Text, .text = "General", .at = {3385, 479}, .font = {.size = 9, .bold = true}}}),
    .footer = {.name = "footer", .at = {302, 10490, 8188, 260}},
    .breaks = {{
        .name = "item",
        .var = "LOC:PREVENTIVO",
        .header = {.name = "item header",
                   .at = {0, 0, -1, 885},
                   .controls = {
                       {.kind = Kind::Line, .at = {167, 31, 7865, 0}},
                       {.var = "LOC:PREVENTIVO", .pic = "@s20", .at = {750, 167}, .font = kBold},
                       {.var = "TPE:DESCRIP", .pic = "@s20", .at = {2292, 156}, .font = kBold},
                       {.var = "TPE:CLASE", .pic = "@s1", .at = {3979, 156, 188, 208}},
                       {.var = "CL", .pic = "@s10", .at = {4146, 156}},
                       {.kind = Kind::Text, .text = "Programado Para : ", .at = {5479, 156, 1354, 208}, .font = kBold},
                       {.var = "MSI:F_MP", .pic = "@D6.", .at = {6927, 156}},
                       {.var = "MSI:DESCRIPCION", .pic = "@s40", .at = {750, 365}},
                       {.var = "TPE:FORM_REP", .pic = "@s1", .at = {3969, 365}},
                       {.var = "TP", .pic = "@s10", .at = {4135, 365, 906, 208}},
                       {.kind = Kind::Text, .text = "Unidades Operativas : ", .at = {5292, 385, 1521, 208}, .font = kBold},
                       {.var = "MSI:UO_Q_REF", .pic = "@n8", .at = {6927, 385}},
                       {.kind = Kind::Text, .text = "Equipo : ", .at = {115, 594}, .font = kBold},
                       {.var = "MSI:NRO_MAQUINA", .pic = "@s12", .at = {740, 594}},
                       {.var = "MAQ:DESCRIPCION", .pic = "@s40", .at = {1771, 594}},
                       {.kind = Kind::Text, .text = "Alerta : ", .at = {6188, 594, 604, 208}, .font = kBold},
                       {.var = "MSI:UO_Q_ALERTA", .pic = "@n8", .at = {6927, 594}},
                       {.kind = Kind::Line, .at = {73, 813, 8010, 0}},
                   }},
        .footer = {.name = "item footer", .at = {0, 0, -1, 156}, .controls = {{.kind = Kind::Line, .at = {125, 63, 7854, 0}}}},
        .details = {
            {.name = "location",
             .at = {.h = 229},
             .controls = {{.var = "QCL:PROMPT", .pic = "@s20", .at = {1250, 10}},
                          {.var = "QCL:CAMPO", .pic = "@s40", .at = {2813, 10}}}},
            {.name = "crew",
             .at = {.h = 490},
             .controls = {
                 {.kind = Kind::Text, .text = "Cuadrilla : ", .at = {188, 42, 708, 208}, .font = kBold, .number = 40},
                 {.var = "CUA:NMB_CUAD", .pic = "@S2", .at = {1021, 42, 208, 208}},
                 {.var = "TCU:DESCRIP", .pic = "@s20", .at = {1354, 42, 1521, 208}},
                 {.kind = Kind::Text, .text = "Supervisor : ", .at = {2906, 42, 750, 208}, .font = kBold},
                 {.var = "TTR:APPELLIDO", .pic = "@s20", .at = {4729, 42, 1521, 208}},
                 {.var = "TTR:NOMBRE", .pic = "@s15", .at = {6198, 42, 1156, 208}},
                 {.kind = Kind::Text, .text = "Codigo", .at = {531, 271, 750, 208}, .font = kBold},
                 {.kind = Kind::Text, .text = "Apellidos ", .at = {2219, 271, 750, 208}, .font = kBold},
                 {.kind = Kind::Text, .text = "Nombre", .at = {3365, 271, 719, 208}, .font = kBold},
                 {.kind = Kind::Text, .text = "Horas Estimadas :", .at = {4708, 271}, .font = kBold},
                 {.var = "CUA:HORAS_EST", .pic = "@n6.1", .at = {5948, 271}},
                 {.var = "TCU:SUPERVISOR", .pic = "@S12", .at = {3760, 42, 938, 208}},
             }},
            {.name = "member",
             .at = {.h = 188},
             .controls = {{.var = "TCT:EMPLEADO", .pic = "@s20", .at = {479, 10}},
                          {.var = "APELLIDOS", .pic = "@s35", .at = {2115, 10, 2615, 208}}}},
            {.name = "material captions",
             .at = {.h = 250},
             .controls = {
                 {.kind = Kind::Text, .text = "Material ", .at = {1375, 21, 563, 208}, .font = kBold, .number = 56},
                 {.kind = Kind::Text, .text = "Descripción", .at = {2260, 21}, .font = kBold},
                 {.kind = Kind::Text, .text = "Estimadas ", .at = {6104, 31, 885, 208}, .font = kBold},
             }},
            {.name = "material",
             .at = {.h = 240},
             .controls = {{.var = "TMA:DESCRIPCION", .pic = "@s40", .at = {2281, 21}},
                          {.var = "MAT:Q_EST", .pic = "@n6.1", .at = {6115, 21, 635, 208}},
                          {.var = "MAT:MATERIAL", .pic = "@S12", .at = {1292, 21}}}},
            {.name = "instruction captions",
             .at = {.h = 292},
             .controls = {
                 {.kind = Kind::Text, .text = "Instrucción", .at = {52, 42, 896, 208}, .font = kBold, .number = 64},
                 {.kind = Kind::Text, .text = "Sec.", .at = {1146, 42, 354, 208}, .font = kBold},
                 {.kind = Kind::Text, .text = "Descripción ", .at = {1833, 42, 1000, 208}, .font = kBold},
             }},
            {.name = "instruction",
             .at = {.h = 219},
             .controls = {{.var = "INS:NRO_INST", .pic = "@N05b", .at = {229, 10}},
                          {.var = "LOC:INSTRUCCION", .pic = "@s60", .at = {1844, 10, 4469, 208}},
                          {.var = "INS:SEC", .pic = "@N05b", .at = {1104, 10}}}},
            // Never printed: its control measures the instruction's lines.
            {.name = "measure",
             .at = {.h = 292},
             .controls = {{.var = "TIN:INSTRUCCION", .at = {1844, 10, 4469, 208}}}},
        },
    }},
};

// Equals the declared length of LOC:INSTRUCCION and its @s60 picture in the instruction band;
// change all three together. A text of 130 characters cannot fit on two such lines, since 2 x 60 =
// 120, and needs at least a third.
constexpr size_t kInstructionLength = 60;

// Prints the whole sheet of the current MSI record. It first loads everything the item header
// shows (the key, the type with its two captions, the equipment), because the header goes out
// ahead of the first detail band. The print calls then follow in paper order: location, crews,
// materials, instructions. Bands are found by name, so the strings passed to band() must match the
// names in kLayout.
void workSheet(ReportRun& r) {
  // Both parts of the key are copied once and used for every lookup and print call below, so those
  // calls do not depend on the MSI buffer staying on this record.
  const std::string maq = MSI::NRO_MAQUINA.str(), period = MSI::PERIOD.str();
  // This is the break variable of the item group, so it has to change before any band of the new
  // item prints. A 12-character machine, a space and a 4-character period make 17 characters,
  // within the 20 that the local and its picture hold.
  r.local("LOC:PREVENTIVO").set(maq + " " + period);

  // Clearing the buffer before setting the key keeps values of the previous item out of the
  // lookup; the MAQ and TIN lookups below follow the same three steps.
  host::clearBuffer(host::TableId::TPE);
  TPE::PERIOD.set(period);
  fetchOrClear(TPE::TPELLAVE);
  // Upper-casing makes "p" and "P" alike. Anything else, a blank included, falls to the second
  // caption, so an item whose type is blank reads "Correctivo" and, on the next line,
  // "Uoperativa". All four captions are exactly 10 characters, the size of CL and TP; a longer
  // word would not fit them.
  r.local("CL").set(upper(TPE::CLASE.str()) == "P" ? "Preventivo" : "Correctivo");
  r.local("TP").set(upper(TPE::FORM_REP.str()) == "P" ? "Periodicid" : "Uoperativa");

  // The item header prints MAQ:DESCRIPCION, so the equipment has to be loaded before the location
  // block starts the sheet.
  host::clearBuffer(host::TableId::MAQ);
  MAQ::NRO_MAQUINA.set(maq);
  fetchOrClear(MAQ::MAQLLAVE);

  location::printBlock(r, r.band("location"));
  // Crew rows are selected by the same machine and period as the item. Two bands are handed over,
  // one for the crew with its supervisor and captions, one for each member.
  worksheet::printCrews(r, {.table = host::TableId::CUA, .code = CUA::NMB_CUAD, .crew = &r.band("crew"),
                            .member = &r.band("member")},
                        maq, period);
  // The captions sit in a band of their own, apart from the material line, so that they need not
  // be repeated with every material.
  worksheet::printMaterials(r, {.table = host::TableId::MAT, .material = MAT::MATERIAL,
                                .caption = &r.band("material captions"), .line = &r.band("material")},
                            maq, period);
  // The column is the only control of the "measure" band, and its width of 4469 equals that of
  // LOC:INSTRUCCION in the instruction band. Keep the two equal, or the lines are measured for one
  // width and printed in another. Sequence and instruction number belong to the first line of a
  // text only; their pictures end in b, which shows a zero as blank.
  worksheet::printInstructions(r,
                               {.table = host::TableId::INS,
                                .text =
                                    [] {
                                      // An INS row carries just the instruction number, so the
                                      // wording is looked up in TIN for the row that is current
                                      // when this function is called. It captures nothing and
                                      // works through the table buffers alone, which is why INS
                                      // must already be positioned.
                                      host::clearBuffer(host::TableId::TIN);
                                      TIN::NRO_INST.set(INS::NRO_INST.get());
                                      fetchOrClear(TIN::TINLLAVE);
                                      return TIN::INSTRUCCION.str();
                                    },
                                .firstLineOnly = {INS::SEC, INS::NRO_INST},
                                .related = {host::TableId::TIN},
                                .caption = &r.band("instruction captions"),
                                .line = &r.band("instruction"),
                                .column = &r.band("measure").controls.front(),
                                .lineLength = kInstructionLength},
                               maq, period);
}

// Every detail band's fields in declared order, with the values left by
// the item's last band.
std::vector<std::string> workSheetLine(ReportRun& r) {
  // Each band contributes once, however many rows of it the sheet printed. The "measure" band is
  // walked too, although it never reaches the paper.
  std::vector<std::string> fields;
  // Follows the layout itself, so adding, moving or removing a detail band changes the columns of
  // the export as well. front() relies on the layout having its single "item" break.
  for (const rep::Band& b : r.proc.layout->breaks.front().details)
    for (std::string& f : r.exportFields(b)) fields.push_back(std::move(f));
  return fields;
}

// Joins nothing: MSI is read alone, and the other tables are reached by key from workSheet or by
// the worksheet helpers. Their list therefore has to cover whatever those calls touch.
// LOC:PREVENTIVO is a CString of 21, which is 20 characters plus the terminator, while the other
// locals are fixed-length strings sized to their pictures.
const ReportProcedure kProcedure{
    .entry = "RPTMSI",
    .procedure = "Vartu:RptMSI",
    .caption = "Progreso ...",
    .cancel = "Cancelar",
    .layout = &kLayout,
    .primary = host::TableId::MSI,
    .withRelated = false,
    .others = {host::TableId::CUA, host::TableId::TCT, host::TableId::INS, host::TableId::TIN, host::TableId::MAT,
               host::TableId::TMA, host::TableId::TRC, host::TableId::DTR, host::TableId::DTS, host::TableId::DTX,
               host::TableId::TPE, host::TableId::MAQ},
    .maximizePreview = false,
    .titleLength = 60,
    .locals = {{"LOC:PREVENTIVO", {VarType::CString, 21}},
               {"CL", {VarType::String, 10}},
               {"TP", {VarType::String, 10}},
               {"APELLIDOS", {VarType::String, 35}},
               {"LOC:INSTRUCCION", {VarType::String, 60}}},
    .viewSettings =
        [](ReportRun& r) {
          r.local("LOC:TITULO").set("- General - ");
          // Selects pending items in the view itself; the date limit is applied afterwards, record
          // by record, by withinLimit.
          r.view().filter = WindowRun::condition("MSI:CUMPL", " = ", "N");
          // Sorts on the two fields LOC:PREVENTIVO is built from, which keeps the item group in
          // step with the rows. Sheets thus come out by equipment, not by date as in the other
          // programme reports.
          r.view().order = "MSI:NRO_MAQUINA,MSI:PERIOD";
        },
    .keep = programme::withinLimit,
    .perRecord = workSheet,
    .exportLine = workSheetLine,
    .reads = {"GLO:FECHA_D", "GLO:CIAUSR"},
};

}  // namespace

VARTU_REPORT_OF(RPTMSI, "Programa de Mantenimiento Preventivo", "general", "Mantenimiento preventivo", kProcedure);
