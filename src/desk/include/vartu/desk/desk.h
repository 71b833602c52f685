#pragma once
// `vartu desk`: the reference host as a desktop application. A main window
// lists every entry point of the module in menus by group and calls each on
// a thread of its own, as the host does; the host's dialogs, message boxes
// and preview are real windows.
#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vartu/desk/desk_services.h"
#include "vartu/desk/export.h"
#include "vartu/desk/subscriptions.h"
#include "vartu/host/mail.h"
#include "vartu/host/session.h"
#include "vartu/host/sql_database.h"
#include "vartu/runtime/entry.h"

class QListWidget;
class QLineEdit;

namespace vartu::desk {

// The host's settings file (INI): [desk] company, user, group, application,
// database, output (the folder of the outputs), recent (databases opened
// before, newest first); [mail] url, from, to, user. No password is ever
// written: it comes from the environment (VARTU_SMTP_PASSWORD).
struct DeskSettings {
  std::string company;
  std::string user = "ADMIN";
  std::string group = "ADM";
  std::string application = "MANT";
  std::string database;
  std::string outputFolder;
  std::vector<std::string> recent;
  host::MailSettings mail;
};
VARTU_DESK_API DeskSettings loadSettings(const std::string& file);
// Throws std::runtime_error with a Spanish text when the file cannot be written.
VARTU_DESK_API void saveSettings(const std::string& file, const DeskSettings& s);
// The settings file of the desktop: the working folder's `vartu.conf` when
// there is one (the batch host reads the same), else the user's own under
// the desktop's configuration folder (~/.config/vartu/vartu.conf).
VARTU_DESK_API std::string defaultSettingsFile();
// The settings file in use, where the preview keeps its place; set by the
// main window.
VARTU_DESK_API void setSettingsFile(const std::string& file);
VARTU_DESK_API std::string settingsFile();
// The file of window positions (Vartu.INI) beside the settings file.
VARTU_DESK_API std::string positionsFile(const std::string& settingsFile);
// The host's context for the user's work: application, user, group, company.
VARTU_DESK_API void applyContext(const DeskSettings& s, host::SqlDatabase& db);

// One company of the database's EMP table.
struct Company {
  std::string code, name;
};
// What the settings dialog shows of a database: its companies to choose
// from, and whether it can only be read.
struct BaseCompanies {
  std::vector<Company> companies;
  bool readOnly = false;
};
// Throws std::runtime_error with the reason when the database cannot be read.
using CompanyList = std::function<BaseCompanies(const std::string& database)>;
VARTU_DESK_API std::vector<Company> companiesOf(host::SqlDatabase& db);
// What the desktop says of a database that can only be read (the status
// bar's tip, the settings dialog).
VARTU_DESK_API extern const char* const kReadOnlyNote;
// Whether the database has companies and `company` (not blank) is none of them.
VARTU_DESK_API bool lacksCompany(host::SqlDatabase& db, const std::string& company);

// The settings dialog; `done` gets the new settings when accepted. The
// company is chosen from `companies` of the database typed in the dialog;
// `problem`, when not empty, is shown at the top (why the desktop could not
// start on the settings it has). `focus` names the field that takes the
// focus ("url", "to": what the dialog was opened for); blank, the first.
VARTU_DESK_API QDialog* settingsDialog(QWidget* parent, const DeskSettings& s, CompanyList companies,
                                       const std::string& problem,
                                       std::function<void(std::optional<DeskSettings>)> done,
                                       const std::string& focus = {});

// The desktop's host session: the database in use and the host's services
// over it, and the adapters it was given. `use` opens the database the
// settings name and only then puts it in place of the one in use, so a
// database that cannot be opened leaves everything as it was; services
// replaced while a call is inside them (a report waiting in its
// destination dialog) live on until that call returns.
class VARTU_DESK_API DeskSession {
 public:
  explicit DeskSession(std::vector<VartuEntry> entries, host::SessionAdapters adapters = {});
  // Throws std::runtime_error with a Spanish text saying why the database
  // cannot be used. The demo database is made on first use only when the
  // settings name none.
  void use(const DeskSettings& s);
  host::SqlDatabase* db() const { return session_.database().get(); }
  DeskServices* services() const { return static_cast<DeskServices*>(session_.services().get()); }
  // The database in use, as the settings name it; blank before the first.
  const std::string& database() const { return database_; }
  // The printers the destination dialog and the preview offer.
  std::function<std::vector<std::string>()> printers;
  // The mail settings in use and their editor, for every set of services.
  std::shared_ptr<MailDesk> mailDesk = std::make_shared<MailDesk>();

  // Opens a database as `use` would and checks that it is one of this
  // system's; throws std::runtime_error with the reason.
  static std::unique_ptr<host::SqlDatabase> open(const std::string& target);
  static const char* const kDemoDatabase;

 private:
  std::vector<VartuEntry> entries_;
  host::Session session_;
  std::string database_;
};

class VARTU_DESK_API MainWindow : public QMainWindow {
 public:
  // `db` is the database in use at start; none when the settings name
  // one that could not be opened (the menus wait for a database then).
  MainWindow(std::vector<VartuEntry> entries, std::string configFile, DeskSettings settings,
             host::SqlDatabase* db);
  ~MainWindow() override;

  // Calls an entry point on a new thread; the call runs to completion there.
  void call(const VartuEntry& e);
  int running() const;
  // Brings the newest window of call `id` (1 upwards, in the order of the
  // calls) to the front; false when it shows none.
  bool raiseCall(int id);
  // The menu command of an entry point ("VARTU:RPTTCO").
  QAction* action(const std::string& entry) const;
  const DeskSettings& settings() const { return settings_; }
  // The settings dialog; `problem` says why it opened by itself.
  void showSettings(const std::string& problem = {});
  // The settings dialog opened for the mail (a report to be mailed found
  // them lacking): the focus on the first mail setting that is missing. A
  // dialog of `over` (the destination dialog that asked), which a modal
  // dialog would otherwise keep from the user's keys and clicks.
  void showMailSettings(QWidget* over = nullptr);
  // The mail settings in use and their editor, for the services `mail`
  // serves (the destination dialog's check of "Email").
  void serveMail(MailDesk& mail);
  // Makes the settings the ones in use: the database through the session
  // (when there is one), then the context, the status and the file. A
  // database that cannot be opened is refused with its reason; answers
  // whether the settings were taken.
  bool applySettings(const DeskSettings& next);
  // Asks for a database file and opens it (openDatabaseFile).
  void openDatabase();
  // Opens a database (Archivo › Abrir, the recent ones): one without the
  // company in use opens the settings to ask for one of its own instead;
  // answers whether the database is in use.
  bool openDatabaseFile(const std::string& target);
  // When the database in use lacks the company of the settings (a saved
  // company at start), opens the settings to ask; answers whether it asked.
  bool askForCompany();
  // The status bar's permanent text: database, user and company in use.
  QString statusText() const;
  // Where a database that is not in use is opened from: set by the
  // desktop; without it the database cannot change while running.
  DeskSession* session = nullptr;
  // What the "Suscripciones" window asks of the module.
  ModuleFunctions module;
  // The "Suscripciones" window, opened (or brought to the front) over the
  // database in use; null without one.
  SubscriptionsWindow* showSubscriptions();
  // Runs `body` on a thread of its own, listed among the work in progress
  // as `title` (`name`) until it returns.
  void start(const std::string& name, const std::string& title, std::function<void()> body);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  struct Call {
    std::thread thread;
    std::string name;
    std::string title;  // as the menus name it
    int id = 0;
  };
  void finished(int id);
  // Asks whether the work in progress may be cancelled to quit; answers yes.
  bool stopWorkToQuit();
  // Asks every running call to end as its user would end it: its windows
  // closed, its dialogs cancelled, its preview closed.
  void askCallsToEnd();
  void refreshStatus();
  // A WAL base that cannot be read where it is (refused with `why`): asks
  // whether to copy it to a file of the user's and open the copy; answers
  // whether the copy is in use.
  bool offerCopy(const DeskSettings& next, const std::string& why);
  void rebuildRecent();
  void editSettings(const DeskSettings& shown, const std::string& problem, const std::string& focus = {},
                    QWidget* over = nullptr);
  void saveNow();
  std::vector<VartuEntry> entries_;
  std::string configFile_;
  DeskSettings settings_;
  host::SqlDatabase* db_;
  std::map<std::string, QAction*> actions_;
  std::list<Call> calls_;
  int nextId_ = 0;
  QListWidget* runningList_ = nullptr;
  class QLabel* status_ = nullptr;
  class QMenu* recentMenu_ = nullptr;
  bool quitting_ = false;
  int quitWaits_ = 0;
  QPointer<SubscriptionsWindow> subscriptions_;
};

struct DeskHost {
  std::vector<VartuEntry> entries;
  ModuleFunctions module;
  void (*init)(void*, void*) = nullptr;
  void (*kill)() = nullptr;
  std::string configFile;  // blank: defaultSettingsFile()
  std::string database;    // given on the command line: used instead of the settings' one
};

// Makes the application object and runs the desktop until its main window
// closes: VARTU:INIT at start, VARTU:KILL at the end.
VARTU_DESK_API int runDesktop(int& argc, char** argv, DeskHost& host);
// The desktop's end, once its windows have gone: `status` back once no
// reader of a Suscripciones window is left. One that a server still holds
// after a short wait cannot be cut short and must not be inside the data
// libraries while the program's static objects go: the process ends here
// then, with `status`, its output flushed.
VARTU_DESK_API int leaveDesktop(int status);

// The page files a bundle's manifest (BASE.wsy) lists, found beside it
// wherever the run that wrote it was started. Throws std::runtime_error
// with the reason when it cannot be read or is not a manifest.
VARTU_DESK_API std::vector<std::string> bundlePages(const std::string& manifest);
// The preview of a bundle alone, as the desktop opens a .wsy file, until
// it closes; the pages print from it.
VARTU_DESK_API int runBundlePreview(int& argc, char** argv, const std::string& manifest);

}  // namespace vartu::desk
