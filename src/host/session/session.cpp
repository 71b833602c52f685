/*
 * Installs the adapters, database and services that a session brings, and fills the context
 * variables from its user. The constructor installs the adapters it was given and the destructor
 * passes null for the same pieces in reverse order, services and data first. seedContext works on
 * the shared context alone and can run without a database.
 */
#include "vartu/host/session.h"

#include "vartu/host/context.h"
#include "vartu/host/data.h"
#include "vartu/host/services.h"
#include "vartu/runtime/preview.h"
#include "vartu/runtime/errors.h"

namespace vartu::host {

Session::Session(SessionAdapters adapters) : adapters_(std::move(adapters)) {
  if (adapters_.toolkit) installToolkit(adapters_.toolkit);
  if (adapters_.messages) installMessages(adapters_.messages);
  if (adapters_.previews) installPreviews(adapters_.previews);
}

Session::~Session() {
  if (services_) installServices(nullptr);
  if (db_) installData(nullptr);
  if (adapters_.previews) installPreviews(nullptr);
  if (adapters_.messages) installMessages(nullptr);
  if (adapters_.toolkit) installToolkit(nullptr);
}

void Session::openJournal(const std::string& path) {
  auto j = std::make_shared<Journal>();
  j->open(path);
  // Replaced only after open returns, so a failed open leaves the previous journal in place.
  journal_ = std::move(j);
}

void Session::use(std::shared_ptr<SqlDatabase> db, std::shared_ptr<Services> services) {
  installData(db);
  installServices(services);
  db_ = std::move(db);
  services_ = std::move(services);
}

void Session::useServices(std::shared_ptr<Services> services) {
  installServices(services);
  services_ = std::move(services);
}

void seedContext(const SessionUser& u, SqlDatabase* db) {
  CTX::APLICACION.set(u.application);
  CTX::USUARIO.set(u.user);
  CTX::GRUPO.set(u.group);
  CTX::COMPANIA.set(u.company);
  GLO::USUARIO.set(u.user);
  // With keepPrinting, 3 copies stay 3, while 0 or a negative count becomes 1.
  if (!u.keepPrinting || CTX::NCOPIAS.whole() <= 0) CTX::NCOPIAS.set(1);
  if (!u.keepPrinting || CTX::GENPRINT.trimmed().empty()) CTX::GENPRINT.set("PDF");
  // Headers show the company's code until its name is read.
  GLO::EMPRESA.set(u.company);
  GLO::CIAUSR.set(u.company);
  if (!db) return;
  std::vector<std::vector<Value>> rows;
  try {
    // Without a company the lowest COMPANIA code is taken, and it becomes the context's company
    // below.
    rows = u.company.empty()
               ? db->query("SELECT NOMBRE, COMPANIA FROM EMP ORDER BY COMPANIA LIMIT 1")
               : db->query("SELECT NOMBRE, COMPANIA FROM EMP WHERE COMPANIA = ?1", {Value::ofText(u.company)});
  } catch (const DataError& e) {
    throw DataError("No se puede leer la tabla EMP", e.fileError);
  }
  // No matching row leaves the company code set above as the heading.
  if (rows.empty()) return;
  GLO::EMPRESA.set(rows[0][0].asText());
  if (u.company.empty()) CTX::COMPANIA.set(rows[0][1].asText());
  // The structure levels that reports print are those of the user's company.
  GLO::CIAUSR.set(CTX::COMPANIA.get());
}

}  // namespace vartu::host
