/*
 * Keeps a window's controls, alerts, timer and posted events, and hands display and waiting to one
 * process-wide toolkit adapter, which must be installed before a window opens or has to wait for
 * input. Opening loads bound variables into the control texts; update() carries the texts of
 * editable kinds back. Events come from the posted queue first, then from the adapter, and in
 * wait() also from the timer.
 */
#include "vartu/runtime/window.h"

#include <stdexcept>

#include "vartu/runtime/slot.h"

namespace vartu {

ToolkitAdapter::~ToolkitAdapter() = default;

namespace {
Slot<ToolkitAdapter> g_toolkit;
}  // namespace

std::shared_ptr<ToolkitAdapter> toolkit() {
  // The shared pointer keeps this adapter alive through the caller's use even if another is
  // installed meanwhile.
  std::shared_ptr<ToolkitAdapter> t = g_toolkit.get();
  if (!t) throw std::logic_error("no hay adaptador de ventanas instalado");
  return t;
}
void installToolkit(std::shared_ptr<ToolkitAdapter> adapter) { g_toolkit.exchange(std::move(adapter)); }

WindowModel::WindowModel(std::string t, int w, int h) : title(std::move(t)), width(w), height(h) {}

WindowModel::~WindowModel() {
  if (open_) close();
}

WindowControl& WindowModel::add(WindowControl c) {
  // Numbers start at 1 in insertion order, so control(3) reads index 2.
  c.feq = static_cast<int>(controls_.size()) + 1;
  controls_.push_back(std::move(c));
  return controls_.back();
}

WindowControl* WindowModel::control(int feq) {
  if (feq < 1 || feq > static_cast<int>(controls_.size())) return nullptr;
  return &controls_[static_cast<size_t>(feq - 1)];
}

WindowControl* WindowModel::control(std::string_view name) {
  std::string u = upper(name);
  for (auto& c : controls_)
    if (upper(c.name) == u) return &c;
  return nullptr;
}

void WindowModel::addAlert(int key) {
  if (!hasAlert(key)) alerts_.push_back(key);
}
bool WindowModel::hasAlert(int key) const {
  for (int k : alerts_)
    if (k == key) return true;
  return false;
}

void WindowModel::setTimer(int hundredths) {
  timer_ = hundredths;
  // Makes the first tick due at once rather than one period from now.
  nextTick_ = std::chrono::steady_clock::now();
}

void WindowModel::open() {
  if (open_) return;
  open_ = true;
  refresh();
  toolkit()->opened(*this);
}

void WindowModel::close() {
  if (!open_) return;
  open_ = false;
  toolkit()->closed(*this);
}

void WindowModel::display() {
  if (open_) toolkit()->changed(*this);
}

void WindowModel::showProgress(const RunProgress& p) {
  if (open_) toolkit()->progress(*this, p);
}

void WindowModel::post(WindowEvent e) { posted_.push_back(std::move(e)); }

WindowEvent WindowModel::wait() {
  if (!posted_.empty()) {
    WindowEvent e = std::move(posted_.front());
    posted_.pop_front();
    return e;
  }
  using clock = std::chrono::steady_clock;
  auto deadline = timer_ > 0 ? nextTick_ : clock::time_point::max();
  if (auto e = toolkit()->waitUser(*this, deadline)) return *e;
  // The timer's period runs from the tick's due time, so a tick that took
  // a whole period is followed at once by the next.
  auto now = clock::now();
  auto period = std::chrono::milliseconds(timer_ * 10);
  // With timer_ at 100 the period is 1000 ms: a tick due at 0 and handled at 1500 gives max(1000,
  // 500), already due; handled at 5000 it gives max(1000, 4000), so missed ticks don't pile up.
  nextTick_ = std::max(nextTick_ + period, now - period);
  return WindowEvent{EventCode::Timer, 0, 0, {}};
}

std::optional<WindowEvent> WindowModel::poll() {
  if (!posted_.empty()) {
    WindowEvent e = std::move(posted_.front());
    posted_.pop_front();
    return e;
  }
  // The deadline is the present moment, and an empty answer stays empty: a due timer tick is
  // reported only by wait().
  return toolkit()->waitUser(*this, std::chrono::steady_clock::now());
}

void WindowModel::update() {
  for (auto& c : controls_)
    if (c.var && (c.kind == ControlKind::Entry || c.kind == ControlKind::Spin ||
                  c.kind == ControlKind::DropList || c.kind == ControlKind::Check))
      c.var->set(c.text);
}

void WindowModel::refresh() {
  for (auto& c : controls_)
    if (c.var) c.text = c.var->trimmed();
}

}  // namespace vartu
