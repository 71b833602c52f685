// vartu: the reference host. Runs any report or window of the module in
// batch, builds the demo database, prints the schema and lists the entry
// points.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "usage.h"
#include "subscriptions.h"
#include "vartu/desk/desk.h"
#include "vartu/host/context.h"
#include "vartu/host/demo.h"
#include "vartu/host/host_services.h"
#include "vartu/host/mail.h"
#include "vartu/host/schema.h"
#include "vartu/host/session.h"
#include "vartu/host/subscription_rules.h"
#include "vartu/host/database.h"
#include "vartu/host/postgres_library.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/entry.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/file_failure.h"
#include "vartu/runtime/headless.h"
#include "vartu/runtime/engine.h"
#include "vartu/runtime/ini.h"
#include "vartu/runtime/leftovers.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/process.h"
#include "vartu/runtime/preview.h"
#include "vartu/runtime/printer.h"

namespace {

using namespace vartu;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string exeDir() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : p.parent_path().string();
}

// Where the module is: beside the program in the build tree, under
// lib/vartu/ of the prefix once installed (the same relative way from the
// program's folder under any prefix).
std::string modulePath() {
  const std::string dir = exeDir();
  std::string beside = dir + "/libvartu.so";
  if (access(beside.c_str(), F_OK) == 0) return beside;
  return dir + "/" VARTU_MODULE_FROM_BIN "/libvartu.so";
}

// The module, loaded as the host loads it.
class Module {
 public:
  Module() {
    std::string path = modulePath();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("no se pudo cargar el módulo: ") + dlerror());
    auto fn = reinterpret_cast<VartuEntryTableFn>(dlsym(handle_, VARTU_ENTRY_TABLE_SYMBOL));
    if (!fn) throw std::runtime_error("el módulo no tiene tabla de entradas");
    size_t n = 0;
    const VartuEntry* t = fn(&n);
    entries_.assign(t, t + n);
    help_ = reinterpret_cast<VartuEntryHelpFn>(dlsym(handle_, VARTU_ENTRY_HELP_SYMBOL));
    variables_ = reinterpret_cast<VartuEntryVariablesFn>(dlsym(handle_, VARTU_ENTRY_VARIABLES_SYMBOL));
    functions_.variables = variables_;
    functions_.windowReports = reinterpret_cast<VartuWindowReportsFn>(dlsym(handle_, VARTU_WINDOW_REPORTS_SYMBOL));
    functions_.windowCriteria =
        reinterpret_cast<VartuWindowCriteriaFn>(dlsym(handle_, VARTU_WINDOW_CRITERIA_SYMBOL));
  }
  // What the entry reads and, for a window, its controls; "" when the
  // module has nothing to say of it.
  std::string help(const VartuEntry& e) const {
    const char* h = help_ ? help_(e.name) : nullptr;
    return h ? h : "";
  }
  // The variables the entry takes from its caller, as its help lists them.
  std::vector<std::string> variables(const VartuEntry& e) const {
    size_t n = 0;
    const char* const* names = variables_ ? variables_(e.name, &n) : nullptr;
    return names ? std::vector<std::string>(names, names + n) : std::vector<std::string>();
  }
  ~Module() {
    if (handle_) dlclose(handle_);
  }
  const std::vector<VartuEntry>& entries() const { return entries_; }
  // What the desktop's subscriptions ask of the module.
  const desk::ModuleFunctions& functions() const { return functions_; }
  const VartuEntry* find(std::string name) const {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.rfind("VARTU:", 0) != 0) name = "VARTU:" + name;
    for (const VartuEntry& e : entries_)
      if (name == e.name) return &e;
    return nullptr;
  }

 private:
  void* handle_ = nullptr;
  std::vector<VartuEntry> entries_;
  VartuEntryHelpFn help_ = nullptr;
  VartuEntryVariablesFn variables_ = nullptr;
  desk::ModuleFunctions functions_;
};

// Reports, windows and the one auxiliary procedure, told apart by the
// prefix of their names.
const char* kindOf(const VartuEntry& e) {
  switch (entryRole(e)) {
    case EntryRole::Module: return "módulo";
    case EntryRole::Report: return "informe";
    case EntryRole::Window: return "ventana";
    case EntryRole::Procedure: break;
  }
  return "procedimiento";
}

// Set once SIGINT or SIGTERM has come: the run's files are going, and what
// the run says about them vanishing (a page it can no longer write) is not
// news to the user, who asked for the end.
std::atomic<bool> g_ending{false};

// Batch messages: stderr, answered from the script when it has an answer.
class BatchMessages : public MessageSink {
 public:
  explicit BatchMessages(Script* s) : script_(s) {}
  unsigned message(const std::string& text, const std::string& caption, Icon, unsigned buttons,
                   unsigned defaultButton) override {
    if (g_ending) return defaultButton;
    std::string t = text;
    for (char& c : t)
      if (c == '|') c = '\n';
    std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", t.c_str());
    if (buttons == Button::Ok) return Button::Ok;
    std::optional<ScriptLine> a = script_ ? script_->nextAnswer("message") : std::nullopt;
    if (!a || a->args.empty()) return defaultButton;
    static const std::map<std::string, unsigned> names = {
        {"yes", Button::Yes}, {"no", Button::No}, {"ok", Button::Ok}, {"cancel", Button::Cancel}};
    auto it = names.find(a->args[0]);
    return it == names.end() ? defaultButton : it->second;
  }

 private:
  Script* script_;
};

// Batch runs show a report's progress on stderr when it is a terminal:
// the bar, the records read, the pages and the time so far, redrawn a few
// times a second at most.
class BatchToolkit : public HeadlessToolkit {
 public:
  explicit BatchToolkit(Script* s) : HeadlessToolkit(s), tty_(isatty(2) != 0) {}
  void opened(WindowModel& w) override {
    HeadlessToolkit::opened(w);
    if (!w.control("?Progress:Thermometer")) return;
    progress_ = {};
    start_ = std::chrono::steady_clock::now();
  }
  void progress(WindowModel&, const RunProgress& p) override { progress_ = p; }
  void changed(WindowModel& w) override {
    const WindowControl* bar = w.control("?Progress:Thermometer");
    if (!tty_ || !bar || g_ending) return;
    auto now = std::chrono::steady_clock::now();
    if (shown_ >= 0 && bar->progress == shown_ && now - drawn_ < std::chrono::milliseconds(250)) return;
    shown_ = bar->progress;
    drawn_ = now;
    const RunProgress& p = progress_;
    long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
    int filled = std::clamp(shown_, 0, 100) * 30 / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%  %ld registros  %d páginas  %ld:%02ld ", w.procedure.c_str(),
                 std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(30 - filled), '.').c_str(), shown_, p.records, p.pages,
                 seconds / 60, seconds % 60);
  }
  void closed(WindowModel& w) override {
    if (tty_ && shown_ >= 0 && w.control("?Progress:Thermometer")) std::fputc('\n', stderr);
    if (w.control("?Progress:Thermometer")) shown_ = -1;
  }

 private:
  bool tty_;
  int shown_ = -1;
  RunProgress progress_;  // told by the run before each change
  std::chrono::steady_clock::time_point start_, drawn_;
};

// Whether the destination prints to the print file: "Disco" as written.
bool printsToFile() { return CTX::DESTINO.trimmed() == "Disco"; }

// What the headless preview does with the pages. Without a policy given it
// prints under "Disco" (the print file is what the run was asked for) and
// closes otherwise.
class BatchPreview : public PreviewHandler {
 public:
  explicit BatchPreview(std::string policy) : policy_(std::move(policy)) {}
  bool show(const PreviewRequest& r) override {
    if (r.incomplete) std::fprintf(stderr, "Vista previa: %s\n", PreviewRequest::kIncomplete);
    if (policy_.empty() ? printsToFile() : policy_ == "print") return true;
    if (policy_.rfind("pdf=", 0) == 0) page::renderPdf(r.pages, policy_.substr(4), 1);
    else if (policy_.rfind("png=", 0) == 0) page::renderPng(r.pages, policy_.substr(4));
    else if (policy_.rfind("dump=", 0) == 0)
      page::dumpFiles(r.pages, policy_.substr(5), r.incomplete ? PreviewRequest::kIncomplete : "");
    // A print file asked for and not written is no success; a printer
    // destination shows its pages only in the preview, which closed.
    if (printsToFile()) {
      unprinted_.push_back(CTX::TMPFILE.trimmed());
    } else {
      const std::string dest = upper(CTX::DESTINO.trimmed());
      if (dest != "ARCHIVO" && dest != "METAFILE" && dest != "EMAIL")
        std::fprintf(stderr, "vartu: aviso: la vista previa se cerró sin imprimir (nada fue a la impresora): para "
                             "imprimir, --preview print\n");
    }
    return false;
  }
  // The print files of "Disco" runs whose preview did not print.
  const std::vector<std::string>& unprinted() const { return unprinted_; }

 private:
  std::string policy_;
  std::vector<std::string> unprinted_;
};

// The batch destination dialog also picks the printer: the one the
// destination names, the system's own for the files. Only "Disco" prints to
// a file, and the report switches that on itself, so after an earlier
// "Disco" report of the run the pages go to a printer again.
class BatchServices : public host::HostServices {
 public:
  using HostServices::HostServices;
  void O_GETDEV() override {
    HostServices::O_GETDEV();
    if (CTX::PROCESO.trimmed().empty() || printsToFile()) return;
    const std::string dest = CTX::DESTINO.trimmed(), kind = upper(dest);
    Printer::instance().setPrintToFile(false, "");
    Printer::instance().setDevice(kind == "ARCHIVO" || kind == "METAFILE" || kind == "EMAIL" ? "" : dest);
  }
};

void setVariable(const std::string& assignment) {
  size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) throw UsageError("--set espera NOMBRE=VALOR: " + assignment);
  try {
    host::assignVariable(assignment.substr(0, eq), assignment.substr(eq + 1));
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("--set: ") + e.what());
  }
}

// A context value given on the command line fits its variable whole.
void checkFits(const Var& v, const std::string& value, const char* option) {
  if (std::string why = textRefusal(v, value); !why.empty()) throw UsageError(std::string(option) + ": " + why);
}

// A database named by the user must exist; the demo database is made on
// first use.
void ensureDatabase(const std::string& db, bool named) {
  if (host::isPostgresUri(db) || std::filesystem::exists(db)) return;
  if (named) throw std::runtime_error("no existe la base de datos " + db);
  host::buildDemoDatabase(db, 200);
}

// The files a run writes, each with what it is; two of them at one name
// would leave only the last written, the run saying it made both.
struct Output {
  std::string path, what;
};

std::string samePlace(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : p.string();
}

// Whether `file` is one of the page copies of `base` (BASE001.wmf …).
bool pageOf(const std::string& file, const std::string& base) {
  namespace fs = std::filesystem;
  const fs::path f(samePlace(file)), b(samePlace(base));
  const std::string name = f.filename().string(), stem = b.filename().string();
  if (f.parent_path() != b.parent_path() || name.rfind(stem, 0) != 0 || name.size() < stem.size() + 7 ||
      name.substr(name.size() - 4) != ".wmf")
    return false;
  const std::string digits = name.substr(stem.size(), name.size() - stem.size() - 4);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void refuseSharedOutputs(const std::vector<std::pair<std::string, std::string>>& bases, const std::vector<Output>& own) {
  std::vector<Output> all;
  std::vector<std::string> bundles;
  for (const auto& [dest, base] : bases) {
    const std::string kind = upper(rtrim(dest)), b = rtrim(base);
    if (rtrim(dest) == "Disco") all.push_back({b, "el archivo de impresión del destino Disco"});
    else if (kind == "ARCHIVO") all.push_back({b + ".syt", "el archivo de exportación del destino Archivo"});
    else if (kind == "METAFILE" || kind == "EMAIL") {
      all.push_back({b + ".wsy", "la lista de páginas del destino " + rtrim(dest)});
      bundles.push_back(b);
    }
  }
  for (const Output& o : own) {
    if (o.path.empty()) continue;
    for (const std::string& b : bundles)
      if (pageOf(o.path, b)) throw UsageError(o.what + " escribiría sobre una página del destino: " + o.path);
    for (const Output& other : all)
      if (samePlace(o.path) == samePlace(other.path))
        throw UsageError(o.what + " y " + other.what + " irían al mismo archivo " + o.path);
    all.push_back(o);
  }
}

// INIT and KILL are listed with the others but are the host's own calls.
std::string moduleEntry(const VartuEntry& e) {
  return std::string(e.name) + " es una entrada del módulo: el programa la llama al cargarlo o descargarlo, no con vartu run";
}

int run(std::vector<std::string> args) {
  if (args.empty() || args[0].rfind("--", 0) == 0) throw UsageError("falta la entrada");
  std::string entry = args[0];
  std::string db = "vartu-demo.sqlite", dest = "Archivo", tmpfile = "vartu-salida", user = "ADMIN",
              app = "MANT", group = "ADM", events, preview, journalPath, config = host::defaultSettingsFile();
  std::vector<std::string> sets;
  for (size_t i = 1; i < args.size(); ++i) {
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size() || app::isOption(args[i + 1])) throw UsageError("falta el valor de " + args[i]);
      return args[++i];
    };
    const std::string& a = args[i];
    if (a == "--db") db = value();
    else if (a == "--dest") dest = value();
    else if (a == "--tmpfile") tmpfile = value();
    else if (a == "--set") sets.push_back(value());
    else if (a == "--user") user = value();
    else if (a == "--app") app = value();
    else if (a == "--group") group = value();
    else if (a == "--events") events = value();
    else if (a == "--preview") preview = value();
    else if (a == "--journal") journalPath = value();
    else if (a == "--config") config = value();
    else throw UsageError("opción desconocida: " + a);
  }
  if (std::find(args.begin(), args.end(), "--preview") != args.end() && preview != "close" && preview != "print" &&
      preview.rfind("pdf=", 0) != 0 && preview.rfind("png=", 0) != 0 && preview.rfind("dump=", 0) != 0)
    throw UsageError("--preview no válido: " + preview);
  if (!preview.empty() && preview.back() == '=')
    throw UsageError("--preview " + preview + " espera " + (preview == "png=" ? "una carpeta" : "un archivo"));
  // A blank base would name the files by their extension alone (".syt" in
  // the working folder), a blank destination the system's printer.
  for (auto [option, value] : {std::pair{"--tmpfile", &tmpfile}, {"--dest", &dest}})
    if (rtrim(*value).empty()) throw UsageError(std::string(option) + " no puede quedar en blanco");

  // The default settings file may be absent; one the user names must be
  // there, or a mistyped path would run the report and fail only the mail.
  if (std::find(args.begin(), args.end(), "--config") != args.end() && !std::filesystem::exists(config))
    throw std::runtime_error(fileFailure(FileAction::Read, config) + ": " + systemReason(ENOENT));
  checkFits(CTX::TMPFILE, tmpfile, "--tmpfile");
  checkFits(CTX::DESTINO, dest, "--dest");
  checkFits(CTX::APLICACION, app, "--app");
  checkFits(CTX::GRUPO, group, "--group");
  checkFits(CTX::USUARIO, user, "--user");
  checkFits(GLO::USUARIO, user, "--user");

  ensureDatabase(db, args.end() != std::find(args.begin(), args.end(), "--db"));
  std::shared_ptr<host::SqlDatabase> data = host::openDatabase(db);
  // No output may replace the base the run reads.
  const std::string previewFile = preview.find('=') == std::string::npos ? "" : preview.substr(preview.find('=') + 1);
  for (const std::string& f : {previewFile, journalPath})
    if (std::string why = host::databaseClash(*data, f); !why.empty()) throw std::runtime_error("No se puede escribir " + f + ": " + why);

  Script script;
  if (!events.empty()) script.addFile(events);
  {
    std::vector<std::pair<std::string, std::string>> bases{{dest, tmpfile}};
    for (const ScriptLine& l : script.answers("dest"))
      if (l.args.size() > 1) bases.emplace_back(l.args[0], l.args[1]);
    refuseSharedOutputs(bases, {{previewFile, "--preview " + preview.substr(0, preview.find('=') + 1)},
                                {journalPath, "--journal"}});
  }
  // Under "Disco" the print file is written when the preview prints: a
  // preview told to do anything else would leave none.
  if (!preview.empty() && preview != "print" && rtrim(dest) == "Disco" && script.answers("dest").empty())
    throw UsageError("--dest Disco escribe el archivo de impresión " + rtrim(tmpfile) +
                     " al imprimir desde la vista previa, y --preview " + preview +
                     " no imprime: quite --preview o use --preview print");
  // What runs killed on the bases of this one left beside them (a live
  // run's base is left alone).
  std::vector<std::string> bases{tmpfile};
  for (const ScriptLine& l : script.answers("dest"))
    if (l.args.size() > 1) bases.push_back(l.args[1]);
  for (const std::string& base : bases)
    if (!rtrim(base).empty()) sweepBase(rtrim(base));
  auto batchPreview = std::make_shared<BatchPreview>(preview);
  host::Session session({std::make_shared<BatchToolkit>(&script), std::make_shared<BatchMessages>(&script),
                         batchPreview});
  if (!journalPath.empty()) session.openJournal(journalPath);
  host::MailSettings mail;
  if (std::filesystem::exists(config)) mail = host::loadMailSettings(config);
  auto services = std::make_shared<BatchServices>(data, &script, session.journal(), mail,
                                                  host::HostDefaults{dest, tmpfile});
  session.use(data, services);

  Module module;
  const VartuEntry* e = module.find(entry);
  if (!e) throw UsageError("entrada desconocida: " + entry);
  if (e->kind < VARTU_ENTRY_PROC) throw UsageError(moduleEntry(*e));

  // The host's context for the run: the first company is the user's, in
  // the structure too (--set changes either).
  session.seed({user, app, group, ""});
  CTX::DESTINO.set(dest);
  CTX::TMPFILE.set(tmpfile);
  for (const std::string& s : sets) setVariable(s);

  ErrorClass errors;
  errors.Init(&threadErrorStatus());
  INIClass ini;
  ini.Init("Vartu.INI");
  auto init = reinterpret_cast<void (*)(void*, void*)>(module.find("INIT")->function);
  auto kill = reinterpret_cast<void (*)()>(module.find("KILL")->function);
  init(&errors, &ini);

  // The host calls every entry point on a thread of its own.
  int response = 0;
  std::thread worker([&] {
    if (e->kind == VARTU_ENTRY_PROC_TEXT) reinterpret_cast<void (*)(const char*)>(e->function)("");
    else reinterpret_cast<void (*)()>(e->function)();
    response = host::globalResponse();
  });
  worker.join();
  kill();
  // A line the run never reached did nothing: say so, or a script that
  // closed its window too early would pass for one that ran every report.
  if (std::vector<int> left = script.unplayed(); !left.empty()) {
    std::string list;
    for (int n : left) list += (list.empty() ? "" : ", ") + std::to_string(n);
    std::fprintf(stderr, "vartu: aviso: %s no usó %s %s\n", events.c_str(),
                 left.size() == 1 ? "la línea" : "las líneas", list.c_str());
  }
  for (const std::string& file : batchPreview->unprinted())
    std::fprintf(stderr, "vartu: no se escribió el archivo de impresión %s: la vista previa se cerró sin imprimir "
                         "(--preview print lo imprime)\n", file.c_str());
  // A procedure has no window or report to cancel: its return is its end.
  const bool failed = services->failures() || !batchPreview->unprinted().empty();
  const int status = response == 1 || e->kind == VARTU_ENTRY_PROC_TEXT ? (failed ? 3 : 0) : 2;
  // A journal cut short by a full disk is no record of the run.
  if (std::shared_ptr<host::Journal> journal = session.journal()) try {
      journal->close();
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "vartu: %s\n", ex.what());
      return status == 0 ? 2 : status;
    }
  return status;
}

// SIGINT and SIGTERM end the process with 128 + the signal, as a shell
// reports it, but first remove what the runs had not finished: temporary
// exports, page folders, bundle copies no manifest lists yet. The signals
// are taken by a thread of their own, so the clean-up may lock and use the
// file system; every later thread inherits them blocked.
void takeEndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    g_ending = true;
    removeLeftovers();
    std::fprintf(stderr, "\nvartu: interrumpido (%s); no queda ningún archivo a medio escribir\n",
                 sig == SIGINT ? "SIGINT" : "SIGTERM");
    std::fflush(stderr);
    _exit(128 + sig);
  }).detach();
}

// The desktop application over the same data, services and module as a run.
int desktop(int argc, char** argv, const std::vector<std::string>& args) {
  desk::DeskHost h;
  std::string bundle;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--db" || args[i] == "--config") && i + 1 >= args.size())
      throw UsageError("falta el valor de " + args[i]);
    if (args[i] == "--db") h.database = args[++i];
    else if (args[i] == "--config") h.configFile = args[++i];
    else if (args[i].rfind("--", 0) != 0 && bundle.empty()) bundle = args[i];
    else throw UsageError("opción desconocida: " + args[i]);
  }
  // A bundle's manifest, as the file manager opens one: its preview alone.
  if (!bundle.empty()) return desk::runBundlePreview(argc, argv, bundle);
  // The desktop opens the database itself: one that cannot be opened is
  // said in its settings dialog, not on a terminal the user may not have.
  Module module;
  h.entries = module.entries();
  h.module = module.functions();
  h.init = reinterpret_cast<void (*)(void*, void*)>(module.find("INIT")->function);
  h.kill = reinterpret_cast<void (*)()>(module.find("KILL")->function);
  return desk::runDesktop(argc, argv, h);
}

int entries() {
  Module module;
  for (const VartuEntry& e : module.entries())
    std::printf("%s\t%s\t%s\t%s\n", e.name, e.title, kindOf(e), e.detail ? e.detail : "");
  return 0;
}

int help(const std::string& name, bool variablesOnly = false) {
  Module module;
  const VartuEntry* e = module.find(name);
  if (!e) throw UsageError("entrada desconocida: " + name);
  if (e->kind < VARTU_ENTRY_PROC) throw UsageError(moduleEntry(*e));
  if (variablesOnly) {
    for (const std::string& v : module.variables(*e)) std::printf("%s\n", v.c_str());
    return 0;
  }
  std::string text = module.help(*e);
  if (text.empty())
    text = std::string(e->name) + ": " + kindOf(*e) + (*e->title ? std::string(" \"") + e->title + "\"" : "") + "\n" +
           (e->kind == VARTU_ENTRY_PROC_TEXT ? "Recibe un texto de quien la llama; no lee nada de la línea de órdenes.\n"
                                             : "");
  std::fputs(text.c_str(), stdout);
  std::printf("Ejecutar: vartu run %s [--set NOMBRE=VALOR]... [--events ARCHIVO] (vartu --help: todas las opciones)\n",
              e->name + 6);
  return 0;
}

}  // namespace

std::string vartu::app::canonicalEntry(const std::string& name) {
  Module module;
  const VartuEntry* e = module.find(name);
  if (!e) throw std::runtime_error("entrada desconocida: " + name + " (vartu entries las lista)");
  if (e->kind < VARTU_ENTRY_PROC) throw std::runtime_error(moduleEntry(*e));
  return e->name;
}

// The module stays loaded while a value is tried: its own variables are
// known only then.
void vartu::app::checkSetting(const std::string& entry, const std::string& name, const std::string& value) {
  Module module;
  const VartuEntry* e = module.find(entry);
  if (!e) throw std::invalid_argument("entrada desconocida: " + entry);
  host::subs::checkSetting(e->name, module.variables(*e), name, value);
}

void vartu::app::checkQueryColumns(const std::string& entry, const std::vector<std::string>& columns) {
  Module module;
  const VartuEntry* e = module.find(entry);
  if (!e) throw std::invalid_argument("entrada desconocida: " + entry);
  host::subs::checkQueryColumns(e->name, module.variables(*e), columns);
}

void vartu::app::checkCriterion(const std::string& entry, const std::string& line) {
  Module module;
  const VartuEntry* e = module.find(entry);
  if (!e) throw std::invalid_argument("entrada desconocida: " + entry);
  host::subs::checkCriterion(e->name, module.variables(*e), line);
}

int runCommandLine(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "-h" || args[0] == "--help") {
    std::fputs((args.empty() ? app::usageText() : app::helpText()).c_str(), args.empty() ? stderr : stdout);
    return args.empty() ? 1 : 0;
  }
  if (args[0] == "--version") {
    std::printf("vartu %s\n", VARTU_VERSION);
    return 0;
  }
  std::string command = args[0];
  args.erase(args.begin());
  // `vartu VERB --help` says that verb's part of vartu --help; `vartu run
  // ENTRADA --help` (below) the entry's.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h"))
    if (const std::string said = app::verbHelp(command); !said.empty()) {
      std::fputs(said.c_str(), stdout);
      return 0;
    }
  try {
    // Subscriptions and workers start their reports as children of their own.
    // Fetched outputs are whole or absent, as a run's are.
    if (command == "outputs") takeEndingSignals();
    if (int status = vartu::app::subscriptionCommand(command, args); status >= 0) return status;
    if (command == "schema") {
      if (args.size() > 1 || (args.size() == 1 && args[0] != "--postgres")) {
        const std::string& odd = args[0] != "--postgres" ? args[0] : args[1];
        throw UsageError((odd.rfind("--", 0) == 0 ? "opción desconocida: " : "vartu schema no espera ") + odd);
      }
      bool pg = !args.empty() && args[0] == "--postgres";
      std::fputs(vartu::host::ddl(pg).c_str(), stdout);
      return 0;
    }
    if (command == "demo-db") {
      if (args.empty() || args[0].rfind("--", 0) == 0) throw UsageError("falta la ruta de la base de datos");
      int scale = 200;
      for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--scale") throw UsageError("opción desconocida: " + args[i]);
        if (i + 1 >= args.size()) throw UsageError("falta el valor de --scale");
        const std::string& v = args[++i];
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), scale);
        if (ec != std::errc() || end != v.data() + v.size() || scale < 1)
          throw UsageError("--scale espera un número entero positivo: " + v);
      }
      // A signal half-way removes the scratch base, not the earlier demo.
      takeEndingSignals();
      vartu::host::buildDemoDatabase(args[0], scale);
      return 0;
    }
    // Fonts and painting need one application object; batch runs use the
    // offscreen platform.
    const bool desktop = command == "desk";
    if (desktop || command == "run") {
      takeEndingSignals();
      // Page folders of runs whose process died without cleaning up.
      vartu::sweepRunFolders({vartu::kPageFolderPrefix, vartu::kSpoolFolderPrefix});
    }
    if (!desktop && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
      // Qt wants a private runtime folder; batch runs from cron have none.
      // A folder already there is used only if it is ours and private: in a
      // shared /tmp anyone may have made it first, or left a link by that name.
      std::string d = "/tmp/vartu-runtime-" + std::to_string(getuid());
      struct stat st {};
      if (mkdir(d.c_str(), 0700) == 0 ||
          (lstat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0))
        qputenv("XDG_RUNTIME_DIR", d.c_str());
    }
    if (desktop) return ::desktop(argc, argv, args);
    QGuiApplication application(argc, argv);
    if (command == "run" && !args.empty() &&
        std::any_of(args.begin() + 1, args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; }))
      return help(args[0]);
    if (command == "run") return run(args);
    if (command == "entries") {
      if (!args.empty())
        throw UsageError((args[0].rfind("--", 0) == 0 ? "opción desconocida: " : "vartu entries no espera ") + args[0]);
      return entries();
    }
    if (command == "help") {
      const bool variablesOnly = args.size() == 2 && args[1] == "--variables";
      if (args.size() == 2 && !variablesOnly && args[1].rfind("--", 0) == 0)
        throw UsageError("opción desconocida: " + args[1]);
      if ((args.size() != 1 && !variablesOnly) || args[0].rfind("--", 0) == 0)
        throw UsageError("vartu help espera una entrada");
      return help(args[0], variablesOnly);
    }
    throw UsageError("orden desconocida: " + command);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "vartu: %s\n%s", e.what(), app::usageText().c_str());
    return 1;
  } catch (const vartu::host::DataError& e) {
    // The database's own reason says what to fix (server down, login refused).
    std::fprintf(stderr, "vartu: %s%s%s\n", e.what(), e.fileError.empty() ? "" : ": ", e.fileError.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vartu: %s\n", e.what());
    return 1;
  }
}

// What went to standard output (the schema, entries, help) reached it
// whole, or the run says it did not: a full disk is not a success.
int main(int argc, char** argv) {
  // Past a file-size limit a write must fail with its reason, as on a full
  // disk, so the run removes what it had begun; the default action would
  // end the process there and leave its temporary files and its lock.
  std::signal(SIGXFSZ, SIG_IGN);
  int status = runCommandLine(argc, argv);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "vartu: No se pudo escribir la salida: %s\n",
                 vartu::systemReason(errno, vartu::FileAction::Write).c_str());
    return status == 0 ? 1 : status;
  }
  return status;
}
