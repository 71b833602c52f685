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

#include "pg_server.h"

namespace {

int sh(const std::string& command, std::string* out = nullptr) {
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf{};
  size_t n;
  std::string text;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
  int st = pclose(p);
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string vartu() { return std::string(VARTU_BIN_DIR) + "/vartu"; }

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

TEST_F(CliPostgres, ServerThatIsDownIsAStartErrorWithItsReason) {
  std::string out;
  EXPECT_EQ(sh(vartu() + " run RPTTCO --db 'postgresql://vartu:s3cret@127.0.0.1:1/mant?connect_timeout=3'", &out), 1);
  EXPECT_NE(out.find("No se puede abrir la base de datos postgresql://vartu@127.0.0.1:1/mant"), std::string::npos) << out;
  EXPECT_NE(out.find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
}

}  // namespace
