#pragma once
// SQLite says "unable to open database file" or "disk I/O error" where the
// system knows why; the user reads the system's reason in Spanish then, and
// SQLite's own reasons that a user can act on (a damaged file, a table or
// column the base lacks) in Spanish too.
#include <sqlite3.h>

#include <string>
#include <string_view>

#include "vartu/runtime/file_failure.h"

namespace vartu::host {

inline std::string sqliteCodeReason(int primary, std::string_view message) {
  switch (primary) {
    case SQLITE_CORRUPT: return "la base de datos está dañada";
    case SQLITE_NOTADB: return "el archivo no es una base de datos";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "la base de datos está bloqueada por otra conexión";
    case SQLITE_NOMEM: return "no queda memoria";
    case SQLITE_IOERR: return "falló una lectura o escritura en el disco";
    // Also a base in WAL mode read by a user who may not write beside it.
    case SQLITE_READONLY: return "no se puede escribir en la base de datos ni en su carpeta";
    default: break;
  }
  for (auto [english, spanish] : {std::pair<std::string_view, const char*>{"no such table: ", "no existe la tabla "},
                                  {"no such column: ", "no existe la columna "}})
    if (message.rfind(english, 0) == 0) return spanish + std::string(message.substr(english.size()));
  return std::string(message);
}

inline std::string sqliteReason(sqlite3* db, int rc) {
  if (!db) return sqliteCodeReason(rc & 0xff, sqlite3_errstr(rc));
  const int primary = sqlite3_extended_errcode(db) & 0xff;
  const int err = sqlite3_system_errno(db);
  if (err && (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR || primary == SQLITE_FULL ||
              primary == SQLITE_READONLY || primary == SQLITE_PERM))
    return systemReason(err, FileAction::Write);
  if (primary == SQLITE_FULL) return systemReason(ENOSPC, FileAction::Write);
  return sqliteCodeReason(primary, sqlite3_errmsg(db));
}

}  // namespace vartu::host
