// The demo database.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "pg_server.h"
#include "vartu/host/data.h"
#include "vartu/host/demo.h"
#include "vartu/host/sqlite_library.h"
#include "vartu/runtime/clock.h"

using namespace vartu;
using namespace vartu::host;

namespace {
// The table goes by its sqlName, so an entry that shares another's SQL table, as A_MAQ does with
// MAQ, counts that table's rows.
long long count(SqliteLibrary& lib, const TableDef& t) {
  return static_cast<long long>(lib.query("SELECT COUNT(*) FROM \"" + t.sqlName + "\"")[0][0].number);
}
// Every cell of the database as one text, in table, row and field order, so that two databases
// compare with a single ==. Each next() puts its row in the table's shared buffer, and the inner
// loop must read it before the following next() replaces it.
std::string contents(SqliteLibrary& lib) {
  std::string all;
  for (const auto& t : tables()) {
    // An entry whose prefix differs from its SQL name reads a table under a second name; its rows
    // would be added twice.
    if (t.prefix != t.sqlName) continue;
    auto c = lib.view({t.id, std::nullopt, {}, "", ""});
    while (c->next())
      for (const auto& v : buffer(t.id)) all += v.asText() + "|";
  }
  return all;
}
}  // namespace

TEST(DataDemo, FillsEveryTableAndIsTheSameTwice) {
  QTemporaryDir dir;
  std::string a = dir.filePath(QStringLiteral("a.sqlite")).toStdString();
  std::string b = dir.filePath(QStringLiteral("b.sqlite")).toStdString();
  buildDemoDatabase(a, 400);
  buildDemoDatabase(b, 400);
  SqliteLibrary la(a), lb(b);
  for (const auto& t : tables()) {
    la.open(t.id, true);
    EXPECT_GT(count(la, t), 0) << t.prefix;
  }
  // The second argument of the build sets the number of readings, give or take 2: 398 to 402 rows
  // pass.
  EXPECT_NEAR(static_cast<double>(count(la, table(TableId::UOM))), 400, 2);
  EXPECT_EQ(contents(la), contents(lb));

  // The things other parts of the host rely on.
  auto acc = la.query(
      "SELECT A_ADI + A_MOD + A_BOR + A_VERONLY FROM SEG_ACCESO WHERE USUARIO = 'ADMIN' AND "
      "APLICACION = 'MANT' AND PROCESO = '*'");
  // Asserted, because acc[0] is read next and an empty result has no first row. With rights of 0
  // or 1, the sum is 4 only when all four are set.
  ASSERT_EQ(acc.size(), 1u);
  EXPECT_EQ(acc[0][0].number, 4);
  for (const char* v : {"RPT:Logo", "MAQ:TPMAQUINA", "MAQ:CLMAQUINA"})
    EXPECT_EQ(la.query("SELECT VALOR FROM VSV WHERE IDVARIABLE = ?", {Value::ofText(v)}).size(), 1u) << v;
  // Preventive items fall due around today.
  auto [lo, hi] = la.range({TableId::MSI, MSI::MSILLAVE, {}, "MSI:CUMPL = 'N'", ""}, MSI::F_MP);
  // Pending items must lie on both sides of today, or on it: a lowest date ten days ago and a
  // highest in ten days pass, all past or all future fail.
  EXPECT_LE(lo.number, vartu::today());
  EXPECT_GE(hi.number, vartu::today());
  // The key goes into the record's buffer first; fetch() looks it up there and fills the other
  // fields on success.
  TCO::COMB.set("AC");
  ASSERT_TRUE(la.fetch(TCO::TCOLLAVE));
  EXPECT_EQ(TCO::DESCRIP.str(), "ACPM");
}

TEST(DataDemo, AFailedBuildLeavesNothingAndScaledFuelTableIsLarge) {
  QTemporaryDir dir;
  EXPECT_THROW(buildDemoDatabase(dir.filePath(QStringLiteral("no/such/dir/x.sqlite")).toStdString(), 10), DataError);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path().toStdString()));

  std::string path = dir.filePath(QStringLiteral("tco.sqlite")).toStdString();
  buildScaledTable(path, "TCO", 5000);
  {
    // This block closes the library before the folder is listed below, since SQLite can keep
    // journal files beside an open database.
    SqliteLibrary lib(path);
    EXPECT_EQ(count(lib, table(TableId::TCO)), 5000);
    auto c = lib.view({TableId::TCO, TCO::TCOLLAVE, {}, "", ""});
    std::string prev;
    long long n = 0;
    while (c->next()) {
      // Equal neighbours are allowed, as 5000 rows share fewer two-character codes; only a step
      // backwards breaks the key order.
      EXPECT_LE(prev, TCO::COMB.str());
      prev = TCO::COMB.str();
      ++n;
    }
    EXPECT_EQ(n, 5000);
  }
  EXPECT_THROW(buildScaledTable(path, "MAQ", 10), std::invalid_argument);
  std::vector<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(dir.path().toStdString())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"tco.sqlite"}) << "no scratch file left behind";
}

// On a server as well: past its 1,296 codes the fuel table repeats them,
// under a key index that allows it.
TEST(DataDemo, ScaledFuelTableOnTheServer) {
  VARTU_SKIP_WITHOUT_PG(test::Backend::Postgres);
  test::PgDatabase db;
  buildScaledTable(db.uri(), "TCO", 2000);
  PostgresLibrary lib(db.uri());
  EXPECT_EQ(lib.query("SELECT COUNT(*) FROM tco").at(0).at(0).number, 2000);
  // 2000 rows are 704 more than the 1,296 codes, so going round them once more gives '00' a second
  // row and no third.
  EXPECT_EQ(lib.query("SELECT COUNT(*) FROM tco WHERE comb = '00'").at(0).at(0).number, 2);
}
