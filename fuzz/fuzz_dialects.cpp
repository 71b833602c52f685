// A filter the parser takes must run on both engines, and alike: its view
// and its range are read on SQLite, and on PostgreSQL when VARTU_FUZZ_PG
// names a database, over the same few rows. With bit 0x40 of the first
// byte the text is a statement on the view's primary table instead. An engine that refuses what the
// parser took (a parser stack overflow, an expression tree too deep, an
// operator or a byte one engine lacks), or two engines that read different
// rows, is a fault: the input is kept as a crash.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "parsers.h"
#include "vartu/host/database.h"
#include "vartu/host/schema.h"
#include "vartu/host/sqlite_library.h"

namespace {

using namespace vartu;
using namespace vartu::host;

// Three rows in every table, their values alike in each column of a row:
// texts in both letter cases and beyond ASCII, numbers of both signs.
void fill(SqlDatabase& db) {
  const char* const texts[] = {"A", "b", "\xc3\xb1"};
  const double numbers[] = {0, 1, -2};
  for (const TableDef& t : tables()) {
    if (t.prefix != t.sqlName) continue;  // a second buffer over another table
    std::string cols, marks;
    for (const FieldDef& f : t.fields) {
      cols += (cols.empty() ? "" : ",") + f.name;
      marks += marks.empty() ? "?" : ",?";
    }
    for (int i = 0; i < 3; ++i) {
      std::vector<Value> row;
      for (const FieldDef& f : t.fields)
        row.push_back(isText(f.typeSpec.type) ? Value::ofText(texts[i]) : Value::ofNumber(numbers[i]));
      db.execute("INSERT INTO " + t.sqlName + " (" + cols + ") VALUES (" + marks + ")", row);
    }
  }
}

void createOn(SqlDatabase& db, bool postgres) {
  const std::string ddl = host::ddl(postgres);
  for (size_t at = 0, end; (end = ddl.find(";\n", at)) != std::string::npos; at = end + 2)
    db.execute(ddl.substr(at, end - at));
}

struct Engines {
  std::string dir;
  std::unique_ptr<SqlDatabase> sqlite, postgres;
};

Engines& engines() {
  static Engines* e = [] {
    auto* out = new Engines;
    char tmpl[] = "/tmp/fuzz-dialects.XXXXXX";
    out->dir = mkdtemp(tmpl);
    const std::string path = out->dir + "/datos.sqlite";
    {
      SqliteLibrary made(path, SqliteLibrary::Opening::Create);
      made.createSchema();
    }
    out->sqlite = openDatabase(path);
    fill(*out->sqlite);
    if (const char* pg = std::getenv("VARTU_FUZZ_PG"); pg && *pg) {
      out->postgres = openDatabase(pg);
      for (const TableDef& t : tables())
        if (t.prefix == t.sqlName) out->postgres->execute("DROP TABLE IF EXISTS " + t.sqlName);
      createOn(*out->postgres, true);
      fill(*out->postgres);
    }
    std::atexit([] { std::filesystem::remove_all(engines().dir); });
    return out;
  }();
  return *e;
}

// What an engine reads of the view (or the statement): its rows' first
// fields and the range of the primary's first field.
std::string read(SqlDatabase& db, const ViewSpec& spec, bool statement) {
  std::string out;
  auto c = statement ? db.sql(spec.primary, spec.filter) : db.view(spec);
  const FieldRef first{spec.primary, 0};
  while (c->next()) out += first.str() + "|";
  if (statement) return out;
  auto [lo, hi] = db.range(spec, first);
  return out + " " + lo.asText() + ".." + hi.asText();
}

[[noreturn]] void fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const ViewTables& tables = fuzz::viewOf(data[0]);
  const std::string filter(fuzz::textOf(data, size));
  const bool statement = data[0] & 0x40;
  // What the parser refuses reaches neither engine.
  try {
    for (SqlDialect d : {SqlDialect::Sqlite, SqlDialect::Postgres}) {
      if (statement) parseStatement(tables.front(), filter, d);
      else compileFilter(filter, tables, d);
    }
  } catch (const DataError&) {
    return 0;
  }
  ViewSpec spec{tables.front(), std::nullopt, {tables.begin() + 1, tables.end()}, filter, ""};
  Engines& e = engines();
  std::string onSqlite, onPostgres;
  try {
    onSqlite = read(*e.sqlite, spec, statement);
  } catch (const DataError& err) {
    fault("SQLite refused a filter the parser took", std::string(err.what()) + " | " + err.fileError);
  }
  if (!e.postgres) return 0;
  try {
    onPostgres = read(*e.postgres, spec, statement);
  } catch (const DataError& err) {
    fault("PostgreSQL refused a filter the parser took", std::string(err.what()) + " | " + err.fileError);
  }
  if (onSqlite != onPostgres) fault("the engines read different rows", onSqlite + " / " + onPostgres);
  return 0;
}
