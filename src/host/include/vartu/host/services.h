#pragma once
// The host services the module calls, by the names and argument orders of
// the host's libraries: system services, query services and lookups. One
// instance per process, installed by the host program; calls may come from
// several threads at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vartu/host/export.h"

namespace vartu::host {

class VARTU_HOST_API Services {
 public:
  virtual ~Services();

  // System services.
  virtual void O_GETDEV() = 0;
  virtual uint8_t O_VERIFI(const std::string& usuario, const std::string& aplicacion,
                           const std::string& proceso) = 0;
  virtual std::string LEERSPR(const std::string& aplicacion, const std::string& proceso) = 0;
  virtual std::string LEERSCC(const std::string& aplicacion, const std::string& proceso,
                              const std::string& control, const std::string& grupo,
                              std::optional<uint8_t> flag = std::nullopt) = 0;
  virtual void O_TRAERTF(const std::string& tarjeta, const std::string& aplicacion,
                         const std::string& modulo, const std::string& proceso) = 0;
  virtual void CTX045(const std::vector<std::string>& controls,
                      const std::vector<std::pair<std::string, std::string>>& fields) = 0;
  virtual int32_t O_CALENDAR(int32_t date) = 0;
  virtual void CONTEOPAGINAS(const std::string& pageFile, int pages, int page) = 0;
  virtual void O_ENVIARMAIL(uint8_t a, const std::string& compania, const std::string& b,
                            const std::string& c, const std::string& d, const std::string& manifest,
                            const std::string& proceso, uint8_t e, const std::string& f) = 0;

  // Query services.
  virtual std::string FNSQLFMT(const std::string& value) = 0;
  virtual std::string LEERVSV(const std::string& name, uint8_t flag, const std::string& description,
                              const std::string& kind, const std::string& empty,
                              std::optional<std::string> a = std::nullopt,
                              std::optional<std::string> b = std::nullopt) = 0;
  virtual std::string VERDTR(const std::string& level, uint8_t flag) = 0;
  virtual void ODRIVERPEGAR(const std::string& text) = 0;

  // Lookups: they answer in GlobalResponse and leave the chosen record in
  // the table's buffer.
  virtual void SLCMAQ() = 0;
  virtual void BRWUOP() = 0;
  virtual void BRWMTD() = 0;
  virtual void SLCDTS() = 0;
  virtual void SLCDTX() = 0;

  // The sibling libraries' start and stop calls, made by the module's INIT
  // and KILL with the host's error and INI managers.
  virtual void siblingInit(const std::string& sibling, void* errors, void* ini) = 0;
  virtual void siblingKill(const std::string& sibling) = 0;
};

// The installed services; throws std::logic_error when there are none.
VARTU_HOST_API std::shared_ptr<Services> services();
VARTU_HOST_API void installServices(std::shared_ptr<Services> s);

}  // namespace vartu::host
