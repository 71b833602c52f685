#pragma once
// Filter texts, order texts and SQL statements arrive as text from windows
// and reports. They are parsed against the data dictionary, never pasted:
// every value becomes a bound parameter and every name must resolve to a
// field of the view, so nothing outside the grammar reaches a database.
#include <string>
#include <string_view>
#include <vector>

#include "vartu/host/dict.h"
#include "vartu/host/export.h"

namespace vartu::host {

enum class SqlDialect { Sqlite, Postgres };

// A WHERE clause (without the keyword) and its parameters, in placeholder order.
struct SqlCondition {
  std::string sql;
  std::vector<Value> params;  // typed as the compared field: texts, or numbers of its type
};

struct OrderTerm {
  FieldRef field;
  bool descending = false;
};

// The tables a view reads, the primary first. Each is known in the SQL by
// its prefix as alias ("A_MAQ"."DESCRIPCION").
using ViewTables = std::vector<TableId>;

// "UOM:NRO_MAQUINA  >= '100' AND UOM:NRO_MAQUINA <= '200'" → SQL with ?1, ?2
// (or $1, $2). Blank text → blank SQL. Columns of tables other than the
// primary are read through COALESCE so that a missing joined row compares
// as blank, the way its buffer reads. Throws DataError.
VARTU_HOST_API SqlCondition compileFilter(std::string_view filter, const ViewTables& view,
                                          SqlDialect dialect, int firstParam = 1);

// "UOM:F_REPORTE,-UOM:NRO_MAQUINA": fields of the view, '-' for descending.
// Throws DataError.
VARTU_HOST_API std::vector<OrderTerm> parseOrder(std::string_view order, const ViewTables& view);

// "SELECT * FROM T [WHERE ...] [ORDER BY T.C [ASC|DESC], ...]" on the one
// table `table`; columns written T.COLUMN or COLUMN. Anything else throws
// DataError.
struct ParsedStatement {
  SqlCondition where;
  std::vector<OrderTerm> order;
};
VARTU_HOST_API ParsedStatement parseStatement(TableId table, std::string_view statement,
                                              SqlDialect dialect);

// One value written as one SQL literal: single quotes, an inner quote doubled.
VARTU_HOST_API std::string sqlLiteral(std::string_view value);

}  // namespace vartu::host
