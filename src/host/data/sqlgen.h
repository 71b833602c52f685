#pragma once
// The one place where SQL text is written. Everything that differs between
// the SQL engines (placeholders, text collation, column types) is decided
// here from the dialect; the backends only prepare, bind and step.
#include <string>
#include <string_view>
#include <vector>

#include "vartu/host/data.h"
#include "vartu/host/filter.h"

namespace vartu::host::sqlgen {

// "NAME", quotes doubled; in lower case on PostgreSQL, where unquoted names
// fold to it.
std::string ident(std::string_view name, SqlDialect dialect);
std::string column(TableId alias, int field, SqlDialect dialect);  // "ALIAS"."COLUMN"
// A column as conditions and orders read it: a joined table's column is
// blank, not NULL, when its row is missing.
std::string columnRead(TableId primary, FieldRef field, SqlDialect dialect);
std::string placeholder(SqlDialect dialect, int n);           // ?1 / $1
std::string columnType(const FieldDef& field, SqlDialect dialect);

const KeyDef& primaryKey(const TableDef& table);

// A SELECT whose result columns are every field of every table of `tables`,
// in that order and in record order.
struct Query {
  std::string sql;
  std::vector<Value> params;
  ViewTables tables;
};

Query viewSelect(const ViewSpec& viewSpec, SqlDialect dialect);
Query rangeSelect(const ViewSpec& viewSpec, FieldRef field, SqlDialect dialect);  // two columns
// Parameters taken from the calling thread's buffer of the key's table.
Query fetchSelect(KeyRef key, SqlDialect dialect);
Query statementSelect(TableId table, std::string_view statement, SqlDialect dialect);

// "SELECT <every column> FROM T WHERE 0" style probe of one table's shape.
std::string probe(TableId table, SqlDialect dialect);

std::string ddl(SqlDialect dialect);
// The same in two parts, for loaders that fill the tables before indexing them.
std::string ddlTables(SqlDialect dialect);
std::string ddlIndexes(SqlDialect dialect);

}  // namespace vartu::host::sqlgen
