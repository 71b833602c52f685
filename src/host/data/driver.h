#pragma once
// What an SQL engine gives the data library: connections, statements run to
// rows, cursors over a view, changes. The library (sql_library.cpp) does
// the rest once for every engine: per-thread connections, open counts and
// table probes, keyed fetches, views, ranges and host statements, and the
// rules by which a column becomes a record buffer's value.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "column_text.h"
#include "sqlgen.h"
#include "vartu/host/data.h"
#include "vartu/host/sql_library.h"

namespace vartu::host::driver {

// What a result column holds.
enum class Held { Null, Integer, Real, Text };

// One row of a result, column by column. integer() is the column as a whole
// number (a real one cut towards zero), real() as a real one.
class Row {
 public:
  virtual Held held(int c) const = 0;
  virtual std::string_view text(int c) const = 0;
  virtual long long integer(int c) const = 0;
  virtual double real(int c) const = 0;
  virtual int columns() const = 0;
  // A BLOB's or BYTEA's bytes as stored (of any other column, its text).
  virtual std::string_view bytes(int c) const { return text(c); }
  // The column's text into `out`, false when it is NULL: one look at the
  // column where held() and text() take two.
  virtual bool textOrNull(int c, std::string_view& out) const {
    if (held(c) == Held::Null) return false;
    out = text(c);
    return true;
  }
  // What the column holds and, in the same look, its text into `s`, or its
  // number: integer() into `n` where an integer is held and `whole` is
  // asked for, real() into `d` otherwise.
  virtual Held look(int c, bool whole, long long& n, double& d, std::string_view& s) const {
    const Held h = held(c);
    if (h == Held::Text) s = text(c);
    else if (h == Held::Integer && whole) n = integer(c);
    else if (h != Held::Null) d = real(c);
    return h;
  }

 protected:
  ~Row() = default;
};

// The rows of one statement; a row answered stays valid until the next call.
class Rows {
 public:
  virtual ~Rows() = default;
  // The next row, or none at the end. Throws DataError.
  virtual const Row* next() = 0;
  // The result's columns and their names, known before the first row.
  virtual int columns() const = 0;
  virtual std::string name(int c) const = 0;
};

// One thread's connection to the database.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  virtual ~Connection() = default;
  // Closes it; cursors still alive on it end without rows.
  virtual void close() = 0;
  // Called before each use: a connection that was lost is made again when
  // nothing streams on it; answers true then (what it knew is gone).
  virtual bool revive() { return false; }
  // Checks that a table has the columns `sql` reads; throws DataError(failure, reason).
  virtual void probe(const std::string& sql, const std::string& failure) = 0;
  // A statement prepared once per connection, run with `params` bound
  // (placeholders as sqlgen writes them). Throws DataError(failure, reason).
  virtual std::unique_ptr<Rows> run(const std::string& sql, const std::vector<Value>& params,
                                    const std::string& failure) = 0;
  // A statement run once that may be refused while cursors stream on the
  // connection without ending them: failing to start is `failure`, failing
  // while read `readFailure`.
  virtual std::unique_ptr<Rows> once(const std::string& sql, const std::vector<Value>& params,
                                     const std::string& failure, const std::string& readFailure) = 0;
  // The rows of a view, each left in the calling thread's record buffers of
  // q.tables. The statement is started here, so that a missing table or a
  // bad value is an error of the call itself.
  virtual std::unique_ptr<Cursor> cursor(const sqlgen::Query& q) = 0;
  // A host statement that changes rows; answers the rows changed.
  virtual long long execute(const std::string& sql, const std::vector<Value>& params) = 0;
  // Several statements run as one script. Throws DataError(failure, reason).
  virtual void script(const std::string& sql, const std::string& failure) = 0;
  // Rows written into tables (see RowWriter).
  virtual std::unique_ptr<RowWriter> writer() = 0;
  // A host statement's text for this engine (its placeholders).
  virtual std::string hostSql(std::string_view sql) const { return std::string(sql); }

  // A host statement with bytes among its parameters, bound where they lie
  // (see Param); a BLOB or BYTEA column of its rows reads as its bytes
  // (Row::bytes), never as text that spells them. Throws DataError(failure, reason).
  virtual std::unique_ptr<Rows> statement(const std::string& sql, const std::vector<Param>& params,
                                          const std::string& failure) = 0;
  // Rows changed by the last statement that changed rows on this connection.
  virtual long long changes() = 0;
  // One statement that only reads, prepared and not run: its columns'
  // names. A second statement, or one that could change rows, is refused:
  // DataError(failure, kNotOneQuery) when that is the reason, the engine's
  // reason otherwise.
  virtual std::vector<std::string> prepareQuery(const std::string& sql, const std::string& failure) = 0;
  // The same statement run where it can change nothing (outside any
  // transaction of the caller); its rows as the engine writes them as text.
  virtual std::unique_ptr<Rows> readOnly(const std::string& sql, const std::string& failure) = 0;
  // Notifications on `channel` (LISTEN): the socket that becomes readable
  // when one arrives, or -1 where the engine has none.
  virtual int listen(const std::string& /*channel*/) { return -1; }
  // Whether notifications arrived since the last call; takes them.
  virtual bool notified() { return false; }
};

class Driver {
 public:
  virtual ~Driver() = default;
  // A new connection for the calling thread. Throws DataError.
  virtual std::shared_ptr<Connection> connect() = 0;
  virtual SqlDialect dialect() const = 0;
};

// ---- The read rules, once for every engine.

// A number read from column `f` of table `t` that its field cannot hold:
// DataError("Error al leer la tabla T", what the field admits). A base that
// another program wrote may hold 3000000000 in a LONG column; wrapped the
// way a store into the field would, it printed as -1294967296.
[[noreturn]] void refuseNumber(TableId t, const FieldDef& f, double n, const std::string& written);

// A text in a number column that spells no number: DataError("Error al
// leer la tabla T", the text and what the field admits).
[[noreturn]] void refuseText(TableId t, const FieldDef& f, std::string_view text);

// Whether `text` is a number written out whole (as SQL or a program would
// write one: 12, -3.5, 1e3), and which.
bool spelledNumber(std::string_view text, double& d);

// A real number (held as one, or spelled by a text) into a number field:
// a DECIMAL rounded to its decimals, a whole-number field only a whole
// number it can hold; any other is refused with refuseNumber.
void readNumber(double d, TableId t, const FieldDef& f, Value& v);

// One column into one buffer value, reusing the value's storage: a view
// over a million rows allocates nothing per row once its texts have grown.
// NULL is blank; texts are fitted to their field; a number the field
// cannot hold (beyond an integer's range, more whole digits than a
// DECIMAL's) is refused with refuseNumber, never changed into another.
template <class R>
void readColumn(const R& row, int c, TableId t, const FieldDef& f, Value& v) {
  const TypeSpec& typeSpec = f.typeSpec;
  const VarType type = typeSpec.type;
  v.type = type;
  v.number = 0;
  if (type == VarType::CString || type == VarType::String) {
    std::string_view s;
    if (row.textOrNull(c, s)) detail::fitText(typeSpec, s, v);
    else if (type == VarType::CString) v.text.clear();
    else v = typeSpec.blank();
    return;
  }
  v.text.clear();
  long long n = 0;
  double d = 0;
  std::string_view s;
  const Held held = row.look(c, type != VarType::Real && type != VarType::Decimal, n, d, s);
  if (held == Held::Null) return;
  if (held == Held::Text) {
    // A number column holding a text (SQLite keeps what its affinity cannot
    // turn into a number): blank reads as nothing, a number written as text
    // as that number; anything else is no figure at all and is refused, not
    // read as 0.
    const size_t from = s.find_first_not_of(' ');
    if (from == std::string_view::npos) return;
    const std::string_view shown = s.substr(from, s.find_last_not_of(' ') + 1 - from);
    if (!spelledNumber(shown, d)) refuseText(t, f, shown);
    readNumber(d, t, f, v);
    return;
  }
  if (type == VarType::Real) {
    v.number = d;
    return;
  }
  if (type == VarType::Decimal || held == Held::Real) {
    readNumber(d, t, f, v);
    return;
  }
  const bool fits = type == VarType::Byte    ? (n >= 0 && n <= 255)
                    : type == VarType::Short ? (n >= -32768 && n <= 32767)
                                             : (n >= INT32_MIN && n <= INT32_MAX);
  if (!fits) refuseNumber(t, f, static_cast<double>(n), std::to_string(n));
  v.number = static_cast<double>(n);
}

// A table's fields from column `c` on into `out`; `c` ends past them.
template <class R>
void readTable(const R& row, int& c, TableId id, Value* out) {
  const auto& fields = table(id).fields;
  for (size_t i = 0; i < fields.size(); ++i) readColumn(row, c++, id, fields[i], out[i]);
}

// Every table of a view's row into the calling thread's buffers.
template <class R>
void readIntoBuffers(const R& row, const ViewTables& tables) {
  int c = 0;
  for (TableId id : tables) readTable(row, c, id, buffer(id).data());
}

// A host statement's column as what it holds: integers as LONG, reals as
// REAL, texts as CSTRING, NULL blank.
template <class R>
Value readLoose(const R& row, int c) {
  switch (row.held(c)) {
    case Held::Null: return Value::ofText("");
    case Held::Integer: return Value::ofNumber(static_cast<double>(row.integer(c)), VarType::Long);
    case Held::Real: return Value::ofNumber(row.real(c), VarType::Real);
    case Held::Text: break;
  }
  const std::string_view t = row.text(c);
  return Value::ofText(std::string(t.data(), t.size()));
}

}  // namespace vartu::host::driver
