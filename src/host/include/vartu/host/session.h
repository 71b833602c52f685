#pragma once
// What a host program puts in place for the module, owned in one object:
// the database, the host's services over it, the journal they record in,
// and the toolkit, message sink and preview the module's windows use. A
// session installs them when it is built (or given them) and takes them
// out when it ends; the process-wide slots hand out owning references, so
// a call still running keeps what it took alive after a change or after
// the session is gone.
//
// One session is in place at a time; a process may build one after
// another (a worker running job after job).
#include <memory>
#include <string>

#include "vartu/host/export.h"
#include "vartu/host/host_services.h"
#include "vartu/host/sql_database.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/process.h"
#include "vartu/runtime/window.h"
#include "vartu/runtime/preview.h"

namespace vartu::host {

// Who works, and for which company: what the host's context starts with.
struct SessionUser {
  std::string user = "ADMIN";
  std::string application = "MANT";
  std::string group = "ADM";
  std::string company;  // blank: the database's first company
  // Keep the copies and the generic printer an earlier destination dialog
  // chose (a desktop applying new settings); else one copy through "PDF".
  bool keepPrinting = false;
};

// Sets the host's context for the user's work: application, user, group
// and company (with its name from `db`, and as the company whose structure
// levels reports print), and the copies and the generic printer. Throws DataError when the company cannot be read;
// the rest is set by then, with the company's code for its name.
VARTU_HOST_API void seedContext(const SessionUser& user, SqlDatabase* db);

// The adapters a session installs; one left empty is left as it is.
struct SessionAdapters {
  std::shared_ptr<ToolkitAdapter> toolkit;
  std::shared_ptr<MessageSink> messages;
  std::shared_ptr<PreviewHandler> previews;
};

class VARTU_HOST_API Session {
 public:
  explicit Session(SessionAdapters adapters = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the journal the services made after this record every call in.
  // Throws std::runtime_error when the file cannot be created.
  void openJournal(const std::string& path);
  // The journal; none until one is opened.
  std::shared_ptr<Journal> journal() const { return journal_; }

  // Puts the database and the services over it in place of those in use
  // (until then the session leaves both slots as they are).
  // The ones replaced stay alive while a call still holds them.
  void use(std::shared_ptr<SqlDatabase> db, std::shared_ptr<Services> services);
  // The same database with new services (new mail settings, output folder).
  void useServices(std::shared_ptr<Services> services);
  std::shared_ptr<SqlDatabase> database() const { return db_; }
  std::shared_ptr<Services> services() const { return services_; }

  // seedContext over the database in use.
  void seed(const SessionUser& user) { seedContext(user, db_.get()); }

 private:
  SessionAdapters adapters_;
  std::shared_ptr<Journal> journal_;
  std::shared_ptr<SqlDatabase> db_;
  std::shared_ptr<Services> services_;
};

}  // namespace vartu::host
