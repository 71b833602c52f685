#pragma once
// One procedure's window on screen: the widgets of its model's controls,
// laid out in dialog units of the window's font, and the user's events
// handed to the procedure's thread through the window's slot.
#include <QPointer>
#include <QWidget>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vartu/desk/qt_toolkit.h"
#include "vartu/runtime/ini.h"
#include "vartu/runtime/window.h"

class QPushButton;
class QTabWidget;

namespace vartu::desk {

// What the GUI needs of a model, copied on the procedure's thread.
struct Snapshot {
  std::string title, procedure, font;
  int fontSize = 8;
  int width = 0, height = 0, x = -1, y = -1;
  bool resizer = false;
  int focus = 0;
  bool altF11 = false, altF12 = false;
  std::vector<WindowControl> controls;
};

Snapshot snapshot(const WindowModel& w);

class DeskWindow;

// The key of a button's press that waits for the entry accepted just
// before it: the press counts only if the procedure took the entry as it
// was, asking nothing and leaving the focus where the user put it.
constexpr int kPressIfTaken = -1;

// What a procedure's thread and the GUI share about one open window.
struct WindowSlot {
  std::thread::id owner;
  std::mutex m;
  std::condition_variable cv;
  std::deque<WindowEvent> events;
  std::map<int, std::string> edits;    // texts the user changed, not yet in the model
  std::optional<WindowPlace> place;    // where the user put the window, in dialog units
  bool alive = true;                   // the procedure still shows the window
  unsigned asked = 0;                  // questions its thread had asked when it took its last event
  QPointer<DeskWindow> widget;         // GUI thread only
  QPointer<QWidget> below;             // GUI thread only: disabled while this window is open

  void push(WindowEvent e) {
    {
      std::lock_guard l(m);
      events.push_back(std::move(e));
    }
    cv.notify_all();
  }
  void edit(int feq, std::string text) {
    std::lock_guard l(m);
    edits[feq] = std::move(text);
  }
  bool editing(int feq) {
    std::lock_guard l(m);
    return edits.count(feq) != 0;
  }
};

// A procedure window: built from the first snapshot, brought up to date
// by each later one.
class DeskWindow : public QWidget {
 public:
  // A window of its own, transient for `owner` when there is one.
  DeskWindow(std::shared_ptr<WindowSlot> slot, const Snapshot& s, QWidget* owner = nullptr);
  void apply(const Snapshot& s);

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  int calendarButtons() const;
  QPushButton* calendarInUse() const;
  QPushButton* defaultButton() const;
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct Item {
    WindowControl c;  // as last shown
    QWidget* w = nullptr;
    QTabWidget* sheet = nullptr;  // tabs: their sheet
    int tab = -1;
    QChar key;       // its access key (Alt and the letter), when it has one
    int buddy = -1;  // a label's: the item its key gives the focus to
    std::vector<int> buddies;  // and those it names when that one is hidden, nearest first
  };

  void build(const Snapshot& s);
  void assignKeys();
  void update(Item& it, const WindowControl& c);
  int captionWidth() const;
  void placeWindow();
  void layoutControls();
  void fitUnits();
  void fitColumns(Item& it, const WindowControl& c);
  int naturalWidth(const Item& it) const;
  int room(const Item& it) const;
  int neededWidth(const Item& it) const;
  void squeeze(Item& it, int width, int need);
  int neededText(const Item& it) const;
  void recordPlace();

  std::shared_ptr<WindowSlot> slot_;
  DialogUnits units_;
  Snapshot s_;
  std::vector<Item> items_;
  bool applying_ = false;
  int givenFocus_ = 0;
  int justAccepted_ = 0;  // the entry whose text the key being delivered handed over
  bool placing_ = false;
  bool placedOnce_ = false;
  QSize placedSize_{-1, -1};
  QPoint placedAt_{-2, -2};
};

}  // namespace vartu::desk
