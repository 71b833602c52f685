#pragma once
// The headless toolkit adapter: shows nothing and plays a script of user
// actions. The same script also holds the answers that the host's dialogs
// take when they open (destination, calendar, lookup, message), in order.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "vartu/runtime/export.h"
#include "vartu/runtime/window.h"

namespace vartu {

struct ScriptLine {
  std::string verb;                // type, press, select, check, key, close | dest, calendar, lookup, message
  std::vector<std::string> args;
  int line = 0;
};

class VARTU_RUNTIME_API Script {
 public:
  // One action a line; blank lines and lines starting with '#' are skipped.
  // Throws std::invalid_argument with the line number on a bad line.
  void add(const std::string& text);
  void addFile(const std::string& path);

  bool isDialogAnswer(const ScriptLine& l) const;
  // Next user action, or nothing when none is left.
  std::optional<ScriptLine> nextAction();
  // The next user action, left in the script.
  std::optional<ScriptLine> peekAction();
  // Next answer for a dialog of this verb ("dest", "calendar", ...); answers
  // are taken in order, so a mismatched verb is an error of the script.
  std::optional<ScriptLine> nextAnswer(const std::string& verb);
  // The answers of this verb not taken yet, in order, left in the script.
  std::vector<ScriptLine> answers(const std::string& verb);
  // The numbers of the lines nothing took, in order.
  std::vector<int> unplayed();

 private:
  std::mutex m_;
  std::deque<ScriptLine> actions_;
  std::deque<ScriptLine> answers_;
};

class VARTU_RUNTIME_API HeadlessToolkit : public ToolkitAdapter {
 public:
  explicit HeadlessToolkit(Script* script);
  void opened(WindowModel& w) override;
  void changed(WindowModel& w) override;
  void closed(WindowModel& w) override;
  std::optional<WindowEvent> waitUser(WindowModel& w,
                                      std::chrono::steady_clock::time_point deadline) override;

 private:
  Script* script_;
};

}  // namespace vartu
