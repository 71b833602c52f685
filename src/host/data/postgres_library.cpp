#include "vartu/host/postgres_library.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "driver.h"
#include "pg_support.h"
#include "sqlgen.h"

namespace vartu::host {

namespace {

// Rows a cursor asks the server for at a time: few round trips, and a
// batch small enough that memory does not grow with the view.
constexpr int kBatch = 2000;

constexpr Oid kBool = 16, kBytea = 17, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700,
              kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kNumeric = 1700;

// A column of a result sent in the binary format: bytes as they are
// stored, numbers in network order.
uint64_t bigEndian(const char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
long long binaryInteger(const char* p, Oid type) {
  switch (type) {
    case kBool: return p[0] ? 1 : 0;
    case kInt2: return static_cast<int16_t>(bigEndian(p, 2));
    case kInt4: return static_cast<int32_t>(bigEndian(p, 4));
    default: return static_cast<long long>(bigEndian(p, 8));
  }
}
double binaryReal(const char* p, Oid type) {
  if (type == kFloat4) {
    const auto bits = static_cast<uint32_t>(bigEndian(p, 4));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  if (type == kFloat8) {
    const uint64_t bits = bigEndian(p, 8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  return static_cast<double>(binaryInteger(p, type));
}
// The types a result with bytes among its columns may also hold: it comes
// whole in the binary format, which the library reads for these.
bool readsBinary(Oid type) {
  switch (type) {
    case kBool: case kBytea: case kName: case kInt8: case kInt2: case kInt4: case kText: case kFloat4:
    case kFloat8: case kBpchar: case kVarchar: return true;
    default: return false;
  }
}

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

// A row of a result as the library reads it.
class PgRow final : public driver::Row {
 public:
  PgRow(const PGresult* r, int row) : r_(r), row_(row) {}
  driver::Held held(int c) const override {
    if (PQgetisnull(r_, row_, c)) return driver::Held::Null;
    switch (PQftype(r_, c)) {
      case kInt2:
      case kInt4:
      case kInt8:
      case kBool: return driver::Held::Integer;
      case kFloat4:
      case kFloat8:
      case kNumeric: return driver::Held::Real;
      default: return driver::Held::Text;
    }
  }
  std::string_view text(int c) const override {
    if (PQfformat(r_, c) == 1) {
      const Oid type = PQftype(r_, c);
      if (type == kBool) return PQgetvalue(r_, row_, c)[0] ? "t" : "f";
      if (type == kInt2 || type == kInt4 || type == kInt8) {
        scratch_ = std::to_string(integer(c));
        return scratch_;
      }
      if (type == kFloat4 || type == kFloat8) {
        char b[40];
        std::snprintf(b, sizeof b, "%.17g", real(c));
        scratch_ = b;
        return scratch_;
      }
    }
    return raw(c);
  }
  // A binary result's numbers as text, like the other engine's.
  std::string_view bytes(int c) const override { return PQftype(r_, c) == kBytea ? raw(c) : text(c); }
  long long integer(int c) const override {
    const char* p = PQgetvalue(r_, row_, c);
    if (PQfformat(r_, c) == 1) {
      const Oid type = PQftype(r_, c);
      return type == kFloat4 || type == kFloat8 ? static_cast<long long>(binaryReal(p, type)) : binaryInteger(p, type);
    }
    switch (PQftype(r_, c)) {
      case kBool: return p[0] == 't' ? 1 : 0;
      case kFloat4:
      case kFloat8:
      case kNumeric: return static_cast<long long>(std::strtod(p, nullptr));
      default: return toInteger(p);
    }
  }
  double real(int c) const override {
    if (PQfformat(r_, c) == 1) return binaryReal(PQgetvalue(r_, row_, c), PQftype(r_, c));
    return std::strtod(PQgetvalue(r_, row_, c), nullptr);
  }
  int columns() const override { return PQnfields(r_); }
  void at(int row) { row_ = row; }

 private:
  std::string_view raw(int c) const {
    return {PQgetvalue(r_, row_, c), static_cast<size_t>(PQgetlength(r_, row_, c))};
  }

  const PGresult* r_;
  int row_;
  mutable std::string scratch_;  // a binary number's text, until the next
};

// The rows of a result the server sent whole.
class ResultRows final : public driver::Rows {
 public:
  explicit ResultRows(pg::Result r) : r_(std::move(r)), row_(r_.get(), 0), rows_(PQntuples(r_.get())) {}
  const driver::Row* next() override {
    if (next_ >= rows_) return nullptr;
    row_.at(next_++);
    return &row_;
  }
  int columns() const override { return PQnfields(r_.get()); }
  std::string name(int c) const override { return PQfname(r_.get(), c); }

 private:
  pg::Result r_;
  PgRow row_;
  int rows_, next_ = 0;
};

class PgConnection;

class PgConnection final : public driver::Connection {
 public:
  pg::Conn conn;
  struct Prepared {
    std::string name;     // on this connection
    bool binary = false;  // its rows hold bytes: they come in the binary format
    bool described = false;  // `binary` is known
  };
  std::unordered_map<std::string, Prepared> prepared;  // by statement
  std::vector<std::string> channels;                   // listened on
  long long lastChanges = 0;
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

  const Prepared& prepare(const std::string& sql, int nParams, const std::string& failure = "Consulta no válida",
                          bool described = false) {
    auto it = prepared.find(sql);
    if (it != prepared.end() && (it->second.described || !described)) return it->second;
    if (it == prepared.end()) {
      Prepared fresh{"v" + std::to_string(prepared.size() + 1)};
      pg::check(get(), PQprepare(get(), fresh.name.c_str(), sql.c_str(), nParams, nullptr), failure);
      it = prepared.emplace(sql, std::move(fresh)).first;
    }
    Prepared& p = it->second;
    if (described) {
      p.described = true;
      // Rows with bytes come in the binary format, which the library
      // reads for the few types listed; any other beside them is refused.
      pg::Result d = pg::check(get(), PQdescribePrepared(get(), p.name.c_str()), failure);
      for (int c = 0; c < PQnfields(d.get()); ++c) p.binary = p.binary || PQftype(d.get(), c) == kBytea;
      for (int c = 0; p.binary && c < PQnfields(d.get()); ++c)
        if (!readsBinary(PQftype(d.get(), c))) {
          p.described = false;
          throw DataError(failure, std::string("la columna ") + PQfname(d.get(), c) +
                                       " es de un tipo que no se lee junto a datos binarios");
        }
    }
    return p;
  }

  pg::Result runPrepared(const std::string& sql, const std::vector<Value>& params, const std::string& text) {
    const std::string& name = prepare(sql, static_cast<int>(params.size())).name;
    Params p(params);
    return pg::check(get(), PQexecPrepared(get(), name.c_str(), p.count(), p.values(), nullptr, nullptr, 0), text);
  }

  void noteChanges(const pg::Result& r) {
    const char* n = PQcmdTuples(r.get());
    lastChanges = n && *n ? std::atoll(n) : 0;
  }

  // One statement prepared unnamed, in a savepoint when a transaction is
  // open (a refusal would end it otherwise): `check` reads its description.
  template <class F>
  void describeUnnamed(const std::string& sql, const std::string& failure, F&& check) {
    const bool inTxn = PQtransactionStatus(get()) == PQTRANS_INTRANS;
    if (inTxn) pg::exec(get(), "SAVEPOINT vartu_guard", failure);
    try {
      pg::check(get(), PQprepare(get(), "", sql.c_str(), 0, nullptr), failure);
      pg::Result d = pg::check(get(), PQdescribePrepared(get(), ""), failure);
      check(d.get());
    } catch (...) {
      if (inTxn && PQstatus(get()) == CONNECTION_OK) PQclear(PQexec(get(), "ROLLBACK TO SAVEPOINT vartu_guard"));
      throw;
    }
    if (inTxn) pg::exec(get(), "RELEASE SAVEPOINT vartu_guard", failure);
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

  // driver::Connection
  void close() override { conn.reset(); }
  bool revive() override {
    // One that listens is not made again behind its caller, who waits on
    // its socket: its statements fail, and the caller connects anew.
    if (!conn || PQstatus(conn.get()) == CONNECTION_OK || cursors > 0 || !channels.empty()) return false;
    PQreset(conn.get());
    prepared.clear();
    ownTxn = false;
    return true;
  }
  void probe(const std::string& sql, const std::string& failure) override { guarded(sql, {}, failure); }
  std::unique_ptr<driver::Rows> run(const std::string& sql, const std::vector<Value>& params,
                                    const std::string& failure) override {
    return std::make_unique<ResultRows>(runPrepared(sql, params, failure));
  }
  std::unique_ptr<driver::Rows> once(const std::string& sql, const std::vector<Value>& params,
                                     const std::string& failure, const std::string&) override {
    return std::make_unique<ResultRows>(guarded(sql, params, failure));
  }
  std::unique_ptr<Cursor> cursor(const sqlgen::Query& q) override;
  long long execute(const std::string& sql, const std::vector<Value>& params) override {
    pg::Result r = params.empty() ? pg::exec(get(), sql, "Error en la sentencia")
                                  : runPrepared(sql, params, "Error en la sentencia");
    noteChanges(r);
    return lastChanges;
  }
  std::unique_ptr<driver::Rows> statement(const std::string& sql, const std::vector<Param>& params,
                                          const std::string& failure) override {
    const Prepared& prep = prepare(sql, static_cast<int>(params.size()), failure, true);
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    std::vector<int> lengths(params.size()), formats(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      const Param& p = params[i];
      if (p.isBytes) {
        values[i] = p.bytes.empty() ? "" : p.bytes.data();
        lengths[i] = static_cast<int>(p.bytes.size());
        formats[i] = 1;
      } else {
        pg::valueText(p.value, texts[i]);
        values[i] = texts[i].c_str();
      }
    }
    pg::Result r = pg::check(get(),
                             PQexecPrepared(get(), prep.name.c_str(), static_cast<int>(params.size()),
                                            values.empty() ? nullptr : values.data(),
                                            lengths.empty() ? nullptr : lengths.data(),
                                            formats.empty() ? nullptr : formats.data(), prep.binary ? 1 : 0),
                             failure);
    noteChanges(r);
    return std::make_unique<ResultRows>(std::move(r));
  }
  long long changes() override { return lastChanges; }
  std::vector<std::string> prepareQuery(const std::string& sql, const std::string& failure) override {
    // Prepared, never run, as written (so that its own mistakes are said in
    // its own terms) and then as a subquery, where the server refuses
    // anything but a query: a DELETE, a second statement, a WITH that
    // changes rows.
    std::string q = sql;
    q.erase(q.find_last_not_of(" \t\r\n;") + 1);
    std::vector<std::string> names;
    describeUnnamed(q, failure, [&](const PGresult* d) {
      for (int c = 0; c < PQnfields(d); ++c) names.emplace_back(PQfname(d, c));
    });
    if (names.empty()) throw DataError(failure, kNotOneQuery);
    try {
      describeUnnamed("SELECT * FROM (" + q + "\n) AS consulta", failure, [](const PGresult*) {});
    } catch (const DataError&) {
      throw DataError(failure, kNotOneQuery);
    }
    return names;
  }
  std::unique_ptr<driver::Rows> readOnly(const std::string& sql, const std::string& failure) override {
    if (PQtransactionStatus(get()) != PQTRANS_IDLE)
      throw DataError(failure, "una consulta de solo lectura no se ejecuta dentro de otra transacción");
    // A read-only transaction refuses anything that would change a row;
    // the extended protocol refuses a second statement.
    pg::exec(get(), "BEGIN READ ONLY", failure);
    try {
      pg::Result r = pg::check(get(), PQexecParams(get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0), failure);
      pg::exec(get(), "COMMIT", failure);
      return std::make_unique<ResultRows>(std::move(r));
    } catch (...) {
      if (PQstatus(get()) == CONNECTION_OK) PQclear(PQexec(get(), "ROLLBACK"));
      throw;
    }
  }
  int listen(const std::string& channel) override {
    pg::exec(get(), "LISTEN " + quoted(channel), "No se pudo esperar avisos de la base de datos");
    if (std::find(channels.begin(), channels.end(), channel) == channels.end()) channels.push_back(channel);
    return PQsocket(get());
  }
  bool notified() override {
    PGconn* c = get();
    PQconsumeInput(c);
    bool any = false;
    while (PGnotify* n = PQnotifies(c)) {
      PQfreemem(n);
      any = true;
    }
    return any;
  }
  static std::string quoted(const std::string& name) {
    std::string q = "\"";
    for (char ch : name) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return q + "\"";
  }
  void script(const std::string& sql, const std::string& failure) override { pg::exec(get(), sql, failure); }
  std::unique_ptr<RowWriter> writer() override;
  std::string hostSql(std::string_view sql) const override { return dollarPlaceholders(sql); }
};

// Rows come through a server-side cursor, kBatch at a time. As soon as a
// full batch arrives the next one is asked for, so that the server reads it
// while the report works on this one; another statement on the connection
// first takes that answer off it.
class PgCursor final : public Cursor, PgConnection::Ahead {
 public:
  PgCursor(std::shared_ptr<PgConnection> c, std::string name, ViewTables t)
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
    if (done_ || refused_) return false;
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
    try {
      driver::readIntoBuffers(PgRow(batch_.get(), row_), tables_);
    } catch (...) {
      refused_ = true;  // a value its field cannot hold ends the view; the cursor is closed when it goes
      throw;
    }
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

  std::shared_ptr<PgConnection> conn_;
  std::string name_;
  ViewTables tables_;
  std::string fetch_;
  pg::Result batch_;
  pg::Result aheadResult_;  // the batch asked for ahead, once settled
  bool asked_ = false;      // a batch was asked for ahead
  int row_ = 0, rows_ = 0;
  bool done_ = false;
  bool refused_ = false;  // a row read could not be held
};

std::unique_ptr<Cursor> makeCursor(const std::shared_ptr<PgConnection>& c, const sqlgen::Query& q) {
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


// The library's state of one server: where it is, and how it is named in messages.
class PgDriver final : public driver::Driver {
 public:
  explicit PgDriver(std::string uri) : uri_(std::move(uri)) {}
  std::shared_ptr<driver::Connection> connect() override {
    auto c = std::make_shared<PgConnection>();
    c->conn = pg::connect(uri_);
    return c;
  }
  SqlDialect dialect() const override { return SqlDialect::Postgres; }

 private:
  std::string uri_;
};

// Rows sent through COPY in its text format, buffered per table and sent
// in large pieces, in the caller's transaction. Cells are coerced to their
// fields' types; cells left out are blank or zero.
class CopyRowWriter final : public RowWriter {
 public:
  explicit CopyRowWriter(std::shared_ptr<PgConnection> c) : conn_(std::move(c)) {}
  void row(TableId id, const std::vector<Value>& cells) override {
    const TableDef& t = table(id);
    if (cells.size() > t.fields.size()) throw std::logic_error("too many cells for " + t.prefix);
    std::string& b = buffers_[static_cast<size_t>(id)];
    for (size_t i = 0; i < t.fields.size(); ++i) {
      const TypeSpec& typeSpec = t.fields[i].typeSpec;
      Value v = i < cells.size() ? typeSpec.coerce(cells[i]) : typeSpec.blank();
      if (!isText(typeSpec.type) && typeSpec.type != VarType::Real && typeSpec.type != VarType::Decimal)
        v.number = std::trunc(v.number);
      pg::valueText(v, cell_);
      if (i) b.push_back('\t');
      for (char ch : cell_) {
        switch (ch) {
          case '\\': b += "\\\\"; break;
          case '\t': b += "\\t"; break;
          case '\n': b += "\\n"; break;
          case '\r': b += "\\r"; break;
          default: b.push_back(ch);
        }
      }
    }
    b.push_back('\n');
    if (b.size() >= (4u << 20)) flush(id);
  }
  void finish() override {
    for (size_t i = 0; i < buffers_.size(); ++i) flush(static_cast<TableId>(i));
  }

 private:
  void flush(TableId id) {
    std::string& b = buffers_[static_cast<size_t>(id)];
    if (b.empty()) return;
    const TableDef& t = table(id);
    const std::string what = "No se pudieron cargar las filas de " + t.prefix;
    std::string cols;
    for (size_t i = 0; i < t.fields.size(); ++i)
      cols += (i ? "," : "") + sqlgen::ident(t.fields[i].name, SqlDialect::Postgres);
    PGconn* c = conn_->get();
    pg::exec(c, "COPY " + sqlgen::ident(t.sqlName, SqlDialect::Postgres) + " (" + cols + ") FROM STDIN", what);
    if (PQputCopyData(c, b.data(), static_cast<int>(b.size())) != 1 || PQputCopyEnd(c, nullptr) != 1)
      throw DataError(what, pg::errorText(c));
    b.clear();
    // The COPY's own outcome, then the end of the command.
    pg::Result r = pg::check(c, PQgetResult(c), what);
    while (PGresult* more = PQgetResult(c)) PQclear(more);
  }

  std::shared_ptr<PgConnection> conn_;
  std::vector<std::string> buffers_ = std::vector<std::string>(static_cast<size_t>(TableId::Count));
  std::string cell_;
};

std::unique_ptr<RowWriter> PgConnection::writer() {
  return std::make_unique<CopyRowWriter>(std::static_pointer_cast<PgConnection>(shared_from_this()));
}

std::unique_ptr<Cursor> PgConnection::cursor(const sqlgen::Query& q) {
  return makeCursor(std::static_pointer_cast<PgConnection>(shared_from_this()), q);
}
}  // namespace

PostgresLibrary::PostgresLibrary(std::string uri, Opening opening)
    : SqlLibrary(std::make_shared<PgDriver>(uri)), target_(redactUri(uri)) {
  if (opening == Opening::Replacing) return;
  // Earlier versions created quoted upper-case names, which plain SQL and
  // this version no longer reach: say so rather than "relation does not exist".
  auto names = query("SELECT to_regclass('public.\"SEG_ACCESO\"') IS NOT NULL, to_regclass('public.seg_acceso') IS NOT NULL");
  if (!names.empty() && names[0][0].number != 0 && names[0][1].number == 0)
    throw DataError("La base de datos " + target_ + " tiene las tablas de una versión anterior, con nombres en mayúsculas",
                    "renómbrelas en minúsculas, columnas incluidas (ALTER TABLE \"TCO\" RENAME TO tco), o créela de nuevo con vartu demo-db");
}

PostgresLibrary::~PostgresLibrary() = default;

const std::string& PostgresLibrary::target() const { return target_; }

void PostgresLibrary::importFrom(DataLibrary& source) {
  const std::string failure = "No se pudieron cargar las tablas";
  inTransaction(
      [&] {
        recreateTables(failure);
        std::unique_ptr<RowWriter> w = rowWriter();
        std::vector<Value> cells;
        for (const auto& t : tables()) {
          if (t.prefix != t.sqlName) continue;
          ViewSpec viewSpec{.primary = t.id};
          auto cur = source.view(viewSpec);
          const auto& buf = buffer(t.id);
          while (cur->next()) {
            cells.assign(buf.begin(), buf.end());
            w->row(t.id, cells);
          }
          w->finish();
        }
        runScript(sqlgen::ddlIndexes(SqlDialect::Postgres), failure);
      },
      failure);
  // The tables were made again: the statements prepared on them go.
  auto& c = static_cast<PgConnection&>(link());
  c.prepared.clear();
  PGconn* conn = c.get();
  PQclear(PQexec(conn, "DEALLOCATE ALL"));
  PQclear(PQexec(conn, "ANALYZE"));
}

}  // namespace vartu::host
