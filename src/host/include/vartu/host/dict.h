#pragma once
// The data dictionary seen from code: TCO::COMB is the field COMB of table
// TCO, TCO::TCOLLAVE its key. Reading or writing a field works on the calling
// thread's record buffer of the table.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vartu/host/export.h"
#include "vartu/runtime/value.h"

namespace vartu::host {

enum class TableId : uint16_t {
#define VARTU_TABLE(T, S) T,
#define VARTU_FIELD(T, F, TY, L, S)
#define VARTU_KEY(T, K, FS, U)
#define VARTU_RELATION(C, P, M)
#define VARTU_END(T)
#include "vartu/host/tables.def"
#undef VARTU_TABLE
#undef VARTU_FIELD
#undef VARTU_KEY
#undef VARTU_RELATION
#undef VARTU_END
  Count
};

struct FieldDef {
  std::string name;  // "COMB"
  TypeSpec typeSpec;
};
struct KeyDef {
  std::string name;         // "TCOLLAVE"
  std::vector<int> fields;  // field indexes, in key order
  bool unique = false;
};
struct RelationDef {
  TableId parent;
  std::vector<std::pair<int, int>> fields;  // (child field, parent field)
};
struct TableDef {
  TableId id;
  std::string prefix;   // "TCO", "A_MAQ"
  std::string sqlName;  // "TCO", "MAQ" for A_MAQ
  std::vector<FieldDef> fields;
  std::vector<KeyDef> keys;
  std::vector<RelationDef> relations;  // to parents
};

VARTU_HOST_API const std::vector<TableDef>& tables();
VARTU_HOST_API const TableDef& table(TableId id);
VARTU_HOST_API const TableDef* findTable(std::string_view prefix);  // letter case aside
// The table and, with its related tables, every parent its relations reach,
// each once.
VARTU_HOST_API std::vector<TableId> withRelated(TableId id, bool related);

struct KeyRef;

// A field of a table, bound to the calling thread's record buffer.
struct VARTU_HOST_API FieldRef {
  TableId table;
  int index;

  const FieldDef& def() const;
  std::string name() const;  // "TCO:COMB"
  Value get() const;
  std::string str() const;   // trailing blanks removed
  double num() const;
  long long whole() const;
  void set(const Value& v) const;  // coerced to the field's type
  void set(std::string_view s) const;
  void set(double d) const;
};

struct VARTU_HOST_API KeyRef {
  TableId table;
  int index;
  const KeyDef& def() const;
  std::string name() const;  // "TCO:TCOLLAVE"
};

// "TCO:COMB" → field; false when no such field.
VARTU_HOST_API bool findField(std::string_view name, FieldRef* out);
VARTU_HOST_API bool findKey(std::string_view name, KeyRef* out);

// The calling thread's record buffer of a table.
VARTU_HOST_API std::vector<Value>& buffer(TableId id);
VARTU_HOST_API void clearBuffer(TableId id);

}  // namespace vartu::host

// TCO::COMB, TCO::TCOLLAVE ...
#define VARTU_TABLE(T, S) namespace T { enum : int {
#define VARTU_FIELD(T, F, TY, L, S) F##_field,
#define VARTU_KEY(T, K, FS, U)
#define VARTU_RELATION(C, P, M)
#define VARTU_END(T) }; }
#include "vartu/host/tables.def"
#undef VARTU_TABLE
#undef VARTU_FIELD
#undef VARTU_END
#undef VARTU_KEY
#define VARTU_TABLE(T, S) namespace T { enum : int {
#define VARTU_FIELD(T, F, TY, L, S)
#define VARTU_KEY(T, K, FS, U) K##_key,
#define VARTU_END(T) }; }
#include "vartu/host/tables.def"
#undef VARTU_TABLE
#undef VARTU_FIELD
#undef VARTU_KEY
#undef VARTU_END
#define VARTU_TABLE(T, S)
#define VARTU_FIELD(T, F, TY, L, S) \
  namespace T { inline constexpr ::vartu::host::FieldRef F{::vartu::host::TableId::T, F##_field}; }
#define VARTU_KEY(T, K, FS, U) \
  namespace T { inline constexpr ::vartu::host::KeyRef K{::vartu::host::TableId::T, K##_key}; }
#define VARTU_END(T)
#include "vartu/host/tables.def"
#undef VARTU_TABLE
#undef VARTU_FIELD
#undef VARTU_KEY
#undef VARTU_RELATION
#undef VARTU_END
