#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "vartu/desk/desk.h"
#include "vartu/desk/desk_services.h"
#include "vartu/desk/gui.h"
#include "vartu/desk/messages.h"
#include "vartu/desk/preview.h"
#include "vartu/desk/qt_toolkit.h"
#include "vartu/host/context.h"
#include "vartu/host/data.h"
#include "vartu/host/services.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/ini.h"
#include "vartu/runtime/process.h"

namespace vartu::desk {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (auto& t : list) out += (out.empty() ? "" : ", ") + t;
  return out;
}

}  // namespace

DeskSettings loadSettings(const std::string& file) {
  DeskSettings d;
  QSettings ini(q(file), QSettings::IniFormat);
  auto text = [&](const char* key, const std::string& def) -> std::string {
    QVariant v = ini.value(QLatin1String(key));
    if (!v.isValid()) return def;
    return s(v.metaType().id() == QMetaType::QStringList ? v.toStringList().join(QStringLiteral(", "))
                                                         : v.toString());
  };
  d.company = text("desk/company", d.company);
  d.user = text("desk/user", d.user);
  d.group = text("desk/group", d.group);
  d.application = text("desk/application", d.application);
  d.database = text("desk/database", d.database);
  try {
    d.mail = host::loadMailSettings(file);
  } catch (const std::exception&) {
    d.mail = {};  // an unreadable file reads as no mail settings
  }
  return d;
}

void saveSettings(const std::string& file, const DeskSettings& d) {
  QSettings ini(q(file), QSettings::IniFormat);
  ini.setValue(QStringLiteral("desk/company"), q(d.company));
  ini.setValue(QStringLiteral("desk/user"), q(d.user));
  ini.setValue(QStringLiteral("desk/group"), q(d.group));
  ini.setValue(QStringLiteral("desk/application"), q(d.application));
  ini.setValue(QStringLiteral("desk/database"), q(d.database));
  ini.setValue(QStringLiteral("mail/url"), q(d.mail.url));
  ini.setValue(QStringLiteral("mail/from"), q(d.mail.from));
  ini.setValue(QStringLiteral("mail/to"), q(joined(d.mail.to)));
  ini.setValue(QStringLiteral("mail/user"), q(d.mail.user));
  ini.sync();
  if (ini.status() != QSettings::NoError)
    throw std::runtime_error("No se pudo guardar la configuración en " + file);
}

void applyContext(const DeskSettings& d, host::SqlDatabase& db) {
  CTX::APLICACION.set(d.application);
  CTX::USUARIO.set(d.user);
  CTX::GRUPO.set(d.group);
  CTX::COMPANIA.set(d.company);
  GLO::USUARIO.set(d.user);
  if (CTX::NCOPIAS.whole() <= 0) CTX::NCOPIAS.set(1);
  if (CTX::GENPRINT.trimmed().empty()) CTX::GENPRINT.set("PDF");
  if (CTX::TMPFILE.trimmed().empty()) CTX::TMPFILE.set("vartu-salida");
  try {
    auto rows = d.company.empty()
                    ? db.query("SELECT NOMBRE, COMPANIA FROM EMP ORDER BY COMPANIA LIMIT 1")
                    : db.query("SELECT NOMBRE, COMPANIA FROM EMP WHERE COMPANIA = ?1", {Value::ofText(d.company)});
    GLO::EMPRESA.set(rows.empty() ? d.company : rows[0][0].asText());
    if (d.company.empty() && !rows.empty()) CTX::COMPANIA.set(rows[0][1].asText());
  } catch (const std::exception&) {
    GLO::EMPRESA.set(d.company);  // headers show the code when the name cannot be read
  }
  // The structure levels that reports print are those of the user's company.
  GLO::CIAUSR.set(CTX::COMPANIA.get());
}

QDialog* settingsDialog(QWidget* parent, const DeskSettings& cur, std::function<void(std::optional<DeskSettings>)> done) {
  auto* d = new QDialog(parent);
  d->setObjectName(QStringLiteral("settings"));
  d->setWindowTitle(QStringLiteral("Configuración"));
  auto* layout = new QVBoxLayout(d);
  auto* work = new QGroupBox(QStringLiteral("Trabajo"), d);
  auto* form = new QFormLayout(work);
  auto field = [&](QFormLayout* f, const char* label, const std::string& value, const char* name, int max = 0) {
    auto* e = new QLineEdit(q(value), d);
    e->setObjectName(QString::fromUtf8(name));
    if (max) e->setMaxLength(max);
    f->addRow(QString::fromUtf8(label), e);
    return e;
  };
  QLineEdit* company = field(form, "Compañía :", cur.company, "company", 20);
  QLineEdit* user = field(form, "Usuario :", cur.user, "user", 30);
  QLineEdit* group = field(form, "Grupo :", cur.group, "group", 4);
  QLineEdit* app = field(form, "Aplicación :", cur.application, "application", 12);
  auto* database = new QLineEdit(q(cur.database), d);
  database->setObjectName(QStringLiteral("database"));
  auto* browse = new QPushButton(QStringLiteral("..."), d);
  QObject::connect(browse, &QPushButton::clicked, d, [d, database] {
    QString f = QFileDialog::getOpenFileName(d, QStringLiteral("Base de datos"), database->text(),
                                             QStringLiteral("SQLite (*.sqlite *.db);;Todos (*)"));
    if (!f.isEmpty()) database->setText(f);
  });
  auto* dbRow = new QHBoxLayout;
  dbRow->addWidget(database, 1);
  dbRow->addWidget(browse);
  form->addRow(QStringLiteral("Base de datos :"), dbRow);
  layout->addWidget(work);
  auto* mailBox = new QGroupBox(QStringLiteral("Correo"), d);
  auto* mail = new QFormLayout(mailBox);
  QLineEdit* url = field(mail, "Servidor (smtp:// o smtps://) :", cur.mail.url, "url");
  QLineEdit* from = field(mail, "Remitente :", cur.mail.from, "from");
  QLineEdit* to = field(mail, "Destinatarios :", joined(cur.mail.to), "to");
  QLineEdit* mailUser = field(mail, "Usuario del servidor :", cur.mail.user, "mailUser");
  mail->addRow(new QLabel(QStringLiteral("La contraseña del servidor se toma de la variable de entorno "
                                         "VARTU_SMTP_PASSWORD; nunca se guarda."),
                          d));
  layout->addWidget(mailBox);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
  box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
  layout->addWidget(box);
  QObject::connect(d, &QDialog::finished, d, [=](int r) {
    if (r != QDialog::Accepted) return done(std::nullopt);
    DeskSettings n;
    n.company = s(company->text().trimmed());
    n.user = s(user->text().trimmed());
    n.group = s(group->text().trimmed());
    n.application = s(app->text().trimmed());
    n.database = s(database->text().trimmed());
    n.mail.url = s(url->text().trimmed());
    n.mail.from = s(from->text().trimmed());
    n.mail.user = s(mailUser->text().trimmed());
    for (const QString& t : to->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
      if (!t.trimmed().isEmpty()) n.mail.to.push_back(s(t.trimmed()));
    done(n);
  });
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowModality(Qt::WindowModal);
  d->show();
  return d;
}

MainWindow::MainWindow(std::vector<VartuEntry> entries, std::string configFile, DeskSettings settings,
                       host::SqlDatabase& db)
    : entries_(std::move(entries)), configFile_(std::move(configFile)), settings_(std::move(settings)), db_(db) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QStringLiteral("Vartu - Informes de Mantenimiento"));
  QMenu* file = menuBar()->addMenu(QStringLiteral("&Archivo"));
  QAction* config = file->addAction(QStringLiteral("&Configuración..."));
  config->setObjectName(QStringLiteral("settings"));
  connect(config, &QAction::triggered, this, [this] { showSettings(); });
  file->addSeparator();
  connect(file->addAction(QStringLiteral("&Salir")), &QAction::triggered, this, [this] { close(); });
  // One menu per group, in the order the module lists its work.
  std::map<std::string, QMenu*> menus;
  for (const VartuEntry& e : entries_) {
    if (e.kind < VARTU_ENTRY_PROC || !e.title || !*e.title) continue;
    std::string group = e.group && *e.group ? e.group : "Otros";
    QMenu*& m = menus[group];
    if (!m) m = menuBar()->addMenu(q(group));
    std::string name = e.name;
    QAction* a = m->addAction(q(std::string(e.title) + "\t" + name.substr(name.find(':') + 1)));
    a->setObjectName(q(name));
    a->setStatusTip(q(name));
    VartuEntry entry = e;
    connect(a, &QAction::triggered, this, [this, entry] { call(entry); });
    actions_[name] = a;
  }
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* heading = new QLabel(QStringLiteral("<h2>Informes de Mantenimiento</h2>"
                                            "<p>Elija un informe en los menús. Cada informe corre por su "
                                            "cuenta: puede abrir otro mientras el primero trabaja.</p>"),
                             central);
  heading->setWordWrap(true);
  layout->addWidget(heading);
  layout->addWidget(new QLabel(QStringLiteral("En curso :"), central));
  runningList_ = new QListWidget(central);
  runningList_->setObjectName(QStringLiteral("running"));
  layout->addWidget(runningList_, 1);
  setCentralWidget(central);
  // Wide enough for every group's menu in the bar, none behind its overflow.
  resize(std::max(760, menuBar()->sizeHint().width()), 420);
  refreshStatus();
}

MainWindow::~MainWindow() {
  // Calls still running when the window goes: the process is ending.
  for (Call& c : calls_)
    if (c.thread.joinable()) c.thread.detach();
}

QAction* MainWindow::action(const std::string& entry) const {
  auto it = actions_.find(entry);
  return it == actions_.end() ? nullptr : it->second;
}

int MainWindow::running() const { return static_cast<int>(calls_.size()); }

void MainWindow::call(const VartuEntry& e) {
  if (quitting_) return;
  int id = ++nextId_;
  Call& c = calls_.emplace_back();
  c.name = e.name;
  c.id = id;
  runningList_->addItem(q(std::string(e.title) + "  (" + e.name + ")"));
  runningList_->item(runningList_->count() - 1)->setData(Qt::UserRole, id);
  VartuEntry entry = e;
  QPointer<MainWindow> self(this);
  c.thread = std::thread([entry, id, self] {
    if (entry.kind == VARTU_ENTRY_PROC_TEXT) reinterpret_cast<void (*)(const char*)>(entry.function)("");
    else reinterpret_cast<void (*)()>(entry.function)();
    postToGui([self, id] {
      if (self) self->finished(id);
    });
  });
  refreshStatus();
}

void MainWindow::finished(int id) {
  for (auto it = calls_.begin(); it != calls_.end(); ++it)
    if (it->id == id) {
      if (it->thread.joinable()) it->thread.join();
      calls_.erase(it);
      break;
    }
  for (int i = 0; i < runningList_->count(); ++i)
    if (runningList_->item(i)->data(Qt::UserRole).toInt() == id) delete runningList_->takeItem(i);
  refreshStatus();
  if (quitting_ && calls_.empty()) close();
}

void MainWindow::refreshStatus() {
  statusBar()->showMessage(q("Compañía: " + GLO::EMPRESA.trimmed() + "   Usuario: " + settings_.user + "   Grupo: " +
                             settings_.group + "   Base de datos: " + settings_.database +
                             (calls_.empty() ? "" : "   En curso: " + std::to_string(calls_.size()))));
}

void MainWindow::showSettings() {
  settingsDialog(this, settings_, [this](std::optional<DeskSettings> n) {
    if (!n) return;
    bool dbChanged = n->database != settings_.database;
    try {
      saveSettings(configFile_, *n);
    } catch (const std::exception& e) {
      QMessageBox::critical(this, QStringLiteral("Configuración"), QString::fromStdString(e.what()));
      return;
    }
    settings_ = *n;
    applyContext(settings_, db_);
    refreshStatus();
    if (dbChanged)
      QMessageBox::information(this, QStringLiteral("Configuración"),
                               QStringLiteral("La nueva base de datos se usará al iniciar de nuevo la aplicación."));
  });
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (calls_.empty()) return e->accept();
  // Every open window and dialog of a running call is closed as its user
  // would close it; the window goes when the calls have returned.
  e->ignore();
  if (quitting_) return;
  quitting_ = true;
  if (QtToolkit* t = QtToolkit::instance()) t->closeAll();
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this, timer] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w == this || !w->isVisible()) continue;
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      else if (w->objectName() == QLatin1String("preview")) w->close();
    }
    if (QtToolkit* t = QtToolkit::instance()) t->closeAll();
    if (calls_.empty() || ++quitWaits_ > 100) {
      timer->stop();
      for (Call& c : calls_)
        if (c.thread.joinable()) c.thread.detach();
      calls_.clear();
      QApplication::quit();
    }
  });
  timer->start(100);
}

int runDesktop(int& argc, char** argv, DeskHost& h) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vartu"));
  QtToolkit toolkit;
  installToolkit(&toolkit);
  DeskMessages messages;
  installMessages(&messages);
  DeskPreview preview;
  installPreviews(&preview);
  DeskServices services(*h.db, h.settings.mail, h.entries);
  host::installServices(&services);
  applyContext(h.settings, *h.db);

  ErrorClass errors;
  errors.Init(&threadErrorStatus());
  INIClass ini;
  ini.Init("Vartu.INI");
  if (h.init) h.init(&errors, &ini);
  int rc = 0;
  {
    MainWindow w(h.entries, h.configFile, h.settings, *h.db);
    w.show();
    rc = app.exec();
  }
  if (h.kill) h.kill();
  host::installServices(nullptr);
  installPreviews(nullptr);
  installMessages(nullptr);
  installToolkit(nullptr);
  return rc;
}

}  // namespace vartu::desk
