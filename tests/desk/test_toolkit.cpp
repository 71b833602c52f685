// The Qt adapter: models shown as real widgets at their dialog-unit places,
// and the user's events carried back to the procedure's own thread.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <mutex>

#include "borrowed.h"
#include "desk_test.h"
#include "vartu/runtime/window.h"

namespace vartu::test {
namespace {

using desk::DialogUnits;
using desk::QtToolkit;

// What the procedure saw: each event with the model's texts at that moment.
struct Seen {
  WindowEvent e;
  std::map<std::string, std::string> texts;
  // The place in dialog units, copied from the model when the event came; moving a window to x
  // unit 100 gives 100 here, whatever that is in pixels.
  int x = 0, y = 0, w = 0, h = 0;
};

// A procedure that shows a model and answers its events on its own thread,
// as report and parameter windows do.
class Procedure {
 public:
  // Runs build on the test's thread, before start() makes the worker, so the model is complete by
  // the time the other thread opens it. The window is 200 by 110 dialog units, and react may be
  // left out.
  explicit Procedure(std::function<void(WindowModel&)> build,
                     std::function<void(WindowModel&, const WindowEvent&)> react = {})
      : model_("Ventana de Prueba", 200, 110), react_(std::move(react)) {
    // The name topLevel() is given in the last test to look for this window.
    model_.procedure = "Vartu:Prueba";
    build(model_);
  }
  // Opens the model, serves its events and closes it again, all on the worker. The loop ends on
  // CloseWindow alone, so a test has to close the window before it calls finish().
  void start() {
    worker_ = std::make_unique<Worker>([this] {
      model_.open();
      for (;;) {
        WindowEvent e = model_.wait();
        // A tick is counted before the timer is looked at. If the timer has since been set to 0,
        // the tick goes no further: it is neither recorded nor passed to react_.
        if (e.code == EventCode::Timer) {
          ++ticks;
          if (model_.timer() == 0) continue;
        }
        {
          // The lock covers just the snapshot. react_ runs outside it, because a reaction may
          // block for long, as the nested progress window does, and events() would then hang on
          // the mutex.
          std::lock_guard l(m_);
          Seen s{e, {}, model_.x, model_.y, model_.width, model_.height};
          for (auto& c : model_.controls()) s.texts[c.name] = c.text;
          // Ticks stay out of the record, so a test can count on seen[0] being the user's first
          // action however many ticks came before it.
          if (e.code != EventCode::Timer) seen_.push_back(s);
        }
        // Runs after the snapshot, so Seen holds the texts as the event brought them, not as the
        // reaction left them. A test that has the event from events() must still wait for what the
        // reaction changes. CloseWindow comes through here too, before the loop breaks.
        if (react_) react_(model_, e);
        if (e.code == EventCode::CloseWindow) break;
      }
      model_.close();
    });
  }
  // Waits until the toolkit has a widget for this model's address and that widget is visible. The
  // pointer stays null if none turns up in time, so callers assert on it first.
  QWidget* widget() {
    QWidget* w = nullptr;
    waitUntil([&] { return (w = QtToolkit::instance()->widgetFor(&model_)) != nullptr && w->isVisible(); });
    return w;
  }
  // The procedure's events, once `n` have come.
  std::vector<Seen> events(size_t n) {
    // The wait may end with fewer than n events, and more than n may have come, so tests that
    // index several entries assert the exact size first. The result is a copy made under the lock,
    // which leaves the worker free to go on appending.
    waitUntil([&] {
      std::lock_guard l(m_);
      return seen_.size() >= n;
    });
    std::lock_guard l(m_);
    return seen_;
  }
  bool finish() { return worker_->join(); }
  WindowModel& model() { return model_; }
  // Atomic because the worker counts while the test thread reads, without the mutex.
  std::atomic<int> ticks{0};

 private:
  WindowModel model_;
  std::function<void(WindowModel&, const WindowEvent&)> react_;
  std::mutex m_;
  std::vector<Seen> seen_;
  // Declared last and so destroyed first, while the model, the reaction, the mutex and the record
  // that the worker's lambda uses still exist. Null until start().
  std::unique_ptr<Worker> worker_;
};

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override { installToolkit(borrowed(toolkit)); }
  // Leftover windows are closed while the toolkit is still installed, and it is uninstalled before
  // the fixture's own member is destroyed.
  void TearDown() override {
    closeLeftoverWindows();
    installToolkit(nullptr);
  }
  QtToolkit toolkit;
};

// The order of the calls matters: controls are numbered as they are added, and the tests know
// "?GLO:DESDE" as feq 2 and "?Button1" as feq 3. A control put in ahead of them would shift those
// numbers.
void everyKind(WindowModel& w) {
  w.add({.name = "?Prompt", .kind = ControlKind::Prompt, .text = "Desde :", .x = 8, .y = 8});
  w.add({.name = "?GLO:DESDE", .kind = ControlKind::Entry, .text = "100", .picture = "@s12", .x = 40, .y = 8, .w = 60, .h = 10});
  w.add({.name = "?Button1", .kind = ControlKind::Button, .text = "Aceptar", .x = 110, .y = 6, .w = 54, .h = 14, .icon = "Aceptar.ICO"});
  // A check box keeps its state in text ("1" is checked, "0" is not) and its label in caption.
  w.add({.name = "?LOC:EQPC", .kind = ControlKind::Check, .text = "1", .caption = "Por equipo", .x = 8, .y = 24, .w = 60, .h = 10});
  // The middle choice is the current one, so one Down key lands on "Actividad Detallado".
  w.add({.name = "?LOC:TPGRADO", .kind = ControlKind::DropList, .text = "Actividad", .x = 80, .y = 24, .w = 70, .h = 10,
         .choices = {"Preventivo", "Actividad", "Actividad Detallado"}});
  // The picture sets the range: three digits give a maximum of 999, as "@s12" above gives the
  // entry a maximum length of 12.
  w.add({.name = "?QCL:CNS", .kind = ControlKind::Spin, .text = "7", .picture = "@n3", .x = 160, .y = 24, .w = 30, .h = 10});
  w.add({.name = "?Sheet", .kind = ControlKind::Sheet, .x = 4, .y = 38, .w = 120, .h = 50});
  w.add({.name = "?Tab1", .kind = ControlKind::Tab, .text = "Unidad Organizacional"});
  // A list's text is its highlighted row counted from 1, so "2" is item index 1 in the tree
  // widget. Tabs split a choice into cells, and a column is its width and heading, where width 0
  // keeps the cell but hides the column.
  w.add({.name = "?List", .kind = ControlKind::List, .text = "2", .x = 10, .y = 52, .w = 108, .h = 32,
         .choices = {"1\tTipo Equipo\tMAQ:TPMAQUINA", "0\tClase Equipo\tMAQ:CLMAQUINA"},
         .columns = {{20, "Prioridad"}, {60, "Nombre"}, {0, "Campo"}}});
  w.add({.name = "?Group", .kind = ControlKind::Group, .text = "Avance", .x = 128, .y = 38, .w = 68, .h = 30});
  w.add({.name = "?Progress:Thermometer", .kind = ControlKind::Progress, .x = 134, .y = 50, .w = 56, .h = 10, .progress = 40});
  w.add({.name = "?Progress:PctText", .kind = ControlKind::String, .text = "40% Completado", .x = 128, .y = 72, .w = 68, .h = 10,
         .centered = true});
  w.add({.name = "?Hidden", .kind = ControlKind::Entry, .x = 8, .y = 94, .w = 40, .h = 10, .hidden = true});
  w.add({.name = "?Close", .kind = ControlKind::Button, .text = "Salir", .x = 140, .y = 90, .w = 54, .h = 14,
         .disabled = true, .icon = "Exits.ico"});
}

TEST_F(ToolkitTest, EveryKindOfControlStandsAtItsDialogUnitPlace) {
  Procedure p(everyKind, [](WindowModel& w, const WindowEvent& e) {
    // Without the check on feq, accepting the entry or the check box would set off these changes
    // too.
    if (e.code == EventCode::Accepted && e.feq == 3) {
      // The procedure hides, shows, enables and rewrites controls.
      w.control("?Hidden")->hidden = false;
      w.control("?GLO:DESDE")->disabled = true;
      w.control("?Close")->disabled = false;
      w.control("?Progress:PctText")->text = "80% Completado";
      w.control("?Progress:Thermometer")->progress = 80;
      // The lines above write plain fields of the model; this call comes after them so that the
      // widgets take on the five changes together.
      w.display();
    }
  });
  p.start();
  QWidget* win = p.widget();
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->windowTitle(), QStringLiteral("Ventana de Prueba"));
  EXPECT_EQ(win->font().family(), QStringLiteral("Arial"));
  // Built from the window's own font, since the size of a dialog unit follows the font; another
  // font would give other pixels.
  DialogUnits u(win->font());
  EXPECT_EQ(win->size(), QSize(u.x(200), u.y(110)));
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The model sets no x or y, so the window is centred. The limit is the sum of both offsets: 2
  // pixels across and 2 down pass, 3 and 2 do not.
  EXPECT_LE((win->geometry().center() - screen.center()).manhattanLength(), 4) << "centred";

  struct Place {
    const char* name;
    int x, y, w, h;
  };
  // The first element names its type so that the loop can deduce a list of Place; the others may
  // then be bare braces.
  for (Place c : {Place{"?GLO:DESDE", 40, 8, 60, 10}, {"?Button1", 110, 6, 54, 14}, {"?LOC:EQPC", 8, 24, 60, 10},
                  {"?LOC:TPGRADO", 80, 24, 70, 10}, {"?QCL:CNS", 160, 24, 30, 10}, {"?Sheet", 4, 38, 120, 50},
                  {"?List", 10, 52, 108, 32}, {"?Progress:Thermometer", 134, 50, 56, 10}}) {
    QWidget* w = win->findChild<QWidget*>(QString::fromUtf8(c.name));
    ASSERT_NE(w, nullptr) << c.name;
    // geometry() is relative to the parent widget, so "?List", which lies on the sheet, passes
    // only if its place is still reckoned from the window's corner.
    EXPECT_EQ(w->geometry(), QRect(u.x(c.x), u.y(c.y), u.x(c.w), u.y(c.h))) << c.name;
  }
  auto* entry = win->findChild<QLineEdit*>(QStringLiteral("?GLO:DESDE"));
  EXPECT_EQ(entry->text(), QStringLiteral("100"));
  EXPECT_EQ(entry->maxLength(), 12);
  auto* check = win->findChild<QCheckBox*>(QStringLiteral("?LOC:EQPC"));
  EXPECT_TRUE(check->isChecked());
  EXPECT_EQ(check->text(), QStringLiteral("&Por equipo")) << "with its access key";
  EXPECT_EQ(win->findChild<QComboBox*>(QStringLiteral("?LOC:TPGRADO"))->currentText(), QStringLiteral("Actividad"));
  EXPECT_EQ(win->findChild<QSpinBox*>(QStringLiteral("?QCL:CNS"))->maximum(), 999);
  EXPECT_EQ(win->findChild<QTabWidget*>(QStringLiteral("?Sheet"))->tabText(0), QStringLiteral("Unidad Organizacional"));
  auto* list = win->findChild<QTreeWidget*>(QStringLiteral("?List"));
  EXPECT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Nombre"));
  EXPECT_TRUE(list->isColumnHidden(2)) << "a column of width 0 is not shown";
  EXPECT_EQ(list->columnWidth(1), u.x(60));
  EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), 1);
  EXPECT_EQ(win->findChild<QProgressBar*>(QStringLiteral("?Progress:Thermometer"))->value(), 40);
  EXPECT_FALSE(win->findChild<QPushButton*>(QStringLiteral("?Button1"))->icon().isNull());
  // isVisibleTo() asks about the control's own state within the window, whether or not the window
  // itself is on screen.
  EXPECT_FALSE(win->findChild<QWidget*>(QStringLiteral("?Hidden"))->isVisibleTo(win));
  EXPECT_FALSE(win->findChild<QWidget*>(QStringLiteral("?Close"))->isEnabled());
  keepScreenshot(win, "every-control");

  QTest::mouseClick(win->findChild<QPushButton*>(QStringLiteral("?Button1")), Qt::LeftButton);
  auto* pct = win->findChild<QLabel*>(QStringLiteral("?Progress:PctText"));
  // The reaction runs on the worker, so its result has to be waited for. The label's new text is
  // the sign that display() has reached the widgets, and the checks below rely on the other four
  // changes having come with it.
  ASSERT_TRUE(waitUntil([&] { return pct->text() == QStringLiteral("80% Completado"); }));
  EXPECT_TRUE(win->findChild<QWidget*>(QStringLiteral("?Hidden"))->isVisibleTo(win));
  EXPECT_FALSE(entry->isEnabled());
  EXPECT_TRUE(win->findChild<QWidget*>(QStringLiteral("?Close"))->isEnabled());
  EXPECT_EQ(win->findChild<QProgressBar*>(QStringLiteral("?Progress:Thermometer"))->value(), 80);
  win->close();
  EXPECT_TRUE(p.finish());
}

TEST_F(ToolkitTest, WhatTheUserDoesInRealWidgetsReachesTheProcedureThread) {
  Procedure p([](WindowModel& w) {
    everyKind(w);
    w.addAlert(AltF11);
  });
  p.start();
  QWidget* win = p.widget();
  ASSERT_NE(win, nullptr);
  auto* entry = win->findChild<QLineEdit*>(QStringLiteral("?GLO:DESDE"));
  entry->setFocus();
  // Typing then replaces the old text; otherwise "A-77" would be added to "100".
  entry->selectAll();
  QTest::keyClicks(entry, QStringLiteral("A-77"));
  // This one key makes two events: the entry accepted, then the default button pressed.
  QTest::keyClick(entry, Qt::Key_Return);
  QTest::mouseClick(win->findChild<QCheckBox*>(QStringLiteral("?LOC:EQPC")), Qt::LeftButton);
  QTest::keyClick(win->findChild<QComboBox*>(QStringLiteral("?LOC:TPGRADO")), Qt::Key_Down);
  auto* list = win->findChild<QTreeWidget*>(QStringLiteral("?List"));
  list->setCurrentItem(list->topLevelItem(0));  // the user's click on the first row
  // If this key were reported, it would come before Alt+F11 and take its place at seen[5].
  QTest::keyClick(win, Qt::Key_F12, Qt::AltModifier);  // not a hot key of this window
  QTest::keyClick(entry, Qt::Key_F11, Qt::AltModifier);
  QTest::keyClick(entry, Qt::Key_Escape);  // as the close box

  // Seven events in the order of the actions: entry, default button, check box, drop-down list,
  // list row, Alt+F11, close. The Escape has to be the last action, as it ends the procedure's
  // loop.
  std::vector<Seen> seen = p.events(7);
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].e.code, EventCode::Accepted);
  EXPECT_EQ(seen[0].e.feq, 2);
  EXPECT_EQ(seen[0].texts["?GLO:DESDE"], "A-77") << "the typed text is in the model before the event";
  // The procedure took the entry without a question: Enter presses the default button.
  EXPECT_EQ(seen[1].e.code, EventCode::Accepted);
  EXPECT_EQ(seen[1].e.feq, 3);
  EXPECT_EQ(seen[1].e.key, 0);
  EXPECT_EQ(seen[2].e.code, EventCode::Accepted);
  EXPECT_EQ(seen[2].texts["?LOC:EQPC"], "0");
  EXPECT_EQ(seen[3].e.code, EventCode::NewSelection);
  EXPECT_EQ(seen[3].texts["?LOC:TPGRADO"], "Actividad Detallado");
  EXPECT_EQ(seen[4].e.code, EventCode::NewSelection);
  EXPECT_EQ(seen[4].texts["?List"], "1");
  EXPECT_EQ(seen[5].e.code, EventCode::AlertKey);
  EXPECT_EQ(seen[5].e.key, AltF11);
  EXPECT_EQ(seen[6].e.code, EventCode::CloseWindow);
  EXPECT_TRUE(p.finish());
  EXPECT_TRUE(waitUntil([&] { return QtToolkit::instance()->windows().empty(); }));
}

// The keyboard alone: a focused calendar button shows it has the focus, and
// Enter on a drop-down list opens it, then takes the highlighted choice
// without pressing the window's default button.
TEST_F(ToolkitTest, TheKeyboardShowsTheFocusedCalendarAndWorksTheDropDownList) {
  Procedure p([](WindowModel& w) {
    w.add({.name = "?GLO:FECHA", .kind = ControlKind::Entry, .text = "01/01/2025", .picture = "@d6", .x = 8, .y = 8, .w = 50, .h = 10});
    w.add({.name = "?Calendar", .kind = ControlKind::Button, .text = "C", .x = 60, .y = 7, .w = 12, .h = 12});
    w.add({.name = "?LOC:TPGRADO", .kind = ControlKind::DropList, .text = "Actividad", .x = 8, .y = 24, .w = 70, .h = 10,
           .choices = {"Preventivo", "Actividad", "Actividad Detallado"}});
    w.add({.name = "?Ok", .kind = ControlKind::Button, .text = "Aceptar", .x = 110, .y = 80, .w = 54, .h = 14, .icon = "Aceptar.ICO"});
  });
  p.start();
  QWidget* win = p.widget();
  ASSERT_NE(win, nullptr);
  // A widget has the keyboard focus only while its window is the active one, so the hasFocus()
  // waits below depend on this.
  win->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == win; }));

  auto* calendar = win->findChild<QPushButton*>(QStringLiteral("?Calendar"));
  auto* date = win->findChild<QLineEdit*>(QStringLiteral("?GLO:FECHA"));
  date->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return date->hasFocus(); }));
  // Taken while the date has the focus, as the picture the later ones are compared with.
  const QImage unfocused = calendar->grab().toImage();
  QTest::keyClick(date, Qt::Key_Tab);
  ASSERT_TRUE(waitUntil([&] { return calendar->hasFocus(); }));
  const QImage focused = calendar->grab().toImage();
  keepScreenshot(win, "calendar-focus");
  ASSERT_EQ(focused.size(), unfocused.size());
  // The mark runs round the edge, in the highlight colour, where the
  // unfocused button has none.
  const QColor mark = calendar->palette().color(QPalette::Highlight);
  // The grabbed image is in device pixels, so the sample points lie one logical pixel inside the
  // edge. In an image 24 wide at ratio 1 they are at x 1 and 22; in one 48 wide at ratio 2, at 2
  // and 45.
  const int dpr = static_cast<int>(focused.devicePixelRatio());
  int marked = 0, edge = 0;
  for (QPoint at : {QPoint(focused.width() / 2, dpr), QPoint(focused.width() / 2, focused.height() - 1 - dpr),
                    QPoint(dpr, focused.height() / 2), QPoint(focused.width() - 1 - dpr, focused.height() / 2)}) {
    ++edge;
    // A side counts when it has the highlight colour now and had another before, so a button that
    // is drawn in that colour anyway would not pass.
    marked += focused.pixelColor(at) == mark && unfocused.pixelColor(at) != mark;
  }
  EXPECT_EQ(marked, edge) << "the focus mark on every side of the calendar button";
  QTest::keyClick(calendar, Qt::Key_Tab);
  ASSERT_TRUE(waitUntil([&] { return !calendar->hasFocus(); }));
  EXPECT_EQ(calendar->grab().toImage(), unfocused) << "the mark goes with the focus";

  auto* box = win->findChild<QComboBox*>(QStringLiteral("?LOC:TPGRADO"));
  box->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return box->hasFocus(); }));
  QTest::keyClick(box, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return box->view()->isVisible(); })) << "Enter opens the list";
  EXPECT_EQ(box->currentText(), QStringLiteral("Actividad")) << "opening it chooses nothing";
  // The keys go to the open list's view and not to the box. Down moves from "Actividad" to
  // "Actividad Detallado", and Return takes it.
  QTest::keyClick(box->view(), Qt::Key_Down);
  QTest::keyClick(box->view(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !box->view()->isVisible(); })) << "Enter in the open list closes it";
  // Sent once the list is closed, so that it reaches the window as a close and is not spent on
  // shutting the list.
  QTest::keyClick(box, Qt::Key_Escape);  // as the close box

  // Just two events in all: neither Return reached "?Ok", and opening the list reported no
  // selection.
  std::vector<Seen> seen = p.events(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].e.code, EventCode::NewSelection) << "not the default button";
  EXPECT_EQ(seen[0].texts["?LOC:TPGRADO"], "Actividad Detallado") << "the highlighted choice";
  EXPECT_EQ(seen[1].e.code, EventCode::CloseWindow);
  EXPECT_TRUE(p.finish());
}

TEST_F(ToolkitTest, AWindowGrowsWithTheDesktopsTextSize) {
  // The results go out through pointers because ASSERT_NE needs a function that returns void.
  auto open = [](QSize* size, double* points) {
    Procedure p([](WindowModel& w) {
      w.add({.name = "?Ok", .kind = ControlKind::Button, .text = "Aceptar", .x = 10, .y = 10, .w = 50, .h = 14});
    });
    p.start();
    QWidget* win = p.widget();
    ASSERT_NE(win, nullptr);
    *size = win->size();
    *points = win->font().pointSizeF();
    win->close();
    EXPECT_TRUE(p.finish());
  };
  QSize usual, large;
  double usualPoints = 0, largePoints = 0;
  open(&usual, &usualPoints);
  const QFont desktop = QApplication::font();
  QFont bigger = desktop;
  bigger.setPointSizeF(desktop.pointSizeF() * 1.5);
  QApplication::setFont(bigger);
  open(&large, &largePoints);
  // The font belongs to the whole application, so it is put back before the checks. A failed
  // assertion inside open leaves only the lambda, so this line is still reached.
  QApplication::setFont(desktop);
  EXPECT_NEAR(largePoints, usualPoints * 1.5, 0.01);
  // A font half as large again should give about 1.5 times the height; asking for more than 1.25
  // leaves room for rounding. A window 200 pixels high must pass 250.
  EXPECT_GT(large.height(), usual.height() * 5 / 4) << "dialog units follow the larger font";
}

TEST_F(ToolkitTest, TheTimerTicksOnTheProcedureThreadWhileTheWindowStaysLive) {
  Procedure p([](WindowModel& w) {
    w.add({.name = "?Progress:Cancel", .kind = ControlKind::Button, .text = "Cancel", .x = 45, .y = 42, .w = 50, .h = 15});
    // A timer other than 0 is also what lets a tick past the early continue in Procedure's loop.
    w.setTimer(1);
  });
  p.start();
  QWidget* win = p.widget();
  ASSERT_NE(win, nullptr);
  // More than five ticks show that the timer repeats and does not fire just once.
  EXPECT_TRUE(waitUntil([&] { return p.ticks > 5; }));
  QTest::mouseClick(win->findChild<QPushButton*>(QStringLiteral("?Progress:Cancel")), Qt::LeftButton);
  auto seen = p.events(1);
  EXPECT_EQ(seen[0].e.code, EventCode::Accepted);
  win->close();
  EXPECT_TRUE(p.finish());
}

TEST_F(ToolkitTest, PlacesComeFromTheModelAndTheUsersMoveGoesBackToIt) {
  Procedure p([](WindowModel& w) {
    // Set while building, before the window opens, so it opens at this place instead of centred.
    w.x = 20, w.y = 30;
    w.add({.name = "?Ok", .kind = ControlKind::Button, .text = "Aceptar", .x = 10, .y = 10, .w = 50, .h = 14});
  });
  p.start();
  QWidget* win = p.widget();
  ASSERT_NE(win, nullptr);
  DialogUnits u(win->font());
  EXPECT_EQ(win->geometry().topLeft(), QPoint(u.x(20), u.y(30)));
  // The size is passed on unchanged, so this is a move alone. The target is a whole number of
  // units, which lets the way back from pixels give exactly 100 and 64.
  win->setGeometry(QRect(QPoint(u.x(100), u.y(64)), win->size()));  // the place is the inside, frame aside
  // The click is there to bring an event: the recorded place is the model's at the time the
  // procedure handles one.
  QTest::mouseClick(win->findChild<QPushButton*>(QStringLiteral("?Ok")), Qt::LeftButton);
  auto seen = p.events(1);
  EXPECT_EQ(seen[0].x, 100);
  EXPECT_EQ(seen[0].y, 64);
  EXPECT_EQ(seen[0].w, 200) << "a window without a resizer keeps its size";
  win->close();
  EXPECT_TRUE(p.finish());
}

TEST_F(ToolkitTest, TheResizerMakesControlsFollowTheWindowsSize) {
  Procedure p([](WindowModel& w) {
    w.resizer = true;
    w.add({.name = "?Ok", .kind = ControlKind::Button, .text = "Aceptar", .x = 100, .y = 50, .w = 50, .h = 14});
  });
  p.start();
  QWidget* win = p.widget();
  ASSERT_NE(win, nullptr);
  auto* ok = win->findChild<QPushButton*>(QStringLiteral("?Ok"));
  // A copy, since the button's geometry changes with the resize below.
  QRect before = ok->geometry();
  win->resize(win->width() * 2, win->height() * 2);
  EXPECT_NEAR(ok->x(), before.x() * 2, 2);
  EXPECT_NEAR(ok->width(), before.width() * 2, 2);
  QTest::mouseClick(ok, Qt::LeftButton);
  auto seen = p.events(1);
  // Doubling the pixels doubles the units: 200 by 110 becomes 400 by 220 in the model.
  EXPECT_EQ(seen[0].w, 400);
  EXPECT_EQ(seen[0].h, 220);
  win->close();
  EXPECT_TRUE(p.finish());
}

TEST_F(ToolkitTest, AWindowOpenedOverAnotherOfTheSameThreadMakesItInert) {
  WindowModel* inner = nullptr;
  // Declared before the Procedure, like inner, so both outlive the worker that uses them.
  // innerOpen also publishes inner: the worker sets the pointer first and the flag after it.
  std::atomic<bool> innerOpen{false}, release{false};
  Procedure p(
      [](WindowModel& w) {
        w.add({.name = "?Run", .kind = ControlKind::Button, .text = "Informe", .x = 10, .y = 10, .w = 50, .h = 14});
      },
      [&](WindowModel&, const WindowEvent& e) {
        // CloseWindow reaches this reaction as well and must not open a second progress window.
        if (e.code != EventCode::Accepted) return;
        // A report run from the window: its progress window on the same thread.
        WindowModel progress("Generando Reportes...", 142, 59);
        inner = &progress;
        progress.open();
        innerOpen = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The progress window is a local of this reaction, so inner points to nothing usable once
        // it returns; the test reads it only while innerOpen is true.
        progress.close();
        innerOpen = false;
      });
  p.start();
  QWidget* outer = p.widget();
  ASSERT_NE(outer, nullptr);
  QTest::mouseClick(outer->findChild<QPushButton*>(QStringLiteral("?Run")), Qt::LeftButton);
  // The flag is tested first, and inner is read only if it is set.
  ASSERT_TRUE(waitUntil([&] { return innerOpen && QtToolkit::instance()->widgetFor(inner) != nullptr; }));
  EXPECT_FALSE(outer->isEnabled());
  release = true;
  // The outer window can be closed by the user again only once it is enabled, so the test waits
  // for that as well as for the inner one to be gone.
  ASSERT_TRUE(waitUntil([&] { return !innerOpen && outer->isEnabled(); }));
  outer->close();
  EXPECT_TRUE(p.finish());
}

// A procedure that has returned has taken its windows down: the next look
// for a window of its name, made without waiting, finds none.
TEST_F(ToolkitTest, AWindowItsProcedureClosedIsGoneOnceItsThreadIsJoined) {
  Procedure p([](WindowModel& w) {
    w.add({.name = "?Close", .kind = ControlKind::Button, .text = "Salir", .x = 10, .y = 10, .w = 50, .h = 14});
  });
  p.start();
  QWidget* w = p.widget();
  ASSERT_NE(w, nullptr);
  w->close();
  // The procedure ends before the test asks for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(p.finish());
  // Looks once, without waiting, so the window must already be down when the join returns; a
  // removal left for later would be caught here.
  EXPECT_EQ(topLevel("Vartu:Prueba"), nullptr);
}

}  // namespace
}  // namespace vartu::test
