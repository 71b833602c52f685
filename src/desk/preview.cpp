#include "vartu/desk/preview.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

#include "vartu/desk/dialogs.h"
#include "vartu/desk/gui.h"
#include "vartu/desk/messages.h"
#include "vartu/desk/qt_toolkit.h"
#include "vartu/runtime/page.h"

namespace vartu::desk {

namespace {
const int kZooms[] = {0, 50, 75, 100, 150, 200};
}

PreviewWindow::PreviewWindow(const PreviewRequest& r, PrinterList printers, std::function<void(bool)> done)
    : QWidget(nullptr, Qt::Window), pages_(r.pages), printers_(std::move(printers)), done_(std::move(done)) {
  setObjectName(QStringLiteral("preview"));
  setWindowTitle(QString::fromStdString("Vista Previa" + (r.procedure.empty() ? "" : " - " + r.procedure) +
                                        (r.incomplete ? std::string(" (") + PreviewRequest::kIncomplete + ")" : "")));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto button = [&](const char* text, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromUtf8(name));
    b->setAutoDefault(false);
    bar->addWidget(b);
    return b;
  };
  connect(button("|<", "first"), &QPushButton::clicked, this, [this] { setPage(1); });
  connect(button("<", "prev"), &QPushButton::clicked, this, [this] { setPage(page_ - 1); });
  pageBox_ = new QSpinBox(this);
  pageBox_->setObjectName(QStringLiteral("page"));
  pageBox_->setRange(1, std::max(1, pageCount()));
  bar->addWidget(new QLabel(QStringLiteral("Página"), this));
  bar->addWidget(pageBox_);
  ofPages_ = new QLabel(QStringLiteral("de %1").arg(pageCount()), this);
  bar->addWidget(ofPages_);
  connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) { setPage(v); });
  connect(button(">", "next"), &QPushButton::clicked, this, [this] { setPage(page_ + 1); });
  connect(button(">|", "last"), &QPushButton::clicked, this, [this] { setPage(pageCount()); });
  zoomBox_ = new QComboBox(this);
  zoomBox_->setObjectName(QStringLiteral("zoom"));
  for (int z : kZooms) zoomBox_->addItem(z == 0 ? QStringLiteral("Ancho de página") : QStringLiteral("%1%").arg(z), z);
  zoomBox_->setEnabled(r.allowZoom);
  bar->addWidget(new QLabel(QStringLiteral("Zoom"), this));
  bar->addWidget(zoomBox_);
  connect(zoomBox_, &QComboBox::activated, this, [this](int i) { setZoom(zoomBox_->itemData(i).toInt()); });
  bar->addStretch(1);
  connect(button("Imprimir...", "print"), &QPushButton::clicked, this, [this] { print(); });
  connect(button("Cerrar", "close"), &QPushButton::clicked, this, [this] { finish(false); });
  layout->addLayout(bar);
  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll_->setBackgroundRole(QPalette::Dark);
  view_ = new QLabel;
  view_->setObjectName(QStringLiteral("pageView"));
  view_->setAlignment(Qt::AlignCenter);
  scroll_->setWidget(view_);
  layout->addWidget(scroll_, 1);
  resize(900, 700);
  zoom_ = r.zoom;
  if (int i = zoomBox_->findData(zoom_); i >= 0) zoomBox_->setCurrentIndex(i);
  render();
}

PreviewWindow::~PreviewWindow() {
  // Closed with the application: the report still gets its answer.
  if (!finished_ && done_) done_(false);
}

void PreviewWindow::setPage(int n) {
  n = std::clamp(n, 1, std::max(1, pageCount()));
  if (n == page_ && !image_.isNull()) return;
  page_ = n;
  pageBox_->blockSignals(true);
  pageBox_->setValue(n);
  pageBox_->blockSignals(false);
  render();
}

void PreviewWindow::setZoom(int percent) {
  zoom_ = std::max(0, percent);
  if (int i = zoomBox_->findData(zoom_); i >= 0) zoomBox_->setCurrentIndex(i);
  render();
}

void PreviewWindow::render() {
  if (pages_.empty()) {
    view_->setText(QStringLiteral("El informe no tiene páginas."));
    image_ = {};
    return;
  }
  const std::string& file = pages_[static_cast<size_t>(page_ - 1)];
  try {
    page::Page p = page::readWmf(file);
    double dpi = 96.0 * (zoom_ > 0 ? zoom_ : 100) / 100.0;
    if (zoom_ == 0 && p.width > 0) {
      int room = scroll_->viewport()->width() - 24;
      dpi = std::clamp(room * 1000.0 / p.width, 20.0, 400.0);
    }
    QImage img(std::max(1, static_cast<int>(p.width * dpi / 1000)), std::max(1, static_cast<int>(p.height * dpi / 1000)),
               QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    page::play(p, painter, dpi);
    painter.end();
    image_ = img;
    view_->setPixmap(QPixmap::fromImage(img));
    view_->resize(img.size());
  } catch (const std::exception& e) {
    image_ = {};
    view_->setPixmap({});
    view_->setText(QString::fromStdString("No se pudo leer la página " + std::to_string(page_) + ": " + e.what()));
    view_->adjustSize();
  }
}

void PreviewWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (zoom_ == 0) render();
}

void PreviewWindow::print() {
  PrinterState state = Printer::instance().state();
  // Under "Disco" the report has sent printing to the print file already.
  if (state.toFile) return finish(true);
  std::vector<std::string> list = printers_ ? printers_() : systemPrinters();
  if (list.empty()) {
    tellUser(this, "Imprimir",
             "No hay ninguna impresora instalada en el sistema.\n"
             "Instale una impresora o elija el destino \"Disco\" para obtener el informe en un archivo.");
    return;
  }
  printDialog(this, list, {state.device, state.copies}, [this](std::optional<PrintChoice> c) {
    if (!c) return;
    Printer::instance().setDevice(c->printer);
    Printer::instance().setCopies(c->copies);
    finish(true);
  });
}

void PreviewWindow::finish(bool print) {
  if (finished_) return;
  finished_ = true;
  if (done_) done_(print);
  hide();
  deleteLater();
}

void PreviewWindow::closeEvent(QCloseEvent* e) {
  e->accept();
  finish(false);
}

bool DeskPreview::show(const PreviewRequest& r) {
  PrinterList list = printers;
  const std::thread::id caller = std::this_thread::get_id();
  return awaitGui<bool>([&r, list, caller](std::function<void(bool)> done) {
    // The run has ended: its progress window, at 100% with nothing left to
    // cancel, would only hide the report.
    if (QtToolkit* t = QtToolkit::instance(); t && !r.procedure.empty()) t->hideWindows(caller, r.procedure);
    auto* w = new PreviewWindow(r, list, std::move(done));
    if (r.maximize) w->showMaximized();
    else w->show();
  });
}

}  // namespace vartu::desk
