#include "vartu/desk/preview.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPainter>
#include <QScrollBar>
#include <QShortcutEvent>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <filesystem>
#include <thread>

#include "vartu/desk/desk.h"
#include "vartu/desk/dialogs.h"
#include "vartu/desk/gui.h"
#include "vartu/desk/help.h"
#include "vartu/desk/messages.h"
#include "vartu/desk/print.h"
#include "vartu/desk/qt_toolkit.h"
#include "vartu/host/context.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/preview.h"
#include "vartu/runtime/printer.h"
#include "vartu/runtime/errors.h"

namespace vartu::desk {

namespace {

const int kZooms[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};
constexpr int kGap = 12;      // pixels around and between pages
constexpr size_t kCached = 12;  // pages kept drawn: those in view and a few more
// An Escape this soon after the preview came was meant for the window it
// took over from (the progress window the user was cancelling).
constexpr qint64 kEscapeGraceMs = 600;

// SP_CustomBase stands for "no fallback" here. The icon may then be null, and the toolbar shows
// the command's text instead.
QIcon themed(QWidget* w, const char* name, QStyle::StandardPixmap fallback = QStyle::SP_CustomBase) {
  QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
  if (icon.isNull() && fallback != QStyle::SP_CustomBase) icon = w->style()->standardIcon(fallback);
  return icon;
}

// A sheet with arrows to its sides (fit the width) or to its corners (fit
// the whole page), for themes that have no such icon.
QIcon fitIcon(bool width) {
  QPixmap pm(24, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x2e, 0x34, 0x36), 1.5));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(7.5, 4.5, 9, 15));
  p.setPen(QPen(QColor(0x1c, 0x71, 0xd8), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (width) {
    for (int side : {-1, 1}) {
      const double x = 12 + side * 10;
      p.drawLine(QPointF(12 + side * 6, 12), QPointF(x, 12));
      p.drawLine(QPointF(x, 12), QPointF(x - side * 3, 9));
      p.drawLine(QPointF(x, 12), QPointF(x - side * 3, 15));
    }
  } else {
    for (QPointF c : {QPointF(3, 2), QPointF(21, 2), QPointF(3, 22), QPointF(21, 22)}) {
      const double dx = c.x() < 12 ? 3 : -3, dy = c.y() < 12 ? 3 : -3;
      p.drawLine(c, c + QPointF(dx, 0));
      p.drawLine(c, c + QPointF(0, dy));
    }
  }
  p.end();
  return QIcon(pm);
}

// Fitting the width and the whole page, drawn alike: from the theme when
// it has both, else both drawn here (Adwaita has only the second, which
// stood faint beside the first and looked switched off).
QIcon fitIconOf(bool width) {
  const bool themed = QIcon::hasThemeIcon(QStringLiteral("zoom-fit-width")) &&
                      QIcon::hasThemeIcon(QStringLiteral("zoom-fit-best"));
  return themed ? QIcon::fromTheme(width ? QStringLiteral("zoom-fit-width") : QStringLiteral("zoom-fit-best"))
                : fitIcon(width);
}

// The icon, and for its disabled state the same faded to a third: the
// theme's grey icons hardly change when Qt greys them, so a move that
// leads nowhere looked like one that leads on.
QIcon clearlyOff(const QIcon& icon) {
  if (icon.isNull()) return icon;
  QIcon out;
  for (int size : {16, 22, 24, 32, 48}) {
    const QPixmap on = icon.pixmap(QSize(size, size), QIcon::Normal);
    if (on.isNull()) continue;
    QPixmap off(on.size());
    off.setDevicePixelRatio(on.devicePixelRatio());
    off.fill(Qt::transparent);
    QPainter p(&off);
    p.setOpacity(0.3);
    p.drawPixmap(0, 0, on);
    p.end();
    out.addPixmap(on, QIcon::Normal);
    out.addPixmap(off, QIcon::Disabled);
  }
  return out;
}

QString previewKey(const char* name) { return QStringLiteral("preview/") + QLatin1String(name); }

}  // namespace

// The pages one under the other (two by two when facing), drawn only as they
// come into view, at the scale the window's zoom gives.
class PageStrip : public QAbstractScrollArea {
 public:
  explicit PageStrip(PreviewWindow* owner) : QAbstractScrollArea(owner), owner_(owner) {
    setObjectName(QStringLiteral("pageView"));
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
    findPaper();
  }

  // Pages of one run share their paper; the first that can be read says its size.
  void findPaper() {
    for (int n = 1; n <= owner_->pageCount(); ++n) {
      try {
        std::optional<page::PageSize> s = owner_->readPage<page::PageSize>(n, page::readPageSize);
        if (!s) return;  // the pages are held: the finished ones will say
        if (s->width > 0 && s->height > 0) {
          paper_ = QSize(s->width, s->height);
          paperKnown_ = true;
          return;
        }
      } catch (const std::exception&) {
      }
    }
  }
  // The pages changed in place (numbered when their run ended): what was
  // drawn of them goes.
  void forget() {
    cache_.clear();
    if (!paperKnown_) findPaper();
  }

  // Pixels per inch the pages are drawn at.
  double dpi() const {
    // Paper is measured in thousandths of an inch. With one column and a viewport of 900 by 700,
    // the room left by the gaps is 876 by 676; paper of 8500 by 11000 then gives 876 * 1000 / 8500
    // = 103 dpi to fit the width and 676 * 1000 / 11000 = 61 dpi to fit the page.
    const int cols = columns();
    const QSize room = viewport()->size() - QSize(kGap * (cols + 1), 2 * kGap);
    const double fitWidth = room.width() * 1000.0 / (cols * paper_.width());
    const double fitPage = std::min(fitWidth, room.height() * 1000.0 / paper_.height());
    double d = owner_->zoom_ == PreviewWindow::kFitWidth  ? fitWidth
               : owner_->zoom_ == PreviewWindow::kFitPage ? fitPage
                                                          : 96.0 * owner_->zoom_ / 100.0;
    // Bounds the size of the images and keeps the scale positive in a tiny window. A zoom of 800
    // asks for 768 dpi, is held to 600, and percent() then says 625.
    return std::clamp(d, 8.0, 600.0);
  }
  int percent() const { return static_cast<int>(std::lround(dpi() * 100.0 / 96.0)); }
  QSize pagePixels() const {
    const double d = dpi();
    // At 96 dpi, paper of 8500 by 11000 becomes 816 by 1056 pixels. The minimum of 1 keeps the
    // image from being empty.
    return {std::max(1, static_cast<int>(paper_.width() * d / 1000)), std::max(1, static_cast<int>(paper_.height() * d / 1000))};
  }
  int columns() const { return owner_->facing_ ? 2 : 1; }
  // Rounds up, so five facing pages take three rows, and no pages take none.
  int rows() const { return (owner_->pageCount() + columns() - 1) / columns(); }
  int rowHeight() const { return pagePixels().height() + kGap; }
  int contentWidth() const { return columns() * pagePixels().width() + (columns() + 1) * kGap; }

  // Must run after any change of zoom, columns or viewport size, and before showTop, because the
  // scroll bar cuts a value to the range it has at that moment.
  void relayout() {
    const int h = rows() * rowHeight() + kGap;
    verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
    // A page step is three gaps short of the view, so a strip of the old view stays visible after
    // Page Down.
    verticalScrollBar()->setPageStep(std::max(1, viewport()->height() - 3 * kGap));
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth() - viewport()->width()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    viewport()->update();
    owner_->showPosition();
  }

  // The page whose row holds the upper part of the view.
  int current() const {
    // Without pages there are no rows, and the clamp below would get an upper limit under its
    // lower one.
    if (owner_->pageCount() == 0) return 1;
    // The probe lies a third of the way down the view, but no deeper than half a row, or small
    // pages near the top would be skipped. With rows of 1068 pixels and a view 700 high it is 233
    // down, so page 2 becomes current at a scroll value of 841.
    const int y = verticalScrollBar()->value() + std::min(viewport()->height() / 3, rowHeight() / 2);
    const int row = std::clamp((y - kGap / 2) / rowHeight(), 0, rows() - 1);
    // For facing pages this is the left page of the row, so the result is always odd there.
    return row * columns() + 1;
  }
  void showTop(int n) {
    const int row = (n - 1) / columns();
    // Both pages of a facing row lead to the same place: pages 3 and 4 give row 1.
    verticalScrollBar()->setValue(row * rowHeight());
    // Needed even if the scroll value is unchanged, since the bar then signals nothing and
    // scrollContentsBy is not called.
    viewport()->update();
    owner_->showPosition();
  }

  // The page drawn at the current scale; null, with the reason, when it cannot be read.
  const QImage& image(int n, QString* error = nullptr) {
    const double d = dpi();
    for (auto it = cache_.begin(); it != cache_.end(); ++it)
      if (it->page == n && it->dpi == d) {
        cache_.splice(cache_.begin(), cache_, it);
        if (error) *error = cache_.front().error;
        return cache_.front().image;
      }
    Drawn drawn{n, d, {}, {}};
    try {
      std::optional<page::Page> p = owner_->readPage<page::Page>(n, page::readWmf);
      if (!p) {
        // Being numbered as its run ends: drawn once that is done.
        held_ = {n, d, {}, QStringLiteral("Numerando las páginas…")};
        if (error) *error = held_.error;
        return held_.image;
      }
      if (!paperKnown_) findPaper();
      QImage img(pagePixels(), QImage::Format_RGB32);
      img.fill(Qt::white);
      QPainter painter(&img);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::TextAntialiasing);
      page::play(*p, painter, d);
      painter.end();
      drawn.image = img;
    } catch (const std::exception& e) {
      drawn.error = QStringLiteral("No se pudo leer la página %1: %2").arg(n).arg(QString::fromStdString(e.what()));
    }
    cache_.push_front(std::move(drawn));
    if (cache_.size() > kCached) cache_.pop_back();
    if (error) *error = cache_.front().error;
    return cache_.front().image;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(viewport());
    const int n = owner_->pageCount();
    if (n == 0) return;
    const QSize size = pagePixels();
    const int top = verticalScrollBar()->value();
    // A negative offset moves narrow content to the middle: content 840 wide in a view of 1000
    // gives -80, so the first page starts at x = 12 + 80 = 92.
    const int left = contentWidth() < viewport()->width() ? -(viewport()->width() - contentWidth()) / 2
                                                          : horizontalScrollBar()->value();
    // Only rows that touch the view are visited, so pages elsewhere are not read. With rows of
    // 1068 pixels, a scroll value of 500 and a view 700 high, these are rows 0 and 1.
    const int first = std::max(0, (top - kGap) / rowHeight());
    const int last = std::min(rows() - 1, (top + viewport()->height()) / rowHeight());
    for (int row = first; row <= last; ++row)
      for (int c = 0; c < columns(); ++c) {
        const int page = row * columns() + c + 1;
        // With an odd page count the last facing row has no right page.
        if (page > n) break;
        QRect at(kGap + c * (size.width() + kGap) - left, kGap + row * rowHeight() - top, size.width(), size.height());
        p.fillRect(at.translated(3, 3), QColor(0, 0, 0, 60));  // a shadow under the sheet
        QString error;
        const QImage& img = image(page, &error);
        // A null image means the page failed; its reason is written on a blank sheet, so the other
        // pages keep their places.
        if (img.isNull()) {
          p.fillRect(at, Qt::white);
          p.setPen(Qt::darkRed);
          p.drawText(at.adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, error);
        } else {
          p.drawImage(at.topLeft(), img);
        }
      }
  }
  void resizeEvent(QResizeEvent* e) override {
    // The page under the view's top stays there when the scale changes.
    const int page = current();
    QAbstractScrollArea::resizeEvent(e);
    relayout();
    // Only a fitted zoom changes the scale with the window. Under a fixed one the scroll value is
    // left where the user had it.
    if (owner_->zoom_ <= 0) showTop(page);
  }
  void scrollContentsBy(int, int) override {
    // The distances are not needed, since paintEvent places the pages from the scroll bars'
    // values.
    viewport()->update();
    owner_->showPosition();
  }
  void wheelEvent(QWheelEvent* e) override {
    if (e->modifiers() & Qt::ControlModifier) {
      // Ctrl with the wheel would bypass the disabled zoom commands, so the permission is tested
      // here as well.
      if (!owner_->allowZoom_) return e->ignore();
      if (e->angleDelta().y() > 0) owner_->zoomIn();
      else if (e->angleDelta().y() < 0) owner_->zoomOut();
      return e->accept();
    }
    QAbstractScrollArea::wheelEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Home) return owner_->setPage(1);
    if (e->key() == Qt::Key_End) return owner_->setPage(owner_->pageCount());
    QAbstractScrollArea::keyPressEvent(e);
  }

 private:
  struct Drawn {
    int page;
    double dpi;
    QImage image;
    QString error;
  };
  PreviewWindow* owner_;
  QSize paper_{8500, 11000};
  bool paperKnown_ = false;
  std::list<Drawn> cache_;
  Drawn held_;  // what a page being numbered shows
};

PreviewWindow::PreviewWindow(const PreviewRequest& r,
                             std::function<void(std::optional<PrintRequest>)> done, std::shared_ptr<LivePages> live)
    : QWidget(nullptr, Qt::Window),
      pages_(live ? std::vector<std::string>{} : r.pages),
      live_(std::move(live)),
      liveCount_(live_ ? live_->written.load() : 0),
      done_(std::move(done)),
      allowZoom_(r.allowZoom) {
  setObjectName(QStringLiteral("preview"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("toolbar"));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Every command has a text: shown beside its icon where it matters, in
  // place of an icon the theme does not have, and as its tooltip.
  auto command = [&](const char* name, const QString& text, const QString& tip, QIcon icon,
                     QList<QKeySequence> keys = {}) {
    auto* a = new QAction(clearlyOff(icon), text, this);
    a->setObjectName(QString::fromLatin1(name));
    QString shown = tip;
    if (!keys.isEmpty()) {
      a->setShortcuts(keys);
      a->setShortcutContext(Qt::WindowShortcut);
      shown += QStringLiteral(" (%1)").arg(keys.first().toString(QKeySequence::NativeText));
    }
    a->setToolTip(shown);
    addAction(a);
    bar->addAction(a);
    return a;
  };
  strip_ = new PageStrip(this);
  connect(command("first", QStringLiteral("Primera"), QStringLiteral("Primera página"),
                  themed(this, "go-first", QStyle::SP_MediaSkipBackward), {QKeySequence(Qt::CTRL | Qt::Key_Home)}),
          &QAction::triggered, this, [this] { setPage(1); });
  connect(command("prev", QStringLiteral("Anterior"), QStringLiteral("Página anterior"),
                  themed(this, "go-previous", QStyle::SP_ArrowBack)),
          &QAction::triggered, this, [this] { setPage(page() - (facing_ ? 2 : 1)); });
  pageBox_ = new QSpinBox(this);
  pageBox_->setObjectName(QStringLiteral("page"));
  pageBox_->setRange(1, std::max(1, pageCount()));
  pageBox_->setToolTip(QStringLiteral("Ir a la página"));
  pageBox_->setKeyboardTracking(false);
  bar->addWidget(pageBox_);
  ofPages_ = new QLabel(live_ ? QStringLiteral(" de … ") : QStringLiteral(" de %1 ").arg(pageCount()), this);
  bar->addWidget(ofPages_);
  connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) { setPage(v); });
  connect(command("next", QStringLiteral("Siguiente"), QStringLiteral("Página siguiente"),
                  themed(this, "go-next", QStyle::SP_ArrowForward)),
          &QAction::triggered, this, [this] { setPage(page() + (facing_ ? 2 : 1)); });
  connect(command("last", QStringLiteral("Última"), QStringLiteral("Última página"),
                  themed(this, "go-last", QStyle::SP_MediaSkipForward), {QKeySequence(Qt::CTRL | Qt::Key_End)}),
          &QAction::triggered, this, [this] { setPage(pageCount()); });
  bar->addSeparator();
  QAction* out = command("zoomOut", QStringLiteral("Reducir"), QStringLiteral("Reducir"), themed(this, "zoom-out"),
                         {QKeySequence::ZoomOut});
  connect(out, &QAction::triggered, this, [this] { zoomOut(); });
  zoomBox_ = new QComboBox(this);
  zoomBox_->setObjectName(QStringLiteral("zoom"));
  zoomBox_->setToolTip(QStringLiteral("Tamaño de las páginas"));
  zoomBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  zoomBox_->addItem(QStringLiteral("Ancho"), kFitWidth);
  zoomBox_->addItem(QStringLiteral("Página entera"), kFitPage);
  for (int z : kZooms) zoomBox_->addItem(QStringLiteral("%1%").arg(z), z);
  bar->addWidget(zoomBox_);
  connect(zoomBox_, &QComboBox::activated, this, [this](int i) { setZoom(zoomBox_->itemData(i).toInt()); });
  QAction* in = command("zoomIn", QStringLiteral("Ampliar"), QStringLiteral("Ampliar"), themed(this, "zoom-in"),
                        {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  connect(in, &QAction::triggered, this, [this] { zoomIn(); });
  QAction* fitWidth = command("fitWidth", QStringLiteral("Ancho"), QStringLiteral("Ajustar al ancho de la ventana"),
                              fitIconOf(true));
  connect(fitWidth, &QAction::triggered, this, [this] { setZoom(kFitWidth); });
  QAction* fitPage = command("fitPage", QStringLiteral("Página"), QStringLiteral("Página entera en la ventana"),
                             fitIconOf(false));
  connect(fitPage, &QAction::triggered, this, [this] { setZoom(kFitPage); });
  for (QAction* a : {out, in, fitWidth, fitPage}) a->setEnabled(allowZoom_);
  zoomBox_->setEnabled(allowZoom_);
  bar->addSeparator();
  QAction* single = command("single", QStringLiteral("Una"), QStringLiteral("Una página"), themed(this, "view-paged"));
  QAction* facing = command("facing", QStringLiteral("Dos"), QStringLiteral("Páginas enfrentadas"), themed(this, "view-dual"));
  single->setCheckable(true);
  facing->setCheckable(true);
  single->setChecked(true);
  QAction* facingAction = facing;
  auto* layoutGroup = new QActionGroup(this);
  layoutGroup->addAction(single);
  layoutGroup->addAction(facing);
  connect(single, &QAction::triggered, this, [this] { setFacing(false); });
  connect(facing, &QAction::triggered, this, [this] { setFacing(true); });
  auto* spacer = new QWidget(this);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  bar->addWidget(spacer);
  QAction* printAction = command("print", QStringLiteral("&Imprimir…"), QStringLiteral("Imprimir"),
                                 themed(this, "document-print"), {QKeySequence::Print});
  connect(printAction, &QAction::triggered, this, [this] { print(); });
  printAction_ = printAction;
  // While the run goes on it can be cancelled from here too, whichever
  // window is in front; the pages are printed once they are numbered.
  cancelAction_ = command("cancelRun", QStringLiteral("&Cancelar"), QStringLiteral("Cancelar el informe"),
                          themed(this, "process-stop", QStyle::SP_BrowserStop));
  connect(cancelAction_, &QAction::triggered, this, [this] {
    if (!live_) return;
    cancelAction_->setEnabled(false);
    live_->cancel();
  });
  cancelAction_->setVisible(live_ != nullptr);
  printAction->setEnabled(!live_);
  QAction* closeAction = command("close", QStringLiteral("&Cerrar"), QStringLiteral("Cerrar la vista previa"),
                                 themed(this, "window-close", QStyle::SP_DialogCloseButton),
                                 {QKeySequence(Qt::Key_Escape), QKeySequence::Close});
  connect(closeAction, &QAction::triggered, this, [this] { finish(std::nullopt); });
  closeAction_ = closeAction;
  closeAction->installEventFilter(this);
  for (QAction* a : {printAction, cancelAction_, closeAction})
    if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a))) b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [] { showGuideFor("preview"); });
  layout->addWidget(bar);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("pageMessage"));
  message_->setContentsMargins(8, 4, 8, 4);
  message_->setWordWrap(true);
  describe(r);
  layout->addWidget(message_);
  if (live_) {
    liveTimer_ = new QTimer(this);
    connect(liveTimer_, &QTimer::timeout, this, [this] { grow(); });
    liveTimer_->start(100);
  }
  layout->addWidget(strip_, 1);
  resize(900, 700);
  // The place, size, zoom and one or two pages are the user's, as the last
  // preview was left; the first time, whether it opens maximised is the
  // report's.
  QVariant geometry, zoom, twoPages;
  if (!settingsFile().empty()) {
    QSettings ini(QString::fromStdString(settingsFile()), QSettings::IniFormat);
    geometry = ini.value(QStringLiteral("geometry/preview"));
    zoom = ini.value(previewKey("zoom"));
    twoPages = ini.value(previewKey("facing"));
  }
  if (geometry.isValid() && restoreGeometry(geometry.toByteArray())) remembered_ = true;
  else setWindowState(r.maximize ? windowState() | Qt::WindowMaximized : windowState() & ~Qt::WindowMaximized);
  zoom_ = allowZoom_ || r.zoom != 0 ? r.zoom : kFitWidth;
  // A report that sets its own zoom keeps it; otherwise the user's last.
  if (allowZoom_ && r.zoom == 0 && zoom.isValid()) zoom_ = std::clamp(zoom.toInt(), kFitPage, 800);
  if (twoPages.toBool()) {
    facing_ = true;
    facingAction->setChecked(true);
  }
  if (int i = zoomBox_->findData(zoom_); i >= 0) zoomBox_->setCurrentIndex(i);
  strip_->relayout();
  strip_->setFocus();
}

void PreviewWindow::describe(const PreviewRequest& r) {
  // Named by the report's title where the menus know it, else by its procedure.
  const std::string title = entryTitle(r.procedure);
  const std::string named = !title.empty() ? title : r.procedure;
  setWindowTitle(QString::fromStdString("Vista previa" + (named.empty() ? "" : " — " + named) +
                                        (r.incomplete ? std::string(" (") + PreviewRequest::kIncomplete + ")" : "")));
  message_->setStyleSheet({});
  if (live_) {
    message_->setText(
        QStringLiteral("%1 de … páginas: el informe sigue generándose; se numeran al terminar.").arg(liveCount_));
  } else if (r.incomplete) {
    message_->setText(QStringLiteral("Informe incompleto: se canceló o falló antes de terminar; "
                                     "solo están las páginas hechas hasta entonces."));
    message_->setStyleSheet(QStringLiteral("QLabel { background: #fce94f; color: #000; font-weight: bold; }"));
  } else if (pages_.empty()) {
    message_->setText(QStringLiteral("El informe no tiene páginas."));
  } else {
    message_->clear();
  }
  message_->setVisible(!message_->text().isEmpty());
}

void PreviewWindow::grow() {
  if (!live_) return;
  const int n = live_->written.load();
  if (n == liveCount_) return;
  liveCount_ = n;
  pageBox_->setRange(1, std::max(1, n));
  message_->setText(
      QStringLiteral("%1 de … páginas: el informe sigue generándose; se numeran al terminar.").arg(liveCount_));
  strip_->relayout();
}

void PreviewWindow::complete(const PreviewRequest& r, std::function<void(std::optional<PrintRequest>)> done) {
  const int at = page();
  live_.reset();
  if (liveTimer_) liveTimer_->stop();
  pages_ = r.pages;
  done_ = std::move(done);
  cancelAction_->setVisible(false);
  printAction_->setEnabled(true);
  pageBox_->setRange(1, std::max(1, pageCount()));
  ofPages_->setText(QStringLiteral(" de %1 ").arg(pageCount()));
  describe(r);
  strip_->forget();
  strip_->relayout();
  if (at > 1) strip_->showTop(std::min(at, std::max(1, pageCount())));
  // From here the preview takes the progress window's place: an Escape
  // this soon was meant for that window.
  shown_.start();
}

void PreviewWindow::abandon() {
  finished_ = true;
  done_ = nullptr;
  live_.reset();
  hide();
  deleteLater();
}

std::string PreviewWindow::pageFile(int n) const {
  return live_ ? live_->file(n) : pages_[static_cast<size_t>(n - 1)];
}

PreviewWindow::~PreviewWindow() {
  // Closed with the application: the report still gets its answer.
  if (!finished_ && done_) done_(std::nullopt);
}

int PreviewWindow::page() const { return strip_->current(); }

void PreviewWindow::setPage(int n) {
  // Takes any number: "previous" on page 1 asks for 0 and stays on 1. The inner maximum keeps the
  // limits in order when there are no pages.
  strip_->showTop(std::clamp(n, 1, std::max(1, pageCount())));
}

void PreviewWindow::showPosition() {
  if (!pageBox_) return;
  const int n = page();
  pageBox_->blockSignals(true);
  pageBox_->setValue(n);
  pageBox_->blockSignals(false);
  // The moves that lead nowhere from here are off, and look it.
  const bool back = n > 1, on = n + (facing_ ? 2 : 1) <= pageCount();
  for (auto [name, enabled] : {std::pair{"first", back}, {"prev", back}, {"next", on}, {"last", on}})
    if (auto* a = findChild<QAction*>(QLatin1String(name))) a->setEnabled(enabled);
  // A fitted zoom says the size it comes to.
  zoomBox_->setToolTip(QStringLiteral("Tamaño de las páginas: %1%").arg(strip_->percent()));
}

void PreviewWindow::setZoom(int percent) {
  // Read before zoom_ changes, since the same scroll value means another page once the rows have a
  // new height.
  const int page = this->page();
  // Zero and negative values are fits, and an unknown one counts as fit to width. Real percentages
  // are held to 10 through 800, so 5 becomes 10.
  zoom_ = percent <= 0 ? (percent == kFitPage ? kFitPage : kFitWidth) : std::clamp(percent, 10, 800);
  int i = zoomBox_->findData(zoom_);
  // A percentage not listed gets its own entry at the end, so the box can show it and later find
  // it again.
  if (i < 0) {
    zoomBox_->addItem(QStringLiteral("%1%").arg(zoom_), zoom_);
    i = zoomBox_->count() - 1;
  }
  zoomBox_->setCurrentIndex(i);
  strip_->relayout();
  strip_->showTop(page);
}

void PreviewWindow::zoomIn() {
  // Steps from the scale in effect, not from zoom_, so it works from a fitted zoom: at 107% the
  // next step is 125, and zoomOut goes to 100. Beyond the last step nothing happens.
  const int now = strip_->percent();
  for (int z : kZooms)
    if (z > now) return setZoom(z);
}

void PreviewWindow::zoomOut() {
  const int now = strip_->percent();
  for (auto it = std::rbegin(kZooms); it != std::rend(kZooms); ++it)
    if (*it < now) return setZoom(*it);
}

void PreviewWindow::setFacing(bool on) {
  const int page = this->page();
  facing_ = on;
  // Finds the action by the name the constructor gave it. setChecked does not emit triggered, so
  // this does not call setFacing again.
  if (auto* a = findChild<QAction*>(on ? QStringLiteral("facing") : QStringLiteral("single"))) a->setChecked(true);
  strip_->relayout();
  strip_->showTop(page);
}

QImage PreviewWindow::pageImage() const {
  if (pageCount() == 0) return {};
  return strip_->image(page());
}

QString PreviewWindow::message() const {
  if (pageCount() > 0) {
    QString error;
    strip_->image(page(), &error);
    if (!error.isEmpty()) return error;
  }
  return message_->text();
}

void PreviewWindow::print() {
  if (live_ || pages_.empty()) return;
  PrinterState state = Printer::instance().state();
  // Under "Disco" the report has sent printing to its print file already.
  if (state.toFile) return finish(PrintRequest{1, pageCount()});
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setDocName(windowTitle());
  printer->setCopyCount(std::max(1, state.copies));
  // The printer the run was sent to, else the system's default; with
  // neither, the dialog starts on the PDF file.
  const QString chosen = QString::fromStdString(state.device);
  if (!chosen.isEmpty() && QPrinterInfo::availablePrinterNames().contains(chosen)) printer->setPrinterName(chosen);
  if (printer->printerName().isEmpty()) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdfProposal.isEmpty() ? QString::fromStdString(defaultOutputFolder()) +
                                                           QStringLiteral("/informe.pdf")
                                                     : pdfProposal);
  }
  auto* dialog = new QPrintDialog(printer.get(), this);
  dialog->setObjectName(QStringLiteral("print"));
  dialog->setWindowTitle(QStringLiteral("Imprimir"));
  dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                     QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
  dialog->setMinMax(1, pageCount());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The pages are drawn once the dialog has gone, not inside its answer.
  connect(dialog, &QDialog::accepted, this, [this, printer] { QTimer::singleShot(0, this, [this, printer] { printOn(*printer); }); });
  dialog->open();
}

void PreviewWindow::printOn(QPrinter& printer) {
  int from = 1, to = pageCount();
  if (printer.printRange() == QPrinter::PageRange) from = printer.fromPage(), to = printer.toPage();
  const std::string why = printPages(printer, pages_, from, to, this);
  if (!why.empty()) {
    // The preview stays: the user can try another printer.
    tellUser(this, "Imprimir", "No se pudo imprimir el informe: " + why + ".", Icon::Hand);
    return;
  }
  if (!printer.outputFileName().isEmpty())
    tellUser(this, "Imprimir", "El archivo de impresión quedó en\n" + printer.outputFileName().toStdString(),
             Icon::Information);
  finish(std::nullopt);
}

void PreviewWindow::finish(std::optional<PrintRequest> print) {
  if (finished_) return;
  finished_ = true;
  if (live_ && closedWhileRunning) closedWhileRunning();
  if (!settingsFile().empty()) {
    QSettings ini(QString::fromStdString(settingsFile()), QSettings::IniFormat);
    ini.setValue(QStringLiteral("geometry/preview"), saveGeometry());
    if (allowZoom_) ini.setValue(previewKey("zoom"), zoom_);
    ini.setValue(previewKey("facing"), facing_);
  }
  if (done_) done_(print);
  hide();
  deleteLater();
}

void PreviewWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!shown_.isValid()) shown_.start();
}

void PreviewWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // A window manager may hand the keyboard to the pages as they come, even
  // after the progress window asked for it back: in their first moments it
  // goes back there, so that the Escape that cancels the run reaches it.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && live_ && keyboardOwner &&
      keyboardOwner->isVisible() && (!shown_.isValid() || shown_.elapsed() < kEscapeGraceMs)) {
    QPointer<QWidget> owner = keyboardOwner;
    QTimer::singleShot(0, owner, [owner] {
      owner->raise();
      owner->activateWindow();
    });
  }
}

bool PreviewWindow::eventFilter(QObject* o, QEvent* e) {
  if (o == closeAction_ && e->type() == QEvent::Shortcut &&
      static_cast<QShortcutEvent*>(e)->key() == QKeySequence(Qt::Key_Escape) &&
      (!shown_.isValid() || shown_.elapsed() < kEscapeGraceMs))
    return true;
  return QWidget::eventFilter(o, e);
}

void PreviewWindow::closeEvent(QCloseEvent* e) {
  e->accept();
  finish(std::nullopt);
}

namespace {

// The preview of a run that still goes on: opened on the GUI thread with
// the first page written; the run's threads only tell it what changed.
class DeskLivePreview : public LivePreview, public std::enable_shared_from_this<DeskLivePreview> {
 public:
  explicit DeskLivePreview(const LiveRequest& r)
      : pages_(std::make_shared<LivePages>()),
        request_(r),
          caller_(std::this_thread::get_id()),
        base_(CTX::TMPFILE.trimmed()) {
    pages_->file = r.pageFile;
    pages_->cancel = r.cancel;
  }

  void written(int pages) override {
    pages_->written.store(pages);
    if (pages > 0 && !posted_.exchange(true)) postToGui([self = shared_from_this()] { self->open(); });
  }
  void hold() override {
    std::lock_guard l(pages_->reading);
    pages_->held = true;
  }
  void drop() override {
    postToGui([self = shared_from_this()] {
      self->done_ = true;
      if (self->window_) self->window_->abandon();
    });
  }

  // GUI thread: the finished pages go to the window that shows the run, if
  // it is still open; answers whether the user closed it while the run went on.
  bool closedByUser() const { return closed_; }
  PreviewWindow* adopt() {
    done_ = true;
    return window_;
  }

 private:
  void open() {
    // A run that is over already shows its finished pages at once.
    if (done_) return;
    {
      std::lock_guard l(pages_->reading);
      if (pages_->held) return;
    }
    PreviewRequest r;
    r.maximize = request_.maximize;
    r.allowZoom = request_.allowZoom;
    r.zoom = request_.zoom;
    r.procedure = request_.procedure;
    auto* w = new PreviewWindow(r, {}, pages_);
    w->closedWhileRunning = [self = shared_from_this()] { self->closed_ = true; };
    if (!base_.empty()) w->pdfProposal = QString::fromStdString(base_ + ".pdf");
    window_ = w;
    // The run's progress window stays over the pages, with the keyboard,
    // until the run ends; the preview can cancel it too.
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    if (r.maximize && !w->remembered()) w->showMaximized();
    else w->show();
    // A window manager may give the new window the focus all the same:
    // the progress window takes it back, so that an Escape meant to
    // cancel the run does not close the pages instead.
    if (QtToolkit* t = QtToolkit::instance())
      if (QWidget* progress = t->topWindow(caller_)) {
        w->keyboardOwner = progress;
        progress->raise();
        progress->activateWindow();
      }
  }

  std::shared_ptr<LivePages> pages_;
  LiveRequest request_;
  std::thread::id caller_;
  std::string base_;
  std::atomic<bool> posted_{false};
  // GUI thread only:
  QPointer<PreviewWindow> window_;
  bool done_ = false;    // the finished pages were shown, or the run failed
  bool closed_ = false;  // the user closed the window while the run went on
};

}  // namespace

std::shared_ptr<LivePreview> DeskPreview::live(const LiveRequest& r) {
  return std::make_shared<DeskLivePreview>(r);
}

bool DeskPreview::show(const PreviewRequest& r) {
  const std::thread::id caller = std::this_thread::get_id();
  // The run's base, for a PDF the user prints to from the preview.
  const std::string base = CTX::TMPFILE.trimmed();
  auto live = std::dynamic_pointer_cast<DeskLivePreview>(r.live);
  auto choice = awaitGui<std::optional<PrintRequest>>([&r, caller, base, live](std::function<void(std::optional<PrintRequest>)> done) {
    // The run has ended: its progress window, at 100% with nothing left to
    // cancel, would only hide the report.
    if (QtToolkit* t = QtToolkit::instance(); t && !r.procedure.empty()) t->hideWindows(caller, r.procedure);
    if (live) {
      // Closed while the run went on: the user has seen what there was.
      if (live->closedByUser()) return done(std::nullopt);
      if (PreviewWindow* open = live->adopt()) {
        open->complete(r, std::move(done));
        open->setAttribute(Qt::WA_ShowWithoutActivating, false);
        open->raise();
        open->activateWindow();
        return;
      }
    }
    auto* w = new PreviewWindow(r, std::move(done));
    const bool maximize = r.maximize && !w->remembered();
    if (!base.empty()) w->pdfProposal = QString::fromStdString(base + ".pdf");
    if (maximize) w->showMaximized();
    else w->show();
  });
  if (!choice || r.pages.empty()) return false;
  // The pages are printed here, on the report's thread, so that the user
  // hears how it went: where the print file is, or why the printer refused.
  const int from = std::clamp(choice->from, 1, static_cast<int>(r.pages.size()));
  const int to = std::clamp(choice->to, from, static_cast<int>(r.pages.size()));
  std::vector<std::string> chosen(r.pages.begin() + (from - 1), r.pages.begin() + to);
  const PrinterState state = Printer::instance().state();
  try {
    Printer::instance().print(chosen);
    if (state.toFile) {
      std::error_code ec;
      std::string where = std::filesystem::absolute(state.fileName, ec).string();
      messages()->message("El archivo de impresión quedó en|" + (ec ? state.fileName : where), "Imprimir",
                         Icon::Information, Button::Ok, Button::Ok);
    }
  } catch (const std::exception& e) {
    messages()->message(std::string("No se pudo imprimir el informe: ") + e.what(), "Imprimir", Icon::Hand, Button::Ok,
                       Button::Ok);
  }
  return false;
}

}  // namespace vartu::desk
