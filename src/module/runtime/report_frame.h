#pragma once
// The life every report procedure shares: its start (date and time stamp,
// destination dialog, print-to-disk and copies, access check, control
// security, export file), the record loop driven by the progress window,
// and its end (page bundle, preview, export file closed). A report gives
// only its layout and its variation points.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vartu/host/data.h"
#include "vartu/runtime/engine.h"
#include "vartu/runtime/report.h"
#include "vartu/runtime/value.h"

namespace vartu::module {

class ReportRun;

enum class StepKind { None, String, Long, Real };

struct Local {
  const char* name;  // "LOC:TITULO"
  TypeSpec typeSpec;
};

struct ReportProcedure {
  const char* entry = "";      // "RPTTCO"
  const char* procedure = "";  // "Vartu:RptTCO"
  const char* caption = "Generando Reportes...";
  const char* cancel = "Cancel";  // the progress window's cancel button
  const rep::Report* layout = nullptr;
  // The page bundle's first manifest line; blank: manifestLine(*layout).
  const char* manifest = "";

  // Tables: the view's primary table, opened with its related tables or
  // alone, and the other tables the report reads.
  host::TableId primary{};
  bool withRelated = true;
  std::vector<host::TableId> others;
  std::vector<host::TableId> joins;  // related tables the view fetches with each row

  StepKind step = StepKind::None;
  std::optional<host::FieldRef> stepField;
  std::optional<host::KeyRef> key;

  bool maximizePreview = true;
  int titleLength = 20;
  std::vector<Local> locals;

  // Variation points; an empty one does nothing (perRecord: prints the
  // report's first detail band).
  std::function<void(ReportRun&)> early;
  std::function<void(ReportRun&)> viewSettings;
  std::function<bool(ReportRun&)> keep;
  std::function<void(ReportRun&)> perRecord;
  // A record whose work is long goes on in steps after perRecord, called
  // until it answers false; the progress window's events run between them,
  // so that the user can cancel part-way. Its export line follows the last.
  std::function<bool(ReportRun&)> more;
  // The fields of the record's export line, in order; empty: the fields of
  // the detail bands the record printed, in the order they printed. A
  // record that printed no band writes no line.
  std::function<std::vector<std::string>(ReportRun&)> exportLine;
  // The report writes its export lines itself (ReportRun::writeLine), as
  // many as it likes per record; the frame then writes none.
  bool ownLines = false;
  // When the report ends, however it ended.
  std::function<void(ReportRun&)> ending;

  // What the report takes from whoever calls it (a window or the host), as
  // its help lists them: "GLO:FECHA_D", "GLO:FILTRADO" …
  std::vector<const char*> reads;
};

// What a report's variation points work with during one call.
class ReportRun {
 public:
  explicit ReportRun(const ReportProcedure& p);
  const ReportProcedure& proc;

  Var& local(const std::string& name);
  Var* findLocal(const std::string& name);
  host::ViewSpec& view();
  // Prints a detail band (breaks and totals follow); its fields join the
  // record's export line.
  void print(const rep::Band& detail);
  // Writes one export line of these fields now, when the destination is
  // "Archivo".
  void writeLine(const std::vector<std::string>& fields);
  void writeLine(std::span<const std::string> fields);
  // Whether the record's work has printed this band so far (never, for a
  // report that writes its own lines).
  bool printed(const rep::Band& band) const;
  // A detail band of the report by its name (a break's details included).
  const rep::Band& band(std::string_view name) const;
  // The texts a band gives an export line, with the values the variables
  // hold now.
  std::vector<std::string> exportFields(const rep::Band& band) const;
  // The lines a text occupies in one of the report's controls.
  std::vector<std::string> breakLines(const rep::Control& c, std::string_view text) const;

  // Internal to the frame.
  struct Impl;
  Impl* impl = nullptr;

 private:
  std::map<std::string, std::unique_ptr<Var>> locals_;
};

// Runs a report procedure to its end on the calling thread; the answer is
// left in the thread's GlobalResponse.
// The page bundle's first manifest line of a layout: its area and paper,
// and the detail band records are laid out by (the report's first own
// detail, or the last one inside its breaks).
std::string manifestLine(const rep::Report& layout);
// The procedure's own line, or its layout's.
std::string manifestOf(const ReportProcedure& p);

void runReport(const ReportProcedure& p);

}  // namespace vartu::module
