/*
 * Builds a Spanish user guide as one HTML page and shows it in a single window that is reused
 * while it is open, and sets the application's locale, translations and icons. The page joins
 * fixed chapters with a part for each titled entry that is not a report. Entries arrive through
 * setGuideEntries and are kept under a lock; the guide works on copies of them. A window's name
 * becomes an anchor of the page, to which the text then scrolls, so the anchors written into the
 * page and those looked up must stay the same strings.
 */
#include "vartu/desk/help.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTextFrame>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "vartu/desk/dialogs.h"
#include "vartu/host/text.h"
#include "vartu/runtime/value.h"
#include "window_guide.h"

namespace vartu::desk {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string bare(const char* name) {
  std::string n = name;
  // Without a colon, find gives npos, and npos + 1 wraps to 0, so the whole name comes back;
  // "VARTU:RPTTCO" gives "RPTTCO".
  return n.substr(n.find(':') + 1);
}
// rfind from position 0 can match only at the start, so this is a prefix test. The name must not
// be null, since bare makes a std::string of it.
bool isReport(const VartuEntry& e) { return bare(e.name).rfind("RPT", 0) == 0; }
bool listed(const VartuEntry& e) { return e.kind >= VARTU_ENTRY_PROC && e.title && *e.title; }

// The guide's text, with room under its last part as tall as the view, so
// that the heading of any part can stand at the top of the view.
class GuideText : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QTextBrowser::resizeEvent(e);
    QTextFrameFormat f = document()->rootFrame()->frameFormat();
    // Setting the format lays the document out again, which may resize the view once more;
    // stopping when the margin already fits keeps that from going round.
    if (f.bottomMargin() == viewport()->height()) return;
    f.setBottomMargin(viewport()->height());
    document()->rootFrame()->setFrameFormat(f);
  }
};

// Every file dialog that shows, Qt's own among them, lists sizes and dates
// in Spanish.
class SpanishFileDialogs : public QObject {
 public:
  using QObject::QObject;
  // Installed on the application, this sees the events of its objects before they do; the cast
  // gives null for anything but a file dialog.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show)
      if (auto* d = qobject_cast<QFileDialog*>(o)) useSpanishFileList(*d);
    // False lets the event go on, so the dialog still gets its own Show.
    return false;
  }
};

// Guards g_entries only. g_guide is used without it and, being a widget, belongs to the GUI
// thread.
std::mutex g_lock;
// Names and titles are C strings, so copying the list copies pointers: the text they point to must
// outlive it.
std::vector<VartuEntry> g_entries;
// Turns null by itself when the dialog is deleted, which is how showGuide knows to build a new
// one.
QPointer<QDialog> g_guide;

}  // namespace

// Answers whether at least one of Qt's catalogues loaded; the locale and the file dialog filter
// are set in either case.
bool installSpanish(QApplication& app) {
  QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
  app.installEventFilter(new SpanishFileDialogs(&app));
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  bool found = false;
  for (const char* name : {"qtbase_es", "qt_es"}) {
    // An installed translator must stay alive while in use, so the application owns it; one that
    // fails to load is deleted at once.
    auto* t = new QTranslator(&app);
    if (t->load(QLatin1String(name), dir)) {
      QCoreApplication::installTranslator(t);
      found = true;
    } else {
      delete t;
    }
  }
  return found;
}

void useIconTheme() {
  // The freedesktop places of icon themes, which not every Qt platform
  // (offscreen, a bare X server) lists by itself.
  QStringList paths = QIcon::themeSearchPaths();
  QStringList data = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  // These are the defaults of the freedesktop base directory specification for an unset or empty
  // variable.
  if (data.isEmpty()) data = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
  data.prepend(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  // Folders already listed keep their place and the others go to the end: with /usr/share/icons
  // present, a data list of /opt/share and /usr/share adds only /opt/share/icons.
  for (const QString& d : data)
    if (!paths.contains(d + QStringLiteral("/icons"))) paths << d + QStringLiteral("/icons");
  QIcon::setThemeSearchPaths(paths);
  // hicolor is the fallback theme of the freedesktop specification, so it counts here as no theme
  // chosen; any other theme is kept.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
    QIcon::setThemeName(QStringLiteral("Adwaita"));
}

void useDesktopEntry() {
  QGuiApplication::setDesktopFileName(QStringLiteral("org.vartu.Vartu"));
  // The lookup goes through the theme search paths, so icons in the folders useIconTheme adds are
  // found only after it has run. A null icon leaves the window icon as it was.
  const QIcon icon = QIcon::fromTheme(QStringLiteral("org.vartu.Vartu"));
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

// The names programa, informe, destinos and vista in the fixed text are also what guideAnchor
// returns; renaming one here alone would leave the guide unable to scroll to it.
QString guideHtml(const std::vector<VartuEntry>& entries) {
  QString h = QStringLiteral(
      "<h1>Informes de Mantenimiento</h1>"
      "<h2><a name=\"programa\"></a>El programa</h2>"
      "<p>Este programa saca los informes del mantenimiento de los equipos de la compañía: tablas de "
      "referencia, catálogo de equipos, mantenimiento preventivo, unidades operativas e históricos, "
      "accidentes y combustibles, y reparaciones externas. Lee la base de datos que indica "
      "<i>Archivo &gt; Configuración…</i> (o <i>Archivo &gt; Abrir base de datos…</i>); la barra de estado "
      "dice siempre qué base de datos, usuario y compañía están en uso.</p>"
      "<h2><a name=\"informe\"></a>Cómo sacar un informe</h2>"
      "<ol><li>Elija el informe en los menús. Las entradas con «…» abren primero una ventana de "
      "parámetros; las demás sacan el informe directamente.</li>"
      "<li>Elija el destino del informe (ver <a href=\"#destinos\">Destinos</a>).</li>"
      "<li>La ventana de progreso muestra el avance; <b>Cancel</b> detiene el informe.</li>"
      "<li>La <a href=\"#vista\">vista previa</a> se abre con la primera página y recibe las demás "
      "mientras el informe sigue; al terminar, con las páginas numeradas, se imprime desde ella.</li></ol>"
      "<p>Cada informe corre por su cuenta: puede sacar otro mientras el primero trabaja.</p>"
      "<h2><a name=\"ventanas\"></a>Ventanas de parámetros</h2>"
      "<p>Escriba los criterios y pulse el botón del informe que quiere; la ventana queda abierta para "
      "otro informe hasta que pulse <b>Salir</b> o la cierre. El botón <b>C</b> junto a una fecha abre "
      "el calendario; el botón <b>...</b> junto a un código abre la lista para elegirlo (en la lista, "
      "las flechas mueven la fila elegida mientras escribe en la búsqueda, e Intro la toma). Un código "
      "que no existe abre la lista por sí mismo. Intro pulsa el botón principal (en una lista "
      "desplegable, la abre y, abierta, toma la opción resaltada), Escape cierra la "
      "ventana. Alt y la letra subrayada de un botón o casilla lo pulsa; la de una etiqueta lleva al "
      "campo que nombra; Alt+C abre el calendario de la fecha en uso. Alt+F11 muestra la ficha de referencia de la ventana; Alt+F12 define la seguridad de "
      "sus controles, a quien tenga derecho.</p>"
      "<h2><a name=\"destinos\"></a>Destinos</h2><ul>"
      "<li><b>Impresora</b>: las páginas van a la impresora elegida desde la vista previa.</li>"
      "<li><b>Disco</b>: «Imprimir…» en la vista previa escribe el archivo de impresión (PDF) con el "
      "nombre indicado.</li>"
      "<li><b>Archivo</b>: un archivo de texto <i>nombre</i>.syt, una línea por registro, cada campo "
      "seguido de una coma.</li>"
      "<li><b>MetaFile</b>: una imagen por página (<i>nombre</i>001.wmf, …) y su lista "
      "<i>nombre</i>.wsy.</li>"
      "<li><b>Email</b>: lo mismo que MetaFile, enviado por correo a los destinatarios de la "
      "configuración.</li></ul>"
      "<h2><a name=\"salidas\"></a>Dónde quedan los archivos</h2>"
      "<p>El diálogo de destino propone para cada informe un nombre propio: el nombre del informe y la "
      "fecha, en la carpeta de salida de la configuración (si no se indica ninguna, la carpeta "
      "<i>Vartu</i> dentro de sus documentos). Si los archivos de ese nombre ya existen, el programa "
      "pregunta antes de reemplazarlos.</p>"
      "<h2><a name=\"vista\"></a>La vista previa</h2>"
      "<p>Las páginas se recorren seguidas con la rueda del ratón, Av Pág y Re Pág; Inicio y Fin van a "
      "la primera y a la última. Ctrl+rueda, Ctrl++ y Ctrl+- cambian el tamaño; los botones ajustan al "
      "ancho o a la página entera, y muestran una página o dos enfrentadas. Ctrl+P imprime; Escape o "
      "Ctrl+W cierra la vista. Mientras el informe sigue, la vista cuenta las páginas hechas "
      "(«142 de …»), <b>Cancelar</b> lo detiene e imprimir espera a que termine.</p>");
  h += QStringLiteral("<h2>Las ventanas de parámetros, una a una</h2>");
  for (const VartuEntry& w : entries) {
    // Reports get no part of their own; guideAnchor sends them to the common chapter on reports.
    if (!listed(w) || isReport(w)) continue;
    const std::string code = bare(w.name);
    // Passing both texts to one arg call fills them in a single pass, so a "%1" inside a title
    // stays as it is. The anchor is the bare name in lower case, just as guideAnchor forms it.
    h += QStringLiteral("<h3><a name=\"%1\"></a>%2</h3>").arg(q(host::lowerText(code)), q(w.title).trimmed().toHtmlEscaped());
    const auto& guides = windowGuides();
    const auto guide = std::find_if(guides.begin(), guides.end(), [&](const WindowGuide& g) { return code == g.entry; });
    if (guide != guides.end()) {
      // The purpose, like the meanings below, goes in as HTML and must be valid markup; terms,
      // titles and groups are plain text and get escaped.
      h += QString::fromUtf8(guide->purpose);
      h += QStringLiteral("<dl>");
      for (const GuideTerm& t : guide->terms)
        h += QStringLiteral("<dt><b>%1</b></dt><dd>%2</dd>").arg(QString::fromUtf8(t.term).toHtmlEscaped(),
                                                                  QString::fromUtf8(t.meaning));
      h += QStringLiteral("</dl>");
    }
    h += QStringLiteral("<p>Menú <i>%1</i>, ventana %2; lo común a todas, en "
                        "<a href=\"#ventanas\">Ventanas de parámetros</a>.</p>")
             .arg(q(w.group ? w.group : "").toHtmlEscaped(), q(code));
  }
  return h;
}

// The two fixed names are compared exactly, before any change of case. Other names are put in
// upper case and must equal an entry's full name, prefix included: "VARTU:RPTTCO" is a report and
// gives "informe". No match gives the chapter on the program.
QString guideAnchor(const std::vector<VartuEntry>& entries, const std::string& window) {
  if (window == "preview") return QStringLiteral("vista");
  if (window == "O_GETDEV") return QStringLiteral("destinos");
  const std::string name = upper(window);
  for (const VartuEntry& e : entries)
    if (name == e.name) return isReport(e) ? QStringLiteral("informe") : q(host::lowerText(bare(e.name)));
  return QStringLiteral("programa");
}

QWidget* showGuide(const QString& anchor) {
  if (!g_guide) {
    auto* d = new QDialog(nullptr, Qt::Window);
    d->setObjectName(QStringLiteral("guide"));
    d->setWindowTitle(QStringLiteral("Guía de uso - Vartu"));
    // Closing destroys the dialog and clears g_guide, so the next request builds the page again
    // from the current entries.
    d->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(d);
    auto* text = new GuideText(d);
    text->setObjectName(QStringLiteral("guideText"));
    std::vector<VartuEntry> entries;
    {
      // Held only for the copy, so building the page does not keep other threads waiting.
      std::lock_guard l(g_lock);
      entries = g_entries;
    }
    text->setHtml(guideHtml(entries));
    layout->addWidget(text, 1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, d);
    // Set by hand, so the button is in Spanish even when no Qt catalogue was loaded.
    box->button(QDialogButtonBox::Close)->setText(QStringLiteral("&Cerrar"));
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::close);
    layout->addWidget(box);
    d->resize(720, 620);
    g_guide = d;
  }
  // Found by object name, since the dialog may come from an earlier call; the name must match the
  // one given at creation.
  auto* text = g_guide->findChild<QTextBrowser*>(QStringLiteral("guideText"));
  g_guide->setProperty("anchor", anchor);
  g_guide->show();
  g_guide->raise();
  g_guide->activateWindow();
  // The part's heading at the top of the view, once the view has its size
  // (and again after the window manager gave the window its own).
  text->scrollToAnchor(anchor);
  // With the text widget as its context, the delayed call is dropped if the guide is destroyed
  // before it runs.
  QTimer::singleShot(0, text, [text, anchor] { text->scrollToAnchor(anchor); });
  return g_guide;
}

// Call it on the GUI thread, and not from a handler of the guide itself: an open guide is deleted
// on the spot. With none open the pointer is null and the delete does nothing.
void setGuideEntries(std::vector<VartuEntry> entries) {
  {
    std::lock_guard l(g_lock);
    g_entries = std::move(entries);
  }
  // An open guide describes the entries in use, not the ones it was made for.
  delete g_guide.data();
}

// Ignores the case of the name asked for and answers the trimmed title in UTF-8, or an empty
// string when no entry of that name has a title.
std::string entryTitle(const std::string& procedure) {
  std::string name = procedure;
  // toupper is undefined for negative values, which a plain char can hold for non-ASCII bytes;
  // hence the cast to unsigned char first.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::lock_guard l(g_lock);
  for (const VartuEntry& e : g_entries)
    if (e.name && name == e.name && e.title) return QString::fromUtf8(e.title).trimmed().toStdString();
  return {};
}

void showGuideFor(const std::string& window) {
  std::vector<VartuEntry> entries;
  {
    // The lock must be released before showGuide, which takes it again to build a new guide:
    // std::mutex is not recursive, and the thread would block on itself.
    std::lock_guard l(g_lock);
    entries = g_entries;
  }
  showGuide(guideAnchor(entries, window));
}

}  // namespace vartu::desk
