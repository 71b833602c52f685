/*
 * Builds the desktop's dialogs in Qt code, along with the helpers that propose file names, convert
 * day numbers and list printers. The dialog builders ending in Dialog return at once with the
 * window already shown; the answer comes later through the caller's done callback, run from the
 * dialog's finished signal. State that outlives the builder sits in child widgets or in shared
 * pointers captured by the signal handlers, since the builder's locals are gone by then. The two
 * chooser functions differ: they block in exec and return the path, or an empty string on cancel.
 * Text is UTF-8 in std::string and is turned into QString at the Qt border.
 */
#include "vartu/desk/dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <cctype>
#include <filesystem>
#include <memory>

#include "vartu/desk/help.h"
#include "vartu/desk/messages.h"
#include "vartu/runtime/value.h"

namespace vartu::desk {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

// Aceptar / Cancelar, in the system's words.
QDialogButtonBox* okCancel(QDialog* d, const char* ok = "Aceptar") {
  // The box is only parented to the dialog, so the caller still has to put it in a layout. Object
  // names stay "ok" and "cancel" whatever the captions say, which lets other code find the buttons
  // after a caller changes their text.
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  box->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8(ok));
  box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
  box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
  // destinationDialog removes exactly this connection to put its own checks in front of accept. If
  // it is made in another way here, the disconnect there matches nothing and the dialog closes
  // unchecked.
  QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return box;
}

// Shown over the windows of the caller only; deleted when it closes.
void showDialog(QDialog* d, QWidget* parent) {
  // Qt defers this deletion to the event loop, so the handlers of finished can still read the
  // child widgets. After that the pointer returned by the builder dangles, so a caller that keeps
  // it needs a QPointer or the like.
  d->setAttribute(Qt::WA_DeleteOnClose);
  // Without a parent there is no window to be modal to, so the dialog blocks the whole application
  // instead.
  d->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  d->show();
  d->raise();
  d->activateWindow();
}

// Up, Down and the page keys typed in a search field move the list below it.
class ArrowsToList : public QObject {
 public:
  // The view is borrowed, not owned: it has to live as long as the filter. browseDialog makes both
  // descendants of the same dialog.
  ArrowsToList(QAbstractItemView* view, QObject* parent) : QObject(parent), view_(view) {}
  // Works as an event filter on the search field. Returning true stops the key there, so the field
  // does not also act on it; other keys go on to the field and are typed as usual.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return QObject::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    switch (k->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      // sendEvent hands the key straight to the view, which therefore moves its current row
      // without having the keyboard focus.
      case Qt::Key_PageDown: QApplication::sendEvent(view_, e); return true;
      default: return QObject::eventFilter(o, e);
    }
  }

 private:
  QAbstractItemView* view_;
};

// The position in this array is the radio button's id in destinationDialog, and kPrinter and
// kDisco are positions in it too. The array of captions has to keep the same order, and a new
// entry also needs the loop bound of 5 raised.
const char* const kDestinations[] = {"Impresora", "Disco", "Archivo", "MetaFile", "Email"};
// The same, as the dialog shows them, each with its access key.
const char* const kDestinationTexts[] = {"&Impresora", "&Disco", "Arc&hivo", "&MetaFile", "&Email"};

// Qt's file list writes sizes and dates in the system's language (an
// English "3 Jan 2027 09:49:28" on a machine set to English): in the
// desktop's, Spanish, they read "3/1/27 9:49" and "328,00 KiB"; a folder
// is a "Carpeta".
class SpanishFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  // Replaces just the displayed text of three columns. A folder's size, a plain file's kind, the
  // other roles and any source that is not a QFileSystemModel fall through to the base class.
  QVariant data(const QModelIndex& index, int role) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (files && role == Qt::DisplayRole && (index.column() == kSize || index.column() == kDate || index.column() == kType)) {
      // The file model's own queries take its own indexes, not the proxy's, hence the mapping
      // before asking for date, size or kind.
      const QModelIndex file = mapToSource(index);
      if (index.column() == kDate) return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
      // Qt's translations leave a folder's kind in English ("Folder").
      if (index.column() == kType) {
        if (files->isDir(file)) return QStringLiteral("Carpeta");
      } else if (!files->isDir(file)) {
        return QLocale().formattedDataSize(files->size(file));
      }
    }
    return QIdentityProxyModel::data(index, role);
  }

 private:
  static constexpr int kSize = 1, kType = 2, kDate = 3;  // QFileSystemModel's columns
};

}  // namespace

// Does nothing when a proxy is already set, so a second call does not replace it. The chooser owns
// the new proxy as its parent.
void useSpanishFileList(QFileDialog& chooser) {
  if (!chooser.proxyModel()) chooser.setProxyModel(new SpanishFileColumns(&chooser));
}

// Call it before exec, on a chooser whose title, folder and mode are already given. The native
// dialog is turned off first because Qt accepts a proxy model only for its own widget dialog.
void prepareFileDialog(QFileDialog& chooser) {
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  useSpanishFileList(chooser);
  chooser.setViewMode(QFileDialog::Detail);
  // The file list's columns as wide as their contents (sizes and dates are
  // not cut), the name taking the rest.
  QTimer::singleShot(0, &chooser, [&chooser] {
    // "treeView" is the object name Qt gives the detail list inside its dialog. If it is not
    // found, the chooser simply keeps its default columns and size.
    auto* view = chooser.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) return;
    // By default the last column takes the spare width; that has to be off for column 0, the name,
    // to get it.
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < view->header()->count(); ++c) view->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    chooser.resize(std::max(chooser.width(), 760), std::max(chooser.height(), 460));
  });
}

// start may be a folder or a file; only an existing file is preselected. Cancel and an empty
// selection both give an empty string.
QString chooseDatabaseFile(QWidget* parent, const QString& start) {
  QFileDialog chooser(parent, QStringLiteral("Abrir base de datos"), start,
                      QStringLiteral("Bases de datos SQLite (*.sqlite *.db);;Todos los archivos (*)"));
  chooser.setObjectName(QStringLiteral("fileChooser"));
  chooser.setFileMode(QFileDialog::ExistingFile);
  prepareFileDialog(chooser);
  if (QFileInfo(start).isFile()) chooser.selectFile(start);
  return chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty() ? chooser.selectedFiles().first()
                                                                                  : QString();
}

QString chooseFolder(QWidget* parent, const QString& title, const QString& start) {
  QFileDialog chooser(parent, title, start);
  chooser.setObjectName(QStringLiteral("fileChooser"));
  chooser.setFileMode(QFileDialog::Directory);
  chooser.setOption(QFileDialog::ShowDirsOnly);
  prepareFileDialog(chooser);
  return chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty() ? chooser.selectedFiles().first()
                                                                                  : QString();
}

namespace {
// Ids of the radio buttons that need special treatment. Ids above kPrinter write files, which is
// what the test id > kPrinter on accepting relies on.
enum { kPrinter = 0, kDisco = 1 };

// CTX:TMPFILE holds 60 characters: a longer name would be cut and the
// files would go somewhere the user never chose.
constexpr int kBaseLength = 60;

// The error_code overload does not throw: a path that cannot be examined counts as not existing.
bool exists(const std::string& file) {
  std::error_code ec;
  return std::filesystem::exists(file, ec);
}

}  // namespace

// Joins folder, procedure and date, then adds a number while files of that name exist. With
// procedure "INF:Ventas-Mes" and day 82551 the stem ends in "/ventasmes-20270103"; if that is
// taken, the next tries end in "-2" and "-3". A day of zero or less means today, and nothing is
// created on disk here.
std::string proposedBase(const std::string& folder, const std::string& procedure, int32_t day) {
  std::string entry;
  // Takes what follows the first colon, or the whole name when there is none, and keeps letters
  // and digits in lower case. The casts to unsigned char are needed because isalnum and tolower
  // are undefined for negative values, which UTF-8 bytes can be where char is signed.
  for (char c : procedure.substr(procedure.find(':') == std::string::npos ? 0 : procedure.find(':') + 1))
    if (std::isalnum(static_cast<unsigned char>(c))) entry += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (entry.empty()) entry = "informe";
  const QDate date = day > 0 ? toQDate(day) : QDate::currentDate();
  const std::string stem =
      s(QDir::cleanPath(q(folder.empty() ? defaultOutputFolder() : folder))) + "/" + entry + "-" +
      s(date.toString(QStringLiteral("yyyyMMdd")));
  for (int n = 1;; ++n) {
    std::string base = n == 1 ? stem : stem + "-" + std::to_string(n);
    // The .pdf name is tested apart because destinationDialog adds that ending to the proposal for
    // "Disco". The base counts as used if a file of any of these destinations exists, so the user
    // can switch between them without running into older files.
    bool used = exists(base + ".pdf");
    for (const char* d : {"Disco", "Archivo", "MetaFile"})
      for (const std::string& f : outputFiles(d, base)) used = used || exists(f);
    // Ends the search at 999 even if that name is used too; the dialog then asks before replacing.
    if (!used || n >= 999) {
      // The context holds 60 characters: a deep folder is named from the
      // working folder when that makes it fit.
      const QString relative = QDir::current().relativeFilePath(q(base));
      // toUcs4 counts whole characters, where size() on a QString would count a character outside
      // the basic plane as two. When the relative form is too long as well, the full path is
      // returned and destinationDialog refuses it until it is shortened.
      if (q(base).toUcs4().size() > kBaseLength && relative.toUcs4().size() <= kBaseLength) return s(relative);
      return base;
    }
  }
}

// Only names the folder. destinationDialog creates it, with its parents, when a file destination
// is accepted.
std::string defaultOutputFolder() {
  QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (docs.isEmpty()) docs = QDir::homePath();
  return s(docs + QStringLiteral("/Vartu"));
}

// Day 0 is 28 December 1800, so day 4 is 1 January 1801. The dialogs treat zero and negative days
// as "no date" before calling this. fromQDate is the exact inverse and has to keep the same base
// date.
QDate toQDate(int32_t day) { return QDate(1800, 12, 28).addDays(day); }
int32_t fromQDate(const QDate& d) { return static_cast<int32_t>(QDate(1800, 12, 28).daysTo(d)); }

// The default printer comes first and is skipped in the second pass, so it is not listed twice. An
// empty list makes destinationDialog disable its printer choice.
std::vector<std::string> systemPrinters() {
  std::vector<std::string> out;
  QString def = QPrinterInfo::defaultPrinterName();
  if (!def.isEmpty()) out.push_back(s(def));
  for (const QString& p : QPrinterInfo::availablePrinterNames())
    if (p != def) out.push_back(s(p));
  return out;
}

// An empty result means that both the server and the recipient are set. Otherwise the sentence
// names what is lacking: both, the server alone or the recipient alone.
std::string mailProblem(const host::MailSettings& mail) {
  const bool server = !mail.url.empty(), to = !mail.to.empty();
  if (server && to) return {};
  return std::string("Para enviar el informe por correo falta indicar ") +
         (!server && !to ? "el servidor de correo y a quién se envía" : !server ? "el servidor de correo" : "a quién se envía") +
         " en la configuración (Archivo > Configuración…, apartado «Correo»).";
}

// done runs once the dialog finishes, with the chosen destination or with nullopt if it was
// cancelled. The accept button runs the checks near the end of this function first, and each
// failed check leaves the dialog open with what was typed.
QDialog* destinationDialog(QWidget* parent, const Destination& current, const std::vector<std::string>& printers,
                           std::function<void(std::optional<Destination>)> done, MailCheck mail) {
  auto* d = new QDialog(parent);
  d->setObjectName(QStringLiteral("O_GETDEV"));
  d->setWindowTitle(QStringLiteral("Destino del Informe"));
  auto* layout = new QVBoxLayout(d);

  auto* where = new QGroupBox(QStringLiteral("Destino"), d);
  auto* whereLayout = new QVBoxLayout(where);
  auto* group = new QButtonGroup(d);
  auto* printer = new QComboBox(d);
  printer->setObjectName(QStringLiteral("printer"));
  for (auto& p : printers) printer->addItem(q(p));
  // findText gives -1 for a printer that is no longer listed; the combo then stays on its first
  // entry.
  if (int i = printer->findText(q(current.printer)); i >= 0) printer->setCurrentIndex(i);
  std::string chosen = current.destino;
  int checked = 0;
  for (int i = 0; i < 5; ++i) {
    auto* b = new QRadioButton(QString::fromUtf8(kDestinationTexts[i]), where);
    b->setObjectName(QString::fromUtf8(kDestinations[i]));
    group->addButton(b, i);
    if (i == 0) {
      auto* row = new QHBoxLayout;
      row->addWidget(b);
      row->addWidget(printer, 1);
      whereLayout->addLayout(row);
      if (printers.empty()) {
        // Nothing to print to: the pages can still go to a file.
        b->setEnabled(false);
        printer->setEnabled(false);
        b->setText(QStringLiteral("&Impresora (no hay impresoras instaladas)"));
      }
    } else {
      whereLayout->addWidget(b);
    }
    // The stored name is matched without regard to case, except "Disco", which has to be spelled
    // exactly so: "archivo" checks 2, but "DISCO" leaves 0, the printer. Names that match nothing
    // end at the printer too.
    if (i > 0 && upper(chosen) == upper(kDestinations[i]) && (i > 1 || chosen == "Disco")) checked = i;
  }
  // With no printers button 0 is disabled, so it must not stay checked; "Archivo", at position 2,
  // takes its place.
  if (checked == 0 && printers.empty()) checked = 2;
  group->button(checked)->setChecked(true);
  layout->addWidget(where);

  auto* form = new QFormLayout;
  auto* tmpfile = new QLineEdit(q(current.tmpfile), d);
  tmpfile->setObjectName(QStringLiteral("tmpfile"));
  tmpfile->setToolTip(QStringLiteral("Nombre de los archivos del informe, sin extensión (en \"Disco\", el archivo de impresión)"));
  // The name proposed for this run follows the destination: the print
  // file of "Disco" is a PDF, the other files add their own extensions.
  const QString proposal = q(current.tmpfile);
  // Rewrites the field only while it still holds the proposal, with or without ".pdf", so a name
  // the user typed survives a change of destination. With proposal "/d/ventas", choosing "Disco"
  // gives "/d/ventas.pdf" and going on to "Archivo" gives "/d/ventas" again.
  auto followDestination = [tmpfile, proposal](int id) {
    const QString t = tmpfile->text().trimmed();
    if (t == proposal || t == proposal + QStringLiteral(".pdf"))
      tmpfile->setText(id == kDisco ? proposal + QStringLiteral(".pdf") : proposal);
  };
  // The initial button was checked before the signal below was connected, so the first adjustment
  // has to be made by hand.
  followDestination(checked);
  // A change of button toggles twice, off for the old one and on for the new; only the second
  // counts.
  QObject::connect(group, &QButtonGroup::idToggled, d, [followDestination](int id, bool on) {
    if (on) followDestination(id);
  });
  auto* browse = new QPushButton(QStringLiteral("E&xaminar…"), d);
  browse->setObjectName(QStringLiteral("browse"));
  browse->setToolTip(QStringLiteral("Elegir la carpeta y el nombre de los archivos"));
  QObject::connect(browse, &QPushButton::clicked, d, [d, tmpfile, group] {
    QFileInfo now(tmpfile->text().trimmed());
    // absolutePath resolves a relative base against the working folder, which suits the relative
    // names proposedBase may return.
    QFileDialog chooser(d, QStringLiteral("Nombre de los archivos del informe"), now.absolutePath());
    chooser.setObjectName(QStringLiteral("fileChooser"));
    // The name proposed for the run is filled in, ready to keep or change.
    chooser.selectFile(now.fileName());
    prepareFileDialog(chooser);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    // Replacing is asked once, for every file of the run, when the dialog is accepted.
    chooser.setOption(QFileDialog::DontConfirmOverwrite);
    if (group->checkedId() == kDisco) {
      chooser.setNameFilters({QStringLiteral("Documentos PDF (*.pdf)"), QStringLiteral("Todos los archivos (*)")});
      // Qt adds this suffix only to a name typed without one.
      chooser.setDefaultSuffix(QStringLiteral("pdf"));
    }
    if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
      tmpfile->setText(chooser.selectedFiles().first());
  });
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(tmpfile, 1);
  fileRow->addWidget(browse);
  tmpfile->setMinimumWidth(360);
  auto* fileLabel = new QLabel(QStringLiteral("Archivo &base:"), d);
  fileLabel->setBuddy(tmpfile);
  form->addRow(fileLabel, fileRow);
  auto* genprint = new QLineEdit(q(current.genprint), d);
  genprint->setObjectName(QStringLiteral("genprint"));
  genprint->setMaxLength(31);
  form->addRow(QStringLiteral("Impresora &genérica:"), genprint);
  auto* copies = new QSpinBox(d);
  copies->setObjectName(QStringLiteral("copies"));
  copies->setRange(1, 999);
  // A stored count of zero or less shows as 1.
  copies->setValue(std::max(1, current.copies));
  form->addRow(QStringLiteral("Co&pias:"), copies);
  auto* landscape = new QCheckBox(QStringLiteral("Hori&zontal"), d);
  landscape->setObjectName(QStringLiteral("landscape"));
  landscape->setChecked(current.landscape);
  form->addRow(QStringLiteral("Orientación:"), landscape);
  // A working copy shared by the font handlers and the accept handler. It is also the start of the
  // result, so fields of Destination that have no widget here come back unchanged.
  auto font = std::make_shared<Destination>(current);
  auto* slcfont = new QCheckBox(d);
  slcfont->setObjectName(QStringLiteral("slcfont"));
  slcfont->setChecked(current.slcfont);
  auto* fontButton = new QPushButton(d);
  fontButton->setObjectName(QStringLiteral("font"));
  // The check box doubles as the font's display, so this has to be called after each change to the
  // copy. A fontStyle of 700 or more reads as bold.
  auto showFont = [font, slcfont] {
    slcfont->setText(q(font->typeface + " " + std::to_string(font->fontSize) + (font->fontStyle >= 700 ? " negrita" : "")));
  };
  showFont();
  fontButton->setText(QStringLiteral("&Fuente…"));
  QObject::connect(fontButton, &QPushButton::clicked, d, [d, font, slcfont, showFont] {
    bool ok = false;
    QFont start(q(font->typeface), font->fontSize);
    start.setBold(font->fontStyle >= 700);
    QFont f = QFontDialog::getFont(&ok, start, d, QStringLiteral("Fuente del informe"));
    if (!ok) return;
    const std::string family = s(f.family());
    // The cut goes through utf8Prefix because substr counts bytes and could otherwise split an
    // accented letter.
    font->typeface = family.substr(0, utf8Prefix(family, 20));  // CTX:TYPEFACE's 20 characters
    // pointSize is -1 for a font whose size was given in pixels; 10 is used then.
    font->fontSize = f.pointSize() > 0 ? f.pointSize() : 10;
    // Of the font's style only bold or not is kept, as 700 or 400; an italic choice is not carried
    // over.
    font->fontStyle = f.bold() ? 700 : 400;
    // Picking a font also switches its use on, sparing the user a second click.
    slcfont->setChecked(true);
    showFont();
  });
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(slcfont, 1);
  fontRow->addWidget(fontButton);
  form->addRow(QStringLiteral("Fuente:"), fontRow);
  layout->addLayout(form);
  // Every button has a key of its own (Alt and its underlined letter).
  QDialogButtonBox* buttons = okCancel(d);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Aceptar"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancelar"));
  layout->addWidget(buttons);

  // Every destination but the printer writes files named from the base.
  auto answer = std::make_shared<std::optional<Destination>>();
  // Fills the shared answer when the dialog is accepted; the handler of finished below hands it
  // on. This needs accepted to be emitted before finished. On cancel it does not run and the
  // answer stays empty.
  QObject::connect(d, &QDialog::accepted, d, [=] {
    Destination r = *font;
    // checkedId is -1 when no button is checked, which is read as the printer.
    int i = group->checkedId();
    r.destino = kDestinations[i < 0 ? 0 : i];
    r.printer = s(printer->currentText());
    r.tmpfile = s(tmpfile->text().trimmed());
    r.genprint = s(genprint->text().trimmed());
    r.copies = copies->value();
    r.landscape = landscape->isChecked();
    r.slcfont = slcfont->isChecked();
    *answer = r;
  });
  QObject::connect(d, &QDialog::finished, d, [answer, done](int) {
    done(*answer);
  });
  // A file destination needs a base name that fits, in a folder that
  // exists or can be made; files of an earlier run are replaced only when
  // the user says so.
  auto* box = d->findChild<QDialogButtonBox*>();
  // Takes out okCancel's direct link to accept, so that the button reaches accept only through the
  // handler below.
  QObject::disconnect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
  // The order matters: mail first, then the name is completed, measured, its folder made and its
  // files looked for. Each return leaves the dialog open, and pressing accept again runs every
  // step afresh.
  QObject::connect(box, &QDialogButtonBox::accepted, d, [d, group, tmpfile, proposal, mail] {
    const int id = group->checkedId();
    // Mail that cannot go out is said now, not after the whole run.
    if (kDestinations[id < 0 ? 0 : id] == std::string("Email") && mail.problem) {
      if (const std::string why = mail.problem(); !why.empty()) {
        QMessageBox ask(QMessageBox::Warning, QStringLiteral("Destino del Informe"),
                        q(why) + QStringLiteral("\n\nConfigure el correo y vuelva a aceptar, o elija otro destino."),
                        QMessageBox::NoButton, d);
        ask.setObjectName(QStringLiteral("mailMissing"));
        QPushButton* configure =
            mail.openSettings ? ask.addButton(QStringLiteral("&Configurar el correo…"), QMessageBox::AcceptRole) : nullptr;
        QPushButton* back = ask.addButton(QStringLiteral("&Volver"), QMessageBox::RejectRole);
        ask.setDefaultButton(configure ? configure : back);
        ask.setEscapeButton(back);
        ask.exec();
        // The settings open over this dialog. Control then returns to it rather than accepting, so
        // the next press asks mail.problem again.
        if (configure && ask.clickedButton() == configure) mail.openSettings(d);
        return;
      }
    }
    // A bare name goes where the proposed one would, not into whatever
    // folder the program was started from.
    if (const QString typed = tmpfile->text().trimmed(); !typed.isEmpty() && !typed.contains(QLatin1Char('/')))
      tmpfile->setText(QDir::cleanPath(QFileInfo(proposal).path() + QLatin1Char('/') + typed));
    // Read again here because the step above may have just added the folder. The length test has
    // to see the completed name, not the bare one.
    const QString base = tmpfile->text().trimmed();
    auto refuse = [d](const QString& why) { tellUser(d, "Destino del Informe", s(why)); };
    // The printer writes no files, so its base name is neither checked nor turned into a folder.
    if (id > kPrinter) {
      if (base.isEmpty()) return refuse(QStringLiteral("Indique el nombre base de los archivos del informe."));
      if (base.toUcs4().size() > kBaseLength)
        return refuse(QStringLiteral("El nombre base de los archivos no puede pasar de %1 caracteres:\n%2\n"
                                     "Elija una carpeta más cercana a la raíz o un nombre más corto.")
                          .arg(kBaseLength)
                          .arg(base));
      const QString folder = QFileInfo(base).absolutePath();
      // mkpath also succeeds when the folder is already there. It runs before the question about
      // replacing, so the folder stays even if the user then backs out.
      if (!QDir().mkpath(folder)) return refuse(QStringLiteral("No se puede crear la carpeta %1.").arg(folder));
      QStringList existing;
      // Looks for the files of the chosen destination only, and gathers them all so that one
      // question covers the run.
      for (const std::string& f : outputFiles(kDestinations[id], s(base)))
        if (exists(f)) existing << q(f);
      if (!existing.isEmpty()) {
        QMessageBox ask(QMessageBox::Warning, QStringLiteral("Destino del Informe"),
                        (existing.size() == 1 ? QStringLiteral("Ya existe el archivo\n%1\n¿Desea reemplazarlo?")
                                              : QStringLiteral("Ya existen los archivos\n%1\n¿Desea reemplazarlos?"))
                            .arg(existing.join(QLatin1Char('\n'))),
                        QMessageBox::NoButton, d);
        ask.setObjectName(QStringLiteral("replace"));
        QPushButton* replace = ask.addButton(QStringLiteral("&Reemplazar"), QMessageBox::AcceptRole);
        QPushButton* keep = ask.addButton(QStringLiteral("&Cancelar"), QMessageBox::RejectRole);
        // Enter and Escape both fall on keeping the files; replacing takes a deliberate choice.
        ask.setDefaultButton(keep);
        ask.setEscapeButton(keep);
        ask.exec();
        if (ask.clickedButton() != replace) return;
      }
    }
    // Reached only when all checks passed. It sets off accepted, which fills the answer, and
    // finished, which calls done.
    d->accept();
  });
  auto* help = new QShortcut(QKeySequence::HelpContents, d);
  QObject::connect(help, &QShortcut::activated, d, [] { showGuideFor("O_GETDEV"); });
  showDialog(d, parent);
  return d;
}

// Days go in and come out as the day numbers of toQDate. A date of zero or less opens the calendar
// on today, and cancelling gives nullopt.
QDialog* calendarDialog(QWidget* parent, int32_t date, std::function<void(std::optional<int32_t>)> done) {
  auto* d = new QDialog(parent);
  d->setObjectName(QStringLiteral("O_CALENDAR"));
  d->setWindowTitle(QStringLiteral("Calendario"));
  auto* layout = new QVBoxLayout(d);
  auto* cal = new QCalendarWidget(d);
  cal->setObjectName(QStringLiteral("calendar"));
  cal->setFirstDayOfWeek(Qt::Monday);
  cal->setSelectedDate(date > 0 ? toQDate(date) : QDate::currentDate());
  layout->addWidget(cal);
  layout->addWidget(okCancel(d));
  // activated comes from a double click or Enter on a day, so that picks it without the button.
  QObject::connect(cal, &QCalendarWidget::activated, d, &QDialog::accept);
  QObject::connect(d, &QDialog::finished, d, [d, cal, done](int r) {
    done(r == QDialog::Accepted ? std::optional<int32_t>(fromQDate(cal->selectedDate())) : std::nullopt);
  });
  showDialog(d, parent);
  return d;
}

// done gets a position in rows.rows, not in the filtered list, or nullopt. With select false the
// dialog is for looking only: it has a single close button and gives nullopt however it ends.
QDialog* browseDialog(QWidget* parent, const BrowseRows& rows, bool select,
                      std::function<void(std::optional<int>)> done) {
  auto* d = new QDialog(parent);
  d->setObjectName(QStringLiteral("browse"));
  d->setWindowTitle(q(rows.title));
  d->resize(560, 420);
  auto* layout = new QVBoxLayout(d);
  auto* search = new QLineEdit(d);
  search->setObjectName(QStringLiteral("search"));
  search->setPlaceholderText(QStringLiteral("Buscar..."));
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(new QLabel(QStringLiteral("Buscar:"), d));
  searchRow->addWidget(search, 1);
  layout->addLayout(searchRow);

  auto* model = new QStandardItemModel(static_cast<int>(rows.rows.size()), static_cast<int>(rows.headings.size()), d);
  for (int c = 0; c < static_cast<int>(rows.headings.size()); ++c)
    model->setHeaderData(c, Qt::Horizontal, q(rows.headings[c]));
  // Rows may be uneven: a short one leaves its last cells blank and cells beyond the headings are
  // left out.
  for (int r = 0; r < static_cast<int>(rows.rows.size()); ++r)
    for (int c = 0; c < static_cast<int>(rows.rows[r].size()) && c < model->columnCount(); ++c) {
      auto* item = new QStandardItem(q(rows.rows[r][c]));
      // Each cell remembers its row in the caller's list, because row numbers in the view change
      // as the filter hides rows.
      item->setData(r, Qt::UserRole);
      item->setEditable(false);
      model->setItem(r, c, item);
    }
  auto* proxy = new QSortFilterProxyModel(d);
  proxy->setSourceModel(model);
  // Column -1 makes the filter look in all columns.
  proxy->setFilterKeyColumn(-1);
  proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
  auto* view = new QTableView(d);
  view->setObjectName(QStringLiteral("rows"));
  view->setModel(proxy);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->verticalHeader()->hide();
  view->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(view, 1);
  // Each change selects the first match, so Enter has a row to take without using the arrows.
  // setFilterFixedString takes the text literally, so a dot or asterisk typed by the user matches
  // itself.
  QObject::connect(search, &QLineEdit::textChanged, d, [proxy, view](const QString& t) {
    proxy->setFilterFixedString(t);
    if (proxy->rowCount() > 0) view->selectRow(0);
  });
  // The search keeps the focus while the arrows move through the rows.
  search->installEventFilter(new ArrowsToList(view, search));
  // No filter is set yet and the proxy does not sort, so the caller's row number is still valid in
  // the view. One out of range falls back to the first row.
  if (rows.current >= 0 && rows.current < model->rowCount()) view->selectRow(rows.current);
  else if (model->rowCount() > 0) view->selectRow(0);

  auto* box = new QDialogButtonBox(d);
  if (select) {
    auto* ok = box->addButton(QStringLiteral("&Seleccionar"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);  // Enter in the search takes the highlighted row
    QObject::connect(view, &QTableView::doubleClicked, d, &QDialog::accept);
  }
  auto* cancel = box->addButton(select ? QStringLiteral("Cancelar") : QStringLiteral("Cerrar"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
  layout->addWidget(box);
  QObject::connect(d, &QDialog::finished, d, [view, proxy, done, select](int r) {
    QModelIndex i = view->currentIndex();
    // The index is invalid when the search matches nothing, so accepting then gives no choice
    // instead of a wrong row.
    if (r != QDialog::Accepted || !select || !i.isValid()) return done(std::nullopt);
    // Goes back from the visible row to the caller's. If the filter leaves rows 3 and 7, the
    // second is row 1 in the view, and its stored value gives 7.
    done(proxy->data(proxy->index(i.row(), 0), Qt::UserRole).toInt());
  });
  showDialog(d, parent);
  search->setFocus();
  return d;
}

// Edits a copy of the rules for all groups and gives the whole copy to done on "Guardar". On
// cancel done gets nullopt and the caller's rules are as they were.
QDialog* securityDialog(QWidget* parent, const std::string& procedure, const std::vector<std::string>& controls,
                        const std::string& group, const SecurityRules& rules,
                        std::function<void(std::optional<SecurityRules>)> done) {
  auto* d = new QDialog(parent);
  d->setObjectName(QStringLiteral("CTX045"));
  d->setWindowTitle(q("Seguridad de Controles - " + procedure));
  d->resize(520, 360);
  auto edited = std::make_shared<SecurityRules>(rules);
  auto* layout = new QVBoxLayout(d);
  auto* groupBox = new QComboBox(d);
  groupBox->setObjectName(QStringLiteral("group"));
  groupBox->setEditable(true);
  // The group asked for goes in first, so it is the one shown; the loop leaves it out to avoid
  // listing it twice. The box is editable, so a group not in the list can be typed.
  groupBox->addItem(q(group));
  for (auto& [g, _] : rules)
    if (g != group) groupBox->addItem(q(g));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Grupo:"), d));
  row->addWidget(groupBox, 1);
  layout->addLayout(row);
  auto* table = new QTableWidget(static_cast<int>(controls.size()), 3, d);
  table->setObjectName(QStringLiteral("rules"));
  table->setHorizontalHeaderLabels({QStringLiteral("Control"), QStringLiteral("Regla"), QStringLiteral("Forma")});
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(table, 1);
  // Names the group whose rules the table holds now. It may change only after save and before
  // load; otherwise one group's rows would be stored under another's name.
  auto current = std::make_shared<std::string>(group);
  // Rows show the group's rules; switching group keeps what was edited.
  auto save = [table, edited, current, controls] {
    // Reads the table back into the copy. The casts count on load having put combo boxes in
    // columns 1 and 2 of each row, so load has to run before the first save.
    auto& g = (*edited)[*current];
    for (int r = 0; r < table->rowCount(); ++r) {
      auto* rule = static_cast<QComboBox*>(table->cellWidget(r, 1));
      auto* how = static_cast<QComboBox*>(table->cellWidget(r, 2));
      ControlRule c{s(rule->currentData().toString()), s(how->currentData().toString())};
      // "(sin regla)" carries empty data, and such a control is removed from the group along with
      // its form; only real rules are stored.
      if (c.noejec.empty()) g.erase(controls[static_cast<size_t>(r)]);
      else g[controls[static_cast<size_t>(r)]] = c;
    }
  };
  // Builds the cells anew for the current group. The table deletes the combo boxes it replaces, so
  // no pointer to one may be kept across a call.
  auto load = [table, edited, current, controls] {
    const auto& g = (*edited)[*current];
    for (int r = 0; r < static_cast<int>(controls.size()); ++r) {
      auto* name = new QTableWidgetItem(q(controls[static_cast<size_t>(r)]));
      name->setFlags(name->flags() & ~Qt::ItemIsEditable);
      table->setItem(r, 0, name);
      auto* rule = new QComboBox(table);
      rule->addItem(QStringLiteral("(sin regla)"), QString());
      rule->addItem(QStringLiteral("1 - Siempre"), QStringLiteral("1"));
      rule->addItem(QStringLiteral("2 - Solo al modificar"), QStringLiteral("2"));
      auto* how = new QComboBox(table);
      how->addItem(QStringLiteral("D - Deshabilitar"), QStringLiteral("D"));
      how->addItem(QStringLiteral("O - Ocultar"), QStringLiteral("O"));
      auto it = g.find(controls[static_cast<size_t>(r)]);
      if (it != g.end()) {
        // findData gives -1 for a value that is not offered, and max turns that into the first
        // entry: no rule here, "D" for the form below.
        rule->setCurrentIndex(std::max(0, rule->findData(q(it->second.noejec))));
        how->setCurrentIndex(std::max(0, how->findData(q(upper(it->second.ver)))));
      }
      table->setCellWidget(r, 1, rule);
      table->setCellWidget(r, 2, how);
    }
    table->resizeColumnToContents(0);
  };
  load();
  QObject::connect(groupBox, &QComboBox::currentTextChanged, d, [save, load, current](const QString& g) {
    // Saves first, while current still names the group being left. The new name is then trimmed
    // and cut to 4 characters, so "VENTAS" becomes "VENT", before its rules are loaded.
    save();
    const std::string group = s(g.trimmed());
    *current = group.substr(0, utf8Prefix(group, 4));
    load();
  });
  layout->addWidget(okCancel(d, "Guardar"));
  QObject::connect(d, &QDialog::finished, d, [save, edited, done](int r) {
    if (r != QDialog::Accepted) return done(std::nullopt);
    // Groups visited earlier were stored when they were left; only the one on screen still has to
    // be read back.
    save();
    done(*edited);
  });
  showDialog(d, parent);
  return d;
}

// Shows the card's fields as text that can be selected and copied but not changed. There is
// nothing to answer, so done gets true however the dialog is closed.
QDialog* cardDialog(QWidget* parent, const ReferenceCard& card, std::function<void(bool)> done) {
  auto* d = new QDialog(parent);
  d->setObjectName(QStringLiteral("O_TRAERTF"));
  d->setWindowTitle(q("Ficha de Referencia - " + card.procedure));
  auto* layout = new QVBoxLayout(d);
  auto* form = new QFormLayout;
  auto add = [&](const char* label, const std::string& value, const char* name) {
    // An empty field shows as a dash, so a missing value is not taken for a drawing error.
    auto* l = new QLabel(q(value.empty() ? "-" : value), d);
    l->setObjectName(QString::fromUtf8(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString::fromUtf8(label), l);
  };
  add("Ficha:", card.card, "card");
  add("Procedimiento:", card.procedure, "procedure");
  add("Título:", card.title, "title");
  add("Clase:", card.kind, "kind");
  add("Menú:", card.group, "group");
  add("Aplicación:", card.application, "application");
  add("Módulo:", card.module, "module");
  add("Controles con seguridad:", std::to_string(card.secured), "secured");
  layout->addLayout(form);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Close, d);
  box->button(QDialogButtonBox::Close)->setText(QStringLiteral("Cerrar"));
  // Qt gives the Close button the reject role, so rejected is the signal it sends; there is no
  // accepting button to connect.
  QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
  layout->addWidget(box);
  QObject::connect(d, &QDialog::finished, d, [done](int) { done(true); });
  showDialog(d, parent);
  return d;
}

}  // namespace vartu::desk
