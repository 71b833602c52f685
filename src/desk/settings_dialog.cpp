#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "vartu/desk/desk.h"
#include "vartu/desk/desk_services.h"
#include "vartu/desk/dialogs.h"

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

// A reason as a label shows it: wrapped at the window's width, a long path
// broken after its slashes rather than widening the dialog or narrowing
// the fields beside it.
QLabel* reasonLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromUtf8(name));
  l->setWordWrap(true);
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return l;
}
QString breakable(const std::string& text) {
  return q(text).replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
}

// A reason that comes once the dialog is up: the window's minimum height
// leaves out what a wrapped text needs at its width, so the dialog grows
// by itself rather than squeezing the fields and cutting the text.
void growToFit(QWidget* d) {
  if (!d->isVisible() || !d->layout()) return;
  QLayout* l = d->layout();
  l->activate();
  const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(d->width()) : l->totalSizeHint().height();
  if (h > d->height()) d->resize(d->width(), h);
}

}  // namespace

QDialog* settingsDialog(QWidget* parent, const DeskSettings& cur, CompanyList companies, const std::string& problem,
                        std::function<void(std::optional<DeskSettings>)> done, const std::string& focus) {
  auto* d = new QDialog(parent);
  d->setObjectName(QStringLiteral("settings"));
  d->setWindowTitle(QStringLiteral("Configuración"));
  auto* layout = new QVBoxLayout(d);
  if (!problem.empty()) {
    auto* why = reasonLabel(d, "problem");
    why->setText(breakable(problem) + QStringLiteral("\nElija una base de datos que se pueda abrir."));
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
  auto* dbState = reasonLabel(d, "databaseState");
  // Said apart from a problem: a base that can only be read is in use all the same.
  auto* dbNote = reasonLabel(d, "databaseNote");
  auto* dbColumn = new QVBoxLayout;
  dbColumn->addLayout(dbRow);
  dbColumn->addWidget(dbState);
  dbColumn->addWidget(dbNote);
  form->addRow(dbLabel, dbColumn);
  // The company is one of the database's, never typed: the code and name
  // of EMP, read again whenever the database changes.
  auto* company = new QComboBox(d);
  company->setObjectName(QStringLiteral("company"));
  company->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  form->addRow(QStringLiteral("&Compañía:"), company);
  company->setPlaceholderText(QStringLiteral("Elija una compañía"));
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  QPushButton* ok = box->button(QDialogButtonBox::Ok);
  // A database that lacks the company chosen says so and asks for one of
  // its own, rather than taking its first; the dialog is accepted once one
  // is chosen, or when the database has none to choose from.
  auto wanted = std::make_shared<QString>(q(cur.company));
  auto loadCompanies = [=] {
    const QString chosen = *wanted;
    const QSignalBlocker quiet(company);  // the user's choice changes only by the user
    company->clear();
    const std::string target = s(database->text().trimmed());
    QString state, readOnly;
    try {
      const BaseCompanies base = companies ? companies(target) : BaseCompanies{};
      const std::vector<Company>& list = base.companies;
      for (const Company& c : list) company->addItem(q(c.code + " - " + c.name), q(c.code));
      const int at = company->findData(chosen);
      if (base.readOnly) readOnly = QString::fromUtf8(kReadOnlyNote);
      if (list.empty()) {
        state = QStringLiteral("La base de datos no tiene compañías (tabla EMP).");
      } else if (at >= 0 || chosen.isEmpty()) {
        company->setCurrentIndex(std::max(0, at));
      } else {
        company->setCurrentIndex(-1);
        state = QStringLiteral("La base de datos no tiene la compañía %1; elija una de las suyas.").arg(chosen);
      }
    } catch (const std::exception& e) {
      // The reason the dialog opened with is said once, above.
      if (e.what() != problem) state = breakable(e.what());
    }
    dbState->setText(state);
    dbState->setVisible(!state.isEmpty());
    growToFit(d);
    dbNote->setText(readOnly);
    dbNote->setVisible(!readOnly.isEmpty());
    company->setEnabled(company->count() > 0);
    ok->setEnabled(company->count() == 0 || company->currentIndex() >= 0);
  };
  QObject::connect(company, &QComboBox::currentIndexChanged, d, [ok, company, dbState, wanted](int i) {
    if (i < 0) return;
    *wanted = company->currentData().toString();
    ok->setEnabled(true);
    if (dbState->text().startsWith(QStringLiteral("La base de datos no tiene la compañía"))) dbState->hide();
  });
  QObject::connect(browse, &QPushButton::clicked, d, [d, database, loadCompanies] {
    QString f = chooseDatabaseFile(d, database->text());
    if (f.isEmpty()) return;
    database->setText(f);
    loadCompanies();
  });
  QObject::connect(database, &QLineEdit::editingFinished, d, [loadCompanies, database] {
    if (!database->isModified()) return;
    database->setModified(false);
    loadCompanies();
  });
  loadCompanies();
  QLineEdit* user = field(form, "&Usuario:", cur.user, "user", 30);
  QLineEdit* group = field(form, "&Grupo:", cur.group, "group", 4);
  QLineEdit* app = field(form, "A&plicación:", cur.application, "application", 12);
  auto* output = new QLineEdit(q(cur.outputFolder), d);
  output->setObjectName(QStringLiteral("output"));
  output->setPlaceholderText(q(defaultOutputFolder()));
  auto* browseOutput = new QPushButton(QStringLiteral("Examinar…"), d);
  QObject::connect(browseOutput, &QPushButton::clicked, d, [d, output] {
    QString f = chooseFolder(d, QStringLiteral("Carpeta de los informes"),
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
  QLineEdit* mailUser = field(mail, "Usuario de&l servidor:", cur.mail.user, "mailUser");
  auto* note = new QLabel(QStringLiteral("La contraseña del servidor se toma de la variable de entorno "
                                         "VARTU_SMTP_PASSWORD; nunca se guarda."),
                          d);
  note->setWordWrap(true);
  mail->addRow(note);
  layout->addWidget(mailBox);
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
  // The field the dialog was opened for takes the focus, its section in view.
  if (auto* first = focus.empty() ? nullptr : d->findChild<QLineEdit*>(q(focus))) {
    first->setFocus(Qt::OtherFocusReason);
    first->selectAll();
  }
  d->show();
  return d;
}

}  // namespace vartu::desk
