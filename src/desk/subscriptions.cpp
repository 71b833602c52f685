/*
 * Shows the report subscriptions of a database in a window, with the runs of the selected one, and
 * edits a subscription in a form. Reads leave the GUI thread: ask() posts a numbered request to
 * the Reader, whose thread opens the Store and hands a Read back to take(), which refills the
 * tables. Changes are written from the GUI thread through the Store the last read brought, then
 * refresh() asks again. A generation number, raised with each change of database, marks answers
 * that came too late. Reader threads can outlive their window, so leaveDesktop() gives them a
 * moment before the process ends.
 */
#include "vartu/desk/subscriptions.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <list>
#include <pthread.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "vartu/desk/desk.h"
#include "vartu/desk/gui.h"
#include "vartu/desk/messages.h"
#include "vartu/host/postgres_library.h"
#include "vartu/host/schedule.h"
#include "vartu/host/subscription_rules.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/entry.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/printer.h"
#include "vartu/runtime/value.h"

namespace vartu::desk {

using namespace host::subs;
namespace fs = std::filesystem;

namespace {

// q() and s() convert between the UTF-8 std::string that the host code uses and the QString of the
// widgets. Some functions below have a local named s or q-like conversions nearby, so check which
// s is in scope before calling it.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

// Wall-clock time in whole seconds, the unit in which save() stamps a new schedule and in which
// nextRun() is asked for the coming run.
int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// What went wrong, above the rest of a window, hidden until something does.
QLabel* problemLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("problem"));
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("QLabel { color: #a40000; font-weight: bold; }"));
  label->hide();
  return label;
}

// Both arrays start with Monday at index 0, while a Schedule counts its weekdays from 1, so they
// are read with d - 1. They must stay in step: the form takes a box's label from the first and the
// code it writes into the schedule text from the second.
const char* const kWeekdays[] = {"lunes", "martes", "miércoles", "jueves", "viernes", "sábado", "domingo"};
const char* const kWeekdayCodes[] = {"lu", "ma", "mi", "ju", "vi", "sa", "do"};

// The destinations a subscription may have, as stored and as the form names them.
const struct {
  // The stored word is the combo's item data, matched against the subscription when the form opens
  // and read back by save(). The shown text is a label only and can change without touching saved
  // subscriptions.
  const char* stored;
  const char* shown;
} kDestinations[] = {{"Archivo", "Archivo: el archivo de exportación"},
                     {"MetaFile", "MetaFile: las páginas del informe (vista previa)"},
                     {"Disco", "Disco: el archivo de impresión (PDF)"}};

std::string joinWords(const std::vector<std::string>& w) {
  std::string out;
  // The first word has no separator, the last is joined with " y " and those between with a comma:
  // lunes, martes, viernes gives "lunes, martes y viernes". One word comes back alone and an empty
  // list gives an empty text.
  for (size_t i = 0; i < w.size(); ++i) out += (i == 0 ? "" : i + 1 == w.size() ? " y " : ", ") + w[i];
  return out;
}

// A run's state as the history shows it.
QString stateText(const std::string& state) {
  if (state == kWaiting) return QStringLiteral("Pendiente");
  if (state == kRunning) return QStringLiteral("En curso");
  if (state == kDone) return QStringLiteral("Hecha");
  if (state == kFailed) return QStringLiteral("Fallida");
  // A state with no Spanish name here is shown as it is stored rather than hidden.
  return q(state);
}

QTableWidget* table(QWidget* parent, const char* name, const QStringList& headers) {
  auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  t->setObjectName(QString::fromUtf8(name));
  t->setHorizontalHeaderLabels(headers);
  // Whole rows, one at a time: selected() and selectedRun() turn the current row into an index of
  // the vector shown, so a selection of cells or of several rows would have no meaning for them.
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->verticalHeader()->hide();
  t->horizontalHeader()->setStretchLastSection(true);
  t->setAlternatingRowColors(true);
  return t;
}

// Each column as wide as what it holds, up to a third of the view; the
// last one takes what is left.
void fitColumns(QTableWidget* t) {
  t->resizeColumnsToContents();
  // A view 1200 pixels wide limits a column to 400; one of 300 would give 100, so the floor of 160
  // applies. The loop stops before the last column because that one stretches.
  const int most = std::max(160, t->viewport()->width() / 3);
  for (int c = 0; c + 1 < t->columnCount(); ++c)
    if (t->columnWidth(c) > most) t->setColumnWidth(c, most);
}

void setRow(QTableWidget* t, int row, const QStringList& cells) {
  for (int c = 0; c < cells.size(); ++c) {
    // The table takes ownership of the item and deletes the one it replaces, so rows can be filled
    // again without clearing them. The tooltip carries the whole text for cells that fitColumns()
    // narrows.
    auto* item = new QTableWidgetItem(cells[c]);
    item->setToolTip(cells[c]);
    t->setItem(row, c, item);
  }
}

// The criteria's lines as the form holds them: one NOMBRE=VALOR a line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // Blanks and carriage returns are cut from the end, then blanks from the start, and a line with
  // nothing left is dropped: "  GLO:UO=5 \r" becomes "GLO:UO=5". Callers can therefore count on no
  // empty line in the result.
  for (std::string l; std::getline(in, l);) {
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.pop_back();
    const size_t b = l.find_first_not_of(" \t");
    if (b != std::string::npos) out.push_back(l.substr(b));
  }
  return out;
}

// A line of the form that says something, wrapped at its width.
QLabel* note(QWidget* parent, const QString& text, const char* name) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromUtf8(name));
  l->setWordWrap(true);
  return l;
}

// A form row's label that gives its access key to a field inside a row of several.
QLabel* buddyLabel(QWidget* parent, const char* text, QWidget* field) {
  // QFormLayout ties a text label to its field only when the field is a widget. A row made of a
  // layout gets no such tie, so the access key needs an explicit buddy.
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setBuddy(field);
  return l;
}

// A page bundle kept in the database, in the preview; its pages print from there.
void previewBundle(const std::string& manifest, const std::string& title) {
  PreviewRequest r;
  r.pages = bundlePages(manifest);
  // The callback keeps its own copy of the pages, since the request is local to this function and
  // the preview calls back after it has returned.
  auto* w = new PreviewWindow(r, [pages = r.pages](std::optional<PrintRequest> chosen) {
    // With no pages the clamp below would have an upper bound of 0 under a lower bound of 1, which
    // std::clamp does not allow.
    if (!chosen || pages.empty()) return;
    // Page numbers count from 1 and include both ends. Of ten pages, 3 to 50 becomes 3 to 10 and
    // takes the elements from index 2 up to, but not including, index 10. The second clamp starts
    // at from, so 5 to 2 prints page 5 alone.
    const int from = std::clamp(chosen->from, 1, static_cast<int>(pages.size()));
    const int to = std::clamp(chosen->to, from, static_cast<int>(pages.size()));
    try {
      Printer::instance().print(std::vector<std::string>(pages.begin() + (from - 1), pages.begin() + to));
    } catch (const std::exception& e) {
      tellUser(nullptr, "Imprimir", std::string("No se pudo imprimir el informe: ") + e.what(), Icon::Hand);
    }
  });
  w->setWindowTitle(q(title));
  w->showMaximized();
}

}  // namespace

std::string scheduleInWords(const Schedule& sc) {
  const std::string at = "a las " + sc.timeText();
  switch (sc.frequency) {
    case Frequency::Daily: return "Cada día " + at;
    case Frequency::Weekly: {
      // Days 1 and 3 read "Cada semana: lunes y miércoles, a las " and the time. A number outside
      // 1 to 7 is passed over, as it would index past the weekday names.
      std::vector<std::string> days;
      for (int d : sc.days)
        if (d >= 1 && d <= 7) days.emplace_back(kWeekdays[d - 1]);
      return "Cada semana: " + joinWords(days) + ", " + at;
    }
    case Frequency::Monthly: {
      std::vector<std::string> days;
      for (int d : sc.days) days.push_back(std::to_string(d));
      return std::string("Cada mes, ") + (days.size() == 1 ? "el día " : "los días ") + joinWords(days) + ", " + at;
    }
  }
  // Reached only with a frequency outside the three cases, which is then left to the general
  // description.
  return describe(sc);
}

// ---------------------------------------------------------------------------
// The form.

SubscriptionForm::SubscriptionForm(SubscriptionsWindow* owner, std::optional<Subscription> existing)
    : QDialog(owner), owner_(owner), existing_(std::move(existing)) {
  setObjectName(QStringLiteral("subscriptionForm"));
  setWindowTitle(existing_ ? q("Cambiar la suscripción " + existing_->name) : QStringLiteral("Nueva suscripción"));
  // Closing the dialog deletes it, so a pointer to it kept past that point has to be one that
  // notices, as the QPointer in fillFromWindow() does.
  setAttribute(Qt::WA_DeleteOnClose);
  const SubscriptionContext& c = owner->context();
  // A new subscription starts from the defaults of Subscription, so the widgets below are filled
  // the same way in both cases. Within this constructor the name s hides the conversion function
  // s().
  const Subscription s = existing_.value_or(Subscription{});
  auto* layout = new QVBoxLayout(this);
  problem_ = problemLabel(this);
  layout->addWidget(problem_);
  auto* form = new QFormLayout;
  layout->addLayout(form);

  name_ = new QLineEdit(q(s.name), this);
  name_->setObjectName(QStringLiteral("name"));
  name_->setMaxLength(60);
  // The name is what the store looks a subscription up by, so it can be typed only while the
  // subscription is new.
  name_->setReadOnly(existing_.has_value());
  name_->setPlaceholderText(QStringLiteral("programa-lunes (sin blancos)"));
  form->addRow(QStringLiteral("&Nombre:"), name_);

  entry_ = new QComboBox(this);
  entry_->setObjectName(QStringLiteral("entry"));
  for (const VartuEntry& e : c.entries) {
    // The kind is tested first, so entryRole() is asked only about entries of at least
    // VARTU_ENTRY_PROC.
    const bool report = e.kind >= VARTU_ENTRY_PROC && entryRole(e) == EntryRole::Report;
    // A window is listed only for the subscription that runs it by its script.
    if (!report && !(existing_ && existing_->entry == e.name)) continue;
    // The first six characters are left out of the label only, and the name must have at least
    // that many or substr() throws. The item's data keeps the full name, which entry() returns and
    // the subscription stores.
    const std::string code = std::string(e.name).substr(6);
    entry_->addItem(q(owner->titleOf(e.name) + "  (" + code + ")"), q(e.name));
  }
  auto* entryRow = new QHBoxLayout;
  entryRow->addWidget(entry_, 1);
  fill_ = new QPushButton(QStringLiteral("&Criterios de su ventana…"), this);
  fill_->setObjectName(QStringLiteral("fillFromWindow"));
  fill_->setToolTip(QStringLiteral("Abre la ventana de parámetros del informe: su botón del informe "
                                   "llena los criterios en lugar de ejecutarlo"));
  connect(fill_, &QPushButton::clicked, this, [this] { fillFromWindow(); });
  entryRow->addWidget(fill_);
  form->addRow(buddyLabel(this, "&Informe:", entry_), entryRow);
  fillNote_ = note(this, {}, "fillNote");
  form->addRow(QString(), fillNote_);

  criteria_ = new QPlainTextEdit(q(s.criteria), this);
  criteria_->setObjectName(QStringLiteral("criteria"));
  criteria_->setPlaceholderText(QStringLiteral("Una línea por criterio, NOMBRE=VALOR (GLO:FECHA_D=2025-01-31); "
                                               "vacío: los valores por omisión del informe"));
  criteria_->setFixedHeight(criteria_->fontMetrics().lineSpacing() * 6 + 12);
  // Tab moves to the next field, as in the rest of the form, instead of entering a tab character
  // in the criteria.
  criteria_->setTabChangesFocus(true);
  auto* criteriaColumn = new QVBoxLayout;
  criteriaColumn->addWidget(criteria_);
  relative_ = new QPushButton(QStringLiteral("Contar las &fechas desde cada ejecución"), this);
  relative_->setObjectName(QStringLiteral("relative"));
  relative_->setToolTip(QStringLiteral("Cada fecha de los criterios pasa a contarse desde el día en que vence la "
                                       "ejecución: hoy es {hoy}, dentro de 30 días {hoy+30}"));
  connect(relative_, &QPushButton::clicked, this, [this] { countDatesFromEachRun(); });
  criteriaColumn->addWidget(relative_, 0, Qt::AlignLeft);
  form->addRow(buddyLabel(this, "Cri&terios:", criteria_), criteriaColumn);
  form->addRow(QString(), note(this,
                               QStringLiteral("Una fecha puede contarse desde el día en que vence cada ejecución: "
                                              "{hoy}, {hoy-7}, {inicio semana}, {inicio mes-1}, {fin mes-1}, "
                                              "{inicio año}…"),
                               "relativeDates"));
  if (!s.events.empty())
    form->addRow(QString(), note(this, QStringLiteral("Corre con el guion de eventos que tiene guardado "
                                                      "(vartu subscribe --events)."),
                                 "events"));
  query_ = new QPlainTextEdit(q(s.query), this);
  query_->setObjectName(QStringLiteral("query"));
  query_->setPlaceholderText(QStringLiteral("Opcional: una ejecución por fila, cada columna un criterio "
                                            "(SELECT unidad AS \"GLO:UO\", correo AS destinatarios FROM …)"));
  query_->setFixedHeight(query_->fontMetrics().lineSpacing() * 3 + 12);
  query_->setTabChangesFocus(true);
  form->addRow(QStringLiteral("Consulta &por filas:"), query_);

  destination_ = new QComboBox(this);
  destination_->setObjectName(QStringLiteral("destination"));
  for (const auto& d : kDestinations) destination_->addItem(QString::fromUtf8(d.shown), QString::fromUtf8(d.stored));
  // findData() gives -1 for a destination that is not in the table; the first entry is then chosen
  // so that the combo is never left without a value.
  destination_->setCurrentIndex(std::max(0, destination_->findData(q(s.destination))));
  form->addRow(QStringLiteral("&Destino:"), destination_);
  recipients_ = new QLineEdit(q(s.recipients), this);
  recipients_->setObjectName(QStringLiteral("recipients"));
  recipients_->setPlaceholderText(QStringLiteral("jefe@planta.example, otro@planta.example (vacío: se guarda sin enviar)"));
  form->addRow(QStringLiteral("Destinata&rios:"), recipients_);

  auto* when = new QHBoxLayout;
  frequency_ = new QComboBox(this);
  frequency_->setObjectName(QStringLiteral("frequency"));
  // The order of these three items matters twice: the index is set from the numeric value of the
  // schedule's frequency, and frequencyShown() takes 1 as weekly and 2 as monthly. The data words
  // are the ones scheduleText() writes.
  frequency_->addItem(QStringLiteral("Diaria"), QStringLiteral("diaria"));
  frequency_->addItem(QStringLiteral("Semanal"), QStringLiteral("semanal"));
  frequency_->addItem(QStringLiteral("Mensual"), QStringLiteral("mensual"));
  frequency_->setCurrentIndex(static_cast<int>(s.schedule.frequency));
  when->addWidget(frequency_);
  when->addWidget(new QLabel(QStringLiteral("a las"), this));
  // The schedule holds its time as minutes since midnight, so 450 becomes 07:30.
  time_ = new QTimeEdit(QTime(s.schedule.minute / 60, s.schedule.minute % 60), this);
  time_->setObjectName(QStringLiteral("time"));
  time_->setDisplayFormat(QStringLiteral("HH:mm"));
  if (!existing_) time_->setTime(QTime(7, 0));
  when->addWidget(time_);
  when->addStretch(1);
  form->addRow(buddyLabel(this, "&Calendario:", frequency_), when);
  auto* days = new QHBoxLayout;
  for (int d = 1; d <= 7; ++d) {
    // The cut is made on the QString, which counts characters and not UTF-8 bytes, so "sábado"
    // gives "sá" with its accent whole.
    auto* box = new QCheckBox(QString::fromUtf8(kWeekdays[d - 1]).left(2), this);
    box->setObjectName(QString::fromUtf8(kWeekdayCodes[d - 1]));
    box->setToolTip(QString::fromUtf8(kWeekdays[d - 1]));
    // The same list of days holds weekdays or days of the month according to the frequency.
    // Without the test for Weekly, a monthly schedule for day 5 would tick viernes.
    box->setChecked(s.schedule.frequency == Frequency::Weekly &&
                    std::find(s.schedule.days.begin(), s.schedule.days.end(), d) != s.schedule.days.end());
    weekdays_.push_back(box);
    days->addWidget(box);
  }
  monthDay_ = new QSpinBox(this);
  monthDay_->setObjectName(QStringLiteral("monthDay"));
  monthDay_->setRange(1, 31);
  monthDay_->setPrefix(QStringLiteral("día "));
  monthDay_->setToolTip(QStringLiteral("Un día pasado el fin de mes corre el último día del mes"));
  monthDay_->setValue(s.schedule.frequency == Frequency::Monthly && !s.schedule.days.empty() ? s.schedule.days.front() : 1);
  days->addWidget(monthDay_);
  days->addStretch(1);
  form->addRow(QStringLiteral("Días:"), days);
  zone_ = new QLineEdit(q(existing_ ? s.schedule.zone : localZone()), this);
  zone_->setObjectName(QStringLiteral("zone"));
  zone_->setToolTip(QStringLiteral("Zona horaria del calendario (America/Santiago, Europe/Madrid)"));
  form->addRow(QStringLiteral("&Zona horaria:"), zone_);

  // A new subscription proposes the user, group and application of the context; save() falls back
  // on the same three when a field is left blank.
  user_ = new QLineEdit(q(existing_ ? s.user : c.user), this);
  user_->setObjectName(QStringLiteral("user"));
  group_ = new QLineEdit(q(existing_ ? s.group : c.group), this);
  group_->setObjectName(QStringLiteral("group"));
  application_ = new QLineEdit(q(existing_ ? s.app : c.application), this);
  application_->setObjectName(QStringLiteral("application"));
  auto* who = new QHBoxLayout;
  who->addWidget(user_, 2);
  who->addWidget(new QLabel(QStringLiteral("grupo"), this));
  who->addWidget(group_, 1);
  who->addWidget(new QLabel(QStringLiteral("aplicación"), this));
  who->addWidget(application_, 1);
  form->addRow(buddyLabel(this, "Corre como &usuario:", user_), who);
  keep_ = new QSpinBox(this);
  keep_->setObjectName(QStringLiteral("keep"));
  // The range is set before the value because a spin box cuts a value to the range it has at that
  // moment, which by default ends at 99: 365 days would be reduced.
  keep_->setRange(1, 36500);
  keep_->setSuffix(QStringLiteral(" días"));
  keep_->setValue(s.keepDays);
  form->addRow(QStringLiteral("Guardar las salidas:"), keep_);
  active_ = new QCheckBox(QStringLiteral("&Activa (en pausa no corre)"), this);
  active_->setObjectName(QStringLiteral("active"));
  active_->setChecked(s.active);
  form->addRow(QString(), active_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // What was refused goes once the user changes something.
  const auto changed = [this] { problem_->hide(); };
  // These connections also fire when the code itself sets a field, so a message that must stay has
  // to be shown after the fields are filled.
  for (QLineEdit* e : {name_, recipients_, zone_, user_, group_, application_})
    connect(e, &QLineEdit::textChanged, this, changed);
  connect(criteria_, &QPlainTextEdit::textChanged, this, changed);
  connect(query_, &QPlainTextEdit::textChanged, this, changed);
  for (QComboBox* c : {entry_, destination_, frequency_}) connect(c, &QComboBox::currentIndexChanged, this, changed);
  for (QCheckBox* b : weekdays_) connect(b, &QCheckBox::toggled, this, changed);
  // The stored entry is chosen before windowShown() is connected; the direct calls below then set
  // the first state of the note, the button and the day fields once.
  if (existing_) setEntry(existing_->entry);
  connect(entry_, &QComboBox::currentIndexChanged, this, [this] { windowShown(); });
  connect(frequency_, &QComboBox::currentIndexChanged, this, [this] { frequencyShown(); });
  windowShown();
  frequencyShown();
  // The size is taken after frequencyShown() has hidden the day fields that do not apply, since
  // hidden widgets do not count in the size hint.
  resize(std::max(sizeHint().width(), 620), sizeHint().height());
}

void SubscriptionForm::countDatesFromEachRun() {
  // The text is rebuilt line by line: a date criterion is replaced by its distance from today and
  // the rest are copied. With today at 2025-06-10, a date variable set to 2025-06-03 becomes
  // {hoy-7}, today's date {hoy} and 2025-07-10 {hoy+30}.
  std::string out;
  for (const std::string& line : lines(s(criteria_->toPlainText()))) {
    const size_t eq = line.find('=');
    const Var* v = eq == std::string::npos ? nullptr : VarRegistry::instance().find(line.substr(0, eq));
    // Only the value of a registered variable of type Date is parsed. A line without an equals
    // sign, an unknown name or another type gives no day, and the line is kept.
    std::optional<int32_t> day = v && v->typeSpec().type == VarType::Date ? parseDate(line.substr(eq + 1)) : std::nullopt;
    // From today, as the window counted its own defaults; a date farther
    // than a count the runs can read (31.12.9999, "no end") stays as it is.
    const int32_t offset = day ? *day - today() : 0;
    if (!day || *day == 0 || std::abs(offset) > kRelativeCountMax) {
      out += line + "\n";
      continue;
    }
    // The plus sign is added by hand because to_string() writes only the minus of a negative
    // number; an offset of 0 adds nothing after hoy.
    out += line.substr(0, eq + 1) + "{hoy" + (offset > 0 ? "+" : "") + (offset ? std::to_string(offset) : "") + "}\n";
  }
  criteria_->setPlainText(q(out));
}

// The full entry name from the item's data. With nothing chosen it is empty, which save() refuses.
std::string SubscriptionForm::entry() const { return s(entry_->currentData().toString()); }

void SubscriptionForm::setEntry(const std::string& entry) {
  // An entry that the combo does not list leaves the current choice as it was.
  const int at = entry_->findData(q(entry));
  if (at >= 0) entry_->setCurrentIndex(at);
}

std::string SubscriptionForm::window() const { return owner_->windowOf(entry()); }

void SubscriptionForm::windowShown() {
  const std::string w = window();
  // The button needs a window that fills this report, a module that offers the call, and no
  // filling already under way.
  fill_->setEnabled(!w.empty() && !filling_ && owner_->context().module.windowCriteria);
  // While the parameter window is open the note holds the instructions that fillFromWindow() put
  // there, so it is not overwritten.
  if (filling_) return;
  fillNote_->setText(w.empty() ? QStringLiteral("El informe no tiene ventana de parámetros: corre con los criterios de abajo.")
                               : q("Sus criterios los llena la ventana «" + owner_->titleOf(w) + "» (" +
                                   w.substr(6) + ")."));
}

void SubscriptionForm::frequencyShown() {
  // Hiding the day fields does not clear them: going from weekly to monthly and back finds the
  // same boxes ticked. scheduleText() reads only those that belong to the chosen frequency.
  const int f = frequency_->currentIndex();
  for (QCheckBox* b : weekdays_) b->setVisible(f == 1);
  monthDay_->setVisible(f == 2);
}

// Writes the schedule in the text form that parseSchedule() reads: "diaria 07:30", "semanal lu,vi
// 07:30" or "mensual 15 07:30". Weekdays come out from Monday on because the boxes were added in
// that order.
std::string SubscriptionForm::scheduleText() const {
  const std::string f = s(frequency_->currentData().toString());
  const std::string at = s(time_->time().toString(QStringLiteral("HH:mm")));
  if (f == "semanal") {
    std::string days;
    for (size_t d = 0; d < weekdays_.size(); ++d)
      if (weekdays_[d]->isChecked()) days += (days.empty() ? "" : ",") + std::string(kWeekdayCodes[d]);
    // No day chosen: the schedule's own refusal says it needs them.
    return days.empty() ? f + " " + at : f + " " + days + " " + at;
  }
  if (f == "mensual") return f + " " + std::to_string(monthDay_->value()) + " " + at;
  return f + " " + at;
}

// The form is locked, the module's window is started through the context, and its answer is posted
// back to the GUI thread to fill the report and criteria. Nothing is saved here; that waits for
// the user to accept the form.
void SubscriptionForm::fillFromWindow() {
  const std::string w = window();
  const SubscriptionContext& c = owner_->context();
  if (w.empty() || filling_ || !c.module.windowCriteria || !c.start) return;
  filling_ = true;
  // This stops input to the fields and buttons, but not the closing of the dialog, so accept(),
  // reject() and closeEvent() test filling_ themselves.
  setEnabled(false);
  fillNote_->setText(q("Elija los criterios en la ventana «" + owner_->titleOf(w) +
                       "» y pulse el botón de su informe: no se ejecuta, sus criterios vienen aquí."));
  // The form is a child of the subscriptions window and can go with it while the parameter window
  // is still open. The posted code tests this pointer before it touches a widget.
  QPointer<SubscriptionForm> self(this);
  VartuWindowCriteriaFn fill = c.module.windowCriteria;
  // Not the window's own call: the menu opens the window to run its reports
  // beside this one.
  c.start(w + " (criterios)", "Criterios de una suscripción", [self, fill, w] {
    const char* why = nullptr;
    const char* text = fill(w.c_str(), &why);
    // The text and the reason are copied into strings before anything is posted, so the GUI thread
    // does not depend on how long the module keeps its buffers. A null text means that no report
    // was chosen.
    std::optional<std::string> got = text ? std::optional<std::string>(text) : std::nullopt;
    const std::string refusal = why ? why : "";
    postToGui([self, got, refusal] {
      if (!self) return;
      // Cleared before windowShown(), which would otherwise leave the button disabled and the note
      // unchanged.
      self->filling_ = false;
      self->setEnabled(true);
      self->windowShown();
      if (!got) {
        self->fillNote_->setText(QStringLiteral("La ventana se cerró sin elegir un informe: los criterios no cambiaron."));
        return;
      }
      // The first line names the report and those after it are its criteria. An empty answer gives
      // an empty report name, which setEntry() does not find, so the combo keeps its choice.
      std::vector<std::string> l = lines(*got);
      const std::string report = l.empty() ? std::string() : l.front();
      std::string criteria;
      for (size_t i = 1; i < l.size(); ++i) criteria += l[i] + "\n";
      {
        // The combo stays silent while the report is set, and windowShown() is called once by hand
        // after it.
        QSignalBlocker quiet(self->entry_);
        self->setEntry(report);
      }
      self->windowShown();
      // Filling the criteria fires textChanged, which hides the problem label. A refusal therefore
      // has to be shown after this line, not before it.
      self->criteria_->setPlainText(q(criteria));
      if (!refusal.empty()) {
        self->problem_->setText(q("Estos criterios no harán el informe como la ventana: " + refusal));
        self->problem_->show();
      } else {
        self->problem_->hide();
        self->fillNote_->setText(q("Criterios de la ventana para «" + self->owner_->titleOf(report) + "»."));
      }
      self->raise();
      self->activateWindow();
    });
  });
}

// Builds the whole subscription from the fields, checks each part and only then writes it. The
// checks refuse by throwing, so a refusal before the write leaves the store and existing_ as they
// were and the form open with the reason shown.
bool SubscriptionForm::save() {
  // Starting from the existing subscription keeps what the form has no field for, such as its
  // events script.
  Subscription sub = existing_.value_or(Subscription{});
  const int64_t now = nowSeconds();
  try {
    sub.name = s(name_->text().trimmed());
    checkName(sub.name);
    sub.entry = entry();
    if (sub.entry.empty()) throw std::invalid_argument("elija el informe de la suscripción");
    // The same refusals as vartu subscribe --set, from what the entry takes.
    std::vector<std::string> variables;
    // A module without the variables call, or one that returns null for this entry, leaves the
    // list empty, and the checks below run with that.
    size_t n = 0;
    if (const char* const* names =
            owner_->context().module.variables ? owner_->context().module.variables(sub.entry.c_str(), &n) : nullptr)
      variables.assign(names, names + n);
    std::string criteria;
    for (const std::string& line : lines(s(criteria_->toPlainText()))) {
      checkCriterion(sub.entry, variables, line);
      // The criteria are stored as lines() gives them, trimmed, without blank lines and with a
      // newline after each one.
      criteria += line + "\n";
    }
    sub.criteria = criteria;
    // A data-driven query is prepared, not run, and its columns checked as criteria.
    sub.query = s(query_->toPlainText().trimmed());
    if (!sub.query.empty()) checkQueryColumns(sub.entry, variables, queryColumnsOf(owner_->store(), sub.query));
    sub.destination = canonicalDestination(s(destination_->currentData().toString()));
    sub.recipients = checkRecipients(s(recipients_->text()));
    // The schedule goes through the text form even though it comes from widgets, so that
    // parseSchedule() applies its own refusals. Comparing the descriptions means that a change of
    // criteria alone leaves since untouched.
    const Schedule schedule = parseSchedule(scheduleText(), s(zone_->text()));
    // A new schedule counts from now: a time already past today does not run at once.
    if (!existing_ || describe(schedule) != describe(existing_->schedule)) sub.since = now;
    sub.schedule = schedule;
    const auto given = [](QLineEdit* e, const std::string& otherwise) {
      const std::string t = s(e->text().trimmed());
      return t.empty() ? otherwise : t;
    };
    sub.user = given(user_, owner_->context().user);
    sub.group = given(group_, owner_->context().group);
    sub.app = given(application_, owner_->context().application);
    sub.keepDays = checkKeepDays(std::to_string(keep_->value()));
    // An existing subscription is paused or resumed through setActive() with the current time, as
    // toggleActive() does. A new one has just had since set to now and takes only the flag.
    if (existing_) setActive(sub, active_->isChecked(), now);
    else sub.active = active_->isChecked();
    if (existing_) owner_->store().replace(sub);
    else owner_->store().add(sub);
    // Workers listening on a server learn of it at once.
    owner_->store().notify();
  } catch (const std::exception& e) {
    problem_->setText(q(e.what()));
    problem_->show();
    return false;
  }
  problem_->hide();
  // The saved state becomes the existing one, so saving the same form again replaces the
  // subscription instead of adding it twice.
  existing_ = sub;
  // The refresh is only asked for here and comes back later. A new name is not in the list yet, so
  // select() remembers it and showList() selects it when it arrives.
  owner_->refresh();
  owner_->select(sub.name);
  return true;
}

// isVisible() is also false while the form itself is not on screen, so a problem is reported only
// when the user can see it.
QString SubscriptionForm::problem() const { return problem_->isVisible() ? problem_->text() : QString(); }

void SubscriptionForm::accept() {
  // A refused save leaves the dialog open for the user to correct it; only a successful one closes
  // it.
  if (filling_ || !save()) return;
  QDialog::accept();
}

void SubscriptionForm::reject() {
  if (filling_) return;
  QDialog::reject();
}

void SubscriptionForm::closeEvent(QCloseEvent* e) {
  // While its window is open the form waits for the criteria it gives.
  if (filling_) return e->ignore();
  QDialog::closeEvent(e);
}

// ---------------------------------------------------------------------------
// The window.

// What one read brought: the store it read (opened for it when the window
// had none), the subscriptions, the runs of one of them, and why any of
// them could not be read.
struct SubscriptionsWindow::Read {
  // The number gives the order of the request, by which the window knows what is still pending;
  // the generation tells which choice of database it was made for.
  unsigned number = 0, generation = 0;
  std::shared_ptr<Store> store;
  std::string storeProblem;
  // Set when the list was asked for and the store was open, even if reading it failed. It tells an
  // empty list from one that was not requested, which must not clear the table.
  bool listed = false;
  std::vector<Subscription> list;
  std::string listProblem;
  std::string runsOf;
  std::vector<Run> runs;
  std::string runsProblem;
};

// The window's reads, on a thread of their own: one at a time, on that
// thread's own connection of the store's data library; what is asked while
// a read goes on is merged into the next one. The thread holds what it
// reads with; the window, when it goes, only tells it to stop and is told
// nothing more (a read a silent server holds ends with the thread, which
// the desktop's end waits for: leaveDesktop).
struct SubscriptionsWindow::Reader {
  struct Ask {
    unsigned number = 0, generation = 0;
    std::string target;
    bool list = false;
    std::string runsOf;
  };
  // Guards next, stop and window, which both threads use. The store is not under it, so the GUI
  // thread does not wait here for a database read.
  std::mutex m;
  std::condition_variable cv;
  std::optional<Ask> next;
  bool stop = false;
  SubscriptionsWindow* window = nullptr;  // told what each read brought, until it goes

  void post(Ask a) {
    {
      std::lock_guard l(m);
      // A pending request of the same generation passes on its wish for the list, while the latest
      // runsOf wins. A refresh followed by the choice of B becomes one read of the list and the
      // runs of B. A request for another database is dropped whole.
      if (next && next->generation == a.generation) a.list = a.list || next->list;
      next = std::move(a);
    }
    cv.notify_all();
  }

  // The shared pointer is taken by value, so the Reader lives as long as its thread, even after
  // the window has let go of it.
  static void run(std::shared_ptr<Reader> self) {
    std::shared_ptr<Store> store;
    unsigned opened = 0;
    for (;;) {
      Ask a;
      {
        std::unique_lock l(self->m);
        // The predicate covers a request posted before the thread began to wait, as well as
        // wakeups without cause. Stop is tested before the request is taken, so a closing window's
        // last request is not read.
        self->cv.wait(l, [&] { return self->stop || self->next; });
        if (self->stop) return;
        a = std::move(*self->next);
        self->next.reset();
      }
      auto r = std::make_shared<Read>();
      r->number = a.number;
      r->generation = a.generation;
      // The store is opened again for another generation, or when there is none because the last
      // attempt failed. A server that was down is therefore tried again with each request, while a
      // working connection is reused.
      if (!store || opened != a.generation) {
        store.reset();
        opened = a.generation;
        try {
          store = Store::open(a.target);
        } catch (const std::exception& e) {
          // The base named once: the data library's reason may name it already.
          const std::string base = host::redactUri(a.target);
          r->storeProblem = std::string("No se pueden leer las suscripciones") +
                            (std::string(e.what()).find(base) == std::string::npos ? " de " + base : "") + ": " +
                            e.what();
        }
      }
      r->store = store;
      // The list and the runs fail separately, each with its own reason, so that one can be shown
      // when the other could not be read.
      if (store && a.list) {
        r->listed = true;
        try {
          r->list = store->list();
        } catch (const std::exception& e) {
          r->listProblem = std::string("No se pueden leer las suscripciones: ") + e.what();
        }
      }
      if (store && !a.runsOf.empty()) {
        r->runsOf = a.runsOf;
        try {
          r->runs = store->runs(a.runsOf);
        } catch (const std::exception& e) {
          r->runsProblem = std::string("No se pueden leer las ejecuciones: ") + e.what();
        }
      }
      // The lock is held from the test of window to the posting. The destructor needs the same
      // lock to clear the pointer, so the window still exists when the read is posted to it.
      std::lock_guard l(self->m);
      if (!self->window) return;
      postTo(self->window, [w = self->window, r] { w->take(*r); });
    }
  }
};

namespace {

// The windows' reader threads, each joined once it has ended: a read that a
// silent server holds outlives its window (it cannot be cut short inside
// the data library), but not the desktop unseen (leaveDesktop). A thread
// ends into a state it shares, which outlives this object.
class ReaderThreads {
 public:
  static ReaderThreads& instance() {
    // Created on first use and shared by every subscriptions window of the process.
    static ReaderThreads threads;
    return threads;
  }
  // A program that ends without leaveDesktop (a test): the ended threads
  // joined, any other left to the process's end.
  ~ReaderThreads() {
    std::lock_guard l(s_->m);
    reap();
    // Destroying a std::thread that is still joinable ends the program, so the remaining ones are
    // detached. They go on using State, which their own shared pointer keeps alive.
    for (Held& h : s_->held) h.thread.detach();
  }

  void start(std::function<void()> run) {
    std::lock_guard l(s_->m);
    reap();
    // The thread keeps a reference to this element until it ends. A std::list does not move its
    // elements when others are added or erased, which a vector would.
    Held& h = s_->held.emplace_back();
    // The caller holds the lock until h.thread is assigned, and the new thread must take it to set
    // ended. reap() therefore cannot find an ended entry whose thread has not been stored yet.
    h.thread = std::thread([s = s_, &h, run = std::move(run)]() mutable {
      // Linux allows thread names of at most 15 characters; this one has 13.
      pthread_setname_np(pthread_self(), "suscripciones");
      run();
      run = nullptr;  // what it holds goes on this thread
      std::lock_guard l(s->m);
      h.ended = true;
      s->cv.notify_all();
    });
  }

  // Joins the threads that have ended; true when none is left after
  // waiting up to `wait` for the others.
  bool ended(std::chrono::milliseconds wait) {
    std::unique_lock l(s_->m);
    // With no threads held the condition is true at once and nothing is waited for. After a
    // timeout reap() still joins those that did end, and the result is false because the others
    // remain.
    s_->cv.wait_for(l, wait, [&] {
      return std::all_of(s_->held.begin(), s_->held.end(), [](const Held& h) { return h.ended; });
    });
    reap();
    return s_->held.empty();
  }

 private:
  struct Held {
    std::thread thread;
    bool ended = false;
  };
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::list<Held> held;
  };
  // Under the lock. An ended thread has only its lambda and its
  // thread-local objects (its connection) to leave.
  void reap() {
    for (auto it = s_->held.begin(); it != s_->held.end();)
      if (it->ended) {
        // The join does not deadlock under the lock: a thread sets ended while holding it and does
        // not need it again. It must come before the erase, as a joinable std::thread cannot be
        // destroyed.
        it->thread.join();
        it = s_->held.erase(it);
      } else {
        ++it;
      }
  }

  std::shared_ptr<State> s_ = std::make_shared<State>();
};

}  // namespace

int leaveDesktop(int status) {
  // A reader stops only after its window's destructor has told it to, so the windows should be
  // gone before this call. One that is still up, or a read that does not return, uses up the two
  // seconds.
  if (ReaderThreads::instance().ended(std::chrono::seconds(2))) return status;
  // _Exit() runs no destructors and need not write out buffered output, so both streams are
  // flushed first. It ends the process without waiting for the thread still held by its read.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

SubscriptionsWindow::SubscriptionsWindow(SubscriptionContext context, const std::string& database, QWidget* owner)
    : QWidget(owner, Qt::Window), context_(std::move(context)) {
  setObjectName(QStringLiteral("subscriptions"));
  setWindowTitle(QStringLiteral("Suscripciones"));
  // openOutput() opens files through this member, so another function can be put in its place. It
  // returns false when no program took the file.
  openFile = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  // Which window fills each report's criteria: the first that calls it.
  if (context_.module.windowReports)
    for (const VartuEntry& e : context_.entries)
      if (e.kind >= VARTU_ENTRY_PROC && entryRole(e) == EntryRole::Window)
        if (const char* reports = context_.module.windowReports(e.name))
          for (const std::string& r : lines(reports)) windows_.emplace(r, e.name);

  auto* layout = new QVBoxLayout(this);
  heading_ = new QLabel(this);
  heading_->setObjectName(QStringLiteral("heading"));
  heading_->setWordWrap(true);
  layout->addWidget(heading_);
  problem_ = problemLabel(this);
  layout->addWidget(problem_);
  readingNote_ = new QLabel(this);
  readingNote_->setObjectName(QStringLiteral("reading"));
  readingNote_->hide();
  layout->addWidget(readingNote_);
  list_ = table(this, "list",
                {QStringLiteral("Nombre"), QStringLiteral("Informe"), QStringLiteral("Calendario"),
                 QStringLiteral("Próxima ejecución"), QStringLiteral("Estado"), QStringLiteral("Destino"),
                 QStringLiteral("Usuario"), QStringLiteral("Destinatarios")});
  connect(list_, &QTableWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
  connect(list_, &QTableWidget::itemActivated, this, [this] { change(); });
  layout->addWidget(list_, 3);

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* text, const char* name, std::function<void()> act) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromUtf8(name));
    connect(b, &QPushButton::clicked, this, std::move(act));
    buttons->addWidget(b);
    return b;
  };
  add_ = button("&Nueva…", "add", [this] { add(); });
  change_ = button("&Cambiar…", "change", [this] { change(); });
  pause_ = button("&Pausar", "pause", [this] { toggleActive(); });
  remove_ = button("&Eliminar…", "remove", [this] { removeSelected(); });
  buttons->addStretch(1);
  button("Ac&tualizar", "refresh", [this] { refresh(); });
  layout->addLayout(buttons);

  runsHeading_ = new QLabel(QStringLiteral("Ejecuciones:"), this);
  layout->addWidget(runsHeading_);
  runs_ = table(this, "runs",
                {QStringLiteral("Vence"), QStringLiteral("Parte"), QStringLiteral("Estado"), QStringLiteral("Intentos"),
                 QStringLiteral("Páginas"), QStringLiteral("Tamaño"), QStringLiteral("Enviada"),
                 QStringLiteral("Motivo")});
  connect(runs_, &QTableWidget::itemSelectionChanged, this, [this] {
    std::optional<Run> r = selectedRun();
    // Only a run with stored outputs can be opened; openOutput() tests it again because activating
    // a row does not go through the button.
    open_->setEnabled(r && r->stored);
  });
  connect(runs_, &QTableWidget::itemActivated, this, [this] { openOutput(); });
  layout->addWidget(runs_, 2);
  auto* bottom = new QHBoxLayout;
  open_ = new QPushButton(QStringLiteral("&Abrir salida"), this);
  open_->setObjectName(QStringLiteral("openOutput"));
  open_->setToolTip(QStringLiteral("Las páginas en la vista previa; el PDF o el archivo de exportación con su programa"));
  connect(open_, &QPushButton::clicked, this, [this] { openOutput(); });
  bottom->addWidget(open_);
  bottom->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
  close->setObjectName(QStringLiteral("close"));
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  bottom->addWidget(close);
  // Escape closes it, as it closes every other window of the desktop.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
  layout->addLayout(bottom);

  // The next runs move on with the clock, and workers elsewhere end runs.
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] {
    if (isVisible()) refresh();
  });
  timer->start(30000);
  reader_ = std::make_shared<Reader>();
  // The window is set before the thread starts, so it needs no lock here. useDatabase() comes
  // after both, since it posts the first read, and after the widgets, since it empties the tables
  // and sets the heading.
  reader_->window = this;
  ReaderThreads::instance().start([reader = reader_]() mutable { Reader::run(std::move(reader)); });
  useDatabase(database);
  resize(1120, 600);
}

SubscriptionsWindow::~SubscriptionsWindow() {
  {
    // The window does not wait for its thread. Once the lock is released the reader has no pointer
    // to it, and a read still under way is discarded when it returns.
    std::lock_guard l(reader_->m);
    reader_->window = nullptr;
    reader_->stop = true;
    reader_->next.reset();
  }
  reader_->cv.notify_all();
}

void SubscriptionsWindow::useDatabase(const std::string& database) {
  const std::string target = database.empty() ? DeskSession::kDemoDatabase : database;
  // A new generation makes take() ignore answers for the former database and makes the reader open
  // the new one.
  ++generation_;
  database_ = target;
  store_.reset();
  storeProblem_.clear();
  // Cleared before showList(), which asks for the selected name: with no list there is none, so a
  // name of the former database is not carried over to the new one.
  shown_.clear();
  showList({});
  showRuns({});
  buttonsShown();
  heading_->setText(q("Suscripciones de " + host::redactUri(target) +
                      ": los informes que corren solos y llegan a sus lectores. Los ejecutan los trabajadores "
                      "(vartu worker o vartu run-due)."));
  refresh();
}

// The store of the last read, or a StoreError with the reason there is none; it does not wait for
// a read to finish. The callers sit inside a try and show the message. Use the reference at once,
// as a later take() may replace the store.
Store& SubscriptionsWindow::store() {
  if (!store_)
    throw StoreError(storeProblem_.empty() ? "las suscripciones todavía se están leyendo; vuelva a intentarlo"
                                           : storeProblem_);
  return *store_;
}

void SubscriptionsWindow::ask(bool list, const std::string& runsOf) {
  // The number is raised on the GUI thread before the request is posted. A request merged into a
  // later one gets no answer of its own, but the later answer has a higher number and settles it
  // too.
  reader_->post({++askedRead_, generation_, database_, list, runsOf});
  // A read that takes a while says so; the window stays in use meanwhile.
  QTimer::singleShot(500, this, [this, n = askedRead_] {
    if (shownRead_ >= n || !reading()) return;
    readingNote_->setText(q("Leyendo las suscripciones de " + host::redactUri(database_) + "…"));
    readingNote_->show();
  });
}

std::string SubscriptionsWindow::titleOf(const std::string& entry) const {
  for (const VartuEntry& e : context_.entries)
    if (entry == e.name) {
      // The title is trimmed and the detail, when there is one, follows after a comma. An entry
      // with neither, or one the context does not list, is shown by its own name.
      std::string t = q(e.title).trimmed().toStdString();
      if (e.detail && *e.detail) t += ", " + std::string(e.detail);
      return t.empty() ? entry : t;
    }
  return entry;
}

std::string SubscriptionsWindow::windowOf(const std::string& report) const {
  auto it = windows_.find(report);
  return it == windows_.end() ? std::string() : it->second;
}

// The list and the runs of the selected subscription are asked for in one read, so both tables are
// renewed together.
void SubscriptionsWindow::refresh() { ask(true, selected()); }

void SubscriptionsWindow::take(Read& r) {
  if (r.generation != generation_) return;  // of the database shown before
  // The highest number answered so far is what ask() compares its own with.
  shownRead_ = std::max(shownRead_, r.number);
  if (!reading()) readingNote_->hide();
  // Taken even when null: a failed opening removes the store, and store() then throws with the
  // reason kept here.
  store_ = r.store;
  storeProblem_ = r.storeProblem;
  const std::string problem = !r.storeProblem.empty() ? r.storeProblem : r.listProblem;
  if (!problem.empty()) {
    // Said in the window, not in a box that would come back as often.
    problem_->setText(q(problem));
    // The message is taken away only by a read that brought the list. A read of runs alone says
    // nothing about whether the list can be read, so it leaves an earlier message in place.
    problem_->show();
  } else if (r.listed) {
    problem_->hide();
  }
  // A read of runs alone leaves the list as it is. When the store could not be opened or the list
  // failed, the table is emptied instead of showing old rows.
  if (!store_ || r.listed) showList(r.listed && r.listProblem.empty() ? r.list : std::vector<Subscription>{});
  // Asked after showList(), which may have moved the selection without any signal. At the first
  // read no name was selected, so the runs were not requested; now the first row is selected and
  // its runs are asked for below.
  const std::string name = selected();
  if (!r.runsProblem.empty()) {
    problem_->setText(q(r.runsProblem));
    problem_->show();
  }
  if (!name.empty() && name == r.runsOf) {
    // If the runs could not be read the vector is empty, so the table is cleared under the
    // message.
    showRuns(r.runs);
  } else if (!name.empty() && store_ && !reading()) {
    ask(false, name);  // the selection moved on while this was read
  } else if (name.empty()) {
    showRuns({});
  }
  buttonsShown();
}

void SubscriptionsWindow::showList(const std::vector<Subscription>& list) {
  // Taken before shown_ is replaced, because selected() turns the current row into a name through
  // the old list.
  std::string keep = selected();
  for (const Subscription& sub : list)
    if (!wanted_.empty() && sub.name == wanted_) {
      // A subscription just added takes the selection over from the former one, once. Until it
      // turns up in a list the wish is kept.
      keep = wanted_;
      wanted_.clear();
    }
  shown_ = list;
  const int64_t now = nowSeconds();
  // Refilling would fire selectionChanged() and with it more reads. take() looks at the selection
  // itself after this function and asks for the runs that are needed.
  QSignalBlocker quiet(list_);
  list_->setRowCount(static_cast<int>(shown_.size()));
  for (size_t i = 0; i < shown_.size(); ++i) {
    const Subscription& sub = shown_[i];
    std::optional<int64_t> next;
    try {
      next = nextRun(sub, now);
    } catch (const std::exception&) {
      // A zone this machine does not know: the worker's machine may.
    }
    setRow(list_, static_cast<int>(i),
           {q(sub.name), q(titleOf(sub.entry)), q(scheduleInWords(sub.schedule)),
            next ? q(localText(*next, sub.schedule.zone) + " (" + sub.schedule.zone + ")") : QStringLiteral("—"),
            sub.active ? QStringLiteral("Activa") : QStringLiteral("En pausa"), q(sub.destination), q(sub.user),
            sub.recipients.empty() ? QStringLiteral("(sin envío)") : q(sub.recipients).replace(QLatin1Char(','), QStringLiteral(", "))});
  }
  // What a subscription runs with, on its name.
  for (size_t i = 0; i < shown_.size(); ++i)
    if (QTableWidgetItem* name = list_->item(static_cast<int>(i), 0))
      name->setToolTip(shown_[i].criteria.empty() ? QStringLiteral("Sin criterios: los valores por omisión del informe")
                                                  : q("Criterios:\n" + shown_[i].criteria).trimmed());
  fitColumns(list_);
  // The row is found again by name, since rows move as subscriptions come and go. If the name is
  // gone the first row is selected, and with an empty list the selection is cleared.
  int row = -1;
  for (size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i].name == keep) row = static_cast<int>(i);
  if (row < 0 && !shown_.empty()) row = 0;
  if (row >= 0) list_->selectRow(row);
  else list_->clearSelection();
}

void SubscriptionsWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The columns fit the window as it opens, not as it was built.
  fitColumns(list_);
  fitColumns(runs_);
}

std::string SubscriptionsWindow::selected() const {
  // The table can have a current row with nothing selected, so the selected items are tested too.
  // The check against shown_ covers a table that is not in step with the list, as while the
  // database is being changed.
  const int row = list_->currentRow();
  if (row < 0 || row >= static_cast<int>(shown_.size()) || list_->selectedItems().isEmpty()) return {};
  return shown_[static_cast<size_t>(row)].name;
}

void SubscriptionsWindow::select(const std::string& name) {
  // A name already listed is selected at once, which fires selectionChanged() and reads its runs.
  for (size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i].name == name) return list_->selectRow(static_cast<int>(i));
  wanted_ = name;  // one just added, in the list being read
}

void SubscriptionsWindow::buttonsShown() {
  const std::string name = selected();
  // A subscription can be added as soon as there is a store, whereas the other three buttons act
  // on a selected one.
  add_->setEnabled(store_ != nullptr);
  change_->setEnabled(!name.empty());
  remove_->setEnabled(!name.empty());
  pause_->setEnabled(!name.empty());
  for (const Subscription& sub : shown_)
    if (sub.name == name) pause_->setText(sub.active ? QStringLiteral("&Pausar") : QStringLiteral("&Reanudar"));
  runsHeading_->setText(name.empty() ? QStringLiteral("Ejecuciones:") : q("Ejecuciones de " + name + ":"));
}

// The user chose another subscription: its runs are read.
void SubscriptionsWindow::selectionChanged() {
  const std::string name = selected();
  buttonsShown();
  // The runs shown are another subscription's until its own come.
  if (!runsShown_.empty() && runsShown_.front().subscription != name) showRuns({});
  // Only the runs are asked for. If a refresh is still waiting to be read, post() merges the two
  // and the list is not lost.
  if (!name.empty()) ask(false, name);
}

void SubscriptionsWindow::showRuns(const std::vector<Run>& runs) {
  const std::string name = selected();
  // The run the user chose stays chosen when the list is read again.
  std::optional<Run> was = selectedRun();
  if (was && was->subscription != name) was.reset();
  runsShown_ = runs;
  // The newest first: what the user looks for is the last run.
  std::stable_sort(runsShown_.begin(), runsShown_.end(),
                   [](const Run& a, const Run& b) { return a.due != b.due ? a.due > b.due : a.part < b.part; });
  std::string zone;
  for (const Subscription& sub : shown_)
    if (sub.name == name) zone = sub.schedule.zone;
  // The table's signals are blocked, so the slot that enables the open button does not run. That
  // is why the button is set by hand at the end.
  QSignalBlocker quiet(runs_);
  runs_->setRowCount(static_cast<int>(runsShown_.size()));
  // Sizes are written with the Spanish decimal comma and in multiples of 1024: 1536 bytes shows as
  // "1,5 kB".
  const QLocale here(QLocale::Spanish);
  for (size_t i = 0; i < runsShown_.size(); ++i) {
    const Run& r = runsShown_[i];
    setRow(runs_, static_cast<int>(i),
           {q(localText(r.due, zone)), r.part ? QString::number(r.part) : QStringLiteral("—"), stateText(r.state),
            QString::number(r.attempts), r.stored && r.pages ? QString::number(r.pages) : QStringLiteral("—"),
            r.stored ? here.formattedDataSize(r.bytes, 1, QLocale::DataSizeTraditionalFormat) : QStringLiteral("—"),
            r.mailed ? QStringLiteral("Sí") : QStringLiteral("—"), q(r.reason)});
  }
  fitColumns(runs_);
  // The newest run is chosen unless the one chosen before is still there, recognised by due time
  // and part. Its state may have changed between reads, so it is not compared.
  int chosen = runsShown_.empty() ? -1 : 0;
  for (size_t i = 0; was && i < runsShown_.size(); ++i)
    if (runsShown_[i].due == was->due && runsShown_[i].part == was->part) chosen = static_cast<int>(i);
  if (chosen >= 0) runs_->selectRow(chosen);
  std::optional<Run> r = selectedRun();
  open_->setEnabled(r && r->stored);
}

std::optional<Run> SubscriptionsWindow::selectedRun() const {
  const int row = runs_->currentRow();
  if (row < 0 || row >= static_cast<int>(runsShown_.size()) || runs_->selectedItems().isEmpty()) return std::nullopt;
  // A copy is returned, so the caller can go on using it if the list is read again meanwhile.
  return runsShown_[static_cast<size_t>(row)];
}

SubscriptionForm* SubscriptionsWindow::add() {
  // add() and change() share one form. While it is open either of them brings it forward,
  // whichever subscription it is for, so what was typed in it is not lost.
  if (form_ && form_->isVisible()) {
    form_->raise();
    form_->activateWindow();
    return form_;
  }
  form_ = new SubscriptionForm(this, std::nullopt);
  form_->setWindowFlag(Qt::Window);
  form_->show();
  return form_;
}

SubscriptionForm* SubscriptionsWindow::change() {
  const std::string name = selected();
  if (name.empty()) return nullptr;
  if (form_ && form_->isVisible()) {
    form_->raise();
    form_->activateWindow();
    return form_;
  }
  std::optional<Subscription> sub;
  try {
    // The subscription is read from the store and not from the list shown, which may be half a
    // minute old, so that the form starts from what is stored now.
    sub = store().find(name);
  } catch (const std::exception& e) {
    tellUser(this, "Suscripciones", e.what(), Icon::Hand);
    return nullptr;
  }
  if (!sub) {
    // It was removed elsewhere since the last read; the refresh takes it off the list.
    refresh();
    return nullptr;
  }
  form_ = new SubscriptionForm(this, sub);
  form_->setWindowFlag(Qt::Window);
  form_->show();
  return form_;
}

void SubscriptionsWindow::toggleActive() {
  const std::string name = selected();
  if (name.empty()) return;
  try {
    // The stored state is reversed, not the one on the button: if someone else paused it since the
    // last read, this resumes it.
    std::optional<Subscription> sub = store().find(name);
    if (!sub) return refresh();
    setActive(*sub, !sub->active, nowSeconds());
    store().replace(*sub);
    store().notify();
  } catch (const std::exception& e) {
    tellUser(this, "Suscripciones", e.what(), Icon::Hand);
  }
  refresh();
}

void SubscriptionsWindow::removeSelected() {
  // The name is kept from before the question. The message box runs its own event loop, in which
  // the timer may read the list again and move the selection; the subscription removed is still
  // the one named in the question.
  const std::string name = selected();
  if (name.empty()) return;
  QMessageBox ask(QMessageBox::Question, QStringLiteral("Eliminar suscripción"),
                  q("¿Eliminar la suscripción " + name + ", con sus ejecuciones y sus salidas guardadas?"),
                  QMessageBox::Yes | QMessageBox::No, this);
  ask.setObjectName(QStringLiteral("confirmRemove"));
  ask.button(QMessageBox::Yes)->setText(QStringLiteral("&Eliminar"));
  ask.button(QMessageBox::No)->setText(QStringLiteral("&No eliminar"));
  // Pressing Enter straight away keeps the subscription.
  ask.setDefaultButton(QMessageBox::No);
  if (ask.exec() != QMessageBox::Yes) return;
  try {
    store().remove(name);
  } catch (const std::exception& e) {
    tellUser(this, "Suscripciones", e.what(), Icon::Hand);
  }
  refresh();
}

QString SubscriptionsWindow::outputsFolder() {
  if (!outputs_) {
    // Made at the first output opened and used for those that follow. QTemporaryDir deletes the
    // folder with its contents when it is destroyed, and it puts its own characters in place of
    // the X's.
    outputs_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vartu-salidas-XXXXXX"));
    if (!outputs_->isValid()) {
      // The failed folder is dropped so that the next attempt tries to make one again.
      outputs_.reset();
      throw std::runtime_error("No se pudo crear la carpeta temporal de las salidas");
    }
  }
  return outputs_->path();
}

void SubscriptionsWindow::openOutput() {
  std::optional<Run> r = selectedRun();
  if (!r || !r->stored) return;
  try {
    // Each run in a folder of its own, written whole before it is opened.
    const fs::path dir = fs::path(s(outputsFolder())) /
                         (r->subscription + "-" + std::to_string(r->due) + "-" + std::to_string(r->part));
    // The files are written to this folder next to the final one and renamed when complete, so a
    // folder with the final name is always whole. Opening the same run again finds it and does not
    // read the store.
    const fs::path part = dir.string() + ".part";
    std::error_code ec;
    // Clears what an attempt that failed halfway left behind. With an error code passed in, a
    // failure to remove it does not throw.
    fs::remove_all(part, ec);
    if (!fs::exists(dir)) {
      fs::create_directories(part);
      for (const std::string& name : store().outputNames(r->subscription, r->due, r->part)) {
        // Names come from the database: a file goes only into its run's folder.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
          throw std::runtime_error("nombre de archivo no válido en la base de datos: " + name);
        const OutputFile f = store().output(r->subscription, r->due, r->part, name);
        std::ofstream out(part / f.name, std::ios::binary);
        out.write(f.data.data(), static_cast<std::streamsize>(f.data.size()));
        // Closed before the test because the last bytes may be written only then; a full disk
        // would otherwise go unnoticed.
        out.close();
        if (!out) throw std::runtime_error("No se pudo escribir " + (part / f.name).string());
      }
      fs::rename(part, dir);
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    // A directory is listed in no particular order; sorting makes the choice of the first file the
    // same each time.
    std::sort(files.begin(), files.end());
    auto with = [&](const char* ext) {
      return std::find_if(files.begin(), files.end(), [&](const fs::path& p) { return p.extension() == ext; });
    };
    // Stands in when the subscription is no longer in the list shown.
    std::string zone = "UTC";
    for (const Subscription& sub : shown_)
      if (sub.name == r->subscription) zone = sub.schedule.zone;
    // A page manifest goes to the preview before anything else is considered. Otherwise a PDF is
    // preferred, and failing that the first file by name: of datos.csv and informe.pdf, the PDF is
    // opened.
    if (auto m = with(".wsy"); m != files.end())
      return previewBundle(m->string(), r->subscription + " - " + localText(r->due, zone));
    auto pdf = with(".pdf");
    const fs::path chosen = pdf != files.end() ? *pdf : files.empty() ? fs::path() : files.front();
    if (chosen.empty()) throw std::runtime_error("la ejecución no tiene salidas guardadas");
    // When nothing opens the file the user is told where it is. It stays there as long as the
    // temporary folder does.
    if (!openFile(q(chosen.string())))
      tellUser(this, "Abrir salida",
               "No hay un programa para abrir " + chosen.filename().string() + ". El archivo quedó en\n" +
                   chosen.string(),
               Icon::Exclamation);
  } catch (const std::exception& e) {
    tellUser(this, "Abrir salida", std::string("No se pudo abrir la salida: ") + e.what(), Icon::Hand);
  }
}

}  // namespace vartu::desk
