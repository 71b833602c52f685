// Every built parameter window through the real Qt adapter, as the module
// shows it on the desktop: its controls at their dialog-unit places in the
// window's font, in the state the window's rules and control security left
// them, its place kept per procedure name; and one window used end to end,
// from the main window's menu to its report's preview.
#include <dlfcn.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QSpinBox>
#include <QTreeWidget>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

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
#include "vartu/runtime/clock.h"
#include "vartu/runtime/ini.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/preview.h"
#include "vartu/runtime/errors.h"

namespace vartu::test {
namespace {

using namespace vartu::desk;

// The windows as the system gives them.
struct Reference {
  const char* entry;
  const char* procedure;
  const char* title;
  int w, h;
  const char* font;
};
const Reference kWindows[] = {
    {"VARTU:WININFDTRV", "Vartu:WinInfDTRV", "Informes de Cambios de Estructuras Administrativas", 345, 118, "Arial"},
    {"VARTU:WNDGRADOMSI", "Vartu:WndGradoMSI", "Grado de Cumplimiento de Preventivos", 273, 100, "Arial"},
    {"VARTU:WNDMSIPRG", "Vartu:WndMSIprg", "Estado de Mantenimiento Por Periodicidad", 144, 68, "Arial"},
    {"VARTU:WNDMSIUOPPRG", "Vartu:WndMSIUOPprg", "Estado de Mantenimiento por Unidades Operativas", 165, 90, "Arial"},
    {"VARTU:WNDPROGRAMAMSI", "Vartu:WndProgramaMSI", "Programa de Manteniento Preventivo", 206, 64, "Arial"},
    {"VARTU:WNDSLCMAQ", "Vartu:WndSlcMAQ", "Especificaciones para Catalogp de Equipos", 225, 116, "MS Sans Serif"},
    {"VARTU:WINCLAMAQ", "Vartu:WinClaMAQ", "Seleccion de Campos de Clasificacion", 329, 157, "Arial"},
    {"VARTU:FRMCLAMAQ", "Vartu:FrmClaMAQ", "Asignar Clasificacion", 255, 109, "Arial"},
    {"VARTU:WNDUOREPORTADAS", "Vartu:WndUOreportadas", "Unidades Operativas Reportadas ", 248, 104, "Arial"},
    {"VARTU:WNDRPTHMP", "Vartu:WndRptHMP", "Informe de Historicos de Matenimiento", 207, 160, "Arial"},
    {"VARTU:WNDNRPCOSTOS", "Vartu:WndNRPcostos", "Costos Reales", 142, 90, "Arial"},
    {"VARTU:WNDNRPFECHAS", "Vartu:WndNRPfechas", "Pendientes de Llegar Entre Fechas", 140, 59, "Arial"},
    {"VARTU:WNDNRPVENC", "Vartu:WndNRPvenc", "Vencidas a Una Fecha", 112, 56, "Arial"},
};

const Reference* reference(const std::string& entry) {
  for (const Reference& r : kWindows)
    if (entry == r.entry) return &r;
  return nullptr;
}

bool isWindowEntry(const std::string& name) {
  for (const char* p : {"VARTU:WND", "VARTU:WIN", "VARTU:FRM"})
    if (name.rfind(p, 0) == 0) return true;
  return false;
}



QTemporaryDir& idleIniDir() {
  static QTemporaryDir dir;
  return dir;
}

// Passes every call on to the Qt adapter and keeps what each procedure last
// showed, so that the widgets can be compared with the model they mirror.
class Mirror : public ToolkitAdapter {
 public:
  struct Shown {
    std::string font;
    bool resizer = false;
    std::vector<WindowControl> controls;
    bool idle = false;  // waiting for the user since it was last shown
  };
  explicit Mirror(QtToolkit& qt) : qt_(qt) {}
  void opened(WindowModel& w) override {
    keep(w);
    qt_.opened(w);
  }
  void changed(WindowModel& w) override {
    keep(w);
    qt_.changed(w);
  }
  void closed(WindowModel& w) override {
    {
      std::lock_guard l(m_);
      shown_.erase(&w);
    }
    qt_.closed(w);
  }
  std::optional<WindowEvent> waitUser(WindowModel& w, std::chrono::steady_clock::time_point deadline) override {
    {
      std::lock_guard l(m_);
      shown_[&w].idle = true;
    }
    return qt_.waitUser(w, deadline);
  }
  // The open model of that procedure, once it waits for the user.
  std::optional<std::pair<const WindowModel*, Shown>> idle(const std::string& procedure) {
    std::lock_guard l(m_);
    for (auto& [model, s] : shown_)
      if (s.idle && procedures_[model] == procedure) return std::make_pair(model, s);
    return std::nullopt;
  }

 private:
  void keep(WindowModel& w) {
    std::lock_guard l(m_);
    shown_[&w] = {w.font, w.resizer, w.controls(), false};
    procedures_[&w] = w.procedure;
  }
  QtToolkit& qt_;
  std::mutex m_;
  std::map<const WindowModel*, Shown> shown_;
  std::map<const WindowModel*, std::string> procedures_;
};

// The report's preview on the desktop, noting which thread asked for it and
// what its pages say.
class SeenPreview : public PreviewHandler {
 public:
  explicit SeenPreview(DeskPreview& desk) : desk_(desk) {}
  bool show(const PreviewRequest& r) override {
    {
      std::lock_guard l(m_);
      thread_ = std::this_thread::get_id();
      for (size_t i = 0; i < r.pages.size(); ++i) text_ += page::dump(page::readWmf(r.pages[i]), static_cast<int>(i + 1));
    }
    return desk_.show(r);
  }
  std::thread::id thread() {
    std::lock_guard l(m_);
    return thread_;
  }
  std::string text() {
    std::lock_guard l(m_);
    return text_;
  }

 private:
  DeskPreview& desk_;
  std::mutex m_;
  std::thread::id thread_;
  std::string text_;
};

class WindowsTest : public ::testing::Test {
 protected:
  WindowsTest()
      : data(fixture.path()), entries(moduleEntries()), services(borrowed(data), {}, entries), mirror(qt), preview(desk) {
    installToolkit(borrowed(mirror));
    installMessages(borrowed(messages));
    installPreviews(borrowed(preview));
    host::installData(borrowed(data));
    host::installServices(borrowed(services));
    services.setOutputFolder(fixture.dir());
    services.printers = [] { return std::vector<std::string>{}; };
    settings.database = fixture.path();
    applyContext(settings, data);
    CTX::TMPFILE.set(fixture.dir() + "/salida");
    hostIni().Init(fixture.dir() + "/Vartu.INI");
    initModuleOnce(entries);
  }
  ~WindowsTest() override {
    // What a failed test left open goes before what its threads use.
    closeLeftoverWindows();
    worker.reset();
    hostIni().Init(idleIniDir().path().toStdString() + "/Vartu.INI");
    host::installServices(nullptr);
    host::installData(nullptr);
    installPreviews(nullptr);
    installMessages(nullptr);
    installToolkit(nullptr);
  }

  // Calls a window's entry point on its own thread, as the host does, and
  // answers its widget once the procedure waits with everything shown.
  QWidget* open(const VartuEntry& e, const Reference& r, Mirror::Shown* shown = nullptr) {
    auto fn = reinterpret_cast<void (*)()>(e.function);
    worker = std::make_unique<Worker>([fn] { fn(); });
    QWidget* win = nullptr;
    std::optional<std::pair<const WindowModel*, Mirror::Shown>> found;
    waitUntil([&] {
      found = mirror.idle(r.procedure);
      win = found ? qt.widgetFor(found->first) : nullptr;
      return win && win->isVisible();
    });
    QApplication::processEvents();  // what the procedure showed before it waited
    if (shown && found) *shown = found->second;
    return win;
  }
  const VartuEntry* entry(const char* name) {
    for (const VartuEntry& e : entries)
      if (std::string(e.name) == name) return &e;
    return nullptr;
  }

  DataFixture fixture;
  host::SqliteLibrary data;
  std::vector<VartuEntry> entries;
  DeskServices services;
  QtToolkit qt;
  Mirror mirror;
  DeskMessages messages;
  DeskPreview desk;
  SeenPreview preview;
  DeskSettings settings;
  std::unique_ptr<Worker> worker;
};

QWidget* widgetOf(QWidget* win, const WindowControl& c) {
  return win->findChild<QWidget*>(QString::fromStdString(c.name.empty() ? "#" + std::to_string(c.feq) : c.name));
}

// A text without the mark of its access key ("&Salir" is read "Salir").
QString withoutKey(QString t) {
  for (int i = 0; i < t.size(); ++i)
    if (t[i] == QLatin1Char('&')) t.remove(i, 1);  // "&&" leaves one
  return t;
}

// What a control shows as its text, as the user reads it.
std::string shownText(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return withoutKey(l->text()).toStdString();
  if (auto* b = qobject_cast<QCheckBox*>(w)) return withoutKey(b->text()).toStdString();
  if (auto* b = qobject_cast<QPushButton*>(w)) return withoutKey(b->text()).toStdString();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* b = qobject_cast<QComboBox*>(w)) return b->currentText().toStdString();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title().toStdString();
  if (auto* s = qobject_cast<QSpinBox*>(w)) return std::to_string(s->value());
  if (auto* t = qobject_cast<QTreeWidget*>(w)) {  // a list shows its highlighted row
    QTreeWidgetItem* cur = t->currentItem();
    return std::to_string(cur ? t->indexOfTopLevelItem(cur) + 1 : 0);
  }
  return {};
}

// The width a control needs to show its whole text in the font it is drawn in.
int neededWidth(QWidget* w) {
  QFontMetrics fm(w->font());
  if (auto* l = qobject_cast<QLabel*>(w)) return fm.horizontalAdvance(withoutKey(l->text()).trimmed());
  if (auto* e = qobject_cast<QLineEdit*>(w)) return fm.horizontalAdvance(e->text()) + 8;  // frame and margins
  return w->sizeHint().width();
}

TEST_F(WindowsTest, EveryBuiltWindowShowsItsControlsAtTheirPlacesInItsFont) {
  ASSERT_FALSE(entries.empty()) << "libvartu.so is built beside the tests";
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  int windows = 0;
  for (const VartuEntry& e : entries) {
    if (!isWindowEntry(e.name)) continue;
    SCOPED_TRACE(e.name);
    const Reference* r = reference(e.name);
    ASSERT_NE(r, nullptr) << "a window of the module that the system does not list";
    ++windows;
    Mirror::Shown shown;
    QWidget* win = open(e, *r, &shown);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->windowTitle().toStdString(), r->title);
    EXPECT_EQ(shown.font, r->font);
    EXPECT_EQ(win->font().family().toStdString(), r->font);
    DialogUnits u(win->font());
    // The unit across widens only as far as a text asks, and never narrows.
    const double base = u.baseX;
    u.baseX = win->property("dialogBaseX").toDouble();
    EXPECT_GE(u.baseX, base);
    EXPECT_LE(u.baseX, base * 1.4);
    EXPECT_EQ(win->height(), u.y(r->h));
    EXPECT_GE(win->width(), u.x(r->w));
    EXPECT_GE(win->width(), QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromUtf8(r->title).trimmed()) + 100)
        << "wide enough for its whole caption";
    const int shift = shown.resizer ? 0 : (win->width() - u.x(r->w)) / 2;  // the controls stay in the middle
    EXPECT_LE((win->geometry().center() - screen.center()).manhattanLength(), 4) << "centred";
    EXPECT_EQ(win->minimumSize() == win->maximumSize(), !shown.resizer) << "only a window with a resizer is sized";

    std::vector<std::pair<const WindowControl*, QRect>> autoSized, placed;
    for (const WindowControl& c : shown.controls) {
      if (c.kind == ControlKind::Tab) continue;
      SCOPED_TRACE(c.name.empty() ? c.text : c.name);
      QWidget* w = widgetOf(win, c);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->isVisibleTo(win), !c.hidden);
      EXPECT_EQ(w->isEnabled(), !c.disabled);
      QRect g = w->geometry();
      EXPECT_EQ(g.topLeft(), QPoint(shift + u.x(c.x), u.y(c.y)));
      // A label, box or button too narrow for its text grows instead of
      // drawing it narrower; only an entry or a label without a width of
      // its own, hemmed in by its neighbour, still draws its letters narrower.
      if (c.w > 0 && c.kind != ControlKind::Entry && !(w->font().stretch() == QFont::AnyStretch || w->font().stretch() == 100)) {
        int neighbour = win->width();
        for (const WindowControl& o : shown.controls)
          if (&o != &c && !o.hidden && o.kind != ControlKind::Group && o.kind != ControlKind::Sheet && o.x > c.x &&
              o.y < c.y + std::max(c.h, 1) && o.y + std::max(o.h, 1) > c.y)
            neighbour = std::min(neighbour, shift + u.x(o.x));
        EXPECT_GE(g.right() + 3, neighbour) << "drawn narrower only when it already reaches its neighbour";
      }
      if (c.kind == ControlKind::Button && c.text == "C") {
        // The calendar's picture, "C" kept as its tooltip and key; among
        // several calendars the window keeps the key for the date in use.
        auto* b = qobject_cast<QPushButton*>(w);
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_TRUE(b->toolTip().startsWith(QStringLiteral("C")));
        const auto calendars = std::count_if(shown.controls.begin(), shown.controls.end(), [](const WindowControl& o) {
          return o.kind == ControlKind::Button && o.text == "C";
        });
        EXPECT_EQ(b->shortcut(), calendars == 1 ? QKeySequence(Qt::ALT | Qt::Key_C) : QKeySequence());
      } else {
        EXPECT_EQ(shownText(w), c.kind == ControlKind::Check ? c.caption : c.text);
      }
      if (c.w > 0) {
        EXPECT_GE(g.width(), u.x(c.w));
      }
      if (c.w <= 0 || c.kind == ControlKind::Prompt || c.kind == ControlKind::String) {
        EXPECT_LE(neededWidth(w), g.width()) << "the whole text shows";
      }
      if (c.h > 0) {
        EXPECT_EQ(g.height(), u.y(c.h));
      }
      if (c.hidden || c.kind == ControlKind::Group || c.kind == ControlKind::Sheet) continue;
      EXPECT_TRUE(win->rect().contains(g)) << "inside the window";
      (c.w > 0 ? placed : autoSized).emplace_back(&c, g);
    }
    // A label or box sized by its text must not run into its neighbours.
    for (auto& [a, ga] : autoSized)
      for (auto* others : {&placed, &autoSized})
        for (auto& [b, gb] : *others)
          if (a != b) {
            EXPECT_FALSE(ga.intersects(gb)) << "\"" << a->text << "\" runs into " << (b->name.empty() ? b->text : b->name);
          }

    keepScreenshot(win, std::string(e.name).substr(6));
    win->close();  // the close box
    ASSERT_TRUE(worker->join());
    EXPECT_EQ(hostIni().Fetch(r->procedure, "Width"), std::to_string(r->w)) << "its place is saved on close";
  }
  EXPECT_GE(windows, 5);
}

// The room a control's text has inside its box, and the text it shows.
std::pair<QString, int> textAndRoom(QWidget* w) {
  QStyle* st = w->style();
  if (auto* l = qobject_cast<QLabel*>(w)) return {withoutKey(l->text()).trimmed(), l->contentsRect().width()};
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    int frame = 2 * (st->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) + st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b));
    if (!b->icon().isNull()) frame += b->iconSize().width() + 4;
    return {b->icon().isNull() ? b->text().remove(QLatin1Char('&')) : QString(), w->width() - frame};
  }
  if (auto* c = qobject_cast<QCheckBox*>(w)) {
    int box = st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) + st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c);
    return {c->text().remove(QLatin1Char('&')), w->width() - box};
  }
  if (auto* g = qobject_cast<QGroupBox*>(w)) return {g->title().remove(QLatin1Char('&')), w->width() - 16};
  return {};
}

// Every text of every window shows whole, in the window's own letters (not
// narrowed), at the screen's resolution: the suite runs once at 96 dpi and
// once more at 144 (QT_FONT_DPI).
TEST_F(WindowsTest, EveryTextOfEveryWindowFitsItsBox) {
  ASSERT_FALSE(entries.empty()) << "libvartu.so is built beside the tests";
  SCOPED_TRACE(std::to_string(QGuiApplication::primaryScreen()->logicalDotsPerInchX() * QGuiApplication::primaryScreen()->devicePixelRatio()) + " dpi");
  int texts = 0;
  for (const VartuEntry& e : entries) {
    if (!isWindowEntry(e.name)) continue;
    SCOPED_TRACE(e.name);
    const Reference* r = reference(e.name);
    ASSERT_NE(r, nullptr);
    Mirror::Shown shown;
    QWidget* win = open(e, *r, &shown);
    ASSERT_NE(win, nullptr);
    for (const WindowControl& c : shown.controls) {
      if (c.hidden || c.kind == ControlKind::Tab || c.kind == ControlKind::Sheet) continue;
      QWidget* w = widgetOf(win, c);
      ASSERT_NE(w, nullptr);
      auto [text, roomLeft] = textAndRoom(w);
      if (text.isEmpty()) continue;
      ++texts;
      SCOPED_TRACE(text.toStdString());
      const int stretch = w->font().stretch();
      EXPECT_TRUE(stretch == QFont::AnyStretch || stretch == 100) << "drawn narrower, at " << stretch << "%";
      EXPECT_EQ(w->font().family(), win->font().family());
      EXPECT_LE(QFontMetrics(w->font()).horizontalAdvance(text), roomLeft) << "the whole text in its box";
      EXPECT_TRUE(win->rect().contains(w->geometry())) << "inside the window";
      // The buttons of a row stand on one line, top and bottom alike.
      if (c.kind == ControlKind::Button)
        for (const WindowControl& o : shown.controls)
          if (&o != &c && !o.hidden && o.kind == ControlKind::Button && o.y == c.y) {
            QWidget* b = widgetOf(win, o);
            EXPECT_EQ(b->geometry().top(), w->geometry().top()) << o.text;
            EXPECT_EQ(b->geometry().bottom(), w->geometry().bottom()) << o.text;
          }
    }
    // A list's headings show whole in their columns, and a column that
    // starts in view ends in view.
    for (auto* t : win->findChildren<QTreeWidget*>()) {
      const int view = t->viewport()->width();
      for (int i = 0, left = 0; i < t->columnCount(); ++i) {
        if (t->isColumnHidden(i)) continue;
        const QString heading = t->headerItem()->text(i);
        SCOPED_TRACE(heading.toStdString());
        if (!heading.isEmpty()) {
          EXPECT_LE(QFontMetrics(t->header()->font()).horizontalAdvance(heading) + 8, t->columnWidth(i));
          if (left < view) {
            EXPECT_LE(left + t->columnWidth(i), view) << "cut by the list's edge";
          }
        }
        left += t->columnWidth(i);
      }
    }
    win->close();
    ASSERT_TRUE(worker->join());
  }
  EXPECT_GE(texts, 50);
}

// A text as the guide names the control that shows it: without access
// keys, blanks at its ends or doubled inside.
QString asNamed(const std::string& text) {
  return QString::fromStdString(text).remove(QLatin1Char('&')).simplified();
}

// Every window's part of the guide says what the window is for and what
// each control it shows means, by the text on the control (an entry by the
// label beside it, a drop-down list by its prompt); F1 in the window opens
// the guide with that part's heading at the top of the view.
TEST_F(WindowsTest, EveryWindowsPartOfTheGuideExplainsItsControlsAndF1ShowsItOnTop) {
  ASSERT_FALSE(entries.empty());
  setGuideEntries(entries);
  const QString html = guideHtml(entries);
  int windows = 0;
  for (const VartuEntry& e : entries) {
    if (!isWindowEntry(e.name)) continue;
    ++windows;
    SCOPED_TRACE(e.name);
    const QString code = QString::fromLatin1(e.name).section(QLatin1Char(':'), 1).toLower();
    const int at = html.indexOf(QStringLiteral("<a name=\"%1\"></a>").arg(code));
    ASSERT_GE(at, 0) << "a part of its own";
    int end = html.indexOf(QStringLiteral("<h3"), at);
    const QString part = html.mid(at, end < 0 ? -1 : end - at);
    // What the part explains, each with its meaning.
    std::map<QString, QString> terms;
    static const QRegularExpression term(QStringLiteral("<dt>(.*?)</dt><dd>(.*?)</dd>"));
    for (auto m = term.globalMatch(part); m.hasNext();) {
      const auto one = m.next();
      terms[QTextDocumentFragment::fromHtml(one.captured(1)).toPlainText().simplified()] =
          QTextDocumentFragment::fromHtml(one.captured(2)).toPlainText();
    }
    const int firstTerm = part.indexOf(QStringLiteral("<dl>"));
    EXPECT_GE(QTextDocumentFragment::fromHtml(part.left(firstTerm)).toPlainText().simplified().size(), 120)
        << "what the window is for and what its reports show";

    const Reference* r = reference(e.name);
    ASSERT_NE(r, nullptr);
    Mirror::Shown shown;
    QWidget* win = open(e, *r, &shown);
    ASSERT_NE(win, nullptr);
    QStringList shownTexts;
    for (const WindowControl& c : shown.controls) {
      if (c.hidden) continue;
      // Entries, lists and values are named by their labels; strings that
      // show a variable say its value.
      if (c.kind == ControlKind::Entry || c.kind == ControlKind::Spin || c.kind == ControlKind::DropList ||
          c.kind == ControlKind::List || c.kind == ControlKind::Sheet || c.kind == ControlKind::Progress ||
          c.kind == ControlKind::Image || (c.kind == ControlKind::String && c.var))
        continue;
      shownTexts << asNamed(c.kind == ControlKind::Check ? c.caption : c.text);
    }
    for (auto* t : win->findChildren<QTreeWidget*>())
      for (int i = 0, left = 0; i < t->columnCount(); left += t->columnWidth(i), ++i)
        if (!t->isColumnHidden(i) && left < t->viewport()->width()) shownTexts << asNamed(t->headerItem()->text(i).toStdString());
    shownTexts.removeAll(QString());
    EXPECT_GE(shownTexts.size(), 3);
    for (const QString& text : shownTexts) {
      auto it = terms.find(text);
      EXPECT_TRUE(it != terms.end()) << "nothing says what «" << text.toStdString() << "» means";
      if (it != terms.end()) {
        EXPECT_GE(it->second.simplified().size(), 12) << text.toStdString();
      }
    }

    // F1: the guide, this part's heading at the top of its view.
    QTest::keyClick(win, Qt::Key_F1);
    QWidget* guide = waitForTopLevel("guide");
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->property("anchor").toString(), code);
    auto* view = guide->findChild<QTextBrowser*>(QStringLiteral("guideText"));
    ASSERT_NE(view, nullptr);
    QTextCursor heading;
    for (QTextBlock b = view->document()->begin(); b.isValid() && heading.isNull(); b = b.next())
      for (auto f = b.begin(); !f.atEnd(); ++f)
        if (f.fragment().charFormat().anchorNames().contains(code)) heading = QTextCursor(b);
    ASSERT_FALSE(heading.isNull());
    EXPECT_EQ(heading.block().text().simplified(), QString::fromUtf8(e.title).simplified());
    int top = 0;
    EXPECT_TRUE(waitUntil([&] { return std::abs(top = view->cursorRect(heading).top()) <= 4; }, 5))
        << "the heading stands " << top << " px from the top of the view";
    if (code == QLatin1String("wndrpthmp")) keepScreenshot(guide, "guide");
    guide->close();
    win->close();
    ASSERT_TRUE(worker->join());
  }
  EXPECT_EQ(windows, 13);
}

TEST_F(WindowsTest, AWindowComesBackWhereTheUserLeftItAndSecurityReachesItsWidgets) {
  fixture.exec(
      "INSERT INTO SEG_CONTROL (APLICACION, PROCESO, CONTROL, GRUPO, NOEJEC, VER) VALUES "
      "('MANT','Vartu:WndNRPcostos','?BUTTON3','ADM','1','D'),('MANT','Vartu:WndNRPcostos','?Button6','ADM','1','H')");
  const VartuEntry* e = entry("VARTU:WNDNRPCOSTOS");
  ASSERT_NE(e, nullptr);
  const Reference& r = *reference(e->name);
  QWidget* win = open(*e, r);
  ASSERT_NE(win, nullptr);
  EXPECT_FALSE(win->findChild<QWidget*>(QStringLiteral("?Button3"))->isEnabled());
  EXPECT_FALSE(win->findChild<QWidget*>(QStringLiteral("?Button6"))->isVisibleTo(win));
  EXPECT_TRUE(win->findChild<QWidget*>(QStringLiteral("?Button5"))->isVisibleTo(win));
  // F1 opens the guide at this window's own part.
  setGuideEntries(entries);
  QTest::keyClick(win->findChild<QLineEdit*>(QStringLiteral("?GLO:FECHA_D")), Qt::Key_F1);
  QWidget* guide = waitForTopLevel("guide");
  ASSERT_NE(guide, nullptr);
  EXPECT_EQ(guide->property("anchor").toString(), QStringLiteral("wndnrpcostos"));
  guide->close();
  DialogUnits u(win->font());
  u.baseX = win->property("dialogBaseX").toDouble();  // the window's own unit across
  win->setGeometry(QRect(QPoint(u.x(30), u.y(40)), win->size()));
  // The procedure learns of the move with the next thing the user does.
  QTest::mouseClick(win->findChild<QPushButton*>(QStringLiteral("?Close")), Qt::LeftButton);
  ASSERT_TRUE(worker->join());
  EXPECT_EQ(hostIni().Fetch(r.procedure, "XPos"), "30");
  EXPECT_EQ(hostIni().Fetch(r.procedure, "YPos"), "40");

  win = open(*e, r);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->geometry().topLeft(), QPoint(u.x(30), u.y(40)));
  win->close();
  ASSERT_TRUE(worker->join());
}

TEST_F(WindowsTest, DatesTypedIntoCostosRealesReachTheReportAndItsPreviewFromTheMenu) {
  MainWindow main(entries, fixture.dir() + "/vartu.conf", settings, &data);
  main.show();
  QAction* costos = main.action("VARTU:WNDNRPCOSTOS");
  ASSERT_NE(costos, nullptr);
  costos->trigger();
  QWidget* win = waitForTopLevel("Vartu:WndNRPcostos");
  ASSERT_NE(win, nullptr);
  // The user types once the window shows what it opened with.
  ASSERT_TRUE(waitUntil([&] { return mirror.idle("Vartu:WndNRPcostos").has_value(); }));
  // The window belongs to the main window, which it never goes behind;
  // the menu entry again, or its line in "En curso", brings it back.
  EXPECT_EQ(win->parentWidget(), &main);
  ASSERT_NE(win->windowHandle(), nullptr);
  EXPECT_EQ(win->windowHandle()->transientParent(), main.windowHandle());
  costos->trigger();
  QApplication::processEvents();
  EXPECT_EQ(main.running(), 1) << "no second window of the same entry";
  EXPECT_TRUE(main.raiseCall(1));
  QApplication::processEvents();
  for (auto [name, date] : {std::pair{"?GLO:FECHA_D", "01.03.25"}, std::pair{"?GLO:FECHA_H", "30.04.25"}})
    ASSERT_NO_FATAL_FAILURE(typeInto(win, name, date));
  // Enter in the last date takes it and presses the window's first report, "Por Equipo".
  auto* last = win->findChild<QLineEdit*>(QStringLiteral("?GLO:FECHA_H"));
  QTest::mouseClick(last, Qt::LeftButton);
  QTest::keyClick(last, Qt::Key_Return);

  QDialog* dest = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(dest, nullptr) << win->findChild<QLineEdit*>(QStringLiteral("?GLO:FECHA_D"))->text().toStdString() << " "
                           << win->findChild<QLineEdit*>(QStringLiteral("?GLO:FECHA_H"))->text().toStdString();
  QTest::mouseClick(dest->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  auto* pv = waitForFinishedPreview();
  ASSERT_NE(pv, nullptr) << "the report reaches its preview";
  EXPECT_NE(preview.thread(), std::this_thread::get_id()) << "the report runs on the call's own thread";
  EXPECT_GE(pv->pageCount(), 1);
  std::string pages = preview.text();
  EXPECT_NE(pages.find("\"Costo de Reparaciones Externas por Equipo\""), std::string::npos);
  EXPECT_NE(pages.find("\"01.03.25\""), std::string::npos) << pages;
  EXPECT_NE(pages.find("\"30.04.25\""), std::string::npos);
  EXPECT_NE(pages.find("\"Taller Diésel del Norte\""), std::string::npos) << "the completed repair of the range";
  pv->findChild<QAction*>(QStringLiteral("close"))->trigger();

  // The window stays for another run until "Salir".
  ASSERT_TRUE(waitUntil([&] { return win->isEnabled() && !topLevel<PreviewWindow>("preview"); }));
  EXPECT_EQ(main.running(), 1);
  QTest::mouseClick(win->findChild<QPushButton*>(QStringLiteral("?Close")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return main.running() == 0; }, 20));
  EXPECT_TRUE(qt.windows().empty());
}

// Enter in an entry takes its text and presses the window's default button
// only when the procedure takes the text as typed: a code not on file opens
// its lookup, a wrong date is refused, and then nothing runs.
TEST_F(WindowsTest, EnterOnAWrongCodeOrDateRunsNothingAndOnARightOneRunsTheReport) {
  const VartuEntry* e = entry("VARTU:WNDUOREPORTADAS");
  ASSERT_NE(e, nullptr);
  QWidget* win = open(*e, *reference("VARTU:WNDUOREPORTADAS"));
  ASSERT_NE(win, nullptr);
  auto type = [&](const char* name, const char* text, Qt::Key key) { typeInto(win, name, text, key); };
  // Let the procedure take everything sent so far; true when it asked for
  // the destination meanwhile.
  auto ran = [&] {
    waitUntil([&] { return mirror.idle(win->objectName().toStdString()).has_value() || topLevel<QDialog>("O_GETDEV"); });
    waitUntil([] { return false; }, 0.3);
    return topLevel<QDialog>("O_GETDEV") != nullptr;
  };
  type("?glo:nro_maquina", "100", Qt::Key_Tab);
  type("?glo:nro_maquina_h", "99999", Qt::Key_Return);
  QDialog* lookup = waitForTopLevel<QDialog>("browse");
  ASSERT_NE(lookup, nullptr) << "a code not on file opens the equipment lookup";
  QTest::keyClick(lookup, Qt::Key_Escape);
  EXPECT_FALSE(ran()) << "a cancelled lookup runs nothing";
  EXPECT_EQ(win->focusWidget(), win->findChild<QLineEdit*>(QStringLiteral("?glo:nro_maquina_h")))
      << "the focus stays on the entry to correct";

  // A lookup answered runs nothing either: the Enter went to the lookup.
  type("?glo:nro_maquina_h", "99999", Qt::Key_Return);
  lookup = waitForTopLevel<QDialog>("browse");
  ASSERT_NE(lookup, nullptr);
  QTest::mouseClick(lookup->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  EXPECT_FALSE(ran());

  type("?glo:nro_maquina_h", "200", Qt::Key_Return);
  QDialog* dest = waitForTopLevel<QDialog>("O_GETDEV");
  ASSERT_NE(dest, nullptr) << "a code on file is taken and the report runs";
  QTest::mouseClick(dest->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return win->isEnabled() && !topLevel<QDialog>("O_GETDEV"); }));
  win->close();
  ASSERT_TRUE(worker->join());

  // A date that cannot be read is refused aloud, and nothing runs.
  QWidget* costos = open(*entry("VARTU:WNDNRPCOSTOS"), *reference("VARTU:WNDNRPCOSTOS"));
  ASSERT_NE(costos, nullptr);
  win = costos;
  QString told;
  answerNextBox("Aceptar", &told);
  type("?GLO:FECHA_H", "45.13.25", Qt::Key_Return);
  EXPECT_FALSE(ran());
  EXPECT_TRUE(told.startsWith(QStringLiteral("Fecha no válida"))) << told.toStdString();
  costos->close();
  ASSERT_TRUE(worker->join());
}

// The classification list shows, as far as its view goes, the priority,
// the name and the range, "Hasta" whole to the view's edge; the columns
// after it lie beyond that edge, each whole once the list is scrolled
// across: the equipment field of each classification at its own width
// with its whole value, and nothing of it at the edge before (a stub
// "MA…" stood there), with the few rows of one level and with the many of
// every level, whose scroll bar takes room.
TEST_F(WindowsTest, TheClassificationListEndsAtHastaAndShowsTheFieldColumnWholeBeyond) {
  const VartuEntry* e = entry("VARTU:WINCLAMAQ");
  ASSERT_NE(e, nullptr);
  const std::vector<std::pair<const char*, const char*>> more = {
      {"02", "Area"},  {"03", "Ccosto"}, {"04", "Depto"},  {"05", "Division"},    {"06", "Grupo"},
      {"07", "Nivel"}, {"08", "Oficio"}, {"09", "Seccion"}, {"10", "SubGrupo"}, {"11", "Subdivision"},
      {"12", "Ubicacion"}};
  size_t added = 0;
  for (int levels : {1, 6, 12}) {
    SCOPED_TRACE(levels);
    for (; added + 1 < static_cast<size_t>(levels); ++added) {
      const auto [code, name] = more[added];
      fixture.exec(std::string("INSERT INTO TRC VALUES ('01', '") + code + "'); INSERT INTO DTR VALUES ('" + code +
                     "', '" + name + "', 0, '" + name + "')");
    }
    QWidget* win = open(*e, *reference(e->name));
    ASSERT_NE(win, nullptr);
    auto* list = win->findChild<QTreeWidget*>(QStringLiteral("?List"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), levels + 2);
    QHeaderView* header = list->header();
    const int hasta = 4, campo = 5;
    // The list lays its rows out once the window is up (Qt's delayed
    // layout), and only then shows the scroll bar they call for: on a slow
    // or loaded machine the window is found before that.
    waitUntil([&] { return header->sectionViewportPosition(hasta) + header->sectionSize(hasta) ==
                           list->viewport()->width(); }, 5);
    if (levels != 6) {
      EXPECT_EQ(list->verticalScrollBar()->isVisible(), levels > 1) << "the rows fit the view or not";
    }
    const int edge = list->viewport()->width();
    EXPECT_EQ(list->headerItem()->text(hasta), QStringLiteral("Hasta"));
    EXPECT_EQ(header->sectionViewportPosition(hasta) + header->sectionSize(hasta), edge) << "Hasta ends at the edge";
    EXPECT_GE(header->sectionSize(hasta), QFontMetrics(header->font()).horizontalAdvance(QStringLiteral("Hasta")));
    EXPECT_GE(header->sectionViewportPosition(campo), edge) << "nothing of the next column in view";
    // Scrolled across, the field column shows whole: its width, its
    // (blank) heading, every value.
    DialogUnits u(win->font());
    u.baseX = win->property("dialogBaseX").toDouble();
    list->horizontalScrollBar()->setValue(header->sectionPosition(campo));
    QApplication::processEvents();
    EXPECT_EQ(header->sectionViewportPosition(campo), 0);
    EXPECT_EQ(header->sectionSize(campo), u.x(160));
    EXPECT_EQ(list->headerItem()->text(campo), QString());
    const QFontMetrics fm(list->font());
    QStringList fields;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
      const QString value = list->topLevelItem(r)->text(campo);
      fields << value;
      EXPECT_LT(fm.horizontalAdvance(value) + 8, header->sectionSize(campo)) << value.toStdString();
    }
    EXPECT_TRUE(fields.contains(QStringLiteral("MAQ:Sucursal"))) << fields.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(fields.contains(QStringLiteral("MAQ:TPMAQUINA")));
    EXPECT_TRUE(fields.contains(QStringLiteral("MAQ:CLMAQUINA")));
    if (levels == 12) {
      EXPECT_TRUE(fields.contains(QStringLiteral("MAQ:SubDivision")));
    }
    win->close();
    ASSERT_TRUE(worker->join());
  }
}

// Alt and a letter acts on the control whose text has that letter marked,
// wherever the focus is: a label's gives the focus to its entry, a
// button's presses it; it never types the letter into the entry with the
// focus, nor does an Alt letter that no control has. Every button, check
// box and label of an entry of every window has a key, none twice, and
// Alt+C stays the calendar's.
TEST_F(WindowsTest, AltAndALetterActsOnTheControlOfThatKeyAndTypesNothing) {
  // The entry a label names: beside it, or under it as a column's heading.
  const std::map<std::string, std::map<QString, QString>> named = {
      {"VARTU:FRMCLAMAQ", {{"Desde", "?QCL:DESDE"}, {"Hasta", "?QCL:HASTA"}, {"Prioridad", "?QCL:CNS"}}},
      {"VARTU:WNDGRADOMSI", {{"Desde", "?glo:desde"}, {"Hasta", "?glo:hasta"}, {"Equipo  :", "?glo:desde"}}},
      {"VARTU:WNDUOREPORTADAS", {{"Equipo :", "?glo:nro_maquina"}, {"Desde", "?glo:nro_maquina"}}},
  };
  int checked = 0;
  for (const VartuEntry& e : entries) {
    if (!isWindowEntry(e.name)) continue;
    SCOPED_TRACE(e.name);
    Mirror::Shown shown;
    QWidget* win = open(e, *reference(e.name), &shown);
    ASSERT_NE(win, nullptr);
    QString keys;
    bool calendar = false;
    for (const WindowControl& c : shown.controls) {
      calendar = calendar || (c.kind == ControlKind::Button && c.text == "C");
      QWidget* w = widgetOf(win, c);
      QString text;
      if (auto* b = qobject_cast<QAbstractButton*>(w); b && c.text != "C" && c.text != "...") text = b->text();
      if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) {
        text = l->text();
        auto window = named.find(e.name);
        auto label = window == named.end() ? nullptr : &window->second;
        if (label && label->count(withoutKey(text).trimmed())) {
          EXPECT_EQ(l->buddy()->objectName(), label->at(withoutKey(text).trimmed())) << text.toStdString();
          ++checked;
        }
      }
      if (text.isEmpty()) continue;
      SCOPED_TRACE(text.toStdString());
      const QKeySequence key = QKeySequence::mnemonic(text);
      ASSERT_FALSE(key.isEmpty()) << "no access key";
      const QChar letter = text.at(text.indexOf(QRegularExpression(QStringLiteral("&[^&]"))) + 1).toLower();
      EXPECT_FALSE(keys.contains(letter)) << "the key of another control";
      keys += letter;
    }
    if (calendar) {
      EXPECT_FALSE(keys.contains(QLatin1Char('c'))) << "Alt+C is the calendar's";
    }
    win->close();
    ASSERT_TRUE(worker->join());
  }
  EXPECT_EQ(checked, 8);

  // In use: "Unidades Operativas Reportadas" by equipment, the focus in the last equipment.
  const VartuEntry* e = entry("VARTU:WNDUOREPORTADAS");
  ASSERT_NE(e, nullptr);
  QWidget* win = open(*e, *reference(e->name));
  ASSERT_NE(win, nullptr);
  win->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == win; }));
  auto* desde = win->findChild<QLineEdit*>(QStringLiteral("?glo:nro_maquina"));
  auto* hasta = win->findChild<QLineEdit*>(QStringLiteral("?glo:nro_maquina_h"));
  auto* label = win->findChild<QLabel*>(QStringLiteral("?String:Equipo"));
  auto* salir = win->findChild<QPushButton*>(QStringLiteral("?Close"));
  ASSERT_TRUE(desde && hasta && label && salir);
  hasta->setFocus();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == hasta; }));
  QTest::keyClicks(hasta, QStringLiteral("200"));
  auto altKey = [](const QString& text) {
    return static_cast<Qt::Key>(QKeySequence::mnemonic(text)[0].key());
  };
  // The label's key: the focus goes to its entry; nothing typed.
  QTest::keyClick(hasta, altKey(label->text()), Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), desde) << "Alt+" << label->text().toStdString();
  EXPECT_EQ(hasta->text(), QStringLiteral("200"));
  EXPECT_EQ(desde->text(), QString());
  // A letter no control has types nothing either.
  for (QWidget* w : win->findChildren<QWidget*>())
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      ASSERT_NE(QKeySequence::mnemonic(b->text()), QKeySequence(Qt::ALT | Qt::Key_Q));
    }
  QTest::keyClick(desde, Qt::Key_Q, Qt::AltModifier);
  EXPECT_EQ(desde->text(), QString()) << "Alt+Q typed into the entry";
  // By dates, the heading "Hasta" names the date's entry, the row shown.
  auto* by = win->findChild<QComboBox*>(QStringLiteral("?GLO:MUOCLASIFICADO"));
  auto* fechaH = win->findChild<QLineEdit*>(QStringLiteral("?glo:fecha_h"));
  ASSERT_TRUE(by && fechaH);
  by->setCurrentIndex(by->findText(QStringLiteral("Fechas")));
  emit by->activated(by->currentIndex());
  ASSERT_TRUE(waitUntil([&] { return fechaH->isVisible() && !desde->isVisible(); }));
  QLabel* hastaHeading = nullptr;
  for (auto* l : win->findChildren<QLabel*>())
    if (withoutKey(l->text()) == QStringLiteral("Hasta")) hastaHeading = l;
  ASSERT_NE(hastaHeading, nullptr);
  QTest::keyClick(QApplication::focusWidget(), altKey(hastaHeading->text()), Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), fechaH) << "Alt+" << hastaHeading->text().toStdString();
  // The button's key presses it: "Salir" closes the window.
  QTest::keyClick(fechaH, altKey(salir->text()), Qt::AltModifier);
  EXPECT_TRUE(worker->join()) << "Alt+" << salir->text().toStdString() << " did not close the window";
}

}  // namespace
}  // namespace vartu::test
