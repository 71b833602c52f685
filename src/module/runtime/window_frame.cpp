/*
 * Runs a described window from opening to closing on the calling thread. runWindow builds a
 * WindowRun, whose controls are bound to variables; start then checks access, opens the tables and
 * applies security and the saved place. Each event goes through take, which commits typed text
 * into variables, checks lookups, keeps ranges in order and runs actions, while display writes the
 * variables back into the controls. close only records a response and marks the run done, so the
 * loop ends after the current event. finish closes window and tables, and the response is left in
 * the host's global.
 */
#include "runtime/window_frame.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "frame/module.h"
#include "frame/entries.h"
#include "runtime/criteria.h"
#include "vartu/host/context.h"
#include "vartu/host/data.h"
#include "vartu/host/queue.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/picture.h"
#include "vartu/runtime/process.h"

namespace vartu::module {

namespace {

bool isEditable(ControlKind k) {
  return k == ControlKind::Entry || k == ControlKind::Spin || k == ControlKind::DropList ||
         k == ControlKind::Check;
}

// A typed text read through the entry's picture; nothing when it does not read.
std::optional<Value> readThrough(const char* pic, const std::string& text) {
  Picture p = Picture::parse(pic ? pic : "");
  std::string t = trimBlanks(text);
  if (p.kind == PictureKind::Date) {
    auto d = parseDate(t);
    if (!d) return std::nullopt;
    return Value::ofNumber(*d, VarType::Date);
  }
  if (p.kind == PictureKind::Number) {
    // Commas are dropped as grouping marks, so "1,234" is parsed as "1234".
    std::string digits;
    for (char c : t)
      if (c != ',') digits += c;
    // A blank entry, or one holding only commas, gives 0 and is not refused.
    if (digits.empty()) return Value::ofNumber(0);
    std::optional<double> d = parseDecimal(digits);
    if (!d) return std::nullopt;
    return Value::ofNumber(*d);
  }
  // Other pictures take the text as typed, with its blanks, and refuse nothing.
  return Value::ofText(text);
}

// Tells whether the window names this report, either as a control's action or in its calls list.
bool declares(const WindowDescription& d, void (*report)()) {
  for (const WndControl& c : d.controls)
    if (c.action.kind == Act::Report && c.action.report == report) return true;
  return std::find(d.calls.begin(), d.calls.end(), report) != d.calls.end();
}

// The counterpart of readThrough. commitOne compares typed text with this result to tell whether
// an entry was edited, so display and commitOne must both go through it.
std::string shownThrough(const char* pic, const Var& v) {
  Picture p = Picture::parse(pic ? pic : "");
  if (p.kind == PictureKind::None || p.kind == PictureKind::Text) return v.trimmed();
  return trimBlanks(format(p, v.get()));
}

}  // namespace

struct WindowRun::Impl {
  explicit Impl(WindowRun& r) : run(r) {}
  WindowRun& run;
  std::vector<const WndControl*> specs;  // by control number - 1
  std::shared_ptr<host::DataLibrary> tables;  // where `opened` were opened, kept till closed
  std::vector<host::TableId> opened;
  std::vector<int> securityHidden, securityDisabled;  // what control security did
  std::string previousName;
  int closeFeq = 0;
  int refused = 0;  // the entry whose typed text did not read: it keeps the text
  std::string refusedText;  // that text, refused and said
  bool windowOpened = false;
  bool done = false;
  int response = RequestCancelled;

  static bool locked(const std::vector<int>& feqs, int feq) {
    return std::find(feqs.begin(), feqs.end(), feq) != feqs.end();
  }
  const WndControl* described(int feq) const {
    return feq >= 1 && feq <= static_cast<int>(specs.size()) ? specs[static_cast<size_t>(feq - 1)] : nullptr;
  }
  const LookupSpec& lookupSpec(int number) const {
    for (const LookupSpec& l : run.desc.lookups)
      if (l.number == number) return l;
    throw std::logic_error("la ventana no tiene la consulta " + std::to_string(number));
  }

  bool start();
  void securityPass();
  void take(const WindowEvent& e);
  bool commitOne(WindowControl& c);
  bool looked(WindowControl& c);
  void raise(const WindowControl& from);
  void press(WindowControl& c, const WndControl& s);
  void hotKey(int key);
  void finish();
};

WindowRun::WindowRun(const WindowDescription& d)
    : desc(d), impl(std::make_unique<Impl>(*this)), window_(translator().Translate(d.title), d.w, d.h) {
  // The locals must exist before the controls are built, because binding a control searches them
  // by name.
  for (const Local& l : d.locals) locals_.push_back(std::make_unique<Var>(l.name, l.typeSpec));
  window_.procedure = d.procedure;
  window_.font = d.font;
  window_.resizer = d.resizer;
  for (const WndControl& s : d.controls) {
    WindowControl c{.name = s.name, .kind = s.kind, .text = translator().Translate(s.text), .picture = s.pic,
                    .x = s.at.x, .y = s.at.y, .w = s.at.w, .h = s.at.h, .color = s.color, .icon = s.icon};
    // A control with a blank variable name stays unbound and is never committed. A name found
    // nowhere throws here, before the window opens.
    if (*s.var) c.var = &var(s.var);
    if (s.kind == ControlKind::Check) c.caption = c.text;
    for (const char* choice : s.choices) c.choices.push_back(translator().Translate(choice));
    window_.add(std::move(c));
    // Has to keep step with window_.add: described finds control 3 at index 2. The pointers lead
    // into the description's own controls, so the description must outlive the run.
    impl->specs.push_back(&s);
  }
}

WindowRun::~WindowRun() = default;

WindowControl& WindowRun::control(std::string_view name) {
  if (WindowControl* c = window_.control(name)) return *c;
  throw std::logic_error("la ventana no tiene el control " + std::string(name));
}

// A local hides a registry variable of the same name, and the registry hides a host field. The
// reference stays owned by wherever it was found.
Var& WindowRun::var(std::string_view name) {
  for (auto& l : locals_)
    if (upper(l->name()) == upper(name)) return *l;
  if (Var* v = VarRegistry::instance().find(name)) return *v;
  if (Var* v = host::QCL().field(name)) return *v;
  throw std::logic_error("variable desconocida: " + std::string(name));
}

// Stops at the first refused entry. The controls before it have already been written to their
// variables, and those after it have not been read.
bool WindowRun::commit() {
  for (auto& c : window_.controls())
    if (!impl->commitOne(c)) return false;
  return true;
}

void WindowRun::display() {
  for (auto& c : window_.controls())
    if (c.var && c.feq != impl->refused) c.text = shownThrough(impl->described(c.feq)->pic, *c.var);
  window_.display();
}

void WindowRun::show(std::string_view name, bool visible) {
  WindowControl& c = control(name);
  // The test is on security's own list and not on c.hidden, because the window's rules set that
  // flag too and must be able to clear it again.
  if (!impl->locked(impl->securityHidden, c.feq)) c.hidden = !visible;
}

void WindowRun::enable(std::string_view name, bool enabled) {
  WindowControl& c = control(name);
  if (!impl->locked(impl->securityDisabled, c.feq)) c.disabled = !enabled;
}

void WindowRun::call(void (*report)()) {
  // Filling a subscription's criteria: once taken, nothing more is called
  // and the window closes. The reports a window may stand for are those it
  // declares, so calling one it does not declare is the window's fault.
  if (criteriaTaken()) return;
  const EntryDescription* called = declares(desc, report) ? nullptr : descriptionOf(report);
  // Only a callee whose description lists reports of its own is rejected; an undeclared callee
  // without such a list is run.
  if (called && !called->reports.empty())
    throw std::logic_error(std::string(desc.entry) + " llama a un informe que no declara en calls");
  report();
  // Asked again because the report just called may be what took the criteria.
  if (criteriaTaken()) return close(RequestCompleted);
  // The report's own life gave the error manager its name and took it back.
  errors().SetProcedureName(desc.procedure);
}

int WindowRun::lookup(int number, int request) {
  const LookupSpec& l = impl->lookupSpec(number);
  // Through the manager, a window that was itself opened with request 6 answers cancelled without
  // calling the lookup, and when rights_ is 0 the request passed on becomes 6 whatever the caller
  // asked for.
  if (desc.lookupsThroughManager) {
    if (request_ == 6) return RequestCancelled;
    host::globalRequest() = static_cast<uint8_t>(rights_ == 0 ? 6 : request);
  } else {
    host::globalRequest() = static_cast<uint8_t>(request);
  }
  (host::services().get()->*l.call)();
  // Request and answer travel through the host's globals, so nothing may run between the call and
  // this read.
  return host::globalResponse();
}

// Adds no blanks, so the comparison brings any it needs. Only the value passes through FNSQLFMT;
// field and comparison go in as given.
std::string WindowRun::condition(std::string_view field, std::string_view comparison, const std::string& value) {
  return std::string(field) + std::string(comparison) + host::services()->FNSQLFMT(value);
}

// "A=1" and "B=2" give "A=1 AND B=2", and an empty list gives an empty text. Nothing is bracketed,
// so a condition containing OR must bring its own parentheses.
std::string WindowRun::allOf(const std::vector<std::string>& conditions) {
  std::string s;
  for (const std::string& c : conditions) s += (s.empty() ? "" : " AND ") + c;
  return s;
}

bool WindowRun::logoDefined() {
  std::string logo = host::services()->LEERVSV("RPT:Logo", 0, "Logo", "Alfanumerica", "");
  logo.resize(utf8Prefix(logo, 255));
  if (!rtrim(logo).empty()) return true;
  messages()->message("Defina Ubicacion del Logo", "Revise", Icon::Hand, Button::Ok, Button::Ok);
  return false;
}

void WindowRun::close(int response) {
  impl->response = response;
  impl->done = true;
}

// Answers false when access is denied or a table does not open. runWindow then skips the loop but
// still calls finish, and the response keeps its initial RequestCancelled.
bool WindowRun::Impl::start() {
  const WindowDescription& d = run.desc;
  previousName = errors().GetProcedureName();                     // 1
  errors().SetProcedureName(d.procedure);
  // Kept before the global is cleared, because securityPass and lookup test the original request
  // later.
  run.request_ = host::globalRequest();
  host::globalRequest() = 0;                                      // 2
  host::globalResponse() = 0;
  CTX::PROCESO.set(d.procedure);                                  // 3
  if (!host::services()->O_VERIFI(CTX::USUARIO.trimmed(), CTX::APLICACION.str(), d.procedure)) return false;
  run.rights_ = static_cast<int>(CTX::A_ADI.whole() + CTX::A_MOD.whole() + CTX::A_BOR.whole() +  // 4
                                 CTX::A_VERONLY.whole()) & 0xFF;
  if (WindowControl* c = run.window_.control(d.closeButton)) closeFeq = c->feq;  // 5
  try {                                                           // 6
    tables = host::data();
    for (host::TableId t : d.tables) {
      tables->open(t, true);
      // Recorded only once the open has succeeded, so finish closes exactly the tables that were
      // opened, even when a later one fails.
      opened.push_back(t);
    }
  } catch (const host::DataError& e) {
    errors().ThrowFile(e.what(), e.fileError);
    return false;
  }
  run.window_.open();
  windowOpened = true;
  // Defaults find the tables and window open, but run before securityPass, so a control they show
  // or enable can still be taken away there.
  if (d.defaults) d.defaults(run);                                // 7
  run.window_.addAlert(AltF12);                                   // 8
  securityPass();
  run.window_.addAlert(AltF11);
  if (auto place = ini().FetchPlace(d.procedure)) {              // 10
    run.window_.x = place->x;
    run.window_.y = place->y;
    if (place->w > 0 && place->h > 0) {
      // The resizer (9) keeps every control in proportion to the window.
      if (d.resizer)
        for (auto& c : run.window_.controls()) {
          // Scaled against the described size: x 40 in a window described 200 wide becomes 60 when
          // the saved width is 300.
          c.x = c.x * place->w / d.w, c.w = c.w * place->w / d.w;
          c.y = c.y * place->h / d.h, c.h = c.h * place->h / d.h;
        }
      run.window_.width = place->w;
      run.window_.height = place->h;
    }
  }
  // Applied once before the first event, when security has already filled its lists, so show and
  // enable leave the locked controls alone.
  if (d.everyEvent) d.everyEvent(run);
  run.display();
  return true;
}

void WindowRun::Impl::securityPass() {
  const std::string proc = run.desc.procedure;
  std::string flag = host::services()->LEERSPR(CTX::APLICACION.str(), proc);
  for (const char* name : run.desc.secured) {
    // Queued even when the flag is off or the window has no such control, since hotKey hands the
    // whole list to CTX045.
    run.queue_.push_back(rtrim(name).substr(0, 41));
    if (flag.empty() || flag[0] != '1') continue;
    std::string a = host::services()->LEERSCC(CTX::APLICACION.str(), proc, name, CTX::GRUPO.str());
    // The answer is read by position, and a missing character counts as blank. "1D" disables the
    // control, while "1" alone hides it.
    char noejec = a.size() > 0 ? a[0] : ' ';
    std::string ver = a.size() > 1 ? a.substr(1, 1) : std::string(" ");
    WindowControl* c = run.window_.control(name);
    if (!c) continue;
    // What security takes away here the window's own rules never give back.
    if (noejec == '1') {
      if (upper(ver) == "D") c->disabled = true, securityDisabled.push_back(c->feq);
      else c->hidden = true, securityHidden.push_back(c->feq);
    } else if (noejec == '2' && run.request_ == 2 && !rtrim(ver).empty()) {
      // Needs both request 2 and a second character that is not blank: "2X" disables the control
      // under request 2 and does nothing under request 1.
      c->disabled = true, securityDisabled.push_back(c->feq);
    }
  }
}

bool WindowRun::Impl::commitOne(WindowControl& c) {
  // A control without a variable, or of a kind the user does not edit, counts as committed, so
  // that it never stops commit.
  if (!c.var || !isEditable(c.kind)) return true;
  const char* pic = described(c.feq)->pic;
  // A text nobody changed since the window showed the variable keeps the
  // variable as it is: read back, "31.12.99" of a "@d5." entry would turn
  // 2099 into 1999, and a figure shown with fewer decimals would lose them.
  if (c.feq != refused && c.text == shownThrough(pic, *c.var)) return true;
  std::optional<Value> v = readThrough(pic, c.text);
  // A number the variable cannot hold would wrap (10000000 in a DECIMAL(7,0)
  // reads as 0): it is refused like one that does not read.
  std::string why;
  if (v && !isText(c.var->typeSpec().type)) why = numberRefusal(*c.var, v->asNumber(), trimBlanks(c.text));
  // Nor is one the entry's picture cannot show: the window would show it
  // whole past its field, and the report run on a figure nobody saw in it.
  const Picture p = Picture::parse(pic ? pic : "");
  if (v && why.empty() && p.kind == PictureKind::Number && !fitsPicture(p, *v)) {
    // A negative figure spends one character on its sign, so the lower limit comes from a picture
    // one narrower: a field 5 wide leaves 4 for the figure.
    Picture signed_ = p;
    signed_.width -= 1;
    const std::string lowest = widestFigure(signed_);
    why = trimBlanks(c.text) + " no cabe en los " + std::to_string(p.width) + " caracteres del campo (" +
          (lowest.empty() ? "hasta " : "de -" + lowest + " a ") + widestFigure(p) + ")";
  }
  if (!v || !why.empty()) {
    // Refused aloud, the typed text left for the user to correct: bringing
    // back the previous value silently would run the report on a date
    // nobody chose. Said once for what was typed: the press that follows
    // finds the same text refused and only goes back to it.
    if (refused != c.feq || refusedText != c.text) {
      const bool date = p.kind == PictureKind::Date;
      errors().ThrowMessage(std::string(date ? "Fecha no válida: " : "Número no válido: ") +
                            (why.empty() ? trimBlanks(c.text) : why));
    }
    // Marking the entry makes display leave its text alone, and the false answer keeps press from
    // running its action.
    run.window_.focus = c.feq;
    refused = c.feq;
    refusedText = c.text;
    return false;
  }
  // Only a good value in the refused entry itself lifts the mark; committing another control
  // leaves it.
  if (refused == c.feq) refused = 0;
  c.var->set(*v);
  return true;
}

// Checks an entry's value against its lookup table. The caller must pass a control that has both a
// variable and a lookup number.
bool WindowRun::Impl::looked(WindowControl& c) {
  const WndControl& s = *described(c.feq);
  std::string value = c.var->trimmed();
  // A blank optional entry is accepted unchecked, while a blank required one goes on to the fetch.
  if (value.empty() && !s.required) return true;
  const LookupSpec& l = lookupSpec(s.lookup);
  // Set before the fetch, which is given only the key and so depends on the field already holding
  // the value.
  l.field.set(value);
  if (host::data()->fetch(l.key)) return true;
  // Reached only when no record matches. A completed lookup leaves its choice in l.field;
  // otherwise the focus returns to the entry and take leaves the range as it is.
  if (run.lookup(s.lookup, 4) == RequestCompleted) {
    c.var->set(l.field.get());
    return true;
  }
  run.window_.focus = c.feq;
  return false;
}

void WindowRun::Impl::raise(const WindowControl& from) {
  for (const RangeSpec& r : run.desc.ranges) {
    if (upper(r.from) != upper(from.name)) continue;
    Var& lo = *from.var;
    Var& hi = *run.control(r.to).var;
    // The upper end follows the lower one when the range copies or when it has fallen below it,
    // compared as texts: with "B200" as the new lower end, an upper "B100" becomes "B200" and
    // "B300" stays.
    if (r.copy || hi.trimmed() < lo.trimmed()) hi.set(lo.get());
  }
}

void WindowRun::Impl::press(WindowControl& c, const WndControl& s) {
  const Action& a = s.action;
  if (a.kind == Act::None) return;
  // Every entry is committed before any action, so handlers and reports read what the window
  // shows. One refusal cancels the press.
  if (!run.commit()) {
    run.display();
    return;
  }
  switch (a.kind) {
    case Act::Report:
      // The handler comes first, so it can prepare the variables the report is about to read.
      if (a.handler) a.handler(run);
      if (a.report) run.call(a.report);
      break;
    case Act::Calendar: {
      Var& date = *run.control(a.entry).var;
      date.set(static_cast<double>(host::services()->O_CALENDAR(static_cast<int32_t>(date.whole()))));
      break;
    }
    case Act::Lookup: {
      WindowControl& entry = run.control(a.entry);
      const LookupSpec& l = lookupSpec(described(entry.feq)->lookup);
      l.field.set(entry.var->get());
      // The entry takes the lookup's field only on completion, so a cancelled lookup leaves its
      // value as it was.
      if (run.lookup(l.number, 4) == RequestCompleted) entry.var->set(l.field.get());
      raise(entry);
      break;
    }
    case Act::Custom:
      a.handler(run);
      break;
    case Act::None: break;
  }
  (void)c;
  run.display();
}

void WindowRun::Impl::hotKey(int key) {
  const std::string proc = run.desc.procedure;
  if (key == AltF11) {
    // The name asked for is the procedure's with each colon replaced: "Vartu:RptTCO" becomes
    // "Vartu_RptTCO".
    std::string card = proc.substr(0, 255);
    for (char& ch : card)
      if (ch == ':') ch = '_';
    if (!rtrim(card).empty())
      host::services()->O_TRAERTF(rtrim(card), CTX::APLICACION.str(), "Vartu", proc);
  } else if (key == AltF12) {
    unsigned answer = messages()->message("Define Seguridad en Vartu| para el Procedimiento :| ? " + proc,
                                         "VARTU VERSION " + CTX::CNFOPCION.trimmed(), Icon::Exclamation,
                                         Button::Yes | Button::Cancel, Button::Cancel);
    if (answer != Button::Yes) return;
    CTX::PROCESO.set(proc);
    // CTX045 has an access check of its own, apart from the one start made for this window.
    if (host::services()->O_VERIFI(CTX::USUARIO.trimmed(), CTX::APLICACION.str(), "CTX045"))
      host::services()->CTX045(run.queue_, {});
  }
}

void WindowRun::Impl::take(const WindowEvent& e) {
  switch (e.code) {
    case EventCode::CloseWindow:
    case EventCode::CloseDown:
      run.close(RequestCancelled);
      return;
    case EventCode::AlertKey:
      if (run.window_.hasAlert(e.key)) hotKey(e.key);
      return;
    case EventCode::Accepted:
    case EventCode::NewSelection: {
      WindowControl* c = run.window_.control(e.feq);
      if (!c) return;
      // Tested before press, so closing commits nothing and an entry with refused text cannot hold
      // the window open.
      if (e.feq == closeFeq) {
        run.close(RequestCancelled);
        return;
      }
      const WndControl& s = *described(e.feq);
      if (c->kind == ControlKind::Button) {
        press(*c, s);
        return;
      }
      if (commitOne(*c)) {
        // NewSelection commits the value but neither checks the lookup nor moves the range; those
        // wait for Accepted.
        if (e.code == EventCode::Accepted && c->var && (s.lookup == 0 || looked(*c))) raise(*c);
        if (s.action.kind == Act::Custom) s.action.handler(run);
      }
      run.display();
      return;
    }
    default: return;
  }
}

// Also runs after a failed start or an exception, so each step must cope with a window only partly
// set up.
void WindowRun::Impl::finish() {
  // Comes first, while the window and its tables are still open to it.
  if (run.desc.resets) run.desc.resets(run);                    // 1
  run.window_.close();                                          // 2
  // Closed in the reverse of the order they were opened. With nothing opened, tables may be null
  // and is not touched.
  for (auto it = opened.rbegin(); it != opened.rend(); ++it) tables->close(*it);
  opened.clear();
  // Without this test a refused start would store the described size over the place the user had
  // saved.
  if (windowOpened)                                             // 3
    ini().UpdatePlace(run.desc.procedure, {run.window_.x, run.window_.y, run.window_.width, run.window_.height});
  errors().SetProcedureName(previousName);                      // 4
}

void runWindow(const WindowDescription& d) {
  WindowRun run(d);
  WindowRun::Impl& impl = *run.impl;
  try {
    if (impl.start())
      while (!impl.done) {
        impl.take(run.window().wait());
        // Overwrites any response the event gave, so criteria taken during an event count as
        // completed.
        if (criteriaTaken()) run.close(RequestCompleted);
        if (!impl.done && d.everyEvent) {
          d.everyEvent(run);
          // Redraws the window alone: run.display would refill the controls from their variables
          // and lose text not yet committed.
          run.window().display();
        }
      }
  } catch (...) {
    impl.finish();
    // Set after finish, so that nothing its steps leave in the global reaches the caller, who
    // finds the window cancelled even if close had recorded another response.
    host::globalResponse() = RequestCancelled;
    throw;
  }
  impl.finish();
  host::globalResponse() = static_cast<uint8_t>(impl.response);
}

}  // namespace vartu::module
