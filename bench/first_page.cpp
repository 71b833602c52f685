// Time from a report's start to its first page on the desktop's preview,
// and to the end of the run, with the desktop's own toolkit and preview on
// the offscreen platform. The readings by date (RPTUOMFECH, every date,
// by date and equipment) to "Archivo", as bench/run-rptuomfech.sh runs it.
//
//   QT_QPA_PLATFORM=offscreen bench_first_page DB [ROUNDS]
//
// DB is a demo database (`vartu demo-db DB --scale 3000000`).
#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "vartu/desk/messages.h"
#include "vartu/desk/preview.h"
#include "vartu/desk/qt_toolkit.h"
#include "vartu/host/context.h"
#include "vartu/host/database.h"
#include "vartu/host/host_services.h"
#include "vartu/host/session.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/ini.h"
#include "vartu/vartu.h"

extern "C" const VartuEntry* vartu_entry_table(size_t* count);

namespace {

using namespace vartu;

const VartuEntry* entry(const char* name) {
  size_t n = 0;
  const VartuEntry* t = vartu_entry_table(&n);
  for (size_t i = 0; i < n; ++i)
    if (std::string(t[i].name) == name) return &t[i];
  return nullptr;
}

desk::PreviewWindow* preview() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == QLatin1String("preview"))
      if (auto* p = dynamic_cast<desk::PreviewWindow*>(w)) return p;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: bench_first_page BASE [RONDAS]\n");
    return 2;
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string db = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::filesystem::path work = std::filesystem::temp_directory_path() / "vartu-bench-first-page";
  std::filesystem::create_directories(work);
  const std::string base = (work / "salida").string();

  auto toolkit = std::make_shared<desk::QtToolkit>();
  host::Session session({toolkit, std::make_shared<desk::DeskMessages>(), std::make_shared<desk::DeskPreview>()});
  std::shared_ptr<host::SqlDatabase> data = host::openDatabase(db);
  session.use(data, std::make_shared<host::HostServices>(data, nullptr, nullptr, host::MailSettings{},
                                                         host::HostDefaults{"Archivo", base}));
  session.seed({});
  ErrorClass errors;
  errors.Init(&threadErrorStatus());
  INIClass ini;
  ini.Init((work / "Vartu.INI").string());
  reinterpret_cast<void (*)(void*, void*)>(entry("VARTU:INIT")->function)(&errors, &ini);
  const VartuEntry* report = entry("VARTU:RPTUOMFECH");

  std::printf("%-6s %12s %12s %8s\n", "round", "first_page_s", "run_s", "pages");
  for (int round = 1; round <= rounds; ++round) {
    CTX::DESTINO.set("Archivo");
    CTX::TMPFILE.set(base);
    host::assignVariable("GLO:FECHA_D", "1900-01-01");
    host::assignVariable("GLO:FECHA_H", "2999-12-31");
    host::assignVariable("GLO:ORDEN", "UOM:F_REPORTE,UOM:NRO_MAQUINA");
    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> done{false};
    std::thread worker([&] {
      reinterpret_cast<void (*)()>(report->function)();
      done = true;
    });
    // Page 1 is on screen once the preview is up and has drawn it.
    double first = -1, end = -1;
    int pages = 0;
    while (!done) {
      QApplication::processEvents(QEventLoop::AllEvents, 1);
      desk::PreviewWindow* pv = preview();
      if (first < 0 && pv && pv->pageCount() > 0 && !pv->pageImage().isNull()) {
        pv->repaint();
        first = clock.nsecsElapsed() / 1e9;
      }
      if (pv && !pv->running()) {
        end = clock.nsecsElapsed() / 1e9;
        pages = pv->pageCount();
        pv->close();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    worker.join();
    std::printf("%-6d %12.3f %12.3f %8d\n", round, first, end, pages);
    std::fflush(stdout);
  }
  reinterpret_cast<void (*)()>(entry("VARTU:KILL")->function)();
  std::filesystem::remove_all(work);
  return 0;
}
