#pragma once
// The toolkit-neutral window model. A procedure owns its window model and
// runs its own event loop on its own thread; a toolkit adapter shows the
// model (real widgets on the GUI thread, or nothing in batch runs) and hands
// the user's events back.
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vartu/runtime/export.h"
#include "vartu/runtime/value.h"

namespace vartu {

enum class ControlKind { Prompt, String, Entry, Button, Check, DropList, List, Spin, Progress,
                         Group, Sheet, Tab, Image };

// A column of a list: its width in dialog units (0: hidden) and heading.
struct ListColumn {
  int width = 0;
  std::string heading;
  // The cell by which the window finds a row it is given by name; when a
  // column says so, a script's choice is a row's cell in it (or its number).
  bool names = false;
};

struct WindowControl {
  int feq = 0;            // control number, 1 upwards in window order
  std::string name;       // "?Progress:Cancel", "?GLO:FECHA_D"
  ControlKind kind = ControlKind::String;
  std::string text;       // caption or current text
  std::string caption;    // check boxes: their caption, since `text` holds the value
  std::string picture;    // entries and strings
  Var* var = nullptr;     // bound variable, if any
  int x = 0, y = 0, w = 0, h = 0;  // dialog units
  bool hidden = false;
  bool disabled = false;
  bool centered = false;
  int32_t color = -1;     // text colour, 0xRRGGBB; -1: the window's
  int progress = 0;       // progress bars: 0..100
  std::vector<std::string> choices;  // drop lists; a list's rows, cells separated by '\t'
  std::string icon;
  std::vector<ListColumn> columns;   // lists; their `text` is the selected row, 1 upwards
};

// Event codes the procedures act on.
enum class EventCode { Accepted, Selected, NewSelection, Timer, AlertKey, CloseWindow,
                       CloseDown, OpenWindow };

struct WindowEvent {
  EventCode code = EventCode::Timer;
  int feq = 0;       // control, for control events
  int key = 0;       // key code, for AlertKey (Alt+F11 = 1146, Alt+F12 = 1147)
  std::string text;  // typed text or chosen item, applied before Accepted
};

constexpr int AltF11 = 1146;
constexpr int AltF12 = 1147;

class WindowModel;

// What a report has done so far, told to its progress window's toolkit
// while it runs: records read and pages begun.
struct RunProgress {
  long records = 0;
  int pages = 0;
};

// Shows window models and delivers user events.
class VARTU_RUNTIME_API ToolkitAdapter {
 public:
  virtual ~ToolkitAdapter();
  virtual void opened(WindowModel& w) = 0;
  virtual void changed(WindowModel& w) = 0;
  virtual void closed(WindowModel& w) = 0;
  // A report's progress, before the window's next change is shown.
  virtual void progress(WindowModel&, const RunProgress&) {}
  // The next user event for the window, waiting at most until `deadline`.
  // Answers nothing when the deadline passes first.
  virtual std::optional<WindowEvent> waitUser(WindowModel& w,
                                              std::chrono::steady_clock::time_point deadline) = 0;
};
// The installed adapter; throws std::logic_error when there is none.
VARTU_RUNTIME_API std::shared_ptr<ToolkitAdapter> toolkit();
VARTU_RUNTIME_API void installToolkit(std::shared_ptr<ToolkitAdapter> adapter);

class VARTU_RUNTIME_API WindowModel {
 public:
  WindowModel(std::string title, int w, int h);
  ~WindowModel();

  std::string title;
  int width, height;   // dialog units
  int x = -1, y = -1;  // -1: centred
  std::string procedure;  // the owner's procedure name (INI key)
  int focus = 0;          // the control that has the focus (0: none)
  std::string font = "Arial";  // the window's font; dialog units derive from it
  int fontSize = 8;
  bool resizer = false;   // the controls follow the window's size

  WindowControl& add(WindowControl c);  // numbers it
  WindowControl* control(int feq);
  WindowControl* control(std::string_view name);  // "?" label, letter case aside
  const std::vector<WindowControl>& controls() const { return controls_; }
  std::vector<WindowControl>& controls() { return controls_; }

  void addAlert(int key);
  bool hasAlert(int key) const;
  void setTimer(int hundredths);  // 0 stops it
  int timer() const { return timer_; }

  void open();
  void close();
  bool isOpen() const { return open_; }
  void display();  // the adapter shows the current state
  void showProgress(const RunProgress& p);  // told to the adapter while open

  // Events the procedure posts to itself are taken first.
  void post(WindowEvent e);
  // The next event: posted ones, then the user's, then the timer when due.
  WindowEvent wait();
  // An event already waiting (posted, or the user's), without waiting for one.
  std::optional<WindowEvent> poll();

  // Copies bound controls' texts into their variables and back.
  void update();
  void refresh();

 private:
  std::vector<WindowControl> controls_;
  std::vector<int> alerts_;
  std::deque<WindowEvent> posted_;
  int timer_ = 0;
  std::chrono::steady_clock::time_point nextTick_;
  bool open_ = false;
};

}  // namespace vartu
