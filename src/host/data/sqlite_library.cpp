#include "vartu/host/sqlite_library.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <unordered_map>

#include "driver.h"
#include "sqlgen.h"
#include "sqlite_reason.h"
#include "vartu/runtime/parallel.h"
#include "vartu/runtime/pipeline.h"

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

// Bytes are bound where they lie (SQLITE_STATIC): the statement is stepped
// and its bindings cleared before the call that bound them returns.
void bindAll(sqlite3* db, sqlite3_stmt* st, const std::vector<Param>& params) {
  if (sqlite3_bind_parameter_count(st) != static_cast<int>(params.size()))
    throw DataError("Consulta no válida", "el número de parámetros no coincide");
  for (size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    const int n = static_cast<int>(i) + 1;
    if (!p.isBytes) {
      bindValue(db, st, n, p.value);
    } else if (sqlite3_bind_blob64(st, n, p.bytes.empty() ? "" : p.bytes.data(), p.bytes.size(), SQLITE_STATIC) !=
               SQLITE_OK) {
      fail(db, "No se pudo preparar la consulta");
    }
  }
}

// A statement's current row as the library reads it.
class StmtRow final : public driver::Row {
 public:
  explicit StmtRow(sqlite3_stmt* st) : st_(st) {}
  driver::Held held(int c) const override {
    switch (sqlite3_column_type(st_, c)) {
      case SQLITE_NULL: return driver::Held::Null;
      case SQLITE_INTEGER: return driver::Held::Integer;
      case SQLITE_FLOAT: return driver::Held::Real;
      default: return driver::Held::Text;
    }
  }
  std::string_view text(int c) const override {
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    const int n = sqlite3_column_bytes(st_, c);
    return p ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
  }
  long long integer(int c) const override { return sqlite3_column_int64(st_, c); }
  double real(int c) const override { return sqlite3_column_double(st_, c); }
  int columns() const override { return sqlite3_column_count(st_); }
  std::string_view bytes(int c) const override {
    const void* p = sqlite3_column_blob(st_, c);
    const int n = sqlite3_column_bytes(st_, c);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string_view();
  }
  // Each sqlite3_column_* call checks the statement and its error state
  // again; a row of 25 columns read three calls a column spent as much
  // there as in stepping. The column's value is taken once and read with
  // the sqlite3_value_* calls, which do neither: the statement is only
  // ever used by the thread reading it.
  bool textOrNull(int c, std::string_view& out) const override {
    sqlite3_value* v = sqlite3_column_value(st_, c);
    if (sqlite3_value_type(v) == SQLITE_NULL) return false;
    const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    out = p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
    return true;
  }
  driver::Held look(int c, bool whole, long long& n, double& d, std::string_view& s) const override {
    sqlite3_value* v = sqlite3_column_value(st_, c);
    switch (sqlite3_value_type(v)) {
      case SQLITE_NULL: return driver::Held::Null;
      case SQLITE_INTEGER:
        if (whole) n = sqlite3_value_int64(v);
        else d = sqlite3_value_double(v);
        return driver::Held::Integer;
      case SQLITE_FLOAT: d = sqlite3_value_double(v); return driver::Held::Real;
      default: {
        const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        s = p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
        return driver::Held::Text;
      }
    }
  }

 private:
  sqlite3_stmt* st_;
};

// How a base is opened. A base the user may not write (the file, or the
// folder its companion files go in) or on a disk that takes no writes (a
// read-only mount) is read as it stands: reports only read. One in WAL mode
// on such a disk whose shared-memory file cannot be made is opened as
// immutable, which is true of it while nothing can write to that disk; in
// a folder others may write it is not, and it is refused.
enum class Access { ReadWrite, ReadOnly, Immutable };

bool onReadOnlyDisk(const std::string& path) {
  struct statvfs st{};
  return statvfs(path.c_str(), &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The user may read the base but not write it or beside it.
bool readOnlyForUs(const std::string& path) {
  return ::access(path.c_str(), R_OK) == 0 &&
         (::access(path.c_str(), W_OK) != 0 || ::access(folderOf(path).c_str(), W_OK | X_OK) != 0);
}

bool exists(const std::string& file) {
  struct stat st{};
  return ::stat(file.c_str(), &st) == 0;
}

// The file's header says WAL mode (its read and write versions are 2).
bool inWalMode(const std::string& path) {
  unsigned char head[20] = {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const bool read = std::fread(head, 1, sizeof head, f) == sizeof head;
  std::fclose(f);
  return read && head[18] == 2;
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

sqlite3* openAs(const std::string& path, Access access, bool create, int busyMs, std::string& reason) {
  sqlite3* db = nullptr;
  const std::string name = access == Access::Immutable ? immutableUri(path) : path;
  const int flags = (access == Access::ReadWrite ? SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0)
                                                : SQLITE_OPEN_READONLY) |
                    (access == Access::Immutable ? SQLITE_OPEN_URI : 0) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, busyMs);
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
sqlite3* openConnection(const std::string& path, std::atomic<int>& access, bool create, int busyMs) {
  std::string reason;
  for (auto a = static_cast<Access>(access.load());; a = static_cast<Access>(static_cast<int>(a) + 1)) {
    if (sqlite3* db = openAs(path, a, create, busyMs, reason)) {
      access = static_cast<int>(a);
      return db;
    }
    if (a == Access::Immutable) break;
    const bool disk = onReadOnlyDisk(path);
    if (a == Access::ReadWrite && !disk && !(readOnlyForUs(path) && !create)) break;
    if (a == Access::ReadOnly && !disk) break;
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
  else if (!create && readOnlyForUs(path) && inWalMode(path) && !exists(path + "-shm"))
    // A base in WAL mode is read beside its shared-memory file, which only
    // a program that may write in the folder makes (and removes at its end).
    reason = "usted no puede escribir en su carpeta, y una base en modo WAL solo se lee así mientras otro programa "
             "la tiene abierta; pida permiso de escritura en la carpeta o cópiela a una suya";
  throw DataError("No se puede abrir la base de datos " + path, reason);
}


// The library's state of one database file: how its connections open, and
// the connections of cursors kept for the next one.
class SqliteDriver final : public driver::Driver, public std::enable_shared_from_this<SqliteDriver> {
 public:
  SqliteDriver(std::string path, bool create, int busyMs) : path(std::move(path)), create(create), busyMs(busyMs) {}
  ~SqliteDriver() override {
    for (sqlite3* db : idleReaders_) sqlite3_close_v2(db);
  }
  std::shared_ptr<driver::Connection> connect() override;
  SqlDialect dialect() const override { return SqlDialect::Sqlite; }

  // A connection for a cursor: an idle one (its schema already read), or a
  // new one. Throws DataError.
  sqlite3* takeReader() {
    {
      std::lock_guard l(m_);
      if (!idleReaders_.empty()) {
        sqlite3* db = idleReaders_.back();
        idleReaders_.pop_back();
        return db;
      }
    }
    return openConnection(path, access, create, busyMs);
  }
  void giveBack(sqlite3* db) {
    std::lock_guard l(m_);
    if (idleReaders_.size() < kIdleReaders) {
      idleReaders_.push_back(db);
      return;
    }
    sqlite3_close_v2(db);
  }

  const std::string path;
  const bool create;           // a file that is not there is made
  const int busyMs;            // how long a statement waits for another's write
  std::atomic<int> access{0};  // Access: how the first connection could open the base
  bool readAhead = false;      // a file database in WAL mode: readers never hold a writer back

 private:
  static constexpr size_t kIdleReaders = 4;
  std::mutex m_;
  std::vector<sqlite3*> idleReaders_;  // cursors' own connections, kept for the next cursor
};

// One step of a cursor's statement; a row goes into the calling thread's
// buffers. Answers the step's result code.
// A row whose values its fields cannot hold ends the cursor (`done`) with
// that reason.
int stepIntoBuffers(sqlite3_stmt* st, const ViewTables& tables, bool& done) {
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    try {
      driver::readIntoBuffers(StmtRow(st), tables);
    } catch (...) {
      done = true;
      throw;
    }
  }
  return rc;
}

// The rows of a statement, stepped as they are asked for. A cached
// statement is reset when they go, one of their own finalized.
class StmtRows final : public driver::Rows {
 public:
  StmtRows(sqlite3_stmt* st, bool owned, std::string failure)
      : st_(st), row_(st), owned_(owned), failure_(std::move(failure)) {}
  ~StmtRows() override {
    if (owned_) {
      sqlite3_finalize(st_);
    } else {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);  // bytes bound where they lay are gone with the call
    }
  }
  const driver::Row* next() override {
    if (done_) return nullptr;
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return &row_;
    done_ = true;
    if (rc != SQLITE_DONE) fail(sqlite3_db_handle(st_), failure_);
    return nullptr;
  }
  int columns() const override { return sqlite3_column_count(st_); }
  std::string name(int c) const override {
    const char* n = sqlite3_column_name(st_, c);
    return n ? n : "";
  }

 private:
  sqlite3_stmt* st_;
  StmtRow row_;
  bool owned_;
  std::string failure_;
  bool done_ = false;
};

class SqliteConnection;

// Rows on the thread's own connection, one step at a time: for a database
// that cannot be read beside it (in memory, not in WAL mode) and inside a
// transaction the thread has open, whose rows only its connection sees.
class SqliteCursor final : public Cursor {
 public:
  SqliteCursor(std::shared_ptr<driver::Connection> c, sqlite3_stmt* st, ViewTables t)
      : conn_(std::move(c)), st_(st), tables_(std::move(t)) {}
  ~SqliteCursor() override { sqlite3_finalize(st_); }
  bool next() override {
    if (done_) return false;
    const int rc = stepIntoBuffers(st_, tables_, done_);
    if (rc == SQLITE_ROW) return true;
    done_ = true;
    if (rc != SQLITE_DONE) throw DataError("Error al leer la tabla " + table(tables_.front()).prefix,
                                           sqliteReason(sqlite3_db_handle(st_), rc));
    return false;
  }

 private:
  std::shared_ptr<driver::Connection> conn_;  // keeps the handle
  sqlite3_stmt* st_;
  ViewTables tables_;
  bool done_ = false;
};

// A long view reads ahead. The cursor has a connection of its own; its
// first rows are read on the calling thread, and past them a thread of the
// cursor's own steps the statement and converts the rows into batches,
// while the calling thread works on the rows before: the query and the
// report's work overlap. Short views (a lookup, a crew's members) never
// start a thread. At most kBatches batches are ahead, so memory stays flat,
// and a batch read is given back to be filled again. next() swaps a row's
// records with the calling thread's buffers, which every reader reaches
// through buffer() afresh.
class ReadAheadCursor final : public Cursor {
 public:
  ReadAheadCursor(std::shared_ptr<SqliteDriver> owner, sqlite3* db, sqlite3_stmt* st, ViewTables t)
      : owner_(std::move(owner)), db_(db), st_(st), tables_(std::move(t)) {
    // Checked between steps of the statement: a long sort stops at once
    // when the cursor is dropped.
    sqlite3_progress_handler(db_, 1000, [](void* self) { return static_cast<ReadAheadCursor*>(self)->stopping_.load() ? 1 : 0; }, this);
  }
  ~ReadAheadCursor() override {
    stopping_ = true;
    ahead_.reset();  // the reader stops and is joined
    sqlite3_finalize(st_);
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    owner_->giveBack(db_);
  }

  bool next() override {
    if (!ahead_) {
      if (done_) return false;
      if (direct_ == kDirectRows) {
        ahead_ = std::make_unique<MadeAhead<Batch>>(kBatches, usableProcessors() > 1 ? 1 : 0, [this] {
          return [this](size_t, Batch& b) { return fill(b); };
        });
      } else {
        const int rc = stepIntoBuffers(st_, tables_, done_);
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
      if (!current_.records.empty()) ahead_->giveBack(std::move(current_));
      current_ = Batch{};
      pos_ = 0;
      std::optional<Batch> b = ahead_->take();  // throws the reader's failure
      if (!b) return false;
      current_ = std::move(*b);
    }
    std::vector<Value>* row = current_.records.data() + pos_ * tables_.size();
    // The calling thread's buffers, found once for the thread reading.
    if (bufferedOn_ != std::this_thread::get_id()) {
      buffers_.clear();
      for (TableId id : tables_) buffers_.push_back(&buffer(id));
      bufferedOn_ = std::this_thread::get_id();
    }
    for (std::vector<Value>* b : buffers_) std::swap(*b, *row++);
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

  // On the reader's thread: the next rows into `b`; false past the last.
  // A failure comes after the rows read before it.
  bool fill(Batch& b) {
    if (refused_) std::rethrow_exception(refused_);
    if (last_ == SQLITE_DONE) return false;
    if (last_ != SQLITE_ROW) throw readError();
    if (b.records.empty()) {
      b.records.resize(kRows * tables_.size());
      for (size_t r = 0; r < kRows; ++r)
        for (size_t t = 0; t < tables_.size(); ++t)
          b.records[r * tables_.size() + t].resize(table(tables_[t]).fields.size());
    }
    // In locals, which the calls in the loop cannot change.
    sqlite3_stmt* const st = st_;
    std::vector<Value>* row = b.records.data();
    size_t rows = 0;
    int rc = SQLITE_ROW;
    while (rows < kRows && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      const StmtRow current(st);
      int c = 0;
      try {
        for (TableId id : tables_) driver::readTable(current, c, id, (row++)->data());
      } catch (const DataError&) {
        if (rows == 0) throw;
        refused_ = std::current_exception();  // after the rows before it
        break;
      }
      ++rows;
    }
    b.rows = rows;
    last_ = rc;
    if (rows > 0) return true;
    if (last_ != SQLITE_DONE) throw readError();
    return false;
  }

  std::shared_ptr<SqliteDriver> owner_;
  sqlite3* db_;
  sqlite3_stmt* st_;
  ViewTables tables_;
  size_t direct_ = 0;  // rows read on the calling thread
  bool done_ = false;
  Batch current_;
  size_t pos_ = 0;
  std::vector<std::vector<Value>*> buffers_;  // of tables_, on bufferedOn_
  std::thread::id bufferedOn_;
  std::atomic<bool> stopping_{false};
  int last_ = SQLITE_ROW;  // the reader's last step
  std::exception_ptr refused_;  // a row its fields could not hold, read past the batch before it
  std::unique_ptr<MadeAhead<Batch>> ahead_;  // started past the first rows
};

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql, const std::vector<Value>& params,
                      const std::string& failure) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) fail(db, failure);
  try {
    bindAll(db, st, params);
  } catch (...) {
    sqlite3_finalize(st);
    throw;
  }
  return st;
}

class SqliteConnection final : public driver::Connection {
 public:
  SqliteConnection(std::shared_ptr<SqliteDriver> d, sqlite3* db) : driver_(std::move(d)), db_(db) {}
  ~SqliteConnection() override { close(); }

  void close() override {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    cache_.clear();
    // close_v2: a cursor still alive keeps the handle until it is destroyed.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  void probe(const std::string& sql, const std::string& failure) override {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(handle(), sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
      fail(db_, failure);
    sqlite3_finalize(st);
  }

  std::unique_ptr<driver::Rows> run(const std::string& sql, const std::vector<Value>& params,
                                    const std::string& failure) override {
    sqlite3_stmt* st = cached(sql);
    auto rows = std::make_unique<StmtRows>(st, false, failure);
    bindAll(db_, st, params);
    return rows;
  }

  std::unique_ptr<driver::Rows> once(const std::string& sql, const std::vector<Value>& params,
                                     const std::string& failure, const std::string& readFailure) override {
    return std::make_unique<StmtRows>(prepare(handle(), sql, params, failure), true, readFailure);
  }

  std::unique_ptr<Cursor> cursor(const sqlgen::Query& q) override {
    const std::string failure = "No se puede leer la tabla " + table(q.tables.front()).prefix;
    std::shared_ptr<SqliteDriver> d = driver_.lock();
    if (!d) throw DataError("Base de datos cerrada", "");
    if (!d->readAhead || sqlite3_get_autocommit(handle()) == 0)
      return std::make_unique<SqliteCursor>(shared_from_this(), prepare(db_, q.sql, q.params, failure), q.tables);
    sqlite3* db = d->takeReader();
    try {
      return std::make_unique<ReadAheadCursor>(d, db, prepare(db, q.sql, q.params, failure), q.tables);
    } catch (...) {
      d->giveBack(db);
      throw;
    }
  }

  long long execute(const std::string& sql, const std::vector<Value>& params) override {
    sqlite3_stmt* st = cached(sql);
    bindAll(db_, st, params);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) fail(db_, "Error en la sentencia");
    return sqlite3_changes64(db_);
  }

  void script(const std::string& sql, const std::string& failure) override {
    if (sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(db_, failure);
  }

  std::unique_ptr<RowWriter> writer() override;

  std::unique_ptr<driver::Rows> statement(const std::string& sql, const std::vector<Param>& params,
                                          const std::string& failure) override {
    sqlite3_stmt* st = cached(sql, failure);
    auto rows = std::make_unique<StmtRows>(st, false, failure);
    bindAll(db_, st, params);
    return rows;
  }

  long long changes() override { return sqlite3_changes64(handle()); }

  std::vector<std::string> prepareQuery(const std::string& sql, const std::string& failure) override {
    sqlite3_stmt* st = prepareOneQuery(sql, failure);
    std::vector<std::string> names;
    for (int c = 0; c < sqlite3_column_count(st); ++c) names.emplace_back(sqlite3_column_name(st, c));
    sqlite3_finalize(st);
    return names;
  }

  std::unique_ptr<driver::Rows> readOnly(const std::string& sql, const std::string& failure) override {
    return std::make_unique<StmtRows>(prepareOneQuery(sql, failure), true, failure);
  }

  sqlite3* handle() const {
    if (!db_) throw DataError("Base de datos cerrada", "");
    return db_;
  }
  std::shared_ptr<SqliteDriver> owner() const { return driver_.lock(); }

 private:
  // One statement that gives rows and writes nothing, prepared; nothing
  // may follow it but blanks and semicolons.
  sqlite3_stmt* prepareOneQuery(const std::string& sql, const std::string& failure) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(handle(), sql.c_str(), static_cast<int>(sql.size()), &st, &tail) != SQLITE_OK)
      fail(db_, failure);
    const std::string_view rest = tail ? std::string_view(tail, sql.size() - static_cast<size_t>(tail - sql.c_str()))
                                       : std::string_view();
    if (!st || !sqlite3_stmt_readonly(st) || rest.find_first_not_of(" \t\r\n;") != std::string_view::npos ||
        sqlite3_column_count(st) == 0) {
      sqlite3_finalize(st);
      throw DataError(failure, kNotOneQuery);
    }
    return st;
  }

  // Statements used again and again, prepared once.
  sqlite3_stmt* cached(const std::string& sql, const std::string& failure = "Consulta no válida") {
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
      sqlite3_reset(it->second);
      sqlite3_clear_bindings(it->second);
      return it->second;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(handle(), sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                           nullptr) != SQLITE_OK)
      fail(db_, failure);
    cache_.emplace(sql, st);
    return st;
  }

  // Not kept alive by the thread's connection: the cursors' idle
  // connections close when the library goes.
  std::weak_ptr<SqliteDriver> driver_;
  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// Rows inserted by a prepared statement per table.
class InsertWriter final : public RowWriter {
 public:
  explicit InsertWriter(std::shared_ptr<SqliteConnection> c) : conn_(std::move(c)) {}
  ~InsertWriter() override {
    for (sqlite3_stmt* st : st_) sqlite3_finalize(st);
  }
  void row(TableId id, const std::vector<Value>& cells) override {
    sqlite3* db = conn_->handle();
    const TableDef& def = table(id);
    sqlite3_stmt*& st = st_[static_cast<size_t>(id)];
    const std::string failure = "No se pudo escribir la tabla " + def.prefix;
    if (!st) {
      std::string cols, marks;
      for (size_t i = 0; i < def.fields.size(); ++i) {
        cols += (i ? "," : "") + sqlgen::ident(def.fields[i].name, SqlDialect::Sqlite);
        marks += (i ? ",?" : "?") + std::to_string(i + 1);
      }
      const std::string sql =
          "INSERT INTO " + sqlgen::ident(def.sqlName, SqlDialect::Sqlite) + " (" + cols + ") VALUES (" + marks + ")";
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) fail(db, failure);
    }
    for (size_t i = 0; i < def.fields.size(); ++i) {
      const TypeSpec& typeSpec = def.fields[i].typeSpec;
      bindValue(db, st, static_cast<int>(i) + 1, i < cells.size() ? typeSpec.coerce(cells[i]) : typeSpec.blank());
    }
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) fail(db, failure);
  }
  void finish() override {}

 private:
  std::shared_ptr<SqliteConnection> conn_;
  std::vector<sqlite3_stmt*> st_ = std::vector<sqlite3_stmt*>(static_cast<size_t>(TableId::Count), nullptr);
};

std::unique_ptr<RowWriter> SqliteConnection::writer() {
  return std::make_unique<InsertWriter>(std::static_pointer_cast<SqliteConnection>(shared_from_this()));
}

std::shared_ptr<driver::Connection> SqliteDriver::connect() {
  return std::make_shared<SqliteConnection>(shared_from_this(), openConnection(path, access, create, busyMs));
}

}  // namespace

SqliteLibrary::SqliteLibrary(std::string path, Opening opening, int busyTimeoutMs)
    : SqlLibrary(std::make_shared<SqliteDriver>(path, opening == Opening::Create, busyTimeoutMs)), path_(std::move(path)) {
  // Views read ahead on connections of their own only where those see the
  // same database and never hold back a writer of this process: a file in
  // WAL mode.
  auto& c = static_cast<SqliteConnection&>(link());
  const char* file = sqlite3_db_filename(c.handle(), "main");
  const auto mode = query("PRAGMA journal_mode");
  c.owner()->readAhead = file && *file && !mode.empty() && !mode[0].empty() && mode[0][0].asText() == "wal";
  // SQLite opens a file it may not write for reading alone, without a word.
  const std::shared_ptr<SqliteDriver> owner = c.owner();
  readOnly_ = (owner && static_cast<Access>(owner->access.load()) != Access::ReadWrite) ||
              sqlite3_db_readonly(c.handle(), "main") == 1;
}

bool SqliteLibrary::readOnly() const { return readOnly_; }

SqliteLibrary::~SqliteLibrary() = default;

const std::string& SqliteLibrary::path() const { return path_; }

bool readableAsCopyOnly(const std::string& path) {
  return readOnlyForUs(path) && inWalMode(path) && !exists(path + "-shm");
}

namespace {

struct Stamp {
  bool there = false;
  off_t size = 0;
  timespec changed{};
  bool operator==(const Stamp& o) const {
    return there == o.there && size == o.size && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};
Stamp stampOf(const std::string& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {true, st.st_size, st.st_mtim};
}

// Copies one file to `to` whole; throws DataError naming what failed.
void copyFile(const std::string& from, const std::string& to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) throw DataError("No se puede leer " + from, systemReason(errno, FileAction::Read));
  std::FILE* out = std::fopen(to.c_str(), "wb");
  if (!out) {
    const int e = errno;
    std::fclose(in);
    throw DataError("No se puede escribir " + to, systemReason(e, FileAction::Write));
  }
  char buf[1 << 16];
  size_t n = 0;
  bool ok = true;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
  const int e = errno;
  ok = ok && !std::ferror(in);
  std::fclose(in);
  ok = std::fflush(out) == 0 && ::fsync(fileno(out)) == 0 && ok;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::remove(to.c_str());
    throw DataError("No se pudo copiar " + from + " en " + to, systemReason(e ? e : EIO, FileAction::Write));
  }
}

}  // namespace

void copyBase(const std::string& from, const std::string& to) {
  const Stamp base = stampOf(from), wal = stampOf(from + "-wal");
  if (!base.there) throw DataError("No existe la base de datos " + from, "");
  const std::string baseTemp = to + ".copia", walTemp = to + "-wal.copia";
  copyFile(from, baseTemp);
  try {
    if (wal.there) copyFile(from + "-wal", walTemp);
  } catch (...) {
    std::remove(baseTemp.c_str());
    throw;
  }
  // A program that began writing meanwhile makes the copy a mix of two
  // moments: it is dropped.
  if (!(stampOf(from) == base) || !(stampOf(from + "-wal") == wal) || exists(from + "-shm")) {
    std::remove(baseTemp.c_str());
    std::remove(walTemp.c_str());
    throw DataError("No se pudo copiar la base de datos " + from,
                    "otro programa empezó a escribir en ella mientras se copiaba; vuelva a intentarlo");
  }
  // The old copy goes first, so that no base ever stands beside another's -wal.
  for (const char* companion : {"", "-shm", "-wal"}) std::remove((to + companion).c_str());
  if ((wal.there && std::rename(walTemp.c_str(), (to + "-wal").c_str()) != 0) ||
      std::rename(baseTemp.c_str(), to.c_str()) != 0) {
    const int e = errno;
    std::remove(baseTemp.c_str());
    std::remove(walTemp.c_str());
    std::remove((to + "-wal").c_str());
    throw DataError("No se pudo copiar la base de datos " + from + " en " + to, systemReason(e, FileAction::Write));
  }
}

}  // namespace vartu::host
