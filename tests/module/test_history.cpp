// The maintenance history: which maintenances of the period are listed by
// the kind asked for, each date's count of preventive and corrective items,
// the work sheet of an item with its wrapped instructions, its export line,
// and the window that checks the criteria before it runs the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>

#include "context/module_vars.h"
#include "harness.h"
#include "page_texts.h"
#include "vartu/host/context.h"
#include "vartu/host/queue.h"
#include "vartu/runtime/clock.h"

extern "C" {
void VARTU_RPTHMP();
void VARTU_WNDRPTHMP();
}

namespace vartu::test {
namespace {

const int32_t D0 = dateFromYmd(2025, 6, 2), D1 = D0 + 1;

const char* const kLong =
    "Revisar el sistema hidraulico: fugas en mangueras, nivel del aceite y cilindros";

// M1/PM carries the whole work sheet; the other items have no lists.
std::string fixture() {
  std::ostringstream s;
  s << "INSERT INTO TRC (COMPANIA, INDICE) VALUES ('01','03'),('01','05');"
       "INSERT INTO DTR (INDICE, NOMBRE, PORCIA, PROMPT) VALUES ('03','Seccion',0,'Sección'),('05','Depto',0,'');"
       "INSERT INTO DTS (INDICE, CODIGO, DESCRIPCION) VALUES ('Seccion','S1','Soldadura'),('Depto','D1','Taller');"
       "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION, Seccion, Dpto) VALUES ('M1','Volqueta','S1','D1'),"
       "('M2','Grua','S9','D1');"
       "INSERT INTO TPE (PERIOD, DESCRIP, CLASE, FORM_REP) VALUES ('PM','Mensual','P','P'),('PL','Horas','p','U'),"
       "('CO','Reparacion','C','P');"
       "INSERT INTO HMP (NRO_MAQUINA, PERIOD, F_MP, DESCRIPCION) VALUES "
    << "('M1','PM'," << D0 << ",'Cambio de aceite'),"
    << "('M2','PL'," << D0 << ",'Engrase'),"
    << "('M1','CO'," << D0 << ",'Soldar chasis'),"
    << "('M2','XX'," << D0 << ",'Sin periodicidad'),"
    << "('M2','PM'," << D1 << ",'Cambio de aceite'),"
    << "('M1','PM'," << D0 - 1 << ",'Antes del periodo'),"
    << "('M2','CO'," << D1 + 1 << ",'Despues del periodo');"
    << "INSERT INTO TCU (NMB_CUAD, DESCRIP, SUPERVISOR) VALUES ('A','Mecanicos','W1');"
       "INSERT INTO TCT (NMB_CUAD, EMPLEADO) VALUES ('A','W1'),('A','W2');"
       "INSERT INTO TTR (EMPLEADO, APPELLIDO, NOMBRE) VALUES ('W1','Rojas','Ana'),('W2','Diaz','Luis');"
       "INSERT INTO HCD (NRO_MAQUINA, PERIOD, NMB_CUAD, HORAS_EST, HORAS_REAL) VALUES ('M1','PM','A',4,5.5);"
       "INSERT INTO TMA (MATERIAL, DESCRIPCION) VALUES ('F1','Filtro');"
       "INSERT INTO HMT (NRO_MAQUINA, PERIOD, MATERIAL, Q_EST, Q_REAL) VALUES ('M1','PM','F1',1,2);"
       "INSERT INTO HIN (NRO_MAQUINA, PERIOD, SEC, INSTRUCCION, F_CUMPL) VALUES "
    << "('M1','PM',0,''," << D0 - 9 << "),"  // no text: no line
    << "('M1','PM',1,'" << kLong << "'," << D0 - 2 << "),"
    << "('M1','PM',2,'Revisar frenos'," << D0 - 3 << ");";
  return s.str();
}

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    GLO::CIAUSR.set("01");
    GLO::FECHA_D.set(static_cast<double>(D0));
    GLO::FECHA_H.set(static_cast<double>(D1));
    GLO::TPMANTENIMIENTO.set("Ambos");
    GLO::SLCMAQ.set("0");
    for (Var* v : {&GLO::INST, &GLO::CUA, &GLO::MAT}) v->set(1);
    GLO::NRO_MAQUINA.clear();
    GLO::NRO_MAQUINA_H.clear();
  }
  static std::vector<std::string> exportOf(Host& h) {
    h.script.add("dest Archivo " + h.base());
    EXPECT_EQ(h.call(VARTU_RPTHMP), 1);
    return readLines(h.base() + ".syt");
  }
  static std::vector<std::string> shown(Host& h) {
    h.script.add("dest Pantalla " + h.base());
    EXPECT_EQ(h.call(VARTU_RPTHMP), 1);
    return pages::flat(h.preview.dump);
  }
};

// Page columns: the left edge of the printing area plus the control's x.
constexpr int kArea = 302;
constexpr int kDate = kArea + 1000, kItem = kArea + 719, kClass = kArea + 6219;
constexpr int kSec = kArea + 1104, kLine = kArea + 1844, kDone = kArea + 6833;

// The items printed, as "date item class", in the report's order.
std::vector<std::string> items(const std::string& dump) {
  std::vector<std::string> out;
  auto dates = pages::column(dump, kDate), labels = pages::column(dump, kItem), classes = pages::column(dump, kClass);
  // The label shares its column with the equipment number below it.
  labels.erase(std::remove_if(labels.begin(), labels.end(),
                              [](const std::string& l) { return l.find(' ') == std::string::npos; }),
               labels.end());
  EXPECT_EQ(labels.size(), classes.size());
  for (size_t i = 0; i < labels.size() && i < classes.size(); ++i) out.push_back(labels[i] + " " + classes[i]);
  // Each date header once, before its items.
  out.insert(out.begin(), dates.begin(), dates.end());
  return out;
}

std::vector<std::vector<std::string>> counts(const std::vector<std::string>& texts) {
  return pages::after(texts, "Total Preventivos", 3);
}

TEST_F(History, KindAskedForAndPeriodChooseTheItemsAndEachDateCountsThem) {
  struct Case {
    const char* kind;
    std::vector<std::string> items;  // the date headers, then the items
    std::vector<std::vector<std::string>> counts;
  } cases[] = {
      {"Ambos",
       {"02.06.2025", "03.06.2025", "M1 CO Correctivo", "M1 PM Preventivo", "M2 PL Preventivo", "M2 XX Correctivo",
        "M2 PM Preventivo"},
       {{"2", "Total Correctivos", "2"}, {"1", "Total Correctivos", "0"}}},
      // A class "p" is preventive for the kind asked for as for the count;
      // an item without periodicity is corrective.
      {"PREVENTIVOS",
       {"02.06.2025", "03.06.2025", "M1 PM Preventivo", "M2 PL Preventivo", "M2 PM Preventivo"},
       {{"2", "Total Correctivos", "0"}, {"1", "Total Correctivos", "0"}}},
      {"Correctivos", {"02.06.2025", "M1 CO Correctivo", "M2 XX Correctivo"}, {{"0", "Total Correctivos", "2"}}},
  };
  for (const Case& c : cases) {
    SetUp();
    GLO::TPMANTENIMIENTO.set(c.kind);
    Host h(fixture());
    auto texts = shown(h);
    EXPECT_EQ(items(h.preview.dump), c.items) << c.kind;
    EXPECT_EQ(counts(texts), c.counts) << c.kind;
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.kind), texts.end()) << "subtitle " << c.kind;
    // One export line for each item printed.
    Host e(fixture());
    EXPECT_EQ(exportOf(e).size(), c.items.size() - c.counts.size()) << c.kind;
  }
}

TEST_F(History, WorkSheetListsCrewsMaterialsAndWrapsInstructions) {
  GLO::FECHA_H.set(static_cast<double>(D0));
  GLO::TPMANTENIMIENTO.set("Preventivos");
  Host h(fixture());
  auto texts = shown(h);
  const std::string& dump = h.preview.dump;
  // M1: its two levels under the heading (a blank prompt shows the level's
  // name); M2's section has no description.
  EXPECT_EQ(pages::column(dump, kArea + 1250),
            (std::vector<std::string>{"Localizacion", "Sección", "Depto", "Localizacion", "Sección", "Depto"}));
  EXPECT_EQ(pages::column(dump, kArea + 2813), (std::vector<std::string>{"Soldadura", "Taller", "Taller"}));
  EXPECT_EQ(pages::after(texts, "Cuadrilla :", 5)[0],
            (std::vector<std::string>{"Mecanicos", "Supervisor :", "W1", "Rojas", "Ana"}));
  EXPECT_EQ(pages::column(dump, kArea + 3760), (std::vector<std::string>{"W1"}));
  EXPECT_EQ(pages::figures(dump, kArea + 5271, 300), (std::vector<std::string>{"4.0"}));
  EXPECT_EQ(pages::figures(dump, kArea + 6885, 300), (std::vector<std::string>{"5.5"}));
  EXPECT_EQ(pages::column(dump, kArea + 479), (std::vector<std::string>{"W1", "W2"}));
  EXPECT_EQ(pages::column(dump, kArea + 2115),
            (std::vector<std::string>{"Apellidos", "Rojas Ana", "Diaz Luis"}));
  EXPECT_EQ(pages::after(texts, "F1", 3)[0], (std::vector<std::string>{"Filtro", "1.0", "2.0"}));
  // Both items print the captions of their lists, even without rows.
  EXPECT_EQ(pages::after(texts, "Cantidades", 0).size(), 2u);
  EXPECT_EQ(pages::after(texts, "Cumplido", 0).size(), 2u);

  // The long instruction: its sequence on the first line only, its date on
  // every line; nothing of its text lost. The one without text prints no line.
  auto lines = pages::column(dump, kLine);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(lines.back(), "Revisar frenos");
  std::string joined;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 60u);
    joined += (i ? " " : "") + lines[i];
  }
  EXPECT_EQ(joined, kLong);
  EXPECT_EQ(pages::column(dump, kSec), (std::vector<std::string>{"00001", "00002"}));
  std::vector<std::string> dates(lines.size() - 1, "31.05.2025");
  dates.push_back("30.05.2025");
  EXPECT_EQ(pages::column(dump, kDone), dates);
}

TEST_F(History, ExportLineCarriesTheItemsOwnListsOrClearedRecords) {
  const std::string cleared = "44,,46,,,49,50,000000000000.00,000000000000.00,53,54,55,56,,,,62,63,64,65,66,,"
                              "000000000000.00,000000000000.00,,73,74,75,76,,0,0,,";
  Host h(fixture());
  auto lines = exportOf(h);
  ASSERT_EQ(lines.size(), 5u);
  // M1/CO, M1/PM, M2/PL, M2/XX, M2/PM; the last level of the equipment's
  // location, then the last row of each list (the worker: its last member).
  EXPECT_EQ(lines[0], "Depto,Taller," + cleared);
  EXPECT_EQ(lines[1], "Depto,Taller,44,Mecanicos,46,Diaz,Luis,49,50,000000000005.50,000000000004.00,53,54,55,56,W1,"
                      "W2,Diaz Luis,62,63,64,65,66,Filtro,000000000001.00,000000000002.00,F1,73,74,75,76,"
                      "Revisar frenos," + std::to_string(D0 - 3) + ",2,Revisar frenos,");
  // After an item with every list, an item without rows carries none of them.
  EXPECT_EQ(lines[2], "Depto,Taller," + cleared);

  // Its last instruction wrapped: the line carries the text's last line and
  // the sequence the buffer holds from the second line on.
  Host wrapped(fixture() + "DELETE FROM HIN WHERE SEC = 2;");
  auto last = exportOf(wrapped);
  ASSERT_EQ(last.size(), 5u);
  const std::string tail = "," + std::to_string(D0 - 2) + ",0," + kLong + ",";
  ASSERT_GT(last[1].size(), tail.size());
  EXPECT_EQ(last[1].substr(last[1].size() - tail.size()), tail);
  std::string before = last[1].substr(0, last[1].size() - tail.size());
  std::string line = before.substr(before.rfind(',') + 1);
  EXPECT_FALSE(line.empty());
  EXPECT_NE(line, kLong);
  EXPECT_EQ(std::string(kLong).substr(std::strlen(kLong) - line.size()), line);

  // Lists switched off: cleared records as well.
  for (Var* v : {&GLO::INST, &GLO::CUA, &GLO::MAT}) v->set(0);
  Host off(fixture());
  lines = exportOf(off);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "Depto,Taller," + cleared);
}

TEST_F(History, AnItemThatPrintsNothingHasNoHeaderNoCountAndNoExportLine) {
  for (Var* v : {&GLO::INST, &GLO::CUA, &GLO::MAT}) v->set(0);
  Host h(fixture());
  GLO::CIAUSR.set("02");  // no structure levels
  EXPECT_TRUE(exportOf(h).empty());
  auto texts = shown(h);
  for (const char* t : {"Realizado :", "Equipo : ", "Total Preventivos"})
    EXPECT_EQ(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Ref.Vartu:RptHMP"), texts.end());

  // Crews alone: only the item that has one prints, and only it is counted.
  GLO::CUA.set(1);
  Host c(fixture());
  GLO::CIAUSR.set("02");
  auto crews = shown(c);
  EXPECT_EQ(items(c.preview.dump), (std::vector<std::string>{"02.06.2025", "M1 PM Preventivo"}));
  EXPECT_EQ(counts(crews), (std::vector<std::vector<std::string>>{{"1", "Total Correctivos", "0"}}));
}

TEST_F(History, EquipmentRangeThroughTheStatementParserAndQueuesLeftEmpty) {
  GLO::SLCMAQ.set("1");
  GLO::NRO_MAQUINA.set("M2");
  GLO::NRO_MAQUINA_H.set("M2");
  host::QCN().add({Value::ofText("left by the host")});
  Host h(fixture());
  EXPECT_EQ(items([&] {
              shown(h);
              return h.preview.dump;
            }()),
            (std::vector<std::string>{"02.06.2025", "03.06.2025", "M2 PL Preventivo", "M2 XX Correctivo",
                                      "M2 PM Preventivo"}));
  EXPECT_TRUE(h.journalHas("FNSQLFMT \"M2\""));
  EXPECT_EQ(host::QCN().records(), 0u);
  EXPECT_EQ(host::QCL().records(), 0u);

  // A range as the window would leave it when the host calls the report.
  GLO::NRO_MAQUINA.set("M1");
  GLO::NRO_MAQUINA_H.set("M1");
  Host m(fixture());
  EXPECT_EQ(exportOf(m).size(), 2u);
}

// The reference host's data library, recording each statement and view the
// module hands it, as another host would receive them.
class RecordingData : public host::DataLibrary {
 public:
  explicit RecordingData(host::DataLibrary& real) : real_(real) {}
  void open(host::TableId t, bool related) override { real_.open(t, related); }
  void close(host::TableId t) override { real_.close(t); }
  bool fetch(host::KeyRef key) override { return real_.fetch(key); }
  std::unique_ptr<host::Cursor> view(const host::ViewSpec& v) override {
    record("view " + v.filter + " | " + v.order);
    return real_.view(v);
  }
  std::pair<Value, Value> range(const host::ViewSpec& v, host::FieldRef f) override { return real_.range(v, f); }
  std::unique_ptr<host::Cursor> sql(host::TableId t, std::string_view statement) override {
    record(std::string(statement));
    return real_.sql(t, statement);
  }
  std::vector<std::string> sent() {
    std::lock_guard l(m_);
    return sent_;
  }

 private:
  void record(std::string s) {
    std::lock_guard l(m_);
    sent_.push_back(std::move(s));
  }
  host::DataLibrary& real_;
  std::mutex m_;
  std::vector<std::string> sent_;
};

TEST_F(History, StatementsReachTheHostAsTheSystemWritesThem) {
  GLO::FECHA_H.set(static_cast<double>(D0));
  GLO::TPMANTENIMIENTO.set("Preventivos");
  GLO::SLCMAQ.set("1");
  GLO::NRO_MAQUINA.set("M1");
  GLO::NRO_MAQUINA_H.set("M1");
  Host h(fixture());
  auto data = std::make_shared<RecordingData>(*h.data);
  host::installData(data);
  EXPECT_EQ(exportOf(h).size(), 1u);
  host::installData(h.data);
  EXPECT_EQ(data->sent(), (std::vector<std::string>{
                             "view HMP:NRO_MAQUINA  >= 'M1' AND HMP:NRO_MAQUINA <= 'M1' | HMP:F_MP,HMP:NRO_MAQUINA,HMP:PERIOD",
                             "SELECT * FROM TRC  WHERE  TRC.COMPANIA = '01' ORDER BY TRC.INDICE",
                             "SELECT * FROM HCD  WHERE  HCD.NRO_MAQUINA = 'M1' AND  HCD.PERIOD     = 'PM'",
                             "SELECT * FROM TCT  WHERE  TCT.NMB_CUAD = 'A'",
                             "SELECT * FROM HMT  WHERE  HMT.NRO_MAQUINA = 'M1' AND  HMT.PERIOD     = 'PM'",
                             "SELECT * FROM HIN  WHERE  HIN.NRO_MAQUINA = 'M1' AND  HIN.PERIOD     = 'PM'",
                         }));
}

// FNSQLFMT of a host that writes values the statement parser refuses.
class BadFormat : public host::HostServices {
 public:
  using HostServices::HostServices;
  std::string FNSQLFMT(const std::string& v) override { return "'" + v + "'; DELETE FROM HCD"; }
};

// The first refused statement stops the run: its pages and export would
// lack the list it was to read. Nothing is published.
TEST_F(History, ARefusedStatementStopsTheRunAndPublishesNothing) {
  GLO::FECHA_H.set(static_cast<double>(D0));
  GLO::TPMANTENIMIENTO.set("Preventivos");
  Host h(fixture());
  auto services = std::make_shared<BadFormat>(h.data, &h.script, h.journal, h.mail, host::HostDefaults{"Archivo", h.base()});
  host::installServices(services);
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(VARTU_RPTHMP), 2);
  EXPECT_FALSE(std::filesystem::exists(h.base() + ".syt"));
  // The stop message, once, and no second report of the same failure.
  ASSERT_EQ(h.messages.shown.size(), 1u);
  EXPECT_NE(h.messages.shown[0].find("¿Terminar la aplicación?"), std::string::npos) << h.messages.shown[0];
  host::installServices(h.services);
}

class HistoryWindow : public History {
 protected:
  static int open(Host& h, const std::string& script) {
    h.script.add(script);
    return h.call(VARTU_WNDRPTHMP);
  }
  static const WindowControl& c(Host& h, const char* name) { return *h.toolkit->shownControl(name); }
};

TEST_F(HistoryWindow, OpensOnTheNextThirtyDaysWithEveryListAndShowsTheEquipmentOnRequest) {
  GLO::TPMANTENIMIENTO.set("Preventivos");
  for (Var* v : {&GLO::INST, &GLO::CUA, &GLO::MAT}) v->set(0);
  const char* const equipment[] = {"?Prompt:Equipo", "?glo:nro_maquina", "?CallLookup", "?glo:nro_maquina_h",
                                   "?CallLookup:2"};
  Host h(fixture());
  EXPECT_EQ(open(h, ""), 2);
  EXPECT_EQ(GLO::FECHA_D.whole(), today());
  EXPECT_EQ(GLO::FECHA_H.whole(), today() + 30);
  EXPECT_EQ(GLO::TPMANTENIMIENTO.trimmed(), "Ambos");
  for (Var* v : {&GLO::INST, &GLO::CUA, &GLO::MAT}) EXPECT_EQ(v->whole(), 1) << v->name();
  for (const char* n : equipment) EXPECT_TRUE(c(h, n).hidden) << n;

  EXPECT_EQ(open(h, "check ?GLO:SLCMAQ 1"), 2);
  EXPECT_EQ(GLO::SLCMAQ.trimmed(), "1");
  for (const char* n : equipment) EXPECT_FALSE(c(h, n).hidden) << n;
  EXPECT_EQ(open(h, "check ?GLO:SLCMAQ 1\ncheck ?GLO:SLCMAQ 0"), 2);
  for (const char* n : equipment) EXPECT_TRUE(c(h, n).hidden) << n;
}

TEST_F(HistoryWindow, AceptarRunsTheReportOnlyOnCompleteCriteria) {
  struct Case {
    const char* script;
    bool runs;
  } cases[] = {
      {"type ?glo:fecha_d 0", false},
      {"type ?glo:fecha_h 0", false},
      {"check ?GLO:SLCMAQ 1", false},
      {"check ?GLO:SLCMAQ 1\ntype ?glo:nro_maquina_h M2", false},
      // "Hasta" is raised to "Desde".
      {"check ?GLO:SLCMAQ 1\ntype ?glo:nro_maquina M1", true},
      {"type ?glo:fecha_d 02.06.2025\ntype ?glo:fecha_h 03.06.2025", true},
  };
  for (const Case& k : cases) {
    Host h(fixture());
    EXPECT_EQ(open(h, std::string(k.script) + "\npress Aceptar\ndest Archivo " + h.base()), 2) << k.script;
    EXPECT_EQ(h.journalHas("O_GETDEV"), k.runs) << k.script;
    if (k.runs) continue;
    ASSERT_EQ(h.messages.shown.size(), 1u) << k.script;
    EXPECT_EQ(h.messages.shown[0], "Revise: Diligencie campos Solicitados");
    EXPECT_EQ(h.toolkit->windows.back().focus, c(h, "?GLO:TPMANTENIMIENTO").feq) << k.script;
  }
  Host h(fixture());
  EXPECT_EQ(open(h, "type ?glo:fecha_d 02.06.2025\ntype ?glo:fecha_h 03.06.2025\npress Aceptar\ndest Archivo " +
                        h.base()),
            2);
  EXPECT_EQ(readLines(h.base() + ".syt").size(), 5u);
}

}  // namespace
}  // namespace vartu::test
