// The player on a QPainter, for the desktop preview. From the same page
// files the print file is written by pdf_writer.cpp and its pages, and the
// page pictures are drawn by cairo_render.cpp.
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "dib_p.h"
#include "qfont_p.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/text.h"
#include "wmf_p.h"

namespace vartu::page {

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
          const QImage img = wmf::decodeDib(page.images[image]);
          if (!img.isNull()) painter.drawImage(QRectF(op.x * k, op.y * k, op.w * k, op.h * k), img);
        }
        ++image;
        break;
    }
  }
  painter.restore();
}

}  // namespace vartu::page
