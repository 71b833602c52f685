#pragma once
// Helpers of the desktop tests: the GUI thread keeps running while a
// procedure's thread does its work, and widgets are found as the user sees them.
#include <QApplication>
#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <dlfcn.h>

#include <vector>

#include "vartu/desk/preview.h"
#include "vartu/desk/qt_toolkit.h"
#include "vartu/runtime/entry.h"
#include "vartu/runtime/ini.h"

namespace vartu::test {

// The module as `vartu` loads it.
inline std::vector<VartuEntry> moduleEntries() {
  static void* handle = dlopen(VARTU_BIN_DIR "/libvartu.so", RTLD_NOW | RTLD_LOCAL);
  auto fn = handle ? reinterpret_cast<VartuEntryTableFn>(dlsym(handle, VARTU_ENTRY_TABLE_SYMBOL)) : nullptr;
  size_t n = 0;
  const VartuEntry* t = fn ? fn(&n) : nullptr;
  return t ? std::vector<VartuEntry>(t, t + n) : std::vector<VartuEntry>{};
}

// The host's INI manager, handed to the module's INIT once per program as
// `vartu desk` does; each test points it at a file of its own.
inline INIClass& hostIni() {
  static INIClass ini;
  return ini;
}
inline void initModuleOnce(const std::vector<VartuEntry>& entries) {
  static bool initialised = [&] {
    for (const VartuEntry& e : entries)
      if (e.kind == VARTU_ENTRY_INIT) reinterpret_cast<void (*)(void*, void*)>(e.function)(nullptr, &hostIni());
    return true;
  }();
  (void)initialised;
}

// Processes GUI events until `ready` holds; false after `seconds`.
inline bool waitUntil(const std::function<bool()>& ready, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The visible top-level widget of that object name.
template <class T = QWidget>
T* topLevel(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == QLatin1String(name))
      if (auto* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

template <class T = QWidget>
T* waitForTopLevel(const char* name, double seconds = 10) {
  T* found = nullptr;
  waitUntil([&] { return (found = topLevel<T>(name)) != nullptr; }, seconds);
  return found;
}

// The preview of a run once the run has ended and given it its finished
// pages (it opens with the first page, while the run goes on).
// Types `text` into the entry `name` of `win` as a user does: a click, what
// it held selected, the keys, then `key` (Tab moves on to the next control).
inline void typeInto(QWidget* win, const char* name, const char* text, Qt::Key key = Qt::Key_Tab) {
  auto* entry = win->findChild<QLineEdit*>(QString::fromUtf8(name));
  ASSERT_NE(entry, nullptr) << name;
  QTest::mouseClick(entry, Qt::LeftButton);
  entry->selectAll();
  QTest::keyClicks(entry, QString::fromUtf8(text));
  QTest::keyClick(entry, key);
}

inline desk::PreviewWindow* waitForFinishedPreview(double seconds = 30) {
  desk::PreviewWindow* found = nullptr;
  waitUntil([&] { return (found = topLevel<desk::PreviewWindow>("preview")) != nullptr && !found->running(); },
            seconds);
  return found && !found->running() ? found : nullptr;
}

// Answers the next message box to open, with the button whose text starts
// with `button`; polled, since the box runs its own loop once it opens.
inline void answerNextBox(const char* button, QString* text = nullptr) {
  auto* poll = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, b = std::string(button), text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      if (++*tries > 1500) poll->deleteLater();
      return;
    }
    poll->deleteLater();
    if (text) *text = box->text();
    for (QAbstractButton* x : box->buttons())
      if (x->text().remove(QLatin1Char('&')).startsWith(QString::fromStdString(b))) return x->click();
  });
  poll->start(20);
}

// Runs the current test again in a process of the unprivileged user
// "nobody", for what root would not be refused (root writes wherever it
// likes); answers its exit status, or -1 when runuser or that user is
// missing. The child finds VARTU_RERUN set.
inline int rerunAsNobody() {
  if (std::system("id nobody >/dev/null 2>&1 && command -v runuser >/dev/null") != 0) return -1;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
  // A home and a runtime folder of its own, as Qt expects of a session.
  char tmpl[] = "/tmp/vartu-nobody-XXXXXX";
  if (!mkdtemp(tmpl)) return -1;
  const std::string home = tmpl;
  if (std::system(("chown 65534 " + home + " && chmod 700 " + home).c_str()) != 0) return -1;
  // Bounded, so that a child that hangs ends before the suite's timeout.
  const int rc = std::system(("runuser -u nobody -- timeout 200 env VARTU_RERUN=1 HOME=" + home + " XDG_RUNTIME_DIR=" + home +
                              " XDG_CONFIG_HOME=" + home + "/.config TMPDIR=/tmp QT_QPA_PLATFORM=offscreen " +
                              self + " --gtest_filter=" + info->test_suite_name() + "." + info->name() +
                              " >" + home + "/out.txt 2>&1")
                                 .c_str());
  if (rc != 0 && std::system(("cat " + home + "/out.txt >&2").c_str()) != 0) std::cerr << "(no output)\n";
  std::filesystem::remove_all(home);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
}

// Closes what a test left on the screen as its user would, the innermost
// first: a dialog or message box cancelled, a procedure's window, a
// preview or any other window closed; again until none shows. A test that
// failed half way (an ASSERT returns at once) so leaves the next one a
// clear screen and no thread waiting for an answer. False when some window
// would not go within `seconds`.
inline bool closeLeftoverWindows(double seconds = 30) {
  auto left = [] {
    QWidgetList out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) out << w;
    return out;
  };
  auto lastTry = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  return waitUntil(
      [&] {
        const QWidgetList shown = left();
        if (shown.isEmpty()) return true;
        // Each window is given the time to answer before it is asked again.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastTry < std::chrono::milliseconds(250)) return false;
        lastTry = now;
        if (QWidget* popup = QApplication::activePopupWidget()) {
          popup->close();
          return false;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
          if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
          else modal->close();
          return false;
        }
        for (QWidget* w : shown) {
          if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
          else w->close();
        }
        return false;
      },
      seconds);
}

// A procedure's thread, joined while the GUI keeps running.
class Worker {
 public:
  explicit Worker(std::function<void()> body)
      : t_([this, body = std::move(body)] {
          body();
          done_ = true;
        }) {}
  // One that goes before its thread has ended (its test failed while a
  // window of the thread waited for the user) closes what is left first.
  ~Worker() {
    if (t_.joinable() && !waitUntil([this] { return done_.load(); }, 2)) closeLeftoverWindows();
    join();
  }
  bool done() const { return done_; }
  // Once joined, what the body left for the GUI thread has been done too
  // (a window its procedure closed is off the screen): a test that looked
  // for that window's name next found the closing one, which went from
  // under it.
  bool join(double seconds = 20) {
    if (!t_.joinable()) return true;
    bool ok = waitUntil([this] { return done_.load(); }, seconds);
    if (ok) {
      t_.join();
      QCoreApplication::sendPostedEvents();
    } else {
      t_.detach();
    }
    return ok;
  }

 private:
  std::atomic<bool> done_{false};
  std::thread t_;
};

// The reference screenshots a reviewer looks at: rewritten when
// VARTU_UPDATE_SCREENSHOTS is set, so a changed window shows in the diff.
inline void keepScreenshot(QWidget* w, const std::string& name) {
  QPixmap shot = w->grab();
  ASSERT_FALSE(shot.isNull()) << name;
  if (!qEnvironmentVariableIsSet("VARTU_UPDATE_SCREENSHOTS")) return;
  std::filesystem::path dir = std::filesystem::path(VARTU_SOURCE_DIR) / "tests/desk/screenshots";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(shot.save(QString::fromStdString((dir / (name + ".png")).string())));
}

}  // namespace vartu::test
