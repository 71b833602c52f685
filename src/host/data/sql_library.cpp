/*
 * Runs a host program's table and query operations over SQL, with one driver connection per
 * calling thread. Public calls that reach the database go through connection(), which finds or
 * opens the thread's link and drops its cached knowledge when the link had to be revived. SQL for
 * views, keyed fetches and schema comes from sqlgen, while text supplied by callers goes to the
 * link, in several methods after hostSql. Rows come back either into the thread's table buffers,
 * as loose values, or as plain strings. Open counts, probed tables and fetch statements belong to
 * a connection, so one thread's open() doesn't show in another's openCount().
 */
#include "vartu/host/sql_library.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "driver.h"
#include "thread_connections.h"

namespace vartu::host {

RowWriter::~RowWriter() = default;

void driver::refuseNumber(TableId t, const FieldDef& f, double n, const std::string& written) {
  const std::string& prefix = table(t).prefix;
  throw DataError("Error al leer la tabla " + prefix, numberRefusal(f.typeSpec, prefix + ":" + f.name, n, written));
}

// NaN stands in for the number, since the text gave none; the original text is passed along for
// the message. When numberRefusal returns nothing for this type, a general message is used
// instead.
void driver::refuseText(TableId t, const FieldDef& f, std::string_view text) {
  const std::string& prefix = table(t).prefix;
  const std::string name = prefix + ":" + f.name;
  // What the field admits, as a number it could not hold would say it.
  std::string said = numberRefusal(f.typeSpec, name, std::nan(""), std::string(text));
  if (said.empty()) said = "el valor " + std::string(text) + " no cabe en " + name + ", que admite números";
  throw DataError("Error al leer la tabla " + prefix, said);
}

// The whole text must be one finite number: "12.5" passes, while "12.5x", " 12", "inf" and empty
// text fail. After a false return d may still have been written, as with "12.5x", which leaves
// 12.5 in it.
bool driver::spelledNumber(std::string_view text, double& d) {
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, d);
  return ec == std::errc() && at == end && std::isfinite(d);
}

// Real fields take the number unchecked. For the others an empty refusal means that it fits, so
// the check passes no name or text and the full message is built only when refuseNumber throws.
void driver::readNumber(double d, TableId t, const FieldDef& f, Value& v) {
  const TypeSpec& typeSpec = f.typeSpec;
  if (typeSpec.type == VarType::Real) {
    v.number = d;
    return;
  }
  if (!numberRefusal(typeSpec, {}, d, {}).empty()) refuseNumber(t, f, d, Value::ofNumber(d).asText());
  if (typeSpec.type == VarType::Decimal) v = typeSpec.coerce(Value::ofNumber(d));  // its decimals rounded to the field's
  else v.number = d;
}

// What one thread knows through its link. Both vectors are indexed by TableId.
struct SqlLibrary::Connection {
  std::shared_ptr<driver::Connection> link;
  std::vector<int> opens = std::vector<int>(tables().size(), 0);
  std::vector<char> checked = std::vector<char>(tables().size(), 0);
  std::unordered_map<int, std::string> fetches;  // by key: its statement

  // Leaves opens alone: a revived link or recreated tables call for new probes and statements, but
  // the program's tables still count as open.
  void forget() {
    fetches.clear();
    std::fill(checked.begin(), checked.end(), 0);
  }
};

// State common to all threads of one library. m guards the list of connections, and release()
// takes it itself, so it must not be called with m held.
struct SqlLibrary::Shared {
  std::shared_ptr<driver::Driver> driver;
  mutable std::mutex m;
  std::vector<std::shared_ptr<Connection>> all;

  void release(const std::shared_ptr<Connection>& c) {
    std::lock_guard l(m);
    c->link->close();
    all.erase(std::remove(all.begin(), all.end(), c), all.end());
  }
};

namespace {
// Each thread has its own cache, which is looked up by a library's Shared, so one thread can work
// with several libraries.
thread_local detail::ThreadConnections<SqlLibrary::Shared, SqlLibrary::Connection> threadConnections;
}  // namespace

SqlLibrary::SqlLibrary(std::shared_ptr<driver::Driver> d) : shared_(std::make_shared<Shared>()) {
  shared_->driver = std::move(d);
  // Connects the constructing thread at once instead of at its first operation.
  connection();
}

SqlLibrary::~SqlLibrary() {
  std::lock_guard l(shared_->m);
  // Links are closed explicitly because clearing the list only drops its own references; a
  // thread's cache may still hold the Connection.
  for (auto& c : shared_->all) c->link->close();
  shared_->all.clear();
}

std::shared_ptr<SqlLibrary::Connection> SqlLibrary::connection() const {
  if (auto c = threadConnections.find(shared_)) {
    if (c->link->revive()) c->forget();
    return c;
  }
  auto c = std::make_shared<Connection>();
  c->link = shared_->driver->connect();
  threadConnections.add(shared_, c);
  return c;
}

driver::Connection& SqlLibrary::link() const { return *connection()->link; }

void SqlLibrary::forgetTables() const { connection()->forget(); }

SqlDialect SqlLibrary::dialect() const { return shared_->driver->dialect(); }

int SqlLibrary::connectionCount() const {
  std::lock_guard l(shared_->m);
  return static_cast<int>(shared_->all.size());
}

void SqlLibrary::open(TableId id, bool related) {
  auto c = connection();
  // Each table is probed once per connection for its columns.
  for (TableId t : withRelated(id, related)) {
    size_t i = static_cast<size_t>(t);
    if (c->checked[i]) continue;
    c->link->probe(sqlgen::probe(t, dialect()), "No se puede abrir la tabla " + table(t).prefix);
    // Marked only after the probe returns, so a probe that throws is repeated at the next open,
    // and the open count stays as it was.
    c->checked[i] = 1;
  }
  // Related tables are probed but not counted; only id is.
  ++c->opens[static_cast<size_t>(id)];
}

void SqlLibrary::close(TableId id) {
  int& n = connection()->opens[static_cast<size_t>(id)];
  // Surplus closes are ignored, so the count never goes below zero.
  if (n > 0) --n;
}

int SqlLibrary::openCount(TableId id) const { return connection()->opens[static_cast<size_t>(id)]; }

// The key's field values are read from the thread's buffer and the row found is written over that
// same buffer. With no row it returns false before writing anything there.
bool SqlLibrary::fetch(KeyRef key) {
  auto c = connection();
  // Table and key index packed into one number: table 3 with index 2 gives 3 * 256 + 2 = 770.
  // Slots stay distinct as long as an index is below 256.
  const int slot = (static_cast<int>(key.table) << 8) | key.index;
  auto it = c->fetches.find(slot);
  if (it == c->fetches.end()) it = c->fetches.emplace(slot, sqlgen::fetchSelect(key, dialect()).sql).first;
  const auto& buf = buffer(key.table);
  std::vector<Value> params;
  params.reserve(key.def().fields.size());
  for (int f : key.def().fields) params.push_back(buf[static_cast<size_t>(f)]);
  auto rows = c->link->run(it->second, params, "Error al leer la tabla " + table(key.table).prefix);
  const driver::Row* row = rows->next();
  if (!row) return false;
  int col = 0;
  driver::readTable(*row, col, key.table, buffer(key.table).data());
  return true;
}

std::unique_ptr<Cursor> SqlLibrary::view(const ViewSpec& viewSpec) {
  sqlgen::Query q = sqlgen::viewSelect(viewSpec, dialect());  // refuses before the database
  return connection()->link->cursor(q);
}

std::unique_ptr<Cursor> SqlLibrary::sql(TableId id, std::string_view statement) {
  sqlgen::Query q = sqlgen::statementSelect(id, statement, dialect());
  return connection()->link->cursor(q);
}

std::pair<Value, Value> SqlLibrary::range(const ViewSpec& viewSpec, FieldRef field) {
  sqlgen::Query q = sqlgen::rangeSelect(viewSpec, field, dialect());
  auto c = connection();
  const std::string& prefix = table(viewSpec.primary).prefix;
  auto rows = c->link->once(q.sql, q.params, "No se puede leer la tabla " + prefix, "Error al leer la tabla " + prefix);
  // Both ends start as the field's blank value, which is what the caller gets if no row comes
  // back.
  std::pair<Value, Value> out{field.def().typeSpec.blank(), field.def().typeSpec.blank()};
  if (const driver::Row* row = rows->next()) {
    driver::readColumn(*row, 0, field.table, field.def(), out.first);
    driver::readColumn(*row, 1, field.table, field.def(), out.second);
  }
  return out;
}

std::vector<std::vector<Value>> SqlLibrary::query(std::string_view sqlText, const std::vector<Value>& params) {
  auto c = connection();
  auto rows = c->link->run(c->link->hostSql(sqlText), params, "Error en la consulta");
  std::vector<std::vector<Value>> out;
  while (const driver::Row* row = rows->next()) {
    std::vector<Value> values;
    values.reserve(static_cast<size_t>(row->columns()));
    for (int i = 0; i < row->columns(); ++i) values.push_back(driver::readLoose(*row, i));
    out.push_back(std::move(values));
  }
  return out;
}

void SqlLibrary::createSchema() {
  inTransaction([&] { link().script(sqlgen::ddl(dialect()), "No se pudo crear el esquema"); },
                "No se pudo crear el esquema");
}

void SqlLibrary::recreateTables(const std::string& failure) {
  std::string sql;
  // Only tables whose prefix equals their SQL name are dropped. The drops precede the new
  // definitions in one script.
  for (const auto& t : tables())
    if (t.prefix == t.sqlName) sql += "DROP TABLE IF EXISTS " + sqlgen::ident(t.sqlName, dialect()) + ";\n";
  link().script(sql + sqlgen::ddlTables(dialect()), failure);
  // What this thread knew of the old tables is gone.
  forgetTables();
}

// The work must run on the calling thread, since link() gives another thread a different
// connection, outside this transaction. BEGIN stands before the try, so its failure triggers no
// rollback, whereas a failed COMMIT does.
void SqlLibrary::inTransaction(const std::function<void()>& work, const std::string& failure) {
  driver::Connection& c = link();
  c.script("BEGIN", failure);
  try {
    work();
    c.script("COMMIT", failure);
  } catch (...) {
    // A connection lost on the way has no transaction left to end.
    try {
      c.script("ROLLBACK", failure);
    } catch (const DataError&) {
    }
    // Passes on the first error; a DataError from the rollback has been swallowed so that it can't
    // replace it.
    throw;
  }
}

void SqlLibrary::runScript(const std::string& sql, const std::string& failure) { link().script(sql, failure); }

std::unique_ptr<RowWriter> SqlLibrary::rowWriter() { return link().writer(); }

namespace {
// Column names are taken before any row, so an empty result still has them. NULL becomes an empty
// string and can't be told from empty text. Cells are copies and outlive the row.
NamedRows named(driver::Rows& rows) {
  NamedRows out;
  for (int c = 0; c < rows.columns(); ++c) out.columns.push_back(rows.name(c));
  while (const driver::Row* row = rows.next()) {
    std::vector<std::string>& cells = out.rows.emplace_back();
    cells.reserve(static_cast<size_t>(row->columns()));
    for (int c = 0; c < row->columns(); ++c) {
      std::string_view b;
      if (row->held(c) != driver::Held::Null) b = row->bytes(c);
      cells.emplace_back(b);
    }
  }
  return out;
}
}  // namespace

NamedRows SqlLibrary::statement(std::string_view sqlText, const std::vector<Param>& params, const std::string& failure) {
  auto c = connection();
  return named(*c->link->statement(c->link->hostSql(sqlText), params, failure));
}

long long SqlLibrary::change(std::string_view sqlText, const std::vector<Param>& params, const std::string& failure) {
  auto c = connection();
  auto rows = c->link->statement(c->link->hostSql(sqlText), params, failure);
  // Steps through any rows the statement returns, so that it has run to its end before changes()
  // is read.
  while (rows->next()) {
  }
  return c->link->changes();
}

std::vector<std::string> SqlLibrary::prepareQuery(std::string_view sqlText, const std::string& failure) {
  return link().prepareQuery(std::string(sqlText), failure);
}

// The text goes to the link as given, without the hostSql step that statement() applies.
NamedRows SqlLibrary::readOnlyQuery(std::string_view sqlText, const std::string& failure) {
  return named(*link().readOnly(std::string(sqlText), failure));
}

int SqlLibrary::listen(const std::string& channel) { return link().listen(channel); }

// Asks the calling thread's link, so it belongs on the same thread as the listen() call.
bool SqlLibrary::notified() { return link().notified(); }

long long SqlLibrary::execute(std::string_view sqlText, const std::vector<Value>& params) {
  auto c = connection();
  return c->link->execute(c->link->hostSql(sqlText), params);
}

}  // namespace vartu::host
