// Every built report gives the same bytes on SQLite and on a PostgreSQL
// server over the same rows, and a connection lost
// mid-report ends the run without a finished-looking output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "harness.h"

extern "C" void VARTU_RPTTCO();

namespace vartu::test {
namespace {

namespace fs = std::filesystem;

// Codes over 62 symbols: enough distinct two-character keys for several
// of the server's batches.
std::string fuels(int n) {
  static const char kSym[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string sql;
  for (int i = 0; i < n; ++i) {
    std::string code{kSym[i / 62 % 62], kSym[i % 62]};
    sql += "INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES ('" + code + "','Combustible " + code + " año " +
           std::to_string(i) + "'," + std::to_string(i * 37 % 1000) + "." + std::to_string(i % 100) + ");";
  }
  return sql + "INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES ('~','O''Brien, Diésel',-1.005);";
}

struct Report {
  const char* name;
  void (*entry)();
  std::string setup;
};

const std::vector<Report>& reports() {
  static const std::vector<Report> all = {
      {"RPTTCO", VARTU_RPTTCO, fuels(130)},
  };
  return all;
}

// What a run leaves: the export file, the manifest with the run's folder
// taken out, every page file, and the preview's dump.
struct Outputs {
  int response = 0;
  std::string exportFile, manifest, dump;
  std::vector<std::string> pages;
};

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

Outputs run(const Report& r, Backend backend, const std::string& dest) {
  Host h(r.setup, backend);
  h.script.add("dest " + dest + " " + h.base());
  Outputs o;
  o.response = h.call(r.entry);
  o.exportFile = readFile(h.base() + ".syt");
  o.manifest = replaceAll(readFile(h.base() + ".wsy"), h.base(), "BASE");
  for (int i = 1; fs::exists(h.base() + (i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + ".wmf"); ++i)
    o.pages.push_back(readFile(h.base() + (i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + ".wmf"));
  o.dump = h.preview.dump;
  return o;
}

class Backends : public ::testing::Test {
 protected:
  void SetUp() override {
    VARTU_SKIP_WITHOUT_PG(Backend::Postgres);
    // The two runs of a comparison must stamp the same date and time.
    setenv("SOURCE_DATE_EPOCH", "1766361600", 0);
  }
};

TEST_F(Backends, ReportsGiveTheSameBytesOnBothEngines) {
  for (const Report& r : reports())
    for (const char* dest : {"Archivo", "MetaFile"}) {
      SCOPED_TRACE(std::string(r.name) + " " + dest);
      Outputs a = run(r, Backend::Sqlite, dest), b = run(r, Backend::Postgres, dest);
      ASSERT_EQ(a.response, 1);
      EXPECT_EQ(b.response, 1);
      EXPECT_EQ(a.exportFile, b.exportFile);
      EXPECT_EQ(a.manifest, b.manifest);
      EXPECT_EQ(a.dump, b.dump);
      ASSERT_EQ(a.pages.size(), b.pages.size());
      for (size_t i = 0; i < a.pages.size(); ++i) EXPECT_EQ(a.pages[i], b.pages[i]) << "page " << i + 1;
      if (std::string(dest) == "Archivo") {
        EXPECT_FALSE(a.exportFile.empty());
        EXPECT_FALSE(a.dump.empty());
      } else {
        EXPECT_GT(a.pages.size(), 1u);
      }
    }
}

// The server's library, with the connection cut after a number of rows.
class CutAfter : public host::DataLibrary {
 public:
  CutAfter(host::DataLibrary& inner, PgDatabase& db, int rows) : inner_(inner), db_(db), rows_(rows) {}
  void open(host::TableId t, bool r) override { inner_.open(t, r); }
  void close(host::TableId t) override { inner_.close(t); }
  bool fetch(host::KeyRef k) override { return inner_.fetch(k); }
  std::pair<Value, Value> range(const host::ViewSpec& s, host::FieldRef f) override { return inner_.range(s, f); }
  std::unique_ptr<host::Cursor> sql(host::TableId t, std::string_view s) override { return inner_.sql(t, s); }
  std::unique_ptr<host::Cursor> view(const host::ViewSpec& s) override {
    struct Cut : host::Cursor {
      std::unique_ptr<host::Cursor> c;
      CutAfter* owner;
      bool next() override {
        if (owner->read_++ == owner->rows_) owner->db_.terminateOthers();
        return c->next();
      }
    };
    auto cut = std::make_unique<Cut>();
    cut->c = inner_.view(s);
    cut->owner = this;
    return cut;
  }

 private:
  host::DataLibrary& inner_;
  PgDatabase& db_;
  int rows_;
  int read_ = 0;
};

TEST_F(Backends, ConnectionLostMidReportIsReportedAndLeavesNoOutput) {
  for (const char* dest : {"Archivo", "MetaFile"}) {
    SCOPED_TRACE(dest);
    Host h(fuels(3000), Backend::Postgres);
    // past the first batch the server sent
    host::installData(std::make_shared<CutAfter>(*h.server, *h.serverDatabase, 2500));
    h.script.add(std::string("dest ") + dest + " " + h.base());
    EXPECT_EQ(h.call(VARTU_RPTTCO), 2);
    ASSERT_FALSE(h.messages.shown.empty());
    EXPECT_NE(h.messages.shown[0].find("conexión"), std::string::npos) << h.messages.shown[0];
    EXPECT_FALSE(fs::exists(h.base() + ".syt"));
    EXPECT_FALSE(fs::exists(h.base() + ".wsy"));
    EXPECT_FALSE(fs::exists(h.base() + "001.wmf"));
    EXPECT_EQ(h.preview.shown, 0);
  }
}

}  // namespace
}  // namespace vartu::test
