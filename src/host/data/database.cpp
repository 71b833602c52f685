/*
 * Picks the SQL backend from the target's form and tells whether a file about to be written is one
 * the open database uses. The answer is the reason as text, empty when there is no clash, and the
 * wider check runs the single-file one over an operation's outputs.
 */
#include "vartu/host/database.h"

#include <filesystem>

#include "vartu/host/host_services.h"
#include "vartu/host/postgres_library.h"
#include "vartu/host/sqlite_library.h"
#include "vartu/runtime/value.h"

namespace vartu::host {

std::unique_ptr<SqlDatabase> openDatabase(const std::string& target) {
  if (isPostgresUri(target)) return std::make_unique<PostgresLibrary>(target);
  return std::make_unique<SqliteLibrary>(target);
}

namespace {

// One file, whether by a link, another spelling of its path or its name.
bool sameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Equivalence needs both files on disk, so an output not yet created is compared by its resolved
  // path.
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec) && !ec;
  auto ca = fs::weakly_canonical(a, ec);
  if (ec) return false;
  auto cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

}  // namespace

std::string databaseClash(const SqlDatabase& db, const std::string& file) {
  const std::string base = db.filePath();
  if (base.empty() || file.empty()) return {};
  if (sameFile(file, base)) return "es la base de datos en uso";
  for (const char* companion : {"-wal", "-shm", "-journal"})
    if (sameFile(file, base + companion)) return "es un archivo de la base de datos en uso";
  return {};
}

// Returns the first clash, led by the file's name; the ".lock" file counts too.
std::string databaseClash(const SqlDatabase& db, const std::string& destination, const std::string& base) {
  const std::string b = rtrim(base);
  std::vector<std::string> files = outputFiles(rtrim(destination), b);
  files.push_back(b + ".lock");
  for (const std::string& f : files)
    if (std::string why = databaseClash(db, f); !why.empty()) return f + " " + why;
  return {};
}

}  // namespace vartu::host
