// The command line on a PostgreSQL server: the schema it prints loads,
// demo-db fills a server, and several processes running reports against one
// server write what one process alone writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo_criteria.h"
#include "pg_server.h"
#include "shell.h"

namespace {

int sh(const std::string& command, std::string* out = nullptr) {
  vartu::test::Result r = vartu::test::sh(command);
  if (out) *out = r.out;
  return r.status;
}

using vartu::test::vartu;

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class CliPostgres : public ::testing::Test {
 protected:
  void SetUp() override { VARTU_SKIP_WITHOUT_PG(vartu::test::Backend::Postgres); }
};

TEST_F(CliPostgres, PrintedSchemaLoadsIntoTheServer) {
  vartu::test::PgDatabase db;
  std::string ddl;
  ASSERT_EQ(sh(vartu() + " schema --postgres", &ddl), 0);
  vartu::host::PostgresLibrary lib(db.uri());
  lib.execute(ddl);
  lib.execute(ddl);  // again: nothing is created twice
  auto n = lib.query("SELECT COUNT(*) FROM pg_indexes WHERE schemaname = 'public'");
  EXPECT_GT(n[0][0].number, 40);
}

// demo-db replaces a demo it made on the server, and never the tables of
// a base it did not make.
TEST_F(CliPostgres, DemoDbReplacesOnlyItsOwnDemoOnTheServer) {
  vartu::test::PgDatabase demo, site;
  std::string out;
  ASSERT_EQ(sh(vartu() + " demo-db '" + demo.uri() + "' --scale 10", &out), 0) << out;
  ASSERT_EQ(sh(vartu() + " demo-db '" + demo.uri() + "' --scale 10", &out), 0) << out;
  std::string ddl;
  ASSERT_EQ(sh(vartu() + " schema --postgres", &ddl), 0);
  {
    vartu::host::PostgresLibrary lib(site.uri());
    lib.execute(ddl);
    lib.execute("INSERT INTO TCO (COMB, DESCRIP) VALUES ('ZZ', 'De la planta')");
  }
  EXPECT_EQ(sh(vartu() + " demo-db '" + site.uri() + "' --scale 10", &out), 1) << out;
  EXPECT_NE(out.find(" ya tiene las tablas de una base que no es de demostración de vartu; no se reemplazan"),
            std::string::npos)
      << out;
  vartu::host::PostgresLibrary lib(site.uri());
  EXPECT_EQ(lib.query("SELECT DESCRIP FROM TCO").at(0).at(0).asText(), "De la planta");

  // A base of an earlier version (quoted upper-case names), which the
  // library refuses to read, is made a demo anew beside its old tables.
  vartu::test::PgDatabase earlier;
  {
    vartu::host::PostgresLibrary made(earlier.uri());
    made.execute("CREATE TABLE \"SEG_ACCESO\" (\"USUARIO\" TEXT); INSERT INTO \"SEG_ACCESO\" VALUES ('VIEJO')");
  }
  EXPECT_THROW(vartu::host::PostgresLibrary{earlier.uri()}, vartu::host::DataError);
  ASSERT_EQ(sh(vartu() + " demo-db '" + earlier.uri() + "' --scale 10", &out), 0) << out;
  vartu::host::PostgresLibrary demoNow(earlier.uri());
  EXPECT_EQ(demoNow.query("SELECT COUNT(*) FROM seg_acceso WHERE usuario = 'ADMIN'").at(0).at(0).number, 1);
  EXPECT_EQ(demoNow.query("SELECT \"USUARIO\" FROM \"SEG_ACCESO\"").at(0).at(0).asText(), "VIEJO");
}

TEST_F(CliPostgres, SeveralProcessesOnOneServerWriteWhatOneWrites) {
  vartu::test::PgDatabase db;
  QTemporaryDir tmp;
  std::string dir = tmp.path().toStdString();
  std::string out;
  ASSERT_EQ(sh(vartu() + " demo-db '" + db.uri() + "' --scale 300", &out), 0) << out;
  ASSERT_EQ(sh(vartu() + " demo-db " + dir + "/demo.sqlite --scale 300", &out), 0) << out;
  auto run = [&](const std::string& target, const std::string& base) {
    return vartu() + " run RPTTCO --db '" + target + "' --dest Archivo --tmpfile " + dir + "/" + base;
  };
  ASSERT_EQ(sh(run(dir + "/demo.sqlite", "embedded"), &out), 0) << out;
  std::string expected = slurp(dir + "/embedded.syt");
  ASSERT_FALSE(expected.empty());
  constexpr int kProcesses = 4;
  std::vector<int> status(kProcesses, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kProcesses; ++i)
    threads.emplace_back([&, i] { status[static_cast<size_t>(i)] = sh(run(db.uri(), "p" + std::to_string(i))); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kProcesses; ++i) {
    EXPECT_EQ(status[static_cast<size_t>(i)], 0) << i;
    EXPECT_EQ(slurp(dir + "/p" + std::to_string(i) + ".syt"), expected) << i;
  }
}

// A site's administrator loads rows with psql in plain SQL, names unquoted
// and in any letter case, into the schema the program printed; the report
// reads them.
TEST_F(CliPostgres, RowsLoadedWithPlainSqlInPsqlReachTheReport) {
  vartu::test::PgDatabase db;
  QTemporaryDir tmp;
  std::string dir = tmp.path().toStdString(), out;
  ASSERT_EQ(sh(vartu() + " schema --postgres > " + dir + "/schema.sql", &out), 0) << out;
  {
    std::ofstream f(dir + "/rows.sql");
    f << "INSERT INTO SEG_ACCESO (USUARIO, APLICACION, PROCESO, A_ADI, A_MOD, A_BOR, A_VERONLY)\n"
         "  VALUES ('ANA', 'MANT', '*', 1, 1, 1, 0);\n"
         "insert into emp (compania, nombre) values ('01', 'Compañía de Prueba');\n"
         "INSERT INTO Tco (Comb, Descrip, V_Galon) VALUES ('D1', 'Diésel', 3.25), ('G9', 'Gasolina', 4.5);\n";
  }
  std::string psql = "psql '" + db.uri() + "' -q -X -v ON_ERROR_STOP=1 -f ";
  ASSERT_EQ(sh(psql + dir + "/schema.sql 2>&1", &out), 0) << out;
  ASSERT_EQ(sh(psql + dir + "/rows.sql 2>&1", &out), 0) << out;
  ASSERT_EQ(sh(vartu() + " run RPTTCO --db '" + db.uri() + "' --user ANA --dest Archivo --tmpfile " + dir +
                   "/tco 2>&1",
               &out),
            0)
      << out;
  std::string lines = slurp(dir + "/tco.syt");
  EXPECT_NE(lines.find("D1,Diésel,"), std::string::npos) << lines;
  EXPECT_NE(lines.find("G9,Gasolina,"), std::string::npos) << lines;
}

TEST_F(CliPostgres, ServerThatIsDownIsAStartErrorWithItsReason) {
  std::string out;
  EXPECT_EQ(sh(vartu() + " run RPTTCO --db 'postgresql://vartu:s3cret@127.0.0.1:1/mant?connect_timeout=3'", &out), 1);
  EXPECT_NE(out.find("No se puede abrir la base de datos postgresql://vartu@127.0.0.1:1/mant"), std::string::npos) << out;
  EXPECT_NE(out.find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
}

}  // namespace

namespace {

std::vector<std::string> reportEntries() {
  std::string out;
  sh(vartu() + " entries 2>/dev/null", &out);
  std::vector<std::string> names;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("VARTU:RPT", 0) == 0) names.push_back(l.substr(6, l.find('\t') - 6));
  return names;
}

std::string withoutFolder(std::string s, const std::string& folder) {
  for (size_t p = s.find(folder); p != std::string::npos; p = s.find(folder)) s.replace(p, folder.size(), "DIR");
  return s;
}

// Every built report, on the same demo data in the embedded database and on
// the server, gives the same export file, manifest and page files, byte for
// byte.
TEST_F(CliPostgres, EveryReportWritesTheSameOutputsOnBothBackends) {
  vartu::test::PgDatabase db;
  QTemporaryDir tmp;
  std::string dir = tmp.path().toStdString();
  std::string out;
  ASSERT_EQ(sh(vartu() + " demo-db '" + db.uri() + "' --scale 300", &out), 0) << out;
  ASSERT_EQ(sh(vartu() + " demo-db " + dir + "/demo.sqlite --scale 300", &out), 0) << out;
  auto reports = reportEntries();
  ASSERT_FALSE(reports.empty());
  for (const std::string& r : reports)
    for (const char* dest : {"Archivo", "MetaFile"}) {
      SCOPED_TRACE(r + " " + dest);
      std::string a = dir + "/a", b = dir + "/b";
      sh("rm -rf " + a + " " + b + " && mkdir " + a + " " + b);
      const std::string given = vartu::test::criteria(r);
      ASSERT_EQ(sh(vartu() + " run " + r + " --db " + dir + "/demo.sqlite" + given + " --dest " + dest + " --tmpfile " + a + "/x", &out), 0) << out;
      ASSERT_EQ(sh(vartu() + " run " + r + " --db '" + db.uri() + "'" + given + " --dest " + dest + " --tmpfile " + b + "/x", &out), 0) << out;
      EXPECT_EQ(slurp(a + "/x.syt"), slurp(b + "/x.syt"));
      EXPECT_EQ(withoutFolder(slurp(a + "/x.wsy"), a), withoutFolder(slurp(b + "/x.wsy"), b));
      for (int i = 1; i < 1000; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "/x%03d.wmf", i);
        std::string pa = slurp(a + n), pb = slurp(b + n);
        if (pa.empty() && pb.empty()) break;
        EXPECT_EQ(pa, pb) << "page " << i;
      }
    }
}

}  // namespace
