/*
 * Turns view specifications, keys and filtered statements into SELECT text with its parameter
 * values, and the dictionary's tables into DDL. For a view the joins are built first: that step
 * fills the query's table list, against which the filter, the order and the select list are then
 * resolved. Result columns carry no names of their own and are matched by position, so the order
 * of that list and of each table's fields must agree with the reader. Nothing is executed here.
 */
#include "sqlgen.h"

#include <algorithm>

namespace vartu::host::sqlgen {

std::string ident(std::string_view name, SqlDialect dialect) {
  // PostgreSQL folds unquoted names to lower case: creating and naming them
  // so lets plain SQL written in any letter case reach the same tables.
  bool fold = dialect == SqlDialect::Postgres;
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    // Only ASCII letters are folded, so the bytes of a UTF-8 name pass unchanged; TCO becomes
    // "tco" on PostgreSQL and stays "TCO" on SQLite.
    out.push_back(fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  out.push_back('"');
  return out;
}

std::string column(TableId alias, int field, SqlDialect dialect) {
  const TableDef& t = table(alias);
  // The qualifier is the table's prefix, the alias that fromClause and joinClauses declare with
  // AS. An index outside the field list throws from at().
  return ident(t.prefix, dialect) + "." + ident(t.fields.at(static_cast<size_t>(field)).name, dialect);
}

std::string columnRead(TableId primary, FieldRef f, SqlDialect dialect) {
  std::string c = column(f.table, f.index, dialect);
  if (f.table == primary) return c;  // NOT NULL, and left bare so that its index serves
  // A NULL would make comparisons unknown, and it sorts first on SQLite but last on PostgreSQL in
  // ascending order.
  return "COALESCE(" + c + (isText(f.def().typeSpec.type) ? ",'')" : ",0)");
}

std::string placeholder(SqlDialect dialect, int n) {
  return (dialect == SqlDialect::Postgres ? "$" : "?") + std::to_string(n);
}

std::string columnType(const FieldDef& f, SqlDialect dialect) {
  switch (f.typeSpec.type) {
    case VarType::String:
    // The "C" collation compares bytes, as SQLite's default does, so text keys sort alike on both
    // engines.
    case VarType::CString: return dialect == SqlDialect::Postgres ? "TEXT COLLATE \"C\"" : "TEXT";
    case VarType::Byte:
    case VarType::Short:
    case VarType::Long:
    case VarType::Date:
    case VarType::Time: return "INTEGER";
    case VarType::Real: return "DOUBLE PRECISION";
    case VarType::Decimal:
      // PostgreSQL refuses a precision of 0, so length 0 with scale 0 gives NUMERIC(1,0).
      return "NUMERIC(" + std::to_string(std::max(f.typeSpec.length, 1)) + "," + std::to_string(f.typeSpec.scale) + ")";
  }
  return "TEXT";
}

const KeyDef& primaryKey(const TableDef& t) {
  for (const auto& k : t.keys)
    if (k.unique) return k;
  return t.keys.front();  // the dictionary guarantees a unique key
}

namespace {

// Columns are left bare here, without COALESCE: a missing joined row arrives as NULLs, and the
// reader of the result has to blank them.
std::string selectList(const ViewTables& tables, SqlDialect dialect) {
  std::string s;
  for (TableId id : tables) {
    const TableDef& t = table(id);
    for (size_t i = 0; i < t.fields.size(); ++i) {
      if (!s.empty()) s += ",";
      s += column(id, static_cast<int>(i), dialect);
    }
  }
  return s;
}

std::string fromClause(TableId primary, SqlDialect dialect) {
  const TableDef& t = table(primary);
  return " FROM " + ident(t.sqlName, dialect) + " AS " + ident(t.prefix, dialect);
}

// Each joined table hangs on the primary or on a table joined before it,
// through a many-to-one relation of the dictionary, so a row never repeats.
std::string joinClauses(const ViewSpec& viewSpec, ViewTables* tables, SqlDialect dialect) {
  std::string s;
  tables->push_back(viewSpec.primary);
  for (TableId j : viewSpec.joins) {
    // The primary is already in the list, so joining it to itself is refused too. The test is by
    // TableId: a second buffer over the same SQL table has its own prefix and can still be joined.
    if (std::find(tables->begin(), tables->end(), j) != tables->end())
      throw DataError("Vista no válida: " + table(j).prefix + " figura dos veces", "");
    const RelationDef* rel = nullptr;
    TableId child{};
    // Tables are searched in join order and their relations in dictionary order, and the first
    // match wins. Order in the specification matters: if A relates to B and only B relates to C,
    // joins {B, C} work from primary A, while {C, B} throws at C.
    for (TableId c : *tables) {
      for (const auto& r : table(c).relations)
        if (r.parent == j) {
          rel = &r;
          child = c;
          break;
        }
      if (rel) break;
    }
    if (!rel)
      throw DataError("Vista no válida: " + table(j).prefix + " no está relacionada con " +
                          table(viewSpec.primary).prefix, "");
    const TableDef& pt = table(j);
    s += " LEFT JOIN " + ident(pt.sqlName, dialect) + " AS " + ident(pt.prefix, dialect) + " ON ";
    for (size_t i = 0; i < rel->fields.size(); ++i) {
      if (i) s += " AND ";
      // Each pair holds the child's field first and the parent's second.
      s += column(j, rel->fields[i].second, dialect) + " = " + column(child, rel->fields[i].first, dialect);
    }
    tables->push_back(j);
  }
  return s;
}

std::string orderClause(TableId primary, std::vector<OrderTerm> terms, SqlDialect dialect) {
  // Ties are broken by the primary key so that the order is total and the
  // same on every engine.
  const TableDef& t = table(primary);
  // With key (A, B), an order of B DESC becomes B DESC, A: a key field already present keeps its
  // place and direction, and missing ones are appended ascending. An empty list yields plain
  // primary key order.
  for (int f : primaryKey(t).fields) {
    bool present = false;
    for (const auto& o : terms) present |= o.field.table == primary && o.field.index == f;
    if (!present) terms.push_back({FieldRef{primary, f}, false});
  }
  std::string s = " ORDER BY ";
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i) s += ",";
    s += columnRead(primary, terms[i].field, dialect);
    if (terms[i].descending) s += " DESC";
  }
  return s;
}

std::vector<OrderTerm> keyTerms(const std::optional<KeyRef>& key, TableId primary) {
  std::vector<OrderTerm> terms;
  if (!key) return terms;
  if (key->table != primary)
    throw DataError("Vista no válida: la llave " + key->name() + " no es de " + table(primary).prefix, "");
  for (int f : key->def().fields) terms.push_back({FieldRef{primary, f}, false});
  return terms;
}

}  // namespace

Query viewSelect(const ViewSpec& viewSpec, SqlDialect dialect) {
  Query q;
  std::string joins = joinClauses(viewSpec, &q.tables, dialect);
  SqlCondition where = compileFilter(viewSpec.filter, q.tables, dialect);
  std::vector<OrderTerm> order = parseOrder(viewSpec.order, q.tables);
  // The key only supplies an order, and only when the view states none; without either,
  // orderClause falls back to the primary key.
  if (order.empty()) order = keyTerms(viewSpec.key, viewSpec.primary);
  q.sql = "SELECT " + selectList(q.tables, dialect) + fromClause(viewSpec.primary, dialect) + joins;
  if (!where.sql.empty()) q.sql += " WHERE " + where.sql;
  q.sql += orderClause(viewSpec.primary, std::move(order), dialect);
  q.params = std::move(where.params);
  return q;
}

Query rangeSelect(const ViewSpec& viewSpec, FieldRef field, SqlDialect dialect) {
  Query q;
  std::string joins = joinClauses(viewSpec, &q.tables, dialect);
  if (std::find(q.tables.begin(), q.tables.end(), field.table) == q.tables.end())
    throw DataError("Campo fuera de la vista: " + field.name(), "");
  SqlCondition where = compileFilter(viewSpec.filter, q.tables, dialect);
  std::string c = columnRead(viewSpec.primary, field, dialect);
  // Joined tables hang on many-to-one relations: they neither add nor drop
  // rows of the primary. When neither the field nor the filter names them,
  // each bound is then one step down the field's index, not a scan of the
  // whole view.
  bool primaryOnly = field.table == viewSpec.primary;
  if (primaryOnly) {
    try {
      // Compiled a second time only as a test, with the result discarded: a filter naming a joined
      // table throws because that table is not in the list, which selects the joined form below.
      compileFilter(viewSpec.filter, {viewSpec.primary}, dialect);
    } catch (const DataError&) {
      primaryOnly = false;
    }
  }
  if (primaryOnly) {
    std::string from = fromClause(viewSpec.primary, dialect) + (where.sql.empty() ? "" : " WHERE " + where.sql);
    // The WHERE text appears in both subqueries while its parameters are passed once. That relies
    // on numbered placeholders: ?1 or $1 may recur and still take the same value.
    q.sql = "SELECT (SELECT MIN(" + c + ")" + from + "),(SELECT MAX(" + c + ")" + from + ")";
  } else {
    // With no matching rows MIN and MAX still return one row, holding two NULLs.
    q.sql = "SELECT MIN(" + c + "),MAX(" + c + ")" + fromClause(viewSpec.primary, dialect) + joins;
    if (!where.sql.empty()) q.sql += " WHERE " + where.sql;
  }
  q.params = std::move(where.params);
  return q;
}

// The text depends only on the key and the dialect, never on the buffer's values.
// PostgresLibrary::fetch relies on this: it keeps the text per key and reads the parameters from
// the buffer again at each call, in this same field order.
Query fetchSelect(KeyRef key, SqlDialect dialect) {
  Query q;
  q.tables.push_back(key.table);
  q.sql = "SELECT " + selectList(q.tables, dialect) + fromClause(key.table, dialect) + " WHERE ";
  const auto& buf = buffer(key.table);
  const auto& fields = key.def().fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) q.sql += " AND ";
    q.sql += column(key.table, fields[i], dialect) + " = " + placeholder(dialect, static_cast<int>(i) + 1);
    q.params.push_back(buf[static_cast<size_t>(fields[i])]);
  }
  // A key that is not unique can match several rows; the order makes the one returned the lowest
  // by primary key.
  q.sql += orderClause(key.table, {}, dialect) + " LIMIT 1";
  return q;
}

Query statementSelect(TableId tableId, std::string_view statement, SqlDialect dialect) {
  ParsedStatement ps = parseStatement(tableId, statement, dialect);
  Query q;
  q.tables.push_back(tableId);
  q.sql = "SELECT " + selectList(q.tables, dialect) + fromClause(tableId, dialect);
  if (!ps.where.sql.empty()) q.sql += " WHERE " + ps.where.sql;
  q.sql += orderClause(tableId, std::move(ps.order), dialect);
  q.params = std::move(ps.where.params);
  return q;
}

// Naming every column makes the statement fail if the table or one of its fields is missing, while
// the false condition returns no rows.
std::string probe(TableId tableId, SqlDialect dialect) {
  return "SELECT " + selectList({tableId}, dialect) + fromClause(tableId, dialect) + " WHERE 1 = 0";
}

namespace {
std::string ddlOf(SqlDialect dialect, bool withTables, bool withIndexes) {
  std::string s;
  for (const auto& t : tables()) {
    if (t.prefix != t.sqlName) continue;  // a second buffer over another table
    if (withTables) {
      s += "CREATE TABLE IF NOT EXISTS " + ident(t.sqlName, dialect) + " (\n";
      for (size_t i = 0; i < t.fields.size(); ++i) {
        const FieldDef& f = t.fields[i];
        // NOT NULL is what lets columnRead leave the primary's columns bare, and the default
        // matches the blank it gives a missing joined row.
        s += "  " + ident(f.name, dialect) + " " + columnType(f, dialect) + " NOT NULL DEFAULT " +
             (isText(f.typeSpec.type) ? "''" : "0") + (i + 1 < t.fields.size() ? ",\n" : "\n");
      }
      s += ");\n";
    }
    if (withIndexes)
      for (const auto& k : t.keys) {
        // Index names share one namespace across tables, hence the table name in front. IF NOT
        // EXISTS goes by name alone, so an existing index or table of another shape is left as it
        // is.
        s += std::string("CREATE ") + (k.unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " +
             ident(t.sqlName + "_" + k.name, dialect) + " ON " + ident(t.sqlName, dialect) + " (";
        for (size_t i = 0; i < k.fields.size(); ++i)
          s += (i ? "," : "") + ident(t.fields[static_cast<size_t>(k.fields[i])].name, dialect);
        s += ");\n";
      }
  }
  return s;
}
}  // namespace

std::string ddl(SqlDialect dialect) { return ddlOf(dialect, true, true); }
std::string ddlTables(SqlDialect dialect) { return ddlOf(dialect, true, false); }
// Needs the tables to exist. When it runs after a load, as in importFrom, duplicate values in a
// unique key surface here and not while the rows go in.
std::string ddlIndexes(SqlDialect dialect) { return ddlOf(dialect, false, true); }

}  // namespace vartu::host::sqlgen
