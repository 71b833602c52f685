#pragma once
// A small database in a temporary folder: the schema and a few readable
// rows in every table. Tests add or replace rows with insert() and run
// their own statements with exec().
//
// Rows (text before the arrow is the key):
//   TCO  GC Gasolina Corriente 9500 | AC ACPM 8200 | GE Gasolina Extra 11000
//   MAQ  100 Retroexcavadora CAT 420 (HR) | 150 Volqueta Kenworth T800 (KM) | 200 Cargador Komatsu WA200
//   UOP  HR Horas | KM Kilometros          TPE  MEN Mensual (P, 30 days) | M250 Cada 250 horas (U, 250)
//   UOM  readings of 100, 150 and of 777 (an equipment not in MAQ) and one in unit "LT" (not in UOP)
//   TTR  E01 Gómez Restrepo, Carlos | E02 O'Brien, Patricio   TCU C1 Mecánicos (supervisor E01)
//   TCT  C1: E01, E02                 NOC, NRP, PRO, NAC, MSI ...: one or two rows each
//   SEG_ACCESO ADMIN/MANT/* with every right; VSV RPT:Logo, MAQ:TPMAQUINA, MAQ:CLMAQUINA
#include <QTemporaryDir>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vartu/host/dict.h"
#include "vartu/host/sqlite_library.h"

namespace vartu::test {

// A cell as given: a text, a whole number or a real one, stored as it is
// (not fitted to its field, so a test can store what a field would refuse).
struct Cell {
  Value v;
  Cell(const char* s) : v(Value::ofText(s)) {}
  Cell(std::string s) : v(Value::ofText(std::move(s))) {}
  Cell(int n) : v(Value::ofNumber(n, VarType::Long)) {}
  Cell(double d) : v(Value::ofNumber(d)) {}
};

class DataFixture {
 public:
  explicit DataFixture(bool withRows = true) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    path_ = dir_.filePath(QStringLiteral("datos.sqlite")).toStdString();
    try {
      lib_ = std::make_unique<host::SqliteLibrary>(path_, host::SqliteLibrary::Opening::Create);
      lib_->createSchema();
      if (withRows) lib_->inTransaction([&] { fill(); }, "fixture");
      // The rows in the file itself, as a copy of it would need them.
      lib_->runScript("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const host::DataError& e) {
      throw std::runtime_error("fixture: " + std::string(e.what()) + ": " + e.fileError);
    }
  }
  DataFixture(const DataFixture&) = delete;
  DataFixture& operator=(const DataFixture&) = delete;

  const std::string& path() const { return path_; }
  std::string dir() const { return dir_.path().toStdString(); }
  // Sets a base file's journal mode ("DELETE", "WAL"), which stays in it.
  static void journalMode(const std::string& file, const std::string& mode) {
    try {
      host::SqliteLibrary(file).runScript("PRAGMA journal_mode=" + mode);
    } catch (const host::DataError& e) {
      throw std::runtime_error("fixture: " + std::string(e.what()) + ": " + e.fileError);
    }
  }

  void exec(const std::string& sql) {
    try {
      lib_->runScript(sql);
    } catch (const host::DataError& e) {
      throw std::runtime_error(sql + ": " + e.fileError);
    }
  }

  // One row of `prefix`'s table, cells in record order; the rest blank or zero.
  void insert(const char* prefix, std::initializer_list<Cell> cells) {
    const host::TableDef* t = host::findTable(prefix);
    if (!t) throw std::runtime_error(std::string("no table ") + prefix);
    std::string cols, marks;
    std::vector<Value> values;
    for (const Cell& c : cells) {
      cols += (values.empty() ? "\"" : ",\"") + t->fields.at(values.size()).name + "\"";
      marks += values.empty() ? "?" : ",?";
      values.push_back(c.v);
    }
    const std::string sql = "INSERT OR REPLACE INTO \"" + t->sqlName + "\" (" + cols + ") VALUES (" + marks + ")";
    try {
      lib_->execute(sql, values);
    } catch (const host::DataError& e) {
      throw std::runtime_error(sql + ": " + e.fileError);
    }
  }

 private:
  void fill() {
    insert("TCO", {"GC", "Gasolina Corriente", 9500.0});
    insert("TCO", {"AC", "ACPM", 8200.0});
    insert("TCO", {"GE", "Gasolina Extra", 11000.0});
    insert("MAQ", {"100", "Retroexcavadora CAT 420", "RET", "PES", 80000, 250000000.0, "COP", "MED", "TAL", "S1", "U01",
                   "MTO", "OPER", "N1", "CC100", "PESADA", "RET", "", ""});
    insert("MAQ", {"150", "Volqueta Kenworth T800", "VOL", "PES", 81000, 310000000.0, "COP", "BOG", "PAT", "S2", "U02",
                   "PRD", "OPER", "N1", "CC200", "PESADA", "VOL", "", ""});
    insert("MAQ", {"200", "Cargador Komatsu WA200", "CAR", "PES", 82000, 410000000.0, "USD", "MED", "CAN", "S1", "U01",
                   "OBR", "OPER", "N2", "CC100", "PESADA", "CAR", "", ""});
    insert("MAQA", {"100", "150"});
    insert("MAQA", {"100", "999"});
    insert("UOP", {"HR", "Horas"});
    insert("UOP", {"KM", "Kilometros"});
    insert("TPE", {"MEN", "Mensual", "P", 30, "P", 0.0});
    insert("TPE", {"M250", "Cada 250 horas", "P", 0, "U", 250.0});
    insert("UOM", {"100", "HR", 82000, 1200.0});
    insert("UOM", {"100", "HR", 82001, 1210.0});
    insert("UOM", {"150", "KM", 82000, 45000.0});
    insert("UOM", {"777", "HR", 82000, 10.0});
    insert("UOM", {"150", "LT", 82002, 5.0});
    insert("TTR", {"E01", "Gómez Restrepo", 20000, 25000, 30000, 40000, "Carlos"});
    insert("TTR", {"E02", "O'Brien", 18000, 22000, 27000, 36000, "Patricio"});
    insert("TCU", {"C1", "Mecánicos", "E01"});
    insert("TCU", {"C2", "Eléctricos", "E09"});
    insert("TCT", {"C1", "E01"});
    insert("TCT", {"C1", "E02"});
    insert("TIN", {1, "Cambiar aceite de motor y filtro."});
    insert("TIN", {2, "Revisar nivel de refrigerante."});
    insert("TMA", {"ACE15W40", "Aceite 15W40", "INV-01", 68500.0});
    insert("MSI", {"100", "MEN", "Mantenimiento mensual", "N", 82010, "P", 0.0, 0.0, "A", "", 0.0});
    insert("MSI", {"100", "M250", "Mantenimiento 250 horas", "N", 82030, "U", 250.0, 225.0, "A", "HR", 180.0});
    insert("MSI", {"150", "MEN", "Mantenimiento mensual", "S", 81990, "P", 0.0, 0.0, "C", "", 0.0});
    insert("INS", {"100", "MEN", 1, 1});
    insert("INS", {"100", "MEN", 2, 2});
    insert("CUA", {"100", "MEN", "C1", 4.0});
    insert("MAT", {"100", "MEN", "ACE15W40", 3.0});
    insert("HMP", {"100", "MEN", 81980, "Mantenimiento mensual ejecutado"});
    insert("HIN", {"100", "MEN", 1, "Cambio de aceite", 81980});
    insert("HMT", {"100", "MEN", "ACE15W40", 3.0, 3.5});
    insert("HCD", {"100", "MEN", "C1", 4.0, 5.0});
    insert("NAC", {"100", "MTO", "TAL", 81500, 3600001, "T-1", "Pedro Pérez", "Golpe contra talud."});
    insert("DPT", {"MTO", "Mantenimiento"});
    insert("ARE", {"TAL", "Taller Central"});
    insert("NOC", {"100", "AC", 82000, 20.0, 164000.0});
    insert("NOC", {"150", "ZZ", 82000, 10.0, 95000.0});
    insert("PRO", {"TAL001", "Taller Diésel del Norte", "Calle 45 # 12-30", "MED", "Luis Ortiz"});
    insert("NRP", {1, "100", "TAL001", 81900, 81930, 81925, 500000.0, 200000.0, 550000.0, 180000.0, "R", "Bomba hidráulica."});
    insert("NRP", {2, "150", "TAL999", 81950, 81990, 0, 300000.0, 0.0, 0.0, 0.0, "P", "Alternador."});
    insert("EMP", {"01", "Constructora Andina S.A."});
    insert("TRC", {"01", "01"});
    insert("DTR", {"01", "Sucursal", 0, "Sucursal"});
    insert("DTS", {"Sucursal", "MED", "Medellín"});
    insert("DTX", {"Ubicacion", "U01", "01", "Obra Túnel"});
    insert("DTRV", {"MAQ", "100", "Sucursal", "MED", "BOG", 81000, 81005, "01"});
    insert("TMT", {"01", "Traslado a otra obra"});
    insert("MTD", {"TIPOMAQ", "RET", "Retroexcavadora"});
    insert("VSV", {"RPT:Logo", "logo.jpg", "Logo", "Alfanumerica"});
    insert("VSV", {"MAQ:TPMAQUINA", "TIPOMAQ", "Tipo de maquinaria", "Alfanumerica"});
    insert("VSV", {"MAQ:CLMAQUINA", "CLASEMAQ", "Clase de Maquinaria", "Alfanumerica"});
    insert("SEG_ACCESO", {"ADMIN", "MANT", "*", 1, 1, 1, 1});
    insert("SEG_CONTROL", {"MANT", "Vartu:RptTCO", "?Progress:Cancel", "CONSULTA", "1", "D"});
  }

  QTemporaryDir dir_;
  std::string path_;
  std::unique_ptr<host::SqliteLibrary> lib_;  // before dir_ goes
};

}  // namespace vartu::test
