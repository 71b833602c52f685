#pragma once
// SQLite says "unable to open database file" or "disk I/O error" where the
// system knows why; the user reads the system's reason in Spanish then.
#include <sqlite3.h>

#include <string>

#include "vartu/runtime/errors.h"

namespace vartu::host {

inline std::string sqliteReason(sqlite3* db, int rc) {
  if (!db) return sqlite3_errstr(rc);
  const int primary = sqlite3_extended_errcode(db) & 0xff;
  const int err = sqlite3_system_errno(db);
  if (err && (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR || primary == SQLITE_FULL ||
              primary == SQLITE_READONLY || primary == SQLITE_PERM))
    return systemReason(err, FileAction::Write);
  if (primary == SQLITE_FULL) return systemReason(ENOSPC, FileAction::Write);
  return sqlite3_errmsg(db);
}

}  // namespace vartu::host
