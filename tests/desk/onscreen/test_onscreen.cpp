// The desktop under a real X server with a window manager (see run.sh):
// windows come back exactly where the user left them with their frames,
// the window a user opens gets the focus, and the main window and the
// preview keep their places from one start to the next.
#include <dlfcn.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <QGuiApplication>
#include <QHeaderView>
#include <QTreeWidget>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QRadioButton>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <gtest/gtest.h>

#include "borrowed.h"
#include "../../host/fixture.h"
#include "../desk_test.h"
#include "vartu/desk/desk.h"
#include "vartu/desk/desk_services.h"
#include "vartu/desk/messages.h"
#include "vartu/desk/preview.h"
#include "vartu/host/context.h"
#include "vartu/host/sqlite_library.h"
#include "vartu/runtime/ini.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/preview.h"
#include "vartu/runtime/errors.h"

namespace vartu::test {
namespace {

using namespace vartu::desk;



// Whether the window manager has put its frame round the X window: it says
// so in _NET_FRAME_EXTENTS, read here from the server each time. Qt's own
// frame margins will not do: it reads them once after a ConfigureNotify and
// keeps them, so margins read while the frame was still being made stay
// zero until the next one, which a dialog left alone never gets.
xcb_connection_t* xcb() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(r);
  return a;
}
bool hasFrame(QWidget* w) {
  xcb_connection_t* c = xcb();
  if (!c || !w->windowHandle()) return false;
  static const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, static_cast<xcb_window_t>(w->windowHandle()->winId()), extents, XCB_ATOM_CARDINAL, 0, 4),
      nullptr);
  bool framed = false;
  if (r && r->format == 32 && xcb_get_property_value_length(r) == 16) {
    auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    framed = v[0] + v[1] + v[2] + v[3] > 0;
  }
  free(r);
  return framed;
}

// Asks the window manager to activate the window as a click on it would
// (_NET_ACTIVE_WINDOW from the user). QWidget::activateWindow() will not do
// for a window whose transient child has the focus: Qt counts it active
// already and asks nothing.
void activateAsTheUser(QWidget* w) {
  xcb_connection_t* c = xcb();
  if (!c) return;
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = static_cast<xcb_window_t>(w->winId());
  e.type = atom(c, "_NET_ACTIVE_WINDOW");
  e.data.data32[0] = 2;  // source: the user
  e.data.data32[1] = XCB_CURRENT_TIME;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(c);
}

// A window is really there once the window manager has framed and shown it.
bool framed(QWidget* w) {
  return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed() && hasFrame(w);
}

// The window manager's stacking order, bottom first (its own list on the root window).
std::vector<WId> stacking() {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
  if (!xprop.waitForFinished(10000)) return {};
  const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
  std::vector<WId> ids;
  for (const QString& part : out.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
    ids.push_back(static_cast<WId>(part.trimmed().toULongLong(nullptr, 16)));
  return ids;
}
// Whether the window manager shows `over` above `under`.
bool above(QWidget* over, QWidget* under) {
  const std::vector<WId> ids = stacking();
  auto at = [&](QWidget* w) { return std::find(ids.begin(), ids.end(), w->winId()) - ids.begin(); };
  return at(over) < static_cast<long>(ids.size()) && at(under) < at(over);
}

class OnScreenTest : public ::testing::Test {
 protected:
  OnScreenTest() : data(fixture.path()), entries(moduleEntries()), services(borrowed(data), {}, entries) {
    installToolkit(borrowed(qt));
    installMessages(borrowed(messages));
    installPreviews(borrowed(preview));
    host::installData(borrowed(data));
    host::installServices(borrowed(services));
    services.printers = [] { return std::vector<std::string>{}; };
    services.setOutputFolder(fixture.dir());
    settings.database = fixture.path();
    applyContext(settings, data);
    hostIni().Init(fixture.dir() + "/Vartu.INI");
    initModuleOnce(entries);
  }
  ~OnScreenTest() override {
    // What a failed test left open goes before what its threads use.
    closeLeftoverWindows();
    worker.reset();
    host::installServices(nullptr);
    host::installData(nullptr);
    installPreviews(nullptr);
    installMessages(nullptr);
    installToolkit(nullptr);
  }
  const VartuEntry* entry(const char* name) {
    for (const VartuEntry& e : entries)
      if (std::string(e.name) == name) return &e;
    return nullptr;
  }
  // Calls the window's entry point on its own thread and answers its
  // widget once the window manager shows it; long waits, for slow machines.
  QWidget* open(const VartuEntry& e, const char* procedure) {
    auto fn = reinterpret_cast<void (*)()>(e.function);
    worker = std::make_unique<Worker>([fn] { fn(); });
    // Only a window its procedure still shows: the last one's may not have
    // left the screen yet.
    auto shown = [&]() -> QWidget* {
      for (QWidget* w : qt.windows())
        if (w->objectName() == QLatin1String(procedure) && framed(w)) return w;
      return nullptr;
    };
    waitUntil([&] { return shown() != nullptr; }, 60);
    return shown();
  }
  bool closeAndJoin(QWidget* win) {
    win->close();
    return worker->join(60);
  }

  DataFixture fixture;
  host::SqliteLibrary data;
  std::vector<VartuEntry> entries;
  DeskServices services;
  QtToolkit qt;
  DeskMessages messages;
  DeskPreview preview;
  DeskSettings settings;
  std::unique_ptr<Worker> worker;
};

TEST_F(OnScreenTest, AParameterWindowComesBackExactlyWhereItWasAndHasTheFocus) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  const VartuEntry* e = entry("VARTU:WNDNRPVENC");
  ASSERT_NE(e, nullptr);
  QWidget* win = open(*e, "Vartu:WndNRPvenc");
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == win; }, 30)) << "the window opened gets the focus";
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((win->frameGeometry().center() - screen.center()).manhattanLength(), 40) << "centred, frame and all";
  // The user puts it somewhere; it comes back there, open after open.
  const QPoint put = screen.topLeft() + QPoint(120, 200);
  win->move(put);
  ASSERT_TRUE(waitUntil([&] { return win->frameGeometry().topLeft() == put; }, 30));
  const QRect left = win->frameGeometry();
  ASSERT_TRUE(closeAndJoin(win));
  // Places are kept in dialog units: the first open puts the window on
  // their grid, within a pixel of where it was left; from then on it comes
  // back to the same pixel, open after open.
  QRect frame, client;
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE(round);
    win = open(*e, "Vartu:WndNRPvenc");
    ASSERT_NE(win, nullptr);
    if (round == 1) {
      ASSERT_TRUE(waitUntil([&] { return (win->frameGeometry().topLeft() - left.topLeft()).manhattanLength() <= 2; }, 10))
          << "frame at " << win->frameGeometry().x() << "," << win->frameGeometry().y() << ", left at " << left.x()
          << "," << left.y();
      frame = win->frameGeometry();
      client = win->geometry();
    } else {
      EXPECT_TRUE(waitUntil([&] { return win->frameGeometry() == frame; }, 10))
          << "frame at " << win->frameGeometry().y() << ", was " << frame.y();
      EXPECT_EQ(win->geometry(), client);
    }
    ASSERT_TRUE(closeAndJoin(win));
  }
}

// A Tab after typing a date moves on, and the window's redisplay of the
// date it took leaves the focus where the Tab put it: the next thing typed
// goes where the user is, not back into the date.
TEST_F(OnScreenTest, ATabAfterTypingMovesOnAndAltCOpensTheCalendarOfTheDateInUse) {
  const VartuEntry* e = entry("VARTU:WNDNRPCOSTOS");
  ASSERT_NE(e, nullptr);
  QWidget* win = open(*e, "Vartu:WndNRPcostos");
  ASSERT_NE(win, nullptr);
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == win; }, 30));
  auto* desde = win->findChild<QLineEdit*>(QStringLiteral("?GLO:FECHA_D"));
  ASSERT_NE(desde, nullptr);
  desde->setFocus();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == desde; }, 10));
  QTest::keyClicks(desde, QStringLiteral("01.01.26"));
  QTest::keyClick(desde, Qt::Key_Tab);
  QWidget* next = QApplication::focusWidget();
  ASSERT_NE(next, desde);
  EXPECT_FALSE(waitUntil([&] { return QApplication::focusWidget() == desde; }, 2)) << "the redisplay took the focus back";
  EXPECT_EQ(QApplication::focusWidget(), next);
  EXPECT_EQ(desde->text(), QStringLiteral("01.01.26"));
  // Two dates, two calendars: Alt+C opens the one of the date in use, and
  // what it answers lands there.
  auto* hasta = win->findChild<QLineEdit*>(QStringLiteral("?GLO:FECHA_H"));
  ASSERT_NE(hasta, nullptr);
  hasta->setFocus();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == hasta; }, 10));
  QTest::keyClick(hasta, Qt::Key_C, Qt::AltModifier);
  QDialog* calendar = nullptr;
  ASSERT_TRUE(waitUntil([&] { return framed(calendar = topLevel<QDialog>("O_CALENDAR")); }, 30)) << "Alt+C opened no calendar";
  calendar->accept();
  EXPECT_TRUE(waitUntil([&] { return !hasta->text().trimmed().isEmpty(); }, 30));
  EXPECT_EQ(desde->text(), QStringLiteral("01.01.26"));
  ASSERT_TRUE(closeAndJoin(win));
}

TEST_F(OnScreenTest, AReportRunsFromTheKeyboardAloneToItsPreviewAndBack) {
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
  main.show();
  ASSERT_TRUE(waitUntil([&] { return framed(&main) && QApplication::activeWindow() == &main; }, 60));
  main.action("VARTU:RPTTCO")->trigger();
  QDialog* dest = nullptr;
  ASSERT_TRUE(waitUntil([&] { return framed(dest = topLevel<QDialog>("O_GETDEV")) && QApplication::activeWindow() == dest; }, 60))
      << "the destination dialog has the focus";
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dest, Qt::Key_Return);  // "Aceptar"
  PreviewWindow* pv = nullptr;
  // The preview opens with its first page while the run goes on; the run's
  // end hides the progress window and gives the preview the keyboard.
  ASSERT_TRUE(waitUntil([&] {
    return framed(pv = topLevel<PreviewWindow>("preview")) && !pv->running() && QApplication::activeWindow() == pv;
  }, 60));
  EXPECT_TRUE(pv->isMaximized());
  EXPECT_EQ(topLevel("Vartu:RptTCO"), nullptr) << "no progress window over the report";
  waitUntil([] { return false; }, 0.6);  // an Escape as it came would be meant for the window before it
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : pv, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return main.running() == 0; }, 60));
  EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &main; }, 30)) << "the focus goes back";
}

// While a run goes on, its preview opens with the pages made so far under
// the progress window, which keeps the keyboard: the Escape a user presses
// to stop the run reaches it, whatever the window manager did with the
// window that came last, and the run publishes nothing.
TEST_F(OnScreenTest, TheProgressWindowKeepsTheKeyboardOverTheRunsFirstPages) {
  // Long enough on a fast machine that the Escape lands well before the last
  // rows (400,000 rows were done within the moments this test waits).
  fixture.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) "
               "INSERT INTO TCO (COMB, DESCRIP, V_GALON) SELECT 'X' || i, 'Prueba', i FROM n");
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
  main.show();
  ASSERT_TRUE(waitUntil([&] { return framed(&main) && QApplication::activeWindow() == &main; }, 60));
  main.action("VARTU:RPTTCO")->trigger();
  QDialog* dest = nullptr;
  ASSERT_TRUE(waitUntil([&] { return framed(dest = topLevel<QDialog>("O_GETDEV")); }, 60));
  auto* archivo = dest->findChild<QRadioButton*>(QStringLiteral("Archivo"));
  ASSERT_NE(archivo, nullptr);
  archivo->setChecked(true);
  const std::string base = dest->findChild<QLineEdit*>(QStringLiteral("tmpfile"))->text().toStdString();
  QTest::mouseClick(dest->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  PreviewWindow* pv = nullptr;
  ASSERT_TRUE(waitUntil([&] { return framed(pv = topLevel<PreviewWindow>("preview")) && pv->running(); }, 60))
      << "no preview while the run went on";
  QWidget* progress = topLevel("Vartu:RptTCO");
  ASSERT_NE(progress, nullptr);
  // The window manager has had its say once the preview has been framed a moment.
  waitUntil([] { return false; }, 0.3);
  ASSERT_TRUE(pv->running()) << "the run ended too soon to tell";
  EXPECT_EQ(QApplication::activeWindow(), progress) << "the pages took the keyboard from the progress window";
  QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
  ASSERT_NE(keys, nullptr);
  QTest::keyClick(keys, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return main.running() == 0 || (topLevel<PreviewWindow>("preview") && !topLevel<PreviewWindow>("preview")->running()); }, 60));
  EXPECT_FALSE(std::filesystem::exists(base + ".syt")) << "the run went on to publish its export";
  if (PreviewWindow* left = topLevel<PreviewWindow>("preview")) left->close();
  EXPECT_TRUE(waitUntil([&] { return main.running() == 0; }, 60));
}

// A parameter window belongs to the main window: a click on the main
// window (here: activating it) leaves the parameter window in front.
TEST_F(OnScreenTest, AParameterWindowStaysAboveTheMainWindow) {
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
  main.show();
  ASSERT_TRUE(waitUntil([&] { return framed(&main) && QApplication::activeWindow() == &main; }, 60));
  main.action("VARTU:WNDNRPVENC")->trigger();
  QWidget* win = nullptr;
  ASSERT_TRUE(waitUntil([&] { return framed(win = topLevel("Vartu:WndNRPvenc")) && QApplication::activeWindow() == win; }, 60));
  ASSERT_TRUE(waitUntil([&] { return above(win, &main); }, 10));
  activateAsTheUser(&main);
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &main; }, 30));
  EXPECT_FALSE(waitUntil([&] { return !above(win, &main); }, 1)) << "the main window went over its parameter window";
  win->close();
  EXPECT_TRUE(waitUntil([&] { return main.running() == 0; }, 60));
}

TEST_F(OnScreenTest, TheMainWindowShowsItsWholeMenuBarAndKeepsItsPlace) {
  std::string conf = fixture.dir() + "/vartu.conf";
  QRect placed;
  {
    MainWindow main(entries, conf, settings, &data);
    main.show();
    ASSERT_TRUE(waitUntil([&] { return framed(&main); }, 60));
    EXPECT_GE(main.width(), main.menuBar()->sizeHint().width()) << "no menu hides behind »";
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &main; }, 30));
    main.setGeometry(QRect(main.geometry().topLeft() + QPoint(30, 40), main.size() + QSize(60, 50)));
    ASSERT_TRUE(waitUntil([&] { return main.geometry().size() == placed.size() || (placed = main.geometry(), false); }, 10));
    main.close();
  }
  MainWindow again(entries, conf, settings, &data);
  again.show();
  ASSERT_TRUE(waitUntil([&] { return framed(&again); }, 60));
  EXPECT_TRUE(waitUntil([&] { return again.geometry() == placed; }, 10))
      << again.geometry().x() << "," << again.geometry().y() << " " << again.width() << "x" << again.height();
  again.close();
}

// With the demo's eight classifications the rows just fill the list: no
// scroll bar down, and "Hasta" ends at the view's edge with nothing of the
// next column beside it (the room of a bar that was not there showed it).
TEST_F(OnScreenTest, TheClassificationListEndsAtHastaWithTheRowsItHolds) {
  for (auto [code, name] : {std::pair{"02", "Area"}, {"03", "Ccosto"}, {"04", "Depto"}, {"05", "Seccion"},
                            {"06", "Ubicacion"}})
    fixture.exec(std::string("INSERT INTO TRC VALUES ('01', '") + code + "'); INSERT INTO DTR VALUES ('" + code +
                 "', '" + name + "', 0, '" + name + "')");
  const VartuEntry* e = entry("VARTU:WINCLAMAQ");
  ASSERT_NE(e, nullptr);
  QWidget* win = open(*e, "Vartu:WinClaMAQ");
  ASSERT_NE(win, nullptr);
  auto* list = win->findChild<QTreeWidget*>(QStringLiteral("?List"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->topLevelItemCount(), 8);
  QHeaderView* header = list->header();
  EXPECT_TRUE(waitUntil([&] { return header->sectionViewportPosition(4) + header->sectionSize(4) == list->viewport()->width(); }, 5))
      << "Hasta ends at " << header->sectionViewportPosition(4) + header->sectionSize(4) << ", the view at "
      << list->viewport()->width();
  EXPECT_GE(header->sectionViewportPosition(5), list->viewport()->width());
  ASSERT_TRUE(closeAndJoin(win));
}

// The mail settings offered by the destination dialog of a parameter
// window's report take the user's keys: a dialog of the main window stood
// there with the focus left on the main window, under the destination
// dialog that kept every window of the main window from the user.
TEST_F(OnScreenTest, TheMailSettingsAReportOfAParameterWindowOffersTakeTheKeys) {
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
  services.mailDesk = std::make_shared<MailDesk>();
  main.serveMail(*services.mailDesk);
  main.show();
  ASSERT_TRUE(waitUntil([&] { return framed(&main) && QApplication::activeWindow() == &main; }, 60));
  CTX::DESTINO.set("Email");
  main.action("VARTU:WNDNRPCOSTOS")->trigger();
  QWidget* win = nullptr;
  ASSERT_TRUE(waitUntil([&] { return framed(win = topLevel("Vartu:WndNRPcostos")); }, 60));
  QTest::mouseClick(win->findChild<QPushButton*>(QStringLiteral("?Button2")), Qt::LeftButton);
  QDialog* dest = nullptr;
  ASSERT_TRUE(waitUntil([&] { return framed(dest = topLevel<QDialog>("O_GETDEV")); }, 60));
  answerNextBox("Configurar");
  QTest::mouseClick(dest->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  QDialog* d = nullptr;
  ASSERT_TRUE(waitUntil([&] { return framed(d = topLevel<QDialog>("settings")); }, 30));
  auto* url = d->findChild<QLineEdit*>(QStringLiteral("url"));
  ASSERT_NE(url, nullptr);
  EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == d && QApplication::focusWidget() == url; }, 30))
      << "the keys go to " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nobody");
  for (Qt::Key k : {Qt::Key_X, Qt::Key_Y, Qt::Key_Z}) QTest::keyClick(d->windowHandle(), k);
  EXPECT_EQ(url->text(), QStringLiteral("xyz"));
  QTest::keyClick(d->windowHandle(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !topLevel<QDialog>("settings"); }, 30));
  EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == dest; }, 30)) << "back to the destination dialog";
  dest->reject();
  ASSERT_TRUE(waitUntil([&] { return !topLevel<QDialog>("O_GETDEV"); }, 30));
  win->close();
  EXPECT_TRUE(waitUntil([&] { return main.running() == 0; }, 30));
}

}  // namespace
}  // namespace vartu::test
