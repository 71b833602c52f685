/*
 * Answers a running procedure's requests that need the user: the report's destination, a date, a
 * reference card, the security of controls and the choice of a record. The methods share one path:
 * they gather their input on the calling thread, look up that thread's window as the parent, and
 * wait in awaitGui until the dialog hands over its answer. An empty answer means the user backed
 * out. Results go back through the CTX variables, the return value, the database, or the record
 * buffer together with globalResponse, where 1 means a record was read and 2 that none was.
 */
#include "vartu/desk/desk_services.h"

#include <thread>

#include "vartu/desk/gui.h"
#include "vartu/desk/qt_toolkit.h"
#include "vartu/host/context.h"
#include "vartu/host/data.h"
#include "vartu/host/dict.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/process.h"
#include "vartu/runtime/printer.h"

namespace vartu::desk {

namespace {

// The parent of a dialog opened for the calling thread: its newest window.
QWidget* callerWindow() {
  QtToolkit* t = QtToolkit::instance();
  // The thread id is taken in the capture, on the calling thread; read inside the lambda, it would
  // be that of the thread the lambda runs on.
  return t ? onGui<QWidget*>([t, id = std::this_thread::get_id()] { return t->topWindow(id); }) : nullptr;
}

void tell(const std::string& text) {
  messages()->message(text, "Vartu", Icon::Hand, Button::Ok, Button::Ok);
}

}  // namespace

// The base class is built first, from db and mail as they came; only then are both moved into the
// members. Moving them any earlier would hand the base empty values.
DeskServices::DeskServices(std::shared_ptr<host::SqlDatabase> db, host::MailSettings mail,
                           std::vector<VartuEntry> entries)
    : HostServices(db, nullptr, nullptr, mail, {"Impresora", "vartu-salida"}),
      mail_(std::move(mail)),
      db_(std::move(db)),
      entries_(std::move(entries)) {}

// Offers the current CTX settings in the destination dialog and writes the accepted ones back. A
// cancel or a refused file leaves the settings as they were and blanks only PROCESO.
void DeskServices::O_GETDEV() {
  Destination cur;
  cur.destino = CTX::DESTINO.trimmed();
  cur.printer = Printer::instance().device();
  // Each run gets a name of its own: carrying the last one over would
  // replace another report's files.
  cur.tmpfile = proposedBase(outputFolder(), CTX::PROCESO.trimmed(), static_cast<int32_t>(GLO::FECHA.whole()));
  cur.genprint = CTX::GENPRINT.trimmed().empty() ? std::string("PDF") : CTX::GENPRINT.trimmed();
  cur.copies = static_cast<int>(CTX::NCOPIAS.whole());
  cur.landscape = CTX::LANDSCAPE.whole() != 0;
  cur.slcfont = CTX::SLCFONT.whole() != 0;
  // Typeface, size and style replace the defaults of Destination only when the caller has set
  // them; the colour is copied whatever its value, zero included.
  if (!CTX::TYPEFACE.trimmed().empty()) cur.typeface = CTX::TYPEFACE.trimmed();
  if (CTX::FONTSIZE.whole() > 0) cur.fontSize = static_cast<int>(CTX::FONTSIZE.whole());
  if (CTX::FONTSTYLE.whole() > 0) cur.fontStyle = static_cast<int>(CTX::FONTSTYLE.whole());
  cur.fontColor = static_cast<int>(CTX::FONTCOLOR.whole());
  std::vector<std::string> list = printers ? printers() : std::vector<std::string>{};
  QWidget* parent = callerWindow();
  MailCheck mail;
  // Holds copies of what it needs, and asks for the settings on each call, not once here, so it
  // can follow a change made while the dialog is open. Without a mail desk it judges the settings
  // given at construction.
  mail.problem = [desk = mailDesk, own = mail_] {
    return mailProblem(desk && desk->settings ? desk->settings() : own);
  };
  if (mailDesk && mailDesk->edit) mail.openSettings = mailDesk->edit;
  auto answer = awaitGui<std::optional<Destination>>([&](std::function<void(std::optional<Destination>)> done) {
    destinationDialog(parent, cur, list, std::move(done), mail);
  });
  if (!answer) {
    // The report reads a blank procedure name as the user's cancel.
    CTX::PROCESO.set("");
    return;
  }
  const Destination& d = *answer;
  // Confirming "Reemplazar" must not replace the base the report reads.
  if (std::string why = host::databaseClash(*db_, d.destino, d.tmpfile); !why.empty()) {
    messages()->message("No se puede usar " + d.tmpfile + ": " + why, "Destino del Informe", Icon::Exclamation,
                       Button::Ok, Button::Ok);
    CTX::PROCESO.set("");
    return;
  }
  // Reached only with an accepted destination: a cancel or a clash leaves the request as it was.
  if (host::globalRequest() == 2) host::globalRequest() = 0;
  CTX::DESTINO.set(d.destino);
  CTX::TMPFILE.set(d.tmpfile);
  CTX::GENPRINT.set(d.genprint);
  CTX::NCOPIAS.set(static_cast<double>(d.copies));
  CTX::LANDSCAPE.set(d.landscape ? 1.0 : 0.0);
  CTX::SLCFONT.set(d.slcfont ? 1.0 : 0.0);
  CTX::TYPEFACE.set(d.typeface);
  CTX::FONTSIZE.set(static_cast<double>(d.fontSize));
  CTX::FONTSTYLE.set(static_cast<double>(d.fontStyle));
  CTX::FONTCOLOR.set(static_cast<double>(d.fontColor));
  // Only "Disco" prints to a file, and the report switches that on itself;
  // after an earlier "Disco" run the pages go to a printer again.
  if (d.destino != "Disco") {
    Printer::instance().setPrintToFile(false, "");
    // A blank printer name keeps the device already selected.
    if (!d.printer.empty()) Printer::instance().setDevice(d.printer);
  }
}

void DeskServices::setOutputFolder(const std::string& folder) {
  std::lock_guard l(folderLock_);
  outputFolder_ = folder;
}

// Returns a copy made under the lock, so a folder set from another thread meanwhile cannot disturb
// the caller. An empty folder stands for the default one, and setting "" goes back to it.
std::string DeskServices::outputFolder() const {
  std::lock_guard l(folderLock_);
  return outputFolder_.empty() ? defaultOutputFolder() : outputFolder_;
}

int32_t DeskServices::O_CALENDAR(int32_t date) {
  QWidget* parent = callerWindow();
  auto answer = awaitGui<std::optional<int32_t>>(
      [&](std::function<void(std::optional<int32_t>)> done) { calendarDialog(parent, date, std::move(done)); });
  // A cancel gives back the date that came in, so the caller cannot tell it from choosing the same
  // day.
  return answer.value_or(date);
}

void DeskServices::O_TRAERTF(const std::string& tarjeta, const std::string& aplicacion, const std::string& modulo,
                             const std::string& proceso) {
  HostServices::O_TRAERTF(tarjeta, aplicacion, modulo, proceso);
  ReferenceCard card{rtrim(tarjeta), rtrim(aplicacion), rtrim(modulo), rtrim(proceso), "", "", "", 0};
  // Only the procedure's name is put in upper case, so an entry is found only if its own name is
  // already so. Without a match the title, group and kind stay blank.
  std::string name = upper(card.procedure);
  for (const VartuEntry& e : entries_)
    if (name == e.name) {
      card.title = e.title;
      card.group = e.group;
      // Without a colon find gives npos, and adding 1 wraps to 0, which keeps the whole name. Both
      // "VEN:RPTMES" and "RPTMES" give "RPTMES", an "Informe".
      std::string bare = name.substr(name.find(':') + 1);
      card.kind = bare.rfind("RPT", 0) == 0 ? "Informe" : "Ventana de parámetros";
    }
  try {
    auto rows = db_->query("SELECT COUNT(*) FROM SEG_CONTROL WHERE APLICACION = ?1 AND PROCESO = ?2",
                          {Value::ofText(card.application), Value::ofText(card.procedure)});
    if (!rows.empty()) card.secured = static_cast<int>(rows[0][0].asNumber());
  } catch (const std::exception&) {
    card.secured = 0;  // the card shows without the count
  }
  QWidget* parent = callerWindow();
  awaitGui<bool>([&](std::function<void(bool)> done) { cardDialog(parent, card, std::move(done)); });
}

void DeskServices::CTX045(const std::vector<std::string>& controls,
                          const std::vector<std::pair<std::string, std::string>>& fields) {
  HostServices::CTX045(controls, fields);
  const std::string app = CTX::APLICACION.trimmed(), proc = CTX::PROCESO.trimmed();
  std::vector<std::string> names;
  for (auto& c : controls) names.push_back(rtrim(c));
  // Keyed by group, then by control; each rule holds NOEJEC and VER.
  SecurityRules rules;
  try {
    for (auto& r : db_->query("SELECT CONTROL, GRUPO, NOEJEC, VER FROM SEG_CONTROL WHERE APLICACION = ?1 AND "
                             "PROCESO = ?2",
                             {Value::ofText(app), Value::ofText(proc)}))
      rules[rtrim(r[1].asText())][rtrim(r[0].asText())] = {rtrim(r[2].asText()), rtrim(r[3].asText())};
  } catch (const std::exception& e) {
    tell(std::string("No se pudo leer la seguridad de controles: ") + e.what());
    // The dialog is not opened on rules read in part: saving them would delete the rows that were
    // never shown.
    return;
  }
  QWidget* parent = callerWindow();
  auto answer = awaitGui<std::optional<SecurityRules>>([&](std::function<void(std::optional<SecurityRules>)> done) {
    securityDialog(parent, proc, names, CTX::GRUPO.trimmed(), rules, std::move(done));
  });
  if (!answer) return;
  // Checked after the dialog, so the rules of a read-only database can still be looked at.
  if (db_->readOnly()) {
    tell("La base de datos está abierta solo para lectura: la seguridad de controles no se puede guardar.");
    return;
  }
  try {
    // One transaction covers all groups, so a failure halfway does not leave rules deleted and not
    // yet written again.
    db_->execute("BEGIN");
    for (auto& [group, byControl] : *answer) {
      if (group.empty()) continue;
      // Goes through the window's controls, not those in the answer: rows for controls the caller
      // did not name stay untouched, as do those of groups missing from the answer.
      for (const std::string& control : names) {
        // Matching letter case aside, as the rules are read.
        db_->execute("DELETE FROM SEG_CONTROL WHERE APLICACION = ?1 AND PROCESO = ?2 AND GRUPO = ?3 AND "
                    "UPPER(CONTROL) = UPPER(?4)",
                    {Value::ofText(app), Value::ofText(proc), Value::ofText(group), Value::ofText(control)});
        auto it = byControl.find(control);
        // With NOEJEC empty the delete above is the whole change: that is how a rule is removed.
        if (it == byControl.end() || it->second.noejec.empty()) continue;
        db_->execute("INSERT INTO SEG_CONTROL (APLICACION, PROCESO, CONTROL, GRUPO, NOEJEC, VER) VALUES "
                    "(?1, ?2, ?3, ?4, ?5, ?6)",
                    {Value::ofText(app), Value::ofText(proc), Value::ofText(control), Value::ofText(group),
                     Value::ofText(it->second.noejec), Value::ofText(it->second.ver)});
      }
    }
    db_->execute("COMMIT");
  } catch (const std::exception& e) {
    // The rollback can fail too, for instance when BEGIN itself did; that error is dropped so that
    // the first one gets reported.
    try {
      db_->execute("ROLLBACK");
    } catch (const std::exception&) {
    }
    tell(std::string("No se pudo guardar la seguridad de controles: ") + e.what());
  }
}

// What sets one browse apart from another. The pointers are not owned: the texts are literals and
// the variables globals, read when the browse runs.
struct DeskServices::Browse {
  const char* title;
  host::TableId table;
  const char* key;
  std::vector<std::pair<const char*, const char*>> columns;  // SQL column, heading
  std::vector<std::pair<const char*, Var*>> within;          // SQL column, the variable it must equal
};

// Lists a table in the order of one of its keys and loads the chosen record into the table's
// buffer. The key's fields are selected ahead of the visible columns, so each row can be split by
// position into key and cells.
void DeskServices::browse(const Browse& b) {
  host::KeyRef key{};
  host::findKey(b.key, &key);
  const host::TableDef& t = host::table(b.table);
  std::vector<int> keyFields = key.def().fields;
  std::string sql = "SELECT ";
  for (int f : keyFields) sql += t.fields[static_cast<size_t>(f)].name + ", ";
  for (auto& [col, _] : b.columns) sql += std::string(col) + ", ";
  // Drops the last comma and space; the same is done after ORDER BY.
  sql.resize(sql.size() - 2);
  sql += " FROM " + t.sqlName;
  std::vector<Value> params;
  for (auto& [col, var] : b.within) {
    // A blank variable sets no condition, so the list then covers all its values.
    if (var->trimmed().empty()) continue;
    // The number comes from the values bound so far, not from the place in the list: with INDICE
    // blank and COMPANIA filled, the clause is WHERE COMPANIA = ?1, without a gap.
    sql += std::string(params.empty() ? " WHERE " : " AND ") + col + " = ?" + std::to_string(params.size() + 1);
    params.push_back(Value::ofText(var->trimmed()));
  }
  sql += " ORDER BY ";
  for (int f : keyFields) sql += t.fields[static_cast<size_t>(f)].name + ", ";
  sql.resize(sql.size() - 2);
  // Records past the first 5000 in key order cannot be picked here.
  sql += " LIMIT 5000";

  BrowseRows rows;
  rows.title = b.title;
  for (auto& [_, heading] : b.columns) rows.headings.push_back(heading);
  std::vector<std::vector<std::string>> keys;
  try {
    for (auto& r : db_->query(sql, params)) {
      std::vector<std::string> k, shown;
      for (size_t i = 0; i < keyFields.size(); ++i) k.push_back(rtrim(r[i].asText()));
      for (size_t i = keyFields.size(); i < r.size(); ++i) shown.push_back(rtrim(r[i].asText()));
      keys.push_back(std::move(k));
      rows.rows.push_back(std::move(shown));
    }
  } catch (const std::exception& e) {
    tell(std::string("No se pudo leer la tabla ") + t.prefix + ": " + e.what());
    host::globalResponse() = 2;
    return;
  }
  // The browse opens on the record the caller put into the buffer.
  std::vector<std::string> now;
  for (int f : keyFields) now.push_back(host::FieldRef{b.table, f}.str());
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == now) rows.current = static_cast<int>(i);
  // Without an exact match it opens on the first row whose last key field is not below the
  // buffer's, compared as text: for "015" among "010", "020" and "030", that is "020". A blank
  // last field skips this search.
  if (rows.current < 0)
    for (size_t i = 0; i < keys.size(); ++i)
      if (!now.empty() && !now.back().empty() && keys[i].back() >= now.back()) {
        rows.current = static_cast<int>(i);
        break;
      }

  const bool select = host::globalRequest() != 6;
  QWidget* parent = callerWindow();
  auto pick = awaitGui<std::optional<int>>(
      [&](std::function<void(std::optional<int>)> done) { browseDialog(parent, rows, select, std::move(done)); });
  // Tested before the buffer is touched, so leaving without a choice keeps the caller's record.
  if (!pick || *pick < 0 || *pick >= static_cast<int>(keys.size())) {
    host::globalResponse() = 2;
    return;
  }
  // The key must be in the buffer before the fetch, which looks the record up by it. The fetch
  // reads the table again, so a record deleted while the list was open gives 2.
  for (size_t i = 0; i < keyFields.size(); ++i)
    host::FieldRef{b.table, keyFields[i]}.set(keys[static_cast<size_t>(*pick)][i]);
  try {
    host::globalResponse() = host::data()->fetch(key) ? 1 : 2;
  } catch (const std::exception& e) {
    tell(std::string("No se pudo leer el registro elegido: ") + e.what());
    host::globalResponse() = 2;
  }
}

void DeskServices::SLCMAQ() {
  browse({"Equipos", host::TableId::MAQ, "MAQ:MAQLLAVE", {{"NRO_MAQUINA", "Equipo"}, {"DESCRIPCION", "Descripcion"}}, {}});
}
void DeskServices::BRWUOP() {
  browse({"Unidades Operativas", host::TableId::UOP, "UOP:UOPLLAVE",
          {{"UO", "Unidad"}, {"DESCRIPCION", "Descripcion"}}, {}});
}
// Narrowed to the codes of the index in GLO::INDICEMTD; while that is blank, the whole table is
// listed.
void DeskServices::BRWMTD() {
  browse({"Tabla de Codigos", host::TableId::MTD, "MTD:MTDLLAVE", {{"CODIGO", "Codigo"}, {"DESCRIPCION", "Descripcion"}},
          {{"INDICE", &GLO::INDICEMTD}}});
}
void DeskServices::SLCDTS() {
  browse({"Estructura Administrativa", host::TableId::DTS, "DTS:DTSLLAVE",
          {{"CODIGO", "Codigo"}, {"DESCRIPCION", "Descripcion"}}, {{"INDICE", &GLO::INDICE}}});
}
// Both conditions apply together when both variables are filled; either one drops out on its own
// when blank.
void DeskServices::SLCDTX() {
  browse({"Estructura Administrativa por Compañia", host::TableId::DTX, "DTX:DTXLLAVE",
          {{"CODIGO", "Codigo"}, {"DESCRIPCION", "Descripcion"}},
          {{"INDICE", &GLO::INDICE}, {"COMPANIA", &GLO::CIAUSR}}});
}

}  // namespace vartu::desk
