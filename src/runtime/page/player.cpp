// The one WMF player: preview, print file and PNGs are all drawn from the
// page files through play().
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "qfont_p.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/text.h"
#include "wmf_p.h"

namespace vartu::page {

namespace {

constexpr int kPdfDpi = 1200;

// A DIB as stored in a metafile, decoded by Qt's BMP reader once it has the
// file header a .bmp file would have.
QImage decodeDib(const std::vector<unsigned char>& dib) {
  if (dib.size() < 40) return {};
  const std::string head(dib.begin(), dib.begin() + 40);
  const uint32_t headerSize = wmf::u32at(head, 0);
  const uint16_t bits = wmf::u16at(head, 14);
  const uint32_t compression = wmf::u32at(head, 16);
  uint32_t colors = wmf::u32at(head, 32);
  if (colors == 0 && bits <= 8) colors = 1u << bits;
  uint32_t offset = 14 + headerSize + colors * 4;
  if (compression == 3 && headerSize == 40) offset += 12;  // BI_BITFIELDS masks
  QByteArray file;
  file.reserve(qsizetype(14 + dib.size()));
  const uint32_t size = uint32_t(14 + dib.size());
  file.append("BM", 2);
  for (int i = 0; i < 4; ++i) file.append(char((size >> (8 * i)) & 0xFF));
  file.append(4, '\0');
  for (int i = 0; i < 4; ++i) file.append(char((offset >> (8 * i)) & 0xFF));
  file.append(reinterpret_cast<const char*>(dib.data()), qsizetype(dib.size()));
  return QImage::fromData(file, "BMP");
}

QPageLayout layoutOf(const Page& page) {
  const double w = page.width / double(wmf::UnitsPerInch), h = page.height / double(wmf::UnitsPerInch);
  const bool landscape = w > h;
  const QPageSize size(landscape ? QSizeF(h, w) : QSizeF(w, h), QPageSize::Inch, QString(),
                       QPageSize::ExactMatch);
  return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0));
}

// Passes the PDF through to `out`, holding back its first bytes to set the
// document's creation date from SOURCE_DATE_EPOCH, so that two runs on the
// same data give the same file. QPdfWriter writes the info dictionary at the
// start and never seeks.
class ReproducibleHead : public QIODevice {
 public:
  explicit ReproducibleHead(QIODevice& out) : out_(out) { open(QIODevice::WriteOnly); }
  bool isSequential() const override { return true; }
  bool finish() {
    if (!passed_) release();
    return ok_;
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 len) override {
    if (passed_) {
      ok_ = ok_ && out_.write(data, len) == len;
    } else {
      head_.append(data, len);
      if (head_.size() >= kHead) release();
    }
    return ok_ ? len : -1;
  }

 private:
  static constexpr qsizetype kHead = 4096;
  void release() {
    passed_ = true;
    bool set = false;
    const qint64 epoch = qEnvironmentVariableIntValue("SOURCE_DATE_EPOCH", &set);
    const QByteArray key = "/CreationDate (D:";
    const qsizetype at = head_.indexOf(key);
    if (set && at >= 0 && head_.size() >= at + key.size() + 14) {
      // The same local time digits QPdfWriter writes for "now".
      const QByteArray digits = QDateTime::fromSecsSinceEpoch(epoch)
                                    .toString(QStringLiteral("yyyyMMddHHmmss"))
                                    .toLatin1();
      if (digits.size() == 14) head_.replace(at + key.size(), 14, digits);
    }
    ok_ = out_.write(head_) == head_.size();
    head_.clear();
  }
  QIODevice& out_;
  QByteArray head_;
  bool passed_ = false, ok_ = true;
};

// Qt's own texts are in English and say "Unknown error" when a flush fails;
// the errno that the failed call left tells the reason.
IoError cannotWrite(const std::string& path, const QString& why, FileAction action = FileAction::Write) {
  const int err = errno;
  return IoError(fileFailure(action, path) + ": " + (err ? systemReason(err, action) : why.toStdString()));
}

}  // namespace

void play(const Page& page, QPainter& painter, double dpi) {
  text::requireApplication();
  painter.save();
  const double k = dpi / wmf::UnitsPerInch;
  const double deviceDpi = painter.device() ? painter.device()->logicalDpiY() : dpi;
  size_t image = 0;
  for (const Op& op : page.ops) {
    switch (op.kind) {
      case Op::Text: {
        QFont f = detail::qfont(op.font);
        // An em of size/72 inch at `dpi`, whatever the device's own resolution.
        f.setPointSizeF(std::max(op.font.size, 1) * dpi / deviceDpi);
        painter.setFont(f);
        painter.setPen(QColor(QRgb(op.font.color)));
        const QFontMetricsF fm(f, painter.device());
        painter.drawText(QPointF(op.x * k, op.y * k + fm.ascent()), QString::fromStdString(op.text));
        break;
      }
      case Op::Line:
        painter.setPen(QPen(Qt::black, std::max(1.0, wmf::PenWidth * k)));
        painter.drawLine(QPointF(op.x * k, op.y * k), QPointF((op.x + op.w) * k, (op.y + op.h) * k));
        break;
      case Op::Image:
        if (image < page.images.size()) {
          const QImage img = decodeDib(page.images[image]);
          if (!img.isNull()) painter.drawImage(QRectF(op.x * k, op.y * k, op.w * k, op.h * k), img);
        }
        ++image;
        break;
    }
  }
  painter.restore();
}

void renderPdf(const std::vector<std::string>& pages, const std::string& out, int copies) {
  text::requireApplication();
  if (pages.empty()) return;
  copies = std::max(copies, 1);
  QSaveFile file(QString::fromStdString(out));
  if (!file.open(QIODevice::WriteOnly)) throw cannotWrite(out, file.errorString(), FileAction::Create);
  ReproducibleHead pdf(file);
  {
    QPdfWriter writer(&pdf);
    writer.setResolution(kPdfDpi);
    writer.setCreator(QStringLiteral("vartu"));
    // Pages are read one at a time, copy after copy, so memory stays flat
    // however long the report is.
    Page page = readWmf(pages.front());
    writer.setPageLayout(layoutOf(page));
    QPainter painter;
    if (!painter.begin(&writer)) throw cannotWrite(out, QStringLiteral("no se pudo iniciar el PDF"));
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    for (int copy = 0; copy < copies; ++copy) {
      for (size_t i = 0; i < pages.size(); ++i) {
        if (copy > 0 || i > 0) {
          page = readWmf(pages[i]);
          writer.setPageLayout(layoutOf(page));
          writer.newPage();
        }
        play(page, painter, kPdfDpi);
      }
    }
    painter.end();
  }
  if (!pdf.finish() || !file.commit()) throw cannotWrite(out, file.errorString());
}

void renderPng(const std::vector<std::string>& pages, const std::string& dir, int dpi) {
  text::requireApplication();
  if (!QDir().mkpath(QString::fromStdString(dir)))
    throw IoError(fileFailureNow(FileAction::CreateFolder, dir));
  for (size_t i = 0; i < pages.size(); ++i) {
    const Page page = readWmf(pages[i]);
    QImage img(std::max(1, int(std::lround(page.width * double(dpi) / wmf::UnitsPerInch))),
               std::max(1, int(std::lround(page.height * double(dpi) / wmf::UnitsPerInch))),
               QImage::Format_RGB32);
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    img.fill(Qt::white);
    {
      QPainter painter(&img);
      painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                             QPainter::SmoothPixmapTransform);
      play(page, painter, dpi);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    char name[32];
    std::snprintf(name, sizeof name, "/page-%03zu.png", i + 1);
    wmf::writeAtomically(dir + name, png.toStdString());
  }
}

}  // namespace vartu::page
