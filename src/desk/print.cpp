#include "vartu/desk/print.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "vartu/runtime/page.h"

namespace vartu::desk {

namespace {

// The paper of the run's pages (they share it), in the orientation its
// size says.
QPageLayout paperOf(const std::vector<std::string>& pages) {
  page::PageSize s{8500, 11000};
  for (const std::string& p : pages) {
    try {
      page::PageSize here = page::readPageSize(p);
      if (here.width > 0 && here.height > 0) {
        s = here;
        break;
      }
    } catch (const std::exception&) {
    }
  }
  const bool landscape = s.width > s.height;
  const double w = std::min(s.width, s.height) / 1000.0, h = std::max(s.width, s.height) / 1000.0;
  return QPageLayout(QPageSize(QSizeF(w, h), QPageSize::Inch), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0));
}

// What CUPS answered the job Qt just handed it (the last request of this
// thread): nothing when it took the job, else why not, in the user's words
// with CUPS's own text after them.
std::string cupsRefusal(const std::string& printer) {
  const ipp_status_t status = cupsLastError();
  if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) return {};
  std::string why;
  switch (status) {
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS: why = "la impresora " + printer + " no acepta trabajos ahora"; break;
    case IPP_STATUS_ERROR_NOT_FOUND: why = "la impresora " + printer + " ya no está en el sistema de impresión"; break;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED: why = "no tiene permiso para imprimir en " + printer; break;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_INTERNAL: why = "no se pudo hablar con el sistema de impresión (CUPS)"; break;
    default: why = "la impresora " + printer + " no aceptó el trabajo"; break;
  }
  const char* said = cupsLastErrorString();
  std::string text = said ? said : "";
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  if (!text.empty()) why += " [" + text + "]";
  return why;
}

// The process's umask as the kernel reports it (reading it with umask()
// would change it for a moment under the other threads).
std::optional<unsigned> processUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
  return std::nullopt;
}

}  // namespace

std::string printPages(QPrinter& printer, const std::vector<std::string>& pages, int from, int to, QWidget* parent) {
  if (pages.empty()) return {};
  from = std::clamp(from, 1, static_cast<int>(pages.size()));
  to = std::clamp(to, from, static_cast<int>(pages.size()));
  printer.setFullPage(true);  // the pages place their texts from the paper's corner
  printer.setPageLayout(paperOf(pages));
  // A printer that makes no copies of its own gets each copy drawn, collated.
  const int copies = std::max(1, printer.copyCount());
  const int drawn = printer.supportsMultipleCopies() ? 1 : copies;
  if (drawn > 1) printer.setCopyCount(1);
  // A file is written beside its name and takes it only once whole.
  const QString target = printer.outputFileName();
  const bool file = !target.isEmpty();
  const std::string where = (file ? target : printer.printerName()).toStdString();
  QTemporaryFile part;
  if (file) {
    part.setFileTemplate(target + QStringLiteral(".XXXXXX"));
    if (!part.open()) return "no se puede escribir el archivo " + where;
    part.close();
    printer.setOutputFileName(part.fileName());
  }
  auto failed = [&](std::string why) {
    if (file) printer.setOutputFileName(target);
    return why;
  };
  QPainter painter;
  if (!painter.begin(&printer))
    return failed(file ? "no se puede escribir el archivo " + where : "la impresora " + where + " no acepta el trabajo");
  const int total = (to - from + 1) * drawn;
  QProgressDialog progress(QStringLiteral("Imprimiendo…"), QStringLiteral("Cancelar"), 0, total, parent);
  progress.setObjectName(QStringLiteral("printing"));
  progress.setWindowTitle(QStringLiteral("Imprimir"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  const double dpi = printer.resolution();
  int done = 0;
  for (int copy = 0; copy < drawn; ++copy)
    for (int n = from; n <= to; ++n) {
      if (done > 0 && !printer.newPage()) {
        painter.end();
        return failed(file ? "no se pudo escribir el archivo " + where
                           : "la impresora " + where + " dejó de aceptar páginas");
      }
      try {
        page::play(page::readWmf(pages[static_cast<size_t>(n - 1)]), painter, dpi);
      } catch (const std::exception& e) {
        printer.abort();
        painter.end();
        return failed("no se pudo leer la página " + std::to_string(n) + ": " + e.what());
      }
      progress.setValue(++done);
      progress.setLabelText(QStringLiteral("Imprimiendo la página %1 de %2…").arg(done).arg(total));
      QCoreApplication::processEvents();
      if (progress.wasCanceled()) {
        printer.abort();
        painter.end();
        return failed("se canceló la impresión");
      }
    }
  if (!painter.end() || printer.printerState() == QPrinter::Error)
    return failed(file ? "no se pudo terminar el archivo " + where : "la impresora " + where + " no pudo terminar el trabajo");
  // A queue's job goes to CUPS as the painter ends; a refusal (a queue that
  // takes no jobs, one removed meanwhile) is not Qt's to tell.
  if (!file && printer.outputFormat() == QPrinter::NativeFormat)
    if (std::string why = cupsRefusal(where); !why.empty()) return why;
  if (file) {
    printer.setOutputFileName(target);
    std::error_code ec;
    // The temporary file is the user's alone (0600); the print file is
    // opened as any new file is, for whom the user's umask lets read it.
    if (std::optional<unsigned> mask = processUmask())
      std::filesystem::permissions(part.fileName().toStdString(),
                                   static_cast<std::filesystem::perms>(0666u & ~*mask), ec);
    std::filesystem::rename(part.fileName().toStdString(), where, ec);
    if (ec) return "no se pudo escribir el archivo " + where + ": " + ec.message();
    part.setAutoRemove(false);
  }
  return {};
}

}  // namespace vartu::desk
