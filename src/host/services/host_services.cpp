/*
 * Answers the service calls of the report modules from the database, from a script of prepared
 * answers or from configured defaults, and leaves results in context variables, table buffers or
 * the global response. Calls are written to the journal before they are answered; the journal
 * grows in a temporary file that takes its final name only on a clean close. Problems that need
 * not stop a run go through failed(), which counts and shows them. Page numbering is put off:
 * pages are gathered per thread and stamped when their run ends, when another begins, or at
 * destruction. The active services sit in one process-wide slot that must be filled before
 * services() is called.
 */
#include "vartu/host/host_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "vartu/host/context.h"
#include "vartu/host/data.h"
#include "vartu/host/filter.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/file_failure.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/parallel.h"
#include "vartu/runtime/slot.h"

namespace vartu::host {

Services::~Services() = default;

namespace {
Slot<Services> g_services;
}  // namespace

// Never returns null: with nothing installed it throws. The caller shares ownership, so services
// replaced during a call stay alive until that caller lets go.
std::shared_ptr<Services> services() {
  std::shared_ptr<Services> s = g_services.get();
  if (!s) throw std::logic_error("el anfitrión no instaló sus servicios");
  return s;
}

void installServices(std::shared_ptr<Services> s) { g_services.exchange(std::move(s)); }

// An exception leaving a destructor would end the process, so a write failure is swallowed here.
// Whoever needs to know that the journal was saved must call close() first.
Journal::~Journal() {
  try {
    close();
  } catch (const std::exception&) {
  }
}

void Journal::open(const std::string& path) {
  std::lock_guard l(m_);
  path_ = path;
  // The temporary file sits beside the final one, so the rename in close() stays within one
  // directory. mkostemp writes the chosen name over the X's in temp_ itself, which is why temp_ is
  // used afterwards.
  temp_ = path + ".XXXXXX";
  // Close-on-exec keeps the descriptor out of programs started during the run.
  const int fd = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(fileFailureNow(FileAction::Create, path));
  temporary_ = Leftover(temp_);
  ::fchmod(fd, 0644);
  f_ = ::fdopen(fd, "w");
  if (!f_) {
    ::close(fd);
    ::unlink(temp_.c_str());
    temporary_.release();
    throw std::runtime_error(fileFailureNow(FileAction::Create, path));
  }
}

// The data is flushed and synced before the rename, so the final name never shows a half-written
// journal. The first error is kept, including one remembered by record(); then the temporary file
// is removed, whatever stood at path_ stays as it was, and the error is thrown. With no open
// journal, or on a second call, nothing happens.
void Journal::close() {
  std::lock_guard l(m_);
  if (!f_) return;
  if ((std::fflush(f_) != 0 || ::fsync(::fileno(f_)) != 0) && !error_) error_ = errno ? errno : EIO;
  // f_ is emptied even if fclose fails, because the stream may not be used again after it; later
  // calls to record() and close() then return at once.
  if (std::fclose(std::exchange(f_, nullptr)) != 0 && !error_) error_ = errno ? errno : EIO;
  if (!error_ && ::rename(temp_.c_str(), path_.c_str()) != 0) error_ = errno;
  if (error_) ::unlink(temp_.c_str());
  temporary_.release();
  if (error_) throw std::runtime_error(fileFailure(FileAction::Write, path_) + ": " + systemReason(error_, FileAction::Write));
}

// Writes one line per call: LEERSPR with MANT and a"b becomes LEERSPR "MANT" "a\"b". A line break
// inside an argument is written as backslash and n, so a call never spans two lines. The lock
// keeps lines from several threads whole. Write errors do not interrupt the service; they are
// remembered and come out in close().
void Journal::record(const std::string& service, const std::vector<std::string>& args) {
  std::lock_guard l(m_);
  if (!f_) return;
  std::string line = service;
  for (const std::string& a : args) {
    line += " \"";
    for (char c : a) {
      if (c == '"' || c == '\\') line += '\\';
      if (c == '\n') {
        line += "\\n";
        continue;
      }
      line += c;
    }
    line += '"';
  }
  line += '\n';
  // Flushed a line at a time, so the temporary file shows a run that hangs.
  if ((std::fputs(line.c_str(), f_) < 0 || std::fflush(f_) != 0) && !error_) error_ = errno ? errno : EIO;
}

// Both script and journal may be null: without a script the defaults or a cancel answer, and
// without a journal nothing is recorded.
HostServices::HostServices(std::shared_ptr<SqlDatabase> db, Script* script, std::shared_ptr<Journal> journal,
                           MailSettings mail, HostDefaults defaults)
    : db_(std::move(db)), script_(script), journal_(std::move(journal)), mail_(std::move(mail)),
      defaults_(std::move(defaults)) {}

// Failures here are added to the count directly and not through failed(), so no message is shown
// while the host is being taken down.
HostServices::~HostServices() {
  // Runs whose last page was never announced still get their numbers.
  for (auto& [thread, n] : numbering_) failures_ += static_cast<int>(stampAll(n.stamps).size());
}

void HostServices::record(const std::string& service, const std::vector<std::string>& args) {
  if (journal_) journal_->record(service, args);
}

namespace {

// The host's own tables are read by plain SQL: a table missing, a column
// renamed or a damaged page is said with the table's name and the
// database's reason, not as a bare failed query.
std::vector<std::vector<Value>> readHostTable(SqlDatabase& db, const char* name, std::string_view sql,
                                              const std::vector<Value>& params) {
  try {
    return db.query(sql, params);
  } catch (const DataError& e) {
    // The file's reason, when there is one, replaces the query's message.
    throw DataError(std::string("No se puede leer la tabla ") + name, e.fileError.empty() ? e.what() : e.fileError);
  }
}

}  // namespace

// Does not throw: the run goes on and the caller can read the count afterwards.
void HostServices::failed(const std::string& text) {
  ++failures_;
  messages()->message(text, "Vartu", Icon::Hand, Button::Ok, Button::Ok);
}

// A scripted "dest" answer with the argument cancel means cancel. With only Disco it changes the
// destination and keeps the default base; a second argument replaces the base too. Without a
// script or an answer both defaults apply.
std::optional<HostDefaults> HostServices::destinationAnswer() {
  std::optional<ScriptLine> a = script_ ? script_->nextAnswer("dest") : std::nullopt;
  if (a && !a->args.empty() && a->args[0] == "cancel") return std::nullopt;
  return HostDefaults{a && !a->args.empty() ? a->args[0] : defaults_.destination,
                      a && a->args.size() > 1 ? a->args[1] : defaults_.tmpfile};
}

// An empty CTX::PROCESO is how the caller learns of a cancel or a refusal. CTX::DESTINO and
// CTX::TMPFILE are written only after all the checks have passed, so a refused answer leaves the
// earlier values standing.
void HostServices::O_GETDEV() {
  record("O_GETDEV", {});
  std::optional<HostDefaults> answer = destinationAnswer();
  if (!answer) {
    CTX::PROCESO.set("");
    return;
  }
  const std::string dest = answer->destination;
  const std::string base = answer->tmpfile;
  // A base or destination longer than its variable would be cut and the
  // files written under another name: the dialog refuses it, as a cancel.
  for (auto [var, text] : {std::pair<Var*, const std::string*>{&CTX::DESTINO, &dest}, {&CTX::TMPFILE, &base}}) {
    if (std::string why = textRefusal(*var, *text); !why.empty()) {
      messages()->message("No se puede usar " + *text + ": " + why, "Destino del Informe", Icon::Exclamation,
                         Button::Ok, Button::Ok);
      CTX::PROCESO.set("");
      return;
    }
  }
  // Any reason returned here refuses the choice before a variable is set.
  if (std::string why = databaseClash(*db_, dest, base); !why.empty()) {
    messages()->message("No se puede usar " + base + ": " + why, "Destino del Informe", Icon::Exclamation, Button::Ok,
                       Button::Ok);
    CTX::PROCESO.set("");
    return;
  }
  // Accepting the dialog is not a cancel, whatever request the caller had.
  if (globalRequest() == 2) globalRequest() = 0;
  CTX::DESTINO.set(dest);
  CTX::TMPFILE.set(base);
}

// Returns 1 when an access row exists, even if its four rights are all 0; the rights themselves
// are left in the CTX variables.
uint8_t HostServices::O_VERIFI(const std::string& usuario, const std::string& aplicacion,
                               const std::string& proceso) {
  record("O_VERIFI", {usuario, aplicacion, proceso});
  // The comparison in ORDER BY is 0 for a row naming the process and 1 for the '*' row, so the
  // specific row comes first. Only the first row is used: a user with both gets the specific
  // rights alone, not the two combined.
  auto rows = readHostTable(*db_, "SEG_ACCESO",
      "SELECT A_ADI, A_MOD, A_BOR, A_VERONLY FROM SEG_ACCESO WHERE USUARIO = ?1 "
      "AND APLICACION = ?2 AND (PROCESO = ?3 OR PROCESO = '*') ORDER BY PROCESO = '*'",
      {Value::ofText(rtrim(usuario)), Value::ofText(rtrim(aplicacion)), Value::ofText(rtrim(proceso))});
  Var* rights[] = {&CTX::A_ADI, &CTX::A_MOD, &CTX::A_BOR, &CTX::A_VERONLY};
  // Set also when no row was found, so rights from an earlier check do not linger.
  for (size_t i = 0; i < 4; ++i) rights[i]->set(rows.empty() ? 0.0 : rows[0][i].asNumber());
  if (rows.empty()) {
    // The module stops quietly on a refusal; the user is told why here.
    messages()->message("El usuario " + rtrim(usuario) + " no tiene acceso a " + rtrim(proceso) + " en " +
                           rtrim(aplicacion),
                       "Acceso", Icon::Exclamation, Button::Ok, Button::Ok);
    return 0;
  }
  return 1;
}

// "1" means that the process has at least one row in SEG_CONTROL, whatever its control or group;
// one row is enough to tell.
std::string HostServices::LEERSPR(const std::string& aplicacion, const std::string& proceso) {
  record("LEERSPR", {aplicacion, proceso});
  auto rows = readHostTable(*db_, "SEG_CONTROL", "SELECT 1 FROM SEG_CONTROL WHERE APLICACION = ?1 AND PROCESO = ?2 LIMIT 1",
                        {Value::ofText(rtrim(aplicacion)), Value::ofText(rtrim(proceso))});
  return rows.empty() ? "0" : "1";
}

// The answer is always two characters, NOEJEC then VER, with a blank for an empty value: S and
// nothing give "S ". No row gives two blanks, the same as a row with both empty. The control's
// name is compared without regard to case, the group exactly. The flag only goes to the journal.
std::string HostServices::LEERSCC(const std::string& aplicacion, const std::string& proceso,
                                  const std::string& control, const std::string& grupo,
                                  std::optional<uint8_t> flag) {
  std::vector<std::string> args{aplicacion, proceso, control, grupo};
  if (flag) args.push_back(std::to_string(*flag));
  record("LEERSCC", args);
  auto rows = readHostTable(*db_, "SEG_CONTROL",
      "SELECT NOEJEC, VER FROM SEG_CONTROL WHERE APLICACION = ?1 AND PROCESO = ?2 "
      "AND UPPER(CONTROL) = UPPER(?3) AND GRUPO = ?4",
      {Value::ofText(rtrim(aplicacion)), Value::ofText(rtrim(proceso)), Value::ofText(rtrim(control)),
       Value::ofText(rtrim(grupo))});
  if (rows.empty()) return "  ";
  std::string a = rows[0][0].asText(), b = rows[0][1].asText();
  return std::string(1, a.empty() ? ' ' : a[0]) + std::string(1, b.empty() ? ' ' : b[0]);
}

// Only journalled; nothing is looked up or answered.
void HostServices::O_TRAERTF(const std::string& tarjeta, const std::string& aplicacion,
                             const std::string& modulo, const std::string& proceso) {
  record("O_TRAERTF", {tarjeta, aplicacion, modulo, proceso});
}

// Only journalled, as two arguments: the controls joined by commas and the fields as a:b pairs
// joined the same way, with trailing blanks removed.
void HostServices::CTX045(const std::vector<std::string>& controls,
                          const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<std::string> args;
  std::string c, f;
  for (auto& s : controls) c += (c.empty() ? "" : ",") + rtrim(s);
  for (auto& [a, b] : fields) f += (f.empty() ? "" : ",") + rtrim(a) + ":" + rtrim(b);
  record("CTX045", {c, f});
}

// Without a scripted answer the caller's date comes back unchanged, as if the calendar had been
// left alone. An answer that is not a date throws with its script line, so a mistake in the script
// is not taken for a cancel.
int32_t HostServices::O_CALENDAR(int32_t date) {
  record("O_CALENDAR", {std::to_string(date)});
  std::optional<ScriptLine> a = script_ ? script_->nextAnswer("calendar") : std::nullopt;
  if (!a || a->args.empty()) return date;
  auto d = parseDate(a->args[0]);
  if (!d) throw std::invalid_argument("línea " + std::to_string(a->line) + ": fecha no válida " + a->args[0]);
  return *d;
}

// Gathers the page and stamps nothing until the run is complete: with three pages, the call for 3
// of 3 numbers all of them. If pages 1 and 2 of 5 are waiting and 2 of 5 arrives again, the two
// are stamped first and the new page starts its own list. Runs are kept apart by thread, so
// reports printed in parallel do not mix.
void HostServices::CONTEOPAGINAS(const std::string& pageFile, int pages, int page) {
  record("CONTEOPAGINAS", {pageFile, std::to_string(pages), std::to_string(page)});
  // Moved out under the lock but stamped after it is released, so file work does not hold up other
  // threads.
  std::vector<Stamp> earlier;
  {
    std::lock_guard l(numberingMutex_);
    Numbering& n = numbering_[std::this_thread::get_id()];
    // A first page, another count or a page not after the last one begins
    // another run: what is left of the earlier one is stamped first.
    if (page == 1 || n.pages != pages || (!n.stamps.empty() && page <= n.stamps.back().page))
      earlier = std::exchange(n.stamps, {});
    n.pages = pages;
    n.stamps.push_back({pageFile, pages, page});
  }
  for (const std::string& e : stampAll(earlier)) failed(e);
  if (page == pages) numberPages();
}

// The list is taken and its entry erased under the lock, so a second call finds nothing and no
// page is numbered twice. It can also be called with no pages waiting.
void HostServices::numberPages() {
  std::vector<Stamp> stamps;
  {
    std::lock_guard l(numberingMutex_);
    auto it = numbering_.find(std::this_thread::get_id());
    if (it == numbering_.end()) return;
    stamps = std::move(it->second.stamps);
    numbering_.erase(it);
  }
  for (const std::string& e : stampAll(stamps)) failed(e);
}

std::vector<std::string> HostServices::stampAll(const std::vector<Stamp>& stamps) {
  // "i / n" in small type at the lower right of the page. The module hands
  // over its own temporary page files: stamped in place. Each page is its
  // own file, so a few threads share the list.
  std::vector<std::string> errors(stamps.size());
  const page::Font f{"Arial", 6, false, 0};
  forEachShared(stamps.size(), [&](size_t i) {
    const Stamp& s = stamps[i];
    // Caught per page, so one unreadable file does not keep the others from being numbered.
    try {
      page::appendTextFromCorner(s.file, 900, 350, f, std::to_string(s.page) + " / " + std::to_string(s.pages), false);
    } catch (const std::exception& e) {
      errors[i] = std::string("No se pudo numerar la página ") + s.file + ": " + e.what();
    }
  });
  std::vector<std::string> out;
  for (std::string& e : errors)
    if (!e.empty()) out.push_back(std::move(e));
  return out;
}

// The manifest's first line is skipped and each other non-empty line is the path of a file to
// attach; the manifest itself goes first. The recipient comes from the mail settings, and of the
// arguments only compania, manifest and proceso shape the mail. Failures are reported through
// failed(), not thrown.
void HostServices::O_ENVIARMAIL(uint8_t a, const std::string& compania, const std::string& b,
                                const std::string& c, const std::string& d, const std::string& manifest,
                                const std::string& proceso, uint8_t e, const std::string& f) {
  record("O_ENVIARMAIL", {std::to_string(a), compania, b, c, d, manifest, proceso, std::to_string(e), f});
  std::vector<std::string> attachments{manifest};
  std::ifstream in(manifest);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first) {
      first = false;
      continue;
    }
    if (!line.empty()) attachments.push_back(line);
  }
  // Still true only if not a single line was read: the manifest is missing, unreadable or empty.
  if (first) {
    failed("No se pudo leer el manifiesto " + manifest);
    return;
  }
  // The bundle stays on disk whatever becomes of the mail: the user is told where.
  const std::string kept = ". Las páginas del informe quedaron guardadas; su lista es " + manifest;
  if (mail_.url.empty() || mail_.to.empty()) {
    failed("No se envió el correo: falta la sección [mail] (url, to) en la configuración del anfitrión" + kept);
    return;
  }
  try {
    std::string who = rtrim(proceso);
    sendBundle(mail_, "Informe " + who + (compania.empty() ? "" : " - " + compania),
               "Se adjuntan las páginas del informe " + who + " y su manifiesto.\n", attachments);
  } catch (const std::exception& ex) {
    // The text in kept begins with a full stop, so those ending the reason are removed to avoid a
    // double one.
    std::string why = ex.what();
    while (!why.empty() && why.back() == '.') why.pop_back();
    failed("No se pudo enviar el correo: " + why + kept);
  }
}

std::string HostServices::FNSQLFMT(const std::string& value) {
  record("FNSQLFMT", {value});
  return sqlLiteral(value);
}

// An unknown variable and one with an empty value both give an empty string. Only the name takes
// part in the query; the other arguments are just journalled.
std::string HostServices::LEERVSV(const std::string& name, uint8_t flag, const std::string& description,
                                  const std::string& kind, const std::string& empty,
                                  std::optional<std::string> a, std::optional<std::string> b) {
  std::vector<std::string> args{name, std::to_string(flag), description, kind, empty};
  if (a) args.push_back(*a);
  if (b) args.push_back(*b);
  record("LEERVSV", args);
  auto rows = readHostTable(*db_, "VSV", "SELECT VALOR FROM VSV WHERE IDVARIABLE = ?1", {Value::ofText(rtrim(name))});
  return rows.empty() ? std::string() : rows[0][0].asText();
}

std::string HostServices::VERDTR(const std::string& level, uint8_t flag) {
  record("VERDTR", {level, std::to_string(flag)});
  // The level's definition stays current in the calling thread's DTR
  // buffer: callers read its company flag and prompt from there.
  clearBuffer(TableId::DTR);
  DTR::INDICE.set(rtrim(level));
  // The search value is already in the buffer, so after a failed fetch it is cleared again;
  // otherwise callers would see an index with no level behind it. The name returned then comes
  // from the cleared buffer.
  if (!data()->fetch(DTR::DTRLLAVE)) clearBuffer(TableId::DTR);
  return DTR::NOMBRE.str();
}

void HostServices::ODRIVERPEGAR(const std::string& text) { record("ODRIVERPEGAR", {text}); }

// Leaves 1 in the global response when the record was found, and 2 for a cancel, no answer, an
// unknown key or field, or no match. The fields must be set before the fetch, which searches by
// them: a scripted answer 07 in BRWMTD sets MTD:CODIGO to 07, takes MTD:INDICE from GLO::INDICEMTD
// and then fetches by MTD:MTDLLAVE.
void HostServices::lookup(const char* name, const char* keyName, const char* codeName,
                          std::vector<std::pair<const char*, const Var*>> context) {
  record(name, {std::to_string(globalRequest())});
  std::optional<ScriptLine> a = script_ ? script_->nextAnswer("lookup") : std::nullopt;
  KeyRef key{};
  if (!a || a->args.empty() || a->args[0] == "cancel" || !findKey(keyName, &key)) {
    globalResponse() = 2;
    return;
  }
  // The answer is the code; the code tables and the structure values show
  // only the index, level and company their caller set.
  FieldRef code{};
  if (!findField(codeName, &code)) {
    globalResponse() = 2;
    return;
  }
  code.set(a->args[0]);
  for (const auto& [fieldName, v] : context) {
    FieldRef f{};
    // A context field that cannot be found is passed over and the fetch goes ahead without it.
    if (findField(fieldName, &f)) f.set(v->trimmed());
  }
  globalResponse() = data()->fetch(key) ? 1 : 2;
}

void HostServices::SLCMAQ() { lookup("SLCMAQ", "MAQ:MAQLLAVE", "MAQ:NRO_MAQUINA"); }
void HostServices::BRWUOP() { lookup("BRWUOP", "UOP:UOPLLAVE", "UOP:UO"); }
void HostServices::BRWMTD() { lookup("BRWMTD", "MTD:MTDLLAVE", "MTD:CODIGO", {{"MTD:INDICE", &GLO::INDICEMTD}}); }
void HostServices::SLCDTS() { lookup("SLCDTS", "DTS:DTSLLAVE", "DTS:CODIGO", {{"DTS:INDICE", &GLO::INDICE}}); }
void HostServices::SLCDTX() {
  lookup("SLCDTX", "DTX:DTXLLAVE", "DTX:CODIGO", {{"DTX:INDICE", &GLO::INDICE}, {"DTX:COMPANIA", &GLO::CIAUSR}});
}

// The pointers are not used; the journal only notes "host" for each one that was handed over and
// an empty text for a null.
void HostServices::siblingInit(const std::string& sibling, void* errors, void* ini) {
  record(sibling + ":INIT", {errors ? "host" : "", ini ? "host" : ""});
}

void HostServices::siblingKill(const std::string& sibling) { record(sibling + ":KILL", {}); }

// Names the files a destination writes from a base: vartu-salida gives vartu-salida.syt for
// Archivo, and vartu-salida.wsy with vartu-salida001.wmf for Metafile or Email. Disco uses the
// base as it stands. For page files only the first is listed, and any other destination gives an
// empty list.
std::vector<std::string> outputFiles(const std::string& destino, const std::string& base) {
  if (destino == "Disco") return {base};
  const std::string u = upper(destino);
  if (u == "ARCHIVO") return {base + ".syt"};
  if (u == "METAFILE" || u == "EMAIL") return {base + ".wsy", base + "001.wmf"};
  return {};
}

}  // namespace vartu::host
