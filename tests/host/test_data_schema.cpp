// The dictionary and the DDL made from it.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "fixture.h"
#include "vartu/host/subscriptions.h"
#include "vartu/host/data.h"
#include "vartu/host/schema.h"
#include "vartu/host/sqlite_library.h"

using namespace vartu;
using namespace vartu::host;

TEST(DataDictionary, EveryKeyEndsInThePrimaryKeySoItsOrderIsTotal) {
  for (const auto& t : tables()) {
    const KeyDef* primary = nullptr;
    for (const auto& k : t.keys)
      if (k.unique) {
        primary = &k;
        break;
      }
    ASSERT_NE(primary, nullptr) << t.prefix;
    for (const auto& k : t.keys) {
      std::set<int> have(k.fields.begin(), k.fields.end());
      for (int f : primary->fields) EXPECT_TRUE(have.count(f)) << t.prefix << ":" << k.name;
    }
  }
}

TEST(DataDictionary, FindsFieldsAndKeysLetterCaseAside) {
  FieldRef f{};
  ASSERT_TRUE(findField("tco:comb", &f));
  EXPECT_EQ(f.name(), "TCO:COMB");
  ASSERT_TRUE(findField("MAQ:SUCURSAL", &f));  // the windows upper-case structure field names
  EXPECT_EQ(f.name(), "MAQ:Sucursal");
  EXPECT_EQ(f.table, MAQ::Sucursal.table);
  EXPECT_EQ(f.index, MAQ::Sucursal.index);
  EXPECT_FALSE(findField("TCO:NADA", &f));
  EXPECT_FALSE(findField("XYZ:COMB", &f));
  EXPECT_FALSE(findField("TCOCOMB", &f));
  KeyRef k{};
  ASSERT_TRUE(findKey("nrp:nrpllave2", &k));
  EXPECT_EQ(k.name(), "NRP:NRPLLAVE2");
  EXPECT_EQ(table(TableId::NRP).fields[static_cast<size_t>(k.def().fields[0])].name, "PROVEEDOR");
  EXPECT_EQ(findTable("a_maq")->sqlName, "MAQ");
}

TEST(DataDictionary, EveryFieldTheReportsReadIsThere) {
  for (const char* name :
       {"ARE:DESCRIPCION", "A_MAQ:DESCRIPCION", "CUA:HORAS_EST", "DTRV:FVIGENCIA", "HCD:HORAS_REAL", "HIN:F_CUMPL",
        "HMT:Q_REAL", "INS:NRO_INST", "MAQ:SubDivision", "MAQ:grupo", "MAQA:NRO_MAQ_H", "MAT:Q_EST",
        "MSI:UO_Q_ALERTA", "NAC:HORA", "NOC:Q_GALONES", "NRP:VR_REAL_MT", "PRO:R_LEGAL", "TCT:EMPLEADO",
        "TTR:TARIFA4", "TIN:INSTRUCCION", "TPE:UO_Q_REF", "UOM:UO_Q", "UOP:DESCRIPCION", "VSV:IDVARIABLE",
        "TMT:MOTIVO", "TRC:INDICE", "DTR:PORCIA", "DTS:DESCRIPCION", "DTX:COMPANIA", "MTD:CODIGO", "EMP:NOMBRE",
        "SEG_ACCESO:A_VERONLY", "SEG_CONTROL:NOEJEC", "TCU:NMB_CUAD", "HCD:NMB_CUAD", "PRO:PROVEEDOR"})
    EXPECT_TRUE(findField(name, nullptr)) << name;
  for (const char* key : {"MAQ:MAQLLAVE", "A_MAQ:MAQLLAVE", "UOM:UOMLLAVE", "UOM:UOMLLAVE1", "UOM:UOMLLAVE2",
                          "NAC:NACLLAVE", "NAC:NACLLAVE3", "NOC:NOCLLAVE", "NRP:NRPLLAVE", "NRP:NRPLLAVE1",
                          "MAT:MATLLAVE1", "MSI:MSILLAVE", "DTS:DTSLLAVE", "DTX:DTXLLAVE", "MTD:MTDLLAVE",
                          "TMT:TMTLLAVE", "PRO:PROLLAVE", "TTR:TTRLLAVE", "TCU:TCULLAVE", "TIN:TINLLAVE"})
    EXPECT_TRUE(findKey(key, nullptr)) << key;
}

TEST(DataDictionary, FieldsCoerceOnSetAndBuffersArePerThread) {
  clearBuffer(TableId::TCO);
  TCO::COMB.set("ABCD  ");
  EXPECT_EQ(TCO::COMB.str(), "AB");  // CSTRING(3): two characters
  TIN::NRO_INST.set(70000.0);
  EXPECT_EQ(TIN::NRO_INST.whole(), 70000 - 65536);  // SHORT wraps
  TCO::V_GALON.set("9500.5");
  EXPECT_DOUBLE_EQ(TCO::V_GALON.num(), 9500.5);
  std::string other;
  std::thread([&] { other = TCO::COMB.str(); TCO::COMB.set("ZZ"); }).join();
  EXPECT_EQ(other, "");
  EXPECT_EQ(TCO::COMB.str(), "AB");
  clearBuffer(TableId::TCO);
  EXPECT_EQ(TCO::COMB.str(), "");
  EXPECT_EQ(TCO::V_GALON.num(), 0);
}

TEST(DataSchema, SqliteDdlCreatesEveryTableTwiceWithoutComplaint) {
  test::DataFixture fx(false);  // the schema made once
  SqliteLibrary lib(fx.path());
  lib.createSchema();
  lib.createSchema();  // idempotent
  for (const auto& t : tables()) {
    auto columns = lib.query("SELECT name FROM pragma_table_info(?)", {Value::ofText(t.sqlName)});
    ASSERT_EQ(columns.size(), t.fields.size()) << t.prefix;
    for (size_t i = 0; i < t.fields.size(); ++i) EXPECT_EQ(columns[i][0].text, t.fields[i].name);
  }
  // A row given no values gets blanks and zeros, never NULLs.
  lib.execute("INSERT INTO \"NRP\" DEFAULT VALUES");
  auto row = lib.query("SELECT typeof(\"DESCRIPCION\"), \"DESCRIPCION\", typeof(\"F_SALIDA\"), typeof(\"VR_REAL_MO\") FROM \"NRP\"");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0].text, "text");
  EXPECT_EQ(row[0][1].text, "");
  EXPECT_EQ(row[0][2].text, "integer");
  EXPECT_EQ(row[0][3].text, "real");
  EXPECT_THROW(lib.execute("INSERT INTO \"TCO\" (\"COMB\") VALUES (NULL)"), DataError);
}

TEST(DataSchema, PostgresDdlComparesTextsBytewise) {
  std::string pg = ddl(true), lite = ddl(false);
  // The subscriptions' tables follow the dictionary's, their texts bytewise too.
  const std::string subs = vartu::host::subs::subscriptionDdl(true);
  ASSERT_EQ(pg.substr(pg.size() - subs.size()), subs);
  EXPECT_EQ(subs.find(" TEXT NOT"), std::string::npos);
  pg.resize(pg.size() - subs.size());
  size_t texts = 0;
  for (const auto& t : tables())
    if (t.prefix == t.sqlName)
      for (const auto& f : t.fields) texts += isText(f.typeSpec.type);
  size_t collated = 0;
  for (size_t at = 0; (at = pg.find("TEXT COLLATE \"C\" NOT NULL DEFAULT ''", at)) != std::string::npos; ++at) ++collated;
  EXPECT_EQ(collated, texts);
  EXPECT_EQ(lite.find("COLLATE"), std::string::npos);
  EXPECT_NE(pg.find("\"v_galon\" DOUBLE PRECISION NOT NULL DEFAULT 0"), std::string::npos);
  EXPECT_NE(pg.find("CREATE UNIQUE INDEX IF NOT EXISTS \"uom_uomllave\" ON \"uom\" (\"nro_maquina\",\"f_reporte\",\"uo\")"),
            std::string::npos);
  EXPECT_NE(pg.find("CREATE INDEX IF NOT EXISTS \"uom_uomllave1\""), std::string::npos);
  EXPECT_EQ(pg.find("CREATE TABLE IF NOT EXISTS \"a_maq\""), std::string::npos);  // a second buffer, not a table
}
