// The host's dialogs, called from a procedure's thread as the module calls
// them, answer what the host-service contracts promise.
#include <QAbstractButton>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fstream>

#include "borrowed.h"
#include "../host/fixture.h"
#include "desk_test.h"
#include "vartu/desk/dialogs.h"
#include "vartu/desk/desk_services.h"
#include "vartu/desk/messages.h"
#include "vartu/host/context.h"
#include "vartu/host/sqlite_library.h"
#include "vartu/runtime/process.h"

namespace vartu::test {
namespace {

using namespace vartu::desk;

// Test bed shared by the tests below: a data library over the fixture's path, desk services on top
// of it, and a toolkit and message service, installed for the host before each test and taken out
// again after it. The tests run a service call on a Worker thread, which waits in its dialog,
// while the test's own thread finds the window and plays the user. Results are read after join(),
// when the call has ended.
class DialogTest : public ::testing::Test {
 protected:
  // The initialisers depend on the order in which the members are declared: data needs the
  // fixture's path and services needs data. By the time the body installs them, toolkit and
  // messages are built too.
  DialogTest() : data(fixture.path()), services(borrowed(data), {}, {}) {
    installToolkit(borrowed(toolkit));
    installMessages(borrowed(messages));
    host::installData(borrowed(data));
    host::installServices(borrowed(services));
    // Proposed names and the files looked for both fall in the fixture's own folder, so what other
    // folders hold has no effect on the names expected below.
    services.setOutputFolder(fixture.dir());
    services.printers = [] { return std::vector<std::string>{"Laser-Planta"}; };
    // Application MANT and group ADM are the keys under which the security test later reads back
    // the rules it saved.
    CTX::APLICACION.set("MANT");
    CTX::GRUPO.set("ADM");
  }
  ~DialogTest() override {
    // Windows are closed first, while the toolkit and services are still installed. The uninstalls
    // then run in the reverse of the constructor's order, and all of them before the members
    // themselves are destroyed.
    closeLeftoverWindows();
    host::installServices(nullptr);
    host::installData(nullptr);
    installMessages(nullptr);
    installToolkit(nullptr);
  }
  // On the radio's indicator: a radio takes clicks on its indicator and label only.
  static void choose(QDialog* d, const char* destination) {
    auto* b = d->findChild<QRadioButton*>(QString::fromUtf8(destination));
    // Six pixels from the left edge at mid-height hits the indicator. The default position, the
    // widget's centre, can lie to the right of a short label.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
  }
  // The click is delivered before this returns, so a modal box opened by the button runs inside
  // the call: whatever is to answer that box must be set up beforehand. A missing button ends this
  // helper alone; the failure is recorded and the calling test goes on.
  void click(QDialog* d, const char* button) {
    auto* b = d->findChild<QPushButton*>(QString::fromUtf8(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Declaration order matters here: members are built from top to bottom and destroyed from bottom
  // to top, so the data library outlives the services that use it.
  DataFixture fixture;
  host::SqliteLibrary data;
  DeskServices services;
  QtToolkit toolkit;
  DeskMessages messages;
};

// Runs the dialog twice on the same context. Cancelling is told to the report by a blanked
// PROCESO; accepting leaves PROCESO as it was and writes the destination, file name, copies and
// orientation.
TEST_F(DialogTest, DestinationDialogLeavesTheChoiceInTheContextOrBlanksTheProcedureOnCancel) {
  CTX::PROCESO.set("Vartu:RptTCO");
  CTX::DESTINO.set("Archivo");
  {
    Worker w([&] { services.O_GETDEV(); });
    QDialog* d = waitForTopLevel<QDialog>("O_GETDEV");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->findChild<QRadioButton*>(QStringLiteral("Archivo"))->isChecked()) << "opens on the current choice";
    keepScreenshot(d, "destination-dialog");
    click(d, "cancel");
    ASSERT_TRUE(w.join());
  }
  EXPECT_EQ(CTX::PROCESO.trimmed(), "") << "the report reads a blank name as the cancel";

  CTX::PROCESO.set("Vartu:RptTCO");
  // Starts at 99, neither the 2 set before the call nor the 0 expected after it, so a 0 can come
  // from nowhere but the worker's reading.
  uint8_t requestAfter = 99;
  {
    Worker w([&] {
      host::globalRequest() = 2;
      services.O_GETDEV();
      requestAfter = host::globalRequest();
    });
    QDialog* d = waitForTopLevel<QDialog>("O_GETDEV");
    ASSERT_NE(d, nullptr);
    // The destination goes first because changing it can rewrite the proposed name, as the naming
    // test below shows with its .pdf ending. The name typed afterwards comes back exactly as
    // entered.
    choose(d, "Disco");
    auto* base = d->findChild<QLineEdit*>(QStringLiteral("tmpfile"));
    base->setText(QStringLiteral("/tmp/informe"));
    d->findChild<QSpinBox*>(QStringLiteral("copies"))->setValue(3);
    d->findChild<QCheckBox*>(QStringLiteral("landscape"))->setChecked(true);
    click(d, "ok");
    ASSERT_TRUE(w.join());
  }
  EXPECT_EQ(CTX::PROCESO.trimmed(), "Vartu:RptTCO");
  EXPECT_EQ(CTX::DESTINO.trimmed(), "Disco");
  EXPECT_EQ(CTX::TMPFILE.trimmed(), "/tmp/informe");
  EXPECT_EQ(CTX::NCOPIAS.whole(), 3);
  EXPECT_EQ(CTX::LANDSCAPE.whole(), 1);
  EXPECT_EQ(requestAfter, 0) << "accepting is not a cancel, whatever the request was";
}

TEST_F(DialogTest, AFileDestinationWithoutABaseNameIsNotAccepted) {
  Worker w([&] { services.O_GETDEV(); });
  QDialog* d = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(d, nullptr);
  choose(d, "MetaFile");
  // The field has to be emptied by hand, since the dialog opens with a proposed name already in
  // it.
  d->findChild<QLineEdit*>(QStringLiteral("tmpfile"))->clear();
  // Queued before the click because the click does not return while the warning is open: the timer
  // fires in the box's own event loop and accepts it. If some other window is the active modal
  // one, it does nothing.
  QTimer::singleShot(0, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  click(d, "ok");
  // Still visible means "ok" was refused. The worker is therefore still waiting, and it takes the
  // cancel below to let it end.
  EXPECT_TRUE(d->isVisible());
  click(d, "cancel");
  EXPECT_TRUE(w.join());
}

// Checks the naming helpers by themselves first, then the dialog that uses them, with the same day
// and an earlier run's file in place.
TEST_F(DialogTest, EachRunGetsANameOfItsOwnAndExistingFilesAreReplacedOnlyWhenTheUserSaysSo) {
  const int32_t day = fromQDate(QDate(2026, 12, 22));
  // The expected name is the part of the procedure after the colon in lower case, then the day as
  // year, month and day: "Vartu:RptTCO" on 22 December 2026 gives rpttco-20261222.
  const std::string base = fixture.dir() + "/rpttco-20261222";
  EXPECT_EQ(proposedBase(fixture.dir(), "Vartu:RptTCO", day), base);
  // A folder that already ends in a slash gives the same form of path, without a doubled
  // separator.
  EXPECT_EQ(proposedBase(fixture.dir() + "/", "Vartu:WndNRPcostos", day), fixture.dir() + "/wndnrpcostos-20261222");
  // Files of an earlier run of the day, whatever their destination, take the name.
  for (const char* earlier : {".syt", ".pdf", "001.wmf"}) {
    SCOPED_TRACE(earlier);
    // An empty file is enough to occupy the name. Each one is removed before the next round, so
    // the "-2" is owed to that one ending and not to a file left from the round before.
    std::FILE* f = std::fopen((base + earlier).c_str(), "w");
    std::fclose(f);
    EXPECT_EQ(proposedBase(fixture.dir(), "Vartu:RptTCO", day), base + "-2");
    std::remove((base + earlier).c_str());
  }
  // These are the files a destination would write, and so the ones to ask about before replacing:
  // the name itself for Disco, one file with an ending for Archivo (in lower case here, and still
  // recognised), two for Email, none for the printer.
  EXPECT_EQ(outputFiles("Disco", base), std::vector<std::string>{base});
  EXPECT_EQ(outputFiles("archivo", base), std::vector<std::string>{base + ".syt"});
  EXPECT_EQ(outputFiles("Email", base), (std::vector<std::string>{base + ".wsy", base + "001.wmf"}));
  EXPECT_TRUE(outputFiles("Impresora", base).empty());

  CTX::PROCESO.set("Vartu:RptTCO");
  // The day of the proposal comes from this value, so the name expected in the dialog does not
  // change with the date on which the test runs.
  GLO::FECHA.set(static_cast<double>(day));
  CTX::DESTINO.set("Archivo");
  CTX::TMPFILE.set(fixture.dir() + "/otro-informe");  // the last run's name is not carried over
  std::FILE* f = std::fopen((base + ".syt").c_str(), "w");
  std::fputs("del informe anterior\n", f);
  std::fclose(f);
  Worker w([&] { services.O_GETDEV(); });
  QDialog* d = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(d, nullptr);
  auto* name = d->findChild<QLineEdit*>(QStringLiteral("tmpfile"));
  // The .syt file written above occupies the plain name, so the dialog opens on the next one.
  EXPECT_EQ(name->text().toStdString(), base + "-2");
  choose(d, "Disco");
  EXPECT_EQ(name->text().toStdString(), base + "-2.pdf") << "the print file is a PDF";
  choose(d, "Archivo");
  // Going back to Archivo takes the .pdf off again; the endings do not pile up as the user changes
  // his mind.
  EXPECT_EQ(name->text().toStdString(), base + "-2");

  // The user types the earlier run's name: asked, and kept in the dialog on "Cancelar".
  name->setText(QString::fromStdString(base));
  QString asked;
  // The answer is arranged before the click, because the question opens and closes within it. The
  // box's text is left in asked for the checks that follow.
  answerNextBox("Cancelar", &asked);
  click(d, "ok");
  EXPECT_TRUE(asked.contains(QString::fromStdString(base + ".syt"))) << asked.toStdString();
  EXPECT_TRUE(d->isVisible());
  // A name longer than the context holds is refused, not cut.
  name->setText(QString::fromStdString(fixture.dir() + "/" + std::string(60, 'x')));
  answerNextBox("Aceptar", &asked);
  click(d, "ok");
  EXPECT_TRUE(asked.contains(QStringLiteral("60 caracteres"))) << asked.toStdString();
  EXPECT_TRUE(d->isVisible());
  // The earlier run's name once more, now with leave to replace it. The context receives the name
  // without an ending, and without the "-2" of the proposal.
  name->setText(QString::fromStdString(base));
  answerNextBox("Reemplazar");
  click(d, "ok");
  ASSERT_TRUE(w.join());
  EXPECT_EQ(CTX::TMPFILE.trimmed(), base);

  // The context counts characters, not the bytes of their encoding: a name
  // of exactly 60 letters, accented ones among them, is taken whole.
  const std::string folder = fixture.dir() + "/";
  // A folder of at most 49 bytes leaves room for at least 11 accented letters. Each takes two
  // bytes in UTF-8, so the name has 60 characters but at least 71 bytes, and a limit counted in
  // bytes would refuse or cut it.
  ASSERT_LT(folder.size(), 50u);
  std::string accented = folder;
  for (size_t i = folder.size(); i < 60; ++i) accented += "ñ";
  Worker again([&] { services.O_GETDEV(); });
  d = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(d, nullptr);
  d->findChild<QLineEdit*>(QStringLiteral("tmpfile"))->setText(QString::fromStdString(accented));
  click(d, "ok");
  ASSERT_TRUE(again.join());
  EXPECT_EQ(CTX::TMPFILE.trimmed(), accented);
}

// Every choice and button of the destination dialog answers to a key of
// its own (Alt and its underlined letter), as do the fields' labels.
TEST_F(DialogTest, TheDestinationDialogHasAnAccessKeyForEveryChoiceAndButton) {
  CTX::PROCESO.set("Vartu:RptTCO");
  CTX::DESTINO.set("Archivo");
  Worker w([&] { services.O_GETDEV(); });
  QDialog* d = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(d, nullptr);
  // Gives the letter after the first ampersand in lower case, so "&Disco" and "&disco" would count
  // as the same key. A text without an ampersand, or with one as its last character, gives a null
  // character.
  auto key = [](const QString& text) {
    const int at = text.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
  };
  QString keys;
  for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) {
    // Buttons hidden in the dialog are left out, since they take no key from the visible ones.
    if (!b->isVisibleTo(d) || b->objectName() == QLatin1String("slcfont")) continue;  // shows the font's name
    SCOPED_TRACE(b->text().toStdString());
    const QChar k = key(b->text());
    EXPECT_FALSE(k.isNull()) << "no access key";
    // The null test keeps a button without a key from failing twice, once for lacking it and again
    // as a duplicate of another that lacks it.
    EXPECT_FALSE(!k.isNull() && keys.contains(k)) << "its key is another's";
    keys += k;
  }
  // Labels are compared with the buttons' keys and with one another through the same string.
  // Unlike a button, a label may go without a key.
  for (QLabel* l : d->findChildren<QLabel*>()) {
    const QChar k = key(l->text());
    if (k.isNull()) continue;
    EXPECT_FALSE(keys.contains(k)) << l->text().toStdString();
    keys += k;
  }
  click(d, "cancel");
  ASSERT_TRUE(w.join());
}

// A name without a folder is taken in the output folder the dialog
// proposes, never in the folder the program happened to start from.
TEST_F(DialogTest, ABareBaseNameGoesIntoTheProposedOutputFolder) {
  CTX::PROCESO.set("Vartu:RptTCO");
  CTX::DESTINO.set("Archivo");
  Worker w([&] { services.O_GETDEV(); });
  QDialog* d = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(d, nullptr);
  d->findChild<QLineEdit*>(QStringLiteral("tmpfile"))->setText(QStringLiteral("prueba"));
  click(d, "ok");
  ASSERT_TRUE(w.join());
  EXPECT_EQ(CTX::TMPFILE.trimmed(), fixture.dir() + "/prueba");
}

// "Email" without mail settings is said at the destination dialog, in the
// user's words, offering the settings; once they are put right the same
// dialog takes it.
TEST_F(DialogTest, EmailWithoutMailSettingsIsSaidAtTheDialogAndOffersTheSettings) {
  // An empty answer means the settings are enough to send; otherwise the text names what is
  // lacking, here the recipient.
  EXPECT_EQ(mailProblem({"smtp://correo", "", {"jefe@planta"}, "", 60}), "");
  EXPECT_NE(mailProblem({"smtp://correo", "", {}, "", 60}).find("a quién se envía"), std::string::npos);
  CTX::PROCESO.set("Vartu:RptTCO");
  CTX::DESTINO.set("Email");
  auto desk = std::make_shared<MailDesk>();
  host::MailSettings inUse;
  int opened = 0;
  // Reads the settings afresh on each call, so what the editor below puts in inUse is seen at the
  // next "ok".
  desk->settings = [&] { return inUse; };
  // Stands in for the settings window: it fills in the server and the recipient at once, and
  // checks that it was given a window to open over.
  desk->edit = [&](QWidget* over) {
    ++opened;
    EXPECT_NE(over, nullptr);
    inUse.url = "smtp://correo.planta";
    inUse.to = {"jefe@planta"};
  };
  services.mailDesk = desk;
  Worker w([&] { services.O_GETDEV(); });
  QDialog* d = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(d, nullptr);
  QString said;
  // Choosing "Configurar" runs the editor inside the click, so opened is already 1 when the click
  // returns. The settings being right does not accept the dialog by itself; that takes the second
  // "ok".
  answerNextBox("Configurar", &said);
  click(d, "ok");
  EXPECT_TRUE(said.startsWith(QStringLiteral("Para enviar el informe por correo falta indicar el servidor de correo y "
                                             "a quién se envía")))
      << said.toStdString();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(d->isVisible()) << "the dialog waits for the settings";
  click(d, "ok");
  ASSERT_TRUE(w.join());
  EXPECT_EQ(CTX::DESTINO.trimmed(), "Email");
  EXPECT_FALSE(CTX::PROCESO.trimmed().empty());

  // Services that cannot open the settings only say so; "Volver" keeps the dialog.
  services.mailDesk = nullptr;
  // No destination is chosen this time: the context still holds the "Email" accepted above, and
  // the dialog opens on it.
  Worker again([&] { services.O_GETDEV(); });
  d = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(d, nullptr);
  answerNextBox("Volver", &said);
  click(d, "ok");
  EXPECT_TRUE(said.startsWith(QStringLiteral("Para enviar el informe por correo"))) << said.toStdString();
  EXPECT_TRUE(d->isVisible());
  click(d, "cancel");
  ASSERT_TRUE(again.join());
  EXPECT_TRUE(CTX::PROCESO.trimmed().empty()) << "a cancel";
}

// The save dialog of "Examinar…" opens in the proposed folder with the
// proposed name filled in; its list gives sizes and dates in Spanish
// (Qt's own list writes them in the machine's language), whole; and so do
// the file dialogs Qt opens by itself (the print dialog's file name).
TEST_F(DialogTest, TheFileDialogOpensOnTheProposedNameWithSpanishSizesAndDates) {
  const std::string earlier = fixture.dir() + "/anterior.syt";
  // 1500 bytes are 1500 / 1024 = 1.46 KiB, which the list must show with a decimal comma. The
  // temporary stream closes at the end of the statement, before the file's date is set; a later
  // write would change that date.
  std::ofstream(earlier) << std::string(1500, 'x');
  std::filesystem::create_directory(fixture.dir() + "/meses");
  const QDateTime christmas(QDate(2024, 12, 25), QTime(10, 30));
  {
    QFile f(QString::fromStdString(earlier));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(christmas, QFileDevice::FileModificationTime));
  }
  // The file's row in a dialog's list, which fills in as the files are read.
  auto rowOf = [](QTreeView* view, const char* name) {
    QModelIndex row;
    waitUntil([&] {
      // Looks through the rows under the view's root and stops at the first match. With no view,
      // or if the name does not turn up in the time allowed, the index returned is invalid and the
      // callers must test it.
      for (int r = 0; view && r < view->model()->rowCount(view->rootIndex()) && !row.isValid(); ++r)
        if (view->model()->index(r, 0, view->rootIndex()).data().toString() == QLatin1String(name))
          row = view->model()->index(r, 0, view->rootIndex());
      return row.isValid();
    });
    return row;
  };
  auto earlierRow = [&](QTreeView* view) { return rowOf(view, "anterior.syt"); };
  CTX::PROCESO.set("Vartu:RptTCO");
  CTX::DESTINO.set("Archivo");
  Worker w([&] { services.O_GETDEV(); });
  QDialog* d = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(d, nullptr);
  const QString proposed = d->findChild<QLineEdit*>(QStringLiteral("tmpfile"))->text();
  QString shown, folder, size, date, heading, kind;
  int width = 0, sizeRoom = 0, dateRoom = 0, sizeWidth = 0, dateWidth = 0;
  // The file dialog runs its own event loop inside the click on "browse", so a timer started
  // beforehand has to do the reading. It copies what it finds into the locals above, which are
  // checked once the click has returned.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // Until the file dialog is up and visible this round does nothing, and the timer tries again
    // 20 milliseconds later.
    if (!chooser || !chooser->isVisible()) return;
    poll->deleteLater();
    QApplication::processEvents();
    if (auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) shown = name->text();
    folder = chooser->directory().absolutePath();
    width = chooser->width();
    auto* view = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
    const QModelIndex row = earlierRow(view);
    // Without the row the texts stay empty and the comparisons after the click fail, but the
    // dialog is still closed.
    if (row.isValid()) {
      QApplication::processEvents();
      // In Qt's file model column 0 is the name, 1 the size, 2 the kind and 3 the date of the last
      // change.
      heading = view->model()->headerData(3, Qt::Horizontal).toString();
      size = row.siblingAtColumn(1).data().toString();
      date = row.siblingAtColumn(3).data().toString();
      const QModelIndex meses = rowOf(view, "meses");
      // The substitute text tells a folder that was not listed from one listed with an empty kind.
      kind = meses.isValid() ? meses.siblingAtColumn(2).data().toString() : QStringLiteral("(sin fila)");
      // Column widths are set against the width of the text in the view's own font: a column no
      // wider than its text would show it shortened.
      sizeRoom = view->columnWidth(1);
      dateRoom = view->columnWidth(3);
      sizeWidth = view->fontMetrics().horizontalAdvance(size);
      dateWidth = view->fontMetrics().horizontalAdvance(date);
      keepScreenshot(chooser, "file-dialog");
    }
    // Reached whether or not the row was found, since the click on "browse" returns only when this
    // dialog has closed.
    chooser->reject();
  });
  poll->start(20);
  click(d, "browse");
  EXPECT_EQ(shown, QFileInfo(proposed).fileName());
  EXPECT_EQ(folder, QFileInfo(proposed).absolutePath());
  EXPECT_GE(width, 760) << "room for sizes and dates";
  EXPECT_EQ(heading, QStringLiteral("Última modificación")) << "Qt's own texts in Spanish (qt6-translations-l10n)";
  EXPECT_EQ(date, QStringLiteral("25/12/24 10:30"));
  EXPECT_EQ(size, QStringLiteral("1,46 KiB"));
  EXPECT_EQ(kind, QStringLiteral("Carpeta")) << "a folder's kind";
  EXPECT_GT(dateRoom, dateWidth) << "the date whole";
  EXPECT_GT(sizeRoom, sizeWidth) << "the size whole";
  click(d, "cancel");
  ASSERT_TRUE(w.join());

  QString qtsOwn;
  // Same reading by timer, for a dialog opened through Qt's static function. The option against
  // native dialogs is needed: the system's own would have no tree view to look into.
  auto* again = new QTimer;
  QObject::connect(again, &QTimer::timeout, again, [&, again] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!chooser || !chooser->isVisible()) return;
    again->deleteLater();
    const QModelIndex row = earlierRow(chooser->findChild<QTreeView*>(QStringLiteral("treeView")));
    if (row.isValid()) qtsOwn = row.siblingAtColumn(3).data().toString();
    chooser->reject();
  });
  again->start(20);
  QFileDialog::getSaveFileName(nullptr, QStringLiteral("Imprimir en un archivo"), QString::fromStdString(fixture.dir()),
                               {}, nullptr, QFileDialog::DontUseNativeDialog);
  EXPECT_EQ(qtsOwn, QStringLiteral("25/12/24 10:30")) << "a dialog Qt opens by itself";
}

// Dates travel as day numbers, in which 4 is 1 January 1801 and each day adds one. Choosing 31
// December from the 25th therefore answers six more.
TEST_F(DialogTest, CalendarAnswersTheChosenDayOrTheDateItWasGiven) {
  const int32_t christmas = fromQDate(QDate(2024, 12, 25));
  EXPECT_EQ(toQDate(4), QDate(1801, 1, 1));
  int32_t answer = 0;
  {
    Worker w([&] { answer = services.O_CALENDAR(christmas); });
    QDialog* d = waitForTopLevel<QDialog>("O_CALENDAR");
    ASSERT_NE(d, nullptr);
    auto* cal = d->findChild<QCalendarWidget*>(QStringLiteral("calendar"));
    EXPECT_EQ(cal->selectedDate(), QDate(2024, 12, 25));
    cal->setSelectedDate(QDate(2024, 12, 31));
    click(d, "ok");
    ASSERT_TRUE(w.join());
  }
  EXPECT_EQ(answer, christmas + 6);
  {
    Worker w([&] { answer = services.O_CALENDAR(christmas); });
    QDialog* d = waitForTopLevel<QDialog>("O_CALENDAR");
    ASSERT_NE(d, nullptr);
    // The selection is moved before cancelling, so that getting the original date back shows the
    // choice was dropped and not merely that nothing was changed.
    d->findChild<QCalendarWidget*>(QStringLiteral("calendar"))->setSelectedDate(QDate(2025, 1, 1));
    click(d, "cancel");
    ASSERT_TRUE(w.join());
  }
  EXPECT_EQ(answer, christmas);
}

// Request 4 opens the list to choose from and request 6 to look at. The response is 1 when a
// record was taken and 2 when the dialog was cancelled.
TEST_F(DialogTest, EquipmentLookupSelectsWithRequestFourAndOnlyViewsWithSix) {
  std::string chosen;
  int response = 0;
  {
    Worker w([&] {
      host::globalRequest() = 4;
      // The machine number already in the record buffer decides where the list opens: 150 is the
      // second of three, hence row 1 counting from zero.
      MAQ::NRO_MAQUINA.set("150");  // the browse starts on the caller's value
      services.SLCMAQ();
      response = host::globalResponse();
      // The buffer is copied on the worker's thread as soon as the call returns, number and
      // description joined by a bar for a single comparison.
      chosen = MAQ::NRO_MAQUINA.str() + "|" + MAQ::DESCRIPCION.str();
    });
    QDialog* d = waitForTopLevel<QDialog>("browse");
    ASSERT_NE(d, nullptr);
    auto* rows = d->findChild<QTableView*>(QStringLiteral("rows"));
    EXPECT_EQ(rows->model()->rowCount(), 3);
    EXPECT_EQ(rows->currentIndex().row(), 1);
    keepScreenshot(d, "equipment-lookup");
    // The arrows typed in the search move the list; the search keeps the focus.
    auto* search = d->findChild<QLineEdit*>(QStringLiteral("search"));
    QTest::keyClick(search, Qt::Key_Up);
    EXPECT_EQ(rows->currentIndex().row(), 0);
    // One step up has led to row 0, so two steps down are needed to reach row 2, the last.
    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_EQ(rows->currentIndex().row(), 2);
    QTest::keyClicks(search, QStringLiteral("cargador"));
    EXPECT_EQ(rows->model()->rowCount(), 1) << "the search narrows the rows";
    // With a single row left the arrow has nowhere else to go, and Return accepts that row without
    // any button being pressed.
    QTest::keyClick(search, Qt::Key_Up);
    QTest::keyClick(search, Qt::Key_Return);  // takes the highlighted row
    ASSERT_TRUE(w.join());
  }
  EXPECT_EQ(response, 1);
  EXPECT_EQ(chosen, "200|Cargador Komatsu WA200") << "the chosen record stands in the buffer";

  {
    Worker w([&] {
      host::globalRequest() = 6;
      services.SLCMAQ();
      response = host::globalResponse();
    });
    QDialog* d = waitForTopLevel<QDialog>("browse");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("ok")), nullptr) << "nothing to select in view-only mode";
    // Item views receive the mouse on their viewport. A double click must take nothing here: the
    // dialog is still there to be cancelled, and the response is the 2 of a cancel.
    QTest::mouseDClick(d->findChild<QTableView*>(QStringLiteral("rows"))->viewport(), Qt::LeftButton);
    click(d, "cancel");
    ASSERT_TRUE(w.join());
  }
  EXPECT_EQ(response, 2);
}

TEST_F(DialogTest, SecurityEditorWritesTheRulesTheWindowReadsNextTime) {
  CTX::PROCESO.set("Vartu:WndNRPcostos");
  // Control names may arrive padded with blanks. The second row shows "?Close" without them, and
  // it is under the trimmed name that its rule is read back.
  Worker w([&] { services.CTX045({"?glo:fecha_d", "?Close                  "}, {}); });
  QDialog* d = waitForTopLevel<QDialog>("CTX045");
  ASSERT_NE(d, nullptr);
  auto* table = d->findChild<QTableWidget*>(QStringLiteral("rules"));
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("?Close"));
  // Row 1 is "?Close"; column 1 holds when the rule applies and column 2 what it does. Read back
  // together they give "1D", while the row left untouched gives two blanks.
  static_cast<QComboBox*>(table->cellWidget(1, 1))->setCurrentIndex(1);  // "1": always
  static_cast<QComboBox*>(table->cellWidget(1, 2))->setCurrentIndex(0);  // "D": disable
  keepScreenshot(d, "control-security");
  click(d, "ok");
  ASSERT_TRUE(w.join());
  EXPECT_EQ(services.LEERSPR("MANT", "Vartu:WndNRPcostos"), "1");
  EXPECT_EQ(services.LEERSCC("MANT", "Vartu:WndNRPcostos", "?Close", "ADM", std::nullopt), "1D");
  EXPECT_EQ(services.LEERSCC("MANT", "Vartu:WndNRPcostos", "?glo:fecha_d", "ADM", std::nullopt), "  ");
}

TEST_F(DialogTest, ReferenceCardShowsTheProcedureItWasCalledFor) {
  // A services object of its own, with one registered entry. The entry's name is in capitals and
  // the call's is not, so finding the title shows that case does not count. Declared before the
  // worker, it outlives the thread that uses it.
  DeskServices withEntries(borrowed(data), {}, {{"VARTU:RPTTCO", "Tabla de Combustibles", "Tablas de referencia", VARTU_ENTRY_PROC, nullptr}});
  Worker w([&] { withEntries.O_TRAERTF("Vartu_RptTCO", "MANT", "Vartu", "Vartu:RptTCO"); });
  QDialog* d = waitForTopLevel<QDialog>("O_TRAERTF");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("card"))->text(), QStringLiteral("Vartu_RptTCO"));
  EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Tabla de Combustibles"));
  d->reject();
  EXPECT_TRUE(w.join());
}

// Covers both ways to a box: through the installed message service from a worker's thread, and
// built directly on the test's thread without being shown.
TEST_F(DialogTest, MessageBoxesKeepTheSystemsTextsCaptionsIconsAndButtons) {
  unsigned answer = 0;
  {
    Worker w([&] {
      answer = vartu::messages()->message("Define Seguridad en Vartu| para el Procedimiento :| ? Vartu:WinInfDTRV",
                                  "VARTU VERSION 5.1", Icon::Exclamation, Button::Yes | Button::Cancel, Button::Yes);
    });
    auto* box = waitForTopLevel<QMessageBox>("message");
    ASSERT_NE(box, nullptr);
    // Each bar in the text becomes a line break; the blanks after it are kept.
    EXPECT_EQ(box->text(), QStringLiteral("Define Seguridad en Vartu\n para el Procedimiento :\n ? Vartu:WinInfDTRV"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("VARTU VERSION 5.1"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    ASSERT_EQ(box->buttons().size(), 2);
    QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    ASSERT_TRUE(w.join());
  }
  EXPECT_EQ(answer, Button::Cancel);
  {
    Worker w([&] {
      answer = vartu::messages()->message("Defina Ubicacion del Logo", "Revise", Icon::Hand, Button::Ok, Button::Ok);
    });
    auto* box = waitForTopLevel<QMessageBox>("message");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("Aceptar"));
    // Qt treats the only button of a message box as its escape button, so closing the window
    // counts as pressing it and the caller gets Ok.
    box->close();  // the close box answers as its only button
    ASSERT_TRUE(w.join());
  }
  EXPECT_EQ(answer, Button::Ok);
  // The runtime's stop message: end the application or go on.
  QMessageBox* stop = messageBox(nullptr, "SELECT rechazado", "Vartu:RptTCO", Icon::Hand, Button::Abort | Button::Cancel,
                                 Button::Cancel);
  EXPECT_EQ(stop->button(QMessageBox::Abort)->text(), QStringLiteral("Terminar la aplicación"));
  EXPECT_EQ(stop->button(QMessageBox::Cancel)->text(), QStringLiteral("Continuar"));
  EXPECT_EQ(stop->defaultButton(), stop->button(QMessageBox::Cancel));
  // The box was built without a parent, so no other widget will delete it.
  delete stop;
}

// A test that fails while a thread waits in its dialog (an ASSERT returns
// at once) leaves neither the dialog nor the thread behind: the dialog is
// cancelled as its user would, the thread ends, and the next test starts
// on a clear screen instead of finding it there.
TEST_F(DialogTest, ADialogAFailedTestLeftIsCancelledAndItsThreadJoined) {
  CTX::PROCESO.set("Vartu:RptTCO");
  // The clock covers the whole block, including the worker's destruction, so a thread that ends
  // only after a long wait fails the last check.
  const auto begun = std::chrono::steady_clock::now();
  {
    // There is no join() here on purpose: leaving the block destroys the worker while its thread
    // still waits in the dialog, and that alone must cancel the one and end the other.
    Worker w([&] { services.O_GETDEV(); });
    ASSERT_NE(waitForTopLevel<QDialog>("O_GETDEV"), nullptr);
  }  // here the test would have failed
  EXPECT_EQ(topLevel<QDialog>("O_GETDEV"), nullptr) << "left on the screen";
  // O_GETDEV blanks this name on a cancel, so the blank shows that the call ran to its end and
  // that the window was not just taken off the screen.
  EXPECT_EQ(CTX::PROCESO.trimmed(), "") << "cancelled, as its user would";
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
}

}  // namespace
}  // namespace vartu::test
