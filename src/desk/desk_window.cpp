#include "desk_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vartu/desk/help.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/picture.h"

namespace vartu::desk {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// "@s20" → 20; 0 when the picture sets no length.
int textLength(const std::string& pic) {
  if (pic.size() < 3 || (pic[1] != 's' && pic[1] != 'S')) return 0;
  return std::atoi(pic.c_str() + 2);
}
bool numeric(const std::string& pic) { return pic.size() > 1 && (pic[1] == 'n' || pic[1] == 'N'); }

// The frame and inner margins a line edit draws around its text.
constexpr int kEntryFrame = 8;

// How wide the text an entry's picture holds is at its widest; 0 when the
// picture says nothing of it.
int pictureTextWidth(const std::string& pic, const QFontMetrics& fm) {
  Picture p = Picture::parse(pic);
  switch (p.kind) {
    case PictureKind::Date:
    case PictureKind::Time: {
      Value sample = p.kind == PictureKind::Date ? Value::ofNumber(dateFromYmd(2028, 12, 28), VarType::Date)
                                                 : Value::ofNumber(timeFromHms(23, 58, 58), VarType::Time);
      return fm.horizontalAdvance(q(format(p, sample)));
    }
    case PictureKind::Number: return p.width > 0 ? fm.horizontalAdvance(QString(p.width, QLatin1Char('0'))) : 0;
    case PictureKind::Text: return p.width * fm.averageCharWidth();
    default: return 0;
  }
}

std::string rtrimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// A button too small for the style's own focus mark (the calendar beside a
// date holds only its picture): it draws the mark around its edge itself,
// in the highlight colour, whenever it has the focus.
class SmallButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPushButton::paintEvent(e);
    if (!hasFocus()) return;
    QPainter p(this);
    QPen pen(palette().color(QPalette::Highlight), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
  void focusInEvent(QFocusEvent* e) override {
    QPushButton::focusInEvent(e);
    update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QPushButton::focusOutEvent(e);
    update();
  }
};
}  // namespace

Snapshot snapshot(const WindowModel& w) {
  Snapshot s;
  s.title = w.title;
  s.procedure = w.procedure;
  s.font = w.font.empty() ? std::string("Arial") : w.font;
  s.fontSize = w.fontSize > 0 ? w.fontSize : 8;
  s.width = w.width, s.height = w.height, s.x = w.x, s.y = w.y;
  s.resizer = w.resizer;
  s.focus = w.focus;
  s.altF11 = w.hasAlert(AltF11);
  s.altF12 = w.hasAlert(AltF12);
  s.controls = w.controls();
  return s;
}

// The window's font at the desktop's text size: a desktop that reads its
// texts larger than the usual 9 points gets windows that are larger by as
// much, since dialog units follow the font.
QFont windowFont(const Snapshot& s) {
  const double desktop = QApplication::font().pointSizeF();
  const double scale = desktop > 9.0 ? desktop / 9.0 : 1.0;
  QFont f(q(s.font));
  f.setPointSizeF(s.fontSize * scale);
  return f;
}

// What the buttons of the system's windows say, as the desktop shows them:
// "C" beside a date is the calendar.
bool isCalendarButton(const WindowControl& c) { return c.kind == ControlKind::Button && c.text == "C"; }
bool isCloseButton(const WindowControl& c) {
  const std::string n = upper(c.name);
  return n == "?CLOSE" || n == "?CANCEL" || n == "?PROGRESS:CANCEL" || c.text == "Salir" || c.text == "Cancelar";
}
// What takes an access key: buttons that do something of their own (not
// the calendar, whose key is Alt+C, nor a lookup's "..."), check boxes,
// and the labels of an entry, a spin box or a drop-down list, which give
// it the focus.
static bool takesFocusFromLabel(ControlKind k) {
  return k == ControlKind::Entry || k == ControlKind::Spin || k == ControlKind::DropList;
}
static bool isLabel(ControlKind k) { return k == ControlKind::Prompt || k == ControlKind::String; }

// `text` with its access key marked: the key's letter where a word starts,
// else its first; an "&" of the text itself stays one.
static QString withKey(const std::string& text, QChar key) {
  QString t = q(text);
  int at = -1;
  for (int pass = 0; pass < 2 && at < 0 && !key.isNull(); ++pass)
    for (int i = 0; i < t.size(); ++i)
      if (t[i].toLower() == key && (pass == 1 || i == 0 || !t[i - 1].isLetterOrNumber())) {
        at = i;
        break;
      }
  QString out;
  for (int i = 0; i < t.size(); ++i) {
    if (i == at) out += QLatin1Char('&');
    out += t[i];
    if (t[i] == QLatin1Char('&')) out += QLatin1Char('&');
  }
  return out;
}

// A window with an owner is a dialog of it: the window manager keeps it
// above the main window (an ordinary top-level window only names a parent
// inside the program, and a click on the main window buried it) and
// minimises it with the main window.
static Qt::WindowFlags deskWindowFlags(bool owned, bool resizer) {
  Qt::WindowFlags f = (owned ? Qt::Dialog : Qt::Window) | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                      Qt::WindowSystemMenuHint;
  if (resizer) f |= Qt::WindowMaximizeButtonHint;
  return f;
}

DeskWindow::DeskWindow(std::shared_ptr<WindowSlot> slot, const Snapshot& s, QWidget* owner)
    : QWidget(owner, deskWindowFlags(owner != nullptr, s.resizer)),
      slot_(std::move(slot)),
      units_(windowFont(s)) {
  setObjectName(q(s.procedure.empty() ? s.title : s.procedure));
  setFont(windowFont(s));
  installEventFilter(this);
  apply(s);
}

void DeskWindow::apply(const Snapshot& s) {
  bool rebuild = s.controls.size() != items_.size();
  for (size_t i = 0; !rebuild && i < items_.size(); ++i)
    rebuild = items_[i].c.kind != s.controls[i].kind;
  if (rebuild) build(s);
  s_ = s;
  setWindowTitle(q(s.title));
  for (size_t i = 0; i < items_.size(); ++i) update(items_[i], s.controls[i]);
  if (rebuild) fitUnits();
  placeWindow();
  layoutControls();
  // The button Enter presses is marked as the window's default.
  QPushButton* enter = defaultButton();
  for (const Item& it : items_)
    if (it.c.kind == ControlKind::Button && it.w) static_cast<QPushButton*>(it.w)->setDefault(it.w == enter);
  // Focus moves only when the procedure moves it, not on every redisplay.
  if (s.focus != givenFocus_ && s.focus > 0 && s.focus <= static_cast<int>(items_.size()) && items_[s.focus - 1].w)
    items_[s.focus - 1].w->setFocus();
  givenFocus_ = s.focus;
}

void DeskWindow::closeEvent(QCloseEvent* e) {
  std::lock_guard l(slot_->m);
  if (!slot_->alive) return e->accept();
  // The procedure decides whether its window closes.
  e->ignore();
  slot_->events.push_back({EventCode::CloseWindow, 0, 0, {}});
  slot_->cv.notify_all();
}

bool DeskWindow::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // A key reaches its control before the window: what the control takes
    // of this key, it notes afresh.
    if (o != this) justAccepted_ = 0;
    if (k->key() == Qt::Key_F1 && k->modifiers() == Qt::NoModifier) {
      showGuideFor(objectName().toStdString());
      return true;
    }
    if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier) {
      slot_->push({EventCode::CloseWindow, 0, 0, {}});  // as the close box
      return true;
    }
    // Enter that no control took (an entry passes it on once it has
    // taken its text) reaches the window: a focused button is pressed,
    // elsewhere the window's default one.
    if (o == this && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
        !(k->modifiers() & ~Qt::KeypadModifier)) {
      QWidget* focused = QApplication::focusWidget();
      QPointer<QPushButton> target = qobject_cast<QPushButton*>(focused);
      if (!target && !qobject_cast<QTreeWidget*>(focused) && !qobject_cast<QComboBox*>(focused)) target = defaultButton();
      if (target && justAccepted_) {
        // The entry has just handed its text over: the button is pressed
        // only if the procedure takes the text without a question (a code
        // not on file opens its lookup, a wrong date is refused).
        for (const Item& it : items_)
          if (it.w == target) slot_->push({EventCode::Accepted, it.c.feq, kPressIfTaken, {}});
        justAccepted_ = 0;
        return true;
      }
      if (target) {
        QTimer::singleShot(0, target, [target] {
          if (target && target->isVisible() && target->isEnabled()) target->click();
        });
        return true;
      }
    }
    // Enter on a closed drop-down list opens it; once open, its list takes
    // Enter itself and accepts the highlighted choice.
    if (auto* box = qobject_cast<QComboBox*>(o); box && !box->isEditable() &&
        (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(k->modifiers() & ~Qt::KeypadModifier)) {
      box->showPopup();
      return true;
    }
    if (k->key() == Qt::Key_C && k->modifiers() == Qt::AltModifier && calendarButtons() > 1) {
      QPointer<QPushButton> target = calendarInUse();
      if (target) QTimer::singleShot(0, target, [target] {
        if (target && target->isVisible() && target->isEnabled()) target->click();
      });
      return true;
    }
    if (k->modifiers() & Qt::AltModifier) {
      int code = k->key() == Qt::Key_F11 ? AltF11 : k->key() == Qt::Key_F12 ? AltF12 : 0;
      if (code && ((code == AltF11 && s_.altF11) || (code == AltF12 && s_.altF12))) {
        slot_->push({EventCode::AlertKey, 0, code, {}});
        return true;
      }
      // Alt and a letter no control of the window has (an access key
      // would have taken it before it came here) is no typing: the entry
      // with the focus would take the bare letter.
      if ((k->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::AltModifier && !k->text().isEmpty() &&
          k->text().at(0).isLetterOrNumber()) {
        QApplication::beep();
        return true;
      }
    }
  }
  return QWidget::eventFilter(o, e);
}

void DeskWindow::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  recordPlace();
}

int DeskWindow::calendarButtons() const {
  int n = 0;
  for (const auto& it : items_) n += isCalendarButton(it.c) && it.w;
  return n;
}

// The calendar Alt+C opens among several: the focused one, or the one
// beside the focused date, else the first that can be pressed.
QPushButton* DeskWindow::calendarInUse() const {
  QWidget* focused = QApplication::focusWidget();
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].w != focused) continue;
    if (isCalendarButton(items_[i].c)) return static_cast<QPushButton*>(items_[i].w);
    if (i + 1 < items_.size() && isCalendarButton(items_[i + 1].c) && !items_[i + 1].c.hidden &&
        !items_[i + 1].c.disabled)
      return static_cast<QPushButton*>(items_[i + 1].w);
  }
  for (const auto& it : items_)
    if (isCalendarButton(it.c) && it.w && !it.c.hidden && !it.c.disabled) return static_cast<QPushButton*>(it.w);
  return nullptr;
}

// The button Enter presses: the one with the "Aceptar" icon, else the
// first that runs something (not a calendar, lookup or closing button).
QPushButton* DeskWindow::defaultButton() const {
  QPushButton* first = nullptr;
  for (const Item& it : items_) {
    if (it.c.kind != ControlKind::Button || it.c.hidden || it.c.disabled || !it.w) continue;
    if (upper(it.c.icon) == "ACEPTAR.ICO") return static_cast<QPushButton*>(it.w);
    if (!first && !isCalendarButton(it.c) && it.c.text != "..." && !isCloseButton(it.c))
      first = static_cast<QPushButton*>(it.w);
  }
  return first;
}

void DeskWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  layoutControls();
  recordPlace();
}

void DeskWindow::build(const Snapshot& s) {
  for (auto& it : items_)
    if (it.w && !it.sheet) it.w->deleteLater();
  items_.clear();
  QTabWidget* sheet = nullptr;
  for (const WindowControl& c : s.controls) {
    Item it;
    it.c = c;
    const int feq = c.feq;
    switch (c.kind) {
      case ControlKind::Prompt:
      case ControlKind::String: {
        auto* l = new QLabel(this);
        if (c.centered) l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        if (c.color >= 0) {
          QPalette p = l->palette();
          p.setColor(QPalette::WindowText, QColor::fromRgb(static_cast<QRgb>(c.color)));
          l->setPalette(p);
        }
        it.w = l;
        break;
      }
      case ControlKind::Entry: {
        auto* e = new QLineEdit(this);
        if (int n = textLength(c.picture)) e->setMaxLength(n);
        if (numeric(c.picture)) e->setAlignment(Qt::AlignRight);
        connect(e, &QLineEdit::textEdited, e, [this, feq](const QString& t) { slot_->edit(feq, t.toStdString()); });
        connect(e, &QLineEdit::editingFinished, e, [this, feq, e] {
          if (!e->isModified()) return;
          e->setModified(false);
          slot_->push({EventCode::Accepted, feq, 0, e->text().toStdString()});
          justAccepted_ = feq;
        });
        it.w = e;
        break;
      }
      case ControlKind::Button: {
        auto* b = isCalendarButton(c) ? new SmallButton(this) : new QPushButton(this);
        if (!c.icon.empty()) b->setIcon(buttonIcon(c.icon));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, b, [this, feq] { slot_->push({EventCode::Accepted, feq, 0, {}}); });
        it.w = b;
        break;
      }
      case ControlKind::Check: {
        auto* b = new QCheckBox(this);
        connect(b, &QCheckBox::clicked, b, [this, feq](bool on) {
          std::string t = on ? "1" : "0";
          slot_->edit(feq, t);
          slot_->push({EventCode::Accepted, feq, 0, t});
        });
        it.w = b;
        break;
      }
      case ControlKind::DropList: {
        auto* b = new QComboBox(this);
        connect(b, &QComboBox::activated, b, [this, feq, b](int) {
          std::string t = b->currentText().toStdString();
          slot_->edit(feq, t);
          slot_->push({EventCode::NewSelection, feq, 0, t});
        });
        it.w = b;
        break;
      }
      case ControlKind::Spin: {
        auto* b = new QSpinBox(this);
        int digits = numeric(c.picture) ? std::atoi(c.picture.c_str() + 2) : 0;
        b->setRange(0, digits > 0 && digits < 10 ? static_cast<int>(std::pow(10, digits)) - 1 : 999999999);
        connect(b, &QSpinBox::valueChanged, b, [this, feq](int v) {
          if (!applying_) slot_->edit(feq, std::to_string(v));
        });
        connect(b, &QSpinBox::editingFinished, b, [this, feq, b] {
          if (!slot_->editing(feq)) return;
          slot_->push({EventCode::Accepted, feq, 0, std::to_string(b->value())});
          justAccepted_ = feq;
        });
        it.w = b;
        break;
      }
      case ControlKind::List: {
        auto* t = new QTreeWidget(this);
        t->setRootIsDecorated(false);
        t->header()->setStretchLastSection(false);  // columns keep their widths
        t->setAllColumnsShowFocus(true);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        // Once the list has laid its rows out it knows whether they need
        // the scroll bar, which takes room from the columns.
        connect(t->verticalScrollBar(), &QScrollBar::rangeChanged, t, [this, t] {
          t->setProperty("rowsLaidOut", true);
          for (Item& i : items_)
            if (i.w == t) fitColumns(i, i.c);
        });
        connect(t, &QTreeWidget::itemSelectionChanged, t, [this, feq, t] {
          if (applying_) return;
          auto* cur = t->currentItem();
          std::string row = cur ? std::to_string(t->indexOfTopLevelItem(cur) + 1) : "0";
          slot_->edit(feq, row);
          slot_->push({EventCode::NewSelection, feq, 0, row});
        });
        connect(t, &QTreeWidget::itemDoubleClicked, t,
                [this, feq](QTreeWidgetItem*, int) { slot_->push({EventCode::Accepted, feq, 0, {}}); });
        it.w = t;
        break;
      }
      case ControlKind::Progress: {
        auto* p = new QProgressBar(this);
        p->setRange(0, 100);
        p->setTextVisible(false);
        it.w = p;
        break;
      }
      case ControlKind::Group: it.w = new QGroupBox(this); break;
      case ControlKind::Sheet: {
        sheet = new QTabWidget(this);
        connect(sheet, &QTabWidget::tabBarClicked, sheet,
                [this, feq](int) { slot_->push({EventCode::NewSelection, feq, 0, {}}); });
        it.w = sheet;
        break;
      }
      case ControlKind::Tab:
        if (sheet) {
          it.sheet = sheet;
          it.tab = sheet->addTab(new QWidget, q(c.text));
          it.w = sheet->widget(it.tab);
        }
        break;
      case ControlKind::Image: it.w = new QLabel(this); break;
    }
    if (it.w && !it.sheet) {
      it.w->setObjectName(q(c.name.empty() ? "#" + std::to_string(c.feq) : c.name));
      it.w->installEventFilter(this);
      it.w->show();
    }
    items_.push_back(std::move(it));
  }
  // Frames go behind the controls they hold.
  for (auto& it : items_)
    if (it.w && !it.sheet && (it.c.kind == ControlKind::Group || it.c.kind == ControlKind::Sheet)) it.w->lower();
  assignKeys();
}

// Every button, check box and label of an entry gets a letter of its own
// for Alt: the first letter of one of its words that no other control has,
// else any of its letters still free. Buttons choose first, then labels,
// then check boxes, each in the window's order; "C" stays the calendar's.
// A label's key gives the focus to the control that follows it.
void DeskWindow::assignKeys() {
  QString taken;
  if (calendarButtons() > 0) taken += QLatin1Char('c');
  for (Item& it : items_) {
    it.key = QChar();
    it.buddy = -1;
  }
  // A label's entry is the one it names: the nearest beside it on its
  // line, or under it as a column's heading ("Desde", "Hasta" over two
  // entries), wherever the window lists them. A heading over rows that
  // show one at a time names the entry of each, the nearest shown taking
  // its key.
  for (Item& it : items_) {
    it.buddies.clear();
    if (!isLabel(it.c.kind) || rtrimmed(it.c.text).empty()) continue;
    const WindowControl& l = it.c;
    struct Named {
      int score, item;
      bool close;  // beside it, or just under it
      bool operator<(const Named& o) const { return score < o.score; }
    };
    std::vector<Named> named;
    for (size_t j = 0; j < items_.size(); ++j) {
      const WindowControl& e = items_[j].c;
      if (!items_[j].w || !takesFocusFromLabel(e.kind)) continue;
      const int width = e.w > 0 ? e.w : 40;
      if (std::abs(e.y - l.y) <= 3 && e.x > l.x)  // beside it
        named.push_back({e.x - l.x, static_cast<int>(j), true});
      else if (e.y > l.y && e.y - l.y <= 45 && e.x <= l.x + 8 && e.x + width >= l.x)  // under it
        named.push_back({2 * (e.y - l.y) + std::abs(e.x - l.x), static_cast<int>(j), e.y - l.y <= 16});
    }
    std::stable_sort(named.begin(), named.end());
    // The nearest must stand close by; those farther down only stand in for it.
    if (named.empty() || !named.front().close) continue;
    for (const Named& n : named) it.buddies.push_back(n.item);
    it.buddy = it.buddies.front();
  }
  auto wants = [](const Item& it, int round) {
    if (!it.w || it.sheet) return false;
    switch (round) {
      case 0: return it.c.kind == ControlKind::Button && !isCalendarButton(it.c) && it.c.text != "...";
      case 1: return it.buddy >= 0;
      default: return it.c.kind == ControlKind::Check;
    }
  };
  for (int round = 0; round < 3; ++round)
    for (Item& it : items_) {
      if (!wants(it, round)) continue;
      const QString t = q(it.c.kind == ControlKind::Check ? it.c.caption : it.c.text);
      for (int pass = 0; pass < 2 && it.key.isNull(); ++pass)
        for (int i = 0; i < t.size(); ++i) {
          const QChar c = t[i].toLower();
          const bool wordStart = i == 0 || !t[i - 1].isLetterOrNumber();
          if (!c.isLetterOrNumber() || c.unicode() > 0x7f || (pass == 0 && !wordStart) || taken.contains(c)) continue;
          it.key = c;
          taken += c;
          break;
        }
    }
}

void DeskWindow::update(Item& it, const WindowControl& c) {
  applying_ = true;
  const bool mine = slot_->editing(c.feq);  // the user's typing wins until the procedure has it
  const QString text = q(c.text);
  switch (c.kind) {
    case ControlKind::Prompt:
    case ControlKind::String: {
      auto* l = static_cast<QLabel*>(it.w);
      if (it.buddy >= 0 && !it.key.isNull()) {
        l->setTextFormat(Qt::PlainText);
        l->setText(withKey(c.text, it.key));
        int shown = it.buddy;
        for (int j : it.buddies)
          if (static_cast<size_t>(j) < s_.controls.size() && !s_.controls[static_cast<size_t>(j)].hidden) {
            shown = j;
            break;
          }
        l->setBuddy(items_[static_cast<size_t>(shown)].w);
      } else {
        l->setText(text);
      }
      break;
    }
    case ControlKind::Entry: {
      auto* e = static_cast<QLineEdit*>(it.w);
      if (!mine && e->text() != text) e->setText(text);
      break;
    }
    case ControlKind::Button: {
      auto* b = static_cast<QPushButton*>(it.w);
      static const QIcon calendar = QIcon::fromTheme(QStringLiteral("x-office-calendar"),
                                                     QIcon::fromTheme(QStringLiteral("office-calendar")));
      if (isCalendarButton(c)) {
        // The calendar's own picture where the theme has one; "C" stays
        // its tooltip and its key.
        b->setText(calendar.isNull() ? text : QString());
        b->setIcon(calendar);
        b->setToolTip(QStringLiteral("C: calendario"));
        // With several calendars one key would be ambiguous and open none:
        // the window then gives Alt+C to the calendar of the date in use.
        b->setShortcut(calendarButtons() == 1 ? QKeySequence(Qt::ALT | Qt::Key_C) : QKeySequence());
      } else {
        b->setText(withKey(c.text, it.key));
        if (c.icon != it.c.icon) b->setIcon(buttonIcon(c.icon));
      }
      break;
    }
    case ControlKind::Check: {
      auto* b = static_cast<QCheckBox*>(it.w);
      b->setText(withKey(c.caption, it.key));
      if (!mine) b->setChecked(!c.text.empty() && c.text != "0");
      break;
    }
    case ControlKind::DropList: {
      auto* b = static_cast<QComboBox*>(it.w);
      if (b->count() != static_cast<int>(c.choices.size()) || c.choices != it.c.choices) {
        b->clear();
        for (auto& ch : c.choices) b->addItem(q(ch));
      }
      if (!mine) b->setCurrentIndex(b->findText(text));
      break;
    }
    case ControlKind::Spin:
      if (!mine) static_cast<QSpinBox*>(it.w)->setValue(std::atoi(c.text.c_str()));
      break;
    case ControlKind::List: {
      auto* t = static_cast<QTreeWidget*>(it.w);
      bool fresh = t->topLevelItemCount() != static_cast<int>(c.choices.size()) || c.choices != it.c.choices ||
                   t->columnCount() != std::max<int>(1, static_cast<int>(c.columns.size()));
      if (fresh) {
        t->clear();
        int n = std::max<int>(1, static_cast<int>(c.columns.size()));
        t->setColumnCount(n);
        t->setHeaderHidden(c.columns.empty());
        QStringList headings;
        for (auto& col : c.columns) headings << q(col.heading);
        if (!c.columns.empty()) t->setHeaderLabels(headings);
        for (int i = 0; i < static_cast<int>(c.columns.size()); ++i) {
          t->headerItem()->setTextAlignment(i, Qt::AlignCenter);
          t->setColumnHidden(i, c.columns[i].width == 0);
        }
        for (auto& row : c.choices) {
          QStringList cells = q(row).split(QLatin1Char('\t'));
          t->addTopLevelItem(new QTreeWidgetItem(cells));
        }
        fitColumns(it, c);  // its rows say whether a scroll bar takes room
      }
      if (!mine) {
        int row = std::atoi(c.text.c_str());
        QTreeWidgetItem* item = row > 0 ? t->topLevelItem(row - 1) : nullptr;
        t->setCurrentItem(item);
      }
      break;
    }
    case ControlKind::Progress: static_cast<QProgressBar*>(it.w)->setValue(c.progress); break;
    case ControlKind::Group: static_cast<QGroupBox*>(it.w)->setTitle(text); break;
    case ControlKind::Sheet: break;
    case ControlKind::Tab:
      if (it.sheet) {
        it.sheet->setTabText(it.tab, text);
        it.sheet->setTabVisible(it.tab, !c.hidden);
        it.sheet->setTabEnabled(it.tab, !c.disabled);
      }
      break;
    case ControlKind::Image: {
      auto* l = static_cast<QLabel*>(it.w);
      if (c.text != it.c.text || l->pixmap().isNull()) {
        QPixmap p(text);  // a file that is not an image shows nothing
        l->setPixmap(p);
        l->setScaledContents(true);
      }
      break;
    }
  }
  if (it.w && !it.sheet) {
    it.w->setVisible(!c.hidden);
    it.w->setEnabled(!c.disabled);
  }
  it.c = c;
  applying_ = false;
}

// The window at its place: centred, or where the model says.
// The window's title in the title bar, with room for the frame's icon
// and buttons.
int DeskWindow::captionWidth() const {
  return QFontMetrics(QApplication::font()).horizontalAdvance(q(s_.title).trimmed()) + 140;
}

void DeskWindow::placeWindow() {
  const int w = std::max(units_.x(s_.width), captionWidth()), h = units_.y(s_.height);
  placing_ = true;
  if (w != placedSize_.width() || h != placedSize_.height()) {
    if (s_.resizer) {
      setMinimumSize(0, 0);
      setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      resize(w, h);
    } else {
      setFixedSize(w, h);
    }
    placedSize_ = {w, h};
  }
  if (s_.x != placedAt_.x() || s_.y != placedAt_.y() || !placedOnce_) {
    QPoint at;
    if (s_.x < 0 || s_.y < 0) {
      QScreen* screen = QGuiApplication::primaryScreen();
      QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
      at = area.center() - QPoint(w / 2, h / 2);
    } else {
      at = {units_.x(s_.x), units_.y(s_.y)};
    }
    // The place is the window's inside, without the frame that the window
    // manager adds: a frame's place given before the window shows would be
    // read as the inside, and the window would climb by its title bar on
    // every open.
    setGeometry(QRect(at, QSize(w, h)));
    placedAt_ = {s_.x, s_.y};
    placedOnce_ = true;
  }
  placing_ = false;
}

void DeskWindow::layoutControls() {
  if (items_.empty() || s_.width <= 0 || s_.height <= 0) return;
  // The resizer keeps every control in proportion to the window.
  // (from the width it opened with, its caption's room included)
  double sx = s_.resizer ? width() / static_cast<double>(std::max(units_.x(s_.width), captionWidth())) : 1.0;
  double sy = s_.resizer ? height() / static_cast<double>(units_.y(s_.height)) : 1.0;
  // A window widened for its caption keeps its controls in the middle.
  const int shift = s_.resizer ? 0 : std::max(0, (width() - units_.x(s_.width)) / 2);
  for (auto& it : items_) {
    if (!it.w || it.sheet) continue;
    const WindowControl& c = it.c;
    it.w->setFont(font());
    const int need = neededWidth(it);
    int w;
    if (c.w <= 0) {
      w = std::min(std::max(naturalWidth(it), need), room(it));
    } else {
      // Dialog units follow the average letter, not the letters of a
      // given text: a label or button too narrow for its text in our
      // fonts grows, as far as its neighbours and the window allow.
      w = units_.x(c.w);
      const bool grows = c.kind == ControlKind::Prompt || c.kind == ControlKind::String ||
                         c.kind == ControlKind::Check || c.kind == ControlKind::Button;
      if (grows && need > w) {
        const int edge = static_cast<int>(width() / sx) - shift - units_.x(c.x) - 2;
        w = std::max(w, std::min({need, room(it), edge}));
      }
    }
    if (need > w) squeeze(it, w, need);  // the last resort: narrower letters, the whole text
    QSize hint = it.w->sizeHint();
    int h = c.h > 0 ? units_.y(c.h) : hint.height();
    // A button without a height of its own lines up with the buttons of its row.
    if (c.h <= 0 && c.kind == ControlKind::Button)
      for (const Item& o : items_)
        if (o.w && o.c.kind == ControlKind::Button && o.c.y == c.y && o.c.h > 0) h = std::max(h, units_.y(o.c.h));
    it.w->setGeometry(shift + static_cast<int>(units_.x(c.x) * sx), static_cast<int>(units_.y(c.y) * sy),
                      static_cast<int>(w * sx), static_cast<int>(h * sy));
    if (c.kind == ControlKind::List) fitColumns(it, c);
  }
}

// How wide a list's view is once its scroll bars take their room: the
// vertical one only when its rows overflow the view (a few rows have none,
// and a column measured against a bar that was not there let the next
// column show a stub at the right edge).
static int viewWidth(QTreeWidget* t, int columnsWidth) {
  const QSize inside = t->maximumViewportSize();
  const int bar = t->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, t);
  const bool across = columnsWidth > inside.width();
  const int header = t->isHeaderHidden() ? 0 : t->header()->sizeHint().height();
  const int tall = t->height() - 2 * t->frameWidth() - header;  // the rows' room
  const int rows = t->topLevelItemCount();
  const int rowHeight = rows > 0 ? t->sizeHintForRow(0) : 0;
  // Until its rows are laid out, what they would need.
  const QScrollBar* v = t->verticalScrollBar();
  const bool down = t->property("rowsLaidOut").toBool() ? v->maximum() > v->minimum()
                                                         : rows * rowHeight > tall - (across ? bar : 0);
  return inside.width() - (down ? bar : 0);
}

// A list's columns at their widths, each at least as wide as its heading;
// the column that reaches past the list's right edge ends at the edge when
// its heading still fits there, so that the last one in view shows whole
// and the next ones, whole too, lie beyond it (the list scrolls across).
void DeskWindow::fitColumns(Item& it, const WindowControl& c) {
  auto* t = static_cast<QTreeWidget*>(it.w);
  const QFontMetrics fm(t->header()->font());
  const int margin = 2 * t->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, t->header()) + 4;
  int total = 0;
  for (const auto& col : c.columns) total += units_.x(col.width);
  const int view = viewWidth(t, total);
  int left = 0;
  for (int i = 0; i < static_cast<int>(c.columns.size()) && i < t->columnCount(); ++i) {
    if (c.columns[i].width == 0) continue;
    const int heading = c.columns[i].heading.empty() ? 0 : fm.horizontalAdvance(q(c.columns[i].heading)) + margin;
    int w = std::max(units_.x(c.columns[i].width), heading);
    if (left < view && left + w > view && view - left >= heading && heading > 0) w = view - left;
    t->setColumnWidth(i, w);
    left += w;
  }
}

// The unit across widens, for the whole window alike, until every text
// fits its box or the room up to its neighbour: our fonts draw some texts
// wider than the average letter says, and a window wider by a few points
// keeps its proportions where narrowed letters would not.
void DeskWindow::fitUnits() {
  units_ = DialogUnits(font());
  const double base = units_.baseX;
  double wanted = base;
  for (const Item& it : items_) {
    if (!it.w || it.sheet || it.c.hidden) continue;
    const bool grows = it.c.kind == ControlKind::Prompt || it.c.kind == ControlKind::String ||
                       it.c.kind == ControlKind::Check || it.c.kind == ControlKind::Button;
    if (!grows) continue;
    it.w->setFont(font());
    const int need = neededWidth(it) + 2;  // and the points lost to rounding
    if (need <= 2) continue;
    // In dialog units: its own width, or up to its neighbour or the window's edge.
    double roomDlu = s_.width - it.c.x - 1;
    const int r = room(it);
    if (r != QWIDGETSIZE_MAX) roomDlu = std::min(roomDlu, r * 4.0 / base);
    roomDlu = std::max<double>(roomDlu, it.c.w);
    if (roomDlu > 0) wanted = std::max(wanted, need * 4.0 / roomDlu);
  }
  units_.baseX = std::min(wanted, base * 1.4);  // beyond that, narrower letters
  setProperty("dialogBaseX", units_.baseX);
}

// A control the window gives no width takes the width of its content: a
// label or box its text, an entry the text its picture holds.
int DeskWindow::naturalWidth(const Item& it) const {
  if (it.c.kind == ControlKind::Entry)
    if (int text = pictureTextWidth(it.c.picture, QFontMetrics(it.w->font()))) return text + kEntryFrame;
  return it.w->sizeHint().width();
}

// The room up to the next control on the same row, so that a control
// sized by its content never runs under its neighbour.
int DeskWindow::room(const Item& it) const {
  const int left = units_.x(it.c.x);
  const int top = units_.y(it.c.y);
  const int bottom = top + (it.c.h > 0 ? units_.y(it.c.h) : it.w->sizeHint().height());
  int limit = QWIDGETSIZE_MAX;
  for (const Item& o : items_) {
    if (&o == &it || !o.w || o.sheet || o.c.hidden || o.c.kind == ControlKind::Group ||
        o.c.kind == ControlKind::Sheet)
      continue;
    const int x = units_.x(o.c.x), y = units_.y(o.c.y);
    const int h = o.c.h > 0 ? units_.y(o.c.h) : o.w->sizeHint().height();
    if (x > left && y < bottom && y + h > top) limit = std::min(limit, x - left);
  }
  return limit;
}

// The width a control needs for its whole text in the window's font,
// frame included; 0 when it has no text to fit.
int DeskWindow::neededWidth(const Item& it) const {
  const bool textual = it.c.kind == ControlKind::Prompt || it.c.kind == ControlKind::String ||
                       it.c.kind == ControlKind::Check || it.c.kind == ControlKind::Entry ||
                       (it.c.kind == ControlKind::Button && !static_cast<QPushButton*>(it.w)->text().isEmpty());
  const int text = textual ? neededText(it) : 0;
  if (text <= 0) return 0;
  int frame = naturalWidth(it) - text;
  if (it.c.kind == ControlKind::Button) {
    QStyle* st = it.w->style();
    frame = 2 * (st->pixelMetric(QStyle::PM_ButtonMargin) + st->pixelMetric(QStyle::PM_DefaultFrameWidth));
    if (!it.c.icon.empty()) frame += st->pixelMetric(QStyle::PM_ButtonIconSize) + 4;
  }
  return text + std::max(0, frame);
}

void DeskWindow::squeeze(Item& it, int width, int need) {
  const int frame = need - neededText(it);
  const int available = width - frame;
  QFont f = font();
  f.setStretch(std::max(75, available * 100 / std::max(1, need - frame)));
  it.w->setFont(f);
}

int DeskWindow::neededText(const Item& it) const {
  QFontMetrics fm(font());
  if (it.c.kind == ControlKind::Prompt || it.c.kind == ControlKind::String) return fm.horizontalAdvance(q(rtrimmed(it.c.text)));
  if (it.c.kind == ControlKind::Check) return fm.horizontalAdvance(q(it.c.caption));
  if (it.c.kind == ControlKind::Entry) return pictureTextWidth(it.c.picture, fm);
  return fm.horizontalAdvance(q(it.c.text));
}

void DeskWindow::recordPlace() {
  if (placing_ || !isVisible()) return;
  WindowPlace p{units_.toDluX(geometry().x()), units_.toDluY(geometry().y()), units_.toDluX(width()),
                units_.toDluY(height())};
  std::lock_guard l(slot_->m);
  slot_->place = p;
}

}  // namespace vartu::desk
