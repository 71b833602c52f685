// The reference host behind the C interface of vartu/vartu.h: a host
// written in C (or any language that calls C) opens it over a database and
// answers the dialogs it wants to answer itself through callbacks.
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vartu/host/context.h"
#include "vartu/host/data.h"
#include "vartu/host/database.h"
#include "vartu/host/host_services.h"
#include "vartu/host/mail.h"
#include "vartu/host/postgres_library.h"
#include "vartu/host/session.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/file_failure.h"
#include "vartu/runtime/headless.h"
#include "vartu/runtime/ini.h"
#include "vartu/runtime/process.h"
#include "vartu/vartu.h"
#include "vartu/runtime/preview.h"

namespace {

using namespace vartu;

// Cuts by bytes to fit and terminates, so with size 4 "Archivo" arrives as "Arc". A null buffer or
// a zero size is accepted and nothing is written, which lets callers leave out the error buffer.
void copyOut(const std::string& text, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  std::snprintf(buffer, size, "%s", text.c_str());
}

// Null and the empty string both count as not given.
const char* orDefault(const char* given, const char* fallback) { return given && *given ? given : fallback; }

// The destination dialog answered by the host's callback, under the same
// refusals as the reference host's own dialog.
class CallbackServices : public host::HostServices {
 public:
  // The base gets no script, so the scripted answers do not apply here: O_CALENDAR returns the
  // date it was given and the lookups answer 2. The callback table is copied, so the caller's
  // struct may go away afterwards.
  CallbackServices(std::shared_ptr<host::SqlDatabase> db, std::shared_ptr<host::Journal> journal,
                   host::MailSettings mail, host::HostDefaults d, const VartuHostServices& callbacks)
      : HostServices(std::move(db), nullptr, std::move(journal), std::move(mail), std::move(d)),
        callbacks_(callbacks) {}

 protected:
  // The buffers go out filled with the current defaults, so a callback that returns non-zero
  // without touching them accepts those. Returning zero is a cancel, and whatever it wrote is
  // dropped.
  std::optional<host::HostDefaults> destinationAnswer() override {
    if (!callbacks_.destination) return HostServices::destinationAnswer();
    // Room for more than the variables hold, so that a longer answer is
    // refused by the dialog instead of cut here.
    std::vector<char> dest(256), base(4096);
    copyOut(defaults().destination, dest.data(), dest.size());
    copyOut(defaults().tmpfile, base.data(), base.size());
    const std::string procedure = CTX::PROCESO.trimmed();
    if (!callbacks_.destination(callbacks_.user, procedure.c_str(), dest.data(), dest.size(), base.data(),
                                base.size()))
      return std::nullopt;
    // A callback may fill a buffer to its last byte without a terminator; this keeps the string
    // construction below inside the buffer.
    dest.back() = base.back() = '\0';
    return host::HostDefaults{dest.data(), base.data()};
  }

 private:
  VartuHostServices callbacks_;
};

class CallbackMessages : public MessageSink {
 public:
  explicit CallbackMessages(const VartuHostServices& c) : c_(c) {}
  unsigned message(const std::string& text, const std::string& caption, Icon, unsigned buttons,
                   unsigned defaultButton) override {
    // Without a callback the text goes to stderr and the default button is the answer, so a run
    // with nobody watching does not wait.
    if (c_.message) return c_.message(c_.user, text.c_str(), caption.c_str(), buttons, defaultButton);
    std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", text.c_str());
    return defaultButton;
  }

 private:
  VartuHostServices c_;
};

class CallbackPreview : public PreviewHandler {
 public:
  explicit CallbackPreview(const VartuHostServices& c) : c_(c) {}
  // The page pointers point into the request's own strings and the array is local, so a callback
  // that needs the pages later must copy them. The closing null is not counted: three pages give
  // four pointers and a count of 3.
  bool show(const PreviewRequest& r) override {
    if (!c_.preview) return false;
    std::vector<const char*> pages;
    for (const std::string& p : r.pages) pages.push_back(p.c_str());
    pages.push_back(nullptr);
    return c_.preview(c_.user, r.procedure.c_str(), pages.data(), r.pages.size(), r.incomplete ? 1 : 0) != 0;
  }

 private:
  VartuHostServices c_;
};

}  // namespace

// Members are destroyed in reverse order of declaration, and that order matters: the session's
// toolkit holds a plain pointer to script, so script must be declared before session. The
// application, declared first, goes last.
struct VartuHost {
  // Fonts and painting need an application object; a host without one
  // gets one on the offscreen platform.
  std::unique_ptr<QGuiApplication> application;
  VartuHostServices callbacks{};
  Script script;
  std::shared_ptr<CallbackServices> services;
  ErrorClass errors;
  INIClass ini;
  std::unique_ptr<host::Session> session;  // last: taken out first
};

namespace {
// Set only when vartu_host_open has fully succeeded and cleared by vartu_host_close; while it is
// set, another open is refused.
VartuHost* g_open = nullptr;
// Qt keeps using argc and argv for as long as the application object lives, so they are static and
// not locals of vartu_host_open.
int g_argc = 1;
char g_name[] = "vartu-host";
char* g_argv[] = {g_name, nullptr};
}  // namespace

// Exceptions derived from std::exception are turned into a null return with the reason in error,
// and the unique_ptr takes down a half-built host. The buffer is emptied first, so after a success
// it holds an empty string.
extern "C" VARTU_C_API VartuHost* vartu_host_open(const VartuHostOptions* options, const VartuHostServices* services,
                                                  char* error, size_t error_size) {
  copyOut("", error, error_size);
  if (g_open) {
    copyOut("ya hay un anfitrión abierto en este proceso", error, error_size);
    return nullptr;
  }
  VartuHostOptions o{};
  if (options) o = *options;
  try {
    auto h = std::make_unique<VartuHost>();
    if (services) h->callbacks = *services;
    if (!QCoreApplication::instance()) {
      // Qt chooses its platform when the application object is built, so the variable has to be
      // set before that. A platform already chosen in the environment is kept.
      if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      h->application = std::make_unique<QGuiApplication>(g_argc, g_argv);
    }
    const std::string db = orDefault(o.database, "vartu-demo.sqlite");
    if (!host::isPostgresUri(db) && !std::filesystem::exists(db))
      throw std::runtime_error("no existe la base de datos " + db);
    std::shared_ptr<host::SqlDatabase> database = host::openDatabase(db);
    host::MailSettings mail;
    if (o.config && *o.config) {
      if (!std::filesystem::exists(o.config))
        throw std::runtime_error(fileFailure(FileAction::Read, o.config) + ": " + systemReason(ENOENT));
      mail = host::loadMailSettings(o.config);
    }
    const std::string dest = orDefault(o.destination, "Archivo"), base = orDefault(o.tmpfile, "vartu-salida"),
                      user = orDefault(o.user, "ADMIN");
    const std::pair<Var*, std::string> context[] = {
        {&CTX::DESTINO, dest}, {&CTX::TMPFILE, base}, {&CTX::USUARIO, user}, {&GLO::USUARIO, user},
        {&CTX::APLICACION, orDefault(o.application, "MANT")}, {&CTX::GRUPO, orDefault(o.group, "ADM")}};
    // Every text is checked before any variable is written, so a refused option leaves the context
    // as it was. The same table is used again below to set the values.
    for (const auto& [var, text] : context)
      if (std::string why = textRefusal(*var, text); !why.empty()) throw std::runtime_error(why);

    h->session = std::make_unique<host::Session>(host::SessionAdapters{
        std::make_shared<HeadlessToolkit>(&h->script), std::make_shared<CallbackMessages>(h->callbacks),
        std::make_shared<CallbackPreview>(h->callbacks)});
    // Must come before the services are built, because they take the session's journal in their
    // constructor.
    if (o.journal && *o.journal) h->session->openJournal(o.journal);
    h->services = std::make_shared<CallbackServices>(database, h->session->journal(), mail,
                                                     host::HostDefaults{dest, base}, h->callbacks);
    h->session->use(database, h->services);

    for (const auto& [var, text] : context) var->set(text);
    // The first company is the user's, in the structure too.
    h->session->seed({user, orDefault(o.application, "MANT"), orDefault(o.group, "ADM"), ""});
    h->errors.Init(&threadErrorStatus());
    h->ini.Init(orDefault(o.ini, "Vartu.INI"));
    // From here the host belongs to the caller, who gives it back through vartu_host_close.
    g_open = h.release();
    // Handlers are tried in order, so this one stands before the general one to keep the file's
    // own reason, joined as "what: reason".
    return g_open;
  } catch (const host::DataError& e) {
    copyOut(std::string(e.what()) + (e.fileError.empty() ? "" : ": ") + e.fileError, error, error_size);
  } catch (const std::exception& e) {
    copyOut(e.what(), error, error_size);
  }
  return nullptr;
}

// Returns 0 when assigned and -1 with the reason in error otherwise. A null value is assigned as
// empty text. The host is only checked for null; the assignment goes by the variable's name alone.
extern "C" VARTU_C_API int vartu_host_set(VartuHost* host, const char* name, const char* value, char* error,
                                          size_t error_size) {
  copyOut("", error, error_size);
  if (!host || !name) {
    copyOut("falta el anfitrión o el nombre", error, error_size);
    return -1;
  }
  try {
    host::assignVariable(name, value ? value : "");
    return 0;
  } catch (const std::exception& e) {
    copyOut(e.what(), error, error_size);
    return -1;
  }
}

// The pointer leads into the host itself and is good only until vartu_host_close; the same holds
// for the ini manager.
extern "C" VARTU_C_API void* vartu_host_error_manager(VartuHost* host) { return host ? &host->errors : nullptr; }

extern "C" VARTU_C_API void* vartu_host_ini_manager(VartuHost* host) { return host ? &host->ini : nullptr; }

extern "C" VARTU_C_API int vartu_host_response(void) { return host::globalResponse(); }

// Counts the failures up to now. Pages still waiting for their number are stamped later, and a
// failure there is not yet included.
extern "C" VARTU_C_API int vartu_host_failures(VartuHost* host) { return host ? host->services->failures() : 0; }

extern "C" VARTU_C_API void vartu_host_close(VartuHost* host) {
  // Only the open host is deleted. The handle is compared, not read, so closing it a second time
  // right after the first does nothing.
  if (!host || host != g_open) return;
  g_open = nullptr;
  delete host;
}
