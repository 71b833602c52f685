// A page bundle opened on its own (a .wsy file from the file manager):
// the preview over its pages, printing from there.
#include <QApplication>

#include <algorithm>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "vartu/desk/desk.h"
#include "vartu/desk/help.h"
#include "vartu/desk/messages.h"
#include "vartu/desk/preview.h"
#include "vartu/host/session.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/file_failure.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/value.h"
#include "vartu/runtime/preview.h"
#include "vartu/runtime/printer.h"

namespace vartu::desk {

// Reads the manifest into full page paths, in the order it lists them. An empty file and one whose
// first line does not start with "#REPORT" fail with the same error; a manifest without page lines
// gives an empty list and no error.
std::vector<std::string> bundlePages(const std::string& manifest) {
  std::ifstream in(manifest);
  if (!in) throw std::runtime_error(fileFailure(FileAction::Read, manifest) + ": " + systemReason(errno));
  std::string line;
  if (!std::getline(in, line) || line.rfind("#REPORT", 0) != 0)
    throw std::runtime_error(manifest + " no es una lista de páginas de un informe");
  // The pages are written beside their manifest, under its base name; the
  // manifest names them as the run was given them, from its own folder.
  const std::filesystem::path folder = std::filesystem::path(manifest).parent_path();
  std::vector<std::string> pages;
  while (std::getline(in, line)) {
    line = rtrim(line);
    if (line.empty()) continue;
    // Only the file name of each line counts: with the manifest at /docs/ventas.wsy, the line
    // out/ventas1.pag becomes /docs/ventas1.pag, so a bundle can be moved as a whole.
    pages.push_back((folder / std::filesystem::path(line).filename()).string());
  }
  return pages;
}

// argc comes by reference because QApplication keeps that reference for as long as it lives.
int runBundlePreview(int& argc, char** argv, const std::string& manifest) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vartu"));
  installSpanish(app);
  useIconTheme();
  useDesktopEntry();
  host::Session session({nullptr, std::make_shared<DeskMessages>(), nullptr});
  int rc = 0;
  try {
    PreviewRequest r;
    r.pages = bundlePages(manifest);
    // The callback holds its own copy of the pages, and it ends the event loop whether the user
    // printed or not.
    auto* w = new PreviewWindow(r, [&app, pages = r.pages](std::optional<PrintRequest> chosen) {
      if (chosen && !pages.empty()) {
        // The clamp needs at least one page, hence the check above. Of 5 pages, a request for 3 to
        // 9 prints 3, 4 and 5; one for 4 to 2 prints page 4 alone.
        const int from = std::clamp(chosen->from, 1, static_cast<int>(pages.size()));
        const int to = std::clamp(chosen->to, from, static_cast<int>(pages.size()));
        try {
          Printer::instance().print(std::vector<std::string>(pages.begin() + (from - 1), pages.begin() + to));
        } catch (const std::exception& e) {
          vartu::messages()->message(std::string("No se pudo imprimir el informe: ") + e.what(), "Imprimir",
                                    Icon::Hand, Button::Ok, Button::Ok);
        }
      }
      app.quit();
    });
    w->setWindowTitle(QString::fromStdString(std::filesystem::path(manifest).filename().string()));
    w->showMaximized();
    rc = app.exec();
  } catch (const std::exception& e) {
    // The application is declared outside the try block, so a manifest that cannot be read can
    // still be reported in a message box.
    vartu::messages()->message(e.what(), "Vartu", Icon::Hand, Button::Ok, Button::Ok);
    rc = 1;
  }
  return rc;
}

}  // namespace vartu::desk
