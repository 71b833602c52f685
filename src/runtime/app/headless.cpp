#include "vartu/runtime/headless.h"

#include "vartu/runtime/file_failure.h"
#include "vartu/runtime/picture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vartu {

namespace {

const char* const kActions[] = {"type", "press", "select", "check", "key", "close"};
const char* const kAnswers[] = {"dest", "calendar", "lookup", "message"};

bool oneOf(const std::string& v, const char* const* list, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (v == list[i]) return true;
  return false;
}

// Words separated by blanks; the last argument of "type" keeps its blanks,
// and so does the control of "press", which may be a button's text.
ScriptLine split(const std::string& line, int number) {
  ScriptLine l;
  l.line = number;
  std::istringstream in(line);
  in >> l.verb;
  if (l.verb == "type" || l.verb == "select") {
    std::string control;
    in >> control;
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    l.args = {control, rest};
    return l;
  }
  if (l.verb == "press") {
    std::string rest;
    std::getline(in, rest);
    rest.erase(0, rest.find_first_not_of(' '));
    l.args = {rtrim(rest)};
    if (l.args[0].empty()) l.args.clear();
    return l;
  }
  std::string w;
  while (in >> w) l.args.push_back(w);
  return l;
}

// The code of a key a script names: Alt+F11, Alt+F12 (letter case aside)
// or the number of the key. Nothing for any other name, which would
// otherwise reach the window as no key at all.
std::optional<int> keyCode(const std::string& name) {
  if (upper(name) == "ALT+F11") return AltF11;
  if (upper(name) == "ALT+F12") return AltF12;
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoi(name);
}

}  // namespace

void Script::add(const std::string& text) {
  std::lock_guard g(m_);
  // A byte-order mark some editors write first is no part of the first line.
  std::istringstream in(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    ScriptLine l = split(line.substr(i), n);
    bool action = oneOf(l.verb, kActions, std::size(kActions));
    bool answer = oneOf(l.verb, kAnswers, std::size(kAnswers));
    if (!action && !answer)
      throw std::invalid_argument("línea " + std::to_string(n) + ": acción desconocida '" + l.verb + "'");
    size_t need = l.verb == "close" ? 0 : (l.verb == "type" || l.verb == "select" || l.verb == "check") ? 2 : 1;
    if (l.args.size() < need || (need == 2 && l.args[0].empty()))
      throw std::invalid_argument("línea " + std::to_string(n) + ": faltan argumentos para '" + l.verb + "'");
    if (l.verb == "key" && !keyCode(l.args[0]))
      throw std::invalid_argument("línea " + std::to_string(n) + ": tecla desconocida '" + l.args[0] +
                                  "': se espera Alt+F11, Alt+F12 o el código de la tecla");
    (action ? actions_ : answers_).push_back(std::move(l));
  }
}

void Script::addFile(const std::string& path) {
  // A folder opens as a stream that reads nothing, and would pass for an
  // empty script.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw std::invalid_argument(fileFailure(FileAction::Read, path) + ": " + systemReason(EISDIR, FileAction::Read));
  std::ifstream f(path);
  if (!f) throw std::invalid_argument(fileFailureNow(FileAction::Read, path));
  std::stringstream ss;
  ss << f.rdbuf();
  add(ss.str());
}

bool Script::isDialogAnswer(const ScriptLine& l) const {
  return oneOf(l.verb, kAnswers, std::size(kAnswers));
}

std::optional<ScriptLine> Script::nextAction() {
  std::lock_guard g(m_);
  if (actions_.empty()) return std::nullopt;
  ScriptLine l = std::move(actions_.front());
  actions_.pop_front();
  return l;
}

std::optional<ScriptLine> Script::peekAction() {
  std::lock_guard g(m_);
  if (actions_.empty()) return std::nullopt;
  return actions_.front();
}

std::optional<ScriptLine> Script::nextAnswer(const std::string& verb) {
  std::lock_guard g(m_);
  if (answers_.empty()) return std::nullopt;
  if (answers_.front().verb != verb)
    throw std::invalid_argument("línea " + std::to_string(answers_.front().line) + ": se esperaba una respuesta '" +
                                verb + "' y el guion da '" + answers_.front().verb + "'");
  ScriptLine l = std::move(answers_.front());
  answers_.pop_front();
  return l;
}

std::vector<int> Script::unplayed() {
  std::lock_guard g(m_);
  std::vector<int> lines;
  for (const ScriptLine& l : actions_) lines.push_back(l.line);
  for (const ScriptLine& l : answers_) lines.push_back(l.line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<ScriptLine> Script::answers(const std::string& verb) {
  std::lock_guard g(m_);
  std::vector<ScriptLine> found;
  for (const ScriptLine& l : answers_)
    if (l.verb == verb) found.push_back(l);
  return found;
}

HeadlessToolkit::HeadlessToolkit(Script* script) : script_(script) {}
void HeadlessToolkit::opened(WindowModel&) {}
void HeadlessToolkit::changed(WindowModel&) {}
void HeadlessToolkit::closed(WindowModel&) {}

namespace {

WindowControl* findControl(WindowModel& w, const std::string& name) {
  if (WindowControl* c = w.control(name)) return c;
  for (auto& c : w.controls())  // a button by its text
    if (c.kind == ControlKind::Button && upper(c.text) == upper(name)) return &c;
  return nullptr;
}

// A window that runs on its timer (a report's progress window opened from a
// parameter window) takes only the actions meant for it: keys and actions on
// its own controls. A close or an action on another window's control waits
// for the window that waits for the user.
bool meantFor(WindowModel& w, const ScriptLine& l) {
  if (w.timer() <= 0 || l.verb == "key") return true;
  if (l.verb == "close") return false;
  return findControl(w, l.args[0]) != nullptr;
}

}  // namespace

std::optional<WindowEvent> HeadlessToolkit::waitUser(WindowModel& w,
                                                     std::chrono::steady_clock::time_point deadline) {
  std::optional<ScriptLine> next = script_ ? script_->peekAction() : std::nullopt;
  if (next && !meantFor(w, *next)) {
    std::this_thread::sleep_until(deadline);
    return std::nullopt;
  }
  std::optional<ScriptLine> l = script_ ? script_->nextAction() : std::nullopt;
  if (!l) {
    // Nothing left to play: a window with a timer runs on, any other closes.
    if (w.timer() > 0) {
      std::this_thread::sleep_until(deadline);
      return std::nullopt;
    }
    return WindowEvent{EventCode::CloseWindow, 0, 0, {}};
  }
  auto find = [&](const std::string& name) -> WindowControl* {
    if (WindowControl* c = findControl(w, name)) return c;
    throw std::invalid_argument("línea " + std::to_string(l->line) + ": la ventana \"" + w.title +
                                "\" no tiene el control " + name);
  };
  if (l->verb == "close") return WindowEvent{EventCode::CloseWindow, 0, 0, {}};
  if (l->verb == "key") {
    return WindowEvent{EventCode::AlertKey, 0, keyCode(l->args[0]).value_or(0), {}};
  }
  WindowControl* c = find(l->args[0]);
  if (c->hidden || c->disabled)
    throw std::invalid_argument("línea " + std::to_string(l->line) + ": el control " + c->name +
                                (c->hidden ? " está oculto" : " está deshabilitado"));
  // A choice made at a control that offers none would be dropped in
  // silence, and the script would go on as if it had been made.
  auto wrongKind = [&](const char* what) {
    return std::invalid_argument("línea " + std::to_string(l->line) + ": el control " + c->name + " no es " + what +
                                 "; '" + l->verb + "' no se aplica a él");
  };
  if (l->verb == "check") {
    if (c->kind != ControlKind::Check) throw wrongKind("una casilla");
    if (l->args[1] != "0" && l->args[1] != "1")
      throw std::invalid_argument("línea " + std::to_string(l->line) + ": 'check' espera 0 o 1, no " + l->args[1]);
  }
  if (l->verb == "select" && c->kind != ControlKind::DropList && c->kind != ControlKind::List)
    throw wrongKind("una lista");
  if (l->verb == "select") {
    // A list offers only its own rows (a list's row by one of its cells or
    // its number): anything else would reach the variable, or highlight
    // nothing, as if the user had chosen it.
    const std::string wanted = upper(rtrim(l->args[1]));
    // A list whose window finds rows by one column is chosen from by that
    // column only: another cell's text would highlight nothing.
    int naming = -1;
    for (size_t i = 0; i < c->columns.size(); ++i)
      if (c->columns[i].names) naming = static_cast<int>(i);
    auto cellsOf = [](const std::string& row) {
      std::vector<std::string_view> cells;
      for (size_t at = 0; at <= row.size();) {
        const size_t end = std::min(row.find('\t', at), row.size());
        cells.push_back(rtrimView(std::string_view(row).substr(at, end - at)));
        at = end + 1;
      }
      return cells;
    };
    auto names = [&](const std::string& row) {
      if (c->kind == ControlKind::DropList) return upper(rtrim(row)) == wanted;
      const std::vector<std::string_view> cells = cellsOf(row);
      for (size_t i = 0; i < cells.size(); ++i)
        if ((naming < 0 || static_cast<int>(i) == naming) && upper(std::string(cells[i])) == wanted) return true;
      return false;
    };
    const std::string* offered = nullptr;
    for (const std::string& row : c->choices)
      if (names(row)) {
        offered = &row;
        break;
      }
    const bool number = c->kind == ControlKind::List && !wanted.empty() && wanted.size() < 9 &&
                        wanted.find_first_not_of("0123456789") == std::string::npos &&
                        std::stoul(wanted) >= 1 && std::stoul(wanted) <= c->choices.size();
    if (!offered && !number) {
      std::string list;
      for (const std::string& row : c->choices) {
        std::string shown = row;
        if (c->kind == ControlKind::List) {
          const std::vector<std::string_view> cells = cellsOf(row);
          if (naming < 0 || naming >= static_cast<int>(cells.size())) continue;
          shown = std::string(cells[static_cast<size_t>(naming)]);
        }
        list += (list.empty() ? "; ofrece \"" : " \"") + shown + "\"";
      }
      if (c->kind == ControlKind::List && !list.empty()) list += " o el número de una fila";
      throw std::invalid_argument("línea " + std::to_string(l->line) + ": el control " + c->name +
                                  " no tiene la opción " + l->args[1] + list);
    }
    if (offered && c->kind == ControlKind::DropList) l->args[1] = *offered;  // as the list spells it
  }
  if (l->verb == "type" && (c->kind == ControlKind::Entry || c->kind == ControlKind::Spin)) {
    // An entry takes no more characters than its picture shows, as on the
    // screen; a longer text would be cut and the report run on another value.
    const Picture pic = Picture::parse(c->picture);
    const std::string typed = rtrim(l->args[1]);
    if (pic.kind == PictureKind::Text && pic.width > 0 && utf8Prefix(typed, pic.width) < typed.size())
      throw std::invalid_argument("línea " + std::to_string(l->line) + ": el control " + c->name + " admite " +
                                  std::to_string(pic.width) + " caracteres: " + typed);
  }
  w.focus = c->feq;
  if (l->verb == "press") return WindowEvent{EventCode::Accepted, c->feq, 0, {}};
  if (l->verb == "check") {
    c->text = l->args[1];
    return WindowEvent{EventCode::Accepted, c->feq, 0, c->text};
  }
  c->text = l->args[1];
  return WindowEvent{l->verb == "select" ? EventCode::NewSelection : EventCode::Accepted, c->feq, 0,
                     l->args[1]};
}

}  // namespace vartu
