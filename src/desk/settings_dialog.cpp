#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

#include "vartu/desk/desk.h"
#include "vartu/desk/desk_services.h"

namespace vartu::desk {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

// The recipients as the dialog shows them: "a, b".
std::string joined(const std::vector<std::string>& list) {
  QStringList out;
  for (const std::string& t : list) out << q(t);
  return s(out.join(QStringLiteral(", ")));
}

}  // namespace

QDialog* settingsDialog(QWidget* parent, const DeskSettings& cur, CompanyList companies, const std::string& problem,
                        std::function<void(std::optional<DeskSettings>)> done) {
  auto* d = new QDialog(parent);
  d->setObjectName(QStringLiteral("settings"));
  d->setWindowTitle(QStringLiteral("Configuración"));
  auto* layout = new QVBoxLayout(d);
  if (!problem.empty()) {
    auto* why = new QLabel(q(problem + "\nElija una base de datos que se pueda abrir."), d);
    why->setObjectName(QStringLiteral("problem"));
    why->setWordWrap(true);
    why->setStyleSheet(QStringLiteral("QLabel { color: #a40000; font-weight: bold; }"));
    layout->addWidget(why);
  }
  auto* work = new QGroupBox(QStringLiteral("Trabajo"), d);
  auto* form = new QFormLayout(work);
  auto field = [&](QFormLayout* f, const char* label, const std::string& value, const char* name, int max = 0) {
    auto* e = new QLineEdit(q(value), d);
    e->setObjectName(QString::fromUtf8(name));
    if (max) e->setMaxLength(max);
    f->addRow(QString::fromUtf8(label), e);
    return e;
  };
  auto* database = new QLineEdit(q(cur.database), d);
  database->setObjectName(QStringLiteral("database"));
  database->setPlaceholderText(q(std::string(DeskSession::kDemoDatabase) + " (demostración)"));
  database->setToolTip(QStringLiteral("Archivo SQLite o postgresql://usuario@servidor/base"));
  auto* browse = new QPushButton(QStringLiteral("Examinar…"), d);
  browse->setObjectName(QStringLiteral("browseDatabase"));
  auto* dbRow = new QHBoxLayout;
  dbRow->addWidget(database, 1);
  dbRow->addWidget(browse);
  database->setMinimumWidth(320);
  auto* dbLabel = new QLabel(QStringLiteral("&Base de datos:"), d);
  dbLabel->setBuddy(database);
  auto* dbState = new QLabel(d);
  dbState->setObjectName(QStringLiteral("databaseState"));
  dbState->setWordWrap(true);
  auto* dbColumn = new QVBoxLayout;
  dbColumn->addLayout(dbRow);
  dbColumn->addWidget(dbState);
  form->addRow(dbLabel, dbColumn);
  // The company is one of the database's, never typed: the code and name
  // of EMP, read again whenever the database changes.
  auto* company = new QComboBox(d);
  company->setObjectName(QStringLiteral("company"));
  company->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  form->addRow(QStringLiteral("&Compañía:"), company);
  auto loadCompanies = [=](const QString& chosen) {
    company->clear();
    const std::string target = s(database->text().trimmed());
    try {
      std::vector<Company> list = companies ? companies(target) : std::vector<Company>{};
      for (const Company& c : list) company->addItem(q(c.code + " - " + c.name), q(c.code));
      company->setCurrentIndex(std::max(0, company->findData(chosen)));
      dbState->setText(list.empty() ? QStringLiteral("La base de datos no tiene compañías (tabla EMP).") : QString());
    } catch (const std::exception& e) {
      dbState->setText(q(e.what()));
    }
    dbState->setVisible(!dbState->text().isEmpty());
    company->setEnabled(company->count() > 0);
  };
  QObject::connect(browse, &QPushButton::clicked, d, [d, database, loadCompanies, company] {
    QString f = QFileDialog::getOpenFileName(d, QStringLiteral("Abrir base de datos"), database->text(),
                                             QStringLiteral("Bases de datos SQLite (*.sqlite *.db);;Todos los archivos (*)"));
    if (f.isEmpty()) return;
    database->setText(f);
    loadCompanies(company->currentData().toString());
  });
  QObject::connect(database, &QLineEdit::editingFinished, d, [loadCompanies, company, database] {
    if (!database->isModified()) return;
    database->setModified(false);
    loadCompanies(company->currentData().toString());
  });
  loadCompanies(q(cur.company));
  QLineEdit* user = field(form, "&Usuario:", cur.user, "user", 30);
  QLineEdit* group = field(form, "&Grupo:", cur.group, "group", 4);
  QLineEdit* app = field(form, "A&plicación:", cur.application, "application", 12);
  auto* output = new QLineEdit(q(cur.outputFolder), d);
  output->setObjectName(QStringLiteral("output"));
  output->setPlaceholderText(q(defaultOutputFolder()));
  auto* browseOutput = new QPushButton(QStringLiteral("Examinar…"), d);
  QObject::connect(browseOutput, &QPushButton::clicked, d, [d, output] {
    QString f = QFileDialog::getExistingDirectory(d, QStringLiteral("Carpeta de los informes"),
                                                  output->text().isEmpty() ? output->placeholderText() : output->text());
    if (!f.isEmpty()) output->setText(f);
  });
  auto* outRow = new QHBoxLayout;
  outRow->addWidget(output, 1);
  outRow->addWidget(browseOutput);
  auto* outLabel = new QLabel(QStringLiteral("Carpeta de &salida:"), d);
  outLabel->setBuddy(output);
  form->addRow(outLabel, outRow);
  layout->addWidget(work);
  auto* mailBox = new QGroupBox(QStringLiteral("Correo"), d);
  auto* mail = new QFormLayout(mailBox);
  QLineEdit* url = field(mail, "Ser&vidor (smtp:// o smtps://):", cur.mail.url, "url");
  QLineEdit* from = field(mail, "&Remitente:", cur.mail.from, "from");
  QLineEdit* to = field(mail, "&Destinatarios:", joined(cur.mail.to), "to");
  QLineEdit* mailUser = field(mail, "Usuario del servi&dor:", cur.mail.user, "mailUser");
  auto* note = new QLabel(QStringLiteral("La contraseña del servidor se toma de la variable de entorno "
                                         "VARTU_SMTP_PASSWORD; nunca se guarda."),
                          d);
  note->setWordWrap(true);
  mail->addRow(note);
  layout->addWidget(mailBox);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
  box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
  box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
  QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
  layout->addWidget(box);
  DeskSettings kept = cur;
  QObject::connect(d, &QDialog::finished, d, [=](int r) {
    if (r != QDialog::Accepted) return done(std::nullopt);
    DeskSettings n = kept;  // what the dialog does not show (recent databases) stays
    n.company = s(company->currentData().toString());
    n.user = s(user->text().trimmed());
    n.group = s(group->text().trimmed());
    n.application = s(app->text().trimmed());
    n.database = s(database->text().trimmed());
    n.outputFolder = s(output->text().trimmed());
    n.mail = {};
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

}  // namespace vartu::desk
