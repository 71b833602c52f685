#pragma once
// `vartu desk`: the reference host as a desktop application. A main window
// lists every entry point of the module in menus by group and calls each on
// a thread of its own, as the host does; the host's dialogs, message boxes
// and preview are real windows.
#include <QDialog>
#include <QMainWindow>

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vartu/desk/export.h"
#include "vartu/host/mail.h"
#include "vartu/host/sql_database.h"
#include "vartu/runtime/entry.h"

class QListWidget;
class QLineEdit;

namespace vartu::desk {

// The host's settings file (INI): [desk] company, user, group, application,
// database; [mail] url, from, to, user. No password is ever written: it
// comes from the environment (VARTU_SMTP_PASSWORD).
struct DeskSettings {
  std::string company;
  std::string user = "ADMIN";
  std::string group = "ADM";
  std::string application = "MANT";
  std::string database;
  host::MailSettings mail;
};
VARTU_DESK_API DeskSettings loadSettings(const std::string& file);
// Throws std::runtime_error with a Spanish text when the file cannot be written.
VARTU_DESK_API void saveSettings(const std::string& file, const DeskSettings& s);
// The host's context for the user's work: application, user, group, company.
VARTU_DESK_API void applyContext(const DeskSettings& s, host::SqlDatabase& db);

// The settings dialog; `done` gets the new settings when accepted.
VARTU_DESK_API QDialog* settingsDialog(QWidget* parent, const DeskSettings& s,
                                       std::function<void(std::optional<DeskSettings>)> done);

class VARTU_DESK_API MainWindow : public QMainWindow {
 public:
  MainWindow(std::vector<VartuEntry> entries, std::string configFile, DeskSettings settings,
             host::SqlDatabase& db);
  ~MainWindow() override;

  // Calls an entry point on a new thread; the call runs to completion there.
  void call(const VartuEntry& e);
  int running() const;
  // The menu command of an entry point ("VARTU:RPTTCO").
  QAction* action(const std::string& entry) const;
  const DeskSettings& settings() const { return settings_; }
  void showSettings();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  struct Call {
    std::thread thread;
    std::string name;
    int id = 0;
  };
  void finished(int id);
  void refreshStatus();
  std::vector<VartuEntry> entries_;
  std::string configFile_;
  DeskSettings settings_;
  host::SqlDatabase& db_;
  std::map<std::string, QAction*> actions_;
  std::list<Call> calls_;
  int nextId_ = 0;
  QListWidget* runningList_ = nullptr;
  bool quitting_ = false;
  int quitWaits_ = 0;
};

struct DeskHost {
  std::vector<VartuEntry> entries;
  void (*init)(void*, void*) = nullptr;
  void (*kill)() = nullptr;
  host::SqlDatabase* db = nullptr;
  std::string configFile;
  DeskSettings settings;
};

// Makes the application object and runs the desktop until its main window
// closes: VARTU:INIT at start, VARTU:KILL at the end.
VARTU_DESK_API int runDesktop(int& argc, char** argv, DeskHost& host);

}  // namespace vartu::desk
