// What only the server backend has: logins, lost connections, long views
// read in batches, the demo loaded into a server.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <thread>

#include "fixture.h"
#include "pg_server.h"
#include "vartu/host/database.h"
#include "vartu/host/demo.h"

using namespace vartu;
using namespace vartu::host;

namespace {

class Postgres : public ::testing::Test {
 protected:
  void SetUp() override { VARTU_SKIP_WITHOUT_PG(test::Backend::Postgres); }
};

void workers(PostgresLibrary& lib, int n) {
  lib.execute("INSERT INTO TTR (EMPLEADO, APPELLIDO, TARIFA1) SELECT lpad(i::text, 7, '0'), "
              "'Apellido ' || i, i FROM generate_series(1, " + std::to_string(n) + ") AS i");
}

}  // namespace

TEST(PostgresUri, PasswordsAreTakenOutOfMessages) {
  struct Case {
    const char* uri;
    const char* shown;
  };
  for (const Case& c : {
           Case{"postgresql://vartu:s3cret@db.example:5432/mant", "postgresql://vartu@db.example:5432/mant"},
           Case{"postgres://vartu@127.0.0.1/mant?password=s3cret&sslmode=require",
                "postgres://vartu@127.0.0.1/mant?password=***&sslmode=require"},
           Case{"postgresql://vartu:p%40ss@h/db?connect_timeout=3", "postgresql://vartu@h/db?connect_timeout=3"},
           Case{"postgresql:///mant", "postgresql:///mant"},
       })
    EXPECT_EQ(redactUri(c.uri), c.shown) << c.uri;
  EXPECT_TRUE(isPostgresUri("postgresql://h/db"));
  EXPECT_TRUE(isPostgresUri("postgres://h/db"));
  EXPECT_FALSE(isPostgresUri("/var/lib/vartu/postgresql.sqlite"));
}

TEST_F(Postgres, ServerDownAndWrongPasswordAreClearErrorsWithoutThePassword) {
  try {
    PostgresLibrary lib("postgresql://vartu:s3cret-down@127.0.0.1:1/postgres?connect_timeout=3");
    FAIL() << "connected to nothing";
  } catch (const DataError& e) {
    EXPECT_NE(std::string(e.what()).find("No se puede abrir la base de datos"), std::string::npos);
    EXPECT_NE(e.fileError.find("el servidor 127.0.0.1, puerto 1, no acepta conexiones"), std::string::npos) << e.fileError;
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
    EXPECT_EQ(e.fileError.find("s3cret"), std::string::npos);
  }
  std::string wrong = test::pgServer();
  wrong += (wrong.find('?') == std::string::npos ? "?" : "&") + std::string("password=s3cret-wrong");
  try {
    auto lib = openDatabase(wrong);
    FAIL() << "wrong password accepted";
  } catch (const DataError& e) {
    EXPECT_NE(e.fileError.find("rechazó la contraseña del usuario vartu"), std::string::npos) << e.fileError;
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
    EXPECT_EQ(e.fileError.find("s3cret"), std::string::npos);
  }
  try {
    auto lib = openDatabase(test::withDatabase(test::pgServer(), "no_hay_tal"));
    FAIL() << "opened a database the server lacks";
  } catch (const DataError& e) {
    EXPECT_NE(e.fileError.find("no existe la base de datos no_hay_tal en el servidor"), std::string::npos) << e.fileError;
  }
}

// Every failure says its reason in Spanish, and keeps after it, between
// brackets, the client library's or the server's own text for whoever
// runs the server.
TEST_F(Postgres, FailuresAreSaidInSpanishWithTheLibrarysTextKept) {
  const std::string uri = test::pgServer();
  const std::string port = uri.substr(uri.rfind(':') + 1, uri.find('/', uri.rfind(':')) - uri.rfind(':') - 1);
  auto option = [&](const std::string& o) { return uri + (uri.find('?') == std::string::npos ? "?" : "&") + o; };
  auto withPort = [&](const std::string& p) {
    std::string u = uri;
    return u.replace(u.rfind(':') + 1, port.size(), p);
  };
  struct Case {
    std::string uri, spanish, original;
  } cases[] = {
      {withPort("1"), "el servidor 127.0.0.1, puerto 1, no acepta conexiones", "Connection refused"},
      {withPort("99999"), "el puerto 99999 de la dirección no es válido", "[invalid port number: \"99999\"]"},
      {option("sslmode=require"), "no ofrece conexión cifrada (SSL) y la dirección la exige (sslmode)",
       "SSL was required]"},
      {option("sslmodo=require"), "la dirección de la base lleva una opción desconocida: sslmodo",
       "[invalid URI query parameter: \"sslmodo\"]"},
  };
  for (const Case& c : cases) {
    try {
      PostgresLibrary lib(c.uri);
      ADD_FAILURE() << "connected: " << c.uri;
    } catch (const DataError& e) {
      EXPECT_NE(e.fileError.find(c.spanish), std::string::npos) << e.fileError;
      EXPECT_NE(e.fileError.find(c.original), std::string::npos) << e.fileError;
    }
  }

  test::PgDatabase db;
  PostgresLibrary lib(db.uri());
  auto fails = [&](const char* sql) -> std::string {
    try {
      lib.query(sql);
    } catch (const DataError& e) {
      return e.fileError;
    }
    return "no falló";
  };
  lib.execute("SET statement_timeout = 50");
  const std::string timeout = fails("SELECT pg_sleep(2)");
  EXPECT_NE(timeout.find("la consulta pasó del tiempo máximo que el servidor le da (statement_timeout) ["),
            std::string::npos)
      << timeout;
  EXPECT_NE(timeout.find("statement timeout]"), std::string::npos) << timeout;
  lib.execute("SET statement_timeout = 0");
  EXPECT_GE(db.terminateOthers(), 1);
  const std::string lost = fails("SELECT 1");
  EXPECT_EQ(lost.rfind("se perdió la conexión con el servidor [", 0), 0u) << lost;
  EXPECT_NE(lost.find("terminat"), std::string::npos) << lost;
  // The next use connects again.
  EXPECT_EQ(lib.query("SELECT 2").at(0).at(0).asNumber(), 2);
}

TEST_F(Postgres, LongViewStreamsInKeyOrderBesideKeyedFetches) {
  test::PgDatabase db;
  PostgresLibrary lib(db.uri());
  lib.createSchema();
  workers(lib, 25000);
  auto c = lib.view({TableId::TTR, TTR::TTRLLAVE, {}, "TTR:TARIFA1 > 5", ""});
  int n = 0;
  std::string last;
  bool ordered = true;
  while (c->next()) {
    std::string code = TTR::EMPLEADO.str();
    ordered &= code > last;
    last = code;
    // A fetch between two rows of the view, as reports do for related rows.
    if (++n % 5000 == 0) {
      TCO::COMB.set("0000003");
      ASSERT_FALSE(lib.fetch(TCO::TCOLLAVE));
      TTR::EMPLEADO.set("0000003");
      ASSERT_TRUE(lib.fetch(TTR::TTRLLAVE));
      EXPECT_EQ(TTR::APPELLIDO.str(), "Apellido 3");
      TTR::EMPLEADO.set(code);
    }
  }
  EXPECT_EQ(n, 25000 - 5);
  EXPECT_TRUE(ordered);
}

// A base made by an earlier version, with quoted upper-case names, is
// refused with what to do, not with a missing relation halfway through.
TEST_F(Postgres, ABaseWithTheEarlierUpperCaseNamesIsRefusedWithWhatToDo) {
  test::PgDatabase db;
  {
    PostgresLibrary lib(db.uri());
    lib.execute("CREATE TABLE \"SEG_ACCESO\" (\"USUARIO\" TEXT)");
  }
  try {
    PostgresLibrary again(db.uri());
    FAIL() << "opened a base it cannot read";
  } catch (const DataError& e) {
    EXPECT_NE(std::string(e.what()).find("nombres en mayúsculas"), std::string::npos) << e.what();
    EXPECT_NE(e.fileError.find("ALTER TABLE"), std::string::npos) << e.fileError;
  }
}

TEST_F(Postgres, RefusedStatementLeavesTheOpenViewsReading) {
  test::PgDatabase db;
  PostgresLibrary lib(db.uri());
  lib.createSchema();
  workers(lib, 5000);
  lib.execute("DROP TABLE TCO");
  auto c = lib.view({TableId::TTR, TTR::TTRLLAVE, {}, "", ""});
  ASSERT_TRUE(c->next());
  EXPECT_THROW(lib.open(TableId::TCO, false), DataError);
  EXPECT_THROW(lib.view({TableId::TCO, TCO::TCOLLAVE, {}, "", ""}), DataError);
  int n = 1;
  while (c->next()) ++n;
  EXPECT_EQ(n, 5000);
}

TEST_F(Postgres, LostConnectionFailsTheStreamingViewOnlyAndTheThreadConnectsAgain) {
  test::PgDatabase db;
  PostgresLibrary lib(db.uri());
  lib.createSchema();
  workers(lib, 20000);
  // Another thread has its own connection: it is lost too, but nothing of it
  // leaks into this thread, and it connects again on its next use.
  auto c = lib.view({TableId::TTR, TTR::TTRLLAVE, {}, "", ""});
  ASSERT_TRUE(c->next());
  EXPECT_GE(db.terminateOthers(), 1);
  try {
    while (c->next()) {
    }
    FAIL() << "the view ended as if complete";
  } catch (const DataError& e) {
    EXPECT_NE(e.fileError.find("conexión"), std::string::npos) << e.fileError;
  }
  EXPECT_FALSE(c->next());
  c.reset();
  TTR::EMPLEADO.set("0000007");
  EXPECT_TRUE(lib.fetch(TTR::TTRLLAVE));
  EXPECT_EQ(TTR::APPELLIDO.str(), "Apellido 7");

  // A second thread streaming while the first loses its connection goes on.
  std::atomic<int> other{0};
  std::atomic<bool> started{false}, lost{false};
  std::thread t([&] {
    auto v = lib.view({TableId::TTR, TTR::TTRLLAVE, {}, "", ""});
    while (v->next()) {
      if (++other == 100) {
        started = true;
        while (!lost) std::this_thread::yield();
      }
    }
  });
  while (!started) std::this_thread::yield();
  auto pid = lib.query("SELECT pg_backend_pid()")[0][0];
  db.admin().query("SELECT pg_terminate_backend(?1)", {pid});
  lost = true;
  t.join();
  EXPECT_EQ(other, 20000);
}

TEST_F(Postgres, DemoOnTheServerHasTheRowsOfTheEmbeddedDemo) {
  test::PgDatabase db;
  QTemporaryDir dir;
  std::string file = dir.filePath(QStringLiteral("demo.sqlite")).toStdString();
  buildDemoDatabase(file, 300);
  buildDemoDatabase(db.uri(), 300);
  buildDemoDatabase(db.uri(), 300);  // a second load replaces the first
  SqliteLibrary embedded(file);
  PostgresLibrary server(db.uri());
  for (const auto& t : tables()) {
    if (t.prefix != t.sqlName) continue;
    auto a = embedded.view({t.id, std::nullopt, {}, "", ""});
    auto b = server.view({t.id, std::nullopt, {}, "", ""});
    long long n = 0;
    for (;;) {
      bool ra = a->next();
      std::vector<Value> rowA = buffer(t.id);
      bool rb = b->next();
      ASSERT_EQ(ra, rb) << t.prefix << " row " << n;
      if (!ra) break;
      const auto& rowB = buffer(t.id);
      for (size_t i = 0; i < rowA.size(); ++i)
        ASSERT_TRUE(rowA[i].text == rowB[i].text && rowA[i].number == rowB[i].number)
            << t.prefix << "." << t.fields[i].name << " row " << n;
      ++n;
    }
    EXPECT_GT(n, 0) << t.prefix;
  }
}
