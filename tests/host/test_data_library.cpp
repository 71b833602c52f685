// The data library over the small fixture database, on each backend: the
// same rows must read the same on SQLite and on a PostgreSQL server.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fixture.h"
#include "pg_server.h"
#include "vartu/host/data.h"
#include "vartu/host/schema.h"
#include "vartu/host/sqlite_library.h"

using namespace vartu;
using namespace vartu::host;

namespace {

std::vector<std::string> rows(Cursor& c, std::initializer_list<FieldRef> fields) {
  std::vector<std::string> out;
  while (c.next()) {
    std::string line;
    for (FieldRef f : fields) line += (line.empty() ? "" : "/") + f.str();
    out.push_back(line);
  }
  return out;
}

using Rows = std::vector<std::string>;

int openCount(SqlDatabase& lib, TableId t) {
  if (auto* s = dynamic_cast<SqliteLibrary*>(&lib)) return s->openCount(t);
  return dynamic_cast<PostgresLibrary&>(lib).openCount(t);
}
int connectionCount(SqlDatabase& lib) {
  if (auto* s = dynamic_cast<SqliteLibrary*>(&lib)) return s->connectionCount();
  return dynamic_cast<PostgresLibrary&>(lib).connectionCount();
}

class DataLibraryTest : public ::testing::TestWithParam<test::Backend> {
 protected:
  void SetUp() override { VARTU_SKIP_WITHOUT_PG(GetParam()); }
  std::unique_ptr<SqlDatabase> open(test::DataFixture& fx) { return test::openBackend(GetParam(), fx.path(), pg_); }
  bool postgres() const { return GetParam() == test::Backend::Postgres; }
  std::unique_ptr<test::PgDatabase> pg_;
};

}  // namespace

TEST_P(DataLibraryTest, FetchByKeyHitAndMiss) {
  test::DataFixture fx;
  auto held = open(fx);
  SqlDatabase& lib = *held;
  clearBuffer(TableId::TCO);
  TCO::COMB.set("AC");
  ASSERT_TRUE(lib.fetch(TCO::TCOLLAVE));
  EXPECT_EQ(TCO::DESCRIP.str(), "ACPM");
  EXPECT_DOUBLE_EQ(TCO::V_GALON.num(), 8200);

  // A miss leaves the buffer exactly as it was.
  TCO::COMB.set("XX");
  EXPECT_FALSE(lib.fetch(TCO::TCOLLAVE));
  EXPECT_EQ(TCO::COMB.str(), "XX");
  EXPECT_EQ(TCO::DESCRIP.str(), "ACPM");

  // Keys of several fields, numeric keys, and the second buffer over MAQ.
  DTS::INDICE.set("Sucursal");
  DTS::CODIGO.set("MED");
  ASSERT_TRUE(lib.fetch(DTS::DTSLLAVE));
  EXPECT_EQ(DTS::DESCRIPCION.str(), "Medellín");
  TIN::NRO_INST.set(2.0);
  ASSERT_TRUE(lib.fetch(TIN::TINLLAVE));
  EXPECT_EQ(TIN::INSTRUCCION.str(), "Revisar nivel de refrigerante.");
  MAQ::NRO_MAQUINA.set("100");
  ASSERT_TRUE(lib.fetch(MAQ::MAQLLAVE));
  A_MAQ::NRO_MAQUINA.set("150");
  ASSERT_TRUE(lib.fetch(A_MAQ::MAQLLAVE));
  EXPECT_EQ(A_MAQ::DESCRIPCION.str(), "Volqueta Kenworth T800");
  EXPECT_EQ(MAQ::DESCRIPCION.str(), "Retroexcavadora CAT 420");  // untouched
}

TEST_P(DataLibraryTest, ViewKeepsRowsWhoseRelatedRowIsMissing) {
  test::DataFixture fx;
  auto held = open(fx);
  SqlDatabase& lib = *held;
  ViewSpec viewSpec{TableId::UOM, UOM::UOMLLAVE, {TableId::UOP, TableId::MAQ}, "", ""};
  auto c = lib.view(viewSpec);
  EXPECT_EQ(rows(*c, {UOM::NRO_MAQUINA, UOM::F_REPORTE, UOP::DESCRIPCION, MAQ::DESCRIPCION}),
            (Rows{"100/82000/Horas/Retroexcavadora CAT 420", "100/82001/Horas/Retroexcavadora CAT 420",
                  "150/82000/Kilometros/Volqueta Kenworth T800", "150/82002//Volqueta Kenworth T800",
                  "777/82000/Horas/"}));
  // Chained relation: MAQA → A_MAQ; the retired child reads blank.
  auto a = lib.view({TableId::MAQA, MAQA::MAQALLAVE, {TableId::A_MAQ}, "", ""});
  EXPECT_EQ(rows(*a, {MAQA::NRO_MAQ_H, A_MAQ::DESCRIPCION}), (Rows{"150/Volqueta Kenworth T800", "999/"}));
  // A filter on a joined table sees the missing row as blank.
  auto f = lib.view({TableId::UOM, UOM::UOMLLAVE, {TableId::UOP}, "UOP:DESCRIPCION = ''", ""});
  EXPECT_EQ(rows(*f, {UOM::UO}), (Rows{"LT"}));
  EXPECT_THROW(lib.view({TableId::UOM, UOM::UOMLLAVE, {TableId::TCO}, "", ""}), DataError);  // no relation
}

TEST_P(DataLibraryTest, ViewOrderByKeyOrTextWithTiesBrokenByThePrimaryKey) {
  test::DataFixture fx;
  auto held = open(fx);
  SqlDatabase& lib = *held;
  // UOMLLAVE1: by date; equal dates by equipment then unit.
  auto byDate = lib.view({TableId::UOM, UOM::UOMLLAVE1, {}, "", ""});
  EXPECT_EQ(rows(*byDate, {UOM::F_REPORTE, UOM::NRO_MAQUINA}),
            (Rows{"82000/100", "82000/150", "82000/777", "82001/100", "82002/150"}));
  // An order text wins over the key; rows equal on it follow the primary key.
  auto byUnit = lib.view({TableId::UOM, UOM::UOMLLAVE, {}, "", "UOM:UO"});
  EXPECT_EQ(rows(*byUnit, {UOM::UO, UOM::NRO_MAQUINA, UOM::F_REPORTE}),
            (Rows{"HR/100/82000", "HR/100/82001", "HR/777/82000", "KM/150/82000", "LT/150/82002"}));
  auto desc = lib.view({TableId::UOM, std::nullopt, {}, "UOM:NRO_MAQUINA >= '100' AND UOM:NRO_MAQUINA <= '150'",
                        "-UOM:F_REPORTE"});
  EXPECT_EQ(rows(*desc, {UOM::F_REPORTE, UOM::NRO_MAQUINA}), (Rows{"82002/150", "82001/100", "82000/100", "82000/150"}));
  // Ordering on a joined field: the missing unit sorts as blank.
  auto joined = lib.view({TableId::UOM, std::nullopt, {TableId::UOP}, "", "UOP:DESCRIPCION"});
  EXPECT_EQ(rows(*joined, {UOM::UO, UOM::NRO_MAQUINA}), (Rows{"LT/150", "HR/100", "HR/100", "HR/777", "KM/150"}));
  // No key and no order: primary key order.
  auto none = lib.view({TableId::TCO, std::nullopt, {}, "", ""});
  EXPECT_EQ(rows(*none, {TCO::COMB}), (Rows{"AC", "GC", "GE"}));
}

TEST_P(DataLibraryTest, FilterValuesAreTypedAndNeverPasted) {
  test::DataFixture fx;
  auto held = open(fx);
  SqlDatabase& lib = *held;
  // A quoted number against a date column compares numerically.
  auto c = lib.view({TableId::UOM, UOM::UOMLLAVE, {}, "UOM:F_REPORTE >= '82001'", ""});
  EXPECT_EQ(rows(*c, {UOM::F_REPORTE}), (Rows{"82001", "82002"}));
  auto q = lib.view({TableId::TTR, TTR::TTRLLAVE, {}, "TTR:APPELLIDO = " + sqlLiteral("O'Brien"), ""});
  EXPECT_EQ(rows(*q, {TTR::NOMBRE}), (Rows{"Patricio"}));
  auto evil = lib.view({TableId::TTR, TTR::TTRLLAVE, {}, "TTR:APPELLIDO = " + sqlLiteral("x'; DROP TABLE TCO; --"), ""});
  EXPECT_FALSE(evil->next());
  TCO::COMB.set("GC");
  EXPECT_TRUE(lib.fetch(TCO::TCOLLAVE));  // still there
  // LIKE compares bytes: letter case counts as everywhere else.
  auto like = lib.view({TableId::MAQ, MAQ::MAQLLAVE, {}, "MAQ:DESCRIPCION LIKE 'volq%'", ""});
  EXPECT_FALSE(like->next());
  EXPECT_THROW(lib.view({TableId::UOM, UOM::UOMLLAVE, {TableId::UOP}, "MAQ:DESCRIPCION = 'x'", ""}), DataError);
  EXPECT_THROW(lib.view({TableId::UOM, UOM::UOMLLAVE, {}, "", "UOM:UO; DROP TABLE UOM"}), DataError);
}

TEST_P(DataLibraryTest, LikePatternsReadAlikeOnEveryBackend) {
  test::DataFixture fx;
  fx.exec("INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES ('B1','50\\% mezcla',1);"
          "INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES ('B2','50% mezcla',1);");
  auto held = open(fx);
  // A backslash in a pattern is a plain character, as the embedded database reads it.
  auto c = held->view({TableId::TCO, TCO::TCOLLAVE, {}, "TCO:DESCRIP LIKE '50\\%'", ""});
  EXPECT_EQ(rows(*c, {TCO::COMB}), (Rows{"B1"}));
}

TEST_P(DataLibraryTest, RangeOfAFieldOverTheView) {
  test::DataFixture fx;
  auto held = open(fx);
  SqlDatabase& lib = *held;
  auto [lo, hi] = lib.range({TableId::UOM, UOM::UOMLLAVE, {}, "UOM:NRO_MAQUINA <> '777'", ""}, UOM::F_REPORTE);
  EXPECT_EQ(lo.number, 82000);
  EXPECT_EQ(hi.number, 82002);
  auto [a, b] = lib.range({TableId::NRP, NRP::NRPLLAVE1, {}, "", ""}, NRP::PROVEEDOR);
  EXPECT_EQ(a.text, "TAL001");
  EXPECT_EQ(b.text, "TAL999");
  auto [e1, e2] = lib.range({TableId::NRP, NRP::NRPLLAVE1, {}, "NRP:N_SALIDA > 99", ""}, NRP::PROVEEDOR);
  EXPECT_EQ(e1.text, "");
  EXPECT_EQ(e2.text, "");
  // Joined tables: a filter or a field on them bounds the rows that have
  // them; a reading of an equipment missing from MAQ still counts otherwise.
  auto [j1, j2] = lib.range({TableId::UOM, UOM::UOMLLAVE, {TableId::MAQ}, "", ""}, UOM::NRO_MAQUINA);
  EXPECT_EQ(j1.text, "100");
  EXPECT_EQ(j2.text, "777");
  auto [k1, k2] = lib.range({TableId::UOM, UOM::UOMLLAVE, {TableId::MAQ}, "MAQ:DESCRIPCION LIKE 'Volqueta%'", ""},
                            UOM::NRO_MAQUINA);
  EXPECT_EQ(k1.text, "150");
  EXPECT_EQ(k2.text, "150");
  auto [m1, m2] = lib.range({TableId::UOM, UOM::UOMLLAVE, {TableId::MAQ}, "UOM:UO = 'HR'", ""}, MAQ::DESCRIPCION);
  EXPECT_EQ(m1.text, "");  // 777 has no equipment row
  EXPECT_EQ(m2.text, "Retroexcavadora CAT 420");
}

TEST_P(DataLibraryTest, SqlStatementsOnOneTable) {
  test::DataFixture fx;
  auto held = open(fx);
  SqlDatabase& lib = *held;
  auto c = lib.sql(TableId::TCT, "SELECT * FROM TCT  WHERE  TCT.NMB_CUAD = " + sqlLiteral("C1"));
  EXPECT_EQ(rows(*c, {TCT::EMPLEADO}), (Rows{"E01", "E02"}));
  auto m = lib.sql(TableId::MAQ, "SELECT * FROM MAQ WHERE  MAQ.NRO_MAQUINA >= '100' AND  MAQ.NRO_MAQUINA <= '150' "
                                 "ORDER BY MAQ.DESCRIPCION");
  EXPECT_EQ(rows(*m, {MAQ::NRO_MAQUINA}), (Rows{"100", "150"}));
  try {
    lib.sql(TableId::TCT, "SELECT * FROM TCT; DELETE FROM TCT");
    FAIL() << "accepted a second statement";
  } catch (const DataError& e) {
    EXPECT_FALSE(e.fileError.empty());
  }
  auto again = lib.sql(TableId::TCT, "SELECT * FROM TCT");
  EXPECT_EQ(rows(*again, {TCT::EMPLEADO}).size(), 2u);
}

TEST_P(DataLibraryTest, OpeningAMissingTableIsAnErrorWithTheDatabaseText) {
  test::DataFixture fx;
  auto held = open(fx);
  SqlDatabase& lib = *held;
  lib.execute("DROP TABLE TTR");
  lib.open(TableId::TCO, true);
  lib.open(TableId::TCO, false);
  EXPECT_EQ(openCount(lib, TableId::TCO), 2);
  lib.close(TableId::TCO);
  lib.close(TableId::TCO);
  lib.close(TableId::TCO);
  EXPECT_EQ(openCount(lib, TableId::TCO), 0);
  try {
    lib.open(TableId::TTR, false);
    FAIL() << "opened a missing table";
  } catch (const DataError& e) {
    EXPECT_EQ(e.fileError, "no existe la tabla TTR");
  }
  // A column the base lacks is named as the dictionary names it, on either engine.
  lib.execute("ALTER TABLE UOP DROP COLUMN DESCRIPCION");
  try {
    lib.open(TableId::UOP, false);
    FAIL() << "opened a table without one of its columns";
  } catch (const DataError& e) {
    EXPECT_EQ(e.fileError, "no existe la columna UOP.DESCRIPCION");
  }
  lib.open(TableId::TCU, false);
  EXPECT_THROW(lib.open(TableId::TCU, true), DataError);  // its related TTR is missing
  if (!postgres()) {
    EXPECT_THROW(SqliteLibrary(fx.dir() + "/no-existe.sqlite"), DataError);
  }
}

// What the user can act on is said in Spanish: a file that is no database,
// one whose pages are damaged.
TEST(SqliteReasons, DamagedFilesAreSaidInSpanish) {
  test::DataFixture fx;
  const std::string junk = fx.dir() + "/basura.sqlite", damaged = fx.dir() + "/dañada.sqlite";
  std::ofstream(junk) << std::string(4096, 'x');
  // A copy whose schema page is overwritten past its header.
  std::filesystem::copy_file(fx.path(), damaged);
  {
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f << std::string(3000, '\x5a');
  }
  for (auto [path, reason] : {std::pair<std::string, std::string>{junk, "el archivo no es una base de datos"},
                              {damaged, "la base de datos está dañada"}}) {
    try {
      SqliteLibrary lib(path);
      lib.open(TableId::TCO, false);
      FAIL() << path;
    } catch (const DataError& e) {
      EXPECT_EQ(e.fileError, reason) << path;
    }
  }
}

TEST_P(DataLibraryTest, NullsFromADatabaseMadeElsewhereReadBlank) {
  test::DataFixture fx(false);
  auto held = open(fx);
  SqlDatabase& lib = *held;
  lib.execute("DROP TABLE TCO");
  lib.execute("CREATE TABLE TCO (COMB TEXT, DESCRIP TEXT, V_GALON REAL)");
  // Texts longer than their field are cut, and lose the blanks the cut
  // leaves at their end as any text does.
  lib.execute("INSERT INTO TCO VALUES ('ZZ', NULL, NULL), ('LONGER', 'Diésel con texto largo de más de veinte', 1), "
              "('A   ', 'Con blancos   ', 2)");
  auto c = lib.view({TableId::TCO, TCO::TCOLLAVE, {}, "", ""});
  EXPECT_EQ(rows(*c, {TCO::COMB, TCO::DESCRIP, TCO::V_GALON}),
            (Rows{"A/Con blancos/2", "LO/Diésel con texto lar/1", "ZZ//0"}));
  // A fetch reads the same way, into a buffer that held other values.
  TCO::COMB.set("ZZ");
  TCO::DESCRIP.set("otro");
  TCO::V_GALON.set(5.0);
  ASSERT_TRUE(lib.fetch(TCO::TCOLLAVE));
  EXPECT_EQ(TCO::DESCRIP.get().text, "");
  EXPECT_EQ(TCO::V_GALON.num(), 0);
}

// A number that its field cannot hold, in a base another program wrote, is
// refused with the table, the field, the value and the field's range, on
// every way of reading it; never wrapped into another figure as a store
// into the field would be. PostgreSQL's INTEGER columns refuse a LONG or a
// DATE beyond 32 bits when it is stored, so those cases are SQLite's only;
// a SHORT or a BYTE beyond its range is stored by both.
TEST_P(DataLibraryTest, NumbersTheirFieldCannotHoldAreRefusedNotWrapped) {
  enum class Read { View, Fetch, Range, Statement };
  const std::string longRange = ", que admite números enteros de -2147483648 a 2147483647";
  const std::string shortRange = ", que admite números enteros de -32768 a 32767";
  const std::string byteRange = ", que admite números enteros de 0 a 255";
  struct Case {
    FieldRef field;
    std::string value;  // as the SQL writes it
    Read read;
    std::string said;  // blank: it reads `reads`
    double reads;
    bool sqliteOnly;
  } cases[] = {
      {TTR::TARIFA1, "3000000000", Read::View, "el valor 3000000000 no cabe en TTR:TARIFA1" + longRange, 0, true},
      {TTR::TARIFA1, "-2147483649", Read::Statement, "el valor -2147483649 no cabe en TTR:TARIFA1" + longRange, 0, true},
      // A real that SQLite keeps as one, having no integer for it.
      {TTR::TARIFA1, "1e10", Read::View, "el valor 10000000000 no cabe en TTR:TARIFA1" + longRange, 0, true},
      {TTR::TARIFA1, "2147483647", Read::View, "", 2147483647, false},
      {TPE::NRO_DIAS, "70000", Read::Fetch, "el valor 70000 no cabe en TPE:NRO_DIAS" + shortRange, 0, false},
      {TPE::NRO_DIAS, "-32769", Read::Fetch, "el valor -32769 no cabe en TPE:NRO_DIAS" + shortRange, 0, false},
      {TPE::NRO_DIAS, "-32768", Read::Fetch, "", -32768, false},
      {SEG_ACCESO::A_ADI, "256", Read::Statement, "el valor 256 no cabe en SEG_ACCESO:A_ADI" + byteRange, 0, false},
      {SEG_ACCESO::A_ADI, "-1", Read::View, "el valor -1 no cabe en SEG_ACCESO:A_ADI" + byteRange, 0, false},
      {SEG_ACCESO::A_ADI, "255", Read::View, "", 255, false},
      {MAQ::F_ADQUIRI, "3000000000", Read::Range, "el valor 3000000000 no cabe en MAQ:F_ADQUIRI" + longRange, 0, true},
      // A fraction in a whole-number column is not cut to another figure;
      // a text that spells no number is not read as 0; blank reads blank.
      {TTR::TARIFA1, "2.5", Read::View, "el valor 2.5 no cabe en TTR:TARIFA1" + longRange, 0, true},
      {TPE::NRO_DIAS, "-0.5", Read::Fetch, "el valor -0.5 no cabe en TPE:NRO_DIAS" + shortRange, 0, true},
      {TTR::TARIFA1, "'abc'", Read::Statement, "el valor abc no cabe en TTR:TARIFA1" + longRange, 0, true},
      {MAQ::F_ADQUIRI, "'1,5'", Read::Range, "el valor 1,5 no cabe en MAQ:F_ADQUIRI" + longRange, 0, true},
      {TCO::V_GALON, "'n/d'", Read::View, "el valor n/d no cabe en TCO:V_GALON, que admite números", 0, true},
      {TTR::TARIFA1, "'   '", Read::View, "", 0, true},
      {TCO::V_GALON, "' 2.5e1 '", Read::View, "", 25, true},
  };
  for (const Case& c : cases) {
    if (c.sqliteOnly && postgres()) continue;
    const TableDef& t = table(c.field.table);
    SCOPED_TRACE(c.field.name() + " = " + c.value);
    test::DataFixture fx;
    auto held = open(fx);
    SqlDatabase& lib = *held;
    // Every row of the table but the first keeps what it had.
    lib.execute("UPDATE " + t.sqlName + " SET " + c.field.def().name + " = " + c.value + " WHERE " + t.fields[0].name +
                " = (SELECT MIN(" + t.fields[0].name + ") FROM " + t.sqlName + ")");
    double read = 0;
    try {
      switch (c.read) {
        case Read::View:
        case Read::Statement: {
          auto cur = c.read == Read::View ? lib.view({t.id, KeyRef{t.id, 0}, {}, "", ""})
                                          : lib.sql(t.id, "SELECT * FROM " + t.prefix);
          ASSERT_TRUE(cur->next());
          read = c.field.num();
          while (cur->next()) {
          }
          break;
        }
        case Read::Fetch:
          clearBuffer(t.id);
          FieldRef{t.id, 0}.set(lib.query("SELECT MIN(" + t.fields[0].name + ") FROM " + t.sqlName).at(0).at(0));
          EXPECT_TRUE(lib.fetch(KeyRef{t.id, 0}));
          read = c.field.num();
          break;
        case Read::Range: read = lib.range({t.id, std::nullopt, {}, "", ""}, c.field).first.number; break;
      }
      EXPECT_EQ(c.said, "") << "read " << read;
      EXPECT_EQ(read, c.reads);
    } catch (const DataError& e) {
      EXPECT_EQ(std::string(e.what()), "Error al leer la tabla " + t.prefix);
      EXPECT_EQ(e.fileError, c.said);
    }
  }
  // A related row that cannot be read fails the view, naming its own table,
  // after the rows before it.
  test::DataFixture fx;
  auto held = open(fx);
  held->execute("UPDATE TPE SET NRO_DIAS = 70000 WHERE PERIOD = 'MEN'");
  auto cur = held->view({TableId::MSI, MSI::MSILLAVE, {TableId::TPE}, "", ""});
  int rowsRead = 0;
  try {
    while (cur->next()) ++rowsRead;
    ADD_FAILURE() << "the view ended whole";
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "Error al leer la tabla TPE");
    EXPECT_EQ(e.fileError, "el valor 70000 no cabe en TPE:NRO_DIAS" + shortRange);
  }
  EXPECT_EQ(rowsRead, 1);  // 100/M250; 100/MEN is refused
  EXPECT_FALSE(cur->next());
}

TEST_P(DataLibraryTest, HostQueriesBindTheirValues) {
  test::DataFixture fx;
  auto held = open(fx);
  SqlDatabase& lib = *held;
  // Plain SQL in any letter case, as a person writes it in either engine's shell.
  auto r = lib.query(
      "SELECT A_ADI, a_veronly, Proceso FROM SEG_ACCESO WHERE usuario = ? AND APLICACION = ?",
      {Value::ofText("ADMIN"), Value::ofText("MANT")});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][0].number, 1);
  EXPECT_EQ(r[0][2].text, "*");
  EXPECT_EQ(lib.execute("UPDATE vsv SET Valor = ?1 WHERE IDVARIABLE = ?2",
                        {Value::ofText("otro.jpg"), Value::ofText("RPT:Logo")}),
            1);
  EXPECT_EQ(lib.query("SELECT VALOR FROM VSV WHERE IDVARIABLE = ?", {Value::ofText("RPT:Logo")})[0][0].text, "otro.jpg");
  EXPECT_THROW(lib.query("SELECT * FROM VSV WHERE IDVARIABLE = ?", {}), DataError);
  EXPECT_THROW(lib.query("SELECT * FROM NO_HAY"), DataError);
}

TEST_P(DataLibraryTest, ThreadsReadTheirOwnViewsIntoTheirOwnBuffers) {
  test::DataFixture fx;
  for (int i = 0; i < 300; ++i) fx.insert("UOM", {"100", "KM", 90000 + i, static_cast<double>(i)});
  auto held = open(fx);
  SqlDatabase& lib = *held;
  std::barrier sync(2);
  std::atomic<int> bad{0};
  std::vector<long long> counts(2);
  auto work = [&](int who) {
    ViewSpec viewSpec = who == 0 ? ViewSpec{TableId::UOM, UOM::UOMLLAVE1, {TableId::MAQ}, "UOM:UO = 'KM'", ""}
                             : ViewSpec{TableId::TCO, TCO::TCOLLAVE, {}, "", ""};
    auto c = lib.view(viewSpec);
    sync.arrive_and_wait();  // both cursors open at once
    for (int round = 0; round < 20; ++round) {
      if (round) c = lib.view(viewSpec);
      while (c->next()) {
        ++counts[static_cast<size_t>(who)];
        if (who == 0 && UOM::UO.str() != "KM") ++bad;
        if (who == 1 && TCO::DESCRIP.str().empty()) ++bad;
        if (who == 1 && !UOM::UO.str().empty()) ++bad;  // never sees the other thread's buffer
      }
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(counts[0], 20 * 301);
  EXPECT_EQ(counts[1], 20 * 3);
  EXPECT_EQ(connectionCount(lib), 1);  // the two threads' connections closed as they ended
}

// Many more rows than are read ahead at once: all of them, in order, each
// with its own values; a cursor dropped half-way leaves the next view whole.
TEST_P(DataLibraryTest, LongViewsStreamInOrderAndMayBeDroppedHalfWay) {
  test::DataFixture fx;
  fx.exec("BEGIN");
  for (int i = 0; i < 5000; ++i) fx.insert("UOM", {"150", "HR", 100000 + i, static_cast<double>(i)});
  fx.exec("COMMIT");
  auto held = open(fx);
  SqlDatabase& lib = *held;
  const ViewSpec hours{TableId::UOM, UOM::UOMLLAVE1, {TableId::MAQ}, "UOM:F_REPORTE >= 100000", ""};
  {
    auto dropped = lib.view(hours);  // past the rows read at once, while more are read ahead
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(dropped->next());
  }
  auto c = lib.view(hours);
  int n = 0, wrong = 0, fuels = 0;
  while (c->next()) {
    if (UOM::F_REPORTE.num() != 100000 + n || UOM::UO_Q.num() != n ||
        MAQ::DESCRIPCION.str() != "Volqueta Kenworth T800")
      ++wrong;
    ++n;
    if (n % 700 == 0) {
      // Other statements on the thread's connection while the view streams
      // (and, on a server, while its next batch is on the way).
      TCO::COMB.set("AC");
      if (!lib.fetch(TCO::TCOLLAVE) || TCO::DESCRIP.str() != "ACPM") ++wrong;
      auto inner = lib.view({TableId::TCO, TCO::TCOLLAVE, {}, "", ""});
      while (inner->next()) ++fuels;
      if (lib.query("SELECT COUNT(*) FROM UOM").at(0).at(0).number < 5000) ++wrong;
    }
  }
  EXPECT_EQ(n, 5000);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(fuels, 7 * 3);
  EXPECT_FALSE(c->next());  // and stays at the end
}

TEST_P(DataLibraryTest, InstalledLibraryIsTheOneDataAnswers) {
  test::DataFixture fx;
  std::shared_ptr<SqlDatabase> lib = open(fx);
  installData(lib);
  EXPECT_EQ(data().get(), static_cast<DataLibrary*>(lib.get()));
  // A caller that took it keeps it alive after it is taken out.
  std::shared_ptr<DataLibrary> taken = data();
  installData(nullptr);
  lib.reset();
  EXPECT_THROW(data(), DataError);
  EXPECT_EQ(taken.use_count(), 1);
}

TEST_P(DataLibraryTest, TextsCompareAndSortByteWise) {
  test::DataFixture fx(false);
  for (const char* c : {"b", "B", "a", "\xc3\x81", "A ", "Z"}) fx.insert("TCO", {c, std::string("x") + c, 1.0});
  auto held = open(fx);
  SqlDatabase& lib = *held;
  auto all = lib.view({TableId::TCO, TCO::TCOLLAVE, {}, "", ""});
  EXPECT_EQ(rows(*all, {TCO::COMB}), (Rows{"A", "B", "Z", "a", "b", "\xc3\x81"}));
  auto upperHalf = lib.view({TableId::TCO, TCO::TCOLLAVE, {}, "TCO:COMB >= 'Z' AND TCO:COMB < 'b'", ""});
  EXPECT_EQ(rows(*upperHalf, {TCO::COMB}), (Rows{"Z", "a"}));
  auto like = lib.view({TableId::TCO, TCO::TCOLLAVE, {}, "UPPER(TCO:DESCRIP) LIKE 'XA%'", ""});
  EXPECT_EQ(rows(*like, {TCO::COMB}), (Rows{"A", "a"}));
}

// A view reads what the thread's own connection would: rows it wrote in a
// transaction still open, and a database that lives in memory only.
TEST(SqliteViews, SeeTheThreadsOpenTransactionAndAMemoryDatabase) {
  test::DataFixture fx;
  SqliteLibrary lib(fx.path());
  lib.execute("BEGIN");
  lib.execute("INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES ('ZZ', 'Sin confirmar', 1)");
  auto inside = lib.view({TableId::TCO, TCO::TCOLLAVE, {}, "TCO:COMB = 'ZZ'", ""});
  EXPECT_EQ(rows(*inside, {TCO::DESCRIP}), (Rows{"Sin confirmar"}));
  inside.reset();
  lib.execute("ROLLBACK");
  auto after = lib.view({TableId::TCO, TCO::TCOLLAVE, {}, "TCO:COMB = 'ZZ'", ""});
  EXPECT_EQ(rows(*after, {TCO::DESCRIP}), Rows{});

  SqliteLibrary memory(":memory:");
  std::string ddl = host::ddl(false);
  for (size_t at = 0, end; (end = ddl.find(";\n", at)) != std::string::npos; at = end + 2)
    memory.execute(ddl.substr(at, end - at));
  for (int i = 0; i < 600; ++i)
    memory.execute("INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES (?1, 'x', 1)", {Value::ofText(std::to_string(1000 + i))});
  auto all = memory.view({TableId::TCO, TCO::TCOLLAVE, {}, "", ""});
  int n = 0;
  while (all->next()) ++n;
  EXPECT_EQ(n, 600);
}

// Bytes go in and come back as they are (zeros, high bytes, a few MB),
// bound and read as bytes; the rows name their columns, and a statement
// says the rows it changed.
TEST_P(DataLibraryTest, HostStatementsBindAndReadBytesAndNameTheirColumns) {
  test::DataFixture fx(false);
  auto held = open(fx);
  auto& lib = dynamic_cast<SqlLibrary&>(*held);
  lib.runScript(std::string("CREATE TABLE ARCHIVOS (NOMBRE TEXT PRIMARY KEY, N ") + (postgres() ? "BIGINT" : "INTEGER") +
                ", DATOS " + (postgres() ? "BYTEA" : "BLOB") + ")");
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 7));
  const std::string small("a\0\xff\x01z", 5);
  const std::string insert = "INSERT INTO ARCHIVOS (NOMBRE, N, DATOS) VALUES (?, ?, ?) ON CONFLICT DO NOTHING";
  EXPECT_EQ(lib.change(insert, {"grande.pdf", 1, Param::ofBytes(big)}, "x"), 1);
  EXPECT_EQ(lib.change(insert, {"chico", -7, Param::ofBytes(small)}, "x"), 1);
  EXPECT_EQ(lib.change(insert, {"vacio", 0, Param::ofBytes("")}, "x"), 1);
  EXPECT_EQ(lib.change(insert, {"chico", 2, Param::ofBytes("otro")}, "x"), 0);
  const NamedRows r = lib.statement("SELECT NOMBRE, N, DATOS AS \"Datos\" FROM ARCHIVOS ORDER BY NOMBRE", {}, "x");
  EXPECT_EQ(r.columns, (std::vector<std::string>{postgres() ? "nombre" : "NOMBRE", postgres() ? "n" : "N", "Datos"}));
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0], (std::vector<std::string>{"chico", "-7", small}));
  EXPECT_EQ(r.rows[1][0], "grande.pdf");
  EXPECT_TRUE(r.rows[1][2] == big) << "the bytes read back differ (" << r.rows[1][2].size() << " bytes)";
  EXPECT_EQ(r.rows[2], (std::vector<std::string>{"vacio", "0", ""}));
  // Names come with a result that has no rows, and a failure says what failed.
  EXPECT_EQ(lib.statement("SELECT N AS cuantos FROM ARCHIVOS WHERE NOMBRE = ?", {"nada"}, "x").columns,
            (std::vector<std::string>{"cuantos"}));
  try {
    lib.statement("SELECT * FROM NO_HAY", {}, "Error de la base de datos");
    ADD_FAILURE() << "no error";
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "Error de la base de datos");
    EXPECT_NE(e.fileError.find("no existe la tabla NO_HAY"), std::string::npos) << e.fileError;
  }
}

// A query checked before it is kept: prepared and never run, its columns
// named; anything but one query that only reads is refused, and runs of it
// change nothing.
TEST_P(DataLibraryTest, AQueryIsPreparedWithoutRunningAndRunsReadOnly) {
  test::DataFixture fx;
  auto held = open(fx);
  auto& lib = dynamic_cast<SqlLibrary&>(*held);
  EXPECT_EQ(lib.prepareQuery("SELECT COMB AS \"GLO:COMB\", descrip AS destinatarios FROM TCO WHERE V_GALON > 9000;\n", "x"),
            (std::vector<std::string>{"GLO:COMB", "destinatarios"}));
  const std::string refused[] = {"DELETE FROM TCO", "SELECT 1; DELETE FROM TCO", "  ", "UPDATE TCO SET V_GALON = 0"};
  for (const std::string& sql : refused) {
    try {
      lib.prepareQuery(sql, "Consulta");
      ADD_FAILURE() << sql;
    } catch (const DataError& e) {
      // The server itself refuses a second statement, in its own words.
      if (!postgres() || sql.find(';') == std::string::npos) {
        EXPECT_EQ(e.fileError, kNotOneQuery) << sql;
      }
    }
    EXPECT_THROW(lib.readOnlyQuery(sql, "Consulta"), DataError) << sql;
  }
  if (postgres()) {
    try {
      lib.prepareQuery("WITH b AS (DELETE FROM TCO RETURNING COMB) SELECT * FROM b", "Consulta");
      ADD_FAILURE() << "a WITH that deletes was taken";
    } catch (const DataError& e) {
      EXPECT_EQ(e.fileError, kNotOneQuery);
    }
  }
  try {
    lib.prepareQuery("SELECT X FROM NO_EXISTE", "Consulta");
    ADD_FAILURE() << "a missing table was taken";
  } catch (const DataError& e) {
    EXPECT_NE(e.fileError.find("no existe la tabla NO_EXISTE"), std::string::npos) << e.fileError;
  }
  const NamedRows r = lib.readOnlyQuery("SELECT COMB AS \"GLO:COMB\", V_GALON FROM TCO ORDER BY COMB", "x");
  ASSERT_EQ(r.columns.size(), 2u);
  EXPECT_EQ(r.columns[0], "GLO:COMB");
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0][0], "AC");
  EXPECT_EQ(lib.query("SELECT COUNT(*) FROM TCO")[0][0].number, 3);
  // In a transaction, a refused check leaves it usable.
  lib.inTransaction(
      [&] {
        lib.execute("DELETE FROM TCO WHERE COMB = 'GE'");
        EXPECT_THROW(lib.prepareQuery("DELETE FROM TCO", "x"), DataError);
        EXPECT_EQ(lib.prepareQuery("SELECT COMB FROM TCO", "x").size(), 1u);
        lib.execute("DELETE FROM TCO WHERE COMB = 'AC'");
      },
      "x");
  EXPECT_EQ(lib.query("SELECT COUNT(*) FROM TCO")[0][0].number, 1);
}

// A connection waits for notifications on its socket (PostgreSQL); the
// embedded engine has none to wait for.
TEST_P(DataLibraryTest, NotificationsWakeTheConnectionThatListens) {
  test::DataFixture fx(false);
  auto held = open(fx);
  auto& lib = dynamic_cast<SqlLibrary&>(*held);
  const int fd = lib.listen("vartu_prueba");
  if (!postgres()) {
    EXPECT_EQ(fd, -1);
    EXPECT_FALSE(lib.notified());
    return;
  }
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(lib.notified());
  PostgresLibrary other(pg_->uri());
  other.runScript("NOTIFY vartu_prueba");
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1) << "no notification within 10 s";
  EXPECT_TRUE(lib.notified());
  EXPECT_FALSE(lib.notified());
  // One that came while a statement ran is read with its answer.
  other.runScript("NOTIFY vartu_prueba");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  lib.query("SELECT 1");
  EXPECT_TRUE(lib.notified());
  // Lost, it is not made again behind the socket its caller waits on.
  ASSERT_GE(pg_->terminateOthers(), 1);
  EXPECT_THROW(lib.query("SELECT 1"), DataError);
  EXPECT_THROW(lib.query("SELECT 1"), DataError);
}

INSTANTIATE_TEST_SUITE_P(Backends, DataLibraryTest, ::testing::Values(test::Backend::Sqlite, test::Backend::Postgres),
                         test::backendName);

// A long view reads ahead on a thread of its own, or, on one processor,
// in batches on the reading thread itself: each case runs both ways.
class SqliteReadAhead : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_EQ(sched_getaffinity(0, sizeof all_, &all_), 0);
    if (!GetParam()) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &all_)) {
        CPU_SET(cpu, &one);
        break;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  }
  void TearDown() override { sched_setaffinity(0, sizeof all_, &all_); }
  cpu_set_t all_;
};

INSTANTIATE_TEST_SUITE_P(Processors, SqliteReadAhead, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OnOne" : "OnAll"; });

// Every row of a long view, in order, whole.
TEST_P(SqliteReadAhead, ALongViewGivesEveryRowInOrder) {
  test::DataFixture fx;
  fx.exec("BEGIN");
  for (int i = 0; i < 3000; ++i)
    fx.insert("UOM", {std::to_string(100 + i % 7), i % 2 ? "HR" : "KM", 100000 + i, i * 0.5});
  fx.exec("COMMIT");
  SqliteLibrary lib(fx.path());
  auto c = lib.view({TableId::UOM, UOM::UOMLLAVE1, {TableId::MAQ}, "UOM:F_REPORTE >= 100000", ""});
  int n = 0, wrong = 0;
  for (; c->next(); ++n)
    wrong += UOM::F_REPORTE.num() != 100000 + n || UOM::UO_Q.num() != n * 0.5 ||
             UOM::NRO_MAQUINA.str() != std::to_string(100 + n % 7) || UOM::UO.str() != (n % 2 ? "HR" : "KM");
  EXPECT_EQ(n, 3000);
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(c->next());
}

// A base damaged far into a long view: the rows before the damage come in
// order, read ahead past the first ones, and then the damage is said; the
// view never ends as if it were whole.
TEST_P(SqliteReadAhead, DamagePastTheFirstRowsIsSaidAfterTheRowsBeforeIt) {
  test::DataFixture fx;
  fx.exec("BEGIN");
  for (int i = 0; i < 5000; ++i) fx.insert("UOM", {"150", "HR", 100000 + i, static_cast<double>(i)});
  fx.exec("COMMIT");
  fx.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  {
    // The page of the table's last rows, in the file itself.
    SqliteLibrary probe(fx.path());
    const auto page = static_cast<long long>(
        probe.query("SELECT pageno FROM dbstat WHERE name = '" + findTable("UOM")->sqlName +
                    "' AND pagetype = 'leaf' ORDER BY path DESC LIMIT 1").at(0).at(0).number);
    const auto size = static_cast<long long>(probe.query("PRAGMA page_size").at(0).at(0).number);
    std::fstream f(fx.path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>((page - 1) * size));
    f << '\x0d' << std::string(static_cast<size_t>(size - 1), '\xff');
  }
  SqliteLibrary lib(fx.path());
  auto c = lib.view({TableId::UOM, UOM::UOMLLAVE1, {TableId::MAQ}, "UOM:F_REPORTE >= 100000", ""});
  int n = 0, wrong = 0;
  try {
    while (c->next()) wrong += UOM::F_REPORTE.num() != 100000 + n++;
    ADD_FAILURE() << "the view ended whole after " << n << " rows";
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "Error al leer la tabla UOM");
    EXPECT_EQ(e.fileError, "la base de datos está dañada");
  }
  EXPECT_GT(n, 1000);
  EXPECT_LT(n, 5000);
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(c->next());
}

// The same for a row its fields cannot hold, read on the cursor's own
// thread in the middle of a batch.
TEST_P(SqliteReadAhead, ANumberPastTheFirstRowsIsRefusedAfterTheRowsBeforeIt) {
  test::DataFixture fx;
  fx.exec("BEGIN");
  for (int i = 0; i < 5000; ++i) fx.insert("UOM", {"150", "HR", 100000 + i, static_cast<double>(i)});
  fx.insert("UOM", {"150", "HR", 3000000000.0, 1.0});  // the last in date order
  fx.exec("COMMIT");
  SqliteLibrary lib(fx.path());
  auto c = lib.view({TableId::UOM, UOM::UOMLLAVE1, {}, "UOM:F_REPORTE >= 100000", ""});
  int n = 0, wrong = 0;
  try {
    while (c->next()) wrong += UOM::F_REPORTE.num() != 100000 + n++;
    ADD_FAILURE() << "the view ended whole after " << n << " rows";
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "Error al leer la tabla UOM");
    EXPECT_EQ(e.fileError,
              "el valor 3000000000 no cabe en UOM:F_REPORTE, que admite números enteros de -2147483648 a 2147483647");
  }
  EXPECT_EQ(n, 5000);
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(c->next());
}

// A copy of a base takes the changes its -wal file still holds (its writer
// died, or they were never checkpointed), and replaces an earlier copy
// with its own -wal.
TEST(SqliteCopies, ABaseIsCopiedWithTheChangesItsWalFileStillHolds) {
  test::DataFixture fx;
  const std::string dir = fx.dir() + "/detenida", pending = dir + "/base.sqlite", copy = fx.dir() + "/copia.sqlite";
  std::filesystem::create_directory(dir);
  // The files copied while the connection that changed them is open: the
  // change is only in the -wal, and there is no -shm.
  ASSERT_EQ(std::system(("sqlite3 " + fx.path() +
                         " \"PRAGMA wal_autocheckpoint=0; UPDATE TCO SET DESCRIP = 'Cambiado';\" \".shell cp " +
                         fx.path() + " " + dir + "/base.sqlite; cp " + fx.path() + "-wal " + dir +
                         "/base.sqlite-wal\" >/dev/null")
                            .c_str()),
            0);
  ASSERT_GT(std::filesystem::file_size(pending + "-wal"), 0u);
  std::ofstream(copy + "-wal") << "una copia anterior";
  std::ofstream(copy) << "una copia anterior";
  copyBase(pending, copy);
  SqliteLibrary lib(copy);
  const auto changed = lib.query("SELECT COUNT(*) FROM TCO WHERE DESCRIP = 'Cambiado'");
  const auto all = lib.query("SELECT COUNT(*) FROM TCO");
  EXPECT_GT(all[0][0].asNumber(), 0);
  EXPECT_EQ(changed[0][0].asNumber(), all[0][0].asNumber());
  EXPECT_FALSE(std::filesystem::exists(copy + ".copia"));
  try {
    copyBase(fx.dir() + "/no-existe.sqlite", copy);
    FAIL();
  } catch (const DataError& e) {
    EXPECT_EQ(std::string(e.what()), "No existe la base de datos " + fx.dir() + "/no-existe.sqlite");
  }
}
