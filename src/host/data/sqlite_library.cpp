#include "vartu/host/sqlite_library.h"

#include "thread_connections.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <unordered_map>

#include "column_text.h"
#include "sqlgen.h"
#include "sqlite_reason.h"

namespace vartu::host {

namespace {

[[noreturn]] void fail(sqlite3* db, const std::string& text) {
  throw DataError(text, db ? sqliteReason(db, sqlite3_errcode(db)) : "sin conexión");
}

void bindValue(sqlite3* db, sqlite3_stmt* st, int i, const Value& v) {
  int rc;
  switch (v.type) {
    case VarType::String:
    case VarType::CString:
      rc = sqlite3_bind_text(st, i, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
      break;
    case VarType::Real:
    case VarType::Decimal: rc = sqlite3_bind_double(st, i, v.number); break;
    default:
      rc = v.number == std::trunc(v.number) && std::fabs(v.number) < 9.2e18
               ? sqlite3_bind_int64(st, i, static_cast<sqlite3_int64>(v.number))
               : sqlite3_bind_double(st, i, v.number);
  }
  if (rc != SQLITE_OK) fail(db, "No se pudo preparar la consulta");
}

void bindAll(sqlite3* db, sqlite3_stmt* st, const std::vector<Value>& params) {
  if (sqlite3_bind_parameter_count(st) != static_cast<int>(params.size()))
    throw DataError("Consulta no válida", "el número de parámetros no coincide");
  for (size_t i = 0; i < params.size(); ++i) bindValue(db, st, static_cast<int>(i) + 1, params[i]);
}

// One column into one buffer value, reusing the value's storage: a view
// over a million rows allocates nothing per row once its texts have grown.
void readColumn(sqlite3_stmt* st, int c, const FieldDef& f, Value& v) {
  const TypeSpec& typeSpec = f.typeSpec;
  v.type = typeSpec.type;
  bool null = sqlite3_column_type(st, c) == SQLITE_NULL;
  if (isText(typeSpec.type)) {
    v.number = 0;
    if (null) {
      v = typeSpec.blank();
      return;
    }
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    int n = sqlite3_column_bytes(st, c);
    v.text.assign(p ? p : "", static_cast<size_t>(n));
    detail::fitText(typeSpec, v);
    return;
  }
  v.text.clear();
  if (null) {
    v.number = 0;
    return;
  }
  switch (typeSpec.type) {
    case VarType::Real: v.number = sqlite3_column_double(st, c); break;
    case VarType::Decimal: v = typeSpec.coerce(Value::ofNumber(sqlite3_column_double(st, c))); break;
    default: {
      sqlite3_int64 n = sqlite3_column_int64(st, c);
      bool fits = typeSpec.type == VarType::Byte    ? (n >= 0 && n <= 255)
                  : typeSpec.type == VarType::Short ? (n >= -32768 && n <= 32767)
                                                : (n >= INT32_MIN && n <= INT32_MAX);
      v.number = static_cast<double>(n);
      if (!fits) v = typeSpec.coerce(v);
    }
  }
}

void readTable(sqlite3_stmt* st, int& c, TableId id, Value* out) {
  const auto& fields = table(id).fields;
  for (size_t i = 0; i < fields.size(); ++i) readColumn(st, c++, fields[i], out[i]);
}

// How a base is opened. A base on a disk that takes no writes (a
// read-only mount) is read as it stands: reports only read. One in WAL mode
// there whose shared-memory file cannot be made is opened as immutable,
// which is true of it while nothing can write to that disk.
enum class Access { ReadWrite, ReadOnly, Immutable };

bool onReadOnlyDisk(const std::string& path) {
  struct statvfs st{};
  return statvfs(path.c_str(), &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
}

// "file:" and the path, with what a URI would read otherwise escaped.
std::string immutableUri(const std::string& path) {
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20) {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      uri += b;
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?immutable=1";
}

// The switch to WAL takes the base for itself an instant; runs that open
// a fresh base together wait their turn for it instead of failing.
int switchToWal(sqlite3* db) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (unsigned attempt = 0;; ++attempt) {
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    const int primary = rc & 0xff;
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || std::chrono::steady_clock::now() > until) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + (attempt * 7 + static_cast<unsigned>(getpid())) % 20));
  }
}

sqlite3* openAs(const std::string& path, Access access, std::string& reason) {
  sqlite3* db = nullptr;
  const std::string name = access == Access::Immutable ? immutableUri(path) : path;
  const int flags = (access == Access::ReadWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                    (access == Access::Immutable ? SQLITE_OPEN_URI : 0) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_extended_result_codes(db, 1);
    // WAL lets reports read while another connection writes; LIKE compares
    // bytes, as every other text comparison does.
    // A small bounded page cache and no memory map: a mapped database counts
    // in the process's memory as a long scan touches it, and a report's
    // memory must stay flat however large the table.
    rc = sqlite3_exec(db, "PRAGMA case_sensitive_like=ON; PRAGMA cache_size=-4096; PRAGMA mmap_size=0;", nullptr,
                      nullptr, nullptr);
    if (rc == SQLITE_OK && access == Access::ReadWrite) rc = switchToWal(db);
    // A read-only open reads nothing yet: the schema is read here, so that
    // a base it cannot read fails now.
    if (rc == SQLITE_OK && access != Access::ReadWrite)
      rc = sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return db;
  }
  reason = sqliteReason(db, rc);
  sqlite3_close_v2(db);
  return nullptr;
}

// A connection with the library's settings, opened the way the first one
// was (`access`), or the way that works on a read-only disk. Throws DataError.
sqlite3* openConnection(const std::string& path, std::atomic<int>& access) {
  std::string reason;
  for (auto a = static_cast<Access>(access.load());; a = static_cast<Access>(static_cast<int>(a) + 1)) {
    if (sqlite3* db = openAs(path, a, reason)) {
      access = static_cast<int>(a);
      return db;
    }
    if (a == Access::Immutable || !onReadOnlyDisk(path)) break;
    // Immutable, the base would be read without the changes its WAL file
    // still holds.
    struct stat wal{};
    if (a == Access::ReadOnly && ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) break;
  }
  // The system's reason there (a shared-memory file that "does not
  // exist") would mislead: the disk is the reason.
  struct stat wal{};
  if (onReadOnlyDisk(path))
    reason = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0
                 ? "está en un disco de solo lectura con cambios en su archivo -wal, que no se leen sin escribir a su "
                   "lado: cópiela a un disco donde se pueda escribir"
                 : "está en un disco de solo lectura y no se puede leer así (" + reason + ")";
  throw DataError("No se puede abrir la base de datos " + path, reason);
}

Value readLoose(sqlite3_stmt* st, int c) {
  switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER: return Value::ofNumber(static_cast<double>(sqlite3_column_int64(st, c)), VarType::Long);
    case SQLITE_FLOAT: return Value::ofNumber(sqlite3_column_double(st, c), VarType::Real);
    case SQLITE_NULL: return Value::ofText("");
    default: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      return Value::ofText(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, c))));
    }
  }
}

}  // namespace

struct SqliteLibrary::Connection {
  sqlite3* db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache;  // statements used again and again
  std::vector<int> opens = std::vector<int>(tables().size(), 0);
  std::vector<char> checked = std::vector<char>(tables().size(), 0);
  std::unordered_map<int, sqlite3_stmt*> fetches;  // by key; owned by `cache`

  void close() {
    for (auto& [sql, st] : cache) sqlite3_finalize(st);
    cache.clear();
    fetches.clear();
    // close_v2: a cursor still alive keeps the handle until it is destroyed.
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }

  sqlite3_stmt* cached(const std::string& sql) {
    if (!db) throw DataError("Base de datos cerrada", "");
    auto it = cache.find(sql);
    if (it != cache.end()) {
      sqlite3_reset(it->second);
      sqlite3_clear_bindings(it->second);
      return it->second;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                           nullptr) != SQLITE_OK)
      fail(db, "Consulta no válida");
    cache.emplace(sql, st);
    return st;
  }
};

struct SqliteLibrary::Shared {
  std::string path;
  std::atomic<int> access{0};  // Access: how the first connection could open the base
  bool readAhead = false;  // a file database in WAL mode: readers never hold a writer back
  mutable std::mutex m;
  std::vector<std::shared_ptr<Connection>> all;
  std::vector<sqlite3*> idleReaders;  // cursors' own connections, kept for the next cursor

  ~Shared() {
    for (sqlite3* db : idleReaders) sqlite3_close_v2(db);
  }

  void release(const std::shared_ptr<Connection>& c) {
    std::lock_guard l(m);
    c->close();
    all.erase(std::remove(all.begin(), all.end(), c), all.end());
  }

  // A connection for a cursor: an idle one (its schema already read), or a
  // new one. Throws DataError.
  sqlite3* takeReader() {
    {
      std::lock_guard l(m);
      if (!idleReaders.empty()) {
        sqlite3* db = idleReaders.back();
        idleReaders.pop_back();
        return db;
      }
    }
    return openConnection(path, access);
  }
  void giveBack(sqlite3* db) {
    std::lock_guard l(m);
    if (idleReaders.size() < kIdleReaders) {
      idleReaders.push_back(db);
      return;
    }
    sqlite3_close_v2(db);
  }
  static constexpr size_t kIdleReaders = 4;
};

namespace {

thread_local detail::ThreadConnections<SqliteLibrary::Shared, SqliteLibrary::Connection> threadConnections;

// One step of a cursor's statement; a row goes into the calling thread's
// buffers. Answers the step's result code.
int stepIntoBuffers(sqlite3_stmt* st, const ViewTables& tables) {
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    int c = 0;
    for (TableId id : tables) readTable(st, c, id, buffer(id).data());
  }
  return rc;
}

// Rows on the thread's own connection, one step at a time: for a database
// that cannot be read beside it (in memory, not in WAL mode) and inside a
// transaction the thread has open, whose rows only its connection sees.
class SqliteCursor final : public Cursor {
 public:
  SqliteCursor(std::shared_ptr<SqliteLibrary::Connection> c, sqlite3_stmt* st, ViewTables t)
      : conn_(std::move(c)), st_(st), tables_(std::move(t)) {}
  ~SqliteCursor() override { sqlite3_finalize(st_); }
  bool next() override {
    if (done_) return false;
    const int rc = stepIntoBuffers(st_, tables_);
    if (rc == SQLITE_ROW) return true;
    done_ = true;
    if (rc != SQLITE_DONE) throw DataError("Error al leer la tabla " + table(tables_.front()).prefix,
                                           sqliteReason(sqlite3_db_handle(st_), rc));
    return false;
  }

 private:
  std::shared_ptr<SqliteLibrary::Connection> conn_;
  sqlite3_stmt* st_;
  ViewTables tables_;
  bool done_ = false;
};

// A long view reads ahead. The cursor has a connection of its own; its
// first rows are read on the calling thread, and past them a thread of the
// cursor's own steps the statement and converts the rows into batches,
// while the calling thread works on the rows before: the query and the
// report's work overlap. Short views (a lookup, a crew's members) never
// start a thread. At most kBatches batches wait, so memory stays flat.
// next() swaps a row's records with the calling thread's buffers, which
// every reader reaches through buffer() afresh.
class ReadAheadCursor final : public Cursor {
 public:
  ReadAheadCursor(std::shared_ptr<SqliteLibrary::Shared> owner, sqlite3* db, sqlite3_stmt* st, ViewTables t)
      : owner_(std::move(owner)), db_(db), st_(st), tables_(std::move(t)) {
    // Checked between steps of the statement: a long sort stops at once
    // when the cursor is dropped.
    sqlite3_progress_handler(db_, 1000, [](void* self) { return static_cast<ReadAheadCursor*>(self)->stopping_.load() ? 1 : 0; }, this);
  }
  ~ReadAheadCursor() override {
    stopping_ = true;
    {
      std::lock_guard l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (reader_.joinable()) reader_.join();
    sqlite3_finalize(st_);
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    owner_->giveBack(db_);
  }

  bool next() override {
    if (!reader_.joinable()) {
      if (done_) return false;
      if (direct_ == kDirectRows) {
        reader_ = std::thread([this] { read(); });
      } else {
        const int rc = stepIntoBuffers(st_, tables_);
        if (rc == SQLITE_ROW) {
          ++direct_;
          return true;
        }
        done_ = true;
        if (rc != SQLITE_DONE) throw readError();
        return false;
      }
    }
    if (pos_ == current_.rows) {
      std::unique_lock l(m_);
      if (!current_.records.empty()) free_.push_back(std::move(current_));
      current_ = Batch{};
      pos_ = 0;
      cv_.notify_all();
      cv_.wait(l, [&] { return !full_.empty() || finished_; });
      if (full_.empty()) {
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return false;
      }
      current_ = std::move(full_.front());
      full_.pop_front();
      cv_.notify_all();
    }
    std::vector<Value>* row = current_.records.data() + pos_ * tables_.size();
    for (TableId id : tables_) std::swap(buffer(id), *row++);
    ++pos_;
    return true;
  }

 private:
  static constexpr size_t kDirectRows = 256, kRows = 128, kBatches = 8;
  struct Batch {
    std::vector<std::vector<Value>> records;  // rows × tables, each a table's fields
    size_t rows = 0;
  };

  DataError readError() const {
    return DataError("Error al leer la tabla " + table(tables_.front()).prefix, sqliteReason(db_, sqlite3_errcode(db_)));
  }

  void read() {
    try {
      for (;;) {
        Batch b;
        {
          std::unique_lock l(m_);
          cv_.wait(l, [&] { return stop_ || full_.size() < kBatches; });
          if (stop_) return;
          if (!free_.empty()) {
            b = std::move(free_.back());
            free_.pop_back();
          }
        }
        if (b.records.empty()) {
          b.records.resize(kRows * tables_.size());
          for (size_t r = 0; r < kRows; ++r)
            for (size_t t = 0; t < tables_.size(); ++t)
              b.records[r * tables_.size() + t].resize(table(tables_[t]).fields.size());
        }
        b.rows = 0;
        int rc = SQLITE_ROW;
        while (b.rows < kRows && (rc = sqlite3_step(st_)) == SQLITE_ROW) {
          std::vector<Value>* row = b.records.data() + b.rows * tables_.size();
          int c = 0;
          for (TableId id : tables_) readTable(st_, c, id, (row++)->data());
          ++b.rows;
        }
        std::lock_guard l(m_);
        if (b.rows > 0) full_.push_back(std::move(b));
        if (rc != SQLITE_ROW) {
          if (rc != SQLITE_DONE && !stop_) error_ = std::make_exception_ptr(readError());
          finished_ = true;
        }
        cv_.notify_all();
        if (finished_) return;
      }
    } catch (...) {
      std::lock_guard l(m_);
      error_ = std::current_exception();
      finished_ = true;
      cv_.notify_all();
    }
  }

  std::shared_ptr<SqliteLibrary::Shared> owner_;
  sqlite3* db_;
  sqlite3_stmt* st_;
  ViewTables tables_;
  size_t direct_ = 0;  // rows read on the calling thread
  bool done_ = false;
  Batch current_;
  size_t pos_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Batch> full_;
  std::vector<Batch> free_;
  bool stop_ = false, finished_ = false;
  std::exception_ptr error_;
  std::thread reader_;  // started past the first rows
};

sqlite3_stmt* prepare(sqlite3* db, const sqlgen::Query& q) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, q.sql.c_str(), static_cast<int>(q.sql.size()), &st, nullptr) != SQLITE_OK)
    fail(db, "No se puede leer la tabla " + table(q.tables.front()).prefix);
  try {
    bindAll(db, st, q.params);
  } catch (...) {
    sqlite3_finalize(st);
    throw;
  }
  return st;
}

// The statement is prepared and bound here, so that a missing table or a
// bad value is an error of the call itself.
std::unique_ptr<Cursor> makeCursor(const std::shared_ptr<SqliteLibrary::Connection>& c,
                                   const std::shared_ptr<SqliteLibrary::Shared>& shared, const sqlgen::Query& q) {
  if (!c->db) throw DataError("Base de datos cerrada", "");
  if (!shared->readAhead || sqlite3_get_autocommit(c->db) == 0)
    return std::make_unique<SqliteCursor>(c, prepare(c->db, q), q.tables);
  sqlite3* db = shared->takeReader();
  try {
    return std::make_unique<ReadAheadCursor>(shared, db, prepare(db, q), q.tables);
  } catch (...) {
    shared->giveBack(db);
    throw;
  }
}

}  // namespace

SqliteLibrary::SqliteLibrary(std::string path) : shared_(std::make_shared<Shared>()) {
  shared_->path = std::move(path);
  // Views read ahead on connections of their own only where those see the
  // same database and never hold back a writer of this process: a file in
  // WAL mode.
  const char* file = sqlite3_db_filename(connection()->db, "main");
  const auto mode = query("PRAGMA journal_mode");
  shared_->readAhead = file && *file && !mode.empty() && !mode[0].empty() && mode[0][0].asText() == "wal";
}

SqliteLibrary::~SqliteLibrary() {
  std::lock_guard l(shared_->m);
  for (auto& c : shared_->all) c->close();
  shared_->all.clear();
}

const std::string& SqliteLibrary::path() const { return shared_->path; }

std::shared_ptr<SqliteLibrary::Connection> SqliteLibrary::connection() const {
  if (auto c = threadConnections.find(shared_)) return c;
  auto c = std::make_shared<Connection>();
  c->db = openConnection(shared_->path, shared_->access);
  threadConnections.add(shared_, c);
  return c;
}

void SqliteLibrary::open(TableId id, bool related) {
  auto c = connection();
  // Each table is probed once per connection for its columns.
  for (TableId t : withRelated(id, related)) {
    size_t i = static_cast<size_t>(t);
    if (c->checked[i]) continue;
    std::string sql = sqlgen::probe(t, SqlDialect::Sqlite);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c->db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
      fail(c->db, "No se puede abrir la tabla " + table(t).prefix);
    sqlite3_finalize(st);
    c->checked[i] = 1;
  }
  ++c->opens[static_cast<size_t>(id)];
}

void SqliteLibrary::close(TableId id) {
  auto c = connection();
  int& n = c->opens[static_cast<size_t>(id)];
  if (n > 0) --n;
}

int SqliteLibrary::openCount(TableId id) const { return connection()->opens[static_cast<size_t>(id)]; }

int SqliteLibrary::connectionCount() const {
  std::lock_guard l(shared_->m);
  return static_cast<int>(shared_->all.size());
}

bool SqliteLibrary::fetch(KeyRef key) {
  auto c = connection();
  sqlite3_stmt*& st = c->fetches[(static_cast<int>(key.table) << 8) | key.index];
  if (!st) st = c->cached(sqlgen::fetchSelect(key, SqlDialect::Sqlite).sql);
  const auto& buf = buffer(key.table);
  const auto& fields = key.def().fields;
  for (size_t i = 0; i < fields.size(); ++i)
    bindValue(c->db, st, static_cast<int>(i) + 1, buf[static_cast<size_t>(fields[i])]);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    int col = 0;
    readTable(st, col, key.table, buffer(key.table).data());
    sqlite3_reset(st);
    return true;
  }
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) fail(c->db, "Error al leer la tabla " + table(key.table).prefix);
  return false;
}

std::unique_ptr<Cursor> SqliteLibrary::view(const ViewSpec& viewSpec) {
  sqlgen::Query q = sqlgen::viewSelect(viewSpec, SqlDialect::Sqlite);  // refuses before the database
  return makeCursor(connection(), shared_, q);
}

std::unique_ptr<Cursor> SqliteLibrary::sql(TableId id, std::string_view statement) {
  sqlgen::Query q = sqlgen::statementSelect(id, statement, SqlDialect::Sqlite);
  return makeCursor(connection(), shared_, q);
}

std::pair<Value, Value> SqliteLibrary::range(const ViewSpec& viewSpec, FieldRef field) {
  sqlgen::Query q = sqlgen::rangeSelect(viewSpec, field, SqlDialect::Sqlite);
  auto c = connection();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(c->db, q.sql.c_str(), static_cast<int>(q.sql.size()), &st, nullptr) != SQLITE_OK)
    fail(c->db, "No se puede leer la tabla " + table(viewSpec.primary).prefix);
  std::pair<Value, Value> out{field.def().typeSpec.blank(), field.def().typeSpec.blank()};
  try {
    bindAll(c->db, st, q.params);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      readColumn(st, 0, field.def(), out.first);
      readColumn(st, 1, field.def(), out.second);
    } else if (rc != SQLITE_DONE) {
      fail(c->db, "Error al leer la tabla " + table(viewSpec.primary).prefix);
    }
  } catch (...) {
    sqlite3_finalize(st);
    throw;
  }
  sqlite3_finalize(st);
  return out;
}

std::vector<std::vector<Value>> SqliteLibrary::query(std::string_view sqlText, const std::vector<Value>& params) {
  auto c = connection();
  sqlite3_stmt* st = c->cached(std::string(sqlText));
  std::vector<std::vector<Value>> rows;
  bindAll(c->db, st, params);
  int n = sqlite3_column_count(st);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<Value> row;
    row.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) row.push_back(readLoose(st, i));
    rows.push_back(std::move(row));
  }
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) fail(c->db, "Error en la consulta");
  return rows;
}

long long SqliteLibrary::execute(std::string_view sqlText, const std::vector<Value>& params) {
  auto c = connection();
  sqlite3_stmt* st = c->cached(std::string(sqlText));
  bindAll(c->db, st, params);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) fail(c->db, "Error en la sentencia");
  return sqlite3_changes64(c->db);
}

}  // namespace vartu::host
