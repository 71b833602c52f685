#pragma once
// The life every parameter window shares: its start (access check, rights,
// tables, control security, hot keys, position), its calendar, lookup and
// report buttons, its looked-up entries and ranges, the selection texts it
// builds and its close. A window gives only its description and the few
// handlers that differ.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/report_frame.h"
#include "vartu/host/dict.h"
#include "vartu/host/services.h"
#include "vartu/runtime/window.h"

namespace vartu::module {

class WindowRun;
using Handler = std::function<void(WindowRun&)>;

enum class Act { None, Report, Calendar, Lookup, Custom };

// What pressing a button does.
struct Action {
  Act kind = Act::None;
  void (*report)() = nullptr;  // Report: the report procedure called
  const char* entry = "";      // Calendar: its date entry; Lookup: its code entry
  Handler handler;             // Report: the local routine run before the call; Custom: the action
};

inline Action runs(void (*report)(), Handler before = {}) { return {Act::Report, report, "", std::move(before)}; }
inline Action calendarOn(const char* entry) { return {Act::Calendar, nullptr, entry, {}}; }
inline Action lookupFor(const char* entry) { return {Act::Lookup, nullptr, entry, {}}; }
inline Action does(Handler h) { return {Act::Custom, nullptr, "", std::move(h)}; }

struct Place {
  int x = 0, y = 0, w = 0, h = 0;  // dialog units
};

struct WndControl {
  ControlKind kind = ControlKind::Prompt;
  const char* name = "";  // "?GLO:FECHA_D", "?Button5"; blank for prompts
  const char* text = "";
  const char* var = "";   // the bound variable's system name
  const char* pic = "";
  Place at;
  const char* icon = "";
  int lookup = 0;         // a looked-up entry: the number of its lookup
  bool required = false;  // a looked-up entry checked even when blank
  Action action;          // any control but a button: does(...) runs once it is taken
  std::vector<const char*> choices;  // drop lists, in their order
  int32_t color = -1;     // text colour, 0xRRGGBB; -1: the window's
};

// A lookup of the window by its number: the host procedure, the key field
// it answers in and the key that finds a typed value.
struct LookupSpec {
  int number = 0;
  void (host::Services::*call)() = nullptr;
  host::FieldRef field{};
  host::KeyRef key{};
};

// A "Desde"/"Hasta" pair: accepting `from` raises `to` when it is smaller
// as text, or always copies it.
struct RangeSpec {
  const char* from = "";
  const char* to = "";
  bool copy = false;
};

struct WindowDescription {
  const char* entry = "";      // "WNDNRPCOSTOS"
  const char* procedure = "";  // "Vartu:WndNRPcostos"
  const char* title = "";
  int w = 0, h = 0;            // dialog units
  const char* font = "Arial";
  std::vector<WndControl> controls;  // in window order
  std::vector<const char*> secured;  // names as the host's rules know them, in their order
  const char* closeButton = "?Close";
  std::vector<host::TableId> tables;  // opened with their related tables
  std::vector<LookupSpec> lookups;
  std::vector<RangeSpec> ranges;
  bool lookupsThroughManager = true;
  bool resizer = false;
  std::vector<Local> locals;
  Handler defaults;  // the window's own defaults, once it is open
  Handler resets;    // before anything closes
  Handler everyEvent;  // once the window is open and after each event it takes
  // The reports its handlers choose among (those its buttons run are known
  // from them): a subscription's criteria are filled from this window for them.
  std::vector<void (*)()> calls;
};

// What a window's handlers work with while it is open.
class WindowRun {
 public:
  explicit WindowRun(const WindowDescription& d);
  ~WindowRun();
  const WindowDescription& desc;

  WindowModel& window() { return window_; }
  WindowControl& control(std::string_view name);
  Var& var(std::string_view name);  // a local, a module or a context variable
  int request() const { return request_; }
  int rights() const { return rights_; }
  const std::vector<std::string>& securedNames() const { return queue_; }

  // Copies every control into its variable. A text that does not read
  // through its picture keeps the variable's value; the focus then goes to
  // that entry and the answer is false.
  bool commit();
  // Shows the variables' values again.
  void display();
  // Shows or enables a control as the window's own rules say; a control that
  // control security hid or disabled stays so.
  void show(std::string_view name, bool visible);
  void enable(std::string_view name, bool enabled);
  // Calls a report and waits for it; a handler that chooses its report by
  // the window's values calls it here.
  void call(void (*report)());
  // Runs lookup `number` with `request`; answers its GlobalResponse.
  int lookup(int number, int request = 4);
  // "MAQ:NRO_MAQUINA >= 'A-1'": the value only ever through FNSQLFMT.
  static std::string condition(std::string_view field, std::string_view comparison, const std::string& value);
  static std::string allOf(const std::vector<std::string>& conditions);
  // The logo system variable; when blank, says so and answers false.
  static bool logoDefined();
  void close(int response);

  // Internal to the frame.
  struct Impl;
  std::unique_ptr<Impl> impl;

 private:
  WindowModel window_;
  int request_ = 0;
  int rights_ = 0;
  std::vector<std::string> queue_;
  std::vector<std::unique_ptr<Var>> locals_;
  friend struct Impl;
};

// Runs a parameter window on the calling thread until it closes; its
// response is left in the thread's GlobalResponse.
void runWindow(const WindowDescription& d);

}  // namespace vartu::module
