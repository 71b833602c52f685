// The "Suscripciones" window over the demo database, on SQLite and on the
// suite's PostgreSQL server: a subscription added through its form (its
// criteria filled by the report's own parameter window, which runs
// nothing), listed with its next run, paused and removed; the history of
// the runs vartu run-due made, one done and one failed, and their outputs
// opened.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QLabel>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "borrowed.h"
#include "desk_test.h"
#include "pg_server.h"
#include "vartu/desk/desk.h"
#include "vartu/desk/desk_services.h"
#include "vartu/desk/messages.h"
#include "vartu/desk/preview.h"
#include "vartu/desk/subscriptions.h"
#include "vartu/host/context.h"
#include "vartu/host/database.h"
#include "vartu/host/schedule.h"
#include "vartu/host/subscription_rules.h"
#include "vartu/host/subscriptions.h"
#include "vartu/runtime/clock.h"

namespace vartu::test {
namespace {

using namespace vartu::desk;
namespace fs = std::filesystem;

ModuleFunctions moduleFunctions() {
  void* handle = dlopen(VARTU_BIN_DIR "/libvartu.so", RTLD_NOW | RTLD_LOCAL);
  ModuleFunctions f;
  if (!handle) return f;
  f.variables = reinterpret_cast<VartuEntryVariablesFn>(dlsym(handle, VARTU_ENTRY_VARIABLES_SYMBOL));
  f.windowReports = reinterpret_cast<VartuWindowReportsFn>(dlsym(handle, VARTU_WINDOW_REPORTS_SYMBOL));
  f.windowCriteria = reinterpret_cast<VartuWindowCriteriaFn>(dlsym(handle, VARTU_WINDOW_CRITERIA_SYMBOL));
  return f;
}

int sh(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
std::string vartu() { return std::string(VARTU_BIN_DIR) + "/vartu"; }

QString cell(QTableWidget* t, int row, const char* header) {
  for (int c = 0; c < t->columnCount(); ++c)
    if (t->horizontalHeaderItem(c)->text() == QString::fromUtf8(header))
      return t->item(row, c) ? t->item(row, c)->text() : QString();
  return QStringLiteral("(sin columna)");
}

int rowOf(QTableWidget* t, const char* name) {
  for (int r = 0; r < t->rowCount(); ++r)
    if (cell(t, r, "Nombre") == QString::fromUtf8(name)) return r;
  return -1;
}

// Once what the window asked its reader is shown.
bool settled(SubscriptionsWindow* w) {
  return waitUntil([&] { return !w->reading(); }, 30);
}

QPushButton* buttonText(QWidget* w, const char* text) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text().remove(QLatin1Char('&')) == QString::fromUtf8(text)) return b;
  return nullptr;
}

class SubscriptionsDesk : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    VARTU_SKIP_WITHOUT_PG(GetParam());
    if (GetParam() == Backend::Postgres) {
      pg = std::make_unique<PgDatabase>();
      target = pg->uri();
    } else {
      target = dir.path().toStdString() + "/demo.sqlite";
    }
    ASSERT_EQ(sh(vartu() + " demo-db '" + target + "' >/dev/null"), 0);
    data = host::openDatabase(target);
    entries = moduleEntries();
    initModuleOnce(entries);
    hostIni().Init(dir.path().toStdString() + "/Vartu.INI");
    services = std::make_unique<DeskServices>(data, host::MailSettings{}, entries);
    installToolkit(borrowed(toolkit));
    installMessages(borrowed(messages));
    installPreviews(borrowed(preview));
    host::installData(data);
    host::installServices(borrowed(*services));
    services->setOutputFolder(dir.path().toStdString());
    services->printers = [] { return std::vector<std::string>{}; };
    settings.database = target;
    applyContext(settings, *data);
  }
  void TearDown() override {
    closeLeftoverWindows();
    host::installServices(nullptr);
    host::installData(nullptr);
    installPreviews(nullptr);
    installMessages(nullptr);
    installToolkit(nullptr);
  }
  std::unique_ptr<MainWindow> mainWindow() {
    auto m = std::make_unique<MainWindow>(entries, dir.path().toStdString() + "/vartu.conf", settings, data.get());
    m->module = moduleFunctions();
    m->show();
    return m;
  }
  std::string run(const std::string& args) {
    const std::string out = dir.path().toStdString() + "/out.txt";
    const int status = sh(vartu() + " " + args + " --db '" + target + "' >" + out + " 2>&1");
    std::ifstream in(out);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return status == 0 ? said : "estado " + std::to_string(status) + ": " + said;
  }

  QTemporaryDir dir;
  std::unique_ptr<PgDatabase> pg;
  std::string target;
  std::shared_ptr<host::SqlDatabase> data;
  std::vector<VartuEntry> entries;
  std::unique_ptr<DeskServices> services;
  QtToolkit toolkit;
  DeskMessages messages;
  DeskPreview preview;
  DeskSettings settings;
};

TEST_P(SubscriptionsDesk, AddedThroughItsFormFromTheReportsWindowListedWithItsNextRunPausedAndRemoved) {
  auto main = mainWindow();
  main->findChild<QAction*>(QStringLiteral("subscriptions"))->trigger();
  auto* w = waitForTopLevel<SubscriptionsWindow>("subscriptions");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(w->list()->rowCount(), 0);

  SubscriptionForm* form = w->add();
  ASSERT_NE(form, nullptr);
  form->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("costos-taller"));
  form->setEntry("VARTU:RPTNRPMAQCOSTOS");
  EXPECT_EQ(form->window(), "VARTU:WNDNRPCOSTOS");
  // The report's own window fills the criteria: its other report's button
  // is pressed, so that report is the one chosen, and nothing runs.
  QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("fillFromWindow")), Qt::LeftButton);
  QWidget* win = waitForTopLevel("Vartu:WndNRPcostos");
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(form->filling());
  EXPECT_FALSE(form->isEnabled());
  // The user types once the window shows what it opened with (typed text
  // is the user's even so: the window keeps it over what it shows).
  waitUntil([] { return false; }, 0.5);
  for (auto [name, date] : {std::pair{"?GLO:FECHA_D", "01.03.25"}, std::pair{"?GLO:FECHA_H", "30.04.25"}})
    ASSERT_NO_FATAL_FAILURE(typeInto(win, name, date));
  QPushButton* taller = buttonText(win, "Por Taller");
  ASSERT_NE(taller, nullptr);
  QTest::mouseClick(taller, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !form->filling(); }));
  EXPECT_TRUE(waitUntil([&] { return !topLevel("Vartu:WndNRPcostos"); })) << "the window closed";
  EXPECT_EQ(form->entry(), "VARTU:RPTNRPPROCOSTOS");
  EXPECT_EQ(form->findChild<QPlainTextEdit*>(QStringLiteral("criteria"))->toPlainText(),
            QStringLiteral("GLO:FECHA_D=2025-03-01\nGLO:FECHA_H=2025-04-30\n"));
  // Dates as counted from each run: what the window gave, from today.
  form->countDatesFromEachRun();
  const auto fromToday = [](int y, int m, int d) {
    const int n = dateFromYmd(y, m, d) - today();
    return "{hoy" + std::string(n > 0 ? "+" : "") + (n ? std::to_string(n) : "") + "}";
  };
  EXPECT_EQ(form->findChild<QPlainTextEdit*>(QStringLiteral("criteria"))->toPlainText().toStdString(),
            "GLO:FECHA_D=" + fromToday(2025, 3, 1) + "\nGLO:FECHA_H=" + fromToday(2025, 4, 30) + "\n");
  // As far as a run can count, and no farther: 31.12.9999 ("no end") stays
  // the date it is, and what the form writes is what a run reads.
  {
    auto* criteria = form->findChild<QPlainTextEdit*>(QStringLiteral("criteria"));
    const QString fromWindow = criteria->toPlainText();
    const Ymd far = ymdFromDate(today() + host::subs::kRelativeCountMax);
    char text[64];
    std::snprintf(text, sizeof text, "GLO:FECHA_D=%04d-%02d-%02d\nGLO:FECHA_H=9999-12-31\n", far.year, far.month, far.day);
    criteria->setPlainText(QString::fromUtf8(text));
    form->countDatesFromEachRun();
    const std::string counted = "{hoy+" + std::to_string(host::subs::kRelativeCountMax) + "}";
    EXPECT_EQ(criteria->toPlainText().toStdString(), "GLO:FECHA_D=" + counted + "\nGLO:FECHA_H=9999-12-31\n");
    EXPECT_NO_THROW(host::subs::relativeDate(counted, std::time(nullptr), "UTC"));
    criteria->setPlainText(fromWindow);
  }
  EXPECT_EQ(topLevel<QDialog>("O_GETDEV"), nullptr) << "no report ran";
  EXPECT_EQ(topLevel<PreviewWindow>("preview"), nullptr);
  EXPECT_TRUE(waitUntil([&] { return main->running() == 0; }));

  // What vartu subscribe refuses, the form refuses in the same words and stores nothing.
  auto* criteria = form->findChild<QPlainTextEdit*>(QStringLiteral("criteria"));
  auto* recipients = form->findChild<QLineEdit*>(QStringLiteral("recipients"));
  auto* frequency = form->findChild<QComboBox*>(QStringLiteral("frequency"));
  frequency->setCurrentIndex(1);  // semanal, no day yet
  recipients->setText(QStringLiteral("jefe@planta.example, taller@planta.example"));
  form->findChild<QTimeEdit*>(QStringLiteral("time"))->setTime(QTime(6, 30));
  form->findChild<QLineEdit*>(QStringLiteral("zone"))->setText(QStringLiteral("America/Santiago"));
  struct Refusal {
    QString criteria, recipients;
    std::string said;
    QString query = {};
  };
  auto* query = form->findChild<QPlainTextEdit*>(QStringLiteral("query"));
  const QString good = criteria->toPlainText();
  for (const Refusal& r : std::vector<Refusal>{
           {good, QStringLiteral("jefe@planta.example"), "una suscripción semanal necesita sus días (lu,ju)"},
           {good + QStringLiteral("GLO:UO=HR"), QStringLiteral("jefe@planta.example"),
            "--set: RPTNRPPROCOSTOS no lee GLO:UO (vartu help RPTNRPPROCOSTOS dice lo que lee)"},
           {QStringLiteral("GLO:FECHA_D=31.02.2025"), QString(), "--set: "},
           {good, QStringLiteral("jefe"), "dirección de correo no válida: jefe"},
           // A data-driven query is prepared, never run, and its columns are criteria.
           {good, QString(), "--query: la columna otra de la consulta no es una variable GLO: ni destinatarios",
            QStringLiteral("SELECT PROVEEDOR AS otra FROM PRO")},
           {good, QString(), "--query: RPTNRPPROCOSTOS no lee GLO:UO", QStringLiteral("SELECT 'HR' AS \"GLO:UO\"")},
           {good, QString(), "--query: la consulta no se puede preparar: ", QStringLiteral("DELETE FROM PRO")},
       }) {
    criteria->setPlainText(r.criteria);
    recipients->setText(r.recipients);
    query->setPlainText(r.query);
    EXPECT_FALSE(form->save()) << r.said;
    EXPECT_TRUE(form->problem().toStdString().rfind(r.said, 0) == 0) << form->problem().toStdString();
    EXPECT_EQ(w->list()->rowCount(), 0);
    if (r.said.rfind("una suscripción semanal", 0) == 0) {
      form->findChild<QCheckBox*>(QStringLiteral("lu"))->setChecked(true);
      form->findChild<QCheckBox*>(QStringLiteral("ju"))->setChecked(true);
    }
  }
  EXPECT_GT(data->query("SELECT COUNT(*) FROM PRO").at(0).at(0).number, 0) << "the DELETE was never run";
  query->clear();
  criteria->setPlainText(good);
  recipients->setText(QStringLiteral("jefe@planta.example, taller@planta.example"));
  EXPECT_EQ(form->problem(), QString()) << "what was refused goes once the user changes it";
  if (GetParam() == Backend::Sqlite) keepScreenshot(form, "subscription-form");
  QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !topLevel("subscriptionForm"); })) << form->problem().toStdString();

  // Stored as vartu subscribe would store it, and listed with its next run
  // by the workers' own schedule.
  std::optional<host::subs::Subscription> stored = w->store().find("costos-taller");
  ASSERT_TRUE(stored);
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(w->selected(), "costos-taller") << "the one just saved is chosen";
  EXPECT_EQ(stored->entry, "VARTU:RPTNRPPROCOSTOS");
  EXPECT_EQ(stored->criteria, "GLO:FECHA_D=" + fromToday(2025, 3, 1) + "\nGLO:FECHA_H=" + fromToday(2025, 4, 30) + "\n");
  EXPECT_EQ(stored->recipients, "jefe@planta.example,taller@planta.example");
  EXPECT_EQ(host::subs::describe(stored->schedule), "semanal lu,ju 06:30 (America/Santiago)");
  EXPECT_EQ(stored->user, "ADMIN");
  const std::string listed = run("subscribe list");
  EXPECT_NE(listed.find("costos-taller\tVARTU:RPTNRPPROCOSTOS\tsemanal lu,ju 06:30 (America/Santiago)\tactiva"),
            std::string::npos)
      << listed;
  const int row = rowOf(w->list(), "costos-taller");
  ASSERT_GE(row, 0);
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::optional<int64_t> next = host::subs::nextRun(*stored, now);
  ASSERT_TRUE(next);
  EXPECT_EQ(cell(w->list(), row, "Próxima ejecución").toStdString(),
            host::subs::localText(*next, "America/Santiago") + " (America/Santiago)");
  EXPECT_EQ(cell(w->list(), row, "Calendario"), QStringLiteral("Cada semana: lunes y jueves, a las 06:30"));
  EXPECT_EQ(cell(w->list(), row, "Informe").toStdString(), w->titleOf("VARTU:RPTNRPPROCOSTOS"));
  EXPECT_EQ(w->titleOf("VARTU:RPTNRPPROCOSTOS"), "Costo de Reparaciones Externas por Taller");
  EXPECT_EQ(cell(w->list(), row, "Estado"), QStringLiteral("Activa"));
  // The subscription's line in the CLI shows the same next run.
  EXPECT_NE(listed.find(host::subs::localText(*next, "America/Santiago")), std::string::npos) << listed;
  if (GetParam() == Backend::Sqlite) keepScreenshot(w, "subscriptions");

  // Paused, it has no next run; resumed, it has.
  w->select("costos-taller");
  QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("pause")), Qt::LeftButton);
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(cell(w->list(), rowOf(w->list(), "costos-taller"), "Estado"), QStringLiteral("En pausa"));
  EXPECT_EQ(cell(w->list(), rowOf(w->list(), "costos-taller"), "Próxima ejecución"), QStringLiteral("—"));
  EXPECT_FALSE(w->store().find("costos-taller")->active);
  EXPECT_EQ(w->findChild<QPushButton*>(QStringLiteral("pause"))->text(), QStringLiteral("&Reanudar"));
  QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("pause")), Qt::LeftButton);
  EXPECT_TRUE(w->store().find("costos-taller")->active);
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(cell(w->list(), rowOf(w->list(), "costos-taller"), "Estado"), QStringLiteral("Activa"));

  // Changed through the same form, the name kept.
  SubscriptionForm* again = w->change();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->findChild<QLineEdit*>(QStringLiteral("name"))->isReadOnly());
  EXPECT_EQ(again->entry(), "VARTU:RPTNRPPROCOSTOS");
  again->findChild<QComboBox*>(QStringLiteral("frequency"))->setCurrentIndex(0);
  ASSERT_TRUE(again->save()) << again->problem().toStdString();
  again->close();
  EXPECT_EQ(host::subs::describe(w->store().find("costos-taller")->schedule), "diaria 06:30 (America/Santiago)");

  // Removed only once the user agrees.
  answerNextBox("No eliminar");
  w->removeSelected();
  EXPECT_TRUE(w->store().find("costos-taller"));
  answerNextBox("Eliminar");
  w->removeSelected();
  EXPECT_FALSE(w->store().find("costos-taller"));
  ASSERT_TRUE(settled(w));
  EXPECT_EQ(w->list()->rowCount(), 0);
}

TEST_P(SubscriptionsDesk, TheHistoryShowsADoneAndAFailedRunAndOpensTheirOutputs) {
  ASSERT_EQ(run("subscribe add paginas RPTTCO --schedule 'diaria 07:00' --zone UTC --dest MetaFile").find("estado"),
            std::string::npos);
  ASSERT_EQ(run("subscribe add impreso RPTTCO --schedule 'diaria 07:00' --zone UTC --dest Disco").find("estado"),
            std::string::npos);
  ASSERT_EQ(run("subscribe add exportado RPTTCO --schedule 'diaria 07:00' --zone UTC --dest Archivo").find("estado"),
            std::string::npos);
  ASSERT_EQ(run("subscribe add ajena RPTTCO --schedule 'diaria 07:00' --zone UTC --user NADIE").find("estado"),
            std::string::npos);
  const std::string due = run("run-due --retry 0 --now 2099-01-02T08:00:00Z");
  EXPECT_NE(due.find("estado 2"), std::string::npos) << due;  // one failed

  auto main = mainWindow();
  SubscriptionsWindow* w = main->showSubscriptions();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(settled(w));
  ASSERT_EQ(w->list()->rowCount(), 4);
  std::vector<QString> opened;
  w->openFile = [&](const QString& path) {
    opened.push_back(path);
    return true;
  };

  w->select("ajena");
  ASSERT_TRUE(settled(w));
  QTableWidget* runs = w->history();
  ASSERT_EQ(runs->rowCount(), 1);
  EXPECT_EQ(cell(runs, 0, "Vence"), QStringLiteral("2099-01-02 07:00"));
  EXPECT_EQ(cell(runs, 0, "Estado"), QStringLiteral("Fallida"));
  EXPECT_EQ(cell(runs, 0, "Intentos"), QStringLiteral("3"));
  EXPECT_TRUE(cell(runs, 0, "Motivo").contains(QStringLiteral("El usuario NADIE no tiene acceso")))
      << cell(runs, 0, "Motivo").toStdString();
  EXPECT_FALSE(w->findChild<QPushButton*>(QStringLiteral("openOutput"))->isEnabled()) << "a failed run has no output";
  if (GetParam() == Backend::Sqlite) keepScreenshot(w, "subscriptions-history");

  w->select("paginas");
  ASSERT_TRUE(settled(w));
  ASSERT_EQ(runs->rowCount(), 1);
  EXPECT_EQ(cell(runs, 0, "Estado"), QStringLiteral("Hecha"));
  EXPECT_EQ(cell(runs, 0, "Intentos"), QStringLiteral("1"));
  EXPECT_EQ(cell(runs, 0, "Páginas"), QStringLiteral("1"));
  EXPECT_NE(cell(runs, 0, "Tamaño"), QStringLiteral("—"));
  QPushButton* open = w->findChild<QPushButton*>(QStringLiteral("openOutput"));
  ASSERT_TRUE(open->isEnabled());
  QTest::mouseClick(open, Qt::LeftButton);
  auto* pv = waitForTopLevel<PreviewWindow>("preview");
  ASSERT_NE(pv, nullptr) << "the bundle opens in the preview";
  EXPECT_EQ(pv->pageCount(), 1);
  EXPECT_FALSE(pv->pageImage().isNull()) << pv->message().toStdString();
  pv->close();
  EXPECT_TRUE(waitUntil([&] { return !topLevel<PreviewWindow>("preview"); }));
  EXPECT_TRUE(opened.empty());

  // The print file goes to the system's viewer, whole.
  w->select("impreso");
  ASSERT_TRUE(settled(w));
  ASSERT_EQ(runs->rowCount(), 1);
  EXPECT_EQ(cell(runs, 0, "Estado"), QStringLiteral("Hecha"));
  QTest::mouseClick(open, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].endsWith(QStringLiteral("RPTTCO.pdf"))) << opened[0].toStdString();
  std::ifstream pdf(opened[0].toStdString(), std::ios::binary);
  std::string head(5, '\0');
  pdf.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(opened[0].toStdString())),
            w->store().runs("impreso").front().bytes);
  // The export file too, as the system opens it.
  w->select("exportado");
  ASSERT_TRUE(settled(w));
  ASSERT_EQ(runs->rowCount(), 1);
  QTest::mouseClick(open, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[1].endsWith(QStringLiteral("RPTTCO.syt"))) << opened[1].toStdString();
  EXPECT_GT(fs::file_size(opened[1].toStdString()), 0u);
  // Escape closes the window, as every other.
  w->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == w; }));
  QTest::keyClick(w->list(), Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
}

// The desktop changes database while the window is open: it shows the
// other database's subscriptions, and a read of the first that comes late
// is not shown over them.
TEST_P(SubscriptionsDesk, AnotherDatabaseShowsItsOwnSubscriptionsAndNothingOfTheFirst) {
  if (GetParam() != Backend::Sqlite) GTEST_SKIP() << "one server database is enough here";
  const std::string other = dir.path().toStdString() + "/otra.sqlite";
  ASSERT_EQ(sh(vartu() + " demo-db '" + other + "' >/dev/null"), 0);
  ASSERT_EQ(run("subscribe add primera RPTTCO --schedule 'diaria 07:00'").find("estado"), std::string::npos);
  ASSERT_EQ(sh(vartu() + " subscribe add segunda RPTTCO --schedule 'diaria 08:00' --db '" + other + "' >/dev/null"), 0);
  SubscriptionsWindow w(SubscriptionContext{entries}, target);
  w.show();
  ASSERT_TRUE(settled(&w));
  ASSERT_EQ(w.list()->rowCount(), 1);
  EXPECT_EQ(w.selected(), "primera");
  w.refresh();  // a read of the first database still to come
  w.useDatabase(other);
  ASSERT_TRUE(settled(&w));
  ASSERT_EQ(w.list()->rowCount(), 1);
  EXPECT_EQ(cell(w.list(), 0, "Nombre"), QStringLiteral("segunda"));
  EXPECT_EQ(w.selected(), "segunda");
  EXPECT_TRUE(w.store().find("segunda"));
  EXPECT_FALSE(w.store().find("primera"));
}

// A server that takes connections and says nothing (a socket that accepts
// and never speaks), or closes them at once.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        ++accepted_;
        std::lock_guard l(m_);
        held_.push_back(c);
        if (closing_) drop();
      }
    });
  }
  ~SilentServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    closeAll();
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }
  // From now on every connection is closed, those held too.
  void closeAll() {
    std::lock_guard l(m_);
    closing_ = true;
    drop();
  }
  void holdAgain() {
    std::lock_guard l(m_);
    closing_ = false;
  }

 private:
  void drop() {
    for (int c : held_) close(c);
    held_.clear();
  }
  int fd_ = -1, port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stop_{false};
  std::mutex m_;
  bool closing_ = false;
  std::vector<int> held_;
  std::thread thread_;
};

// With a server that does not answer, the window opens at once and stays
// in use, however often it is asked to read it reads once at a time, it
// says so while it waits, and why when the read fails; a window that goes
// while its read hangs goes at once, and nothing of it is touched after.
TEST(SubscriptionsSilentServer, TheWindowStaysInUseReadsOnceAtATimeAndSaysWhyItCannotRead) {
  SilentServer server;
  ASSERT_GT(server.port(), 0);
  const std::string uri =
      "postgresql://vartu@127.0.0.1:" + std::to_string(server.port()) + "/vartu?sslmode=disable&gssencmode=disable";
  using Clock = std::chrono::steady_clock;
  const auto quick = std::chrono::milliseconds(500);
  auto begun = Clock::now();
  auto w = std::make_unique<SubscriptionsWindow>(SubscriptionContext{}, uri);
  w->show();
  EXPECT_LT(Clock::now() - begun, quick) << "the window waited for the server to open";
  ASSERT_TRUE(waitUntil([&] { return server.accepted() == 1; }, 5)) << "no read reached the server";
  // Asked again and again while the server says nothing: each answer at
  // once, one read at a time.
  for (int i = 0; i < 5; ++i) {
    begun = Clock::now();
    w->refresh();
    EXPECT_LT(Clock::now() - begun, quick) << "a refresh waited for the server";
    waitUntil([] { return false; }, 0.1);
  }
  EXPECT_TRUE(w->reading());
  auto* note = w->findChild<QLabel*>(QStringLiteral("reading"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(waitUntil([&] { return note->isVisible(); }, 2));
  EXPECT_TRUE(note->text().startsWith(QStringLiteral("Leyendo las suscripciones de postgresql://vartu@127.0.0.1:")))
      << note->text().toStdString();
  EXPECT_EQ(server.accepted(), 1) << "two reads at once";
  EXPECT_FALSE(w->findChild<QPushButton*>(QStringLiteral("add"))->isEnabled()) << "nothing to add to yet";
  EXPECT_THROW(w->store(), host::subs::StoreError);

  // The server closes: the read fails, and so does the one asked meanwhile
  // (all the refreshes made one), each said in the window.
  server.closeAll();
  ASSERT_TRUE(waitUntil([&] { return !w->reading(); }, 20));
  EXPECT_EQ(server.accepted(), 2);
  auto* problem = w->findChild<QLabel*>(QStringLiteral("problem"));
  EXPECT_TRUE(problem->isVisible());
  EXPECT_TRUE(problem->text().startsWith(QStringLiteral("No se pueden leer las suscripciones: No se puede abrir la base de datos postgresql://")))
      << problem->text().toStdString();
  EXPECT_FALSE(note->isVisible());
  EXPECT_EQ(w->list()->rowCount(), 0);

  // A window that goes while its read hangs goes at once.
  server.holdAgain();
  w->refresh();
  ASSERT_TRUE(waitUntil([&] { return server.accepted() == 3; }, 5));
  begun = Clock::now();
  w.reset();
  EXPECT_LT(Clock::now() - begun, quick) << "closing waited for the server";
  server.closeAll();  // the read fails with nobody to tell
  waitUntil([] { return false; }, 0.5);
}

// Threads of this process named `name`.
int threadsNamed(const std::string& name) {
  int n = 0;
  for (const auto& t : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(t.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    n += comm == name;
  }
  return n;
}

// The desktop's end with a window's read still held by a silent server
// (quit while "Leyendo las suscripciones…" shows) and with the read ended:
// either way the process ends at once with its status, and no reader
// thread is left while the program's static objects go (a check at exit,
// which ends the process with 3 where one is) or once the end returns.
TEST(SubscriptionsSilentServer, TheDesktopsEndLeavesNoReaderInTheLibrariesAndWaitsForNoServer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "ended");
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
          static auto* server = new SilentServer;  // until the process ends
          const std::string uri = "postgresql://vartu@127.0.0.1:" + std::to_string(server->port()) +
                                  "/vartu?sslmode=disable&gssencmode=disable";
          auto w = std::make_unique<SubscriptionsWindow>(SubscriptionContext{}, uri);
          w->show();
          auto* note = w->findChild<QLabel*>(QStringLiteral("reading"));
          if (!waitUntil([&] { return note->isVisible(); }, 5)) _exit(2);
          if (threadsNamed("suscripciones") != 1) _exit(4);
          w.reset();  // as the main window takes it with it
          if (!held) {
            // The read fails at once: the end waits for its thread.
            server->closeAll();
            const int status = leaveDesktop(7);
            _exit(status == 7 && threadsNamed("suscripciones") == 0 ? 7 : 5);
          }
          std::atexit([] {
            if (threadsNamed("suscripciones") != 0) _exit(3);
          });
          std::exit(leaveDesktop(7));
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(held ? 6 : 20))
        << "the end waited for the server";
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, SubscriptionsDesk, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendName);

}  // namespace
}  // namespace vartu::test
