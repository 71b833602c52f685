/*
 * Fills a database with invented maintenance records, either as a new SQLite file or as tables in
 * a PostgreSQL schema, and refuses to replace a base that lacks the demo mark. The target decides
 * the route in make(): a file is built under a scratch name and renamed into place, a server is
 * changed inside one transaction. Both routes meet in load(), which recreates the tables, runs one
 * Builder over the library's row writer and then creates the indexes. Builder's steps share one
 * random generator and the lists of equipment and programme items, so their order matters: later
 * steps read what earlier ones stored, and one more draw anywhere shifts the values drawn after
 * it.
 */
#include "vartu/host/demo.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "../data/sqlgen.h"
#include "vartu/host/data.h"
#include "vartu/host/postgres_library.h"
#include "vartu/host/sqlite_library.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/file_failure.h"
#include "vartu/runtime/leftovers.h"

namespace vartu::host {

namespace {

// A fixed generator of our own: the standard distributions differ between
// libraries, and the demo must be the same everywhere.
struct Rng {
  // The seed is a constant, so a new Builder starts the same sequence of draws as the one before
  // it.
  uint64_t s = 0x5EED2024CAFEULL;
  // The state moves by an odd constant and wraps modulo 2^64, which visits all 64-bit states
  // before repeating. The arithmetic must stay unsigned, where wrapping is defined.
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Both ends are included: range(1, 3) takes next() % 3, which is 0 to 2, and adds 1. hi must not
  // be below lo, since hi = lo - 1 would divide by zero.
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  // Cuts down to a whole hundred. With lo 300000, hi 6000000 and f 0.123456 the sum is 1003699.2,
  // the cast leaves 10036 hundreds and the result is 1003600. f stays below 1, so hi itself is not
  // reached.
  double money(double lo, double hi) {
    double f = static_cast<double>(next() % 1000000) / 1000000.0;
    return static_cast<double>(static_cast<long long>((lo + f * (hi - lo)) / 100)) * 100;
  }
  // Cuts down to a multiple of step: amount(5, 80) with f 0.123456 gives 14.2592, or 28 whole
  // halves, so 14.0. Keep lo a multiple of step, as the callers do, or the cut can land below lo.
  double amount(double lo, double hi, double step = 0.5) {
    double f = static_cast<double>(next() % 1000000) / 1000000.0;
    return static_cast<double>(static_cast<long long>((lo + f * (hi - lo)) / step)) * step;
  }
  // Returns a reference into v, valid for as long as v lives. An empty v would divide by zero.
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[next() % v.size()]; }
};

// The constructors are implicit on purpose, so that a row can be a braced list of mixed literals.
// The C++ type of the literal picks the value: 0 is an int and is marked Long, while 0.0 takes the
// path for doubles, so the decimal point in a row matters.
struct Cell {
  Value v;
  Cell(const char* s) : v(Value::ofText(s)) {}
  Cell(std::string s) : v(Value::ofText(std::move(s))) {}
  Cell(int n) : v(Value::ofNumber(n, VarType::Long)) {}
  Cell(long long n) : v(Value::ofNumber(static_cast<double>(n), VarType::Long)) {}
  Cell(double d) : v(Value::ofNumber(d)) {}
};

// Rows of one table; cells left out are blank or zero.
class Inserter {
 public:
  // The writer is borrowed, not owned, and has to outlive the Inserter. Several Inserters may
  // share one writer and interleave their rows.
  Inserter(RowWriter* out, TableId id) : out_(out), id_(id) {}
  void row(std::initializer_list<Cell> cells) {
    // Cells are matched to fields by position, so a surplus one means the row and the dictionary
    // disagree. The logic_error is no DataError and reaches build()'s catch-all handler, which
    // rethrows it unchanged.
    if (cells.size() > table(id_).fields.size()) throw std::logic_error("demo: too many cells for " + table(id_).prefix);
    // Clearing keeps the vector's capacity, so long runs of rows don't allocate it again each
    // time.
    cells_.clear();
    for (const Cell& c : cells) cells_.push_back(c.v);
    out_->row(id_, cells_);
  }

 private:
  RowWriter* out_;
  TableId id_;
  std::vector<Value> cells_;
};

// Pads with zeros up to width but never cuts: num(7, 3) is "007" and num(12345, 3) is "12345".
std::string num(long long n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, n);
  return buf;
}

// What later steps need to remember of a MAQ row: nro links their rows to it, and uo and clase
// decide its plan, its readings and its fuel.
struct Equipment {
  std::string nro, desc, tipo, clase, uo;
  bool heavy;
};

const std::vector<std::string> kNombres = {"Carlos Andrés", "María Fernanda", "José Luis", "Ana Milena", "Jorge Iván",
                                           "Luz Marina", "Juan Pablo", "Diana Carolina", "Luis Fernando", "Sandra Patricia",
                                           "Pedro Antonio", "Claudia Lorena", "Andrés Felipe", "Gloria Inés", "Miguel Ángel"};
const std::vector<std::string> kApellidos = {"Gómez", "Restrepo", "Rodríguez", "Martínez", "López", "García", "Pérez",
                                             "Hernández", "Ramírez", "Torres", "Vargas", "Castaño", "Muñoz", "Ospina",
                                             "Zapata", "Quintero", "Londoño", "Cárdenas"};

// The codes must exist in the rows reference() writes: tipo and clase in MTD, uo in UOP.
struct Model {
  const char* desc;
  const char* tipo;
  const char* clase;
  const char* uo;
};
// equipment() takes these in rotation and makes at least 12 pieces, so each of the 12 models
// appears even in the smallest demo. The first word of desc is reused by programme() as the kind
// of equipment.
const std::vector<Model> kModelos = {
    {"Retroexcavadora CAT 420", "RET", "PES", "HR"},        {"Retroexcavadora JCB 3CX", "RET", "PES", "HR"},
    {"Volqueta Kenworth T800", "VOL", "PES", "KM"},         {"Volqueta International 7600", "VOL", "PES", "KM"},
    {"Cargador Komatsu WA200", "CAR", "PES", "HR"},         {"Motoniveladora John Deere 670", "MOT", "PES", "HR"},
    {"Bulldozer CAT D6", "BUL", "PES", "HR"},               {"Camioneta Toyota Hilux", "CAM", "LIV", "KM"},
    {"Camioneta Nissan Frontier", "CAM", "LIV", "KM"},      {"Planta Eléctrica Cummins 150 kVA", "PLA", "EST", "HR"},
    {"Compresor Atlas Copco XAS 185", "COM", "EST", "HR"},  {"Vibrocompactador Dynapac CA250", "VIB", "PES", "HR"},
};

// out has to be set before run(), and scale is expected to be at least 1, which make() sees to. An
// instance is good for one run, because its lists only grow.
struct Builder {
  RowWriter* out = nullptr;
  int scale = 0;
  long long tcoRows = 0;  // 0: the usual fuels
  Rng rng;
  // Read once, so that all dates of a build count from the same day even if midnight passes
  // meanwhile.
  int32_t hoy = vartu::today();
  std::vector<Equipment> equipos;
  std::vector<std::string> empleados;

  // equipment() must come before the steps below it, which index equipos or divide by its size,
  // and programme() before history(), which divides by the number of items.
  void run() {
    reference();
    structure();
    equipment();
    programme();
    history();
    readings();
    accidents();
    fuel();
    repairs();
    host();
  }

  void reference() {
    if (tcoRows <= 0) {
      Inserter t(out, TableId::TCO);
      t.row({"GC", "Gasolina Corriente", 8950.0});
      t.row({"GE", "Gasolina Extra", 9420.0});
      t.row({"AC", "ACPM", 7530.0});
      t.row({"BD", "Biodiésel B10", 7980.0});
      t.row({"GN", "Gas Natural Vehicular", 4120.0});
    } else {
      Inserter t(out, TableId::TCO);
      static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
      // Codes count in base 36: row 0 is "00", 35 is "0Z", 36 is "10" and 1295 is "ZZ". Row 1296
      // starts again at "00", which is why indexesFor() gives up the unique key beyond that size.
      for (long long i = 0; i < tcoRows; ++i) {
        long long c = i % (36 * 36);
        std::string comb{kDigits[c / 36], kDigits[c % 36]};
        t.row({comb, "Combustible " + num(i + 1, 7), 9000.0 + static_cast<double>(i % 9000)});
      }
    }
    {
      Inserter t(out, TableId::UOP);
      t.row({"HR", "Horas"});
      t.row({"KM", "Kilometros"});
      t.row({"MI", "Millas"});
    }
    {
      Inserter t(out, TableId::TPE);
      // programme() refers to M250, K5K, TRI, MEN and ANU by code and history() to COR. It also
      // repeats the amounts 250 and 5000 instead of reading them here, so a change must be made in
      // both places.
      t.row({"M250", "Cada 250 horas", "P", 0, "U", 250.0});
      t.row({"M500", "Cada 500 horas", "P", 0, "U", 500.0});
      t.row({"K5K", "Cada 5.000 km", "P", 0, "U", 5000.0});
      t.row({"MEN", "Mensual", "P", 30, "P", 0.0});
      t.row({"TRI", "Trimestral", "P", 90, "P", 0.0});
      t.row({"SEM", "Semestral", "P", 180, "P", 0.0});
      t.row({"ANU", "Anual", "P", 365, "P", 0.0});
      t.row({"COR", "Correctivo", "C", 0, "P", 0.0});
    }
    {
      Inserter t(out, TableId::TTR);
      int n = 18;
      for (int i = 1; i <= n; ++i) {
        std::string cod = "E" + num(i, 3);
        empleados.push_back(cod);
        std::string ap = kApellidos[static_cast<size_t>(i - 1) % kApellidos.size()] + " " + rng.pick(kApellidos);
        int base = rng.range(18, 40) * 1000;
        // The base is a multiple of 1000, so the integer divisions are exact: 19000 gives 23750,
        // 28500 and 38000.
        t.row({cod, ap, base, base * 5 / 4, base * 3 / 2, base * 2, kNombres[static_cast<size_t>(i - 1) % kNombres.size()]});
      }
    }
    {
      Inserter t(out, TableId::TCU);
      Inserter m(out, TableId::TCT);
      const std::vector<std::pair<const char*, const char*>> crews = {
          {"C1", "Mecánicos Diésel"}, {"C2", "Eléctricos"}, {"C3", "Soldadura"}, {"C4", "Lubricación"}, {"C5", "Llantas"}};
      for (size_t i = 0; i < crews.size(); ++i) {
        // The crew's lead is also its first member: C1 has E001 to E003 led by E001, C5 has E013
        // to E015 led by E013. Five crews therefore need at least 13 employees for the lead's
        // index to exist.
        t.row({crews[i].first, crews[i].second, empleados[i * 3]});
        for (size_t j = 0; j < 3; ++j) m.row({crews[i].first, empleados[(i * 3 + j) % empleados.size()]});
      }
    }
    {
      Inserter t(out, TableId::TIN);
      const std::vector<const char*> inst = {
          "Cambiar aceite de motor y filtro de aceite.",
          "Revisar nivel de refrigerante y estado de mangueras del radiador.",
          "Cambiar filtro de combustible y drenar el separador de agua.",
          "Engrasar pasadores, bujes y articulaciones del brazo y del cucharón.",
          "Revisar presión y desgaste de llantas; rotar si es necesario.",
          "Inspeccionar correas del alternador y del ventilador; ajustar tensión.",
          "Limpiar o cambiar el filtro de aire primario y revisar el secundario.",
          "Revisar sistema hidráulico: fugas, nivel de aceite y estado de cilindros.",
          "Probar frenos de servicio y de parqueo; ajustar según manual del fabricante.",
          "Revisar batería, bornes y sistema de carga.",
          "Cambiar aceite de transmisión y de diferenciales.",
          "Inspeccionar tren de rodaje: cadenas, rodillos, ruedas guía y zapatas.",
          "Verificar luces, alarma de reversa, pito y elementos de seguridad.",
          "Revisar juego de la dirección y terminales.",
          "Calibrar válvulas del motor según especificación del fabricante. Registrar las holguras medidas en la "
          "hoja de vida del equipo y reportar cualquier desgaste anormal al supervisor de la cuadrilla.",
      };
      // Numbered from 1 to 15. programme() draws instruction numbers with range(1, 15), so adding
      // or removing a text means changing that bound too.
      for (size_t i = 0; i < inst.size(); ++i) t.row({static_cast<int>(i + 1), inst[i]});
    }
    {
      // The same ten codes are listed again in programme(), and history() uses three of them; a
      // renamed material has to change there as well.
      Inserter t(out, TableId::TMA);
      t.row({"ACE15W40", "Aceite motor diésel 15W40 (galón)", "INV-0101", 68500.0});
      t.row({"ACEHID68", "Aceite hidráulico ISO 68 (galón)", "INV-0102", 59800.0});
      t.row({"ACETRA50", "Aceite de transmisión SAE 50 (galón)", "INV-0103", 72300.0});
      t.row({"FILACE01", "Filtro de aceite de motor", "INV-0201", 48700.0});
      t.row({"FILCOM01", "Filtro de combustible", "INV-0202", 56200.0});
      t.row({"FILAIR01", "Filtro de aire primario", "INV-0203", 121000.0});
      t.row({"GRASA02", "Grasa de litio EP2 (libra)", "INV-0301", 14500.0});
      t.row({"REFRIG01", "Refrigerante de larga vida (galón)", "INV-0302", 39900.0});
      t.row({"CORREA01", "Correa del alternador", "INV-0401", 87300.0});
      t.row({"BATER01", "Batería 12 V 1100 A", "INV-0402", 689000.0});
    }
    {
      Inserter t(out, TableId::PRO);
      t.row({"TAL001", "Taller Diésel del Norte S.A.S.", "Calle 45 # 12-30", "MED", "Luis Fernando Ortiz"});
      t.row({"TAL002", "Hidráulicos y Repuestos Ltda.", "Carrera 50 # 8-15", "BOG", "Sandra Milena Ruiz"});
      t.row({"TAL003", "Electroautos del Valle", "Avenida 6N # 23-40", "CAL", "Jorge Enrique Salazar"});
      t.row({"TAL004", "Rectificadora La Central", "Calle 10 # 43-12", "MED", "Martha Lucía Arango"});
      t.row({"TAL005", "Llantas y Servicios El Puente", "Autopista Sur Km 3", "ITA", "Ricardo Mejía"});
    }
    {
      // Department codes of two letters and area codes of three narrow ones:
      // the accident report's location heading prints them through "@s2"
      // and "@s3" in boxes only as wide as that.
      Inserter t(out, TableId::DPT);
      t.row({"MT", "Mantenimiento"});
      t.row({"PR", "Producción"});
      t.row({"OB", "Obras Civiles"});
      t.row({"TR", "Transporte"});
      t.row({"AD", "Administración"});
    }
    {
      // accidents() draws from these codes. They are separate from the values of the "Area"
      // structure level, which has CAN where this table has CTE.
      Inserter t(out, TableId::ARE);
      t.row({"TAL", "Taller Central"});
      t.row({"PAT", "Patio de Máquinas"});
      t.row({"CTE", "Cantera La Esperanza"});
      t.row({"VIA", "Frente de Vías"});
      t.row({"BD", "Bodega de Repuestos"});
    }
    {
      Inserter t(out, TableId::TMT);
      t.row({"01", "Traslado del equipo a otra obra"});
      t.row({"02", "Reorganización administrativa"});
      t.row({"03", "Cambio de centro de costo por nuevo contrato"});
      t.row({"04", "Corrección de datos"});
    }
    {
      // The first cell names the list a code belongs to. host() refers to the lists TIPOMAQ and
      // CLASEMAQ by these same names.
      Inserter t(out, TableId::MTD);
      t.row({"TIPOMAQ", "RET", "Retroexcavadora"});
      t.row({"TIPOMAQ", "VOL", "Volqueta"});
      t.row({"TIPOMAQ", "CAR", "Cargador"});
      t.row({"TIPOMAQ", "MOT", "Motoniveladora"});
      t.row({"TIPOMAQ", "BUL", "Bulldozer"});
      t.row({"TIPOMAQ", "CAM", "Camioneta"});
      t.row({"TIPOMAQ", "PLA", "Planta eléctrica"});
      t.row({"TIPOMAQ", "COM", "Compresor"});
      t.row({"TIPOMAQ", "VIB", "Vibrocompactador"});
      t.row({"CLASEMAQ", "PES", "Maquinaria pesada"});
      t.row({"CLASEMAQ", "LIV", "Vehículo liviano"});
      t.row({"CLASEMAQ", "EST", "Equipo estacionario"});
    }
  }

  // Structure levels of company "01": (code, name, per company, prompt, values).
  struct Level {
    const char* indice;
    const char* nombre;
    // Nonzero sends the level's values to DTX, once per company; zero sends them to DTS, shared by
    // all companies.
    int porCia;
    const char* prompt;
    std::vector<std::pair<const char*, const char*>> valores;
  };
  // The order counts: equipment() draws one value per level and places them in MAQ by index, 0 to
  // 4 together and 5 after two fixed cells, and it takes level 0 as the branch for transfers. A
  // level inserted in the middle would shift codes into the wrong columns.
  std::vector<Level> levels = {
      {"01", "Sucursal", 0, "Sucursal", {{"MED", "Medellín"}, {"BOG", "Bogotá"}, {"CAL", "Cali"}}},
      {"02", "Area", 0, "Área", {{"TAL", "Taller Central"}, {"PAT", "Patio de Máquinas"}, {"CAN", "Cantera"}}},
      {"03", "Seccion", 0, "Sección", {{"S1", "Movimiento de tierra"}, {"S2", "Transporte de material"}, {"S3", "Energía"}}},
      {"04", "Ubicacion", 1, "Ubicación", {{"U01", "Obra Túnel de Oriente"}, {"U02", "Obra Doble Calzada"}, {"U03", "Sede principal"}}},
      {"05", "Depto", 0, "Departamento", {{"MTO", "Mantenimiento"}, {"PRD", "Producción"}, {"OBR", "Obras Civiles"}}},
      {"06", "Ccosto", 1, "", {{"CC100", "Contrato 100 - Vías"}, {"CC200", "Contrato 200 - Minería"}, {"CC300", "Gastos generales"}}},
  };

  void structure() {
    Inserter emp(out, TableId::EMP);
    emp.row({"01", "Constructora Andina de Obras S.A."});
    emp.row({"02", "Agregados del Río Ltda."});
    Inserter trc(out, TableId::TRC);
    Inserter dtr(out, TableId::DTR);
    Inserter dts(out, TableId::DTS);
    Inserter dtx(out, TableId::DTX);
    for (const auto& l : levels) {
      trc.row({"01", l.indice});
      dtr.row({l.indice, l.nombre, l.porCia, l.prompt});
      for (const auto& [cod, desc] : l.valores) {
        // U01 of "Ubicacion", for instance, yields two DTX rows, one for company "01" and one for
        // "02" with " (Agregados)" added, while MED of "Sucursal" yields a single DTS row.
        if (l.porCia) {
          dtx.row({l.nombre, cod, "01", desc});
          dtx.row({l.nombre, cod, "02", std::string(desc) + " (Agregados)"});
        } else {
          dts.row({l.nombre, cod, desc});
        }
      }
    }
    // Company "02" is given two levels out of the six, so its "Ccosto" values stand in DTX without
    // a TRC row that uses them.
    trc.row({"02", "01"});
    trc.row({"02", "04"});
  }

  void equipment() {
    // A tenth of the scale, held between 12 and 5000: scale 50 gives 12 pieces, 200 gives 20 and
    // 100000 gives 5000.
    int n = std::max(12, std::min(5000, scale / 10));
    Inserter maq(out, TableId::MAQ);
    for (int i = 0; i < n; ++i) {
      const Model& m = kModelos[static_cast<size_t>(i) % kModelos.size()];
      // Numbers run from 1001 to 6000 at most, so "9999", used below for rows that point at no
      // equipment, can't become a real one.
      Equipment e{std::to_string(1001 + i), m.desc, m.tipo, m.clase, m.uo, std::string(m.clase) == "PES"};
      std::vector<std::string> v;
      for (const auto& l : levels) v.push_back(rng.pick(l.valores).first);
      // The draws inside the braces are made from left to right, as the language guarantees for a
      // braced list. Moving a cell that draws therefore changes the data of the whole demo.
      maq.row({e.nro, e.desc + " #" + num(i + 1, 2), e.tipo, e.clase, hoy - rng.range(200, 4000),
               rng.money(40e6, 900e6), i % 7 == 6 ? "USD" : "COP", v[0], v[1], v[2], v[3], v[4], "OPER", "N1", v[5],
               e.heavy ? "PESADA" : "LIVIANA", e.tipo, "", ""});
      equipos.push_back(std::move(e));
    }
    Inserter maqa(out, TableId::MAQA);
    // Works in groups of four: 0 is linked to 1 and 2, 4 to 5 and 6, and 3 and 7 stay alone. No
    // piece here is both parent and child, and the bounds checks cover a last group that is cut
    // short.
    for (size_t i = 0; i + 1 < equipos.size(); i += 4) {
      maqa.row({equipos[i].nro, equipos[i + 1].nro});
      if (i + 2 < equipos.size()) maqa.row({equipos[i].nro, equipos[i + 2].nro});
    }
    // An association whose child equipment was retired from the catalogue.
    maqa.row({equipos[0].nro, "9999"});
    Inserter dtrv(out, TableId::DTRV);
    const auto& suc = levels[0].valores;
    for (size_t i = 0; i < equipos.size(); i += 3) {
      int f = hoy - rng.range(30, 900);
      dtrv.row({"MAQ", equipos[i].nro, "Sucursal", rng.pick(suc).first, rng.pick(suc).first, f, f + rng.range(0, 15),
                rng.pick(std::vector<std::string>{"01", "02", "03"})});
      if (i % 2 == 0) {
        int g = f - rng.range(100, 600);
        // Here i is a multiple of 6, so i % 4 alternates: 0 and 12 get reason "03", 6 and 18 get
        // "99", a code TMT does not have. The date lies at least 100 days before the branch
        // transfer of the same equipment.
        dtrv.row({"MAQ", equipos[i].nro, "Ccosto", "CC100", "CC300", g, g + 1, i % 4 == 0 ? "03" : "99"});
      }
    }
  }

  struct Item {
    std::string nro, period;
  };
  // The equipment and period pairs that programme() wrote, kept for history(). The row for the
  // deleted item is left out, so it gets no history.
  std::vector<Item> items;

  void programme() {
    Inserter msi(out, TableId::MSI);
    Inserter ins(out, TableId::INS);
    Inserter cua(out, TableId::CUA);
    Inserter mat(out, TableId::MAT);
    const std::vector<std::string> crews = {"C1", "C2", "C3", "C4", "C5"};
    const std::vector<std::string> mats = {"ACE15W40", "ACEHID68", "ACETRA50", "FILACE01", "FILCOM01",
                                           "FILAIR01", "GRASA02",  "REFRIG01", "CORREA01", "BATER01"};
    for (const auto& e : equipos) {
      std::vector<std::pair<std::string, std::string>> plan;  // period, kind
      if (e.uo == "HR") plan = {{"M250", "U"}, {"TRI", "P"}};
      else plan = {{"K5K", "U"}, {"MEN", "P"}};
      // One piece in ten, such as 1003 and 1013, has a third item; the others have two.
      if (e.nro.back() == '3') plan.push_back({"ANU", "P"});
      for (const auto& [period, kind] : plan) {
        double ref = period == "M250" ? 250 : period == "K5K" ? 5000 : 0;
        // An item of kind "U" gets a figure from 0 to just under 1.3 times its reference, 0 to 324
        // for M250, so that some exceed it. Items by calendar make no draw here.
        double ap = kind == "U" ? rng.amount(0, ref * 1.3, 1) : 0;
        bool pending = rng.range(0, 9) != 0;
        // The kind of equipment only, so that the description fits its 40 characters whole.
        std::string kindOf = e.desc.substr(0, e.desc.find(' '));
        // The longest description is "Mantenimiento M250 Vibrocompactador", 35 characters. pending
        // sets two cells that must agree: "N" with "A", "S" with "C".
        msi.row({e.nro, period, "Mantenimiento " + period + " " + kindOf, pending ? "N" : "S", hoy + rng.range(-60, 90),
                 kind, ref, ref * 0.9, pending ? "A" : "C", kind == "U" ? e.uo : "", ap});
        items.push_back({e.nro, period});
        int ninst = rng.range(2, 4);
        // The step number s tells the rows of an item apart; the instruction drawn may come up
        // twice in one item.
        for (int s = 1; s <= ninst; ++s) ins.row({e.nro, period, s, rng.range(1, 15)});
        const std::string& crew = rng.pick(crews);
        cua.row({e.nro, period, crew, rng.amount(1, 8)});
        // The tyre crew joins about one item in three, except where it was drawn as the main crew,
        // since that would repeat the crew within the item.
        if (crew != "C5" && rng.range(0, 2) == 0) cua.row({e.nro, period, "C5", rng.amount(0.5, 3)});
        std::vector<std::string> used;
        for (int k = rng.range(1, 3); k > 0; --k) {
          const std::string& m = rng.pick(mats);
          // A material drawn twice is skipped and not drawn again, so an item ends with one to
          // three different ones. The first draw is always kept.
          if (std::find(used.begin(), used.end(), m) != used.end()) continue;
          used.push_back(m);
          mat.row({e.nro, period, m, rng.amount(1, 6)});
        }
      }
    }
    // An instruction row whose item was deleted.
    ins.row({"9999", "MEN", 1, 1});
  }

  void history() {
    Inserter hmp(out, TableId::HMP);
    Inserter hin(out, TableId::HIN);
    Inserter hmt(out, TableId::HMT);
    Inserter hcd(out, TableId::HCD);
    // Shares half the scale among the items, at least one each: scale 1000 makes 100 pieces and
    // 210 items, and 500 / 210 gives 2 executions per item.
    int per = std::max(1, scale / 2 / static_cast<int>(items.size()));
    for (const auto& it : items) {
      int date = hoy - rng.range(5, 40);
      for (int k = 0; k < per; ++k) {
        hmp.row({it.nro, it.period, date, "Mantenimiento " + it.period + " ejecutado"});
        // Goes back at least 25 days each time, so the executions of one item never share a date.
        date -= rng.range(25, 120);
      }
      hin.row({it.nro, it.period, 1, "Cambio de aceite y filtros", hoy - 10});
      hin.row({it.nro, it.period, 2, "Revisión general de niveles y fugas", hoy - 10});
      hmt.row({it.nro, it.period, "ACE15W40", 4.0, rng.amount(3, 5)});
      hmt.row({it.nro, it.period, "FILACE01", 1.0, 1.0});
      hcd.row({it.nro, it.period, "C1", 4.0, rng.amount(2, 7)});
      hcd.row({it.nro, it.period, "C4", 1.0, rng.amount(0.5, 2)});
    }
    // Corrective repairs of the last three days, today's among them: the
    // history's window opens on the period from today on. An instruction
    // long enough to take two lines of its column.
    for (size_t i = 1; i < equipos.size(); i += 4) {
      const std::string& nro = equipos[i].nro;
      // Spreads the repairs over three days by position: i = 1 is today, 5 yesterday, 9 two days
      // ago and 13 today again.
      int date = hoy - static_cast<int>(i / 4 % 3);
      hmp.row({nro, "COR", date, "Reparación del sistema de carga"});
      hcd.row({nro, "COR", "C2", 3.0, 4.5});
      hmt.row({nro, "COR", "CORREA01", 1.0, 1.0});
      hin.row({nro, "COR", 1, "Desmontar la correa del alternador, revisar poleas y tensor; montar la nueva", date});
      hin.row({nro, "COR", 2, "Probar el sistema de carga con el motor encendido", date});
    }
  }

  void readings() {
    Inserter uom(out, TableId::UOM);
    // Rounded up, so that there are enough days for all the readings: scale 50 over 12 pieces
    // gives 5 days, or 60 places.
    int days = (scale + static_cast<int>(equipos.size()) - 1) / static_cast<int>(equipos.size());
    int written = 0;
    // One reading per equipment a day: the use reported for that day, since
    // the reports add the quantities up.
    for (int d = days - 1; d >= 0 && written < scale; --d)
      for (size_t i = 0; i < equipos.size() && written < scale; ++i) {
        double use = equipos[i].uo == "HR" ? rng.amount(2, 10) : rng.amount(40, 300, 1);
        uom.row({equipos[i].nro, equipos[i].uo, hoy - d, use});
        ++written;
      }
    // A reading of a unit the catalogue does not have.
    uom.row({equipos[0].nro, "LT", hoy - days, 10.0});
  }

  void accidents() {
    Inserter nac(out, TableId::NAC);
    const std::vector<std::string> dpt = {"MT", "PR", "OB", "TR", "AD"};
    const std::vector<std::string> are = {"TAL", "PAT", "CTE", "VIA", "BD"};
    const std::vector<std::string> desc = {
        "Golpe contra talud al retroceder; daño en contrapeso.",
        "Volcamiento parcial en vía destapada por falla del terreno.",
        "Colisión leve con vehículo particular en el acceso a la obra.",
        "Rotura de manguera hidráulica con derrame de aceite.",
        "Incendio en el compartimiento del motor, controlado con extintor."};
    int n = std::max(6, scale / 20);
    for (int i = 0; i < n; ++i) {
      // Goes round the equipment in order. Week 0 covers 1 to 7 days ago, and once every piece has
      // had its accident, week 1 covers 8 to 14 days ago, so the ranges can't overlap.
      const auto& e = equipos[static_cast<size_t>(i) % equipos.size()];
      // One accident a week at most for each equipment keeps the key unique.
      int week = i / static_cast<int>(equipos.size());
      nac.row({e.nro, rng.pick(dpt), rng.pick(are), hoy - 1 - week * 7 - rng.range(0, 6),
               vartu::timeFromHms(rng.range(6, 21), rng.range(0, 59), 0), rng.pick(std::vector<std::string>{"T-1", "T-2", "T-3"}),
               rng.pick(kNombres) + " " + rng.pick(kApellidos), rng.pick(desc)});
    }
    // An accident of an equipment not in the catalogue.
    nac.row({"9999", "XX", "TAL", hoy - 3, vartu::timeFromHms(10, 15, 0), "T-1", "Operador externo", "Sin registro."});
  }

  void fuel() {
    Inserter noc(out, TableId::NOC);
    const std::vector<std::pair<std::string, double>> prices = {{"GC", 8950}, {"AC", 7530}, {"BD", 7980}};
    int n = std::max(10, scale / 2);
    int per = (n + static_cast<int>(equipos.size()) - 1) / static_cast<int>(equipos.size());
    int written = 0;
    for (int d = 0; d < per && written < n; ++d)
      for (size_t i = 0; i < equipos.size() && written < n; ++i) {
        // Light vehicles counted in kilometres take GC. The rest alternate by position, even ones
        // AC and odd ones BD. The prices repeat those of the usual TCO rows and are not read from
        // them.
        const auto& [comb, price] = equipos[i].uo == "KM" && equipos[i].clase == "LIV" ? prices[0] : prices[1 + i % 2];
        double gal = rng.amount(5, 80);
        // Steps back two days per round, so the regular rows fall on even offsets from today and
        // never on yesterday, where the row with the unknown fuel goes.
        noc.row({equipos[i].nro, comb, hoy - d * 2, gal, gal * price});
        ++written;
      }
    noc.row({equipos[0].nro, "ZZ", hoy - 1, 3.0, 45000.0});  // a fuel the table does not have
  }

  void repairs() {
    Inserter nrp(out, TableId::NRP);
    const std::vector<std::string> work = {
        "Reparación de bomba hidráulica principal.", "Rectificación de culata y cambio de empaques.",
        "Reparación del alternador y del motor de arranque.", "Cambio de llantas delanteras y alineación.",
        "Reparación de la transmisión: cambio de discos de embrague."};
    const std::vector<std::string> pro = {"TAL001", "TAL002", "TAL003", "TAL004", "TAL005"};
    int n = std::max(12, scale / 10);
    for (int i = 1; i <= n; ++i) {
      const auto& e = equipos[static_cast<size_t>(rng.next() % equipos.size())];
      int sal = hoy - rng.range(5, 400);
      int est = sal + rng.range(5, 45);
      int r = i % 5;
      // Out of every five repairs two are "R" (remainders 0 and 2), two are "P" (1 and 3) and one
      // is "N" (4).
      std::string estado = r == 4 ? "N" : (r == 0 || r == 2) ? "R" : "P";
      // Only "R" rows get a return date, from 5 days before the estimate to 10 after it. The
      // estimate is at least 5 days after the departure, so the return never precedes the
      // departure.
      int ent = estado == "R" ? est + rng.range(-5, 10) : 0;
      double mo = rng.money(300000, 6e6), mt = rng.money(100000, 9e6);
      // Actual labour runs from 0.9 to 1.2 times the estimate, and the materials below from 0.85
      // to 1.25. The other states keep zero and make no draw, so the sequence of draws depends on
      // the state.
      double rmo = estado == "R" ? mo * (0.9 + rng.range(0, 30) / 100.0) : 0;
      double rmt = estado == "R" ? mt * (0.85 + rng.range(0, 40) / 100.0) : 0;
      nrp.row({i, e.nro, pro[static_cast<size_t>(i) % pro.size()], sal, est, ent, mo, mt, rmo, rmt, estado, rng.pick(work)});
    }
    // Takes the number after the loop's last one, so it stays unique while naming an equipment and
    // a workshop that don't exist.
    nrp.row({n + 1, "9999", "TAL999", hoy - 20, hoy - 5, 0, 100000.0, 0.0, 0.0, 0.0, "P", "Equipo y taller sin registro."});
  }

  void host() {
    Inserter vsv(out, TableId::VSV);
    vsv.row({"RPT:Logo", "logo.jpg", "Logo", "Alfanumerica"});
    vsv.row({"MAQ:TPMAQUINA", "TIPOMAQ", "Tipo de maquinaria", "Alfanumerica"});
    vsv.row({"MAQ:CLMAQUINA", "CLASEMAQ", "Clase de Maquinaria", "Alfanumerica"});
    Inserter acc(out, TableId::SEG_ACCESO);
    acc.row({"ADMIN", "MANT", "*", 1, 1, 1, 1});
    acc.row({"CONSULTA", "MANT", "Vartu:RptTCO", 0, 0, 0, 1});
    Inserter ctl(out, TableId::SEG_CONTROL);
    ctl.row({"MANT", "Vartu:RptTCO", "?Progress:Cancel", "CONSULTA", "1", "D"});
  }
};

// What vartu writes in a demo base to know it again: SQLite's application
// id in the file's header, a comment on EMP on a server.
constexpr uint32_t kDemoMark = 0x56525455;  // "VRTU"
// Compared whole with what the server returns, and pasted between single quotes in a COMMENT
// statement, so it must not contain a quote. With a different text, demos already made would be
// refused.
constexpr const char* kDemoComment = "vartu demo-db";

// The dictionary's tables, as a server names them, for an IN list.
std::string tableNames() {
  std::string names;
  for (const auto& t : tables()) {
    // Tables whose SQL name differs from their prefix are left out, so they don't count as a sign
    // that the base is in use.
    if (t.prefix != t.sqlName) continue;
    std::string n = t.sqlName;
    for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Builds a list such as 'emp', 'maq', with the comma before every name but the first.
    names += (names.empty() ? "'" : ", '") + n + "'";
  }
  return names;
}

// Best effort: a path that can't be opened is passed over. Read-only access is enough for fsync
// and also lets a folder be opened, which build() needs after its rename.
void syncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// The key indexes; a fuel table enlarged past its codes repeats them.
std::string indexesFor(SqlDialect dialect, long long tcoRows) {
  std::string indexes = sqlgen::ddlIndexes(dialect);
  // 1296 rows still have distinct codes; the 1297th is the first repeat, and a unique index could
  // not be created over it.
  if (tcoRows > 36 * 36) {
    const std::string name = sqlgen::ident("TCO_TCOLLAVE", dialect);
    const std::string unique = "CREATE UNIQUE INDEX IF NOT EXISTS " + name;
    size_t at = indexes.find(unique);
    // The search depends on the exact text that ddlIndexes() produces. If that wording changes,
    // this stops the build with a clear message instead of leaving the index unique.
    if (at == std::string::npos) throw std::logic_error("demo: no key index " + name + " to repeat codes in");
    indexes.replace(at, unique.size(), "CREATE INDEX IF NOT EXISTS " + name);
  }
  return indexes;
}

// The demo's tables made anew and filled, in the caller's transaction: the
// same rows through the same writer on every engine.
void load(SqlLibrary& lib, int scale, long long tcoRows, const std::string& what) {
  lib.recreateTables(what);
  {
    // The block ends the writer's life before the indexes are created. finish() is called
    // explicitly, so an exception from Builder leaves without it and goes on to the caller's
    // transaction.
    std::unique_ptr<RowWriter> rows = lib.rowWriter();
    Builder b;
    b.out = rows.get();
    b.scale = scale;
    b.tcoRows = tcoRows;
    b.run();
    rows->finish();
  }
  // A repeated key among the generated rows makes a unique index fail here, and the error ends the
  // caller's transaction.
  lib.runScript(indexesFor(lib.dialect(), tcoRows), what);
}

// Scratch bases of earlier builds of `path` whose process is gone (killed,
// or a machine that stopped): PATH.tmp-PID, with the files SQLite keeps
// beside it. One of a live process, or of a PID now someone else's, stays.
void sweepScratch(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path p(path);
  const std::string prefix = p.filename().string() + ".tmp-";
  std::error_code ec;
  // A bare file name has no parent path, so the current folder is searched. A folder that can't be
  // read sets ec and ends the sweep silently, as tidying up must not stop a build.
  for (auto it = fs::directory_iterator(p.has_parent_path() ? p.parent_path() : fs::path("."), ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    // From "demo.db.tmp-4312-wal" this leaves "4312-wal", and the loop below cuts it to "4312".
    std::string digits = name.substr(prefix.size());
    for (const char* tail : {"-wal", "-shm", "-journal"})
      if (digits.size() > std::strlen(tail) && digits.compare(digits.size() - std::strlen(tail), std::string::npos, tail) == 0)
        digits.resize(digits.size() - std::strlen(tail));
    // Anything that isn't purely digits, such as "old", was not named by build() and stays. Nine
    // digits at most keep the number within the range of stol and pid_t.
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    std::error_code kind;
    // Signal 0 delivers nothing and only tests whether the process exists. Just ESRCH proves it
    // gone: EPERM means it lives under another user. errno must be read right after kill(), and
    // is_regular_file() follows links, hence the separate check for a symlink.
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH || !it->is_regular_file(kind) || it->is_symlink(kind))
      continue;
    // The error goes to kind and not to ec, because ec controls the loop and one file that can't
    // be removed would end the sweep.
    fs::remove(it->path(), kind);
  }
}

void build(const std::string& path, int scale, long long tcoRows) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A demo base is made anew over an earlier demo base, never over another
  // file: a slip of the path must not cost a user's base, document or output.
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0) {
    // Zeroed first, so that a file shorter than the header compares as zeros in the part that was
    // not read.
    unsigned char head[100] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // The length is given because the signature ends in a NUL byte, which a view made from the
    // plain literal would leave out.
    if (std::string_view(reinterpret_cast<const char*>(head), 16) != std::string_view("SQLite format 3\0", 16))
      throw DataError("No se pudo crear la base de datos de demostración " + path,
                      "ya existe un archivo que no es una base de datos");
    // The application id of the header (big-endian, at byte 68).
    const uint32_t id = uint32_t(head[68]) << 24 | uint32_t(head[69]) << 16 | uint32_t(head[70]) << 8 | head[71];
    if (id != kDemoMark)
      throw DataError("No se pudo crear la base de datos de demostración " + path,
                      "ya existe una base de datos que no es de demostración de vartu; no se reemplaza (bórrela usted "
                      "si ya no la necesita)");
  }
  // Kept in the same folder as the target, so the rename stays within one file system and replaces
  // the old file in a single step.
  std::string tmp = path + ".tmp-" + std::to_string(::getpid());
  // An earlier process may have had this same PID. sweepScratch() skips the current PID, and such
  // a file would make the O_EXCL open below fail.
  fs::remove(tmp, ec);
  sweepScratch(path);
  // Gone with the process if a signal ends it half-way.
  const Leftover scratch(tmp), scratchJournal(tmp + "-journal"), scratchWal(tmp + "-wal"), scratchShm(tmp + "-shm");
  const std::string what = "No se pudo crear la base de datos de demostración " + path;
  // Made here first, so that a folder that takes no files says why (SQLite
  // would report what its own later look-ups found instead).
  if (const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); fd >= 0) ::close(fd);
  else throw DataError(what, systemReason(errno, FileAction::Create));
  try {
    {
      SqliteLibrary lib(tmp, SqliteLibrary::Opening::Create);
      // A scratch file renamed only when complete needs no journal.
      lib.runScript("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536; PRAGMA application_id=" +
                        std::to_string(kDemoMark) + ";",
                    what);
      // With the journal off SQLite can't roll back, so a failed load is undone by deleting the
      // scratch file in the handlers below. The settings come before the transaction because
      // SQLite does not change synchronous inside one.
      lib.inTransaction([&] { load(lib, scale, tcoRows, what); }, what);
      lib.runScript("ANALYZE", what);
    }
    killPoint("demo-built");
    // The contents must reach the disk before the new name does; otherwise a power cut could leave
    // the target's name on an incomplete file.
    syncFile(tmp);
    fs::rename(tmp, path, ec);
    if (ec) throw DataError(what, systemReason(ec.value(), FileAction::Create));
    // These belonged to the base just replaced. Left in place, SQLite could take the old log for
    // that of the new file.
    fs::remove(path + "-wal", ec);
    fs::remove(path + "-shm", ec);
    // Syncs the folder too, since the rename is a change to the folder and not to the file.
    syncFile(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path().string());
  } catch (const DataError& e) {
    // The removals report into ec, so a file that is already gone or can't be deleted doesn't hide
    // the first error.
    fs::remove(tmp, ec);
    fs::remove(tmp + "-wal", ec);
    fs::remove(tmp + "-shm", ec);
    // Whichever step failed, the message names the base the user asked for.
    throw DataError(what, e.fileError);
  } catch (...) {
    fs::remove(tmp, ec);
    fs::remove(tmp + "-wal", ec);
    fs::remove(tmp + "-shm", ec);
    throw;
  }
}

// On a server the tables are replaced in one transaction: readers see the
// old demo or the new one, never a part.
void buildOnServer(const std::string& uri, int scale, long long tcoRows) {
  // The tables of an earlier version, with upper-case names, stay as they
  // are beside the new ones.
  PostgresLibrary lib(uri, PostgresLibrary::Opening::Replacing);
  const std::string what = "No se pudo crear la base de datos de demostración";
  try {
    lib.inTransaction(
        [&] {
          // Only a demo made here is replaced: a base with this system's
          // tables and no mark on EMP is a site's.
          auto there = lib.query(
              "SELECT COUNT(*), COALESCE(MAX(CASE WHEN c.relname = 'emp' THEN obj_description(c.oid, 'pg_class') END), "
              "'') FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() "
              "AND c.relkind = 'r' AND c.relname IN (" + tableNames() + ")");
          // The count is of dictionary tables in the current schema. With none, the demo is simply
          // created; with some but no emp, the text comes back empty and the base is refused like
          // any other without the mark.
          if (there.at(0).at(0).number != 0 && there.at(0).at(1).asText() != kDemoComment)
            throw DataError(what, redactUri(uri) + " ya tiene las tablas de una base que no es de demostración de "
                                                   "vartu; no se reemplazan");
          load(lib, scale, tcoRows, what);
          // Written after load(), which makes emp anew, and in the same transaction, so no demo is
          // committed without the mark that lets the next run replace it.
          lib.runScript(std::string("COMMENT ON TABLE emp IS '") + kDemoComment + "'", what);
        },
        what);
    // Runs after the commit, so a failure here is reported but leaves the new demo in place.
    lib.runScript("ANALYZE", what);
  } catch (const DataError& e) {
    // Passes on the bare reason where there is one, so an error that already carries the opening
    // sentence, like the refusal above, doesn't show it twice.
    throw DataError(what, e.fileError.empty() ? e.what() : e.fileError);
  }
}

void make(const std::string& target, int scale, long long tcoRows) {
  // A scale of zero or less is treated as 1, which still yields the minimum of each step, such as
  // 12 pieces of equipment and 6 accidents.
  if (scale < 1) scale = 1;
  if (isPostgresUri(target)) buildOnServer(target, scale, tcoRows);
  else build(target, scale, tcoRows);
}

}  // namespace

void buildDemoDatabase(const std::string& path, int scale) { make(path, scale, 0); }

void buildScaledTable(const std::string& path, std::string_view prefix, long long rows) {
  // Checked before the target is touched, and in either letter case. The generator can enlarge no
  // other table.
  if (upper(prefix) != "TCO") throw std::invalid_argument("buildScaledTable: only TCO can be enlarged");
  // At least one row is asked for, because 0 would mean the five usual fuels to Builder. Scale 200
  // keeps the other tables small: 20 pieces of equipment and 200 regular readings.
  make(path, 200, std::max(1LL, rows));
}

}  // namespace vartu::host
