#pragma once
// The desktop's "Suscripciones" window: the subscriptions of the database
// in use with their next run (the workers' own schedule, in each one's time
// zone), a form to add or change one from any report, whose criteria its
// parameter window fills, pause, resume and removal, and the history of
// runs with their outputs opened from the database. It reads and writes
// the same tables as `vartu subscribe` and `vartu outputs`, with the same
// rules and texts.
#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vartu/desk/export.h"
#include "vartu/desk/preview.h"
#include "vartu/host/subscriptions.h"
#include "vartu/vartu.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimeEdit;

namespace vartu::desk {

// What the window asks of the module besides its entry table.
struct ModuleFunctions {
  VartuEntryVariablesFn variables = nullptr;
  VartuWindowReportsFn windowReports = nullptr;
  VartuWindowCriteriaFn windowCriteria = nullptr;
};

// Runs `body` on a thread of its own as a call of the desktop (listed
// while it runs, closed when the desktop quits); `name` and `title` say
// what it is.
using CallStarter =
    std::function<void(const std::string& name, const std::string& title, std::function<void()> body)>;

struct SubscriptionContext {
  std::vector<VartuEntry> entries;
  ModuleFunctions module;
  CallStarter start;
  // Who a new subscription runs as: the desktop's user.
  std::string user = "ADMIN", group = "ADM", application = "MANT";
};

class SubscriptionsWindow;

// The form of one subscription, new or to change.
class VARTU_DESK_API SubscriptionForm : public QDialog {
 public:
  SubscriptionForm(SubscriptionsWindow* owner, std::optional<host::subs::Subscription> existing);

  // The report chosen ("VARTU:RPTNRPFECHAS"), and choosing one.
  std::string entry() const;
  void setEntry(const std::string& entry);
  // The parameter window that fills the chosen report's criteria; blank
  // when it has none.
  std::string window() const;
  // Opens that window on a thread of its own; its report's button fills the
  // criteria (and chooses that report) instead of running it.
  void fillFromWindow();
  bool filling() const { return filling_; }
  // Writes each date of the criteria as counted from the day each run falls
  // due, from today ("{hoy}", "{hoy+30}"), so that the subscription does
  // not print the same period for ever.
  void countDatesFromEachRun();
  // Checks what the form says and stores it; false, saying why at the top
  // of the form, when something is refused.
  bool save();
  QString problem() const;

 protected:
  void accept() override;
  void reject() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void frequencyShown();
  void windowShown();
  std::string scheduleText() const;

  SubscriptionsWindow* owner_;
  std::optional<host::subs::Subscription> existing_;
  bool filling_ = false;
  QLabel* problem_;
  QLineEdit* name_;
  QComboBox* entry_;
  QPushButton* fill_;
  QLabel* fillNote_;
  QPlainTextEdit* criteria_;
  QPlainTextEdit* query_;
  QPushButton* relative_;
  QComboBox* destination_;
  QLineEdit* recipients_;
  QComboBox* frequency_;
  QTimeEdit* time_;
  std::vector<QCheckBox*> weekdays_;
  QSpinBox* monthDay_;
  QLineEdit* zone_;
  QLineEdit* user_;
  QLineEdit* group_;
  QLineEdit* application_;
  QSpinBox* keep_;
  QCheckBox* active_;
};

class VARTU_DESK_API SubscriptionsWindow : public QWidget {
 public:
  // Over `database` (an SQLite file or a postgresql:// URI, as the settings
  // name it), opened and read off the GUI thread: the window shows at once,
  // and says in red why when its subscriptions cannot be read.
  SubscriptionsWindow(SubscriptionContext context, const std::string& database, QWidget* owner = nullptr);
  ~SubscriptionsWindow() override;

  // Shows another database's subscriptions (the desktop changed to it).
  void useDatabase(const std::string& database);
  // Reads the subscriptions and the selected one's runs again, keeping the
  // selection. Reads go on a thread of the window's own, one at a time (a
  // read asked while one goes on is made once, after it), so that a slow
  // or silent server never stops the window; what they bring is shown when
  // it comes, a failure said in the window.
  void refresh();
  // Whether a read asked is still to be shown.
  bool reading() const { return shownRead_ != askedRead_; }
  std::string selected() const;
  void select(const std::string& name);
  // The forms: a new subscription, or the selected one's.
  SubscriptionForm* add();
  SubscriptionForm* change();
  // Pauses the selected subscription, or resumes it.
  void toggleActive();
  // Removes the selected subscription, with its runs and outputs, once the
  // user agrees.
  void removeSelected();
  // Opens the outputs of the selected run: a page bundle in the preview, a
  // print file or an export file as the system opens it.
  void openOutput();

  QTableWidget* list() const { return list_; }
  QTableWidget* history() const { return runs_; }
  // The store of the database shown, for what the user changes; throws
  // StoreError saying why while it cannot be read (or is still opening).
  host::subs::Store& store();
  const SubscriptionContext& context() const { return context_; }
  // The title a report is listed by ("Costos Reales, por equipos").
  std::string titleOf(const std::string& entry) const;
  // The parameter window that fills a report's criteria; blank when none.
  std::string windowOf(const std::string& report) const;
  // How a print file or an export file opens: through the system's viewer
  // unless replaced.
  std::function<bool(const QString& path)> openFile;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  struct Reader;
  struct Read;
  // Asks the reader for the list (when `list`) and the runs of `runsOf`.
  void ask(bool list, const std::string& runsOf);
  void take(Read& r);
  void showList(const std::vector<host::subs::Subscription>& list);
  void showRuns(const std::vector<host::subs::Run>& runs);
  void buttonsShown();
  void selectionChanged();
  std::optional<host::subs::Run> selectedRun() const;
  QString outputsFolder();

  SubscriptionContext context_;
  std::string database_;
  std::shared_ptr<Reader> reader_;
  unsigned generation_ = 0;  // of the database shown: a read of another is dropped
  unsigned askedRead_ = 0, shownRead_ = 0;
  std::shared_ptr<host::subs::Store> store_;
  std::string storeProblem_;
  std::string wanted_;  // to select once the list that has it is read
  QLabel* readingNote_;
  QPushButton* add_;
  std::map<std::string, std::string> windows_;  // report -> the window that fills it
  std::vector<host::subs::Subscription> shown_;
  std::vector<host::subs::Run> runsShown_;
  QLabel* heading_;
  QLabel* problem_;
  QTableWidget* list_;
  QTableWidget* runs_;
  QLabel* runsHeading_;
  QPushButton* change_;
  QPushButton* pause_;
  QPushButton* remove_;
  QPushButton* open_;
  QPointer<SubscriptionForm> form_;
  std::unique_ptr<QTemporaryDir> outputs_;  // the outputs fetched, while the desktop runs
};

// Schedules in words: "Cada día a las 07:00", "Cada semana: lunes y jueves,
// a las 07:00", "Cada mes, el día 31, a las 06:00".
VARTU_DESK_API std::string scheduleInWords(const host::subs::Schedule& s);

}  // namespace vartu::desk
