#pragma once
// A host for module tests: a small database in a temporary folder, the
// reference host's services with their journal, the headless toolkit with a
// script, and the preview written as a text dump.
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "borrowed.h"
#include "pg_server.h"
#include "vartu/host/context.h"
#include "vartu/host/host_services.h"
#include "vartu/host/session.h"
#include "vartu/host/sqlite_library.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/headless.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/process.h"
#include "vartu/runtime/preview.h"
#include "vartu/runtime/printer.h"

extern "C" void VARTU_INIT(void*, void*);
extern "C" void VARTU_KILL();

namespace vartu::test {

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream f(path);
  std::string l;
  while (std::getline(f, l)) lines.push_back(l);
  return lines;
}

// `n` fuels "00", "01" … costing 1000.25, 1001.25 …, as SQL for a Host.
inline std::string fuelRows(int n) {
  std::string sql;
  for (int i = 0; i < n; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "%02d", i);
    sql += "INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES ('" + std::string(code) + "','Combustible " + code +
           "'," + std::to_string(1000 + i) + ".25);";
  }
  return sql;
}

// Messages are collected instead of shown; a question takes the script's
// next "message" answer, or its default when none is left.
class RecordingMessages : public MessageSink {
 public:
  unsigned message(const std::string& text, const std::string& caption, Icon, unsigned buttons,
                   unsigned defaultButton) override {
    std::lock_guard l(m);
    shown.push_back(caption + ": " + text);
    if (buttons == Button::Ok || !script) return defaultButton;
    std::optional<ScriptLine> a = script->nextAnswer("message");
    if (!a || a->args.empty()) return defaultButton;
    const std::string& w = a->args[0];
    return w == "yes" ? Button::Yes : w == "no" ? Button::No : w == "ok" ? Button::Ok
         : w == "cancel" ? Button::Cancel : defaultButton;
  }
  std::mutex m;
  std::vector<std::string> shown;
  Script* script = nullptr;
};

// The preview keeps a dump of the pages it was shown and prints on demand.
class RecordingPreview : public PreviewHandler {
 public:
  bool show(const PreviewRequest& r) override {
    std::lock_guard l(m);
    ++shown;
    maximized = r.maximize;
    incomplete = r.incomplete;
    pages = r.pages.size();
    dump.clear();
    int n = 0;
    for (const std::string& p : r.pages) dump += page::dump(page::readWmf(p), ++n);
    return print;
  }
  std::mutex m;
  int shown = 0;
  size_t pages = 0;
  bool maximized = false;
  bool incomplete = false;
  bool print = false;
  std::string dump;
};

// Plays the script like the headless toolkit and keeps what each window
// showed when it opened.
class RecordingToolkit : public HeadlessToolkit {
 public:
  using HeadlessToolkit::HeadlessToolkit;
  void opened(WindowModel& w) override {
    std::lock_guard l(m);
    windows.push_back({w.title, w.controls()});
  }
  void changed(WindowModel& w) override {
    std::lock_guard l(m);
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
      if (it->title == w.title) {
        it->controls = w.controls();
        it->focus = w.focus;
        break;
      }
  }
  struct Shown {
    std::string title;
    std::vector<WindowControl> controls;
    int focus = 0;
  };
  const WindowControl* shownControl(const std::string& name) {
    std::lock_guard l(m);
    if (windows.empty()) return nullptr;
    for (auto& c : windows.back().controls)
      if (c.name == name) return &c;
    return nullptr;
  }
  std::mutex m;
  std::vector<Shown> windows;
};

// Presses Cancel once the progress window has shown its first tick, so
// the run stops part-way with pages made.
class CancelAfterFirstTick : public RecordingToolkit {
 public:
  using RecordingToolkit::RecordingToolkit;
  void changed(WindowModel& w) override {
    if (w.timer() > 0) ++ticks;
    RecordingToolkit::changed(w);
  }
  std::optional<WindowEvent> waitUser(WindowModel& w, std::chrono::steady_clock::time_point deadline) override {
    if (w.timer() > 0 && ticks > 0 && !pressed) {
      pressed = true;
      return WindowEvent{EventCode::Accepted, w.control("?Progress:Cancel")->feq, 0, {}};
    }
    return RecordingToolkit::waitUser(w, deadline);
  }
  std::atomic<int> ticks{0};
  bool pressed = false;
};

class Host {
 public:
  // On Backend::Postgres the same rows are loaded into a fresh server database.
  explicit Host(const std::string& setupSql = {}, Backend backend = Backend::Sqlite) {
    path = dir.path().toStdString();
    std::string db = path + "/test.sqlite";
    // Written through the data library, as the demo and the server import write.
    data = std::make_shared<host::SqliteLibrary>(db, host::SqliteLibrary::Opening::Create);
    try {
      data->createSchema();
      data->runScript(
          "INSERT INTO SEG_ACCESO (USUARIO, APLICACION, PROCESO, A_ADI, A_MOD, A_BOR, A_VERONLY) "
          "VALUES ('ADMIN','MANT','*',1,1,1,1);"
          "INSERT INTO EMP (COMPANIA, NOMBRE) VALUES ('01','Constructora Andina S.A.');");
      if (!setupSql.empty()) data->runScript(setupSql);
    } catch (const host::DataError& e) {
      throw std::runtime_error("fixture: " + e.fileError);
    }
    if (backend == Backend::Postgres) server = openBackend(backend, db, serverDatabase);
    std::shared_ptr<host::SqlDatabase> used = server ? server : data;
    toolkit = std::make_shared<RecordingToolkit>(&script);
    messages.script = &script;
    // The harness outlives every call it makes (call() joins), so the
    // session may hold its own members without owning them.
    session = std::make_unique<host::Session>(host::SessionAdapters{toolkit, borrowed(messages), borrowed(preview)});
    journalPath = path + "/journal.txt";
    session->openJournal(journalPath);
    journal = session->journal();
    services = std::make_shared<host::HostServices>(used, &script, journal, mail,
                                                    host::HostDefaults{"Archivo", base()});
    session->use(used, services);
    Printer::instance().setPrintToFile(false, "");
    Printer::instance().setDevice("");
    host::globalRequest() = 0;
    // What an earlier test left in the destination's variables goes.
    CTX::LOGO.set("");
    CTX::SLCFONT.set(0);
    CTX::LANDSCAPE.set(0);
    session->seed({"ADMIN", "MANT", "ADM", ""});
  }

  std::string base() const { return path + "/salida"; }
  std::vector<std::string> journalLines() const { return readLines(journal->writing()); }
  bool journalHas(const std::string& line) const {
    for (auto& l : journalLines())
      if (l == line) return true;
    return false;
  }

  // Calls an entry point as the host does, on a thread of its own; answers
  // the thread's GlobalResponse.
  int call(void (*entry)()) {
    int response = -1;
    std::thread t([&] {
      entry();
      response = host::globalResponse();
    });
    t.join();
    return response;
  }

  QTemporaryDir dir;
  std::string path;
  std::shared_ptr<host::SqliteLibrary> data;
  std::unique_ptr<PgDatabase> serverDatabase;
  std::shared_ptr<host::SqlDatabase> server;  // in use instead of `data` when set
  Script script;
  std::shared_ptr<host::Journal> journal;
  std::string journalPath;
  host::MailSettings mail;
  std::shared_ptr<host::HostServices> services;
  std::shared_ptr<RecordingToolkit> toolkit;
  RecordingMessages messages;
  RecordingPreview preview;
  std::unique_ptr<host::Session> session;  // last: taken out first
};

}  // namespace vartu::test
