/*
 * Keeps subscriptions, their queue of runs and the output files in PostgreSQL or SQLite, so that
 * several schedulers and workers can share them. enqueueDue turns a due time into one queue row; a
 * worker takes it under a lease, renews it, stores outputs, marks the mail and ends with finish,
 * fail or release, while expand splits a run into one per query row. Changes made as the holder
 * match worker and attempt, so a worker that lost its lease gets false. Impl hides the engines'
 * differences, runs grouped writes in transactions and turns library errors into StoreError.
 */
#include "vartu/host/subscriptions.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <libpq-fe.h>

#include "vartu/host/data.h"
#include "vartu/host/postgres_library.h"
#include "vartu/host/sqlite_library.h"

namespace vartu::host::subs {

namespace {

// The tables, as the site's DBA reads them. {text}, {int} and {blob} are
// the engine's types; names are unquoted, so PostgreSQL folds them to lower
// case and plain SQL in any case reaches them.
const char* const kDdl = R"(-- Suscripciones: informes que se ejecutan solos en su calendario.
CREATE TABLE IF NOT EXISTS SUS_SUSCRIPCION (
  NOMBRE {text} NOT NULL PRIMARY KEY,          -- el nombre que la identifica
  ENTRADA {text} NOT NULL DEFAULT '',          -- la entrada del módulo (VARTU:RPTTCO)
  CRITERIOS {text} NOT NULL DEFAULT '',        -- NOMBRE=VALOR, uno por línea (los --set de vartu run)
  EVENTOS {text} NOT NULL DEFAULT '',          -- el guion de una ventana (--events de vartu run)
  DESTINO {text} NOT NULL DEFAULT 'Archivo',   -- Archivo (exportación), MetaFile (páginas), Disco (PDF)
  DESTINATARIOS {text} NOT NULL DEFAULT '',    -- direcciones separadas por comas; en blanco no se envía
  USUARIO {text} NOT NULL DEFAULT '',          -- el usuario con cuyos derechos se ejecuta
  APLICACION {text} NOT NULL DEFAULT '',
  GRUPO {text} NOT NULL DEFAULT '',
  FRECUENCIA {text} NOT NULL DEFAULT 'diaria', -- diaria, semanal o mensual
  HORA {text} NOT NULL DEFAULT '00:00',        -- hora local, HH:MM
  DIAS {text} NOT NULL DEFAULT '',             -- semanal: lu,ma,mi,ju,vi,sa,do; mensual: 1 a 31 (31: el último)
  ZONA {text} NOT NULL DEFAULT 'UTC',          -- la zona horaria del calendario
  ACTIVA {int} NOT NULL DEFAULT 1,             -- 0: en pausa
  DESDE {int} NOT NULL DEFAULT 0,              -- vencen ejecuciones desde este instante (segundos desde 1970, UTC)
  ULTIMA {int} NOT NULL DEFAULT 0,             -- el último vencimiento puesto en la cola
  CONSULTA {text} NOT NULL DEFAULT '',         -- opcional: un SELECT; cada fila, una ejecución
  CONSERVAR {int} NOT NULL DEFAULT 30          -- días que se guardan sus salidas
);
-- La cola: una fila por ejecución vencida, con clave suscripción y vencimiento,
-- así que varios programadores a la vez la ponen una sola vez.
CREATE TABLE IF NOT EXISTS SUS_COLA (
  SUSCRIPCION {text} NOT NULL,
  VENCE {int} NOT NULL,                        -- cuándo venció (segundos desde 1970, UTC)
  PARTE {int} NOT NULL DEFAULT 0,              -- 0: la ejecución; 1..n: las filas de su consulta
  ESTADO {text} NOT NULL DEFAULT 'pendiente',  -- pendiente, ejecutando, hecha, fallida
  INTENTOS {int} NOT NULL DEFAULT 0,
  NO_ANTES {int} NOT NULL DEFAULT 0,           -- un reintento espera hasta aquí
  TRABAJADOR {text} NOT NULL DEFAULT '',       -- máquina:proceso que la tiene
  PLAZO {int} NOT NULL DEFAULT 0,              -- la tiene hasta aquí; vencido, otro la toma
  INICIO {int} NOT NULL DEFAULT 0,
  FIN {int} NOT NULL DEFAULT 0,
  MOTIVO {text} NOT NULL DEFAULT '',           -- por qué falló (el último intento)
  CRITERIOS {text} NOT NULL DEFAULT '',        -- los de su fila de la consulta
  DESTINATARIOS {text} NOT NULL DEFAULT '',    -- los de su fila de la consulta
  MENSAJE {text} NOT NULL DEFAULT '',          -- Message-ID del correo, el mismo en cada reintento
  ENVIADO {int} NOT NULL DEFAULT 0,            -- cuándo aceptó el correo el servidor
  GUARDADO {int} NOT NULL DEFAULT 0,           -- 1: sus salidas están en SUS_SALIDA
  PAGINAS {int} NOT NULL DEFAULT 0,
  BYTES {int} NOT NULL DEFAULT 0,
  PRIMARY KEY (SUSCRIPCION, VENCE, PARTE)
);
-- El turno de los trabajadores: la más antigua pendiente o con plazo vencido.
-- Solo guarda las filas vivas, en el orden del turno, así que tomar la
-- siguiente lee una o pocas entradas aunque la historia tenga millones:
--   SELECT … FROM SUS_COLA WHERE ESTADO IN ('pendiente', 'ejecutando')
--     AND ((ESTADO = 'pendiente' AND NO_ANTES <= ahora) OR (ESTADO = 'ejecutando' AND PLAZO < ahora))
--     ORDER BY VENCE, SUSCRIPCION, PARTE LIMIT 1 FOR UPDATE SKIP LOCKED
CREATE INDEX IF NOT EXISTS SUS_COLA_VIVAS ON SUS_COLA (VENCE, SUSCRIPCION, PARTE)
  WHERE ESTADO IN ('pendiente', 'ejecutando');
-- Las terminadas, por su fin: lo que caduca se busca sin leer toda la historia.
CREATE INDEX IF NOT EXISTS SUS_COLA_TERMINADAS ON SUS_COLA (FIN)
  WHERE ESTADO IN ('hecha', 'fallida');
-- Las salidas de cada ejecución, para cualquier cliente en cualquier máquina.
CREATE TABLE IF NOT EXISTS SUS_SALIDA (
  SUSCRIPCION {text} NOT NULL,
  VENCE {int} NOT NULL,
  PARTE {int} NOT NULL DEFAULT 0,
  ARCHIVO {text} NOT NULL,
  BYTES {int} NOT NULL DEFAULT 0,
  DATOS {blob} NOT NULL,
  PRIMARY KEY (SUSCRIPCION, VENCE, PARTE, ARCHIVO)
);
)";

// What earlier versions made and the tables no longer use: the index on
// (ESTADO, VENCE), which left every take to sort all the runs waiting.
const char* const kRetired = "DROP INDEX IF EXISTS SUS_COLA_TURNO;";

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // Searching resumes after the inserted text, so a replacement that contains the searched text is
  // not replaced again.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

using P = Param;
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// runOf reads these by position, so a change of order here needs the same change there.
const char* const kRunColumns =
    "SUSCRIPCION, VENCE, PARTE, ESTADO, INTENTOS, TRABAJADOR, PLAZO, INICIO, FIN, MOTIVO, CRITERIOS, "
    "DESTINATARIOS, MENSAJE, ENVIADO, GUARDADO, PAGINAS, BYTES";
// subOf reads these by position, and enqueueDue adds ULTIMA after them as cell 17.
const char* const kSubColumns =
    "NOMBRE, ENTRADA, CRITERIOS, EVENTOS, DESTINO, DESTINATARIOS, USUARIO, APLICACION, GRUPO, FRECUENCIA, HORA, "
    "DIAS, ZONA, ACTIVA, DESDE, CONSULTA, CONSERVAR";

// An empty cell counts as 0; text that does not start with a number throws from stoll.
int64_t num(const std::string& s) { return s.empty() ? 0 : std::stoll(s); }

Run runOf(const Row& r) {
  Run x;
  x.subscription = r[0];
  x.due = num(r[1]);
  x.part = static_cast<int>(num(r[2]));
  x.state = r[3];
  x.attempts = static_cast<int>(num(r[4]));
  x.worker = r[5];
  x.leaseUntil = num(r[6]);
  x.started = num(r[7]);
  x.ended = num(r[8]);
  x.reason = r[9];
  x.criteria = r[10];
  x.recipients = r[11];
  x.messageId = r[12];
  x.mailed = num(r[13]);
  x.stored = num(r[14]) != 0;
  x.pages = static_cast<int>(num(r[15]));
  x.bytes = num(r[16]);
  return x;
}

Subscription subOf(const Row& r) {
  Subscription s;
  s.name = r[0];
  s.entry = r[1];
  s.criteria = r[2];
  s.events = r[3];
  s.destination = r[4];
  s.recipients = r[5];
  s.user = r[6];
  s.app = r[7];
  s.group = r[8];
  try {
    s.schedule = parseSchedule(r[9], r[10], r[11], r[12]);
  } catch (const ScheduleError&) {
    // A row a DBA wrote by hand with a bad schedule is listed, never run.
    s.schedule.zone = r[12];
    s.active = false;
  }
  // Only ever switches off, so a row whose schedule failed to parse stays inactive even with
  // ACTIVA = 1.
  if (num(r[13]) == 0) s.active = false;
  s.since = num(r[14]);
  s.query = r[15];
  s.keepDays = static_cast<int>(num(r[16]));
  return s;
}

std::string randomToken() {
  // One generator per thread, so threads draw tokens without sharing state or a lock.
  static thread_local std::mt19937_64 g{std::random_device{}()};
  // Sixteen hexadecimal digits and the closing null.
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(g()));
  return b;
}

// Made when a run is queued and stored in MENSAJE, so later attempts find the same identifier. The
// random part tells apart runs with equal due time and part.
std::string messageId(int64_t due, int part) {
  return "<vartu." + std::to_string(due) + "." + std::to_string(part) + "." + randomToken() + "@suscripciones.vartu>";
}

}  // namespace

// The store's statements over the data library, on a connection of the
// library's own per thread. What the engines do differently is little:
// the clock, how a write takes the queue, and notices.
struct Store::Impl {
  std::unique_ptr<SqlLibrary> lib;
  // Set once in Store::open, before any statement runs; it selects the SQL that differs between
  // engines.
  bool pg = false;

  // What every failure of the store says first: which base, so that a
  // worker's log names it (a PostgreSQL URI without its password).
  std::string failure = "Error de la base de datos";

  // Runs a library call and rethrows its DataError as StoreError, with the detail in fileError
  // joined to the message.
  template <class F>
  static auto said(F&& f) {
    try {
      return f();
    } catch (const DataError& e) {
      throw StoreError(std::string(e.what()) + (e.fileError.empty() ? "" : ": " + e.fileError));
    }
  }

  bool postgres() const { return pg; }
  // {now} is the database's clock in seconds.
  std::string sql(const std::string& text) const {
    // Leases and retry times are compared on this one clock, so workers need not agree on the
    // time. clock_timestamp() also advances inside a transaction, where now() would stay at its
    // start.
    return replaceAll(text, "{now}",
                      pg ? "CAST(EXTRACT(EPOCH FROM clock_timestamp()) AS BIGINT)" : "CAST(strftime('%s','now') AS INTEGER)");
  }
  // "?" placeholders; texts of rows and files come back whole, files as their bytes.
  Rows query(const std::string& text, const std::vector<P>& params = {}) {
    return said([&] { return lib->statement(sql(text), params, failure).rows; });
  }
  long long exec(const std::string& text, const std::vector<P>& params = {}) {
    return said([&] { return lib->change(sql(text), params, failure); });
  }
  void script(const std::string& text) {
    said([&] { lib->runScript(text, failure); });
  }
  // A transaction that takes the queue at once. On SQLite the one writer
  // at a time: the take, the store and the end of a run each hold the file
  // for a moment, never while a report runs.
  void beginWrite() { script(pg ? "BEGIN" : "BEGIN IMMEDIATE"); }
  void commit() { script("COMMIT"); }
  void rollback() {
    try {
      // Goes to the library directly, because script would throw StoreError past this catch and
      // hide the error that caused the rollback.
      lib->runScript("ROLLBACK", failure);
    } catch (const DataError&) {
      // A connection lost on the way has no transaction left to end.
    }
  }
  // SKIP LOCKED lets a worker pass over a row another is taking instead of waiting for it. SQLite
  // needs nothing here, as BEGIN IMMEDIATE already admits one writer.
  std::string forUpdate() const { return pg ? " FOR UPDATE SKIP LOCKED" : ""; }

  // A subscription's query: one statement that only reads.
  template <class F>
  static auto oneQuery(F&& f) {
    try {
      return f();
    } catch (const DataError& e) {
      // The library marks this case in fileError; it gets a message about the subscription's query
      // instead of a database error.
      if (e.fileError == kNotOneQuery) throw StoreError("la consulta de una suscripción debe ser un solo SELECT");
      throw StoreError(std::string(e.what()) + (e.fileError.empty() ? "" : ": " + e.fileError));
    }
  }
  std::vector<std::map<std::string, std::string>> readOnly(const std::string& text) {
    NamedRows r = oneQuery([&] { return lib->readOnlyQuery(text, failure); });
    std::vector<std::map<std::string, std::string>> rows;
    for (auto& cells : r.rows) {
      std::map<std::string, std::string> row;
      // Cells are keyed by column name, so of two columns with the same name the later one is
      // kept.
      for (size_t c = 0; c < cells.size(); ++c) row[r.columns[c]] = std::move(cells[c]);
      rows.push_back(std::move(row));
    }
    return rows;
  }
  std::vector<std::string> columns(const std::string& text) {
    // Prepares the statement to learn its columns, under the same one-query rule as readOnly.
    return oneQuery([&] { return lib->prepareQuery(text, failure); });
  }

  static constexpr const char* kChannel = "vartu_cola";
  int listen() {
    return said([&] { return lib->listen(kChannel); });
  }
  bool consume() {
    return said([&] { return lib->notified(); });
  }
  void notify() {
    // Does nothing on SQLite, where a store user has to look at the queue without being called.
    if (pg) script(std::string("NOTIFY ") + kChannel);
  }

  // A transaction that rolls back unless committed.
  template <class F>
  auto inWrite(F&& f) {
    // Outside the try, because a transaction that failed to begin needs no rollback.
    beginWrite();
    try {
      // A void result cannot be held in a variable across the commit, so it has its own branch.
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        commit();
      } else {
        auto r = f();
        // Any normal return commits, also one of false or 0; only an exception undoes the work. A
        // commit that fails lands in the same catch.
        commit();
        return r;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }
};

std::string subscriptionDdl(bool postgres) {
  std::string s = kDdl;
  // The "C" collation compares text by bytes, as SQLite does by default, so names sort alike on
  // both engines.
  s = replaceAll(s, "{text}", postgres ? "TEXT COLLATE \"C\"" : "TEXT");
  s = replaceAll(s, "{int}", postgres ? "BIGINT" : "INTEGER");
  return replaceAll(s, "{blob}", postgres ? "BYTEA" : "BLOB");
}

// Returns the URI without its password and the password apart, so that the first can be shown or
// kept without the second.
std::pair<std::string, std::string> splitPassword(const std::string& uri) {
  std::string password;
  char* err = nullptr;
  if (PQconninfoOption* o = PQconninfoParse(uri.c_str(), &err)) {
    // libpq ends the option array with an entry whose keyword is null.
    for (PQconninfoOption* i = o; i->keyword; ++i)
      if (std::strcmp(i->keyword, "password") == 0 && i->val) password = i->val;
    PQconninfoFree(o);
  }
  if (err) PQfreemem(err);
  // Also the way out for a text libpq could not parse: it comes back unchanged with an empty
  // password.
  if (password.empty()) return {uri, ""};
  // user:secret@ loses ":secret"; a password=… parameter goes whole.
  std::string s = redactUri(uri);
  // The order matters: "?password=***&x=1" must become "?x=1", and trying the bare "?password=***"
  // first would take the question mark too.
  for (const char* key : {"?password=***&", "&password=***", "?password=***"}) {
    size_t p = s.find(key);
    if (p == std::string::npos) continue;
    s.replace(p, std::strlen(key), std::string(key)[0] == '?' && std::string(key).back() == '&' ? "?" : "");
    break;
  }
  return {s, password};
}

std::vector<std::string> criteriaLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of Windows line ends, which would otherwise become part
    // of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) out.push_back(line);
  }
  return out;
}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which only this file
// has.
Store::~Store() = default;

// Opens the target and makes the tables if they are missing, so a Store that is returned can be
// used at once. Any failure throws StoreError.
std::unique_ptr<Store> Store::open(const std::string& target) {
  auto impl = std::make_unique<Impl>();
  impl->pg = isPostgresUri(target);
  // Added before the library is opened, so that errors raised later through failure name the base.
  impl->failure += " " + (impl->pg ? redactUri(target) : target);
  if (impl->pg) {
    // The store's tables are its own: the report tables' version, which
    // the library checks for reports, is no concern of it.
    impl->lib = Impl::said(
        [&] { return std::make_unique<PostgresLibrary>(target, PostgresLibrary::Opening::Replacing); });
  } else {
    // A mistyped path gets its own message before the library is asked to open it.
    if (!std::filesystem::exists(target)) throw StoreError("no existe la base de datos " + target);
    try {
      // Workers and the reports they run meet on one file: a write waits
      // its turn longer than a report's read would.
      impl->lib = std::make_unique<SqliteLibrary>(target, SqliteLibrary::Opening::Existing, 30000);
    } catch (const DataError& e) {
      throw StoreError("No se pudo abrir la base de datos " + target + ": " + e.fileError);
    }
  }
  // Several workers starting at once make the tables once.
  if (impl->postgres()) {
    impl->inWrite([&] {
      // The lock lasts until the transaction ends. A second process waits here and then finds the
      // tables made; this works only while each uses the same number.
      impl->script("SELECT pg_advisory_xact_lock(7402715)");
      impl->script(subscriptionDdl(true));
      impl->script(kRetired);
    });
  } else {
    // BEGIN IMMEDIATE already keeps other writers out, so no further lock is needed.
    impl->inWrite([&] {
      impl->script(subscriptionDdl(false));
      impl->script(kRetired);
    });
  }
  return std::unique_ptr<Store>(new Store(std::move(impl)));
}

bool Store::postgres() const { return impl_->postgres(); }

namespace {
std::vector<P> subParams(const Subscription& s) {
  // One order serves both the INSERT and the UPDATE; the name comes last because the UPDATE has it
  // in its WHERE.
  return {s.entry, s.criteria, s.events, s.destination, s.recipients, s.user, s.app, s.group,
          s.schedule.frequencyText(), s.schedule.timeText(), s.schedule.daysText(), s.schedule.zone,
          static_cast<int64_t>(s.active ? 1 : 0), s.since, s.query, static_cast<int64_t>(s.keepDays), s.name};
}
}  // namespace

void Store::add(const Subscription& s) {
  impl_->inWrite([&] {
    // Checked in the same transaction as the insert, so that a repeated name gets a readable
    // message instead of a key violation.
    if (!impl_->query("SELECT 1 FROM SUS_SUSCRIPCION WHERE NOMBRE = ?", {s.name}).empty())
      throw StoreError("ya existe la suscripción " + s.name);
    impl_->exec("INSERT INTO SUS_SUSCRIPCION (ENTRADA, CRITERIOS, EVENTOS, DESTINO, DESTINATARIOS, USUARIO, "
                "APLICACION, GRUPO, FRECUENCIA, HORA, DIAS, ZONA, ACTIVA, DESDE, CONSULTA, CONSERVAR, NOMBRE) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                subParams(s));
  });
  // After the commit, so that whoever is called can already see the new row.
  impl_->notify();
}

void Store::replace(const Subscription& s) {
  // ULTIMA is left out on purpose of the list: a changed subscription keeps its last queued due
  // time and does not queue that one again.
  long long n = impl_->exec(
      "UPDATE SUS_SUSCRIPCION SET ENTRADA = ?, CRITERIOS = ?, EVENTOS = ?, DESTINO = ?, DESTINATARIOS = ?, "
      "USUARIO = ?, APLICACION = ?, GRUPO = ?, FRECUENCIA = ?, HORA = ?, DIAS = ?, ZONA = ?, ACTIVA = ?, DESDE = ?, "
      "CONSULTA = ?, CONSERVAR = ? WHERE NOMBRE = ?",
      subParams(s));
  if (n == 0) throw StoreError("no existe la suscripción " + s.name);
  impl_->notify();
}

std::optional<Subscription> Store::find(const std::string& name) {
  Rows r = impl_->query(std::string("SELECT ") + kSubColumns + " FROM SUS_SUSCRIPCION WHERE NOMBRE = ?", {name});
  if (r.empty()) return std::nullopt;
  return subOf(r[0]);
}

std::vector<Subscription> Store::list() {
  std::vector<Subscription> out;
  for (const Row& r : impl_->query(std::string("SELECT ") + kSubColumns + " FROM SUS_SUSCRIPCION ORDER BY NOMBRE"))
    out.push_back(subOf(r));
  return out;
}

// All three deletions stand or fall together. A worker still holding one of the runs finds no row
// to change afterwards. The result tells whether the subscription itself existed.
bool Store::remove(const std::string& name) {
  return impl_->inWrite([&] {
    impl_->exec("DELETE FROM SUS_SALIDA WHERE SUSCRIPCION = ?", {name});
    impl_->exec("DELETE FROM SUS_COLA WHERE SUSCRIPCION = ?", {name});
    return impl_->exec("DELETE FROM SUS_SUSCRIPCION WHERE NOMBRE = ?", {name}) > 0;
  });
}

// Queues at most one run for each active subscription, its latest due time: a daily one unattended
// for three days gets one run, not three. Returns how many were queued.
int Store::enqueueDue(int64_t now) {
  int added = 0;
  for (const Row& row : impl_->query(std::string("SELECT ") + kSubColumns +
                                     ", ULTIMA FROM SUS_SUSCRIPCION WHERE ACTIVA = 1 ORDER BY NOMBRE")) {
    const Subscription s = subOf(row);
    // ACTIVA = 1 is not enough: subOf switches off a row whose schedule cannot be parsed.
    if (!s.active) continue;
    const int64_t last = num(row[17]);
    // lastDue includes its lower bound, so the due time already queued is left out with last + 1.
    std::optional<int64_t> due = lastDue(s.schedule, now, std::max(s.since, last + 1));
    if (!due) continue;
    // The subscription's last due time moves first and only forward: of
    // schedulers racing for one run, one moves it and queues the run; a
    // run that expired later is not made again.
    added += impl_->inWrite([&] {
      // Zero rows means another scheduler has moved ULTIMA this far, or the subscription was
      // paused or removed since it was read.
      if (impl_->exec("UPDATE SUS_SUSCRIPCION SET ULTIMA = ? WHERE NOMBRE = ? AND ULTIMA < ? AND ACTIVA = 1",
                      {*due, s.name, *due}) == 0)
        return 0;
      return static_cast<int>(
          impl_->exec("INSERT INTO SUS_COLA (SUSCRIPCION, VENCE, PARTE, ESTADO, MENSAJE) VALUES (?, ?, 0, ?, ?) "
                      "ON CONFLICT DO NOTHING",
                      {s.name, *due, kWaiting, messageId(*due, 0)}));
    });
  }
  // One call for the whole batch, once each of its transactions has committed.
  if (added) impl_->notify();
  return added;
}

std::optional<int64_t> Store::nextDue(int64_t now) {
  std::optional<int64_t> best;
  for (const Subscription& s : list()) {
    if (!s.active) continue;
    // The subs:: is needed because this method's own name hides the function. As in nextRun, since
    // - 1 lets a run due exactly at since count.
    std::optional<int64_t> n = subs::nextDue(s.schedule, std::max(now, s.since - 1));
    if (n && (!best || *n < *best)) best = n;
  }
  return best;
}

// The runs a worker may take: waiting and not held back for a retry, or
// held by a worker whose lease ran out.
const char* const kTurn =
    "WHERE ESTADO IN ('pendiente', 'ejecutando') AND ((ESTADO = 'pendiente' AND NO_ANTES <= {now}) OR "
    "(ESTADO = 'ejecutando' AND PLAZO < {now}))";

// Gives the worker the oldest run it may have, marked as running with a lease, or nothing when
// none is ready. The loop repeats only after closing a run whose attempts are used up.
std::optional<Run> Store::take(const std::string& worker, int leaseSeconds, int maxAttempts) {
  for (;;) {
    std::optional<Run> taken;
    bool again = impl_->inWrite([&] {
      // Read in the order of SUS_COLA_VIVAS: the IN term, written as the
      // index's own, lets both engines use it despite the OR.
      Rows r = impl_->query(std::string("SELECT ") + kRunColumns + " FROM SUS_COLA " + kTurn +
                            " ORDER BY VENCE, SUSCRIPCION, PARTE LIMIT 1" + impl_->forUpdate());
      // taken is still empty, so the caller gets no run.
      if (r.empty()) return false;
      Run run = runOf(r[0]);
      const std::vector<P> key{run.subscription, static_cast<int64_t>(run.due), static_cast<int64_t>(run.part)};
      if (run.state == kRunning) {
        // Its worker went silent (stopped, killed, its machine lost).
        std::string why = "El trabajador " + run.worker + " dejó de responder y venció su plazo";
        // Attempts are counted on taking, so one that ended in a crash counts too. With a limit of
        // 3, a run lost on its third attempt is closed as failed instead of being taken a fourth
        // time.
        if (run.attempts >= maxAttempts) {
          impl_->exec("UPDATE SUS_COLA SET ESTADO = ?, FIN = {now}, MOTIVO = ? WHERE SUSCRIPCION = ? AND VENCE = ? AND PARTE = ?",
                      {kFailed, why, key[0], key[1], key[2]});
          // Commits the failure and asks for another pass, as there may be a further run to take.
          return true;
        }
        // Stored with the new attempt, so the row tells why the run was taken again.
        run.reason = why;
      }
      impl_->exec("UPDATE SUS_COLA SET ESTADO = ?, INTENTOS = INTENTOS + 1, TRABAJADOR = ?, PLAZO = {now} + ?, "
                  "INICIO = {now}, FIN = 0, MOTIVO = ? WHERE SUSCRIPCION = ? AND VENCE = ? AND PARTE = ?",
                  {kRunning, worker, static_cast<int64_t>(leaseSeconds), run.reason, key[0], key[1], key[2]});
      // Read back for the values the database set, above all the raised INTENTOS: later changes
      // must name this attempt to match the row.
      Rows now = impl_->query(std::string("SELECT ") + kRunColumns +
                                  " FROM SUS_COLA WHERE SUSCRIPCION = ? AND VENCE = ? AND PARTE = ?",
                              key);
      taken = runOf(now.at(0));
      return false;
    });
    if (!again) return taken;
  }
}

namespace {
// Every change to a run a worker holds names the holder and the attempt, so
// a worker whose lease ran out and whose run another took changes nothing.
const char* const kMine = " WHERE SUSCRIPCION = ? AND VENCE = ? AND PARTE = ? AND ESTADO = 'ejecutando' AND TRABAJADOR = ? AND INTENTOS = ?";
std::vector<P> mine(const Run& r, std::vector<P> before = {}) {
  // The five values follow those of the SET clause, in the order of the placeholders in kMine.
  before.insert(before.end(), {r.subscription, static_cast<int64_t>(r.due), static_cast<int64_t>(r.part), r.worker,
                               static_cast<int64_t>(r.attempts)});
  return before;
}
}  // namespace

// Extends the lease from the database's present time. False means the run is no longer this
// worker's. A lease that has run out can still be renewed if nobody has taken the run.
bool Store::renew(const Run& r, int leaseSeconds) {
  return impl_->exec(std::string("UPDATE SUS_COLA SET PLAZO = {now} + ?") + kMine,
                     mine(r, {static_cast<int64_t>(leaseSeconds)})) == 1;
}

// Stores the files of a run and its totals in one transaction, or nothing at all. False means that
// the run is no longer this worker's.
bool Store::storeOutputs(Run& r, const std::vector<std::string>& paths, int pages) {
  int64_t bytes = 0;
  bool ok = impl_->inWrite([&] {
    // Comes first to prove the worker still holds the run; the changed row also stays locked until
    // the commit, so no other worker takes it meanwhile.
    if (impl_->exec(std::string("UPDATE SUS_COLA SET GUARDADO = 1, PAGINAS = ?") + kMine,
                    mine(r, {static_cast<int64_t>(pages)})) != 1)
      return false;
    const std::vector<P> key{r.subscription, static_cast<int64_t>(r.due), static_cast<int64_t>(r.part)};
    // An earlier attempt may have stored its files before failing; they must not mix with these or
    // clash with their key.
    impl_->exec("DELETE FROM SUS_SALIDA WHERE SUSCRIPCION = ? AND VENCE = ? AND PARTE = ?", key);
    for (const std::string& path : paths) {
      // One copy of the file, bound where it lies.
      std::string d;
      // Opened at its end so that tellg gives the size.
      std::ifstream in(path, std::ios::binary | std::ios::ate);
      if (in) {
        d.resize(static_cast<size_t>(in.tellg()));
        in.seekg(0);
        in.read(d.data(), static_cast<std::streamsize>(d.size()));
      }
      // Covers both a file that did not open and a short read. The throw rolls back the files
      // already inserted.
      if (!in) throw StoreError("No se pudo leer la salida " + path);
      bytes += static_cast<int64_t>(d.size());
      // Only the file name is kept, without its folder, so two paths with the same name clash on
      // the primary key and undo the whole store.
      impl_->exec("INSERT INTO SUS_SALIDA (SUSCRIPCION, VENCE, PARTE, ARCHIVO, BYTES, DATOS) VALUES (?, ?, ?, ?, ?, ?)",
                  {key[0], key[1], key[2], std::filesystem::path(path).filename().string(),
                   static_cast<int64_t>(d.size()), P::ofBytes(d)});
    }
    impl_->exec("UPDATE SUS_COLA SET BYTES = ? WHERE SUSCRIPCION = ? AND VENCE = ? AND PARTE = ?",
                {bytes, key[0], key[1], key[2]});
    return true;
  });
  // The caller's run changes only after the commit, so it never claims outputs that were rolled
  // back.
  if (ok) {
    r.stored = true;
    r.pages = pages;
    r.bytes = bytes;
  }
  return ok;
}

bool Store::markMailed(Run& r) {
  // The server took the message: so it is, whoever holds the run by now (a
  // worker whose lease ran out while it mailed), and nobody mails it again.
  r.mailed = 1;
  // Unlike the other changes this does not ask who holds the run. ENVIADO = 0 keeps the first time
  // recorded, and false means it was already there. In memory mailed is just a mark, not the time.
  return impl_->exec("UPDATE SUS_COLA SET ENVIADO = {now} WHERE SUSCRIPCION = ? AND VENCE = ? AND PARTE = ? AND ENVIADO = 0",
                     {r.subscription, static_cast<int64_t>(r.due), static_cast<int64_t>(r.part)}) == 1;
}

// Ends a run as done, with the note in MOTIVO. False means another worker has it or it has already
// ended.
bool Store::finish(const Run& r, const std::string& note) {
  return impl_->exec(std::string("UPDATE SUS_COLA SET ESTADO = ?, FIN = {now}, PLAZO = 0, MOTIVO = ?") + kMine,
                     mine(r, {kDone, note})) == 1;
}

bool Store::fail(const Run& r, const std::string& reason, int maxAttempts, int retrySeconds) {
  // The attempt in progress is already counted: with a limit of 3, the first two failures go back
  // to waiting and the third is final.
  const bool last = r.attempts >= maxAttempts;
  // NO_ANTES holds the run back for retrySeconds on the database's clock. FIN is set for a retry
  // too, and take clears it.
  bool ok = impl_->exec(std::string("UPDATE SUS_COLA SET ESTADO = ?, FIN = {now}, PLAZO = 0, MOTIVO = ?, NO_ANTES = {now} + ?") + kMine,
                        mine(r, {last ? kFailed : kWaiting, reason, static_cast<int64_t>(last ? 0 : retrySeconds)})) == 1;
  if (ok && !last) impl_->notify();
  return ok;
}

// Gives a run back without spending an attempt. NO_ANTES is untouched and had passed when the run
// was taken, so another worker can have it at once.
bool Store::release(const Run& r) {
  // The WHERE compares INTENTOS before the subtraction, so the worker's attempt number still
  // matches.
  bool ok = impl_->exec(std::string("UPDATE SUS_COLA SET ESTADO = ?, INTENTOS = INTENTOS - 1, PLAZO = 0, TRABAJADOR = ''") + kMine,
                        mine(r, {kWaiting})) == 1;
  if (ok) impl_->notify();
  return ok;
}

// Ends the run as done and queues one run per row as parts 1 to n, in one transaction, so a crash
// leaves either the run alone or all its parts. Returns 0 both for no rows and for a run no longer
// held.
int Store::expand(const Run& r, const std::vector<std::pair<std::string, std::string>>& rows) {
  int added = impl_->inWrite([&] {
    // MOTIVO keeps the number of rows, so a query without rows ends as done with "0 ejecuciones".
    if (impl_->exec(std::string("UPDATE SUS_COLA SET ESTADO = ?, FIN = {now}, PLAZO = 0, MOTIVO = ?") + kMine,
                    mine(r, {kDone, std::to_string(rows.size()) + (rows.size() == 1 ? " ejecución" : " ejecuciones")})) != 1)
      return 0;
    int n = 0;
    // Row 0 becomes part 1, since part 0 is the run being split. A part already queued is left as
    // it is and not counted.
    for (size_t i = 0; i < rows.size(); ++i)
      n += static_cast<int>(impl_->exec(
          "INSERT INTO SUS_COLA (SUSCRIPCION, VENCE, PARTE, ESTADO, CRITERIOS, DESTINATARIOS, MENSAJE) "
          "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
          {r.subscription, static_cast<int64_t>(r.due), static_cast<int64_t>(i + 1), kWaiting, rows[i].first,
           rows[i].second, messageId(r.due, static_cast<int>(i + 1))}));
    return n;
  });
  if (added) impl_->notify();
  return added;
}

std::vector<std::map<std::string, std::string>> Store::queryRows(const std::string& sql) { return impl_->readOnly(sql); }
std::vector<std::string> Store::queryColumns(const std::string& sql) { return impl_->columns(sql); }

// An empty name means the runs of all subscriptions, not of one without a name.
std::vector<Run> Store::runs(const std::string& subscription) {
  std::vector<Run> out;
  Rows rows = subscription.empty()
                  ? impl_->query(std::string("SELECT ") + kRunColumns + " FROM SUS_COLA ORDER BY VENCE, SUSCRIPCION, PARTE")
                  : impl_->query(std::string("SELECT ") + kRunColumns +
                                     " FROM SUS_COLA WHERE SUSCRIPCION = ? ORDER BY VENCE, SUSCRIPCION, PARTE",
                                 {subscription});
  for (const Row& r : rows) out.push_back(runOf(r));
  return out;
}

std::optional<Run> Store::findRun(const std::string& subscription, int64_t due, int part) {
  Rows r = impl_->query(std::string("SELECT ") + kRunColumns + " FROM SUS_COLA WHERE SUSCRIPCION = ? AND VENCE = ? AND PARTE = ?",
                        {subscription, due, static_cast<int64_t>(part)});
  if (r.empty()) return std::nullopt;
  return runOf(r[0]);
}

std::vector<std::string> Store::outputNames(const std::string& subscription, int64_t due, int part) {
  std::vector<std::string> out;
  for (const Row& r : impl_->query("SELECT ARCHIVO FROM SUS_SALIDA WHERE SUSCRIPCION = ? AND VENCE = ? AND PARTE = ? ORDER BY ARCHIVO",
                                   {subscription, due, static_cast<int64_t>(part)}))
    out.push_back(r[0]);
  return out;
}

OutputFile Store::output(const std::string& subscription, int64_t due, int part, const std::string& name) {
  Rows r = impl_->query("SELECT ARCHIVO, DATOS FROM SUS_SALIDA WHERE SUSCRIPCION = ? AND VENCE = ? AND PARTE = ? AND ARCHIVO = ?",
                        {subscription, due, static_cast<int64_t>(part), name});
  // Names can be listed and then expire before the file is asked for, so a missing row is an error
  // with its own message.
  if (r.empty()) throw StoreError("la salida " + name + " ya no está en la base de datos");
  return {std::move(r[0][0]), std::move(r[0][1])};
}

// Deletes ended runs and their files once their subscription's days have passed, and returns the
// number of runs, not of files. Waiting and running ones are never touched.
int Store::expire(int64_t now) {
  // The ended runs past their subscription's kept days. No subscription
  // keeps fewer days than the fewest, so the rows are found by a range of
  // SUS_COLA_TERMINADAS, not by reading the whole history.
  Rows fewest = impl_->query("SELECT MIN(CONSERVAR) FROM SUS_SUSCRIPCION");
  // MIN over an empty table still gives one row, with a null in it, so the cell is tested as well
  // as the row.
  if (fewest.empty() || fewest[0][0].empty()) return 0;
  // With subscriptions keeping 7 and 30 days, this is 7 days ago. A run that ended 10 days ago
  // passes this bound, but goes only if its own subscription keeps 7.
  const int64_t before = now - num(fewest[0][0]) * 86400;
  const std::string old =
      " WHERE (SUSCRIPCION, VENCE, PARTE) IN (SELECT C.SUSCRIPCION, C.VENCE, C.PARTE FROM SUS_COLA C "
      "JOIN SUS_SUSCRIPCION S ON S.NOMBRE = C.SUSCRIPCION WHERE C.ESTADO IN ('hecha', 'fallida') AND C.FIN > 0 "
      "AND C.FIN < ? AND C.FIN < ? - S.CONSERVAR * 86400)";
  return impl_->inWrite([&] {
    // Files go first: the condition finds them through SUS_COLA, so deleting the runs before them
    // would leave files that no later call could find.
    impl_->exec("DELETE FROM SUS_SALIDA" + old, {before, now});
    return static_cast<int>(impl_->exec("DELETE FROM SUS_COLA" + old, {before, now}));
  });
}

int Store::listen() { return impl_->listen(); }
bool Store::consumeNotices() { return impl_->consume(); }
void Store::notify() { impl_->notify(); }

}  // namespace vartu::host::subs
