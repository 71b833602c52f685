/*
 * Builds the table dictionary once from tables.def and gives each thread one record buffer per
 * table, its values in field order. A name such as "PREFIX:NAME" resolves to a table id and an
 * index, through which FieldRef and KeyRef reach the definition or the calling thread's value. The
 * id doubles as the position in the dictionary and in the buffers, so the tables must be declared
 * in the order of TableId's values. The data library in use is also held here, in one slot shared
 * by the threads.
 */
#include "vartu/host/dict.h"

#include <atomic>
#include <cctype>
#include <stdexcept>

#include "vartu/host/data.h"
#include "vartu/runtime/slot.h"

namespace vartu::host {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: toupper on a negative char is undefined.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

int fieldIndex(const TableDef& t, std::string_view name) {
  for (size_t i = 0; i < t.fields.size(); ++i)
    if (sameName(t.fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

// The pieces are views into `s`, whose characters must outlive them. "A,B" gives A and B; a
// trailing separator adds no empty piece, but "A,,B" gives one in the middle.
std::vector<std::string_view> splitList(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    size_t p = s.find(sep);
    out.push_back(s.substr(0, p));
    if (p == std::string_view::npos) break;
    s.remove_prefix(p + 1);
  }
  return out;
}

// A mistake in tables.def is a build mistake: it stops the program at the
// first use of the dictionary with the name that did not resolve.
int mustField(const TableDef& t, std::string_view name) {
  int i = fieldIndex(t, name);
  if (i < 0) throw std::logic_error("tables.def: no field " + std::string(name) + " in " + t.prefix);
  return i;
}

std::vector<TableDef> build() {
  std::vector<TableDef> t;
  struct PendingKey { TableId table; const char* name; const char* fields; bool unique; };
  struct PendingRelation { TableId child, parent; const char* map; };
  // Keys and relations wait here until tables.def is read to its end, since a relation may name a
  // parent declared further down.
  std::vector<PendingKey> keys;
  std::vector<PendingRelation> relations;
#define VARTU_TABLE(T, S) t.push_back(TableDef{TableId::T, #T, #S, {}, {}, {}});
// A field joins the table declared last, so its line must follow that table's and precede the next
// one's.
#define VARTU_FIELD(T, F, TY, L, S) t.back().fields.push_back(FieldDef{#F, TypeSpec{VarType::TY, L, S}});
#define VARTU_KEY(T, K, FS, U) keys.push_back(PendingKey{TableId::T, #K, FS, (U) != 0});
#define VARTU_RELATION(C, P, M) relations.push_back(PendingRelation{TableId::C, TableId::P, M});
#define VARTU_END(T)
#include "vartu/host/tables.def"
#undef VARTU_TABLE
#undef VARTU_FIELD
#undef VARTU_KEY
#undef VARTU_RELATION
#undef VARTU_END
  for (const auto& k : keys) {
    TableDef& td = t[static_cast<size_t>(k.table)];
    KeyDef kd{k.name, {}, k.unique};
    for (auto f : splitList(k.fields, ',')) kd.fields.push_back(mustField(td, f));
    td.keys.push_back(std::move(kd));
  }
  for (const auto& r : relations) {
    TableDef& child = t[static_cast<size_t>(r.child)];
    const TableDef& parent = t[static_cast<size_t>(r.parent)];
    RelationDef rd{r.parent, {}};
    for (auto pair : splitList(r.map, ',')) {
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos) throw std::logic_error("tables.def: bad relation of " + child.prefix);
      // A map "X=Y" becomes the pair of X's index in the child and Y's index in the parent.
      rd.fields.emplace_back(mustField(child, pair.substr(0, eq)), mustField(parent, pair.substr(eq + 1)));
    }
    child.relations.push_back(std::move(rd));
  }
  for (const auto& td : t) {
    bool hasPrimary = false;
    for (const auto& k : td.keys) hasPrimary |= k.unique;
    if (!hasPrimary) throw std::logic_error("tables.def: no unique key in " + td.prefix);
  }
  return t;
}

// Filled on a thread's first call with a blank value for each field, so a buffer can be read
// before any row has been.
std::vector<std::vector<Value>>& threadBuffers() {
  thread_local std::vector<std::vector<Value>> buffers;
  if (buffers.empty()) {
    const auto& all = tables();
    buffers.resize(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
      buffers[i].reserve(all[i].fields.size());
      for (const auto& f : all[i].fields) buffers[i].push_back(f.typeSpec.blank());
    }
  }
  return buffers;
}

}  // namespace

const std::vector<TableDef>& tables() {
  // Initialised once even when threads race to it; if build() throws, the next call tries again.
  static const std::vector<TableDef> all = build();
  return all;
}

const TableDef& table(TableId id) { return tables().at(static_cast<size_t>(id)); }

const TableDef* findTable(std::string_view prefix) {
  for (const auto& t : tables())
    if (sameName(t.prefix, prefix)) return &t;
  return nullptr;
}

const FieldDef& FieldRef::def() const { return host::table(table).fields.at(static_cast<size_t>(index)); }
std::string FieldRef::name() const { return host::table(table).prefix + ":" + def().name; }
Value FieldRef::get() const { return buffer(table)[static_cast<size_t>(index)]; }
// Trailing blanks go, so a padded STRING reads as its bare text.
std::string FieldRef::str() const { return rtrim(buffer(table)[static_cast<size_t>(index)].asText()); }
double FieldRef::num() const { return buffer(table)[static_cast<size_t>(index)].asNumber(); }
// Cuts towards zero: 2.9 gives 2 and -2.9 gives -2.
long long FieldRef::whole() const { return static_cast<long long>(num()); }
// The other two overloads end here, so a value set through a FieldRef is first coerced to the
// field's type.
void FieldRef::set(const Value& v) const { buffer(table)[static_cast<size_t>(index)] = def().typeSpec.coerce(v); }
void FieldRef::set(std::string_view s) const { set(Value::ofText(std::string(s))); }
void FieldRef::set(double d) const { set(Value::ofNumber(d)); }

const KeyDef& KeyRef::def() const { return host::table(table).keys.at(static_cast<size_t>(index)); }
std::string KeyRef::name() const { return host::table(table).prefix + ":" + def().name; }

// Splits at the first colon; `rest` is a view into `name`. An unknown prefix leaves `*t` null and
// answers false.
static bool splitName(std::string_view name, const TableDef** t, std::string_view* rest) {
  size_t colon = name.find(':');
  if (colon == std::string_view::npos) return false;
  *t = findTable(name.substr(0, colon));
  *rest = name.substr(colon + 1);
  return *t != nullptr;
}

bool findField(std::string_view name, FieldRef* out) {
  const TableDef* t;
  std::string_view rest;
  if (!splitName(name, &t, &rest)) return false;
  int i = fieldIndex(*t, rest);
  if (i < 0) return false;
  // `out` may be null when only the name's existence matters; on failure it is left untouched.
  if (out) *out = FieldRef{t->id, i};
  return true;
}

bool findKey(std::string_view name, KeyRef* out) {
  const TableDef* t;
  std::string_view rest;
  if (!splitName(name, &t, &rest)) return false;
  for (size_t i = 0; i < t->keys.size(); ++i)
    if (sameName(t->keys[i].name, rest)) {
      if (out) *out = KeyRef{t->id, static_cast<int>(i)};
      return true;
    }
  return false;
}

std::vector<Value>& buffer(TableId id) { return threadBuffers().at(static_cast<size_t>(id)); }

// Blanks the values in place, by each field's type; the vector keeps its size, so references into
// it stay valid.
void clearBuffer(TableId id) {
  auto& b = buffer(id);
  const auto& fields = table(id).fields;
  for (size_t i = 0; i < fields.size(); ++i) b[i] = fields[i].typeSpec.blank();
}

// ---- data.h

Cursor::~Cursor() = default;
DataLibrary::~DataLibrary() = default;

namespace {
Slot<DataLibrary> installed;
}

// The caller shares ownership, so a library replaced meanwhile lives on until the caller lets go
// of it.
std::shared_ptr<DataLibrary> data() {
  std::shared_ptr<DataLibrary> d = installed.get();
  if (!d) throw DataError("No hay biblioteca de datos instalada", "");
  return d;
}

void installData(std::shared_ptr<DataLibrary> library) { installed.exchange(std::move(library)); }

// Follows relations from child to parent, `id` first. The stack takes the last parent first: A
// with parents B and C, themselves without relations, gives A, C, B.
std::vector<TableId> withRelated(TableId id, bool related) {
  std::vector<TableId> out, todo{id};
  std::vector<char> seen(tables().size(), 0);
  while (!todo.empty()) {
    TableId t = todo.back();
    todo.pop_back();
    // A table reached by two paths can be waiting twice, and relations may form a cycle; this
    // check lists it once and ends the walk.
    if (seen[static_cast<size_t>(t)]) continue;
    seen[static_cast<size_t>(t)] = 1;
    out.push_back(t);
    if (related)
      for (const auto& r : table(t).relations) todo.push_back(r.parent);
  }
  return out;
}

}  // namespace vartu::host
