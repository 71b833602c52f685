/*
 * Runs the desktop's main window: it opens the database, turns the module's entry table into menus
 * and runs each chosen entry on a thread of its own. DeskSession holds the database and the
 * services; MainWindow keeps a plain pointer to that database, which applySettings takes again
 * after the session has moved to another. A call goes from its menu action through call and start
 * to its thread, and its end comes back to the GUI thread in finished, which joins it and drops
 * its row. Leaving works on the same list of calls: closeEvent asks the user, has the open windows
 * closed and lets the window go once the list is empty. runDesktop is the way in.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "vartu/desk/desk.h"
#include "vartu/desk/desk_services.h"
#include "vartu/desk/dialogs.h"
#include "vartu/desk/gui.h"
#include "vartu/desk/help.h"
#include "vartu/desk/messages.h"
#include "vartu/desk/preview.h"
#include "vartu/desk/qt_toolkit.h"
#include "vartu/host/context.h"
#include "vartu/host/data.h"
#include "vartu/host/database.h"
#include "vartu/host/demo.h"
#include "vartu/host/postgres_library.h"
#include "vartu/host/services.h"
#include "vartu/host/sqlite_library.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/ini.h"
#include "vartu/runtime/process.h"

namespace vartu::desk {

namespace {

// Both directions take a std::string as UTF-8, as Qt's own conversions do.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

}  // namespace

// Shown as the tip of the status line while the database in use is read-only.
const char* const kReadOnlyNote =
    "Esta base de datos solo se puede leer (usted no puede escribir en ella o en su carpeta, o está en un disco de "
    "solo lectura): los informes, que solo leen, salen; lo que escribe en ella, como guardar la seguridad de "
    "controles, no se puede hacer.";

// True only when a list of companies was read, is not empty and does not have this code: with 01
// and 02 in the table, 05 gives true. A blank code, an empty table or a failed read gives false,
// so that the callers, which open the settings dialog on true, do not ask for a company that could
// not be chosen there.
bool lacksCompany(host::SqlDatabase& db, const std::string& company) {
  if (company.empty()) return false;
  try {
    const std::vector<Company> list = companiesOf(db);
    return !list.empty() && std::none_of(list.begin(), list.end(), [&](const Company& c) { return c.code == company; });
  } catch (const std::exception&) {
    return false;  // a reason of its own, said where the database is used
  }
}

std::vector<Company> companiesOf(host::SqlDatabase& db) {
  std::vector<Company> out;
  try {
    // Trailing blanks go, so that a code stored padded still equals the one in the settings. The
    // order matters too: applySettings falls back to the first of this list.
    for (auto& r : db.query("SELECT COMPANIA, NOMBRE FROM EMP ORDER BY COMPANIA"))
      out.push_back({rtrim(r[0].asText()), rtrim(r[1].asText())});
  } catch (const host::DataError& e) {
    throw std::runtime_error(std::string("No se pueden leer las compañías: ") + e.what());
  }
  return out;
}

// A relative name, so the demo database is looked for, and built, in the process's current folder.
// It stands wherever the settings name no database.
const char* const DeskSession::kDemoDatabase = "vartu-demo.sqlite";

DeskSession::DeskSession(std::vector<VartuEntry> entries, host::SessionAdapters adapters)
    : entries_(std::move(entries)), session_(std::move(adapters)) {}

std::unique_ptr<host::SqlDatabase> DeskSession::open(const std::string& target) {
  // A file that is not there is not made: an empty database would only
  // fail later, at the first report.
  if (!host::isPostgresUri(target) && !QFileInfo::exists(q(target)))
    throw std::runtime_error("No existe la base de datos " + target + ".");
  // Opening alone does not tell whether the file is a database of this system; the query on EMP
  // does, and a failure of either ends in the same message.
  try {
    std::unique_ptr<host::SqlDatabase> db = host::openDatabase(target);
    db->query("SELECT COUNT(*) FROM EMP");  // one of this system's
    return db;
  } catch (const host::DataError& e) {
    // The reason is put together from the library's text and the file error. With a text "A" and a
    // file error "B" the user reads "…: A: B"; when the text only says that this database cannot
    // be opened, it is blanked and the user reads "…: B".
    std::string why = e.what();
    // The library names the base too: said once.
    if (why == "No se puede abrir la base de datos " + target && !e.fileError.empty()) why.clear();
    if (!e.fileError.empty()) why += (why.empty() ? "" : ": ") + e.fileError;
    throw std::runtime_error("No se puede usar la base de datos " + host::redactUri(target) + ": " + why);
  }
}

// Opening or building the database and making the services come before session_.use, so that a
// throw from them leaves the session on the database it had. database_ changes last, since it must
// name what the session really holds.
void DeskSession::use(const DeskSettings& st) {
  const std::string target = st.database.empty() ? std::string(kDemoDatabase) : st.database;
  std::shared_ptr<host::SqlDatabase> next;
  // The same target keeps its open connection and only the services are made anew, which is how a
  // change of mail or output folder takes effect.
  if (session_.database() && target == database_) {
    next = session_.database();
  } else {
    // Only a blank setting builds the demo database, and only when its file is not there yet. A
    // file the user named that is missing is refused by open instead.
    if (st.database.empty() && !QFileInfo::exists(q(target))) {
      try {
        host::buildDemoDatabase(target, 200);
      } catch (const std::exception& e) {
        throw std::runtime_error("No se pudo crear la base de datos de demostración " + target + ": " + e.what());
      }
    }
    next = open(target);
  }
  auto services = std::make_shared<DeskServices>(next, st.mail, entries_);
  // Printers set on the session stand in for the services' own; with none set, the services keep
  // theirs.
  if (printers) services->printers = printers;
  services->mailDesk = mailDesk;
  services->setOutputFolder(st.outputFolder);
  session_.use(std::move(next), std::move(services));
  database_ = target;
}

void applyContext(const DeskSettings& d, host::SqlDatabase& db) {
  // A name already in the context is kept; only a blank one is filled.
  if (CTX::TMPFILE.trimmed().empty()) CTX::TMPFILE.set("vartu-salida");
  try {
    host::seedContext({d.user, d.application, d.group, d.company, true}, &db);
  } catch (const std::exception&) {
    // Headers show the company's code when its name cannot be read.
  }
}

namespace {

// Every role other than Report counts as a window, which decides the place in the menu, the "…"
// after the title and whether a second call raises the first.
bool opensWindow(const VartuEntry& e) { return entryRole(e) != EntryRole::Report; }

// An access key for each text of a menu: the first letter of a word not
// taken yet, else any letter not taken.
std::vector<QString> withAccessKeys(const std::vector<QString>& texts, QString taken = {}) {
  // With "Costos" and "Combustible" the first takes C; the second finds its only word start taken,
  // and the second pass gives it the o: "C&ombustible". A text whose letters are all taken gets no
  // key.
  std::vector<QString> out;
  for (const QString& t : texts) {
    int at = -1;
    for (int pass = 0; pass < 2 && at < 0; ++pass)
      for (int i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        const bool wordStart = i == 0 || t[i - 1] == QLatin1Char(' ');
        // Letters are compared in lower case, so the `taken` a caller passes must be in lower case
        // as well.
        if (!c.isLetterOrNumber() || (pass == 0 && !wordStart) || taken.contains(c.toLower())) continue;
        at = i;
        break;
      }
    QString marked = t;
    marked.replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (at >= 0) {
      taken += t[at].toLower();
      // `at` counts in the text before its ampersands were doubled, so each one ahead of it moves
      // the mark one place on. In "A & B" with the a taken, B is at 4, the doubled text has it at
      // 5, and the result is "A && &B".
      marked.insert(at + static_cast<int>(t.left(at).count(QLatin1Char('&'))), QLatin1Char('&'));
    }
    out.push_back(marked);
  }
  return out;
}

}  // namespace

// `db` may be null: the window still comes up, with its reports and subscriptions disabled by
// refreshStatus, and gets a database later through applySettings. The entries' texts are plain
// pointers into the module, which must stay loaded as long as this window.
MainWindow::MainWindow(std::vector<VartuEntry> entries, std::string configFile, DeskSettings settings,
                       host::SqlDatabase* db)
    : entries_(std::move(entries)), configFile_(std::move(configFile)), settings_(std::move(settings)), db_(db) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QStringLiteral("Vartu - Informes de Mantenimiento"));
  QMenu* file = menuBar()->addMenu(QStringLiteral("&Archivo"));
  QAction* openDb = file->addAction(QIcon::fromTheme(QStringLiteral("document-open")), QStringLiteral("&Abrir base de datos…"));
  openDb->setObjectName(QStringLiteral("openDatabase"));
  openDb->setShortcut(QKeySequence::Open);
  connect(openDb, &QAction::triggered, this, [this] { openDatabase(); });
  recentMenu_ = file->addMenu(QStringLiteral("Bases de datos &recientes"));
  recentMenu_->setObjectName(QStringLiteral("recent"));
  file->addSeparator();
  QAction* subs = file->addAction(QIcon::fromTheme(QStringLiteral("appointment-new")), QStringLiteral("S&uscripciones…"));
  subs->setObjectName(QStringLiteral("subscriptions"));
  subs->setToolTip(QStringLiteral("Los informes que corren solos y llegan a sus lectores"));
  connect(subs, &QAction::triggered, this, [this] { showSubscriptions(); });
  QAction* config = file->addAction(QIcon::fromTheme(QStringLiteral("preferences-system")), QStringLiteral("&Configuración…"));
  config->setObjectName(QStringLiteral("settings"));
  connect(config, &QAction::triggered, this, [this] { showSettings(); });
  file->addSeparator();
  QAction* quit = file->addAction(QIcon::fromTheme(QStringLiteral("application-exit")), QStringLiteral("&Salir"));
  quit->setObjectName(QStringLiteral("quit"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Leaving goes through close, so that closeEvent decides whether running work has to be asked
  // about first.
  connect(quit, &QAction::triggered, this, [this] { close(); });

  setGuideEntries(entries_);
  // The procedures' windows stand over this one, never behind it.
  if (QtToolkit* t = QtToolkit::instance()) t->setOwner(this);
  setSettingsFile(configFile_);
  // One menu per group, in the order the module lists its work: its
  // windows first, then the reports that run directly.
  std::vector<std::string> groups;
  // The map sorts by name, so `groups` keeps the order in which groups first appear. The pointers
  // lead into entries_, which must not change while the menus are built.
  std::map<std::string, std::vector<const VartuEntry*>> byGroup;
  for (const VartuEntry& e : entries_) {
    // Entries of a lower kind or without a title get no menu item, and so no entry in actions_
    // either; one without a group goes under "Otros".
    if (e.kind < VARTU_ENTRY_PROC || !e.title || !*e.title) continue;
    std::string g = e.group && *e.group ? e.group : "Otros";
    if (!byGroup.count(g)) groups.push_back(g);
    byGroup[g].push_back(&e);
  }
  std::vector<QString> groupTitles;
  for (auto& g : groups) groupTitles.push_back(q(g));
  groupTitles = withAccessKeys(groupTitles, QStringLiteral("au"));  // "Archivo" and "Ayuda" have their own
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    QMenu* m = menuBar()->addMenu(groupTitles[gi]);
    m->setObjectName(q(groups[gi]));
    m->setToolTipsVisible(true);
    std::vector<const VartuEntry*> list = byGroup[groups[gi]];
    // The stable form keeps the module's order within the windows and within the reports.
    std::stable_partition(list.begin(), list.end(), [](const VartuEntry* e) { return opensWindow(*e); });
    // Entries of one title are told apart by what the module says of each
    // ("Reparaciones Externas, por equipos").
    std::map<QString, int> sameTitle;
    // Counted under the trimmed title, the form looked up below. Windows are left out, as their
    // "…" already sets them apart from a report of the same title.
    for (const VartuEntry* e : list)
      if (!opensWindow(*e)) ++sameTitle[q(e->title).trimmed()];
    std::vector<QString> texts;
    for (const VartuEntry* e : list) {
      QString t = q(e->title).trimmed();
      if (opensWindow(*e)) t += QStringLiteral("…");
      else if (sameTitle[t] > 1 && e->detail && *e->detail) t += QStringLiteral(", ") + q(e->detail);
      texts.push_back(t);
    }
    texts = withAccessKeys(texts);
    bool windows = false;
    for (size_t i = 0; i < list.size(); ++i) {
      const VartuEntry& e = *list[i];
      if (opensWindow(e)) windows = true;
      else if (windows && (i == 0 || opensWindow(*list[i - 1]))) m->addSeparator();
      std::string name = e.name;
      // "VARTU:RPTNRPFECHAS" gives "RPTNRPFECHAS". A name without a colon stays whole, because
      // npos + 1 wraps to 0.
      const std::string code = name.substr(name.find(':') + 1);
      // Qt shows what follows the tab in the menu's shortcut column, so the code lines up at the
      // right and takes no part in the access keys.
      QAction* a = m->addAction(texts[i] + QLatin1Char('\t') + q(code));
      a->setObjectName(q(name));
      a->setToolTip(q((opensWindow(e) ? "Ventana de parámetros " : "Informe ") + code));
      // The action keeps a copy of the entry, as `e` is only a reference for this round of the
      // loop.
      VartuEntry entry = e;
      connect(a, &QAction::triggered, this, [this, entry] { call(entry); });
      actions_[name] = a;
    }
  }
  QMenu* help = menuBar()->addMenu(QStringLiteral("Ay&uda"));
  help->setObjectName(QStringLiteral("help"));
  QAction* guide = help->addAction(QIcon::fromTheme(QStringLiteral("help-contents")), QStringLiteral("&Guía de uso"));
  guide->setObjectName(QStringLiteral("guide"));
  guide->setShortcut(QKeySequence::HelpContents);
  connect(guide, &QAction::triggered, this, [] { showGuide(QStringLiteral("programa")); });
  help->addSeparator();
  QAction* about = help->addAction(QIcon::fromTheme(QStringLiteral("help-about")), QStringLiteral("&Acerca de Vartu…"));
  about->setObjectName(QStringLiteral("about"));
  connect(about, &QAction::triggered, this, [this] {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Acerca de Vartu"),
                    QStringLiteral("<h3>Vartu - Informes de Mantenimiento</h3><p>Versión %1</p>"
                                   "<p>Los informes del mantenimiento de equipos: tablas de referencia, catálogo, "
                                   "preventivo, unidades operativas, históricos, accidentes, combustibles y "
                                   "reparaciones externas.</p><p>Hecho con Qt %2.</p>")
                        .arg(QStringLiteral(VARTU_VERSION), QString::fromLatin1(qVersion())),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("aboutBox"));
    box.button(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
    box.exec();
  });
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* heading = new QLabel(QStringLiteral("<h2>Informes de Mantenimiento</h2>"
                                            "<p>Elija un informe en los menús. Cada informe corre por su "
                                            "cuenta: puede abrir otro mientras el primero trabaja.</p>"),
                             central);
  heading->setWordWrap(true);
  layout->addWidget(heading);
  layout->addWidget(new QLabel(QStringLiteral("En curso:"), central));
  runningList_ = new QListWidget(central);
  runningList_->setObjectName(QStringLiteral("running"));
  runningList_->setToolTip(QStringLiteral("Doble clic o Intro: traer su ventana al frente"));
  connect(runningList_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { raiseCall(item->data(Qt::UserRole).toInt()); });
  layout->addWidget(runningList_, 1);
  setCentralWidget(central);
  // What is in use stays in view: menu tips pass over it, never wipe it.
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  statusBar()->addPermanentWidget(status_, 1);
  // Wide enough for the whole menu bar at first start; where the user left
  // it afterwards.
  resize(std::max(760, menuBar()->sizeHint().width() + 16), 420);
  // At first start there is no stored value; restoreGeometry refuses the empty array and the size
  // set above stands.
  restoreGeometry(QSettings(q(configFile_), QSettings::IniFormat).value(QStringLiteral("geometry/main")).toByteArray());
  rebuildRecent();
  refreshStatus();
}

MainWindow::~MainWindow() {
  // The guide and the preview titles name this window's entries, whose
  // texts belong to the module it was given.
  setGuideEntries({});
  // Calls still running when the window goes without Salir (the program
  // is ending): each is ended as Salir ends it, so that none is left
  // waiting on a dialog or a window of the window that goes. Detached, a
  // call waited for ever on its destination dialog, which stayed over
  // every window after it. One that does not end in ten seconds is left to
  // the process's end.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The events must be handled here: a call leaves calls_ only in finished, which its thread posts
  // to this one, so a plain wait would never see the list shrink. The windows are asked again each
  // round because a call may open another after its first was closed.
  while (!calls_.empty() && std::chrono::steady_clock::now() < until) {
    askCallsToEnd();
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // Destroying a std::thread that is still joinable ends the program at once, hence the detach
  // before the list goes.
  for (Call& c : calls_)
    if (c.thread.joinable()) c.thread.detach();
}

// Dialogs are rejected, never accepted, so that the calls waiting on them see a cancel. It takes
// every visible top-level dialog, whoever opened it, then the previews, then the procedures'
// windows through the toolkit. It only asks; the callers repeat it until the calls have returned.
void MainWindow::askCallsToEnd() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == this || !w->isVisible()) continue;
    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    else if (w->objectName() == QLatin1String("preview")) w->close();
  }
  if (QtToolkit* t = QtToolkit::instance()) t->closeAll();
}

// Null for an entry that got no menu item.
QAction* MainWindow::action(const std::string& entry) const {
  auto it = actions_.find(entry);
  return it == actions_.end() ? nullptr : it->second;
}

// A call counts until finished has run for it, slightly longer than its thread works.
int MainWindow::running() const { return static_cast<int>(calls_.size()); }

// The call's thread leads to its window, as the toolkit knows windows by the thread that opened
// them. False when the call has ended or has no window open at the moment, as with a report that
// is still working without one.
bool MainWindow::raiseCall(int id) {
  QtToolkit* t = QtToolkit::instance();
  for (const Call& c : calls_)
    if (c.id == id && t)
      if (QWidget* w = t->topWindow(c.thread.get_id())) {
        w->showNormal();
        w->raise();
        w->activateWindow();
        return true;
      }
  return false;
}

// Nothing starts while the program is leaving or without a database. Reports may run several times
// at once; only windows are looked for among the running calls.
void MainWindow::call(const VartuEntry& e) {
  if (quitting_ || !db_) return;
  // A window already open comes to the front rather than a second one.
  if (opensWindow(e))
    for (const Call& c : calls_)
      if (c.name == e.name && raiseCall(c.id)) return;
  VartuEntry entry = e;
  // The table holds untyped functions, and the kind says which signature to cast back to. A new
  // kind with other parameters needs its own branch here, since a call through the wrong type is
  // undefined.
  start(e.name, e.title, [entry] {
    if (entry.kind == VARTU_ENTRY_PROC_TEXT) reinterpret_cast<void (*)(const char*)>(entry.function)("");
    else reinterpret_cast<void (*)()>(entry.function)();
  });
}

// For the GUI thread, as it changes the list of calls and its widget. That also keeps the order
// right: finished is posted to this same thread, so it cannot run before the row and the thread
// object are in place.
void MainWindow::start(const std::string& name, const std::string& title, std::function<void()> body) {
  int id = ++nextId_;
  Call& c = calls_.emplace_back();
  c.name = name;
  c.title = QString::fromUtf8(title.c_str()).trimmed().toStdString();
  c.id = id;
  runningList_->addItem(q(title + "  (" + name + ")"));
  runningList_->item(runningList_->count() - 1)->setData(Qt::UserRole, id);
  QPointer<MainWindow> self(this);
  // The body runs off the GUI thread, and the window is touched again only in the posted function,
  // where `self` is null if the window has gone meanwhile. No exception may leave the body: one
  // that escapes a std::thread ends the process.
  c.thread = std::thread([body = std::move(body), id, self] {
    body();
    postToGui([self, id] {
      if (self) self->finished(id);
    });
  });
  refreshStatus();
}

// Made at the first use and shown again afterwards. Null without a database, or when the window
// could not be made, which the user has then been told.
SubscriptionsWindow* MainWindow::showSubscriptions() {
  if (!db_) return nullptr;
  if (!subscriptions_) {
    SubscriptionContext c;
    c.entries = entries_;
    c.module = module;
    c.user = settings_.user;
    c.group = settings_.group;
    c.application = settings_.application;
    QPointer<MainWindow> self(this);
    // Runs asked for by the subscriptions window go through start too, so they are listed under
    // "En curso" and are waited for on leaving like any other call.
    c.start = [self](const std::string& name, const std::string& title, std::function<void()> body) {
      if (self) self->start(name, title, std::move(body));
    };
    try {
      // A window of its own over this one; closed, it is only hidden, so the
      // outputs it fetched stay while their previews are open.
      subscriptions_ = new SubscriptionsWindow(std::move(c), settings_.database, this);
    } catch (const std::exception& e) {
      tellUser(this, "Suscripciones", e.what(), Icon::Hand);
      return nullptr;
    }
  }
  subscriptions_->show();
  subscriptions_->raise();
  subscriptions_->activateWindow();
  return subscriptions_;
}

// Posting this was the last thing the call's thread did, so the join hardly waits. It must come
// before the erase, which would destroy a thread still joinable.
void MainWindow::finished(int id) {
  for (auto it = calls_.begin(); it != calls_.end(); ++it)
    if (it->id == id) {
      if (it->thread.joinable()) it->thread.join();
      calls_.erase(it);
      break;
    }
  // takeItem hands the item over to the caller, so it is deleted here. Ids are not reused, so one
  // row at most matches and the shift of the later rows does no harm.
  for (int i = 0; i < runningList_->count(); ++i)
    if (runningList_->item(i)->data(Qt::UserRole).toInt() == id) delete runningList_->takeItem(i);
  refreshStatus();
  // While leaving, the last call to end closes the window; closeEvent then finds no calls and
  // accepts.
  if (quitting_ && calls_.empty()) close();
}

QString MainWindow::statusText() const {
  // The settings' company comes first and the context's only when they name none. The company's
  // name follows its code only when the context has one and a database is in use.
  std::string company = settings_.company.empty() ? CTX::COMPANIA.trimmed() : settings_.company;
  std::string db = db_ ? host::redactUri(settings_.database.empty() ? DeskSession::kDemoDatabase : settings_.database)
                       : std::string("ninguna");
  if (db_ && db_->readOnly()) db += " (solo lectura)";
  return q("Base de datos: " + db + "   Usuario: " + settings_.user + " (" + settings_.group + ")   Compañía: " +
           company + (GLO::EMPRESA.trimmed().empty() || !db_ ? "" : " - " + GLO::EMPRESA.trimmed()) +
           (calls_.empty() ? "" : "   En curso: " + std::to_string(calls_.size())));
}

// Nothing here follows changes by itself: it has to be called after each change to the calls, the
// settings or the database.
void MainWindow::refreshStatus() {
  status_->setText(statusText());
  status_->setToolTip(db_ && db_->readOnly() ? QString::fromUtf8(kReadOnlyNote) : QString());
  for (auto& [_, a] : actions_) a->setEnabled(db_ != nullptr);
  if (auto* subs = findChild<QAction*>(QStringLiteral("subscriptions"))) subs->setEnabled(db_ != nullptr);
}

void MainWindow::rebuildRecent() {
  recentMenu_->clear();
  for (size_t i = 0; i < settings_.recent.size(); ++i) {
    const std::string target = settings_.recent[i];
    // The item shows the redacted form but opens the full target it captured. applySettings keeps
    // eight entries at most, so the number works as a one-digit access key.
    QAction* a = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(q(host::redactUri(target))));
    connect(a, &QAction::triggered, this, [this, target] { openDatabaseFile(target); });
  }
  recentMenu_->setEnabled(!settings_.recent.empty());
}

// A failure to write is told and no more: the new settings stay in use for this run.
void MainWindow::saveNow() {
  try {
    saveSettings(configFile_, settings_);
  } catch (const std::exception& e) {
    tellUser(this, "Configuración", e.what(), Icon::Hand);
  }
}

// The database is changed first, and settings_ is replaced only once that has worked, so a false
// answer leaves the settings in use as they were. True means they are applied, with the context,
// the recent list and the status line brought up to date.
bool MainWindow::applySettings(const DeskSettings& next) {
  DeskSettings n = next;
  // Having no database counts as a change, so that accepting the same settings again tries to open
  // it once more.
  const bool dbChanged = !db_ || n.database != settings_.database;
  if (session && (dbChanged || n.mail.url != settings_.mail.url || n.mail.from != settings_.mail.from ||
                  n.mail.to != settings_.mail.to || n.mail.user != settings_.mail.user ||
                  n.outputFolder != settings_.outputFolder || !db_)) {
    // Running calls work on the present database, so it is not changed under them. A change of
    // mail or output folder alone goes through even while they run.
    if (!calls_.empty() && (dbChanged || db_ == nullptr)) {
      tellUser(this, "Configuración", "Hay informes en curso. Ciérrelos antes de cambiar de base de datos.");
      return false;
    }
    try {
      session->use(n);
    } catch (const std::exception& e) {
      const std::string target = n.database.empty() ? DeskSession::kDemoDatabase : n.database;
      // A file that can only be read through a copy leads to offerCopy, whose answer becomes this
      // one's.
      if (!host::isPostgresUri(target) && host::readableAsCopyOnly(target)) return offerCopy(n, e.what());
      tellUser(this, "Base de datos", e.what(), Icon::Hand);
      return false;
    }
    // The session may have let go of the former database, so the pointer is taken again before
    // anything else uses it.
    db_ = session->db();
  } else if (dbChanged && !session) {
    tellUser(this, "Configuración", "Esta ventana no puede cambiar de base de datos.");
    return false;
  }
  // A company that the database does not have falls back to its first.
  try {
    // db_ is set by now on every path: either the session has just taken a database, or none was
    // missing and the target is the same.
    std::vector<Company> list = companiesOf(*db_);
    // With companies 01 and 02, a typed 05 becomes 01; an empty table gives a blank company. When
    // the list cannot be read, the company stays as typed.
    if (std::none_of(list.begin(), list.end(), [&](const Company& c) { return c.code == n.company; }))
      n.company = list.empty() ? std::string() : list.front().code;
  } catch (const std::exception&) {
  }
  if (!n.database.empty() || dbChanged) {
    std::string shown = n.database.empty() ? DeskSession::kDemoDatabase : n.database;
    // The target moves to the front without a second copy: A, B, C with B chosen becomes B, A, C.
    // A ninth entry drops off the end.
    n.recent.erase(std::remove(n.recent.begin(), n.recent.end(), shown), n.recent.end());
    n.recent.insert(n.recent.begin(), shown);
    if (n.recent.size() > 8) n.recent.resize(8);
  }
  settings_ = n;
  applyContext(settings_, *db_);
  if (subscriptions_ && dbChanged) {
    try {
      subscriptions_->useDatabase(settings_.database);
    } catch (const std::exception& e) {
      delete subscriptions_;
      tellUser(this, "Suscripciones", e.what(), Icon::Hand);
    }
  }
  saveNow();
  rebuildRecent();
  refreshStatus();
  return true;
}

void MainWindow::showSettings(const std::string& problem) { editSettings(settings_, problem); }

void MainWindow::showMailSettings(QWidget* over) {
  // The cursor starts where something is missing: on the recipient when the server is given
  // without one, otherwise on the server.
  editSettings(settings_, {}, !settings_.mail.url.empty() && settings_.mail.to.empty() ? "to" : "url", over);
}

// The mail desk belongs to the session, which outlives the window, so both functions go through a
// guarded pointer. With the window gone the settings come back blank and the edit does nothing.
void MainWindow::serveMail(MailDesk& mail) {
  QPointer<MainWindow> self(this);
  mail.settings = [self] { return self ? self->settings().mail : host::MailSettings{}; };
  mail.edit = [self](QWidget* over) {
    if (self) self->showMailSettings(over);
  };
}

void MainWindow::editSettings(const DeskSettings& shown, const std::string& problem, const std::string& focus,
                              QWidget* over) {
  const std::string inUse = db_ ? (settings_.database.empty() ? DeskSession::kDemoDatabase : settings_.database) : "";
  host::SqlDatabase* db = db_;
  // What the dialog asks for each target typed. The database in use answers over its open
  // connection, a demo database not built yet gives an empty answer, and any other is opened just
  // for this question and closed again on return. What open throws reaches the dialog.
  CompanyList companies = [inUse, db](const std::string& target) {
    const std::string t = target.empty() ? DeskSession::kDemoDatabase : target;
    if (db && t == inUse) return BaseCompanies{companiesOf(*db), db->readOnly()};
    if (target.empty() && !QFileInfo::exists(q(t))) return BaseCompanies{};  // made on first use
    std::unique_ptr<host::SqlDatabase> other = DeskSession::open(t);
    return BaseCompanies{companiesOf(*other), other->readOnly()};
  };
  QPointer<MainWindow> self(this);
  QPointer<QWidget> parent(over ? over : this);
  settingsDialog(parent, shown, companies, problem, [self, parent](std::optional<DeskSettings> n) {
    if (!self || !n) return;
    // A refused database brings the dialog back with what the user typed.
    if (!self->applySettings(*n) && self->session) {
      DeskSettings typed = *n;
      // Brought back from the event loop, once the dialog's own callback has returned, rather than
      // from inside it. No reason is passed, because applySettings has already told it.
      QTimer::singleShot(0, self, [self, typed, parent] {
        if (self) self->editSettings(typed, {}, {}, parent);
      });
    }
  }, focus);
}

void MainWindow::openDatabase() {
  QString dir = settings_.database.empty() || host::isPostgresUri(settings_.database)
                    ? QDir::currentPath()
                    : QFileInfo(q(settings_.database)).absolutePath();
  QString f = chooseDatabaseFile(this, dir);
  if (!f.isEmpty()) openDatabaseFile(s(f));
}

// The database is opened twice: here only to look at its companies, and again by applySettings
// once this connection has closed. If the settings say 05 and the file has only 01 and 02, the
// dialog opens with the new file filled in, and the answer is false because nothing has been
// applied yet.
bool MainWindow::openDatabaseFile(const std::string& target) {
  DeskSettings n = settings_;
  n.database = target;
  // A database without the company in use asks for one of its own.
  try {
    std::unique_ptr<host::SqlDatabase> other = DeskSession::open(n.database);
    if (lacksCompany(*other, n.company)) {
      editSettings(n, {});
      return false;
    }
  } catch (const std::exception&) {
    // applySettings says why it cannot be opened.
  }
  return applySettings(n);
}

// Nothing changes until the copy is made: a cancel at the question or at the file dialog, or a
// failed copy, returns false with the former settings in use.
bool MainWindow::offerCopy(const DeskSettings& next, const std::string& why) {
  QMessageBox ask(QMessageBox::Warning, QStringLiteral("Base de datos"),
                  q(why) + QStringLiteral("\n\nPuede hacer una copia suya de la base y abrirla: los informes leerán la "
                                          "copia, con los datos que la base tiene ahora."),
                  QMessageBox::NoButton, this);
  ask.setObjectName(QStringLiteral("offerCopy"));
  QPushButton* copy = ask.addButton(QStringLiteral("&Copiar y abrir…"), QMessageBox::AcceptRole);
  ask.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
  ask.setDefaultButton(copy);
  ask.exec();
  if (ask.clickedButton() != copy) return false;
  const QString folder = q(settings_.outputFolder.empty() ? defaultOutputFolder() : settings_.outputFolder);
  // The output folder may not exist yet, and the file dialog is to start in it.
  QDir().mkpath(folder);
  QFileDialog chooser(this, QStringLiteral("Copia de la base de datos"), folder,
                      QStringLiteral("Bases de datos SQLite (*.sqlite *.db);;Todos los archivos (*)"));
  chooser.setObjectName(QStringLiteral("fileChooser"));
  chooser.setAcceptMode(QFileDialog::AcceptSave);
  prepareFileDialog(chooser);
  chooser.selectFile(QFileInfo(q(next.database)).fileName());
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
  const std::string to = s(chooser.selectedFiles().first());
  // Canonical paths follow links and relative parts, so the source is recognised under another
  // name too. For a file that does not exist yet the path is empty, so a new name never matches.
  if (QFileInfo(q(to)).canonicalFilePath() == QFileInfo(q(next.database)).canonicalFilePath()) {
    tellUser(this, "Base de datos", "La copia no puede ir sobre la misma base de datos.", Icon::Hand);
    return false;
  }
  try {
    host::copyBase(next.database, to);
  } catch (const host::DataError& e) {
    tellUser(this, "Base de datos", std::string(e.what()) + (e.fileError.empty() ? "" : ": " + e.fileError), Icon::Hand);
    return false;
  }
  // The other values of the settings being applied are kept; only the database now points at the
  // copy, which also enters the recent list.
  DeskSettings copied = next;
  copied.database = to;
  return applySettings(copied);
}

// True when the dialog was opened, because the database in use lacks the settings' company.
bool MainWindow::askForCompany() {
  if (!db_ || !lacksCompany(*db_, settings_.company)) return false;
  showSettings();
  return true;
}

// It may run several times on the way out: first with calls running, when it asks and refuses the
// close, and finally from finished with none left, when it accepts. The position is stored only on
// that last pass.
void MainWindow::closeEvent(QCloseEvent* e) {
  if (calls_.empty()) {
    QSettings(q(configFile_), QSettings::IniFormat).setValue(QStringLiteral("geometry/main"), saveGeometry());
    return e->accept();
  }
  // Every open window and dialog of a running call is closed as its user
  // would close it, once the user agrees; the window goes when the calls
  // have returned.
  e->ignore();
  if (quitting_) return;
  if (!stopWorkToQuit()) return;
  // The question runs an event loop of its own, so finished may have emptied the list meanwhile.
  // close is then put off to the event loop, as this close is still being handled.
  if (calls_.empty()) {
    // The work ended while the user was reading the question.
    QTimer::singleShot(0, this, [this] { close(); });
    return;
  }
  // From here on call starts nothing more, a further close is ignored without asking again, and
  // finished closes the window after the last call.
  quitting_ = true;
  if (QtToolkit* t = QtToolkit::instance()) t->closeAll();
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this, timer] {
    askCallsToEnd();
    // Once every call has returned, the last one's end closes the window.
    if (calls_.empty()) return timer->stop();
    // One tick every 100 ms, so a hundred of them are the ten seconds.
    if (++quitWaits_ > 100) {
      // A call that does not end in ten seconds is left to the process's end.
      timer->stop();
      for (Call& c : calls_)
        if (c.thread.joinable()) c.thread.detach();
      // An empty list leaves the destructor nothing to wait for.
      calls_.clear();
      QApplication::quit();
    }
  });
  timer->start(100);
}

// True only for the button that cancels the work. Enter and Escape both mean staying, so a hasty
// key loses nothing.
bool MainWindow::stopWorkToQuit() {
  QStringList names;
  for (const Call& c : calls_) names << QStringLiteral("  • ") + q(c.title.empty() ? c.name : c.title);
  const bool one = calls_.size() == 1;
  QMessageBox ask(QMessageBox::Warning, QStringLiteral("Salir de Vartu"),
                  (one ? QStringLiteral("Está en curso:") : QStringLiteral("Están en curso:")) + QLatin1Char('\n') +
                      names.join(QLatin1Char('\n')) + QStringLiteral("\n\nSi sale ahora, ") +
                      (one ? QStringLiteral("se cancela") : QStringLiteral("se cancelan")) +
                      QStringLiteral(" y lo que no haya terminado no se guarda."),
                  QMessageBox::NoButton, this);
  ask.setObjectName(QStringLiteral("quitWhileRunning"));
  QPushButton* quit = ask.addButton(QStringLiteral("&Cancelar y salir"), QMessageBox::DestructiveRole);
  QPushButton* stay = ask.addButton(QStringLiteral("&Seguir trabajando"), QMessageBox::RejectRole);
  ask.setDefaultButton(stay);
  ask.setEscapeButton(stay);
  ask.exec();
  return ask.clickedButton() == quit;
}

namespace {

// The order of the objects matters: the application comes before the toolkit, which has to be
// built after it, and the session before the window, so that the window goes first, while the
// database it points to still exists.
int runWindows(int& argc, char** argv, DeskHost& h) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vartu"));
  QApplication::setApplicationVersion(QStringLiteral(VARTU_VERSION));
  installSpanish(app);
  useIconTheme();
  useDesktopEntry();
  DeskSession session(h.entries, {std::make_shared<QtToolkit>(), std::make_shared<DeskMessages>(),
                                  std::make_shared<DeskPreview>()});

  const std::string configFile = h.configFile.empty() ? defaultSettingsFile() : h.configFile;
  DeskSettings settings = loadSettings(configFile);
  // A database given by the host takes precedence over the stored one.
  if (!h.database.empty()) settings.database = h.database;
  std::string problem;
  try {
    session.use(settings);
    applyContext(settings, *session.db());
  } catch (const std::exception& e) {
    problem = e.what();  // said in the settings dialog, where it can be put right
  }

  // Both are handed to the module by address, so they live in this function until after h.kill.
  // init comes before the window, and so before any entry can be called.
  ErrorClass errors;
  errors.Init(&threadErrorStatus());
  INIClass ini;
  ini.Init(positionsFile(configFile));
  if (h.init) h.init(&errors, &ini);
  int rc = 0;
  {
    // The block ends the window before h.kill: its destructor waits for the calls still running,
    // which use the module. The database is missing here when session.use failed, and the settings
    // dialog then opens with the reason.
    MainWindow w(h.entries, configFile, settings, session.db());
    // Set before the event loop starts: without the session, applySettings could not change the
    // database.
    w.session = &session;
    w.module = h.module;
    w.serveMail(*session.mailDesk);
    w.show();
    // A database that cannot be used, or that lacks the company of the
    // settings, is put right in the settings dialog.
    if (!problem.empty()) QTimer::singleShot(0, &w, [&w, problem] { w.showSettings(problem); });
    else QTimer::singleShot(0, &w, [&w] { w.askForCompany(); });
    rc = app.exec();
  }
  if (h.kill) h.kill();
  return rc;
}

}  // namespace

// leaveDesktop gets the exit code only after runWindows has returned, when the window, the session
// and the application object are already gone.
int runDesktop(int& argc, char** argv, DeskHost& h) { return leaveDesktop(runWindows(argc, argv, h)); }

}  // namespace vartu::desk
