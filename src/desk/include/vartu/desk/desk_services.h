#pragma once
// The reference host's services on the desktop: the same access rights,
// control security, system variables, page numbering and mail as in batch
// runs, with real dialogs where the batch host reads its script.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "vartu/desk/dialogs.h"
#include "vartu/desk/export.h"
#include "vartu/host/host_services.h"
#include "vartu/runtime/entry.h"

namespace vartu::desk {

// The mail settings in use now and the way to change them, shared by the
// desktop with every set of services it makes, so that a report waiting in
// its destination dialog sees the settings the user has just saved.
struct MailDesk {
  std::function<host::MailSettings()> settings;
  std::function<void(QWidget* over)> edit;
};

class VARTU_DESK_API DeskServices : public host::HostServices {
 public:
  DeskServices(std::shared_ptr<host::SqlDatabase> db, host::MailSettings mail, std::vector<VartuEntry> entries);

  void O_GETDEV() override;
  int32_t O_CALENDAR(int32_t date) override;
  void O_TRAERTF(const std::string& tarjeta, const std::string& aplicacion, const std::string& modulo,
                 const std::string& proceso) override;
  void CTX045(const std::vector<std::string>& controls,
              const std::vector<std::pair<std::string, std::string>>& fields) override;
  void SLCMAQ() override;
  void BRWUOP() override;
  void BRWMTD() override;
  void SLCDTS() override;
  void SLCDTX() override;

  // The printers the destination dialog offers (the system's, by default).
  std::function<std::vector<std::string>()> printers = systemPrinters;
  // The folder where the destination dialog proposes each run's files.
  void setOutputFolder(const std::string& folder);
  std::string outputFolder() const;
  // Where the destination dialog reads the mail settings in use; without
  // it, those the services were made with.
  std::shared_ptr<MailDesk> mailDesk;

 private:
  host::MailSettings mail_;
  mutable std::mutex folderLock_;
  std::string outputFolder_;
  struct Browse;
  void browse(const Browse& b);
  std::shared_ptr<host::SqlDatabase> db_;
  std::vector<VartuEntry> entries_;
};

}  // namespace vartu::desk
