#pragma once
// The data library on an SQLite database file: one connection per thread,
// opened on the thread's first use and closed when the thread ends or the
// library goes away. Cursors stream rows, read ahead on a connection and a
// thread of their own; a cursor belongs to the thread that made it, whose
// buffers its rows fill.
#include <memory>
#include <string>

#include "vartu/host/sql_library.h"

namespace vartu::host {

class VARTU_HOST_API SqliteLibrary final : public SqlLibrary {
 public:
  // Existing: a file that is not there is not made (an empty base would
  // only fail later, at the first report); Create makes it.
  enum class Opening { Existing, Create };
  // Opens the calling thread's connection at once, so that a file that
  // cannot be opened is a DataError here and not at the first report.
  // A statement waits up to `busyTimeoutMs` for another connection's write.
  explicit SqliteLibrary(std::string path, Opening opening = Opening::Existing, int busyTimeoutMs = 10000);
  ~SqliteLibrary() override;

  std::string filePath() const override { return path(); }
  const std::string& path() const;
  bool readOnly() const override;

 private:
  std::string path_;
  bool readOnly_ = false;
};

// Whether `path` is a base in WAL mode that this user may read but not
// write beside, and that no program holds open (it has no shared-memory
// file): it cannot be read where it is, but a copy of it can.
VARTU_HOST_API bool readableAsCopyOnly(const std::string& path);
// Copies a base and its -wal file as they stand to `to` (and `to`-wal),
// through temporary names, replacing an earlier copy there. Throws
// DataError, leaving nothing new, when a program began writing the base
// while it was copied, or a file cannot be read or written.
VARTU_HOST_API void copyBase(const std::string& from, const std::string& to);

}  // namespace vartu::host
