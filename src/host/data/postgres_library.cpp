#include "vartu/host/postgres_library.h"

#include "thread_connections.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "column_text.h"
#include "pg_support.h"
#include "sqlgen.h"

namespace vartu::host {

namespace {

// Rows a cursor asks the server for at a time: few round trips, and a
// batch small enough that memory does not grow with the view.
constexpr int kBatch = 2000;

constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

// Parameters as texts: the server types each from its place in the
// statement, the way the filter typed it from the compared field.
struct Params {
  std::vector<std::string> texts;
  std::vector<const char*> ptrs;
  explicit Params(const std::vector<Value>& values) : texts(values.size()) {
    for (size_t i = 0; i < values.size(); ++i) pg::valueText(values[i], texts[i]);
    for (const auto& t : texts) ptrs.push_back(t.c_str());
  }
  int count() const { return static_cast<int>(ptrs.size()); }
  const char* const* values() const { return ptrs.empty() ? nullptr : ptrs.data(); }
};

// "?1", "?" → "$1": the host writes one placeholder form for every engine.
std::string dollarPlaceholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  char quote = 0;
  int next = 1;
  for (size_t i = 0; i < sql.size(); ++i) {
    char ch = sql[i];
    if (quote) {
      if (ch == quote) quote = 0;
      out.push_back(ch);
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
      out.push_back(ch);
    } else if (ch == '?') {
      size_t j = i + 1;
      while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') ++j;
      out += "$" + (j > i + 1 ? std::string(sql.substr(i + 1, j - i - 1)) : std::to_string(next));
      ++next;
      i = j - 1;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

long long toInteger(const char* p) { return std::strtoll(p, nullptr, 10); }

// One column into one buffer value, reusing its storage, with the same
// rules as the embedded library: NULL is blank, texts lose trailing blanks,
// values that do not fit their field are coerced.
void readColumn(const PGresult* r, int row, int c, const FieldDef& f, Value& v) {
  const TypeSpec& typeSpec = f.typeSpec;
  v.type = typeSpec.type;
  bool null = PQgetisnull(r, row, c);
  const char* p = PQgetvalue(r, row, c);
  if (isText(typeSpec.type)) {
    v.number = 0;
    if (null) {
      v = typeSpec.blank();
      return;
    }
    int n = PQgetlength(r, row, c);
    v.text.assign(p, static_cast<size_t>(n));
    detail::fitText(typeSpec, v);
    return;
  }
  v.text.clear();
  if (null) {
    v.number = 0;
    return;
  }
  switch (typeSpec.type) {
    case VarType::Real: v.number = std::strtod(p, nullptr); break;
    case VarType::Decimal: v = typeSpec.coerce(Value::ofNumber(std::strtod(p, nullptr))); break;
    default: {
      Oid t = PQftype(r, c);
      long long n = t == kFloat8 || t == kFloat4 || t == kNumeric ? static_cast<long long>(std::strtod(p, nullptr))
                                                                   : toInteger(p);
      bool fits = typeSpec.type == VarType::Byte    ? (n >= 0 && n <= 255)
                  : typeSpec.type == VarType::Short ? (n >= -32768 && n <= 32767)
                                                : (n >= INT32_MIN && n <= INT32_MAX);
      v.number = static_cast<double>(n);
      if (!fits) v = typeSpec.coerce(v);
    }
  }
}

void readTable(const PGresult* r, int row, int& c, TableId id) {
  auto& buf = buffer(id);
  const auto& fields = table(id).fields;
  for (size_t i = 0; i < fields.size(); ++i) readColumn(r, row, c++, fields[i], buf[i]);
}

Value readLoose(const PGresult* r, int row, int c) {
  if (PQgetisnull(r, row, c)) return Value::ofText("");
  const char* p = PQgetvalue(r, row, c);
  switch (PQftype(r, c)) {
    case kInt2:
    case kInt4:
    case kInt8: return Value::ofNumber(static_cast<double>(toInteger(p)), VarType::Long);
    case kBool: return Value::ofNumber(p[0] == 't' ? 1 : 0, VarType::Long);
    case kFloat4:
    case kFloat8:
    case kNumeric: return Value::ofNumber(std::strtod(p, nullptr), VarType::Real);
    default: return Value::ofText(std::string(p, static_cast<size_t>(PQgetlength(r, row, c))));
  }
}

}  // namespace

struct PostgresLibrary::Connection {
  pg::Conn conn;
  std::unordered_map<std::string, std::string> prepared;  // statement → its name on this connection
  std::unordered_map<int, std::string> fetches;           // by key
  std::vector<int> opens = std::vector<int>(tables().size(), 0);
  std::vector<char> checked = std::vector<char>(tables().size(), 0);
  int cursors = 0;        // cursors alive on this connection
  bool ownTxn = false;    // the transaction they live in is ours
  long long cursorSeq = 0;

  // A cursor's next batch asked for ahead of time: whatever else wants the
  // connection first takes that answer off it for the cursor.
  struct Ahead {
    virtual ~Ahead() = default;
    virtual void settle() = 0;
  };
  Ahead* ahead = nullptr;

  void settle() {
    if (Ahead* a = std::exchange(ahead, nullptr)) a->settle();
  }

  PGconn* get() {
    if (!conn) throw DataError("Base de datos cerrada", "");
    settle();
    return conn.get();
  }

  // After a lost connection, a thread with nothing streaming gets a new one
  // at its next use; its statements are prepared again.
  void revive() {
    if (!conn || PQstatus(conn.get()) == CONNECTION_OK || cursors > 0) return;
    PQreset(conn.get());
    prepared.clear();
    fetches.clear();
    std::fill(checked.begin(), checked.end(), 0);
    ownTxn = false;
  }

  const std::string& prepare(const std::string& sql, int nParams) {
    auto it = prepared.find(sql);
    if (it != prepared.end()) return it->second;
    std::string name = "v" + std::to_string(prepared.size() + 1);
    pg::check(get(), PQprepare(get(), name.c_str(), sql.c_str(), nParams, nullptr), "Consulta no válida");
    return prepared.emplace(sql, std::move(name)).first->second;
  }

  pg::Result run(const std::string& sql, const std::vector<Value>& params, const std::string& text) {
    const std::string& name = prepare(sql, static_cast<int>(params.size()));
    Params p(params);
    return pg::check(get(), PQexecPrepared(get(), name.c_str(), p.count(), p.values(), nullptr, nullptr, 0), text);
  }

  // A statement that may be refused while cursors stream: inside their
  // transaction it runs under a savepoint, so that a refusal does not abort them.
  pg::Result guarded(const std::string& sql, const std::vector<Value>& params, const std::string& text) {
    bool inTxn = PQtransactionStatus(get()) == PQTRANS_INTRANS;
    if (!inTxn) {
      Params p(params);
      return pg::check(get(), PQexecParams(get(), sql.c_str(), p.count(), nullptr, p.values(), nullptr, nullptr, 0),
                       text);
    }
    pg::exec(get(), "SAVEPOINT vartu_guard", text);
    Params p(params);
    PGresult* raw = PQexecParams(get(), sql.c_str(), p.count(), nullptr, p.values(), nullptr, nullptr, 0);
    ExecStatusType s = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
      std::string err = pg::errorText(get(), raw);
      PQclear(raw);
      if (PQstatus(get()) == CONNECTION_OK) PQclear(PQexec(get(), "ROLLBACK TO SAVEPOINT vartu_guard"));
      throw DataError(text, err);
    }
    pg::exec(get(), "RELEASE SAVEPOINT vartu_guard", text);
    return pg::Result(raw);
  }

  void beginCursor() {
    if (cursors == 0 && PQtransactionStatus(get()) == PQTRANS_IDLE) {
      pg::exec(get(), "BEGIN", "No se puede leer la base de datos");
      ownTxn = true;
    }
    ++cursors;
  }

  void endCursor() {
    settle();
    if (--cursors > 0 || !ownTxn) return;
    ownTxn = false;
    // COMMIT also ends a transaction that a failure aborted.
    if (conn && PQstatus(conn.get()) == CONNECTION_OK) PQclear(PQexec(conn.get(), "COMMIT"));
  }
};

struct PostgresLibrary::Shared {
  std::string uri;
  std::string target;
  mutable std::mutex m;
  std::vector<std::shared_ptr<Connection>> all;

  void release(const std::shared_ptr<Connection>& c) {
    std::lock_guard l(m);
    c->conn.reset();
    all.erase(std::remove(all.begin(), all.end(), c), all.end());
  }
};

namespace {

thread_local detail::ThreadConnections<PostgresLibrary::Shared, PostgresLibrary::Connection> threadConnections;

// Rows come through a server-side cursor, kBatch at a time. As soon as a
// full batch arrives the next one is asked for, so that the server reads it
// while the report works on this one; another statement on the connection
// first takes that answer off it.
class PgCursor final : public Cursor, PostgresLibrary::Connection::Ahead {
 public:
  PgCursor(std::shared_ptr<PostgresLibrary::Connection> c, std::string name, ViewTables t)
      : conn_(std::move(c)), name_(std::move(name)), tables_(std::move(t)),
        fetch_("FETCH FORWARD " + std::to_string(kBatch) + " FROM " + name_) {}
  ~PgCursor() override {
    conn_->settle();  // this cursor's batch asked ahead, or another's: the connection must be free to CLOSE
    batch_.reset();
    aheadResult_.reset();
    if (conn_->conn && PQstatus(conn_->conn.get()) == CONNECTION_OK && !done_)
      PQclear(PQexec(conn_->conn.get(), ("CLOSE " + name_).c_str()));
    conn_->endCursor();
  }
  bool next() override {
    if (done_) return false;
    if (row_ >= rows_) {
      batch_.reset();
      try {
        const std::string text = "Error al leer la tabla " + table(tables_.front()).prefix;
        if (conn_->ahead == this) conn_->settle();
        if (asked_) {
          asked_ = false;
          batch_ = pg::check(conn_->conn.get(), aheadResult_.release(), text);
        } else {
          batch_ = pg::exec(conn_->get(), fetch_, text);
        }
      } catch (...) {
        done_ = true;
        throw;
      }
      rows_ = PQntuples(batch_.get());
      row_ = 0;
      if (rows_ == 0) {
        done_ = true;
        batch_.reset();
        PQclear(PQexec(conn_->get(), ("CLOSE " + name_).c_str()));
        return false;
      }
      // A short batch is the last one: nothing more to ask for.
      if (rows_ == kBatch && conn_->ahead == nullptr && PQsendQuery(conn_->conn.get(), fetch_.c_str()) == 1) {
        conn_->ahead = this;
        asked_ = true;
      }
    }
    int c = 0;
    for (TableId id : tables_) readTable(batch_.get(), row_, c, id);
    ++row_;
    return true;
  }

 private:
  // Takes the answer to the batch asked for ahead off the connection; a
  // failure is kept for next() to report.
  void settle() override {
    PGconn* c = conn_->conn.get();
    aheadResult_.reset();
    while (PGresult* r = PQgetResult(c)) {
      if (!aheadResult_) aheadResult_.reset(r);
      else PQclear(r);
    }
  }

  std::shared_ptr<PostgresLibrary::Connection> conn_;
  std::string name_;
  ViewTables tables_;
  std::string fetch_;
  pg::Result batch_;
  pg::Result aheadResult_;  // the batch asked for ahead, once settled
  bool asked_ = false;      // a batch was asked for ahead
  int row_ = 0, rows_ = 0;
  bool done_ = false;
};

std::unique_ptr<Cursor> makeCursor(const std::shared_ptr<PostgresLibrary::Connection>& c, const sqlgen::Query& q) {
  std::string name = "vartu_c" + std::to_string(++c->cursorSeq);
  c->beginCursor();
  try {
    c->guarded("DECLARE " + name + " NO SCROLL CURSOR FOR " + q.sql, q.params,
               "No se puede leer la tabla " + table(q.tables.front()).prefix);
  } catch (...) {
    c->endCursor();
    throw;
  }
  return std::make_unique<PgCursor>(c, std::move(name), q.tables);
}

}  // namespace

PostgresLibrary::PostgresLibrary(std::string uri) : shared_(std::make_shared<Shared>()) {
  shared_->target = redactUri(uri);
  shared_->uri = std::move(uri);
  connection();
  // Earlier versions created quoted upper-case names, which plain SQL and
  // this version no longer reach: say so rather than "relation does not exist".
  auto names = query("SELECT to_regclass('public.\"SEG_ACCESO\"') IS NOT NULL, to_regclass('public.seg_acceso') IS NOT NULL");
  if (!names.empty() && names[0][0].number != 0 && names[0][1].number == 0)
    throw DataError("La base de datos " + shared_->target + " tiene las tablas de una versión anterior, con nombres en mayúsculas",
                    "renómbrelas en minúsculas, columnas incluidas (ALTER TABLE \"TCO\" RENAME TO tco), o créela de nuevo con vartu demo-db");
}

PostgresLibrary::~PostgresLibrary() {
  std::lock_guard l(shared_->m);
  for (auto& c : shared_->all) c->conn.reset();
  shared_->all.clear();
}

const std::string& PostgresLibrary::target() const { return shared_->target; }

std::shared_ptr<PostgresLibrary::Connection> PostgresLibrary::connection() const {
  if (auto c = threadConnections.find(shared_)) {
    c->revive();
    return c;
  }
  auto c = std::make_shared<Connection>();
  c->conn = pg::connect(shared_->uri);
  threadConnections.add(shared_, c);
  return c;
}

int PostgresLibrary::connectionCount() const {
  std::lock_guard l(shared_->m);
  return static_cast<int>(shared_->all.size());
}

void PostgresLibrary::open(TableId id, bool related) {
  auto c = connection();
  for (TableId t : withRelated(id, related)) {
    size_t i = static_cast<size_t>(t);
    if (c->checked[i]) continue;
    c->guarded(sqlgen::probe(t, SqlDialect::Postgres), {}, "No se puede abrir la tabla " + table(t).prefix);
    c->checked[i] = 1;
  }
  ++c->opens[static_cast<size_t>(id)];
}

void PostgresLibrary::close(TableId id) {
  int& n = connection()->opens[static_cast<size_t>(id)];
  if (n > 0) --n;
}

int PostgresLibrary::openCount(TableId id) const { return connection()->opens[static_cast<size_t>(id)]; }

bool PostgresLibrary::fetch(KeyRef key) {
  auto c = connection();
  int slot = (static_cast<int>(key.table) << 8) | key.index;
  auto it = c->fetches.find(slot);
  if (it == c->fetches.end()) it = c->fetches.emplace(slot, sqlgen::fetchSelect(key, SqlDialect::Postgres).sql).first;
  const auto& buf = buffer(key.table);
  std::vector<Value> params;
  for (int f : key.def().fields) params.push_back(buf[static_cast<size_t>(f)]);
  pg::Result r = c->run(it->second, params, "Error al leer la tabla " + table(key.table).prefix);
  if (PQntuples(r.get()) == 0) return false;
  int col = 0;
  readTable(r.get(), 0, col, key.table);
  return true;
}

std::unique_ptr<Cursor> PostgresLibrary::view(const ViewSpec& viewSpec) {
  sqlgen::Query q = sqlgen::viewSelect(viewSpec, SqlDialect::Postgres);  // refuses before the server
  return makeCursor(connection(), q);
}

std::unique_ptr<Cursor> PostgresLibrary::sql(TableId id, std::string_view statement) {
  sqlgen::Query q = sqlgen::statementSelect(id, statement, SqlDialect::Postgres);
  return makeCursor(connection(), q);
}

std::pair<Value, Value> PostgresLibrary::range(const ViewSpec& viewSpec, FieldRef field) {
  sqlgen::Query q = sqlgen::rangeSelect(viewSpec, field, SqlDialect::Postgres);
  auto c = connection();
  pg::Result r = c->guarded(q.sql, q.params, "No se puede leer la tabla " + table(viewSpec.primary).prefix);
  std::pair<Value, Value> out{field.def().typeSpec.blank(), field.def().typeSpec.blank()};
  if (PQntuples(r.get()) > 0) {
    readColumn(r.get(), 0, 0, field.def(), out.first);
    readColumn(r.get(), 0, 1, field.def(), out.second);
  }
  return out;
}

std::vector<std::vector<Value>> PostgresLibrary::query(std::string_view sqlText, const std::vector<Value>& params) {
  auto c = connection();
  pg::Result r = c->run(dollarPlaceholders(sqlText), params, "Error en la consulta");
  int rows = PQntuples(r.get()), cols = PQnfields(r.get());
  std::vector<std::vector<Value>> out(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    out[static_cast<size_t>(i)].reserve(static_cast<size_t>(cols));
    for (int k = 0; k < cols; ++k) out[static_cast<size_t>(i)].push_back(readLoose(r.get(), i, k));
  }
  return out;
}

long long PostgresLibrary::execute(std::string_view sqlText, const std::vector<Value>& params) {
  auto c = connection();
  std::string sql = dollarPlaceholders(sqlText);
  pg::Result r = params.empty() ? pg::exec(c->get(), sql, "Error en la sentencia")
                                : c->run(sql, params, "Error en la sentencia");
  const char* n = PQcmdTuples(r.get());
  return n && *n ? std::atoll(n) : 0;
}

void PostgresLibrary::createSchema() {
  auto c = connection();
  pg::exec(c->get(), "BEGIN;\n" + sqlgen::ddl(SqlDialect::Postgres) + "COMMIT;", "No se pudo crear el esquema");
}

void PostgresLibrary::importFrom(DataLibrary& source) {
  auto c = connection();
  PGconn* conn = c->get();
  pg::exec(conn, "BEGIN", "No se pudieron cargar las tablas");
  try {
    pg::recreateTables(conn);
    pg::CopyWriter w(conn);
    std::vector<Value> cells;
    for (const auto& t : tables()) {
      if (t.prefix != t.sqlName) continue;
      ViewSpec viewSpec{.primary = t.id};
      auto cur = source.view(viewSpec);
      const auto& buf = buffer(t.id);
      while (cur->next()) {
        cells.assign(buf.begin(), buf.end());
        w.row(t.id, cells);
      }
      w.flush();
    }
    pg::exec(conn, sqlgen::ddlIndexes(SqlDialect::Postgres) + "COMMIT;", "No se pudieron cargar las tablas");
  } catch (...) {
    if (PQstatus(conn) == CONNECTION_OK) PQclear(PQexec(conn, "ROLLBACK"));
    throw;
  }
  // The tables were made again: what this thread knew of them is gone.
  c->prepared.clear();
  c->fetches.clear();
  std::fill(c->checked.begin(), c->checked.end(), 0);
  PQclear(PQexec(conn, "DEALLOCATE ALL"));
  PQclear(PQexec(conn, "ANALYZE"));
}

}  // namespace vartu::host
