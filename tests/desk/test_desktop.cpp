// The desktop application end to end: a report chosen in the main window's
// menu runs on its own thread, shows its progress window and reaches the
// preview, from which the user prints or closes.
#include <dlfcn.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>

#include "../host/fixture.h"
#include "desk_test.h"
#include "vartu/desk/desk.h"
#include "vartu/desk/desk_services.h"
#include "vartu/desk/messages.h"
#include "vartu/desk/preview.h"
#include "vartu/host/context.h"
#include "vartu/host/sqlite_library.h"
#include "vartu/runtime/page.h"

namespace vartu::test {
namespace {

using namespace vartu::desk;

// The module as `vartu` loads it.
std::vector<VartuEntry> moduleEntries() {
  static void* handle = dlopen(VARTU_BIN_DIR "/libvartu.so", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return {};
  auto fn = reinterpret_cast<VartuEntryTableFn>(dlsym(handle, VARTU_ENTRY_TABLE_SYMBOL));
  size_t n = 0;
  const VartuEntry* t = fn ? fn(&n) : nullptr;
  return t ? std::vector<VartuEntry>(t, t + n) : std::vector<VartuEntry>{};
}

class DesktopTest : public ::testing::Test {
 protected:
  DesktopTest() : data(fixture.path()), entries(moduleEntries()), services(data, {}, entries) {
    installToolkit(&toolkit);
    installMessages(&messages);
    installPreviews(&preview);
    host::installData(&data);
    host::installServices(&services);
    services.printers = [] { return std::vector<std::string>{}; };
    preview.printers = [this] { return printers; };
    settings.database = fixture.path();
    applyContext(settings, data);
    CTX::TMPFILE.set(fixture.dir() + "/salida");
  }
  ~DesktopTest() override {
    host::installServices(nullptr);
    host::installData(nullptr);
    installPreviews(nullptr);
    installMessages(nullptr);
    installToolkit(nullptr);
  }
  DataFixture fixture;
  host::SqliteLibrary data;
  std::vector<VartuEntry> entries;
  DeskServices services;
  QtToolkit toolkit;
  DeskMessages messages;
  DeskPreview preview;
  DeskSettings settings;
  std::vector<std::string> printers;
};

TEST_F(DesktopTest, MenusListEveryEntryByGroupAndAReportRunsFromThemToItsPreview) {
  ASSERT_FALSE(entries.empty()) << "libvartu.so is built beside the tests";
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, data);
  main.show();
  for (const VartuEntry& e : entries) {
    if (e.kind < VARTU_ENTRY_PROC || !*e.title) continue;
    EXPECT_NE(main.action(e.name), nullptr) << e.name;
  }
  EXPECT_EQ(main.action("VARTU:INIT"), nullptr);
  // Every group's menu shows in the bar itself.
  for (QAction* m : main.menuBar()->actions()) {
    QRect g = main.menuBar()->actionGeometry(m);
    EXPECT_TRUE(!g.isEmpty() && main.menuBar()->rect().contains(g)) << m->text().toStdString();
  }
  QAction* tco = main.action("VARTU:RPTTCO");
  ASSERT_NE(tco, nullptr);
  EXPECT_TRUE(tco->text().startsWith(QStringLiteral("Tabla de Combustibles")));
  keepScreenshot(&main, "main-window");

  tco->trigger();
  EXPECT_EQ(main.running(), 1);
  QDialog* dest = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(dest, nullptr);
  EXPECT_FALSE(dest->findChild<QRadioButton*>(QStringLiteral("Impresora"))->isEnabled()) << "no printer installed";
  QTest::mouseClick(dest->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  auto* pv = waitForTopLevel<PreviewWindow>("preview", 30);
  ASSERT_NE(pv, nullptr) << "the report reaches its preview";
  EXPECT_TRUE(pv->isMaximized());
  ASSERT_GE(pv->pageCount(), 1);
  EXPECT_FALSE(pv->pageImage().isNull());
  int naturalWidth = (pv->setZoom(100), pv->pageImage().width());
  pv->setZoom(50);
  EXPECT_NEAR(pv->pageImage().width(), naturalWidth / 2, 2) << "the zoom the user chooses";
  keepScreenshot(pv, "preview");

  // No printer: the user is told so in Spanish and the preview stays.
  QString told;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      told = box->text();
      box->accept();
    }
  });
  QTest::mouseClick(pv->findChild<QPushButton*>(QStringLiteral("print")), Qt::LeftButton);
  EXPECT_TRUE(told.startsWith(QStringLiteral("No hay ninguna impresora instalada"))) << told.toStdString();
  EXPECT_TRUE(pv->isVisible());
  QTest::mouseClick(pv->findChild<QPushButton*>(QStringLiteral("close")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return main.running() == 0; }, 20));
  EXPECT_TRUE(toolkit.windows().empty()) << "no window is left behind";
}

TEST_F(DesktopTest, TwoReportsRunAtOnceAndTheProgressWindowShowsItsControls) {
  ASSERT_FALSE(entries.empty());
  // Enough rows that the first run is still going when the second starts.
  for (int i = 0; i < 4000; ++i)
    fixture.exec("INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES ('" + std::to_string(i) + "', 'Prueba', 1)");
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, data);
  QAction* tco = main.action("VARTU:RPTTCO");
  ASSERT_NE(tco, nullptr);
  tco->trigger();
  QTest::mouseClick(waitForTopLevel<QDialog>("O_GETDEV")->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  QWidget* progress = waitForTopLevel("Vartu:RptTCO", 20);
  ASSERT_NE(progress, nullptr);
  tco->trigger();
  EXPECT_EQ(main.running(), 2);
  DialogUnits u(progress->font());
  EXPECT_EQ(progress->size(), QSize(u.x(142), u.y(59)));
  QWidget* cancel = progress->findChild<QPushButton*>(QStringLiteral("?Progress:Cancel"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->geometry(), QRect(u.x(45), u.y(42), u.x(50), u.y(15)));
  keepScreenshot(progress, "progress-window");
  // The second report's destination dialog answers while the first runs.
  QDialog* second = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(second, nullptr);
  QTest::mouseClick(second->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
  QTest::mouseClick(cancel, Qt::LeftButton);
  // A cancelled run may still show the pages made so far.
  EXPECT_TRUE(waitUntil([&] {
    if (auto* pv = topLevel<PreviewWindow>("preview")) pv->close();
    return main.running() == 0;
  }, 30));
}

TEST_F(DesktopTest, PrintingFromThePreviewGoesToTheChosenPrinterOrToThePrintFile) {
  page::WmfWriter w(8500, 11000);
  w.text(1000, 1000, {}, "Hola");
  std::string file = fixture.dir() + "/p001.wmf";
  w.save(file);
  PreviewRequest r{{file}, false, true, 0, "Vartu:RptTCO"};

  printers = {"Laser-Planta", "Oficina"};
  Printer::instance().setPrintToFile(false, "");
  Printer::instance().setCopies(2);
  bool printed = false;
  {
    Worker wk([&] { printed = preview.show(r); });
    auto* pv = waitForTopLevel<PreviewWindow>("preview");
    ASSERT_NE(pv, nullptr);
    EXPECT_FALSE(pv->isMaximized()) << "RPTMSI and RPTNRPORDENES open in their normal size";
    QTest::mouseClick(pv->findChild<QPushButton*>(QStringLiteral("print")), Qt::LeftButton);
    QDialog* d = waitForTopLevel<QDialog>("print");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->findChild<QSpinBox*>(QStringLiteral("copies"))->value(), 2);
    d->findChild<QComboBox*>(QStringLiteral("printer"))->setCurrentIndex(1);
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
    ASSERT_TRUE(wk.join());
  }
  EXPECT_TRUE(printed);
  EXPECT_EQ(Printer::instance().device(), "Oficina");

  // Under "Disco" printing already goes to the print file: no question.
  Printer::instance().setPrintToFile(true, fixture.dir() + "/salida");
  {
    Worker wk([&] { printed = preview.show(r); });
    auto* pv = waitForTopLevel<PreviewWindow>("preview");
    ASSERT_NE(pv, nullptr);
    QTest::mouseClick(pv->findChild<QPushButton*>(QStringLiteral("print")), Qt::LeftButton);
    ASSERT_TRUE(wk.join());
  }
  EXPECT_TRUE(printed);
  Printer::instance().setPrintToFile(false, "");
}

TEST_F(DesktopTest, APageFileThatCannotBeReadIsSaidInTheViewNotACrash) {
  std::string bad = fixture.dir() + "/roto.wmf";
  FILE* f = std::fopen(bad.c_str(), "w");
  std::fputs("esto no es una imagen", f);
  std::fclose(f);
  PreviewWindow pv({{bad}, false, true, 0, ""}, {}, {});
  EXPECT_TRUE(pv.pageImage().isNull());
  EXPECT_TRUE(pv.findChild<QLabel*>(QStringLiteral("pageView"))->text().startsWith(QStringLiteral("No se pudo leer la página 1")));
}

// The structure levels a report prints are looked up for the company the
// settings name, or for the first company when they name none.
TEST_F(DesktopTest, TheUsersCompanyIsTheStructuresCompany) {
  EXPECT_EQ(GLO::CIAUSR.trimmed(), "01");
  EXPECT_EQ(GLO::EMPRESA.trimmed(), "Constructora Andina S.A.");
  DeskSettings other = settings;
  other.company = "07";
  applyContext(other, data);
  EXPECT_EQ(GLO::CIAUSR.trimmed(), "07");
  applyContext(settings, data);
}

TEST_F(DesktopTest, SettingsAreStoredInTheHostsFileWithoutAnyPassword) {
  std::string conf = fixture.dir() + "/vartu.conf";
  DeskSettings s;
  s.company = "01";
  s.user = "MARIA";
  s.group = "SUP";
  s.application = "MANT";
  s.database = fixture.path();
  s.mail = {"smtps://correo.ejemplo:465", "informes@ejemplo", {"a@ejemplo", "b@ejemplo"}, "informes"};
  saveSettings(conf, s);
  DeskSettings back = loadSettings(conf);
  EXPECT_EQ(back.user, "MARIA");
  EXPECT_EQ(back.group, "SUP");
  EXPECT_EQ(back.mail.to, (std::vector<std::string>{"a@ejemplo", "b@ejemplo"}));
  EXPECT_EQ(host::loadMailSettings(conf).url, "smtps://correo.ejemplo:465") << "the batch host reads the same file";
  std::ifstream in(conf);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("pass"), std::string::npos);
}

}  // namespace
}  // namespace vartu::test
