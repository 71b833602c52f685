/*
 * Reads the rows of an SQL statement one at a time, and keeps a per-thread mark that decides
 * whether a refused statement ends the running report or only yields no rows.
 */
#include "runtime/sub_listing.h"

#include <string>

#include "frame/module.h"
#include "vartu/host/data.h"
#include "vartu/runtime/errors.h"
#include "vartu/runtime/process.h"

namespace vartu::module {

bool forEachRow(host::TableId table, std::string_view query, std::string_view between,
                const std::function<void()>& perRow) {
  Rows rows;
  if (!rows.open(table, query, between)) return false;
  while (rows.next()) perRow();
  return true;
}

namespace {
thread_local bool tInReport = false;
}

ReportRunScope::ReportRunScope() : outer_(tInReport) { tInReport = true; }
// Puts back the mark found on entry instead of clearing it, so an inner scope ending leaves the
// outer run still marked.
ReportRunScope::~ReportRunScope() { tInReport = outer_; }

Rows::Rows() = default;
Rows::~Rows() = default;

bool Rows::open(host::TableId table, std::string_view query, std::string_view between) {
  close();
  try {
    library_ = host::data();
    rows_ = library_->sql(table, rtrimView(query.substr(0, std::min(query.size(), kQueryBuffer))));
  } catch (const host::DataError& e) {
    const std::string said = std::string(e.what()) + std::string(between) + e.fileError;
    errors().Stop(said);
    if (tInReport) throw RunStopped(said);
    return false;
  }
  return true;
}

bool Rows::next() { return rows_ && rows_->next(); }

void Rows::close() {
  // The cursor goes first, since it reads through the library.
  rows_.reset();
  library_.reset();
}

}  // namespace vartu::module
