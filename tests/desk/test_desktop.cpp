// The desktop application end to end: a report chosen in the main window's
// menu runs on its own thread, shows its progress window and reaches the
// preview, from which the user prints or closes.
#include <dlfcn.h>

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QPrintDialog>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "borrowed.h"
#include "../host/fixture.h"
#include "desk_test.h"
#include "vartu/desk/desk.h"
#include "vartu/desk/desk_services.h"
#include "vartu/desk/help.h"
#include "vartu/desk/messages.h"
#include "vartu/desk/preview.h"
#include "vartu/host/context.h"
#include "vartu/host/sqlite_library.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/preview.h"
#include "vartu/runtime/printer.h"
#include "vartu/runtime/errors.h"

namespace vartu::test {
namespace {

using namespace vartu::desk;

class DesktopTest : public ::testing::Test {
 protected:
  DesktopTest() : data(fixture.path()), entries(moduleEntries()), services(borrowed(data), {}, entries) {
    installToolkit(borrowed(toolkit));
    installMessages(borrowed(messages));
    installPreviews(borrowed(preview));
    host::installData(borrowed(data));
    host::installServices(borrowed(services));
    services.setOutputFolder(fixture.dir());
    services.printers = [] { return std::vector<std::string>{}; };
    settings.database = fixture.path();
    applyContext(settings, data);
    CTX::TMPFILE.set(fixture.dir() + "/salida");
  }
  ~DesktopTest() override {
    closeLeftoverWindows();
    setSettingsFile({});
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
};

TEST_F(DesktopTest, MenusListEveryEntryByGroupAndAReportRunsFromThemToItsPreview) {
  ASSERT_FALSE(entries.empty()) << "libvartu.so is built beside the tests";
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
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
  EXPECT_TRUE(tco->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Tabla de Combustibles")));
  keepScreenshot(&main, "main-window");

  tco->trigger();
  EXPECT_EQ(main.running(), 1);
  QDialog* dest = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(dest, nullptr);
  EXPECT_FALSE(dest->findChild<QRadioButton*>(QStringLiteral("Impresora"))->isEnabled()) << "no printer installed";
  QTest::mouseClick(dest->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  auto* pv = waitForFinishedPreview();
  ASSERT_NE(pv, nullptr) << "the report reaches its preview";
  EXPECT_TRUE(pv->isMaximized());
  ASSERT_GE(pv->pageCount(), 1);
  EXPECT_FALSE(pv->pageImage().isNull());
  int naturalWidth = (pv->setZoom(100), pv->pageImage().width());
  pv->setZoom(50);
  EXPECT_NEAR(pv->pageImage().width(), naturalWidth / 2, 2) << "the zoom the user chooses";
  keepScreenshot(pv, "preview");

  // Printing opens Qt's own dialog; cancelled, the preview stays.
  pv->findChild<QAction*>(QStringLiteral("print"))->trigger();
  auto* printing = waitForTopLevel<QPrintDialog>("print");
  ASSERT_NE(printing, nullptr);
  printing->reject();
  EXPECT_TRUE(waitUntil([&] { return !topLevel<QPrintDialog>("print"); }));
  EXPECT_TRUE(pv->isVisible());
  pv->activateWindow();
  waitUntil([&] { return QApplication::activeWindow() == pv; });
  waitUntil([] { return false; }, 0.6);  // an Escape as it came would be meant for the window before it
  QTest::keyClick(pv, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return !topLevel<PreviewWindow>("preview"); })) << "Escape closes the preview";
  EXPECT_TRUE(waitUntil([&] { return main.running() == 0; }, 20));
  EXPECT_TRUE(toolkit.windows().empty()) << "no window is left behind";
}

TEST_F(DesktopTest, TwoReportsRunAtOnceAndTheProgressWindowShowsItsControls) {
  ASSERT_FALSE(entries.empty());
  // Enough rows that the first run is still going when the second starts,
  // on a fast machine too: a million rows take seconds, a few thousand were
  // done before the progress window could be seen. The run is cancelled.
  fixture.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
               "INSERT INTO TCO (COMB, DESCRIP, V_GALON) SELECT i, 'Prueba', 1 FROM n");
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
  QAction* tco = main.action("VARTU:RPTTCO");
  ASSERT_NE(tco, nullptr);
  tco->trigger();
  QTest::mouseClick(waitForTopLevel<QDialog>("O_GETDEV")->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  QWidget* progress = waitForTopLevel("Vartu:RptTCO", 20);
  ASSERT_NE(progress, nullptr);
  tco->trigger();
  EXPECT_EQ(main.running(), 2);
  DialogUnits u(progress->font());
  EXPECT_EQ(progress->height(), u.y(59));
  EXPECT_GE(progress->width(), u.x(142)) << "as wide as its caption needs";
  QWidget* cancel = progress->findChild<QPushButton*>(QStringLiteral("?Progress:Cancel"));
  ASSERT_NE(cancel, nullptr);
  const int shift = (progress->width() - u.x(142)) / 2;  // the controls stay in the middle
  EXPECT_EQ(cancel->geometry(), QRect(shift + u.x(45), u.y(42), u.x(50), u.y(15)));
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

// Quitting while work is in progress asks first, naming it; the work is
// cancelled, its dialogs answered as a cancel, only when the user says so.
TEST_F(DesktopTest, QuittingWhileAReportRunsAsksNamingItAndCancelsItOnlyWhenTheUserSaysSo) {
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
  main.show();
  main.action("VARTU:RPTTCO")->trigger();
  ASSERT_NE(waitForTopLevel<QDialog>("O_GETDEV"), nullptr);
  QAction* quit = main.findChild<QAction*>(QStringLiteral("quit"));
  QString asked;
  answerNextBox("Seguir", &asked);
  quit->trigger();
  EXPECT_TRUE(asked.contains(QStringLiteral("Tabla de Combustibles"))) << asked.toStdString();
  waitUntil([] { return false; }, 0.2);
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(main.running(), 1);
  EXPECT_NE(topLevel<QDialog>("O_GETDEV"), nullptr) << "the report goes on where it was";

  answerNextBox("Cancelar y salir");
  quit->trigger();
  EXPECT_TRUE(waitUntil([&] { return main.running() == 0 && !main.isVisible(); }, 20));
  EXPECT_EQ(topLevel<QDialog>("O_GETDEV"), nullptr);
  EXPECT_TRUE(toolkit.windows().empty());
}

// The main window going while a report waits in its destination dialog
// (the program ends without Salir, a test stops half-way): the run is ended
// as Salir ends it, and its dialog does not stay over the windows after it.
TEST_F(DesktopTest, AMainWindowThatGoesEndsTheRunsItStarted) {
  {
    MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
    main.action("VARTU:RPTTCO")->trigger();
    ASSERT_NE(waitForTopLevel<QDialog>("O_GETDEV"), nullptr);
  }
  EXPECT_EQ(topLevel<QDialog>("O_GETDEV"), nullptr);
  EXPECT_TRUE(toolkit.windows().empty());
}

// A cancel, by the button or by Escape, at many moments of a long run: the
// run ends cancelled whenever the progress window still showed it going,
// and a cancelled run never publishes its export; the preview of the pages
// made so far always comes, saying so. An Escape meant for the progress
// window as the preview takes its place leaves the preview open.
TEST_F(DesktopTest, ACancelAtAnyMomentOfALongRunCancelsItAndNoEscapeLosesThePreview) {
  fixture.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000) "
               "INSERT INTO TCO (COMB, DESCRIP, V_GALON) SELECT 'X' || i, 'Prueba', i FROM n");
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
  // Starts a run to "Archivo"; answers its base and its progress window.
  auto start = [&](std::string* base) -> QWidget* {
    main.action("VARTU:RPTTCO")->trigger();
    QDialog* dest = waitForTopLevel<QDialog>("O_GETDEV");
    if (!dest) return nullptr;
    auto* b = dest->findChild<QRadioButton*>(QStringLiteral("Archivo"));
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    *base = dest->findChild<QLineEdit*>(QStringLiteral("tmpfile"))->text().toStdString();
    QTest::mouseClick(dest->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
    return waitForTopLevel("Vartu:RptTCO", 20);
  };
  auto percent = [](QWidget* progress) {
    auto* pct = progress->findChild<QLabel*>(QStringLiteral("?Progress:PctText"));
    return progress->isVisible() && pct ? std::atoi(pct->text().toUtf8().constData()) : 100;
  };
  for (int at = 10; at <= 80; at += 10) {
    SCOPED_TRACE("cancelled at " + std::to_string(at) + "%");
    std::string base;
    QWidget* progress = start(&base);
    ASSERT_NE(progress, nullptr);
    waitUntil([&] { return percent(progress) >= at; }, 20);
    const int shown = percent(progress);
    if ((at / 10) % 2 == 0) QTest::keyClick(progress, Qt::Key_Escape);
    else QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("?Progress:Cancel")), Qt::LeftButton);
    auto* pv = waitForFinishedPreview();
    ASSERT_NE(pv, nullptr) << "the pages made so far are shown";
    const bool incomplete = pv->windowTitle().contains(QStringLiteral("incompleto"));
    if (shown <= 90) {
      EXPECT_TRUE(incomplete) << "the progress window showed " << shown << "%";
    }
    EXPECT_NE(incomplete, std::filesystem::exists(base + ".syt"))
        << "a cancelled run publishes nothing, a finished one its whole export";
    pv->close();
    ASSERT_TRUE(waitUntil([&] { return main.running() == 0; }, 20));
  }

  // The run ends as the user presses Escape on its progress window: the
  // preview that comes in its place stays, until an Escape meant for it.
  std::string base;
  QWidget* progress = start(&base);
  ASSERT_NE(progress, nullptr);
  auto* pv = waitForFinishedPreview();
  ASSERT_NE(pv, nullptr);
  QTest::keyClick(progress, Qt::Key_Escape);
  waitUntil([] { return false; }, 0.1);
  ASSERT_NE(topLevel<PreviewWindow>("preview"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(base + ".syt"));
  waitUntil([] { return false; }, 0.6);
  QTest::keyClick(pv, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return main.running() == 0 && !topLevel<PreviewWindow>("preview"); }, 20));
}

// Runs RPTTCO from the menu to "Archivo" under the name the dialog proposes
// and closes its preview; answers that name.
std::string runToArchivo(MainWindow& main, bool* progressGone = nullptr) {
  main.action("VARTU:RPTTCO")->trigger();
  QDialog* dest = waitForTopLevel<QDialog>("O_GETDEV");
  if (!dest) return {};
  auto* b = dest->findChild<QRadioButton*>(QStringLiteral("Archivo"));
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
  std::string base = dest->findChild<QLineEdit*>(QStringLiteral("tmpfile"))->text().toStdString();
  QTest::mouseClick(dest->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  auto* pv = waitForFinishedPreview();
  if (!pv) return {};
  // The run has ended: its progress window no longer stands over the report.
  if (progressGone) *progressGone = topLevel("Vartu:RptTCO") == nullptr;
  pv->close();
  waitUntil([&] { return main.running() == 0; }, 20);
  return base;
}

// A file that is missing or cannot be opened reads as an empty string, so callers have to check
// for real text before comparing two files.
std::string contents(const std::string& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(DesktopTest, ASecondReportKeepsTheFirstOnesExportAndEachProgressWindowGoesWhenItsRunEnds) {
  ASSERT_FALSE(entries.empty());
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
  bool gone = false;
  const std::string first = runToArchivo(main, &gone);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(gone);
  // rfind with position 0 can match only at the very start, so this asks whether the name begins
  // with the folder and "/rpttco-"; what follows differs from run to run.
  EXPECT_EQ(first.rfind(fixture.dir() + "/rpttco-", 0), 0u) << first << ": in the output folder, named by its entry";
  const std::string exported = contents(first + ".syt");
  // Makes sure the export holds data, because the comparisons below would also succeed between two
  // empty strings.
  ASSERT_NE(exported.find("Gasolina Corriente"), std::string::npos) << exported;
  const std::string second = runToArchivo(main);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_EQ(contents(first + ".syt"), exported) << "the first run's export is untouched";
  EXPECT_EQ(contents(second + ".syt"), exported);
}

TEST_F(DesktopTest, ACancelledDestinationLeavesNothingInTheTemporaryFolder) {
  ASSERT_FALSE(entries.empty());
  QTemporaryDir tmp;
  const QByteArray before = qgetenv("TMPDIR");
  // The run sees an empty folder of its own as the temporary folder, so whatever it leaves behind
  // is the only thing that can be listed there afterwards.
  qputenv("TMPDIR", tmp.path().toUtf8());
  {
    // The inner block destroys the main window before the folder is listed, so files that are
    // removed only on its way out do not count as left behind.
    MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
    main.action("VARTU:RPTTCO")->trigger();
    QDialog* dest = waitForTopLevel<QDialog>("O_GETDEV");
    ASSERT_NE(dest, nullptr);
    QTest::keyClick(dest, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return main.running() == 0; }, 20));
  }
  qputenv("TMPDIR", before);
  EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
      << QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString();
}

// Pages of a PDF, as poppler counts them.
int pdfPages(const std::string& pdf) {
  std::string cmd = "pdfinfo '" + pdf + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[512];
  // Stays at -1 when pdfinfo prints no "Pages:" line, as for a missing or damaged file, so a
  // failure cannot pass for a page count. atoi skips the blanks between the label and the number.
  int pages = -1;
  while (std::fgets(line, sizeof line, p))
    if (std::strncmp(line, "Pages:", 6) == 0) pages = std::atoi(line + 6);
  pclose(p);
  return pages;
}

std::vector<std::string> threePages(const std::string& dir) {
  std::vector<std::string> files;
  for (int i = 1; i <= 3; ++i) {
    // The units are thousandths of an inch: 8500 by 11000 is a page of 8.5 by 11 inches, and the
    // text starts one inch in and one inch down. The zoom test relies on this width.
    page::WmfWriter w(8500, 11000);
    w.text(1000, 1000, {}, "Hoja " + std::to_string(i));
    files.push_back(dir + "/p00" + std::to_string(i) + ".wmf");
    w.save(files.back());
  }
  return files;
}

// The preview of a run opens with its first page and takes the others as
// they are written; it can cancel the run; once the run has numbered its
// pages in place, the same window shows them numbered, and one the user
// closed while the run went on does not come back.
TEST_F(DesktopTest, ARunsPreviewOpensWithItsFirstPageAndTakesTheOthersAsTheyAreWritten) {
  const std::string dir = fixture.dir();
  auto file = [dir](int n) { return dir + "/live" + std::to_string(n) + ".wmf"; };
  auto write = [&](int n) {
    page::WmfWriter w(8500, 11000);
    w.text(1000, 1000, {}, "Hoja " + std::to_string(n));
    w.save(file(n));
  };
  std::atomic<int> cancels{0};
  LiveRequest lr{"Vartu:RptTCO", false, true, 0, file, [&cancels] { ++cancels; }};
  std::shared_ptr<LivePreview> live = preview.live(lr);
  ASSERT_NE(live, nullptr);
  live->written(0);
  waitUntil([] { return false; }, 0.2);
  EXPECT_EQ(topLevel<PreviewWindow>("preview"), nullptr) << "no page yet, no preview";
  write(1);
  live->written(1);
  auto* pv = waitForTopLevel<PreviewWindow>("preview");
  ASSERT_NE(pv, nullptr) << "the first page opens the preview";
  EXPECT_TRUE(pv->running());
  EXPECT_EQ(pv->pageCount(), 1);
  EXPECT_FALSE(pv->pageImage().isNull());
  EXPECT_TRUE(pv->message().startsWith(QStringLiteral("1 de … páginas"))) << pv->message().toStdString();
  EXPECT_FALSE(pv->findChild<QAction*>(QStringLiteral("print"))->isEnabled()) << "printed once numbered";
  for (int n = 2; n <= 3; ++n) {
    write(n);
    live->written(n);
  }
  ASSERT_TRUE(waitUntil([&] { return pv->pageCount() == 3; }));
  EXPECT_TRUE(pv->message().startsWith(QStringLiteral("3 de … páginas")));
  keepScreenshot(pv, "preview-running");
  pv->setZoom(PreviewWindow::kFitPage);
  pv->setPage(3);
  const QImage unnumbered = pv->pageImage();
  QAction* cancel = pv->findChild<QAction*>(QStringLiteral("cancelRun"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(cancel->isVisible());
  cancel->trigger();
  EXPECT_EQ(cancels.load(), 1);
  EXPECT_FALSE(cancel->isEnabled());

  // The run goes on a while, numbers its pages in place, then shows them.
  waitUntil([] { return false; }, 0.7);
  live->hold();
  std::vector<std::string> pages;
  for (int n = 1; n <= 3; ++n) {
    pages.push_back(file(n));
    page::appendTextFromCorner(file(n), 900, 350, {"Arial", 6}, std::to_string(n) + " / 3", false);
  }
  PreviewRequest finished{pages, false, true, 0, "Vartu:RptTCO", true, live};
  live.reset();
  std::atomic<bool> printed{true};
  Worker wk([&] { printed = preview.show(finished); });
  ASSERT_TRUE(waitUntil([&] { return !pv->running(); }));
  EXPECT_EQ(topLevel<PreviewWindow>("preview"), pv) << "the same window takes the finished pages";
  EXPECT_EQ(pv->pages(), pages);
  EXPECT_TRUE(pv->windowTitle().contains(QStringLiteral("incompleto")));
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_TRUE(pv->findChild<QAction*>(QStringLiteral("print"))->isEnabled());
  EXPECT_EQ(pv->page(), 3) << "the view stays where the user had it";
  EXPECT_NE(pv->pageImage(), unnumbered) << "drawn again, numbered";
  // It takes the progress window's place only now: an Escape meant for
  // that window leaves it open.
  QTest::keyClick(pv, Qt::Key_Escape);
  waitUntil([] { return false; }, 0.1);
  ASSERT_EQ(topLevel<PreviewWindow>("preview"), pv);
  pv->close();
  ASSERT_TRUE(wk.join());
  EXPECT_FALSE(printed);

  // Closed while the run goes on, it is not shown again at the end.
  write(1);
  live = preview.live(lr);
  live->written(1);
  pv = waitForTopLevel<PreviewWindow>("preview");
  ASSERT_NE(pv, nullptr);
  pv->close();
  ASSERT_TRUE(waitUntil([] { return !topLevel<PreviewWindow>("preview"); }));
  Worker again([&] { printed = preview.show({{file(1)}, false, true, 0, "Vartu:RptTCO", false, live}); });
  ASSERT_TRUE(again.join());
  EXPECT_FALSE(printed);
  EXPECT_EQ(topLevel<PreviewWindow>("preview"), nullptr);

  // A run that fails takes its preview with it.
  live = preview.live(lr);
  live->written(1);
  ASSERT_NE(waitForTopLevel<PreviewWindow>("preview"), nullptr);
  live->drop();
  EXPECT_TRUE(waitUntil([] { return !topLevel<PreviewWindow>("preview"); }));
}

// A long run from the menu: its preview shows page 1 while the run goes on
// under its progress window, the count grows, and Cancel in the preview
// stops the run: its export is not published, and the pages made so far
// end numbered "i / n" in the same window.
TEST_F(DesktopTest, ALongRunShowsItsFirstPagesWhileItGoesOnAndIsCancelledFromThePreview) {
  fixture.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600000) "
               "INSERT INTO TCO (COMB, DESCRIP, V_GALON) SELECT 'X' || i, 'Prueba', i FROM n");
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
  main.action("VARTU:RPTTCO")->trigger();
  QDialog* dest = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(dest, nullptr);
  auto* archivo = dest->findChild<QRadioButton*>(QStringLiteral("Archivo"));
  QTest::mouseClick(archivo, Qt::LeftButton, {}, QPoint(6, archivo->height() / 2));
  const std::string base = dest->findChild<QLineEdit*>(QStringLiteral("tmpfile"))->text().toStdString();
  QTest::mouseClick(dest->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  auto* pv = waitForTopLevel<PreviewWindow>("preview", 30);
  ASSERT_NE(pv, nullptr);
  ASSERT_TRUE(pv->running()) << "the preview comes before the run ends";
  QWidget* progress = topLevel("Vartu:RptTCO");
  ASSERT_NE(progress, nullptr) << "the progress window stays while the run goes on";
  EXPECT_FALSE(pv->pageImage().isNull()) << "page 1 is on screen";
  const int first = pv->pageCount();
  ASSERT_TRUE(waitUntil([&] { return pv->pageCount() > first; })) << "the count grows";
  EXPECT_TRUE(pv->message().contains(QStringLiteral(" de … páginas")));
  ASSERT_TRUE(pv->running()) << "the run is long enough to be cancelled";
  pv->findChild<QAction*>(QStringLiteral("cancelRun"))->trigger();
  ASSERT_TRUE(waitUntil([&] { return !pv->running(); }, 30));
  EXPECT_TRUE(pv->windowTitle().contains(QStringLiteral("incompleto")));
  EXPECT_FALSE(std::filesystem::exists(base + ".syt")) << "a cancelled run publishes nothing";
  const std::vector<std::string> pages = pv->pages();
  ASSERT_GE(pages.size(), 2u);
  const std::string n = std::to_string(pages.size());
  for (size_t i : {size_t(0), pages.size() - 1}) {
    const std::string d = page::dump(page::readWmf(pages[i]), 1);
    EXPECT_NE(d.find("\"" + std::to_string(i + 1) + " / " + n + "\""), std::string::npos) << d;
  }
  EXPECT_TRUE(waitUntil([&] { return !progress->isVisible(); }));
  pv->close();
  EXPECT_TRUE(waitUntil([&] { return main.running() == 0; }, 20));
}

TEST_F(DesktopTest, PrintingFromThePreviewGoesThroughQtsDialogOrSaysWhereThePrintFileIs) {
  PreviewRequest r{threePages(fixture.dir()), false, true, 0, "Vartu:RptTCO"};
  Printer::instance().setPrintToFile(false, "");
  Printer::instance().setCopies(2);
  // Qt's own dialog, to a PDF file when no printer is set: pages 2 to 3, in
  // the two copies the run asked for.
  const std::string pdf = fixture.dir() + "/impreso.pdf";
  auto printTo = [&](PreviewWindow* pv, const std::string& target, bool range) {
    pv->findChild<QAction*>(QStringLiteral("print"))->trigger();
    auto* d = waitForTopLevel<QPrintDialog>("print");
    if (!d) return QStringLiteral("no dialog");
    auto* where = d->findChild<QComboBox*>(QStringLiteral("printers"));
    EXPECT_NE(where->findText(QStringLiteral("Imprimir a archivo (PDF)")), -1) << where->currentText().toStdString();
    EXPECT_EQ(d->findChild<QSpinBox*>(QStringLiteral("copies"))->value(), 2);
    d->findChild<QLineEdit*>(QStringLiteral("filename"))->setText(QString::fromStdString(target));
    if (range) {
      d->findChild<QRadioButton*>(QStringLiteral("printRange"))->setChecked(true);
      d->findChild<QSpinBox*>(QStringLiteral("from"))->setValue(2);
      d->findChild<QSpinBox*>(QStringLiteral("to"))->setValue(3);
    }
    QString told;
    answerNextBox("Aceptar", &told);
    d->accept();
    waitUntil([&] { return !told.isEmpty(); });
    return told;
  };
  {
    Worker wk([&] { preview.show(r); });
    auto* pv = waitForTopLevel<PreviewWindow>("preview");
    ASSERT_NE(pv, nullptr);
    EXPECT_FALSE(pv->isMaximized()) << "RPTMSI and RPTNRPORDENES open in their normal size";
    EXPECT_EQ(printTo(pv, pdf, true).toStdString(), "El archivo de impresión quedó en\n" + pdf);
    ASSERT_TRUE(wk.join());
  }
  EXPECT_EQ(pdfPages(pdf), 4) << "pages 2 to 3, twice";
  // Readable as any new file of the user's is, not only by its owner.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(pdf).permissions()), 0666u & ~mask);
  // A print that fails says why, and the preview stays for another try.
  const std::string bad = fixture.dir() + "/mala.wmf";
  std::ofstream(bad) << "no es una página";
  {
    Worker wk([&] { preview.show({{bad}, false, true, 0, "Vartu:RptTCO"}); });
    auto* pv = waitForTopLevel<PreviewWindow>("preview");
    ASSERT_NE(pv, nullptr);
    const QString told = printTo(pv, fixture.dir() + "/otro.pdf", false);
    EXPECT_TRUE(told.startsWith(QStringLiteral("No se pudo imprimir el informe: no se pudo leer la página 1")))
        << told.toStdString();
    EXPECT_TRUE(pv->isVisible());
    EXPECT_FALSE(std::filesystem::exists(fixture.dir() + "/otro.pdf")) << "no half-written file";
    pv->close();
    ASSERT_TRUE(wk.join());
  }

  // Under "Disco" printing goes to the print file: no question, and the
  // user is told where it is.
  const std::string file = fixture.dir() + "/informe.pdf";
  Printer::instance().setPrintToFile(true, file);
  QString told;
  {
    Worker wk([&] { preview.show(r); });
    auto* pv = waitForTopLevel<PreviewWindow>("preview");
    ASSERT_NE(pv, nullptr);
    answerNextBox("Aceptar", &told);
    QTest::keyClick(pv, Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(wk.join());
  }
  Printer::instance().setPrintToFile(false, "");
  EXPECT_EQ(told.toStdString(), "El archivo de impresión quedó en\n" + file);
  EXPECT_EQ(pdfPages(file), 6) << "every page, in the two copies asked for";
}

TEST_F(DesktopTest, ThePreviewScrollsOnThroughThePagesAndFitsTheirWidthOrTheWholePage) {
  PreviewRequest r{threePages(fixture.dir()), false, true, 0, "Vartu:RptTCO"};
  PreviewWindow pv(r, {});
  pv.resize(800, 600);
  pv.show();
  QApplication::processEvents();
  auto* view = pv.findChild<QAbstractScrollArea*>(QStringLiteral("pageView"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(pv.page(), 1);
  EXPECT_NEAR(pv.pageImage().width(), view->viewport()->width() - 24, 2) << "fits the width at first";
  // PageDown and the wheel go on into the next page, with no jump.
  for (int i = 0; i < 40 && pv.page() == 1; ++i) QTest::keyClick(view, Qt::Key_PageDown);
  EXPECT_EQ(pv.page(), 2);
  QTest::keyClick(view, Qt::Key_End);
  EXPECT_EQ(pv.page(), 3);
  QTest::keyClick(view, Qt::Key_Home);
  EXPECT_EQ(pv.page(), 1);
  EXPECT_EQ(view->verticalScrollBar()->value(), 0);
  // A page chosen in the toolbar shows from its top.
  pv.findChild<QSpinBox*>(QStringLiteral("page"))->setValue(3);
  EXPECT_EQ(pv.page(), 3);
  const int top3 = view->verticalScrollBar()->value();
  pv.findChild<QAction*>(QStringLiteral("prev"))->trigger();
  EXPECT_EQ(pv.page(), 2);
  EXPECT_LT(view->verticalScrollBar()->value(), top3);

  pv.setZoom(PreviewWindow::kFitPage);
  EXPECT_LE(pv.pageImage().height(), view->viewport()->height()) << "the whole page in view";
  pv.setZoom(100);
  const int natural = pv.pageImage().width();
  EXPECT_NEAR(natural, 816, 2) << "8.5 inches at 96 per inch";
  pv.findChild<QAction*>(QStringLiteral("zoomIn"))->trigger();
  EXPECT_EQ(pv.zoom(), 125);
  QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), {}, QPoint(0, -120),
                    Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &wheel);
  EXPECT_EQ(pv.zoom(), 100) << "Ctrl and the wheel";
  QTest::keyClick(&pv, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(pv.zoom(), 75);
  pv.setFacing(true);
  pv.setZoom(PreviewWindow::kFitWidth);
  EXPECT_NEAR(pv.pageImage().width(), (view->viewport()->width() - 36) / 2, 2) << "two pages side by side";
  EXPECT_EQ(pv.page(), 1);
  pv.findChild<QAction*>(QStringLiteral("next"))->trigger();
  EXPECT_EQ(pv.page(), 3) << "facing pages go two by two";
  for (const char* name : {"first", "prev", "next", "last", "zoomIn", "zoomOut", "fitWidth", "fitPage", "print", "close"}) {
    auto* a = pv.findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(a, nullptr) << name;
    EXPECT_FALSE(a->toolTip().isEmpty()) << name;
    EXPECT_FALSE(a->text().isEmpty()) << name << ": a text where the theme has no icon";
  }
  keepScreenshot(&pv, "preview-facing");
}

TEST_F(DesktopTest, APageFileThatCannotBeReadIsSaidInTheViewNotACrash) {
  std::string bad = fixture.dir() + "/roto.wmf";
  FILE* f = std::fopen(bad.c_str(), "w");
  std::fputs("esto no es una imagen", f);
  std::fclose(f);
  PreviewWindow pv({{bad}, false, true, 0, ""}, {});
  EXPECT_TRUE(pv.pageImage().isNull());
  EXPECT_TRUE(pv.message().startsWith(QStringLiteral("No se pudo leer la página 1"))) << pv.message().toStdString();
}

TEST_F(DesktopTest, ACancelledRunsPreviewSaysItIsIncompleteInItsTitle) {
  PreviewRequest r{{}, false, true, 0, "Vartu:RptTCO"};
  EXPECT_FALSE(PreviewWindow(r, {}).windowTitle().contains(QStringLiteral("incompleto")));
  r.incomplete = true;
  EXPECT_EQ(PreviewWindow(r, {}).windowTitle(),
            QStringLiteral("Vista previa — Vartu:RptTCO (Informe incompleto: cancelado antes de terminar)"));
  setGuideEntries(entries);
  EXPECT_EQ(PreviewWindow(r, {}).windowTitle(),
            QStringLiteral("Vista previa — Tabla de Combustibles (Informe incompleto: cancelado antes de terminar)"))
      << "named by the report's title";
  setGuideEntries({});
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
  // These values are global and outlive the test's own settings object, so the fixture's company
  // is put back.
  applyContext(settings, data);
}

TEST_F(DesktopTest, ADatabaseChosenInTheSettingsIsInUseAtOnceOrRefusedWithItsReason) {
  ASSERT_FALSE(entries.empty());
  DeskSession session(entries);
  session.printers = [] { return std::vector<std::string>{}; };
  session.use(settings);
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, session.db());
  main.session = &session;
  const std::string junk = fixture.dir() + "/notas.sqlite";
  std::ofstream(junk) << "esto no es una base de datos";
  struct Refused {
    std::string target, reason;
  };
  for (const Refused& r : {Refused{fixture.dir() + "/no-existe.sqlite", "No existe la base de datos"},
                           Refused{junk, "No se puede usar la base de datos " + junk}}) {
    SCOPED_TRACE(r.target);
    DeskSettings n = main.settings();
    n.database = r.target;
    QString told;
    answerNextBox("Aceptar", &told);
    EXPECT_FALSE(main.applySettings(n));
    EXPECT_TRUE(told.startsWith(QString::fromStdString(r.reason))) << told.toStdString();
    EXPECT_EQ(session.database(), fixture.path()) << "the database in use stays";
    EXPECT_TRUE(main.statusText().contains(QString::fromStdString(fixture.path())));
  }
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(fixture.dir() + "/no-existe.sqlite"))) << "nothing is made";

  DataFixture other;
  other.exec("UPDATE EMP SET NOMBRE = 'Minera del Sur' WHERE COMPANIA = '01'");
  DeskSettings n = main.settings();
  n.database = other.path();
  ASSERT_TRUE(main.applySettings(n));
  EXPECT_EQ(session.database(), other.path());
  EXPECT_EQ(host::data().get(), session.db()) << "reports read the new database from now on";
  EXPECT_EQ(GLO::EMPRESA.trimmed(), "Minera del Sur");
  EXPECT_TRUE(main.statusText().contains(QString::fromStdString(other.path())));
  EXPECT_TRUE(main.statusText().contains(QStringLiteral("Minera del Sur")));
  EXPECT_EQ(loadSettings(fixture.dir() + "/vartu.conf").database, other.path()) << "kept for the next start";
  EXPECT_EQ(main.settings().recent.front(), other.path());
}

// New mail settings or output folder while a report waits in its
// destination dialog (window-modal, so the main window stays usable): the
// session puts new services in place and the waiting run keeps its own
// until it returns, then lets them go.
TEST_F(DesktopTest, SettingsChangedWhileAReportWaitsInItsDestinationDialogKeepThatRunsServices) {
  ASSERT_FALSE(entries.empty());
  DeskSession session(entries);
  session.printers = [] { return std::vector<std::string>{}; };
  session.use(settings);
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, session.db());
  main.session = &session;
  std::weak_ptr<host::Services> waiting = host::services();
  main.action("VARTU:RPTTCO")->trigger();
  QDialog* dest = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(dest, nullptr);
  DeskSettings n = main.settings();
  n.mail.url = "smtp://otro.servidor:2525";
  n.outputFolder = fixture.dir() + "/otra";
  ASSERT_TRUE(main.applySettings(n));
  EXPECT_NE(host::services(), waiting.lock()) << "the new settings are in use";
  EXPECT_FALSE(waiting.expired()) << "the waiting run's services went with the change";
  auto* b = dest->findChild<QRadioButton*>(QStringLiteral("Archivo"));
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
  const std::string base = dest->findChild<QLineEdit*>(QStringLiteral("tmpfile"))->text().toStdString();
  QTest::mouseClick(dest->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  auto* pv = waitForFinishedPreview();
  ASSERT_NE(pv, nullptr);
  pv->close();
  ASSERT_TRUE(waitUntil([&] { return main.running() == 0; }, 20));
  EXPECT_TRUE(waitUntil([&] { return waiting.expired(); })) << "kept after the run returned";
  EXPECT_NE(contents(base + ".syt").find("Gasolina Corriente"), std::string::npos);
}

TEST_F(DesktopTest, TheCompanyIsChosenFromTheDatabaseAndABadStartDatabaseOpensTheSettingsWithItsReason) {
  ASSERT_FALSE(entries.empty());
  fixture.exec("INSERT INTO EMP (COMPANIA, NOMBRE) VALUES ('02', 'Minera del Sur')");
  DeskSettings start = settings;
  // A long path, as on a shared drive: it must not widen the dialog nor narrow its fields.
  start.database = fixture.dir() + "/mantenimiento/planta_norte/respaldos_de_las_bases_de_datos_del_ano/perdida.sqlite";
  DeskSession session(entries);
  std::string problem;
  try {
    session.use(start);
  } catch (const std::exception& e) {
    problem = e.what();
  }
  EXPECT_EQ(problem, "No existe la base de datos " + start.database + ".");
  MainWindow main(entries, fixture.dir() + "/vartu.conf", start, session.db());
  main.session = &session;
  main.show();
  EXPECT_FALSE(main.action("VARTU:RPTTCO")->isEnabled()) << "no report runs without a database";
  EXPECT_TRUE(main.statusText().contains(QStringLiteral("Base de datos: ninguna")));
  main.showSettings(problem);
  QDialog* d = waitForTopLevel<QDialog>("settings");
  ASSERT_NE(d, nullptr);
  // The reason once, its path once (breakable after its slashes), the
  // field beside it at its full width.
  const QString said = d->findChild<QLabel*>(QStringLiteral("problem"))->text().remove(QChar(0x200B));
  EXPECT_TRUE(said.startsWith(QString::fromStdString(problem))) << said.toStdString();
  EXPECT_EQ(said.count(QString::fromStdString(start.database)), 1);
  EXPECT_FALSE(d->findChild<QLabel*>(QStringLiteral("databaseState"))->isVisibleTo(d)) << "said once";
  EXPECT_GE(d->findChild<QLineEdit*>(QStringLiteral("database"))->width(), 320);
  EXPECT_LE(d->width(), 640);
  keepScreenshot(d, "settings-problem");
  auto* database = d->findChild<QLineEdit*>(QStringLiteral("database"));
  database->setText(QString::fromStdString(fixture.path()));
  database->setModified(true);
  emit database->editingFinished();
  auto* company = d->findChild<QComboBox*>(QStringLiteral("company"));
  ASSERT_EQ(company->count(), 2);
  EXPECT_EQ(company->itemText(1), QStringLiteral("02 - Minera del Sur"));
  company->setCurrentIndex(1);
  keepScreenshot(d, "settings");
  QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return session.db() != nullptr; }));
  EXPECT_TRUE(main.action("VARTU:RPTTCO")->isEnabled());
  EXPECT_EQ(main.settings().company, "02");
  EXPECT_EQ(CTX::COMPANIA.trimmed(), "02");
  EXPECT_EQ(GLO::EMPRESA.trimmed(), "Minera del Sur");
}

// A database without the company in use says so and asks for one of its
// own; nothing is accepted until the user chooses.
// A base the user may only read (in a folder the user cannot write) opens
// for reports, which only read, and the desktop says that only reading is
// possible; one in WAL mode that no program holds open cannot be read
// there: it is refused with its reason, and a copy of the user's is offered.
TEST_F(DesktopTest, ABaseTheUserMayOnlyReadOpensForReportsAndSaysSo) {
  if (geteuid() == 0 && !qEnvironmentVariableIsSet("VARTU_RERUN")) {
    const int rc = rerunAsNobody();
    if (rc < 0) GTEST_SKIP() << "runuser or the user nobody is missing";
    EXPECT_EQ(rc, 0) << "as the user nobody";
    return;
  }
  ASSERT_FALSE(entries.empty());
  const std::string shared = fixture.dir() + "/compartida", rollback = shared + "/base.sqlite",
                    wal = shared + "/wal.sqlite";
  std::filesystem::create_directory(shared);
  for (const auto& [file, mode] : {std::pair{rollback, "DELETE"}, std::pair{wal, "WAL"}}) {
    fixture.exec("VACUUM INTO '" + file + "'");
    DataFixture::journalMode(file, mode);
  }
  std::filesystem::permissions(shared, std::filesystem::perms(0555));
  struct Writable {
    std::string folder;
    ~Writable() { std::filesystem::permissions(folder, std::filesystem::perms(0755)); }
  } restore{shared};
  DeskSettings start = settings;
  start.outputFolder = fixture.dir();
  DeskSession session(entries);
  session.printers = [] { return std::vector<std::string>{}; };
  session.use(start);
  MainWindow main(entries, fixture.dir() + "/vartu.conf", start, session.db());
  main.session = &session;
  EXPECT_FALSE(main.statusText().contains(QStringLiteral("solo lectura")));

  ASSERT_TRUE(main.openDatabaseFile(rollback));
  EXPECT_EQ(session.database(), rollback);
  EXPECT_TRUE(session.db()->readOnly());
  EXPECT_TRUE(main.statusText().contains(QString::fromStdString(rollback + " (solo lectura)"))) << main.statusText().toStdString();
  const std::string base = runToArchivo(main);
  ASSERT_FALSE(base.empty());
  EXPECT_NE(contents(base + ".syt").find("Gasolina Corriente"), std::string::npos) << "a report reads it";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), std::filesystem::directory_iterator()), 2)
      << "nothing is written beside it";

  main.showSettings();
  QDialog* d = waitForTopLevel<QDialog>("settings");
  ASSERT_NE(d, nullptr);
  auto* note = d->findChild<QLabel*>(QStringLiteral("databaseNote"));
  EXPECT_TRUE(note->isVisibleTo(d));
  EXPECT_TRUE(note->text().startsWith(QStringLiteral("Esta base de datos solo se puede leer"))) << note->text().toStdString();
  EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("ok"))->isEnabled()) << "it can be used all the same";
  d->reject();

  // The WAL base: refused where it is, with the offer of a copy.
  QString told;
  answerNextBox("Cancelar", &told);
  EXPECT_FALSE(main.openDatabaseFile(wal));
  EXPECT_TRUE(told.contains(QStringLiteral("una base en modo WAL solo se lee así mientras otro programa la tiene abierta")))
      << told.toStdString();
  EXPECT_EQ(session.database(), rollback) << "the base in use stays";
  // Copied to a file of the user's, the copy is in use and reads.
  const std::string copy = fixture.dir() + "/mi-copia.sqlite";
  answerNextBox("Copiar");
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, copy] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!chooser || !chooser->isVisible()) return;
    poll->deleteLater();
    chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(copy));
    QMetaObject::invokeMethod(chooser, "accept");
  });
  poll->start(20);
  ASSERT_TRUE(main.openDatabaseFile(wal));
  EXPECT_EQ(session.database(), copy);
  EXPECT_TRUE(contents(copy) == contents(wal)) << "the base as it stood";
  EXPECT_FALSE(session.db()->readOnly());
  EXPECT_FALSE(main.statusText().contains(QStringLiteral("solo lectura")));
  const std::string again = runToArchivo(main);
  ASSERT_FALSE(again.empty());
  EXPECT_NE(contents(again + ".syt").find("Gasolina Corriente"), std::string::npos);
}

TEST_F(DesktopTest, ADatabaseWithoutTheChosenCompanyAsksForOneOfItsOwn) {
  ASSERT_FALSE(entries.empty());
  fixture.exec("INSERT INTO EMP (COMPANIA, NOMBRE) VALUES ('02', 'Minera del Sur')");
  DeskSettings start = settings;
  start.company = "07";
  MainWindow main(entries, fixture.dir() + "/vartu.conf", start, &data);
  main.show();
  // A saved company the database lacks is asked for as the desktop starts.
  ASSERT_TRUE(main.askForCompany());
  QDialog* d = waitForTopLevel<QDialog>("settings");
  ASSERT_NE(d, nullptr);
  auto* company = d->findChild<QComboBox*>(QStringLiteral("company"));
  auto* state = d->findChild<QLabel*>(QStringLiteral("databaseState"));
  auto* ok = d->findChild<QPushButton*>(QStringLiteral("ok"));
  EXPECT_EQ(company->currentIndex(), -1) << "not the first one, silently";
  EXPECT_TRUE(state->isVisibleTo(d));
  EXPECT_EQ(state->text(), QStringLiteral("La base de datos no tiene la compañía 07; elija una de las suyas."));
  EXPECT_FALSE(ok->isEnabled());
  company->setCurrentIndex(1);
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_FALSE(state->isVisibleTo(d));
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return main.settings().company == "02"; }));
  EXPECT_FALSE(main.askForCompany());

  // Archivo › Abrir (and a recent database) of a base without company 02
  // asks there too, before the base is in use.
  DataFixture other;
  ASSERT_TRUE(waitUntil([] { return topLevel<QDialog>("settings") == nullptr; }));
  EXPECT_FALSE(main.openDatabaseFile(other.path()));
  d = waitForTopLevel<QDialog>("settings");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("database"))->text(), QString::fromStdString(other.path()));
  EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("databaseState"))->text(),
            QStringLiteral("La base de datos no tiene la compañía 02; elija una de las suyas."));
  EXPECT_EQ(main.settings().database, settings.database) << "the database in use stays while the user chooses";
  d->reject();
}

// A reason that comes while the dialog is up (a path typed that does not
// open) shows whole, and the fields beside it keep their height.
TEST_F(DesktopTest, AReasonThatComesWhileTheSettingsAreOpenSqueezesNothing) {
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
  main.show();
  main.showSettings();
  QDialog* d = waitForTopLevel<QDialog>("settings");
  ASSERT_NE(d, nullptr);
  auto* database = d->findChild<QLineEdit*>(QStringLiteral("database"));
  auto* browse = d->findChild<QPushButton*>(QStringLiteral("browseDatabase"));
  auto* state = d->findChild<QLabel*>(QStringLiteral("databaseState"));
  ASSERT_TRUE(database && browse && state);
  waitUntil([] { return false; }, 0.1);
  const int fieldHeight = database->height();
  EXPECT_FALSE(state->isVisibleTo(d));
  database->setText(QString::fromStdString(fixture.dir() +
                                           "/oficina_tecnica/mantenimiento/planta_norte/respaldos_del_ano/perdida.sqlite"));
  database->setModified(true);
  emit database->editingFinished();
  waitUntil([] { return false; }, 0.1);
  ASSERT_TRUE(state->isVisibleTo(d));
  EXPECT_TRUE(state->text().startsWith(QStringLiteral("No existe la base de datos"))) << state->text().toStdString();
  EXPECT_EQ(database->height(), fieldHeight) << "the field was squeezed";
  EXPECT_GE(browse->height(), browse->sizeHint().height());
  EXPECT_GE(state->height(), state->heightForWidth(state->width())) << "the reason is cut";
  EXPECT_LE(d->width(), 640);
}

TEST_F(DesktopTest, TheMenusSeparateWindowsFromReportsAndHelpOpensAtTheWindowsOwnPart) {
  ASSERT_FALSE(entries.empty());
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
  // Each menu: its windows ("…"), a separator, its reports; no access key twice.
  for (QAction* top : main.menuBar()->actions()) {
    QMenu* m = top->menu();
    ASSERT_NE(m, nullptr);
    SCOPED_TRACE(top->text().toStdString());
    // Access keys are collected for each menu separately and in lower case: the same letter may
    // serve in two menus, but not twice in one.
    QString keys;
    bool windowsDone = false;
    QStringList shown;
    for (QAction* a : m->actions()) {
      if (a->isSeparator()) {
        windowsDone = true;
        continue;
      }
      // Only the part before the tab is the title; "&Tabla\tRPTTCO" would be read as "&Tabla".
      const QString text = a->text().section(QLatin1Char('\t'), 0, 0);
      // No two entries read alike without their codes.
      EXPECT_FALSE(shown.contains(QString(text).remove(QLatin1Char('&')))) << text.toStdString();
      shown << QString(text).remove(QLatin1Char('&'));
      const int amp = text.indexOf(QLatin1Char('&'));
      // An ampersand at the very end has no letter after it and would make the index run past the
      // text.
      if (amp >= 0 && amp + 1 < text.size()) {
        EXPECT_FALSE(keys.contains(text[amp + 1].toLower())) << text.toStdString();
        keys += text[amp + 1].toLower();
      }
      const std::string name = a->objectName().toStdString();
      if (name.rfind("VARTU:", 0) != 0) continue;
      // Names starting with VARTU:RPT are reports and the other VARTU: names are windows, so
      // VARTU:WNDNRPCOSTOS must end in "…" and VARTU:RPTTCO must not.
      const bool window = name.rfind("VARTU:RPT", 0) != 0;
      EXPECT_EQ(text.endsWith(QStringLiteral("…")), window) << name;
      if (window) {
        EXPECT_FALSE(windowsDone) << name << ": windows come before the reports";
      }
    }
  }
  EXPECT_EQ(main.findChild<QAction*>(QStringLiteral("quit"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  // The status says what is in use and stays when a menu tip passes over it.
  main.statusBar()->showMessage(QStringLiteral("Informe RPTTCO"));
  EXPECT_TRUE(main.findChild<QLabel*>(QStringLiteral("status"))->isVisible() || !main.isVisible());
  EXPECT_TRUE(main.statusText().contains(QStringLiteral("Usuario: ADMIN")));
  EXPECT_TRUE(main.statusText().contains(QStringLiteral("Compañía: 01 - Constructora Andina S.A.")));

  main.findChild<QAction*>(QStringLiteral("guide"))->trigger();
  QWidget* guide = waitForTopLevel("guide");
  ASSERT_NE(guide, nullptr);
  EXPECT_EQ(guide->property("anchor").toString(), QStringLiteral("programa"));
  const QString html = guideHtml(entries);
  for (const char* part : {"programa", "informe", "ventanas", "destinos", "salidas", "vista", "wndnrpcostos"})
    EXPECT_TRUE(html.contains(QStringLiteral("name=\"%1\"").arg(QLatin1String(part)))) << part;
  // A window with a part of its own is found by its procedure name in lower case, without the
  // prefix; a report leads to the part shared by reports, and the preview to its own.
  EXPECT_EQ(guideAnchor(entries, "Vartu:WndNRPcostos"), QStringLiteral("wndnrpcostos"));
  EXPECT_EQ(guideAnchor(entries, "Vartu:RptTCO"), QStringLiteral("informe"));
  EXPECT_EQ(guideAnchor(entries, "preview"), QStringLiteral("vista"));
  guide->close();
  // Qt's own dialogs speak Spanish, whatever the machine's locale.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("&Abrir"));
  EXPECT_EQ(QLocale().monthName(1), QStringLiteral("enero"));
}

TEST_F(DesktopTest, SettingsLiveInTheUsersConfigFolderUnlessTheWorkingFolderHasItsOwnAndKeepThePreviewsPlace) {
  QTemporaryDir work, config;
  const QString cwd = QDir::currentPath();
  const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QDir::setCurrent(work.path());
  const std::string user = config.path().toStdString() + "/vartu/vartu.conf";
  EXPECT_EQ(defaultSettingsFile(), user);
  EXPECT_EQ(positionsFile(user), config.path().toStdString() + "/vartu/Vartu.INI");
  std::ofstream("vartu.conf") << "[desk]\nuser=MARIA\n";
  EXPECT_EQ(defaultSettingsFile(), "vartu.conf") << "the batch host's file, read as before";
  EXPECT_EQ(loadSettings(defaultSettingsFile()).user, "MARIA");
  QDir::setCurrent(cwd);
  qputenv("XDG_CONFIG_HOME", xdg);

  // The preview comes back at the size the user left it.
  setSettingsFile(user);
  PreviewRequest r{threePages(fixture.dir()), false, true, 0, "Vartu:RptTCO"};
  auto* first = new PreviewWindow(r, {});
  EXPECT_FALSE(first->remembered());
  first->show();
  first->setGeometry(QRect(40, 50, 640, 480));
  first->setZoom(150);
  first->setFacing(true);
  first->findChild<QAction*>(QStringLiteral("close"))->trigger();
  QApplication::processEvents();
  // Its zoom and its one or two pages too; it does not open maximised then.
  PreviewWindow again(r, {});
  EXPECT_TRUE(again.remembered());
  EXPECT_EQ(again.size(), QSize(640, 480));
  EXPECT_EQ(again.zoom(), 150);
  EXPECT_TRUE(again.facing());
  setSettingsFile({});

  // The moves that lead nowhere are off; both fits have an icon and a tip.
  PreviewWindow nav(r, {});
  nav.resize(800, 600);
  nav.show();
  auto action = [&](const char* name) { return nav.findChild<QAction*>(QString::fromLatin1(name)); };
  EXPECT_FALSE(action("first")->isEnabled());
  EXPECT_FALSE(action("prev")->isEnabled());
  EXPECT_TRUE(action("last")->isEnabled());
  nav.setPage(3);
  EXPECT_TRUE(action("prev")->isEnabled());
  EXPECT_FALSE(action("next")->isEnabled());
  EXPECT_FALSE(action("last")->isEnabled());
  for (const char* fit : {"fitWidth", "fitPage"}) {
    EXPECT_FALSE(action(fit)->icon().isNull()) << fit;
    EXPECT_FALSE(action(fit)->toolTip().isEmpty()) << fit;
  }
  // Off, a move looks it: its icon drawn well fainter than when it leads on.
  auto ink = [](QAction* a, QIcon::Mode mode) {
    const QImage i = a->icon().pixmap(QSize(24, 24), mode).toImage().convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int y = 0; y < i.height(); ++y)
      for (int x = 0; x < i.width(); ++x) sum += qAlpha(i.pixel(x, y));
    return sum;
  };
  for (const char* move : {"first", "prev", "next", "last"}) {
    EXPECT_GT(ink(action(move), QIcon::Normal), 0) << move;
    EXPECT_LT(ink(action(move), QIcon::Disabled), 0.5 * ink(action(move), QIcon::Normal)) << move;
  }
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
  // The same file is read by a second reader, so a change to how the mail settings are saved has
  // to suit both.
  EXPECT_EQ(host::loadMailSettings(conf).url, "smtps://correo.ejemplo:465") << "the batch host reads the same file";
  std::ifstream in(conf);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The raw text is searched, not the loaded settings, so a key that the loader ignores would
  // still be found. The match is on any lower-case "pass", as a key or inside a value.
  EXPECT_EQ(text.find("pass"), std::string::npos);
}

// "Email" without mail settings: "Configurar el correo…" opens the settings
// with the focus on what is missing (the server, else the recipients), not
// on the database; every label of the dialog has a key of its own.
TEST_F(DesktopTest, TheMailWarningOpensTheSettingsOnTheMailSettingMissing) {
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
  services.mailDesk = std::make_shared<MailDesk>();
  main.serveMail(*services.mailDesk);
  main.show();
  for (const char* missing : {"url", "to"}) {
    SCOPED_TRACE(missing);
    if (std::string(missing) == "to") {
      DeskSettings withServer = main.settings();
      withServer.mail.url = "smtp://correo.planta";
      ASSERT_TRUE(main.applySettings(withServer));
    }
    CTX::DESTINO.set("Email");
    main.action("VARTU:RPTTCO")->trigger();
    QDialog* dest = waitForTopLevel<QDialog>("O_GETDEV");
    ASSERT_NE(dest, nullptr);
    answerNextBox("Configurar");
    QTest::mouseClick(dest->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
    QDialog* d = waitForTopLevel<QDialog>("settings");
    ASSERT_NE(d, nullptr);
    auto* field = d->findChild<QLineEdit*>(QString::fromUtf8(missing));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(waitUntil([&] { return d->focusWidget() == field; }, 5))
        << "the focus is on " << (d->focusWidget() ? d->focusWidget()->objectName().toStdString() : "nothing");
    // It takes the keys: the destination dialog waiting below it does not
    // block it (a dialog of the main window was blocked as the main window is).
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == d; }, 5));
    field->clear();
    QTest::keyClick(d->windowHandle(), Qt::Key_X);
    EXPECT_EQ(field->text(), QStringLiteral("x")) << "the keys went elsewhere";
    QString keys;
    for (auto* l : d->findChildren<QLabel*>()) {
      if (!l->buddy()) continue;
      const QKeySequence k = QKeySequence::mnemonic(l->text());
      ASSERT_FALSE(k.isEmpty()) << l->text().toStdString();
      EXPECT_FALSE(keys.contains(k.toString())) << "two labels on " << k.toString().toStdString();
      keys += k.toString() + QLatin1Char(' ');
    }
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !topLevel<QDialog>("settings"); }));
    QTest::mouseClick(dest->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return main.running() == 0; }));
  }
}

}  // namespace
}  // namespace vartu::test
