// One filter, one outcome: every filter the parser takes runs on SQLite and
// on PostgreSQL alike, in each shape of query the library writes (a view, a
// view's range, a statement on its table), and everything one engine would
// refuse is refused before either sees it, in Spanish.
#include <gtest/gtest.h>

#include "fixture.h"
#include "pg_server.h"
#include "vartu/host/data.h"
#include "vartu/host/filter.h"

using namespace vartu;
using namespace vartu::host;

namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// `n` conditions joined by `op`.
std::string joinedN(const std::string& cond, const char* op, int n) {
  std::string s = cond;
  for (int i = 1; i < n; ++i) s += std::string(" ") + op + " " + cond;
  return s;
}

// `levels` groups, each opened after `lead` conditions and an operator,
// AND and OR in turn, around `inner`: the nesting that costs SQLite's
// parser the most ("A OR (A AND (A OR (..."). With `lead` above the size
// of a written group, every level is also one level of those groups.
std::string nested(const std::string& cond, int levels, int lead, const std::string& inner) {
  std::string s;
  for (int i = 0; i < levels; ++i) {
    const char* op = i % 2 ? "AND" : "OR";
    s += joinedN(cond, op, lead) + " " + op + " (";
  }
  return s + inner + repeat(")", levels);
}

// The statement that reads the same rows of the view's one table.
std::string asStatement(const std::string& filter) {
  std::string s = filter;
  for (char& c : s)
    if (c == ':') c = '.';
  return "SELECT * FROM MAQ WHERE " + s;
}

// What a run on `lib` makes of the filter: the rows it reads, or the
// refusal the user is shown.
struct Outcome {
  std::string view, range, statement;
};

std::string refusal(const DataError& e) { return std::string(e.what()) + (e.fileError.empty() ? "" : " | " + e.fileError); }

Outcome run(SqlDatabase& lib, const ViewSpec& spec, FieldRef rangeField) {
  Outcome o;
  try {
    auto c = lib.view(spec);
    int n = 0;
    while (c->next()) ++n;
    o.view = std::to_string(n) + " filas";
  } catch (const DataError& e) {
    o.view = refusal(e);
  }
  try {
    auto [lo, hi] = lib.range(spec, rangeField);
    o.range = lo.asText() + ".." + hi.asText();
  } catch (const DataError& e) {
    o.range = refusal(e);
  }
  if (spec.joins.empty()) {
    try {
      auto c = lib.sql(spec.primary, asStatement(spec.filter));
      int n = 0;
      while (c->next()) ++n;
      o.statement = std::to_string(n) + " filas";
    } catch (const DataError& e) {
      o.statement = refusal(e);
    }
  }
  return o;
}

class FilterEngines : public ::testing::TestWithParam<test::Backend> {
 protected:
  void SetUp() override { VARTU_SKIP_WITHOUT_PG(GetParam()); }
  std::unique_ptr<test::PgDatabase> pg_;
};

}  // namespace

TEST_P(FilterEngines, EveryFilterRunsAlikeOrIsRefusedInSpanishBeforeEitherEngine) {
  test::DataFixture fx;
  auto lib = test::openBackend(GetParam(), fx.path(), pg_);
  const std::string every = "MAQ:VALOR >= 0";  // true of each of the three machines
  const std::string joinedEvery = "UPPER(MAQ:DESCRIPCION) LIKE '%'";  // COALESCE, UPPER and LIKE: the deepest
  struct Case {
    std::string filter;
    bool joined;       // over the readings with their machine (COALESCE) or over MAQ alone
    std::string said;  // the rows of the view, or the start of the refusal
  } cases[] = {
      // Nesting to the limit, the costliest way: a written group at every
      // level, groups of groups at three of them.
      {nested(every, 3, 257, nested(every, 7, 17, every)), false, "3 filas"},
      {nested(every, 10, 1, joinedEvery), true, "5 filas"},
      {repeat("NOT (", 5) + every + repeat(")", 5), false, "0 filas"},
      {repeat("(", 10) + every + repeat(")", 10), false, "3 filas"},
      {nested(every, 11, 1, every), false, "Filtro no válido: más de 10 niveles de paréntesis o NOT"},
      {repeat("NOT ", 11) + every, false, "Filtro no válido: más de 10 niveles de paréntesis o NOT"},
      // Long lists: as many conditions as the parser takes, joined either way.
      {joinedN(every, "OR", 1000), false, "3 filas"},
      {joinedN(every, "AND", 1000), false, "3 filas"},
      {joinedN("MAQ:DESCRIPCION <> 'x'", "AND", 1000), true, "5 filas"},
      {joinedN(every, "OR", 1001), false, "Filtro no válido: más de 1000 condiciones"},
      // Values PostgreSQL would refuse and SQLite compare.
      {"MAQ:DESCRIPCION = 'a\xff'", false, "Filtro no válido: texto que no es UTF-8 en la posición 21"},
      {"MAQ:DESCRIPCION = 'Gr\xc3\xba" "a \xc3\xb1'", false, "0 filas"},
      {std::string("MAQ:DESCRIPCION = 'a") + '\0' + "'", false, "Filtro no válido: carácter nulo en la posición 21"},
      {"MAQ:DESCRIPCION = MAQ:VALOR", false,
       "Filtro no válido: compara un campo de texto con uno numérico: MAQ:DESCRIPCION y MAQ:VALOR"},
      {"UPPER(MAQ:DESCRIPCION) <> MAQ:F_ADQUIRI", false, "Filtro no válido: compara un campo de texto con uno numérico"},
      {"UPPER(MAQ:VALOR) = 'X'", false, "Filtro no válido: UPPER de un campo que no es de texto: MAQ:VALOR"},
      {"MAQ:F_ADQUIRI > 3000000000", false, "Filtro no válido: el valor '3000000000' no cabe en MAQ:F_ADQUIRI"},
      {"MAQ:F_ADQUIRI > '-2147483649'", false, "Filtro no válido: el valor '-2147483649' no cabe en MAQ:F_ADQUIRI"},
      {"MAQ:F_ADQUIRI = 1.5", false, "Filtro no válido: el valor '1.5' no es un número entero, como MAQ:F_ADQUIRI"},
      // What both engines take as it is.
      {"MAQ:F_ADQUIRI > -2147483648 AND MAQ:F_ADQUIRI < 2147483647", false, "3 filas"},
      {"MAQ:VALOR < 1" + repeat("0", 300), false, "3 filas"},
      {"MAQ:DESCRIPCION > 5", false, "3 filas"},
      {"MAQ:F_ADQUIRI >= MAQ:VALOR OR MAQ:F_ADQUIRI < MAQ:VALOR", false, "3 filas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.substr(0, 100));
    const ViewSpec spec = c.joined ? ViewSpec{TableId::UOM, UOM::UOMLLAVE, {TableId::MAQ}, c.filter, ""}
                                   : ViewSpec{TableId::MAQ, MAQ::MAQLLAVE, {}, c.filter, ""};
    const Outcome o = run(*lib, spec, c.joined ? UOM::F_REPORTE : MAQ::NRO_MAQUINA);
    EXPECT_EQ(o.view.substr(0, c.said.size()), c.said) << o.view;
    // The range and the statement succeed or are refused with the view.
    const bool refused = c.said.find("filas") == std::string::npos;
    EXPECT_EQ(o.range.find("Filtro no válido") == 0, refused) << o.range;
    if (!c.joined) {
      if (refused) EXPECT_EQ(o.statement.rfind("Sentencia SQL no permitida", 0), 0u) << o.statement;
      else EXPECT_EQ(o.statement, c.said) << o.statement;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, FilterEngines, ::testing::Values(test::Backend::Sqlite, test::Backend::Postgres),
                         test::backendName);
