#include "vartu/desk/qt_toolkit.h"

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <thread>

#include "desk_window.h"
#include "vartu/desk/gui.h"
#include "vartu/runtime/value.h"

namespace vartu::desk {

DialogUnits::DialogUnits(const QFont& font) {
  QFontMetrics fm(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  baseX = std::max(1L, std::lround(fm.horizontalAdvance(letters) / 52.0));
  baseY = std::max(1, fm.height());
}
int DialogUnits::x(int dlu) const { return static_cast<int>(std::lround(dlu * baseX / 4.0)); }
int DialogUnits::y(int dlu) const { return static_cast<int>(std::lround(dlu * baseY / 8.0)); }
int DialogUnits::toDluX(int px) const { return static_cast<int>(std::lround(px * 4.0 / baseX)); }
int DialogUnits::toDluY(int px) const { return static_cast<int>(std::lround(px * 8.0 / baseY)); }

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
QtToolkit* g_instance = nullptr;
}  // namespace

QtToolkit::QtToolkit() { g_instance = this; }
QtToolkit::~QtToolkit() {
  if (g_instance == this) g_instance = nullptr;
}
QtToolkit* QtToolkit::instance() { return g_instance; }

std::shared_ptr<WindowSlot> QtToolkit::slot(const WindowModel* w) const {
  std::lock_guard l(m_);
  auto it = slots_.find(w);
  return it == slots_.end() ? nullptr : it->second;
}

void QtToolkit::opened(WindowModel& w) {
  auto s = std::make_shared<WindowSlot>();
  s->owner = std::this_thread::get_id();
  {
    std::lock_guard l(m_);
    slots_[&w] = s;
    order_.push_back(s);
  }
  Snapshot snap = snapshot(w);
  postToGui([this, s, snap] {
    if (!s->alive) return;
    // A window opened over another of the same thread makes it inert.
    QWidget* below = topWindow(s->owner);
    auto* win = new DeskWindow(s, snap, owner_);
    s->widget = win;
    if (below && below != win) {
      s->below = below;
      below->setEnabled(false);
    }
    win->show();
    win->raise();
    win->activateWindow();
  });
}

void QtToolkit::changed(WindowModel& w) {
  auto s = slot(&w);
  if (!s) return;
  Snapshot snap = snapshot(w);
  postToGui([s, snap] {
    if (s->widget) s->widget->apply(snap);
  });
}

void QtToolkit::closed(WindowModel& w) {
  std::shared_ptr<WindowSlot> s;
  {
    std::lock_guard l(m_);
    auto it = slots_.find(&w);
    if (it == slots_.end()) return;
    s = it->second;
    slots_.erase(it);
    order_.erase(std::remove(order_.begin(), order_.end(), s), order_.end());
  }
  {
    std::lock_guard l(s->m);
    s->alive = false;
  }
  postToGui([s] {
    if (s->below) s->below->setEnabled(true);
    if (s->widget) {
      s->widget->hide();
      s->widget->deleteLater();
    }
  });
}

std::optional<WindowEvent> QtToolkit::waitUser(WindowModel& w, std::chrono::steady_clock::time_point deadline) {
  auto s = slot(&w);
  if (!s) return WindowEvent{EventCode::CloseWindow, 0, 0, {}};
  std::unique_lock l(s->m);
  for (;;) {
    if (onGuiThread()) {
      // A procedure run on the GUI thread (tests) keeps the GUI alive while it waits.
      while (s->events.empty() && std::chrono::steady_clock::now() < deadline) {
        l.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        l.lock();
      }
    } else {
      s->cv.wait_until(l, deadline, [&] { return !s->events.empty(); });
    }
    if (s->events.empty() || s->events.front().key != kPressIfTaken) break;
    // Enter in an entry, then the button it presses: the press stands only
    // if the procedure took the entry without a question (no lookup, no
    // message), left the focus to the user and still offers the button.
    WindowEvent& press = s->events.front();
    const WindowControl* button = w.control(press.feq);
    if (w.focus == 0 && questionsAsked() == s->asked && button && !button->hidden && !button->disabled) {
      press.key = 0;
      break;
    }
    s->events.pop_front();
  }
  // What the user typed is the control's text for the procedure; it stays
  // the user's (a redisplay does not put back an older text) until the
  // control's own accept reaches the procedure.
  for (auto& [feq, text] : s->edits)
    if (WindowControl* c = w.control(feq)) c->text = text;
  if (s->place) {
    WindowPlace p = *s->place;
    s->place.reset();
    w.x = p.x, w.y = p.y;
    if (w.resizer && p.w > 0 && p.h > 0 && (p.w != w.width || p.h != w.height)) {
      // The model stays in proportion to the window the user sized.
      for (auto& c : w.controls()) {
        c.x = c.x * p.w / w.width, c.w = c.w * p.w / w.width;
        c.y = c.y * p.h / w.height, c.h = c.h * p.h / w.height;
      }
      w.width = p.w, w.height = p.h;
    }
  }
  if (s->events.empty()) return std::nullopt;
  WindowEvent e = std::move(s->events.front());
  s->events.pop_front();
  // The user has put the focus where it is (a Tab after typing has moved
  // it on already): the model's focus names only a move the procedure asks
  // for from here, such as back to a refused entry, so its redisplay does
  // not pull the focus back to the control the event came from.
  w.focus = 0;
  s->asked = questionsAsked();
  if (e.code == EventCode::Accepted || e.code == EventCode::NewSelection) s->edits.erase(e.feq);
  return e;
}

QWidget* QtToolkit::widgetFor(const WindowModel* w) const {
  auto s = slot(w);
  return s ? s->widget.data() : nullptr;
}

std::vector<QWidget*> QtToolkit::windows() const {
  std::lock_guard l(m_);
  std::vector<QWidget*> out;
  for (auto& s : order_)
    if (s->widget) out.push_back(s->widget);
  return out;
}

QWidget* QtToolkit::topWindow(std::thread::id thread) const {
  std::lock_guard l(m_);
  for (auto it = order_.rbegin(); it != order_.rend(); ++it)
    if ((*it)->owner == thread && (*it)->widget && !(*it)->widget->isHidden()) return (*it)->widget;
  return nullptr;
}

void QtToolkit::hideWindows(std::thread::id thread, const std::string& procedure) {
  std::lock_guard l(m_);
  for (auto& s : order_)
    if (s->owner == thread && s->widget && s->widget->objectName() == q(procedure)) s->widget->hide();
}

void QtToolkit::setOwner(QWidget* owner) { owner_ = owner; }

void QtToolkit::closeAll() {
  std::vector<std::shared_ptr<WindowSlot>> all;
  {
    std::lock_guard l(m_);
    all = order_;
  }
  for (auto& s : all) s->push({EventCode::CloseWindow, 0, 0, {}});
}

QIcon buttonIcon(const std::string& name) {
  std::string n = upper(name);
  if (n != "ACEPTAR.ICO" && n != "EXITS.ICO") return {};
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (n == "ACEPTAR.ICO") {
    // A green tick.
    QPainterPath tick;
    tick.moveTo(5, 17);
    tick.lineTo(13, 25);
    tick.lineTo(27, 7);
    p.setPen(QPen(QColor(0x1e, 0x8c, 0x2d), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
  } else {
    // A door with an arrow leaving through it.
    p.setPen(QPen(QColor(0x6b, 0x3e, 0x1f), 2));
    p.setBrush(QColor(0xc8, 0x8a, 0x4a));
    p.drawRect(4, 3, 14, 26);
    p.setPen(QPen(QColor(0xc0, 0x1c, 0x1c), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(12, 16, 28, 16);
    p.drawLine(23, 11, 28, 16);
    p.drawLine(23, 21, 28, 16);
  }
  p.end();
  return QIcon(pm);
}

}  // namespace vartu::desk
