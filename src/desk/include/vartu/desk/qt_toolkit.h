#pragma once
// The Qt toolkit adapter: mirrors each procedure's window model into real
// widgets on the GUI thread and hands the user's events back to the
// procedure's own thread. Procedures never touch a widget; the adapter
// never touches a model outside the calls the procedure makes.
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vartu/desk/export.h"
#include "vartu/runtime/window.h"

class QFont;

namespace vartu::desk {

// Dialog units of a font: a quarter of its average character width across,
// an eighth of its height down. A window may widen its unit across when its
// texts are wider in our fonts than the average letter says.
struct VARTU_DESK_API DialogUnits {
  explicit DialogUnits(const QFont& font);
  int x(int dlu) const;
  int y(int dlu) const;
  int toDluX(int px) const;
  int toDluY(int px) const;
  double baseX = 6;
  int baseY = 13;
};

class DeskWindow;
struct WindowSlot;

class VARTU_DESK_API QtToolkit : public ToolkitAdapter {
 public:
  // Built on the GUI thread, after the application object.
  QtToolkit();
  ~QtToolkit() override;
  static QtToolkit* instance();

  void opened(WindowModel& w) override;
  void changed(WindowModel& w) override;
  void closed(WindowModel& w) override;
  std::optional<WindowEvent> waitUser(WindowModel& w,
                                      std::chrono::steady_clock::time_point deadline) override;

  // GUI thread only. The widget showing a model, once the GUI has built it.
  QWidget* widgetFor(const WindowModel* w) const;
  // The widgets of every open window, oldest first.
  std::vector<QWidget*> windows() const;
  // The newest open window of a procedure thread: the parent of the host's
  // dialogs for that thread, so that they block only that thread's windows.
  QWidget* topWindow(std::thread::id thread) const;
  // Asks every open window to close, as its close box would.
  void closeAll();
  // GUI thread only. Takes the windows of that thread and procedure off the
  // screen (a report's progress window once its run has ended and its
  // preview shows); the procedure closes them as usual.
  void hideWindows(std::thread::id thread, const std::string& procedure);
  // GUI thread only. The window the procedures' windows belong to (the
  // main window): they stay over it, never hidden behind it.
  void setOwner(QWidget* owner);

 private:
  friend class DeskWindow;
  std::shared_ptr<WindowSlot> slot(const WindowModel* w) const;
  mutable std::mutex m_;
  std::map<const WindowModel*, std::shared_ptr<WindowSlot>> slots_;
  std::vector<std::shared_ptr<WindowSlot>> order_;
  QPointer<QWidget> owner_;  // GUI thread only
};

// The icons of the system's buttons ("Aceptar.ICO", "Exits.ico"), drawn here.
VARTU_DESK_API QIcon buttonIcon(const std::string& name);

}  // namespace vartu::desk
