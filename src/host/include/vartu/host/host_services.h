#pragma once
// The reference host's services: access rights and control security from
// its own tables, system variables, the destination dialog and the other
// dialogs (answered from a script in batch runs), page numbering and mail.
// Every call is recorded in the journal with its arguments.
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vartu/host/export.h"
#include "vartu/host/mail.h"
#include "vartu/host/services.h"
#include "vartu/host/sql_database.h"
#include "vartu/runtime/headless.h"
#include "vartu/runtime/leftovers.h"

namespace vartu::host {

// The calls of a run, one a line, written as they come under a temporary
// name beside the file and given its name by close(): the file is the
// whole journal or, when it could not be written, absent (an earlier
// journal of that name stays).
class VARTU_HOST_API Journal {
 public:
  ~Journal();  // closes if close() was not called, saying nothing
  // Throws std::runtime_error when the file cannot be created.
  void open(const std::string& path);
  void record(const std::string& service, const std::vector<std::string>& args);
  // Throws std::runtime_error, naming the file and the reason, when any
  // line could not be written (a full disk).
  void close();
  // The file the lines are in now: the temporary one until close().
  std::string writing() {
    std::lock_guard l(m_);
    return f_ ? temp_ : path_;
  }

 private:
  std::mutex m_;
  std::FILE* f_ = nullptr;
  std::string path_, temp_;
  int error_ = 0;  // the first write's failure
  Leftover temporary_;
};

struct HostDefaults {
  std::string destination;  // what the destination dialog leaves when it has no answer
  std::string tmpfile;
};

class VARTU_HOST_API HostServices : public Services {
 public:
  // The services keep the database and the journal (none: no journal) as
  // long as they live; the script is the caller's and must outlive them.
  HostServices(std::shared_ptr<SqlDatabase> db, Script* script, std::shared_ptr<Journal> journal,
               MailSettings mail, HostDefaults defaults);
  ~HostServices() override;

  void O_GETDEV() override;
  uint8_t O_VERIFI(const std::string& usuario, const std::string& aplicacion,
                   const std::string& proceso) override;
  std::string LEERSPR(const std::string& aplicacion, const std::string& proceso) override;
  std::string LEERSCC(const std::string& aplicacion, const std::string& proceso,
                      const std::string& control, const std::string& grupo,
                      std::optional<uint8_t> flag) override;
  void O_TRAERTF(const std::string& tarjeta, const std::string& aplicacion, const std::string& modulo,
                 const std::string& proceso) override;
  void CTX045(const std::vector<std::string>& controls,
              const std::vector<std::pair<std::string, std::string>>& fields) override;
  int32_t O_CALENDAR(int32_t date) override;
  // Numbers are stamped together when the call for the last page (page ==
  // pages) comes, on a few threads: every page of the run is numbered when
  // that call returns. Calls of a thread for another run first finish the
  // stamps still waiting.
  void CONTEOPAGINAS(const std::string& pageFile, int pages, int page) override;
  void O_ENVIARMAIL(uint8_t a, const std::string& compania, const std::string& b, const std::string& c,
                    const std::string& d, const std::string& manifest, const std::string& proceso,
                    uint8_t e, const std::string& f) override;
  std::string FNSQLFMT(const std::string& value) override;
  std::string LEERVSV(const std::string& name, uint8_t flag, const std::string& description,
                      const std::string& kind, const std::string& empty, std::optional<std::string> a,
                      std::optional<std::string> b) override;
  std::string VERDTR(const std::string& level, uint8_t flag) override;
  void ODRIVERPEGAR(const std::string& text) override;
  void SLCMAQ() override;
  void BRWUOP() override;
  void BRWMTD() override;
  void SLCDTS() override;
  void SLCDTX() override;
  void siblingInit(const std::string& sibling, void* errors, void* ini) override;
  void siblingKill(const std::string& sibling) override;

  // Failures the module does not look at (mail not delivered, a page file
  // that could not be numbered); the batch program reports them.
  int failures() const { return failures_; }

 protected:
  // What the destination dialog answers: the script's next "dest" line,
  // else the defaults; nothing when it is cancelled. The dialog then
  // refuses a name its variable cannot hold or that would replace the
  // database, as a cancel.
  virtual std::optional<HostDefaults> destinationAnswer();
  const HostDefaults& defaults() const { return defaults_; }

 private:
  void record(const std::string& service, const std::vector<std::string>& args);
  void lookup(const char* name, const char* key, const char* code,
              std::vector<std::pair<const char*, const Var*>> context = {});
  void failed(const std::string& text);
  struct Stamp {
    std::string file;
    int pages, page;
  };
  struct Numbering {
    int pages = 0;
    std::vector<Stamp> stamps;
  };
  // Takes the calling thread's waiting stamps and stamps them.
  void numberPages();
  static std::vector<std::string> stampAll(const std::vector<Stamp>& stamps);

  std::shared_ptr<SqlDatabase> db_;
  Script* script_;
  std::shared_ptr<Journal> journal_;
  MailSettings mail_;
  HostDefaults defaults_;
  std::atomic<int> failures_{0};
  std::mutex numberingMutex_;
  std::map<std::thread::id, Numbering> numbering_;  // stamps waiting, by calling thread
};

// The files a run to `destino` writes under `base`: the print file, the
// export file, or the manifest and first page of the bundle.
VARTU_HOST_API std::vector<std::string> outputFiles(const std::string& destino, const std::string& base);

}  // namespace vartu::host
