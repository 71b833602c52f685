// Filter texts, order texts and SQL statements are parsed, never pasted.
#include <gtest/gtest.h>

#include "vartu/host/data.h"
#include "vartu/host/filter.h"

using namespace vartu;
using namespace vartu::host;

namespace {

// Writes bound values as "t:100|n:3", where the letter tells text from number. A date bound as
// text instead of a number therefore fails a test even if its digits are the same. No values give
// an empty text.
std::string show(const std::vector<Value>& ps) {
  std::string s;
  for (const auto& p : ps) s += (s.empty() ? "" : "|") + std::string(isText(p.type) ? "t:" : "n:") + p.asText();
  return s;
}

// One filter and what it must compile to. The params are listed in placeholder order, the first
// for ?1, in the form show() writes.
struct FilterCase {
  const char* filter;
  ViewTables view;
  const char* sql;
  const char* params;
};

}  // namespace

// The SQL is compared letter by letter, so spacing, parentheses and the spelling of names count
// too. Field names match in any case and come out as the table declares them: MAQ:SUCURSAL becomes
// "Sucursal".
TEST(DataFilter, CompilesConditionsIntoBoundSql) {
  // The first table is the view's own and its columns are written bare. Those after it are joined,
  // may have no matching row, and get a COALESCE, without which a NULL would make <> 'Horas' drop
  // the row.
  const ViewTables uom{TableId::UOM, TableId::UOP, TableId::MAQ};
  const ViewTables maq{TableId::MAQ};
  const ViewTables ins{TableId::INS, TableId::TIN, TableId::MSI};
  // The field decides the type of the literal compared with it, on either side of the operator:
  // '80000' against a date is bound as the number 80000, '' against a REAL as 0, and '100' against
  // a text key stays text.
  const FilterCase cases[] = {
      {"UOM:NRO_MAQUINA  >= '100' AND UOM:NRO_MAQUINA <= '200'", uom,
       R"("UOM"."NRO_MAQUINA" >= ?1 AND "UOM"."NRO_MAQUINA" <= ?2)", "t:100|t:200"},
      // A quoted number compared with a date column is a number.
      {"UOM:F_REPORTE >= '80000'", uom, R"("UOM"."F_REPORTE" >= ?1)", "n:80000"},
      {"UOM:UO_Q > 10.5 OR UOM:UO_Q < -3", uom, R"("UOM"."UO_Q" > ?1 OR "UOM"."UO_Q" < ?2)", "n:10.5|n:-3"},
      // Joined tables read blank when their row is missing.
      {"UOP:DESCRIPCION <> 'Horas'", uom, R"(COALESCE("UOP"."DESCRIPCION",'') <> ?1)", "t:Horas"},
      {"MSI:CUMPL = 'N' AND INS:NRO_INST = 3", ins,
       R"(COALESCE("MSI"."CUMPL",'') = ?1 AND "INS"."NRO_INST" = ?2)", "t:N|n:3"},
      {" MAQ:NRO_MAQUINA  >= '1' AND  MAQ:NRO_MAQUINA <= '9' And MAQ:SUCURSAL >= 'A' And MAQ:SUCURSAL <= 'M'", maq,
       R"("MAQ"."NRO_MAQUINA" >= ?1 AND "MAQ"."NRO_MAQUINA" <= ?2 AND "MAQ"."Sucursal" >= ?3 AND "MAQ"."Sucursal" <= ?4)",
       "t:1|t:9|t:A|t:M"},
      {"NOT (MAQ:DESCRIPCION LIKE 'Volq%' OR MAQ:MONEDA = 'USD')", maq,
       R"(NOT ("MAQ"."DESCRIPCION" LIKE ?1 OR "MAQ"."MONEDA" = ?2))", "t:Volq%|t:USD"},
      {"MAQ:DESCRIPCION NOT LIKE '%CAT%'", maq, R"("MAQ"."DESCRIPCION" NOT LIKE ?1)", "t:%CAT%"},
      {"UPPER(MAQ:DESCRIPCION) = 'RPT:LOGO'", maq, R"(UPPER("MAQ"."DESCRIPCION") = ?1)", "t:RPT:LOGO"},
      // Trailing blanks of a CSTRING value never count.
      {"MAQ:MONEDA = 'COP  '", maq, R"("MAQ"."MONEDA" = ?1)", "t:COP"},
      {"'200' >= MAQ:NRO_MAQUINA", maq, R"(?1 >= "MAQ"."NRO_MAQUINA")", "t:200"},
      {"MAQ:VALOR = ''", maq, R"("MAQ"."VALOR" = ?1)", "n:0"},
      {"MAQ:F_ADQUIRI >= MAQ:VALOR", maq, R"("MAQ"."F_ADQUIRI" >= "MAQ"."VALOR")", ""},
      {"   ", maq, "", ""},
      // Only the parentheses the SQL needs: an OR within an AND, a run under NOT.
      {"((MAQ:MONEDA = 'A' OR MAQ:MONEDA = 'B')) AND NOT (MAQ:VALOR > 1 AND NOT MAQ:VALOR < 2)", maq,
       R"(("MAQ"."MONEDA" = ?1 OR "MAQ"."MONEDA" = ?2) AND NOT ("MAQ"."VALOR" > ?3 AND NOT "MAQ"."VALOR" < ?4))",
       "t:A|t:B|n:1|n:2"},
      {"(MAQ:VALOR = 1 AND MAQ:VALOR = 2) OR (MAQ:VALOR = 3)", maq,
       R"("MAQ"."VALOR" = ?1 AND "MAQ"."VALOR" = ?2 OR "MAQ"."VALOR" = ?3)", "n:1|n:2|n:3"},
  };
  for (const auto& c : cases) {
    SqlCondition out = compileFilter(c.filter, c.view, SqlDialect::Sqlite);
    EXPECT_EQ(out.sql, c.sql) << c.filter;
    EXPECT_EQ(show(out.params), c.params) << c.filter;
  }
  // A long run is written in groups of 16, so that its SQL stays shallow.
  std::string list = "MAQ:MONEDA = 'A'";
  // The loop adds 17 conditions to the first, 18 in all: one full group of 16 and a second with
  // the remaining two.
  for (int i = 1; i < 18; ++i) list += " OR MAQ:MONEDA = 'A'";
  std::string sql = compileFilter(list, maq, SqlDialect::Sqlite).sql;
  // rfind with position 0 only matches at the start, so the SQL must open with the parenthesis of
  // the first group.
  EXPECT_EQ(sql.rfind(R"(("MAQ"."MONEDA" = ?1 OR )", 0), 0u) << sql;
  // The first group must close after ?16 and the second hold just ?17 and ?18; numbering runs on
  // across the groups.
  EXPECT_NE(sql.find(R"("MAQ"."MONEDA" = ?16) OR ("MAQ"."MONEDA" = ?17 OR "MAQ"."MONEDA" = ?18))"), std::string::npos) << sql;
  SqlCondition pg = compileFilter("UOM:UO >= 'A' AND UOM:UO <= 'Z'", uom, SqlDialect::Postgres);
  // PostgreSQL names are the lower case that unquoted names fold to.
  EXPECT_EQ(pg.sql, R"("uom"."uo" >= $1 AND "uom"."uo" <= $2)");
}

TEST(DataFilter, AQuoteInsideAValueStaysOneLiteral) {
  // The value holds two quotes, a semicolon and a comment mark, each of which would end or cut the
  // literal if it were pasted as it is.
  const std::string evil = "O'Brien'; DROP TABLE TCO; --";
  const std::string filter = "TTR:APPELLIDO = " + sqlLiteral(evil);
  EXPECT_EQ(sqlLiteral(evil), "'O''Brien''; DROP TABLE TCO; --'");
  SqlCondition out = compileFilter(filter, {TableId::TTR}, SqlDialect::Sqlite);
  // A single placeholder is the whole right side: nothing of the value reaches the SQL text.
  EXPECT_EQ(out.sql, R"("TTR"."APPELLIDO" = ?1)");
  ASSERT_EQ(out.params.size(), 1u);
  // The parser turns each doubled quote back into one, so the bound value equals the text before
  // sqlLiteral().
  EXPECT_EQ(out.params[0].text, evil);
  // Without the doubled quotes the rest is text outside a literal, and refused.
  EXPECT_THROW(compileFilter("TTR:APPELLIDO = 'O'Brien'; DROP TABLE TCO; --'", {TableId::TTR}, SqlDialect::Sqlite),
               DataError);
}

// The view has UOM and UOP only, so a field of MAQ is refused although the table exists. A quoted
// value is fine for a REAL field when it reads as a number, which 'diez' does not.
TEST(DataFilter, RefusesWhatIsNotAFilterOverTheView) {
  const ViewTables uom{TableId::UOM, TableId::UOP};
  for (const char* bad : {
           "MAQ:DESCRIPCION = 'x'",                // a table outside the view
           "UOM:NADA = 'x'",                       // no such field
           "UOM:UO = 'abc",                        // unterminated literal
           "UOM:UO = 'A'; DELETE FROM UOM",        // a second statement
           "UOM:UO = 'A' --",                      // a comment
           "UOM:UO = \"A\"",                       // a double-quoted name
           "UOM:UO == 'A'",                        // not an operator
           "UOM:UO = 'A' AND",                     // cut short
           "(UOM:UO = 'A'",                        // unbalanced
           "UOM:UO",                               // no comparison
           "'A' = 'A'",                            // no field at all
           "UOM:UO_Q > 'diez'",                    // not a number for a REAL
           "UOM:UO IN (SELECT UO FROM UOP)",       // a subquery
           "UOM.UO = 'A'",                         // SQL column syntax in a filter
           "UOM:UO = 'A' UNION SELECT * FROM TCO", // anything after the condition
           "UOM:UO_Q LIKE 'A%'",                   // LIKE on a number
           "LENGTH(UOM:UO) > 1",                   // not a known function
       }) {
    EXPECT_THROW(compileFilter(bad, uom, SqlDialect::Sqlite), DataError) << bad;
  }
  // That this text throws is checked in the list above; here only the start of the message counts,
  // which tells the user that the filter is at fault.
  try {
    compileFilter("UOM:UO = 'abc", uom, SqlDialect::Sqlite);
  } catch (const DataError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Filtro no válido", 0), 0u) << e.what();
  }
}

TEST(DataFilter, ParsesOrderTextsOfViewFieldsOnly) {
  const ViewTables uom{TableId::UOM, TableId::UOP};
  // Names match in any case and blanks after a comma are skipped. A leading minus means
  // descending, and name() gives back the declared spelling.
  auto o = parseOrder("UOM:F_REPORTE,uom:nro_maquina, -UOP:DESCRIPCION", uom);
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].field.name(), "UOM:F_REPORTE");
  EXPECT_EQ(o[1].field.name(), "UOM:NRO_MAQUINA");
  EXPECT_TRUE(o[2].descending);
  // A blank text means no order and is accepted, but an empty item between or after commas is an
  // error.
  EXPECT_TRUE(parseOrder("", uom).empty());
  for (const char* bad : {"MAQ:DESCRIPCION", "UOM:F_REPORTE DESC; DROP TABLE UOM", "UOM:F_REPORTE,,UOM:UO",
                          "UOM:F_REPORTE,", "1", "(UOM:UO)", "UOM:UO 'x'"})
    EXPECT_THROW(parseOrder(bad, uom), DataError) << bad;
}

// Statements write columns with a dot, TCT.NMB_CUAD, where filters use a colon; each parser
// refuses the other's form. The condition comes out with the same quoting and bound values as a
// filter's.
TEST(DataFilter, StatementsAreOnlySelectAllFromTheirTable) {
  ParsedStatement ok = parseStatement(
      TableId::TCT, "SELECT * FROM TCT  WHERE  TCT.NMB_CUAD = 'C1'", SqlDialect::Sqlite);
  EXPECT_EQ(ok.where.sql, R"("TCT"."NMB_CUAD" = ?1)");
  EXPECT_EQ(show(ok.where.params), "t:C1");
  ParsedStatement hcd = parseStatement(
      TableId::HCD, "SELECT * FROM HCD  WHERE  HCD.NRO_MAQUINA = '100' AND  HCD.PERIOD     = 'MEN'", SqlDialect::Sqlite);
  EXPECT_EQ(hcd.where.sql, R"("HCD"."NRO_MAQUINA" = ?1 AND "HCD"."PERIOD" = ?2)");
  ParsedStatement trc = parseStatement(
      TableId::TRC, "SELECT * FROM TRC  WHERE  TRC.COMPANIA = '01' ORDER BY TRC.INDICE", SqlDialect::Sqlite);
  ASSERT_EQ(trc.order.size(), 1u);
  EXPECT_EQ(trc.order[0].field.name(), "TRC:INDICE");
  // Keywords and names may be in lower case, and a column may stand without its table, since a
  // statement reads just one.
  ParsedStatement maq = parseStatement(TableId::MAQ, "select * from maq order by descripcion desc", SqlDialect::Sqlite);
  // Without a WHERE the condition is empty text, not a condition that is always true, so callers
  // must leave the clause out.
  EXPECT_TRUE(maq.where.sql.empty());
  EXPECT_TRUE(maq.order[0].descending);
  // A_MAQ is a second record over the SQL table MAQ, so its statements name MAQ and must pass the
  // check on the table.
  EXPECT_NO_THROW(parseStatement(TableId::A_MAQ, "SELECT * FROM MAQ WHERE MAQ.NRO_MAQUINA = '1'", SqlDialect::Sqlite));

  // Each text differs from an accepted statement in one respect, so a refusal points at one rule:
  // a second table, a column list, a comment, a LIMIT, another verb.
  for (const char* bad : {
           "SELECT * FROM TCT WHERE TCT.NMB_CUAD = 'C1'; DROP TABLE TCT",
           "SELECT * FROM TTR",                                             // another table
           "SELECT * FROM TCT WHERE TTR.EMPLEADO = 'E01'",                  // another table's column
           "SELECT * FROM TCT UNION SELECT * FROM TTR",
           "SELECT * FROM TCT WHERE TCT.EMPLEADO IN (SELECT EMPLEADO FROM TTR)",
           "SELECT EMPLEADO FROM TCT",                                      // not all columns
           "SELECT * FROM TCT, TTR",
           "SELECT * FROM TCT JOIN TTR ON 1 = 1",
           "DELETE FROM TCT",
           "UPDATE TCT SET EMPLEADO = 'x'",
           "SELECT * FROM TCT WHERE TCT.NMB_CUAD = 'C1' -- ",
           "SELECT * FROM TCT WHERE TCT:NMB_CUAD = 'C1'",
           "SELECT * FROM TCT ORDER BY TCT.NADA",
           "SELECT * FROM TCT WHERE TCT.NMB_CUAD = 'C1",
           "SELECT * FROM TCT LIMIT 1",
           "",
       }) {
    EXPECT_THROW(parseStatement(TableId::TCT, bad, SqlDialect::Sqlite), DataError) << bad;
  }
}

namespace {

// Builds the long texts below; a count of zero gives an empty one.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Chooses which parser refusal() calls; filters and orders get the view of UOM with UOP,
// statements the table UOM alone.
enum class Parsed { Filter, Order, Statement };

// The refusal's whole text, as the user reads it: error text and detail.
std::string refusal(Parsed kind, const std::string& text) {
  const ViewTables uom{TableId::UOM, TableId::UOP};
  try {
    switch (kind) {
      case Parsed::Filter: compileFilter(text, uom, SqlDialect::Sqlite); break;
      case Parsed::Order: parseOrder(text, uom); break;
      case Parsed::Statement: parseStatement(TableId::UOM, text, SqlDialect::Sqlite); break;
    }
  } catch (const DataError& e) {
    // Filter and order refusals carry their detail in what(), statement refusals in fileError.
    // Joining both with " | " shows a detail that is missing or said twice.
    return std::string(e.what()) + (e.fileError.empty() ? "" : " | " + e.fileError);
  }
  // Reached only when nothing was thrown. An exception other than DataError passes through and
  // fails the test.
  return "aceptado";
}

}  // namespace

// Hostile texts within the selection texts' 10,040 characters: each is
// refused with its reason, its detail said once, and nothing overflows.
TEST(DataFilter, LimitsOfTheParsers) {
  // Twelve characters, with the opening quote at position 10, which is where an unclosed literal
  // is reported.
  const std::string cond = "UOM:UO = 'A'";
  // Positions count from 1 and name the first level too many. Ten levels pass, so the 11th
  // parenthesis is at 11; the 11th NOT, four characters each, starts at 10 * 4 + 1 = 41; after the
  // 24 characters of "SELECT * FROM UOM WHERE " the 11th parenthesis is at 35.
  struct Case {
    Parsed kind;
    // Bytes such as \xff are put in on purpose: the text need not be valid UTF-8. In "UOM:UO = 'ñ'
    // ñ" the last letter is character 14 but byte 15, so the two ways of counting give different
    // answers.
    std::string text;
    std::string said;  // the whole refusal, or "aceptado"
  } cases[] = {
      {Parsed::Filter, repeat("(", 9900) + cond + repeat(")", 9900),
       "Filtro no válido: más de 10 niveles de paréntesis o NOT en la posición 11"},
      {Parsed::Filter, repeat("NOT ", 2000) + cond,
       "Filtro no válido: más de 10 niveles de paréntesis o NOT en la posición 41"},
      {Parsed::Filter, repeat("(", 10) + cond + repeat(")", 10), "aceptado"},
      {Parsed::Statement, "SELECT * FROM UOM WHERE " + repeat("(", 5000) + "UOM.UO = 'A'" + repeat(")", 5000),
       "Sentencia SQL no permitida | más de 10 niveles de paréntesis o NOT en la posición 35"},
      {Parsed::Order, repeat("(", 5000) + "UOM:UO", "Orden no válido: se esperaba un campo en la posición 1"},
      {Parsed::Order, "UOM:UO,UOM:NADA", "Orden no válido: campo desconocido UOM:NADA"},
      {Parsed::Filter, "UOM:UO = 'abc", "Filtro no válido: literal sin cerrar en la posición 10"},
      // Positions count characters, and a refused character is shown whole.
      {Parsed::Filter, "UOM:UO = 'ñ' ñ", "Filtro no válido: carácter no permitido 'ñ' en la posición 14"},
      {Parsed::Filter, "UOM:UO = 'ñ' AND UOM:NADA = 1", "Filtro no válido: campo desconocido UOM:NADA"},
      {Parsed::Filter, "UOM:UO = 'ñ' AND", "Filtro no válido: se esperaba un campo o un valor al final"},
      {Parsed::Filter, "UOM:UO = 'ññ' 1x", "Filtro no válido: número mal escrito en la posición 15"},
      {Parsed::Filter, "UOM:UO = 'a' \xff", "Filtro no válido: texto que no es UTF-8 en la posición 14"},
      {Parsed::Filter, "UOM:UO = 'a\xc3'", "Filtro no válido: texto que no es UTF-8 en la posición 12"},
      {Parsed::Filter, "UOM:UO = '\xed\xa0\x80'", "Filtro no válido: texto que no es UTF-8 en la posición 11"},
      {Parsed::Statement, "SELECT * FROM UOM WHERE UOM.UO = 'abc",
       "Sentencia SQL no permitida | literal sin cerrar en la posición 34"},
      {Parsed::Filter, "UOM:UO_Q > '0x10'", "Filtro no válido: valor no numérico '0x10'"},
      {Parsed::Filter, "UOM:UO_Q > '1e-400'", "Filtro no válido: valor no numérico '1e-400'"},
      {Parsed::Filter, "UOM:UO_Q > 'inf'", "Filtro no válido: valor no numérico 'inf'"},
      {Parsed::Filter, "UOM:UO_Q > '" + repeat("9", 400) + "'",
       "Filtro no válido: valor no numérico '" + repeat("9", 400) + "'"},
      {Parsed::Filter, "UOM:UO_Q > 0x10", "Filtro no válido: número mal escrito en la posición 12"},
      {Parsed::Filter, "UOM:UO_Q > 1e-400", "Filtro no válido: número mal escrito en la posición 12"},
      {Parsed::Filter, "UOM:UO_Q > 1.2.3", "Filtro no válido: valor no numérico '1.2.3'"},
      {Parsed::Filter, "UOM:UO_Q > ' -12.50 ' AND UOM:UO_Q < '+3' AND UOM:UO_Q <> '.5'", "aceptado"},
  };
  // Comparing the whole message also fixes the limits on numbers: 1e-400 is too small for a double
  // and 400 nines too large, and both are refused rather than rounded to zero or infinity. Signs,
  // outer blanks and a leading point are accepted. Only the first 80 characters are printed on
  // failure, as some texts run to thousands.
  for (const Case& c : cases) EXPECT_EQ(refusal(c.kind, c.text), c.said) << c.text.substr(0, 80);
}
